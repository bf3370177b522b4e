// The Rooms 2 room page: the room's buttons by its phase, the room view
// (title, code, this player's chip, the table, the line), and the owner's
// room settings.
#include <algorithm>

#include "online/online_menu.h"
#include "online/online_page.h"

namespace online_menu {

using namespace mk;

namespace {
std::string n_text(tr::text t, int n) { return tr::fill(t, {{"n", std::to_string(n)}}); }

// The room counts as entered only once it has an id and a first state has been seen. Until then
// room2_page offers LEAVE ROOM alone and room2_screen draws no chip, table or line.
bool in_room(const Online& o) { return o.room2 && !o.room2->mid.empty() && o.room2->state_seen; }

bool has_row(const menu_page& p, const char* id) {
  return std::any_of(p.rows.begin(), p.rows.end(), [id](const menu_item& r) { return r.id == id; });
}

// The page of a room being entered: LEAVE ROOM alone.
bool entering_page(const menu_page& p) { return p.rows.size() == 1 && p.rows[0].id == "r2.leave"; }

menu_item button_row(tr::text label, const char* id, std::function<void()> act) {
  menu_item r;
  r.label = tr::get(label);
  r.id = id;
  r.activate = std::move(act);
  return r;
}

}  // namespace

// The caller says whether this seat holds the streak, by comparing r.holder with "a" or "b". A
// holder whose streak is still 0 gets no wins text.
std::string room2_seat_markup(const Online::Room2& r, const Online::Room2::Player& p, bool holds_streak) {
  std::string o = flag_img(p.country, "flag r2f") + div("r2sn", esc(p.name));
  if (holds_streak && r.streak > 0) o += div("r2st", esc(room2_wins_text(r.streak)));
  return div("r2seat", o);
}

// Draws from the row numbers room2_page recorded, but reads the room itself afresh on each call.
// The room may therefore have gone since the page was built, which is why a null room2 yields an
// empty screen.
std::string room2_screen(const Room2Rows& rows, const game_menu& menu, int selected, bool pad_mode) {
  const Online& o = rows.online;
  if (!o.room2) return "<div class=\"scr\"></div>";
  const Online::Room2& r = *o.room2;
  const bool inside = in_room(o);
  const std::string code = o.room_code();
  const int count = int(r.line.size());
  int ready_count = 0;
  for (const auto& p : r.line) ready_count += p.ready ? 1 : 0;
  // The index in the line of the player tagged NEXT. A ready check names it by ready_pos, which
  // counts from 1; otherwise it is the first ready player. With a line of away, ready, ready it is
  // 1, the second row. It stays -1 when nobody is ready, and then no row matches it.
  int next = -1;
  if (r.ready_check && r.ready_pos > 0 && r.ready_pos <= count)
    next = r.ready_pos - 1;
  else
    for (int i = 0; i < count && next < 0; ++i)
      if (r.line[size_t(i)].ready) next = i;

  const std::string title = !r.name.empty() ? r.name : !code.empty() ? code : std::string(tr::get(tr::ROOM_OPEN));
  std::string left = div(title.size() > 12 ? "r2title long" : "r2title", esc(title));
  left += div("r2code", code.empty() ? "&nbsp;" : esc(tr::fill(tr::ROOM2_CODE, {{"code", code}})));
  if (!inside) {
    left += div("r2status", esc(tr::ROOM2_ENTERING));
  } else {
    // Zero seconds left still counts as a running check; only a negative value means none. The
    // order of the tests matters: the countdown outranks the other chips. Below it, pos 0 is a
    // seat at the table and a positive pos is a place in the line, counted from 1.
    const int left_s = o.room2_ready_left();
    if (left_s >= 0)
      left += div("r2chip turn", esc(std::string(tr::get(tr::ROOM2_CHIP_YOUR_TURN)) + "  \xC2\xB7  " +
                                     n_text(tr::ROOM2_GET_READY_N, left_s)));
    else if (r.pos == 0)
      left += div("r2chip", esc(tr::ROOM2_CHIP_TABLE));
    else if (r.watcher)
      left += div("r2chip watch", esc(tr::ROOM2_CHIP_WATCHING));
    else if (r.pos > 0)
      left += div(r.shown_ready ? "r2chip ready" : "r2chip away",
                  esc(n_text(r.shown_ready ? tr::ROOM2_CHIP_LINE_READY : tr::ROOM2_CHIP_LINE_AWAY, r.pos)));
    if (r.lobby_trouble) left += div("r2status", esc(tr::LOBBY_TROUBLE));
    std::string card = div("ph", esc(tr::ROOM2_TABLE));
    if (r.seat_a_present) card += room2_seat_markup(r, r.seat_a, r.holder == "a");
    if (r.seat_a_present && r.seat_b_present) card += div("r2vs", "VS");
    if (r.seat_b_present) card += room2_seat_markup(r, r.seat_b, r.holder == "b");
    if (!r.seat_a_present && !r.seat_b_present) card += div("r2seat", div("r2sn", "\xE2\x80\x94"));
    // Shown while at least one seat is free. A player already at the table reads a different line
    // from those who are not.
    if (!(r.seat_a_present && r.seat_b_present))
      card += div("pq r2wait", esc(r.pos == 0 ? tr::ROOM2_FIRST_PLAYS : tr::ROOM2_WAITING));
    left += div("r2card", card);
  }
  std::string btns;
  // A row number is both the sign that the button exists and its place in the page's rows, so the
  // highlight falls on the row that Enter will activate. Keep the calls below in the order
  // room2_page adds the rows, or the selection will jump about on the screen.
  auto btn = [&](int row, const std::string& label) {
    if (row >= 0) btns += button(row, selected, label);
  };
  btn(rows.ready, tr::get(rows.ready_check ? tr::BUTTON_READY_NOW
                          : r.shown_ready  ? tr::BUTTON_READY_ON
                                           : tr::BUTTON_READY_OFF));
  btn(rows.not_now, tr::get(tr::BUTTON_NOT_NOW));
  btn(rows.join, tr::get(tr::BUTTON_JOIN_LINE));
  btn(rows.watch, tr::get(tr::BUTTON_WATCH));
  btn(rows.leave_line, tr::get(tr::BUTTON_LEAVE_LINE));
  btn(rows.copy, tr::get(tr::BUTTON_COPY_CODE_CAPS));
  btn(rows.settings, tr::get(tr::BUTTON_ROOM_SETTINGS));
  btn(rows.leave, tr::get(tr::BUTTON_LEAVE_ROOM));
  left += div("r2btns", btns);

  std::string right;
  if (inside) {
    std::string head = "<div>" + esc(tr::ROOM2_LINE) + "</div>";
    if (count > 0)
      head += div("r2lc", esc(std::to_string(count) + "  \xC2\xB7  " + n_text(tr::ROOM2_N_READY, ready_count)));
    right += div("r2lh", head);
    std::string list;
    if (count == 0) {
      list = div("r2row r2empty", "<div>" + esc(tr::ROOM2_LINE_EMPTY) + "</div>");
    } else {
      // The rows that fit the screen. The page note stands 96 dp over the
      // screen's foot and rises: a long one takes line rows (28 dp each,
      // more where their text is drawn larger) from the list, which starts
      // under its head (30 dp, 28 dp down the screen) and leaves 32 dp to
      // the watchers.
      const float row = menu.line_dp(28.0f, 18.0f), head = 28.0f + menu.line_dp(30.0f, 18.0f);
      // Where the rows' text is drawn larger than its dp size, names are
      // cut shorter, in proportion, and their column is narrower.
      const float grow = menu.line_dp(18.0f, 18.0f) / 18.0f;
      // With text drawn 1.5 times as large, 10 / 1.5 is 6.67, which truncates to 6. At the normal
      // size grow is 1 and the names are left whole further down.
      const size_t most = size_t(10.0f / grow);
      int fit = room2_line_fit(menu.screen_dp());
      // On a 600 dp screen with text at its normal size this is 600 - 96 - 58 - 8 - 24 = 414 dp.
      // If 14 rows were to fit they would take 392 and leave 22, so a note of 40 dp drops one row:
      // 13 rows take 364 and leave 50. The loop takes no row away once 3 are left.
      const float room = menu.screen_dp() - 96.0f - std::max(58.0f, head) - 8.0f - menu.line_dp(24.0f, 16.0f);
      while (fit > 3 && menu.page_note_dp > room - row * float(fit)) --fit;
      for (int e : room2_line_rows(count, r.pos, fit)) {
        // A negative entry stands for rows left out, with their number negated: -5 draws the
        // "more" row with 5. The others are indexes into the line, counted from 0.
        if (e < 0) {
          list += div("r2row r2more", "<div>" + esc(n_text(tr::ROOM2_MORE_N, -e)) + "</div>");
          continue;
        }
        // Keeps the access to r.line below within its bounds.
        if (e >= count) continue;
        const Online::Room2::Player& p = r.line[size_t(e)];
        // Places count from 1 and indexes from 0, so a pos of 3 marks the row with index 2.
        const bool me = e + 1 == r.pos;
        std::string cls = "r2row";
        if (me) cls += " me";
        if (!p.ready) cls += " away";
        std::string row = div("r2n", std::to_string(e + 1));
        // A country without a known flag still gets an empty cell, so the row has the same number
        // of cells before the name.
        row += known_flag(p.country) ? flag_img(p.country, "flag r2f") : div("r2nf", "");
        row += div("r2nm", esc(grow > 1.0f ? shorten_to(p.name, most) : p.name));
        if (me) row += div("r2t you", esc(tr::ROOM2_TAG_YOU));
        if (e == next) row += div("r2t next", esc(tr::ROOM2_TAG_NEXT));
        row += p.ready ? div("r2t ready", esc(tr::ROOM2_TAG_READY)) : div("r2t away", esc(tr::ROOM2_TAG_AWAY));
        list += div(cls, row);
      }
    }
    right += div(menu.line_dp(18.0f, 18.0f) > 18.0f ? "r2list tight" : "r2list", list);
    if (r.watchers > 0) right += div("r2watch", esc(n_text(tr::N_WATCHING, r.watchers)));
    std::string foot;
    // Both notes use the id pagehelp, so at most one may be written. The copied note wins while it
    // lasts, and the ready note appears only when there is a ready button.
    if (copied_shows(o))
      foot += "<div id=\"pagehelp\" class=\"r2help good\">" + esc(tr::COPIED) + "</div>";
    else if (rows.ready >= 0)
      foot += "<div id=\"pagehelp\" class=\"r2help\">" + esc(tr::ROOM2_READY_NOTE) + "</div>";
    foot += "<div id=\"pagenote\" class=\"r2note\"></div>";
    right += div("r2foot", foot);
  }
  const foot_hint hints[2] = {{"A", "Enter", tr::line(tr::HINT_SELECT)}, {"B", "Esc", tr::line(tr::HINT_CLOSE_MENU)}};
  return div("scr", div("r2room", div("r2cols", div("r2left", left) + div("r2right", right))) +
                        foot_hints(pad_mode, hints, 2));
}

// Adds the rows for the room's phase and records each one's index in rows. The actions and the
// screen keep references or pointers to o, s and m, so all three must outlive the page. Actions
// that change the player's state then call back, so that the page is built anew from the new
// state.
menu_page room2_page(Online& o, OnlineSettings& s, game_menu& m, save_fn save) {
  menu_page p;
  p.title = tr::get(tr::P_ONLINE);
  Room2Rows rows{o};
  // May be null. It is followed only under inside, which in_room makes true only for an existing
  // room.
  const Online::Room2* r = o.room2.get();
  const bool inside = in_room(o);
  const bool check = inside && o.room2_ready_left() >= 0;
  rows.ready_check = check;
  auto back = [&o, &s, &m, save] { back_to_online_page(o, s, m, save); };
  auto add = [&p](menu_item it) {
    p.rows.push_back(std::move(it));
    return int(p.rows.size()) - 1;
  };
  if (inside) {
    const bool watcher = r->watcher, owner = !r->owner_key.empty();
    const int pos = r->pos;
    const bool both = r->seat_a_present && r->seat_b_present;
    if (check) {
      // The same id as the toggle below, but a different call: during the check this answers it
      // through room2_ready, while the toggle sets the ready state on or off.
      rows.ready = add(button_row(tr::BUTTON_READY_NOW, "r2.ready", [&o, back] {
        o.room2_ready();
        back();
      }));
      rows.not_now = add(button_row(tr::BUTTON_NOT_NOW, "r2.notnow", [&o, &m, back] {
        o.room2_set_ready(false, "");
        m.toast(tr::line(tr::ROOM2_AWAY_SAID).str(), 6.0);
        back();
      }));
    } else if (!watcher) {
      rows.ready = add(button_row(r->shown_ready ? tr::BUTTON_READY_ON : tr::BUTTON_READY_OFF, "r2.ready", [&o, back] {
        // The press comes after the page was built, so the room is tested again. The value sent is
        // the opposite of what is shown at the press, not of what was shown at the build.
        if (o.room2) o.room2_set_ready(!o.room2->shown_ready, "");
        back();
      }));
    }
    auto watch_row = [&] {
      // Watching needs both seats filled. Someone at the table who isn't a watcher has pos 0 and
      // gets no such row.
      if ((watcher || pos > 0) && o.mode != 4 && both)
        rows.watch = add(button_row(tr::BUTTON_WATCH, "r2.watch", [&o, &m] {
          o.room2_watch(true);
          m.close();
        }));
    };
    auto copy_row = [&] {
      if (owner && pos <= 0)
        rows.copy = add(button_row(tr::BUTTON_COPY_CODE, "r2.copy", [&o, &m] {
          std::string problem;
          // copy_code also returns false when there is no code, leaving problem empty; that case
          // stays silent, and only a clipboard failure brings a toast.
          if (!copy_code(o, m, problem) && !problem.empty()) m.toast(problem, 4.0);
        }));
    };
    if (watcher) {
      rows.join = add(button_row(tr::BUTTON_JOIN_LINE, "r2.join", [&o, back] {
        o.room2_line(true);
        back();
      }));
      watch_row();
    } else if (pos > 0) {
      watch_row();
    }
    // LEAVE LINE and the copy row exclude each other: an owner who is waiting in the line has no
    // copy button until out of it.
    if (pos > 0)
      rows.leave_line = add(button_row(tr::BUTTON_LEAVE_LINE, "r2.leaveline", [&o, back] {
        o.room2_line(false);
        back();
      }));
    else
      copy_row();
    if (owner)
      rows.settings = add(button_row(tr::BUTTON_ROOM_SETTINGS, "r2.settings",
                                     [&o, &s, &m, save] { m.push(room2_settings_page(o, s, m, save)); }));
  }
  // Added in every phase and after all the others. While the room is being entered it is the only
  // row, which is how entering_page recognises that page.
  rows.leave = add(button_row(tr::BUTTON_LEAVE_ROOM, "r2.leave", [&o, back] {
    o.room2_leave(false);
    back();
  }));
  // During this player's ready check the page opens on READY NOW however
  // it is opened: Enter must not leave the room mid-countdown.
  if (room2_start_on_leave && !check)
    p.row = rows.watch >= 0 ? rows.watch : rows.leave;
  else
    p.row = rows.ready >= 0 ? rows.ready : rows.join >= 0 ? rows.join : rows.leave;
  p.on_event = [&m](const SDL_Event& e) { return close_on_back(m, e); };
  game_menu* menu = &m;
  // rows is copied into the closure here, so a row added after this point would have no button on
  // the screen.
  p.screen = [rows, menu](int sel, bool pad) { return room2_screen(rows, *menu, sel, pad); };
  p.notes_in_page = true;
  // The number of line rows that fit is worked out from the screen's height, so a new size needs a
  // new page.
  p.rebuild_on_resize = true;
  return p;
}

// Swaps the top page for a fresh one and forces the selection in two cases only: the room has just
// been entered, or a ready check begins. The first would otherwise have LEAVE ROOM as the row last
// shown. In other cases -1 goes to m.replace and fresh.row is not pressed on it.
void replace_page(game_menu& m, menu_page fresh) {
  int row = -1;
  // Only a fresh room page has the leave row, so other pages pass straight through; the test for
  // an empty stack guards the back() below.
  if (!m.pages.empty() && has_row(fresh, "r2.leave")) {
    const menu_page& shown = m.pages.back();
    const bool now_inside = entering_page(shown) && !entering_page(fresh);
    const bool check_begins = has_row(fresh, "r2.notnow") && !has_row(shown, "r2.notnow");
    if (now_inside || check_begins) row = fresh.row;
  }
  m.replace(std::move(fresh), row);
}

menu_page room2_settings_page(Online& o, OnlineSettings& s, game_menu& m, save_fn save) {
  menu_page p;
  p.title = tr::get(tr::ROOM2_SETTINGS);
  auto on_off = [](bool b) { return std::string(tr::get(b ? tr::ON : tr::OFF)); };
  // Until the room's rules are known, the stored settings stand in for them, both in the values
  // shown and in what is sent.
  auto known = [&o] { return o.room2 && o.room2->rules_known; };
  // The four rules this page edits, sent with the stored other three.
  auto send = [&o, &s, known](const std::function<void(OnlineSettings&)>& edit) {
    OnlineSettings c = s;
    if (known()) {
      const Online::Room2::Rules& r = o.room2->rules;
      c.rule_side = r.side, c.rule_max = r.max, c.rule_random = r.random, c.rule_change = r.change;
    }
    edit(c);
    c.rule_quessa = s.rule_quessa, c.rule_third = s.rule_third, c.rule_stage = s.rule_stage;
    o.room2_rules(c);
  };
  menu_item listed;
  listed.label = tr::get(tr::LISTED_IN_ROOMS);
  listed.help = tr::get(tr::ROOM2_LISTED_HELP);
  // The listing asked shows until the lobby's word: its next state, or a
  // refusal that puts the lobby's listing back.
  auto shown_listed = [&o] {
    if (!o.room2) return false;
    // A negative listing_pending means nothing is asked; 0 means unlisting was asked, and above 0
    // listing.
    return o.room2->listing_pending >= 0 ? o.room2->listing_pending > 0 : o.room2->listed;
  };
  listed.value = [shown_listed, on_off] { return on_off(shown_listed()); };
  listed.change = [&o, shown_listed](int) {
    if (!o.room2) return;
    tr::line why;
    // Asks for the opposite of what is shown, so a second press before the answer reverses the
    // first. The name and the ready time go along unchanged.
    o.room2_settings(o.room2->name, !shown_listed(), o.room2->ready_ms, why);
  };
  p.rows.push_back(listed);
  // Each rule needs two member pointers, as the room's rules and the stored settings are separate
  // types. The row's closures copy them, since they run long after this function has returned.
  auto flag_row = [&](tr::text label, tr::text help, bool Online::Room2::Rules::*rule, bool OnlineSettings::*stored) {
    menu_item r;
    r.label = tr::get(label);
    r.help = tr::get(help);
    r.value = [&o, &s, known, rule, stored, on_off] { return on_off(known() ? o.room2->rules.*rule : s.*stored); };
    // The flip acts on the copy that send has already filled, so it reverses the room's current
    // rule when that is known. The step's direction doesn't matter for a switch.
    r.change = [send, stored](int) { send([stored](OnlineSettings& c) { c.*stored = !(c.*stored); }); };
    p.rows.push_back(r);
  };
  flag_row(tr::ROOM2_RULE_SIDE, tr::ROOM2_RULE_SIDE_HELP, &Online::Room2::Rules::side, &OnlineSettings::rule_side);
  flag_row(tr::ROOM2_RULE_RANDOM, tr::ROOM2_RULE_RANDOM_HELP, &Online::Room2::Rules::random,
           &OnlineSettings::rule_random);
  menu_item max;
  max.label = tr::get(tr::ROOM2_RULE_MAX);
  max.help = tr::get(tr::ROOM2_RULE_MAX_HELP);
  max.value = [&o, &s, known] {
    const int v = known() ? o.room2->rules.max : s.rule_max;
    return v == 0 ? std::string(tr::get(tr::ROOM2_NO_LIMIT)) : std::to_string(v);
  };
  max.change = [send](int step) { send([step](OnlineSettings& c) { c.rule_max = step_max(c.rule_max, step); }); };
  p.rows.push_back(max);
  flag_row(tr::ROOM2_RULE_CHANGE, tr::ROOM2_RULE_CHANGE_HELP, &Online::Room2::Rules::change,
           &OnlineSettings::rule_change);
  menu_item close;
  close.label = tr::get(tr::ROOM2_CLOSE_ROOM);
  close.help = tr::get(tr::ROOM2_CLOSE_HELP);
  close.activate = [&o, &s, &m, save] {
    o.room2_close();
    back_to_online_page(o, s, m, save);
  };
  p.rows.push_back(close);
  p.rows.push_back(back_item(m));
  return p;
}

}  // namespace online_menu
