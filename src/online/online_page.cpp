/*
 * Ties the menu to online play by filling the controller's version, content and pool fields from
 * the build and the board. Opening the page prepares these first, then builds the page with a
 * callback for saved settings. That callback makes the identity anew when the fighter setting and
 * the version text have come apart.
 */
#include "online/online_page.h"

#include "frame/build_info.h"
#include "net/zk2net/versions.h"
#include "online/online_detail.h"
#include "tesk2/tesk2a.h"

namespace online_menu {
bool room2_start_on_leave = false;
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
  // Equal truth values mean the two disagree: an empty setting (true) beside a version that
  // random_version accepts (true) needs a new identity.
  if (settings.online.online_fighter.empty() == zk2net::random_version(online.me.version)) {
    identity_made = false;
    make_identity();
  }
}

void online_page_entry::prepare() {
  make_identity();
  OnlineSettings& s = settings.online;
  s.random_p1_name = settings.random_p1_name;
  tesk2a* b = &board;
  // The test keeps the board's pointer and asks it at the time of the call, so the board must
  // outlive the settings' use of it.
  s.random_name_test = [b](const std::string& name) { return b->random_fighter_names().count(name) > 0; };
}

menu_page online_page_entry::open() {
  prepare();
  return online_menu::page(online, settings.online, *menu, [this] { saved(); });
}
