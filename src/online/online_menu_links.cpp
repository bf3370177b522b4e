// Links from outside (asked about before anything is done), the rows the
// pause menu shows during a match or while watching, and the page that
// creates a room.
#include <algorithm>
#include <cmath>

#include "online/online_menu.h"

namespace online_menu {

using namespace mk;

namespace {
// The failure of a start that failed at once: the activity's kind stays, so
// the failure page names it and Try again repeats it.
void set_failure(Online& o, const tr::line& why) {
  // Keeps the reason where the Online page looks for it: page() returns the failure page while
  // o.failure holds text, and failure_screen prints it under the steps.
  o.failure = why;
  // Phase 0 matches none of the phases 3 and 6 that failure_screen tests, so the cross lands on an
  // early step. For kind 5, for example, Search is marked bad and Found, Connect and Fight stay
  // pending.
  o.failed_phase = 0;
  o.notices.push_back({Online::notice_failure, why});
}

// The reason in why comes from room2_enter, and callers hand it on to set_failure when this
// returns false. The mark on the room can be set only after the entry succeeded, because before
// that o.room2 may be null.
bool enter_room(Online& o, const OnlineSettings& s, const std::string& code, tr::line& why) {
  if (!o.room2_enter(s, code, why, false)) return false;
  if (o.room2) o.room2->by_link = true;  // the room's players are strangers: no private address
  return true;
}

}  // namespace

// An empty line means there is no objection. Modes 1 to 3 refuse, while mode 4 and mode 0 let the
// link through. The kind and the code have no names here because the answer depends on the mode
// alone.
tr::line link_refused(const Online& o, const std::string&, const std::string&) {
  if (o.mode >= 1 && o.mode <= 3) return tr::line(tr::LINK_FINISH_FIRST);
  return tr::line();
}

// Builds the question and starts nothing: the work sits in the closure of the first row. The
// controller, the settings and the menu are held by reference and must outlive the page, while
// save and show_online are copied into the closures.
menu_page link_page(Online& o, OnlineSettings& s, game_menu& m, save_fn save, const std::string& kind,
                    const std::string& code, std::function<void()> show_online) {
  // A kind other than "watch" is treated as a request to join a room.
  const bool watch = kind == "watch";
  const std::string clean = online_menu::clean_code(code);
  // For display only: "ABCDEF" is shown as "ABC-DEF", and a code of another length is shown as it
  // is. The calls to the controller use clean, which has no dash put in.
  const std::string shown = clean.size() == 6 ? clean.substr(0, 3) + "-" + clean.substr(3) : clean;
  menu_page p;
  p.title = tr::fill(watch ? tr::LINK_WATCH_TITLE : tr::LINK_JOIN_TITLE, {{"code", shown}});
  p.help = tr::get(watch ? tr::LINK_WATCH_NOTE : tr::LINK_JOIN_NOTE);
  const std::string what = (watch ? "watch " : "room ") + shown;
  // Holds its own copy of what, since the row runs long after this function has returned. The
  // reason is logged in English whatever the menu's language, and goes through log_masked first.
  auto said = [what](const tr::line& why, bool ok) {
    menu_log("links: %s: %s", what.c_str(), ok ? "followed" : Online::log_masked(why.en()).c_str());
  };
  // The question is popped before the work starts, so that a page opened by with_name or
  // show_online does not end up on top of it.
  auto go = [&o, &s, &m, save, watch, clean, show_online, said] {
    m.pop();
    if (watch) {
      tr::line why;
      const bool ok = o.watch(s, clean, why);
      said(why, ok);
      if (!ok) set_failure(o, why);
      if (show_online) show_online();
      return;
    }
    // Joining goes through with_name, so the entry is a callback that with_name runs; watching
    // above does without it. Everything the callback needs is captured again here, because go may
    // have returned by then.
    with_name(s, m, save, [&o, &s, clean, show_online, said] {
      tr::line why;
      const bool ok = enter_room(o, s, clean, why);
      said(why, ok);
      // The failure must be stored before show_online runs, since a page built there reads
      // o.failure to choose the failure screen. Success and failure both end in show_online.
      if (!ok) set_failure(o, why);
      if (show_online) show_online();
    });
  };
  p.rows.push_back(plain(tr::get(watch ? tr::BUTTON_WATCH : tr::BUTTON_JOIN), p.help, go));
  p.rows.push_back(plain(tr::get(tr::LINK_CANCEL), p.help, [&m, what] {
    menu_log("links: %s: not followed (the player said no)", what.c_str());
    m.pop();
  }));
  p.row = 1;  // nothing happens on a stray Enter
  return p;
}

// Opens the menu first, so that the question lands on top of whatever open_menu shows. It does not
// ask link_refused itself, so a refusal has to be looked for before this call. Both callbacks may
// be empty.
void follow_link(Online& o, OnlineSettings& s, game_menu& m, save_fn save, const std::string& kind,
                 const std::string& code, const std::function<void()>& open_menu, std::function<void()> show_online) {
  if (open_menu) open_menu();
  m.push(link_page(o, s, m, std::move(save), kind, code, std::move(show_online)));
}

// Appends to rows and leaves what is already there. A Rooms 2 room comes first and returns early,
// then watching in mode 4. What is left gets the playing rows without a look at the mode, so this
// is meant to be called during a match or while watching.
void match_rows(Online& o, OnlineSettings& s, game_menu& m, const save_fn& save, std::vector<menu_item>& rows) {
  // Captures by reference because it runs only within this call. The rows it makes outlive the
  // call, so their own closures name what they keep.
  auto playing_rows = [&] {
    menu_item playing;
    playing.label = tr::get(tr::MR_PLAYING);
    playing.info = true;
    // A function and not a fixed text, so the ping, the relay and the interruption are read anew
    // when the value is asked for. The ping is rounded to whole milliseconds: 41.6 gives 42, and
    // without a session it is 0.
    playing.value = [&o] {
      const double ping = o.session ? o.session->stats.ping_ms : 0;
      std::string v = o.opponent() + "   " + tr::fill(tr::N_MS, {{"n", std::to_string(long(std::lround(ping)))}});
      if (o.room_link && o.room_link->via_relay()) v += "   " + std::string(tr::get(tr::MR_RELAY));
      if (o.session && o.session_interrupted) v += "   " + std::string(tr::get(tr::MR_INTERRUPTED));
      return v;
    };
    rows.push_back(playing);
    rows.push_back(delay_row(o, s, save));
    rows.push_back(connection_row(s, save));
    // Leaving takes a second page. Staying pops that page and returns to the pause menu; the other
    // row stops the controller and closes the whole menu.
    rows.push_back(plain(tr::get(tr::MR_LEAVE), tr::get(tr::MR_LEAVE_HELP), [&o, &m] {
      menu_page q;
      q.title = tr::get(tr::MR_LEAVE_Q);
      q.help = tr::get(tr::MR_LEAVE_Q_NOTE);
      q.rows.push_back(plain(tr::get(tr::MR_STAY), "", [&m] { m.pop(); }));
      q.rows.push_back(plain(tr::get(tr::MR_LEAVE_GO), "", [&o, &m] {
        o.stop();
        m.close();
      }));
      m.push(q);
    }));
  };
  // In a Rooms 2 room, watching ends through room2_watch(false) and not through stop(). The page()
  // opened after it gives the room's page for as long as o.room2 is set.
  if (o.room2) {
    rows.push_back(plain(tr::get(tr::P_ROOM), "", [&o, &s, &m, save] { m.push(page(o, s, m, save)); }));
    if (o.mode == 3) playing_rows();
    if (o.mode == 4)
      rows.push_back(plain(tr::get(tr::STOP_WATCHING), "", [&o, &s, &m, save] {
        o.room2_watch(false);
        m.push(page(o, s, m, save));
      }));
    return;
  }
  if (o.mode == 4) {
    rows.push_back(plain(tr::get(tr::STOP_WATCHING), tr::get(tr::STOP_WATCHING_HELP), [&o, &m] {
      o.stop();
      m.close();
    }));
    if (!o.random_pair)  // a quick match has no room to wait in
      rows.push_back(plain(tr::get(tr::PLAY_NEXT), tr::get(tr::PLAY_NEXT_HELP), [&o, &s, &m, save] {
        // The code is read when the row is chosen and copied into the callback, so the entry does
        // not depend on what watch_code() returns by the time with_name runs it.
        const std::string code = online_menu::clean_code(o.watch_code());
        with_name(s, m, save, [&o, &s, &m, code] {
          tr::line why;
          // The menu closes whether or not the entry worked. A failure is not lost by that:
          // set_failure leaves it in o.failure and in the notices.
          if (!o.room2_enter(s, code, why, true)) set_failure(o, why);
          m.close();
        });
      }));
    return;
  }
  playing_rows();
}

// ---- the page that creates a room

namespace {
// The draft of the room's rules, shared by the rows and the Create action. The rows change this
// copy, and the settings receive it when Create is chosen, so going back leaves the stored rules
// as they were.
struct rules_now {
  bool change = false, side = false, random = false;
  int max = 0;
};

// With arrows the value is plain text and is escaped here. Without them it is put in as markup, so
// the caller must have escaped it, as the name row does inside its box. The index must be a valid
// position in rows.
std::string create_row(const std::vector<menu_item>& rows, int selected, int index, const std::string& value,
                       bool arrows, const char* classes) {
  const menu_item& r = rows[size_t(index)];
  const std::string v = arrows ? "<span class=\"arrow back\">\xE2\x80\xB9&nbsp;&nbsp;</span>" + esc(value) +
                                     "<span class=\"arrow\">&nbsp;&nbsp;\xE2\x80\xBA</span>"
                               : value;
  return "<div " + menu_row(index, selected, classes) + "><div class=\"cl\">" + esc(r.label) +
         "</div><div class=\"cv\">" + v + "</div></div>";
}
}  // namespace

menu_page create_room_page(Online& o, OnlineSettings& s, game_menu& m, save_fn save) {
  menu_page p;
  p.title = tr::get(tr::P_CREATE_ROOM);
  // Without the listed row the later rows move up by one. With it the name is row 0, listing 1,
  // the rules 2 to 5 and Create 6; without it the rules are 1 to 4 and Create is 5. That is why
  // the positions are taken from p.rows.size() and not written as numbers.
  const bool listed_row = o.rooms_state != 3;
  auto rules = std::make_shared<rules_now>();
  rules->change = s.rule_change, rules->side = s.rule_side, rules->random = s.rule_random, rules->max = s.rule_max;
  // Shared so that the Create action can write a reason which the screen reads when it is next
  // drawn.
  auto problem = std::make_shared<std::string>();
  const std::string note = tr::get(tr::CREATE_ROOM_NOTE);
  auto on_off = [](bool b) { return std::string(tr::get(b ? tr::ON : tr::OFF)); };

  menu_item name;
  name.label = tr::get(tr::ROOM_NAME_FIELD);
  name.help = note;
  name.value = [&s] { return shown_room_name(s); };
  name.change = [](int) {};
  name.activate = [&s, &m, save] { m.push(room_name_page(s, m, save)); };
  p.rows.push_back(name);
  int listed = -1;
  if (listed_row) {
    menu_item l;
    l.label = tr::get(tr::LISTED_IN_ROOMS);
    l.help = note;
    l.value = [&s, on_off] { return on_off(s.online_room_listed != 0); };
    l.change = [&s, save](int) {
      // Zero is off and another value is on. The switch writes 0 or 2, so a stored 1 turns into 0
      // and then into 2. Unlike the rules, this goes to the settings and is saved at once, before
      // Create.
      s.online_room_listed = s.online_room_listed == 0 ? 2 : 0;
      if (save) save();
    };
    listed = int(p.rows.size());
    p.rows.push_back(l);
  }
  const int first_rule = int(p.rows.size());
  // One builder for the three switches: the member pointer says which flag of the draft a row
  // shows and flips. The reference to p is used only while the page is being built; the row's
  // closures hold the shared draft.
  auto rule = [&p, on_off, rules](tr::text label, tr::text help, bool rules_now::*flag) {
    menu_item r;
    r.label = tr::get(label);
    r.help = tr::get(help);
    r.value = [rules, flag, on_off] { return on_off((*rules).*flag); };
    r.change = [rules, flag](int) { (*rules).*flag = !((*rules).*flag); };
    p.rows.push_back(r);
  };
  rule(tr::ROOM2_RULE_SIDE, tr::ROOM2_RULE_SIDE_HELP, &rules_now::side);
  rule(tr::ROOM2_RULE_RANDOM, tr::ROOM2_RULE_RANDOM_HELP, &rules_now::random);
  menu_item max;
  max.label = tr::get(tr::ROOM2_RULE_MAX);
  max.help = tr::get(tr::ROOM2_RULE_MAX_HELP);
  // A maximum of 0 stands for no limit and is shown as words instead of a number.
  max.value = [rules] {
    return rules->max == 0 ? std::string(tr::get(tr::ROOM2_NO_LIMIT)) : std::to_string(rules->max);
  };
  max.change = [rules](int step) { rules->max = step_max(rules->max, step); };
  p.rows.push_back(max);
  rule(tr::ROOM2_RULE_CHANGE, tr::ROOM2_RULE_CHANGE_HELP, &rules_now::change);
  const int create = int(p.rows.size());
  p.rows.push_back(plain(tr::get(tr::BUTTON_CREATE), note, [&o, &s, &m, save, rules, problem] {
    // An empty name takes the text the page has been showing, so the room is created under the
    // name the player saw.
    if (s.online_room_name.empty()) s.online_room_name = shown_room_name(s);
    // The draft is written and saved before the room is tried, so the choices are kept even when
    // room2_create fails. In that case the page stays open and shows the reason.
    s.rule_change = rules->change, s.rule_side = rules->side, s.rule_random = rules->random, s.rule_max = rules->max;
    if (save) save();
    tr::line why;
    if (o.room2_create(OnlineSettings(s), why)) {
      // This page has to go first, so that reopen_page puts the new state's page in place of the
      // one below it.
      m.pop();
      reopen_page(o, s, m, save);
    } else {
      *problem = why.str();
    }
  }));
  p.row = create;
  // The help strip and the first key hint depend on the selected row, so the markup must be made
  // again when the selection moves.
  p.rebuild_on_select = true;
  p.on_event = [&m](const SDL_Event& e) {
    if (!back_pressed(e)) return false;
    m.pop();
    return true;
  };
  // The screen needs its own copy of the rows, because p is handed to the caller. The copied
  // closures still point at the same draft and settings, so the values drawn stay current.
  const std::vector<menu_item> rows = p.rows;
  OnlineSettings* set = &s;
  p.screen = [rows, set, problem, listed, first_rule, create, &m](int sel, bool pad) {
    // Where the help under the rows is drawn larger than its dp size (its
    // lines take more), the rows are set closer (a "tight" column).
    const bool tight = m.line_dp(22.0f, 17.0f) > 22.0f;
    std::string o = div("title crtitle", esc(tr::CREATE_ROOM_TITLE)) +
                    (tight ? "<div class=\"crcol tight\">" : "<div class=\"crcol\">");
    // The class "last" goes to the end of the upper group: the listed row when there is one,
    // otherwise this one.
    o += create_row(rows, sel, 0, "<span class=\"fbox\">" + esc(shown_room_name(*set)) + "</span>", false,
                    listed >= 0 ? "crow" : "crow last");
    if (listed >= 0) o += create_row(rows, sel, listed, rows[size_t(listed)].value(), true, "crow last");
    std::string list;
    // Stops before Create, which is drawn as a button in the bar at the bottom and not as a line
    // of the list.
    for (int i = first_rule; i < create; ++i) list += create_row(rows, sel, i, rows[size_t(i)].value(), true, "crow");
    o += div("crbox", std::string("<div class=\"crlist scrolls\" data-row=\"0\" style=\"height: ") +
                          (tight ? "144" : "176") + "dp;\">" + list + "</div>");
    // The extra test of listed matters when it is -1, since a sel of -1 would equal it. Such a sel
    // falls through to the clamp and shows the help of row 0.
    std::string strip;
    if (sel == create)
      strip = tr::fill(tr::CREATE_RULES_LATER, {{"settings", tr::get(tr::BUTTON_ROOM_SETTINGS)}});
    else if (sel == listed && listed >= 0)
      strip = std::string(tr::get(set->online_room_listed ? tr::LISTED_ON : tr::LISTED_OFF)) + ". " +
              tr::get(tr::CREATE_ROOM_NOTE);
    else
      strip = rows[size_t(std::clamp(sel, 0, create))].help;
    o += div("crstrip", "<div>" + esc(strip) + "</div>");
    if (!problem->empty()) o += div("problem crproblem", esc(*problem));
    o += "</div>";
    const tr::text first = sel == 0 ? tr::HINT_CHANGE_NAME : sel == create ? tr::HINT_CREATE : tr::HINT_CHANGE;
    const bool arrows = sel != 0 && sel != create;
    const foot_hint h[2] = {
        {arrows ? "\xE2\x80\xB9 \xE2\x80\xBA" : "A", arrows ? "\xE2\x80\xB9 \xE2\x80\xBA" : "Enter", tr::line(first)},
        {"B", "Esc", tr::line(tr::HINT_BACK)}};
    o += div("crbar", foot_hints(pad, h, 2, "foot crfoot") + "<div " + menu_row(create, sel, "btn crgo") + ">" +
                          esc(tr::BUTTON_CREATE) + "</div>");
    return div("scr", o);
  };
  return p;
}

}  // namespace online_menu
