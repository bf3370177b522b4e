#include "online/online_page.h"

#include "frame/build_info.h"
#include "net/zk2net/versions.h"
#include "online/online_detail.h"
#include "tesk2/tesk2a.h"

namespace online_menu {

bool room2_start_on_leave = false;

namespace {

// What the page says: the activity's status, else why it failed.
std::string page_text(const Online& o) {
  const std::string s = o.status();
  if (!s.empty()) return s;
  if (!o.failure.empty()) return o.failure.str();
  return tr::get(tr::M_ONLINE_HELP);
}

std::string shown_text;

}  // namespace

menu_page page(Online& o, OnlineSettings& s, game_menu& menu, std::function<void()> save) {
  menu_page p;
  p.title = tr::get(tr::P_ONLINE);
  shown_text = page_text(o);
  menu_item info;
  info.label = shown_text;
  info.info = true;
  p.rows.push_back(info);
  Online* on = &o;
  OnlineSettings* settings = &s;
  game_menu* m = &menu;
  if (o.mode != 0) {
    menu_item stop;
    stop.label = tr::get(tr::BUTTON_STOP);
    stop.activate = [on, m] {
      on->stop();
      m->refresh();
    };
    p.rows.push_back(stop);
  } else if (o.kind != 0 && !o.failure.empty()) {
    menu_item again;
    again.label = tr::get(tr::BUTTON_TRY_AGAIN);
    again.activate = [on, settings, m] {
      tr::line why;
      if (!on->try_again(*settings, why)) m->toast(why.str(), 4.0);
      m->refresh();
    };
    p.rows.push_back(again);
  }
  menu_item back;
  back.label = tr::get(tr::BACK);
  back.help = tr::get(tr::BACK_HELP);
  back.activate = [m] { m->pop(); };
  p.rows.push_back(back);
  (void)save;
  return p;
}

void keep_up(Online& o, OnlineSettings& s, game_menu& menu, const std::function<menu_page()>& online_page) {
  o.rooms_list(s, false);
  o.players_online(s);
  if (page_text(o) != shown_text && online_page) menu.replace(online_page(), -1);
}

}  // namespace online_menu

std::string online_identity_version(const std::string& build, const std::string& fighter) {
  return zk2net::online_version(build) + (fighter.empty() ? "" : "+random");
}

void online_page_entry::make_identity() {
  if (identity_made) return;
  if (finish_picture) finish_picture(false);
  Online& o = online;
  const std::string v = build_info::version();
  o.build = v;
  o.me.version = online_identity_version(v, settings.online.online_fighter);
  o.me.content_hash = zk2net::content_hash(board);
  o.me.game = "zk2";
  o.me.name.clear();
  o.me.extra.clear();
  o.pool = zk2net::pool_version(zk2net::online_version(v));
  o.accepts = {"random"};
  identity_made = true;
}

void online_page_entry::saved() {
  if (settings_changed) *settings_changed = true;
  if (settings.online.online_fighter.empty() == zk2net::random_version(online.me.version)) {
    identity_made = false;
    make_identity();
  }
}

menu_page online_page_entry::open() {
  make_identity();
  OnlineSettings& s = settings.online;
  s.random_p1_name = settings.random_p1_name;
  tesk2a* b = &board;
  s.random_name_test = [b](const std::string& name) { return b->random_fighter_names().count(name) > 0; };
  return online_menu::page(online, s, *menu, [this] { saved(); });
}
