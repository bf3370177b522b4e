// The room browser: the idle Online page, its listed rooms filtered and
// sorted, ten in view (fewer on a shorter screen), the place of the
// selection kept across the list's refreshes; acting on a listed room; a
// listed room's own page.
#include <algorithm>
#include <cmath>

#include "online/online_menu.h"
#include "online/room2.h"

namespace online_menu {

using namespace mk;

namespace {
// How many room-key sets are kept for pruning the seen keys.
constexpr size_t kept_lists = 8;

// Chooses between Watch and Join for a row's label and foot hint. A v2 room counts as Join even
// while playing, which matches browser_page passing v2 as room_act's play flag.
bool watchable(const Online& o, const Online::RoomRow& r) { return r.playing && o.rooms_watchable && !r.v2; }

// Selects room i of n and scrolls no further than needed: with ten in view and top 0, room 12
// moves top to 3, so rooms 3 to 12 show. Rooms start at page row 8, after the name, four actions
// and three filters. An empty list returns early because clamp needs a valid range.
void select_room(game_menu& m, int n, int i) {
  if (n <= 0) return;
  i = std::clamp(i, 0, n - 1);
  BrowserMemory& mem = browser_memory();
  const int view = browser_rows(m);
  if (i < mem.top) mem.top = i;
  if (i >= mem.top + view) mem.top = i - (view - 1);
  m.select(8 + i);
}

void go_back_to_online(Online& o, OnlineSettings& s, game_menu& m, const save_fn& save) {
  back_to_online_page(o, s, m, save);
}

}  // namespace

// One memory for the whole program, so the scroll place and the seen rooms outlive the page, which
// is built anew at each list refresh.
BrowserMemory& browser_memory() {
  static BrowserMemory m;
  return m;
}

// The separators keep an empty code or watch code from running into the next field. A room whose
// codes or first name change gets a new key, and so counts as another room.
std::string room_key(const Online::RoomRow& r) { return r.code + "|" + r.watch + "|" + r.names[0]; }

// The list starts 210 dp down under its column heads (24 dp), a room row is
// 36 dp high (more where its text is drawn larger), and the problem line,
// the note and the foot hints take the last 126 dp: ten rows at 720 dp.
int browser_rows(const game_menu& menu) {
  const float top = 210.0f + menu.line_dp(24.0f, 14.0f);
  // At 720 dp with unscaled text this is 360.5 / 36, cut to 10; at 600 dp it is 240.5 / 36, cut to
  // 6. The half dp keeps a small float error from losing a row that just fits, and very short
  // screens still get 3.
  return std::clamp(int((menu.screen_dp() - top - 126.0f + 0.5f) / menu.line_dp(36.0f, 20.0f)), 3, browser_view);
}

std::string room_title(const Online::RoomRow& r) {
  if (r.random) return tr::get(tr::QUICK_MATCH_TAG);
  if (!r.name.empty()) return r.name;
  return tr::fill(tr::HOSTS_ROOM, {{"name", r.names[0]}});
}

// Filter 0 keeps open and playing rooms, 1 the open ones, and any other value the playing ones.
// Rows marked older are dropped under each filter.
std::vector<Online::RoomRow> browser_rooms(const std::vector<Online::RoomRow>& all, int filter,
                                           const std::string& region) {
  std::vector<Online::RoomRow> kept;
  for (const Online::RoomRow& r : all) {
    if (r.older) continue;
    if (filter == 1 && r.playing) continue;
    if (filter != 0 && filter != 1 && !r.playing) continue;
    kept.push_back(r);
  }
  // Open rooms come before playing ones. Open ones put the player's region first, then the lower
  // since; playing ones put more watchers first, then the lower since, so watchers/since of 5/30,
  // 2/10 and 5/20 become 5/20, 5/30, 2/10. Full ties keep the order of the incoming list.
  std::stable_sort(kept.begin(), kept.end(), [&region](const Online::RoomRow& a, const Online::RoomRow& b) {
    if (a.playing != b.playing) return !a.playing;
    if (a.playing) {
      if (a.watchers != b.watchers) return a.watchers > b.watchers;
      return a.since < b.since;
    }
    const bool ah = a.region == region, bh = b.region == region;
    if (ah != bh) return ah;
    return a.since < b.since;
  });
  return kept;
}

void count_new_rooms(BrowserMemory& m, const std::vector<Online::RoomRow>& rooms, int64_t generation) {
  // The page is also rebuilt without a new list, for instance after a filter change; one
  // generation must not be counted twice.
  if (generation == m.counted_generation) return;
  // The first list is all unseen, yet none of it is news, so its keys are stored without counting.
  // The same holds for the first rooms to appear after empty lists.
  const bool first = m.seen.empty() || m.counted_generation < 0;
  std::set<std::string> keys;
  for (const Online::RoomRow& r : rooms) {
    const std::string k = room_key(r);
    keys.insert(k);
    if (m.seen.insert(k).second && !first) ++m.new_rooms;
  }
  // Only the keys of recent lists are kept: a long session doesn't pile up
  // every room it ever saw.
  m.recent.push_back(std::move(keys));
  // The ninth list pushes out the oldest, and seen is rebuilt from the eight that remain. A room
  // missing from all eight counts as new if it comes back.
  if (m.recent.size() > kept_lists) {
    m.recent.erase(m.recent.begin());
    std::set<std::string> still;
    for (const auto& list : m.recent) still.insert(list.begin(), list.end());
    m.seen.swap(still);
  }
  m.counted_generation = generation;
}

// With play set, or for an open room, this joins; otherwise it watches where it can. Success shows
// the Online page again, and failure writes the reason into problem, which the page's screen
// draws.
void room_act(Online& o, OnlineSettings& s, game_menu& m, const save_fn& save, const Online::RoomRow& r,
              const std::shared_ptr<std::string>& problem, bool play) {
  const std::string key = !r.code.empty() ? r.code : r.watch;
  // Without either code there is nothing to join by, so the player gets the page for typing one.
  if (key.empty()) {
    with_name(s, m, save, [&o, &s, &m, save] { m.push(code_page(o, s, m, save)); });
    return;
  }
  // with_name may run this later, after the name page, so the key, the v2 flag and the problem
  // pointer are held by value and don't depend on the row passed in.
  auto join = [&o, &s, &m, save, problem, key, v2 = r.v2] {
    tr::line why;
    const bool ok = v2 ? o.room2_enter(s, key, why, false) : o.join_room(s, key, why, false);
    if (ok)
      go_back_to_online(o, s, m, save);
    else
      *problem = why.str();
  };
  auto watch = [&o, &s, &m, save, problem, code = r.watch.empty() ? key : r.watch] {
    tr::line why;
    if (o.watch(s, code, why))
      go_back_to_online(o, s, m, save);
    else
      *problem = why.str();
  };
  if (play || !r.playing) return with_name(s, m, save, join);
  // Watching asks for no player name, unlike joining. A playing v2 room without a watch code can't
  // be watched through one, so it is entered instead.
  if (o.rooms_watchable) {
    if (!r.v2 || !r.watch.empty()) return watch();
    return with_name(s, m, save, join);
  }
  // With watching off, a playing room can still be joined by its code; a quick match, or a room
  // known by its watch code alone, can't, and the player is told that watching is off.
  if (r.random || r.code.empty()) {
    *problem = tr::get(tr::WATCH_OFF);
    return;
  }
  with_name(s, m, save, join);
}

// Builds the browser's markup and, while drawing, also updates the browser memory: the selection's
// key and place are noted here, and browser_page uses them to restore the view after a refresh.
std::string browser_screen(const Online& o, const OnlineSettings& s, const game_menu& menu,
                           const std::vector<Online::RoomRow>& rooms, const std::shared_ptr<std::string>& problem,
                           int selected, bool pad_mode) {
  BrowserMemory& mem = browser_memory();
  const int n = int(rooms.size());
  const int view = browser_rows(menu);
  const bool on_room = selected >= 8 && selected - 8 < n;
  if (on_room) {
    const int i = selected - 8;
    // The scroll rule of select_room is repeated because the selection can also reach this point
    // by ways that don't go through select_room.
    if (i < mem.top) mem.top = i;
    if (i >= mem.top + view) mem.top = i - (view - 1);
    mem.room_key = room_key(rooms[size_t(i)]);
    // The offset is the selected room's line within the view. Room 12 under top 5 gives 7; should
    // a refresh move that room to 15, browser_page sets top to 8 and it stays on the same line.
    mem.offset = i - mem.top;
  } else {
    mem.room_key.clear();
    mem.fixed_row = selected;
  }
  mem.top = std::clamp(mem.top, 0, std::max(n - view, 0));
  // At the top of the list no new room can be hidden above the view, so the count starts over.
  if (mem.top == 0) mem.new_rooms = 0;
  const int players = o.players_count ? o.players_count->load() : 0;

  std::string chip;
  if (!s.online_name.empty())
    chip = div("who", esc(tr::PLAYING_AS)) + flag_img(o.own_country, "flag") + div("me", esc(s.online_name));
  else
    chip = div("me", esc(tr::SET_YOUR_NAME));
  std::string o_ = div("bhead", div("btitle", esc(tr::ONLINE)) + div("bgame", esc(tr::GAME_ZK2)) +
                                    sel_div(0, selected, "chip bchip", chip));
  std::string quick = esc(tr::QUICK_MATCH);
  if (players >= 1)
    quick += span("abs", span("live", "") + esc(tr::fill(tr::N_ONLINE, {{"n", std::to_string(players)}})));
  o_ += div("bacts", sel_div(1, selected, "ab", quick) + sel_div(2, selected, "ab", esc(tr::CREATE_ROOM)) +
                         sel_div(3, selected, "ab", esc(tr::ENTER_CODE)) + div("abgap", "") +
                         sel_div(4, selected, "ab abmore", esc(tr::MORE)));
  std::string count;
  // An empty list leaves the count blank. Past one view it becomes a range counted from 1: top 5,
  // ten in view and 23 rooms read as 6 to 15 of 23.
  if (n == 1)
    count = tr::get(tr::ONE_ROOM);
  else if (n >= 2 && n <= view)
    count = tr::fill(tr::N_ROOMS, {{"n", std::to_string(n)}});
  else if (n > view)
    count = tr::fill(tr::ROWS_RANGE, {{"from", std::to_string(mem.top + 1)},
                                      {"to", std::to_string(std::min(mem.top + view, n))},
                                      {"n", std::to_string(n)}});
  std::string filt;
  const tr::text chips[3] = {tr::FILTER_ALL, tr::FILTER_OPEN, tr::FILTER_PLAYING};
  // Page rows 5 to 7 stand for the filter values 0 to 2, in the same order as the rows
  // browser_page adds.
  for (int f = 0; f < 3; ++f)
    filt += sel_div(5 + f, selected, s.online_rooms_show == f ? "bf on" : "bf", esc(chips[f]));
  std::string counted = esc(count);
  if (mem.new_rooms >= 1 && mem.top >= 1)
    counted += span("bnewc", esc(tr::fill(tr::N_NEW_ABOVE, {{"n", std::to_string(mem.new_rooms)}})));
  o_ += div("bfilt", filt + div("bcount", counted));

  std::string list = div("bcols", div("c1", esc(tr::COL_ROOM)) + div("c2", esc(tr::COL_HOST)) +
                                      div("c3", esc(tr::COL_STATUS)) + div("c5", esc(tr::COL_WATCHING)) +
                                      div("c7", ""));
  if (n == 0) {
    tr::text first = tr::NO_ROOMS, second = tr::NO_ROOMS_MORE;
    bool two = true;
    // Below 1 no answer has come yet, 2 is unreachable and 3 is rooms off. In other states a list
    // is there, so if the unfiltered rooms aren't empty it was the filter that hid them, and the
    // text points to All.
    const int st = o.rooms_state;
    if (st < 1) {
      first = tr::LOOKING_FOR_ROOMS;
      two = false;
    } else if (st == 2) {
      first = tr::ONLINE_UNREACHABLE, second = tr::ONLINE_UNREACHABLE_MORE;
    } else if (st == 3) {
      first = tr::ROOMS_OFF, second = tr::ROOMS_OFF_MORE;
    } else if (!o.rooms.empty() && s.online_rooms_show == 1) {
      first = tr::NO_OPEN_ROOMS, second = tr::ALL_SHOWS_EVERY_ROOM;
    } else if (!o.rooms.empty() && s.online_rooms_show == 2) {
      first = tr::NO_MATCHES_LISTED, second = tr::ALL_SHOWS_EVERY_ROOM;
    }
    std::string first_line = tr::get(first), second_line = two ? std::string(tr::get(second)) : std::string();
    // No lobby to ask: no list will ever come, and play by address works
    // without one.
    const tr::line refused = st < 1 ? Online::lobby_refusal(Online::lobby_of(s)) : tr::line();
    if (!refused.empty()) {
      first_line = refused.str();
      second_line = std::string(tr::get(tr::PLAY_BY_ADDRESS)) + " (" + tr::get(tr::P_MORE) +
                    "): " + tr::get(tr::PLAY_BY_ADDRESS_HELP);
    }
    const std::string b = st == 2 ? " bad" : "";
    list += div("bicon" + b, "<div style=\"top: 9dp;\"></div><div style=\"top: 19dp; right: 22dp;\"></div>") +
            div("bempty" + b, esc(first_line));
    if (!second_line.empty()) list += div("bempty2", esc(second_line));
  }
  // Where the rows' text is drawn larger than its dp size (small windows),
  // names are cut shorter, in proportion, and the columns share the row
  // otherwise (a "tight" list).
  const float grow = menu.line_dp(20.0f, 20.0f) / 20.0f;
  const auto name = [&](const std::string& t) { return grow > 1.0f ? shorten_to(t, size_t(10.0f / grow)) : t; };
  for (int i = mem.top; i < mem.top + view && i < n; ++i) {
    const Online::RoomRow& r = rooms[size_t(i)];
    std::string title = room_title(r);
    if (grow > 1.0f)
      title = shorten_to(title, size_t(16.0f / grow));
    else if (title.size() > 16)
      title = cut_utf8(title, 15) + "\xE2\x80\xA6";
    const std::string c1 = r.random ? span("qm", esc(tr::QUICK_MATCH_TAG)) : esc(title);
    const std::string c2 = r.random ? span("nohost", "\xE2\x80\x94")
                                    : flag_img(r.countries[0], "flag s") + esc(name(r.names[0]));
    std::string c3;
    if (r.playing)
      c3 = span("mark", "\xE2\x97\x8F") + span("pn", flag_img(r.countries[0], "flag s") + esc(name(r.names[0]))) +
           span("sc", std::to_string(r.score[0]) + "\xE2\x80\x93" + std::to_string(r.score[1])) +
           span("pn", flag_img(r.countries[1], "flag s") + esc(name(r.names[1])));
    else
      c3 = span("mark open", "\xE2\x97\x8B") + span("wt", esc(tr::ROW_OPEN));
    // The number must equal the room's index in the page's rows, since that is how a drawn row is
    // tied to its action.
    list += sel_div(8 + i, selected, "brow",
                    div("c1", c1) + div("c2", c2) + div("c3", c3) +
                        div("c5", r.watchers ? std::to_string(r.watchers) : std::string()) +
                        div("c7", esc(watchable(o, r) ? tr::ROW_WATCH : tr::ROW_JOIN)));
  }
  o_ += div(grow > 1.0f ? "blist tight" : "blist", list);
  // This test also keeps n - view above zero for the division below. With 40 rooms, ten in view
  // and top 15, the track is 404, the thumb 404 * 10 / 40 = 101 and its offset 303 * 15 / 30 =
  // 151. The thumb never gets shorter than 24 dp.
  if (n > view) {
    // The track runs from 10 dp under the column heads to 20 dp past the
    // last row: 404 dp beside ten rows of 36 dp.
    const int row = int(std::lround(menu.line_dp(36.0f, 20.0f)));
    const int top = int(std::lround(200.0f + menu.line_dp(24.0f, 14.0f)));
    const int track = 44 + row * view;
    const int h = std::max(track * view / n, 24);
    const int off = (track - h) * mem.top / (n - view);
    o_ += "<div class=\"bsb\" style=\"top: " + std::to_string(top) + "dp; height: " + std::to_string(track) +
          "dp;\"></div><div class=\"bsbt\" style=\"top: " + std::to_string(top + off) +
          "dp; height: " + std::to_string(h) + "dp;\"></div>";
  }
  if (o.rooms_watchable) o_ += div("bnote", esc(tr::BROWSER_NOTE));
  if (problem && !problem->empty()) o_ += div("bproblem", esc(*problem));
  const tr::text a = on_room ? (watchable(o, rooms[size_t(selected - 8)]) ? tr::HINT_WATCH : tr::HINT_JOIN)
                             : tr::HINT_SELECT;
  const foot_hint hints[4] = {{"A", "Enter", tr::line(a)},
                              {"Y", "Tab", tr::line(on_room ? tr::HINT_ROOM : tr::HINT_NAME)},
                              {"LB/RB", "PgUp/PgDn", tr::line(tr::HINT_PAGE)},
                              {"B", "Esc", tr::line(tr::HINT_BACK)}};
  o_ += foot_hints(pad_mode, hints, 4);
  return div("scr", o_);
}

// Handles the keys, pad buttons and wheel that are special to the browser; true means the event
// was used. Key and pad values default to ones that match nothing, so each test below can name
// both devices at once.
bool browser_event(Online& o, OnlineSettings& s, game_menu& m, const save_fn& save,
                   const std::vector<Online::RoomRow>& rooms, const SDL_Event& e) {
  const int n = int(rooms.size());
  const int r = m.selected;
  const bool on_room = r >= 8 && r - 8 < n;
  const bool key = e.type == SDL_EVENT_KEY_DOWN, pad = e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN;
  const SDL_Scancode sc = key ? e.key.scancode : SDL_SCANCODE_UNKNOWN;
  const int b = pad ? e.gbutton.button : -1;
  BrowserMemory& mem = browser_memory();
  // Passing true here, where browser_page passes false, is what sets a refresh by hand apart from
  // an ordinary build.
  if (sc == SDL_SCANCODE_F5 || b == SDL_GAMEPAD_BUTTON_WEST) {
    o.rooms_list(s, true);
    return true;
  }
  if (sc == SDL_SCANCODE_TAB || b == SDL_GAMEPAD_BUTTON_NORTH) {
    if (on_room)
      m.push(room_view_page(o, s, m, save, rooms[size_t(r - 8)]));
    else
      m.push(name_page(s, m, save, {}));
    return true;
  }
  if (e.type == SDL_EVENT_MOUSE_WHEEL) {
    if (n <= 0) return false;
    // The wheel moves the selection by three rooms, not just the view, since drawing would scroll
    // back to the selected room. From the fixed rows it starts at the first room in view.
    const int base = on_room ? r - 8 : mem.top;
    select_room(m, n, e.wheel.y > 0 ? base - 3 : base + 3);
    return true;
  }
  const bool page_up = sc == SDL_SCANCODE_PAGEUP || b == SDL_GAMEPAD_BUTTON_LEFT_SHOULDER;
  const bool page_down = sc == SDL_SCANCODE_PAGEDOWN || b == SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER;
  if ((page_up || page_down) && n > 0) {
    const int base = on_room ? r - 8 : 0;
    const int view = browser_rows(m);
    // With ten in view, room 4 goes to 14 on page down and to 0 on page up, as select_room clamps
    // both ends.
    select_room(m, n, page_up ? base - view : base + view);
    return true;
  }
  const bool left = sc == SDL_SCANCODE_LEFT || b == SDL_GAMEPAD_BUTTON_DPAD_LEFT;
  const bool right = sc == SDL_SCANCODE_RIGHT || b == SDL_GAMEPAD_BUTTON_DPAD_RIGHT;
  // Rows 1 to 4 and 5 to 7 are drawn as two horizontal strips. Left and right stop at a strip's
  // ends, so 4 never runs on into the filters at 5.
  if ((left || right) && r >= 1 && r <= 7) {
    const int lo = r <= 4 ? 1 : 5, hi = r <= 4 ? 4 : 7;
    m.select(std::clamp(r + (right ? 1 : -1), lo, hi));
    return true;
  }
  const bool up = sc == SDL_SCANCODE_UP || b == SDL_GAMEPAD_BUTTON_DPAD_UP;
  const bool down = sc == SDL_SCANCODE_DOWN || b == SDL_GAMEPAD_BUTTON_DPAD_DOWN;
  if ((up || down) && on_room) {
    // Up from the first room goes to the filter in use, not to page row 7, which is merely the row
    // before it. The clamp covers a stored value outside 0 to 2.
    if (up && r == 8) {
      mem.top = 0;
      m.select(5 + std::clamp(s.online_rooms_show, 0, 2));
    } else {
      select_room(m, n, r - 8 + (up ? -1 : 1));
    }
    return true;
  }
  if (down && r >= 5 && r <= 7 && n > 0) {
    // Entering at mem.top selects the first room in view, so a list left scrolled doesn't jump
    // back to its start.
    select_room(m, n, mem.top);
    return true;
  }
  if (up && r >= 5 && r <= 7) {
    m.select(1);
    return true;
  }
  return false;
}

// Fills the page with rows in a fixed order that the drawing and the events rely on: 0 name, 1 to
// 4 actions, 5 to 7 filters, then the rooms from 8. A row inserted among them would shift the
// numbers used in browser_screen, browser_event and select_room.
void browser_page(Online& o, OnlineSettings& s, game_menu& m, const save_fn& save, menu_page& p,
                  const std::shared_ptr<std::string>& problem) {
  BrowserMemory& mem = browser_memory();
  const std::vector<Online::RoomRow> rooms = browser_rooms(o.rooms_list(s, false), s.online_rooms_show, o.own_region);
  const int n = int(rooms.size());
  mem.built_generation = int64_t(o.rooms_version);
  count_new_rooms(mem, rooms, int64_t(o.rooms_version));
  // Looks for the room selected before the rebuild by its key, because its index may have changed
  // with the list.
  int found = -1;
  if (!mem.room_key.empty())
    for (int i = 0; i < n; ++i)
      if (room_key(rooms[size_t(i)]) == mem.room_key) found = i;
  if (found >= 0)
    mem.top = found - mem.offset;
  else
    mem.room_key.clear();
  // The restored top can fall outside the list: a room found at 2 with offset 7 gives -5, which
  // becomes 0. A list that got shorter is caught at the other end.
  mem.top = std::clamp(mem.top, 0, std::max(n - browser_rows(m), 0));

  auto add = [&p](const std::string& label, std::function<void()> act) {
    menu_item r;
    r.label = label;
    r.activate = std::move(act);
    p.rows.push_back(std::move(r));
  };
  add(tr::get(tr::P_YOUR_NAME), [&s, &m, save] { m.push(name_page(s, m, save, {})); });
  add(tr::get(tr::QUICK_MATCH), [&o, &s, &m, save, problem] {
    with_name(s, m, save, [&o, &s, &m, save, problem] {
      tr::line why;
      if (o.find_random(s, why))
        back_to_online_page(o, s, m, save);
      else
        *problem = why.str();
    });
  });
  add(tr::get(tr::P_CREATE_ROOM),
      [&o, &s, &m, save] { with_name(s, m, save, [&o, &s, &m, save] { m.push(create_room_page(o, s, m, save)); }); });
  add(tr::get(tr::P_ENTER_CODE), [&o, &s, &m, save] {
    with_name(s, m, save, [&o, &s, &m, save] {
      menu_page c = code_page(o, s, m, save);
      c.title = tr::get(tr::P_ENTER_CODE);
      m.push(std::move(c));
    });
  });
  add(tr::get(tr::P_MORE), [&o, &s, &m, save] { m.push(more_page(o, s, m, save)); });
  const tr::text chips[3] = {tr::FILTER_ALL, tr::FILTER_OPEN, tr::FILTER_PLAYING};
  for (int f = 0; f < 3; ++f)
    add(tr::get(chips[f]), [&o, &s, &m, save, f] {
      s.online_rooms_show = f;
      if (save) save();
      BrowserMemory& bm = browser_memory();
      // Another filter gives another list, so the old scroll place and room are dropped. The
      // selection stays on the filter through fixed_row, which drawing has recorded.
      bm.top = 0;
      bm.room_key.clear();
      reopen_page(o, s, m, save);
    });
  // Passing v2 as play means that activating a v2 room enters it, while a playing room of the
  // other kind is watched if watching is on.
  for (const Online::RoomRow& r : rooms)
    add(room_title(r), [&o, &s, &m, save, r, problem] { room_act(o, s, m, save, r, problem, r.v2); });
  // If the selected room is gone, the selection falls back to the last fixed row used, at most 7,
  // so that it can't land on an unrelated room.
  p.row = found >= 0 ? 8 + found : std::min(mem.fixed_row, 7);
  OnlineSettings* set = &s;
  Online* on = &o;
  // The events and the screen each hold a copy of the list the rows were made from, so their
  // indexes agree until the page is rebuilt. The online state, settings and menu are held by
  // address and must outlive the page.
  p.on_event = [on, set, &m, save, rooms](const SDL_Event& e) { return browser_event(*on, *set, m, save, rooms, e); };
  const game_menu* menu = &m;
  p.screen = [on, set, menu, rooms, problem](int sel, bool pad) {
    return browser_screen(*on, *set, *menu, rooms, problem, sel, pad);
  };
}

std::string room_view_screen(const Online::RoomRow& r, int watch_row, int join_row, int back_row,
                             const std::shared_ptr<std::string>& problem, int selected, bool pad_mode) {
  const std::string& key = r.code.empty() ? r.watch : r.code;
  // Six characters are split for reading, ABC123 to ABC-123; any other length shows a dash.
  const std::string code = key.size() == 6 ? key.substr(0, 3) + "-" + key.substr(3) : "\xE2\x80\x94";
  // The hosted-by text is escaped before it is filled, and its values one by one, because the flag
  // is markup; escaping the finished line would show the flag's tag as text.
  std::string sub;
  if (r.random)
    sub = esc(tr::fill(tr::ROOM_QUICK_SUB, {{"code", code}}));
  else if (r.v2)
    sub = esc(tr::fill(tr::ROOM2_CODE, {{"code", code}}));
  else
    sub = tr::fill(esc(tr::ROOM_HOSTED_BY),
                   {{"flag", flag_img(r.countries[0], "flag s hb")}, {"name", esc(r.names[0])}, {"code", esc(code)}});

  const std::string flag_a = flag_img(r.countries[0], "flag"), flag_b = flag_img(r.countries[1], "flag r");
  const std::string name_a = esc(r.names[0]), name_b = esc(r.names[1]);
  const auto watching = [&r] { return tr::fill(tr::N_WATCHING, {{"n", std::to_string(r.watchers)}}); };
  std::string head, players, status;
  if (r.v2) {
    head = tr::get(tr::ROOM2_TABLE);
    players = flag_a + (r.names[0].empty() ? std::string("\xE2\x80\x94") : name_a);
    if (!r.names[1].empty()) players += span("psc", "VS") + name_b + flag_b;
    // A streak takes precedence, then the number watching once a second player sits at the table,
    // and otherwise the table is waiting.
    status = r.streak > 0 ? room2_streak_text(r.streak) : !r.names[1].empty() ? watching() : tr::get(tr::ROOM2_WAITING);
  } else if (r.playing) {
    head = tr::get(tr::ROOM_PLAYING);
    players = flag_a + name_a +
              span("psc", std::to_string(r.score[0]) + " \xE2\x80\x93 " + std::to_string(r.score[1])) + name_b + flag_b;
    status = watching();
  } else {
    head = tr::get(tr::ROOM_OPEN);
    players = flag_a + name_a;
    status = tr::get(tr::WAITING_FOR_PLAYER);
  }
  std::string panes = div("pane", div("ph", esc(head)) + div("pvs", players) + div("pq", esc(status)));
  // A quick match has no line to wait in, so it gets no second pane. An open room that isn't v2
  // says join and play, as nobody has to wait there.
  if (!r.random) {
    const std::string waiting = r.line > 0 ? tr::fill(tr::N_WAITING_TO_PLAY, {{"n", std::to_string(r.line)}})
                                           : tr::get(tr::NOBODY_WAITING);
    panes += div("pane", div("ph", esc(r.v2 ? tr::ROOM2_LINE : tr::ROOM_NEXT)) +
                             div("pq", esc(r.v2 || r.playing ? waiting : tr::get(tr::JOIN_AND_PLAY))));
  }

  std::string col = div("title", esc(room_title(r))) + div("sub small", sub) + div("panes", panes);
  if (problem && !problem->empty()) col += div("problem", esc(*problem));
  std::string btns;
  if (watch_row >= 0) btns += button(watch_row, selected, tr::get(tr::BUTTON_WATCH));
  if (join_row >= 0)
    btns += button(join_row, selected, tr::get(!r.v2 && r.playing ? tr::BUTTON_PLAY_NEXT : tr::BUTTON_JOIN));
  btns += button(back_row, selected, tr::get(tr::BUTTON_BACK));
  col += div("btns", btns);
  const foot_hint h[2] = {{"A", "Enter", tr::line(tr::HINT_SELECT)}, {"B", "Esc", tr::line(tr::HINT_BACK)}};
  return div("scr", div("col", col) + foot_hints(pad_mode, h, 2));
}

// Works on a copy of the row, so the page keeps showing the room as it was listed even when the
// list behind it is refreshed.
menu_page room_view_page(Online& o, OnlineSettings& s, game_menu& m, const save_fn& save, const Online::RoomRow& r) {
  menu_page p;
  p.title = tr::get(tr::P_ROOM);
  auto problem = std::make_shared<std::string>();
  int watch_row = -1, join_row = -1;
  // The returned index is what the screen draws its button with; a row that isn't added stays -1
  // and gets no button.
  auto add = [&p](tr::text label, std::function<void()> act) {
    menu_item it;
    it.label = tr::get(label);
    it.activate = std::move(act);
    p.rows.push_back(std::move(it));
    return int(p.rows.size()) - 1;
  };
  if (r.playing && o.rooms_watchable && !r.v2) {
    // With play false, and the conditions just tested, room_act takes its watching branch; the
    // Join row passes true and joins even while a match is on.
    watch_row = add(tr::BUTTON_WATCH, [&o, &s, &m, save, r, problem] { room_act(o, s, m, save, r, problem, false); });
  }
  if (!r.random) {
    join_row = add(tr::BUTTON_JOIN, [&o, &s, &m, save, r, problem] { room_act(o, s, m, save, r, problem, true); });
  }
  const int back_row = add(tr::BACK, [&m] { m.pop(); });
  // The first choice is Watch, then Join. A quick match that can't be watched has neither, which
  // leaves Back.
  p.row = watch_row >= 0 ? watch_row : join_row >= 0 ? join_row : back_row;
  p.on_event = [&m](const SDL_Event& e) {
    if (!back_pressed(e)) return false;
    m.pop();
    return true;
  };
  p.screen = [r, problem, watch_row, join_row, back_row](int sel, bool pad) {
    return room_view_screen(r, watch_row, join_row, back_row, problem, sel, pad);
  };
  return p;
}

}  // namespace online_menu
