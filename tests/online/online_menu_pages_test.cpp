// The room browser (filter, order, the ten-room window, the place kept
// across refreshes, new rooms), the typing pages, More and Play by address,
// the online settings, links and the in-match rows.
#include <sys/socket.h>

#include "online/online_page.h"
#include "online_menu_fixture.h"
#include "ui/core/internal.h"
#include "support/loopback_port.h"

using namespace online_menu;

namespace {

Online::RoomRow room(const std::string& code, bool playing, int watchers = 0, int since = 0,
                     const std::string& region = "") {
  Online::RoomRow r;
  r.code = code;
  r.names[0] = "H" + code.substr(0, 3);
  r.playing = playing;
  r.watchers = watchers;
  r.since = since;
  r.region = region;
  return r;
}

std::string codes(const std::vector<Online::RoomRow>& rooms) {
  std::string s;
  for (const auto& r : rooms) s += (s.empty() ? "" : " ") + r.code;
  return s;
}

// n open rooms with codes R00000, R00001, ... in the lobby's order.
std::vector<Online::RoomRow> many(int n) {
  std::vector<Online::RoomRow> v;
  for (int i = 0; i < n; ++i) {
    char c[16];
    std::snprintf(c, sizeof c, "R%05d", i);
    v.push_back(room(c, false, 0, i));
  }
  return v;
}

}  // namespace

// Which rooms show under each filter, and in which order.
TEST(online_menu_browser, filter_and_stable_order) {
  std::vector<Online::RoomRow> all = {room("OPENEU", false, 0, 5, "eu"), room("PLAYA2", true, 2, 1),
                                      room("OPENNA", false, 0, 9, "na"), room("PLAYB5", true, 5, 50),
                                      room("OPENNO", false, 0, 7),       room("OLDER1", false)};
  all.back().older = true;
  EXPECT_EQ(codes(browser_rooms(all, 0, "na")), "OPENNA OPENEU OPENNO PLAYB5 PLAYA2");
  EXPECT_EQ(codes(browser_rooms(all, 0, "")), "OPENNO OPENEU OPENNA PLAYB5 PLAYA2");
  EXPECT_EQ(codes(browser_rooms(all, 1, "")), "OPENNO OPENEU OPENNA");
  EXPECT_EQ(codes(browser_rooms(all, 2, "")), "PLAYB5 PLAYA2");
  EXPECT_EQ(codes(browser_rooms(all, 7, "")), "PLAYB5 PLAYA2") << "any other filter: the played rooms";
  std::vector<Online::RoomRow> ties = {room("TIEAAA", false, 0, 3), room("TIEBBB", false, 0, 3),
                                       room("TIECCC", false, 0, 3)};
  EXPECT_EQ(codes(browser_rooms(ties, 0, "")), "TIEAAA TIEBBB TIECCC") << "equal rooms keep the lobby's order";
}

// New rooms are counted once each; the first list counts nothing; the keys
// kept are those of recent lists only.
TEST(online_menu_browser, new_rooms_and_the_kept_keys) {
  BrowserMemory m;
  count_new_rooms(m, many(3), 1);
  EXPECT_EQ(m.new_rooms, 0);
  auto more = many(5);
  count_new_rooms(m, more, 2);
  EXPECT_EQ(m.new_rooms, 2);
  count_new_rooms(m, more, 2);
  EXPECT_EQ(m.new_rooms, 2) << "the same generation counts once";
  count_new_rooms(m, more, 3);
  EXPECT_EQ(m.new_rooms, 2);
  // Hundreds of lists of rooms that come and go: the kept keys stay bounded.
  for (int g = 0; g < 300; ++g) {
    std::vector<Online::RoomRow> v;
    for (int i = 0; i < 20; ++i) {
      char c[8];
      std::snprintf(c, sizeof c, "G%03d%02d", g, i);
      v.push_back(room(c, false));
    }
    count_new_rooms(m, v, 10 + g);
  }
  EXPECT_LE(m.seen.size(), 20u * 8) << "only the keys of recent lists are kept";
  EXPECT_EQ(m.new_rooms, 2 + 300 * 20);
}

// The browser page: ten rooms in view, the selected room kept in its place
// when the list is rebuilt, the fixed row remembered when it leaves.
TEST_F(online_menu_test, browser_window_and_selection_memory) {
  o.rooms = many(25);
  o.rooms_state = 1;
  o.rooms_version = 7;
  open_online();
  EXPECT_EQ(top().rows.size(), 8u + 25);
  EXPECT_EQ(top().row, 1) << "QUICK MATCH first";
  std::string m = screen();
  EXPECT_EQ(count_of(m, "class=\"row brow"), 10u);
  EXPECT_TRUE(has(m,
                  "1\xE2\x80\x93"
                  "10 of 25"));
  EXPECT_TRUE(has(m, "class=\"bsbt\" style=\"top: 224dp; height: 161dp;\"")) << "4040 / 25";

  // Down from a chip goes to the first room; page down moves by ten.
  env.menu.select(6);
  event(key(SDL_SCANCODE_DOWN));
  EXPECT_EQ(env.menu.selected, 8);
  event(key(SDL_SCANCODE_PAGEDOWN));
  EXPECT_EQ(env.menu.selected, 18);
  event(key(SDL_SCANCODE_PAGEDOWN));
  EXPECT_EQ(env.menu.selected, 28);
  m = screen();
  EXPECT_EQ(browser_memory().top, 11);
  EXPECT_TRUE(has(m,
                  "12\xE2\x80\x93"
                  "21 of 25"))
      << m;
  EXPECT_EQ(browser_memory().room_key, room_key(o.rooms[20]));
  EXPECT_EQ(browser_memory().offset, 9);

  // A new list: two rooms above come first; the selected room keeps its place in view.
  o.rooms.insert(o.rooms.begin(), room("NEWAAA", false, 0, -2));
  o.rooms.insert(o.rooms.begin(), room("NEWBBB", false, 0, -1));
  ++o.rooms_version;
  EXPECT_TRUE(keep_up(o, s, env.menu, [&] { return page(o, s, env.menu, save); }));
  env.frame();
  EXPECT_EQ(env.menu.selected, 8 + 22);
  EXPECT_EQ(browser_memory().top, 13);
  EXPECT_EQ(browser_memory().new_rooms, 2);
  EXPECT_TRUE(has(screen(), "2 new above")) << screen();
  EXPECT_FALSE(keep_up(o, s, env.menu, [&] { return page(o, s, env.menu, save); })) << "nothing new";

  // Up from the first room goes to the chip of the filter; the room left the list: the fixed row.
  env.menu.select(8);
  env.frame();
  event(key(SDL_SCANCODE_UP));
  EXPECT_EQ(env.menu.selected, 5);
  env.frame();
  event(key(SDL_SCANCODE_RIGHT));
  event(key(SDL_SCANCODE_RIGHT));
  event(key(SDL_SCANCODE_RIGHT));
  EXPECT_EQ(env.menu.selected, 7) << "left and right stay among the chips";
  o.rooms.clear();
  ++o.rooms_version;
  keep_up(o, s, env.menu, [&] { return page(o, s, env.menu, save); });
  EXPECT_EQ(top().row, 7);
  EXPECT_TRUE(has(screen(), "No rooms right now.")) << screen();
}

// With the overlay's strip at the window's foot (a notice over the open
// menu) the browser shows the rooms that fit above it: the count, the
// scroll bar and the window follow, and the selected room stays in view.
TEST_F(online_menu_test, the_browser_under_a_notice_shows_fewer_rooms) {
  o.rooms = many(25);
  o.rooms_state = 1;
  open_online();
  env.menu.set_notice("STARTING", "Connecting to SAM", "");
  env.frame();
  const int view = browser_rows(env.menu);
  ASSERT_GE(view, 3);
  ASSERT_LT(view, 10) << env.menu.screen_dp();
  std::string m = screen();
  EXPECT_EQ(count_of(m, "class=\"row brow"), size_t(view));
  EXPECT_TRUE(has(m, "1\xE2\x80\x93" + std::to_string(view) + " of 25")) << m;
  const int track = 404 - 36 * (10 - view);
  EXPECT_TRUE(has(m, "class=\"bsb\" style=\"top: 224dp; height: " + std::to_string(track) + "dp;\"")) << m;
  EXPECT_TRUE(
      has(m, "class=\"bsbt\" style=\"top: 224dp; height: " + std::to_string(std::max(track * view / 25, 24)) + "dp;\""))
      << m;
  env.menu.select(8 + view - 1);
  event(key(SDL_SCANCODE_DOWN));
  EXPECT_EQ(env.menu.selected, 8 + view);
  EXPECT_EQ(browser_memory().top, 1) << "the window moved by one";
  event(key(SDL_SCANCODE_PAGEDOWN));
  EXPECT_EQ(env.menu.selected, 8 + 2 * view) << "a page is the rooms in view";
  game_menu::box b;
  EXPECT_TRUE(env.menu.row_box(env.menu.selected, b));
  EXPECT_LT(b.bottom, float(720 - env.menu.foot_strip)) << "above the strip";
  env.menu.set_notice("", "", "");
  env.frame();
  EXPECT_EQ(count_of(screen(), "class=\"row brow"), 10u) << "ten again once the notice is gone";
}

// A filter chip stores the filter, saves, and shows the list from its top.
TEST_F(online_menu_test, filter_chips_store_the_filter) {
  o.rooms = {room("OPENAA", false), room("PLAYBB", true, 1)};
  o.rooms_state = 1;
  open_online();
  press("Playing");
  EXPECT_EQ(s.online_rooms_show, 2);
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(top().rows.size(), 9u);
  EXPECT_EQ(top().rows[8].label, "HPLA'S ROOM");
  press("Open");
  EXPECT_EQ(top().rows[8].label, "HOPE'S ROOM");
  o.rooms = {room("PLAYBB", true, 1)};
  ++o.rooms_version;
  reopen_page(o, s, env.menu, save);
  EXPECT_TRUE(has(screen(), "No open rooms right now.")) << screen();
}

// The browser's room count, of one room and of several, in every language:
// its number never touches a letter of the noun (Latin, Cyrillic, kana), as
// every language writes a count; a counter after it (件, 个, 개) may.
TEST_F(online_menu_test, the_room_count_keeps_its_number_apart_from_the_noun) {
  const auto letter = [](char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0x24F) ||
           (c >= 0x400 && c <= 0x4FF) || (c >= 0x3041 && c <= 0x30FF);
  };
  std::string said;
  for (int l = 0; l < 13; ++l) {
    tr::set(tr::lang(l));
    env.menu.set_language();
    for (int n : {1, 3}) {
      o.rooms = many(n);
      o.rooms_state = 1;
      ++o.rooms_version;
      env.menu.close();
      open_online();
      const std::string shown = env.menu.class_text("bcount");
      std::u32string cps;
      for (size_t i = 0; i < shown.size();) cps += ui::utf8_next(shown, i);
      bool glued = false;
      for (size_t i = 0; i < cps.size(); ++i)
        if (cps[i] >= '0' && cps[i] <= '9' &&
            ((i > 0 && letter(cps[i - 1])) || (i + 1 < cps.size() && letter(cps[i + 1]))))
          glued = true;
      if (shown.empty() || glued) said += std::string(tr::code(tr::lang(l))) + ": \"" + shown + "\"\n";
    }
  }
  EXPECT_EQ(said, "");
}

// Room titles are cut at a character boundary, whatever the language.
TEST_F(online_menu_test, long_titles_are_cut_between_characters) {
  tr::set(tr::lang::ru);
  Online::RoomRow r = room("ABCDEF", false);
  r.names[0] = "ABCDEFGHIJ";
  o.rooms = {r};
  o.rooms_state = 1;
  open_online();
  const std::string title = room_title(r);
  ASSERT_GT(title.size(), 16u);
  const std::string m = screen();
  const size_t at = m.find("<div class=\"c1\">", m.find("brow")) + 16;
  const std::string shown = m.substr(at, m.find("</div>", at) - at);
  EXPECT_LE(shown.size(), 15u + 3);
  EXPECT_EQ(shown.substr(shown.size() - 3), "\xE2\x80\xA6");
  // Valid UTF-8 throughout: every lead byte is followed by its continuation bytes.
  for (size_t i = 0; i < shown.size();) {
    const uint8_t c = uint8_t(shown[i]);
    const size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    ASSERT_LE(i + n, shown.size()) << "a character cut in two";
    for (size_t k = 1; k < n; ++k) ASSERT_EQ(uint8_t(shown[i + k]) & 0xC0, 0x80);
    i += n;
  }
}

// Acting on a listed room: open rooms are joined (after the name page when
// there is no name), played rooms watched, a locked one asks for its code.
TEST_F(online_menu_test, acting_on_listed_rooms) {
  auto problem = std::make_shared<std::string>();
  o.rooms_watchable = false;
  Online::RoomRow quick = room("", true);
  quick.random = true;
  quick.watch = "QX7KMP";
  open_online();
  room_act(o, s, env.menu, save, quick, problem, false);
  EXPECT_EQ(*problem, "Watching isn't available right now.");
  room_act(o, s, env.menu, save, room("ABCDEF", false), problem, false);
  EXPECT_FALSE(problem->empty());
  EXPECT_NE(*problem, "Watching isn't available right now.") << "joined, through a lobby that can't be used";
  s.online_name.clear();
  const size_t depth = env.menu.pages.size();
  room_act(o, s, env.menu, save, room("ABCDEF", false), problem, false);
  EXPECT_EQ(env.menu.pages.size(), depth + 1);
  EXPECT_EQ(top().title, "Your name");
  env.menu.pop();
  s.online_name = "SAM";
  Online::RoomRow locked = room("ABCDEF", false);
  locked.code.clear();
  room_act(o, s, env.menu, save, locked, problem, false);
  EXPECT_EQ(top().title, "Enter code");
}

// A listed room's own page, opened from the browser with Tab: the code line,
// who sits and who waits, and the buttons, for each kind of entry.
TEST_F(online_menu_test, the_room_view_of_each_listed_room) {
  const std::string dash = "\xE2\x80\x94";
  Online::RoomRow open_room = room("ABCDEF", false);
  open_room.name = "FRIDAY FIGHTS";
  open_room.names[0] = "A<N", open_room.countries[0] = "JP";
  Online::RoomRow played = room("PLAYED", true, 5);
  played.names[0] = "SAM", played.countries[0] = "US";
  played.names[1] = "BEN", played.countries[1] = "USA";  // no flag
  played.score[0] = 2, played.score[1] = 1;
  played.line = 2;
  Online::RoomRow table = room("KXQ4M7", true, 4);
  table.v2 = true;
  table.names[0] = "ANN", table.countries[0] = "FR";
  table.names[1] = "BEN", table.countries[1] = "de";
  table.streak = 3;
  Online::RoomRow empty_table = room("EMPTY2", false);
  empty_table.v2 = true;
  empty_table.name = "EMPTY TABLE";
  empty_table.names[0].clear();
  empty_table.line = 1;
  Online::RoomRow quick = room("", true, 7);
  quick.random = true;
  quick.watch = "QX7KMP";
  quick.names[0] = "ANN", quick.names[1] = "BEN";
  Online::RoomRow locked = room("LOCKED", false);
  locked.code.clear();
  locked.locked = true;

  struct view_case {
    const char* what;
    Online::RoomRow room;
    std::vector<std::string> rows;  // the page's rows; the first is selected
    std::string sub, first_pane, second_pane, buttons;
  } cases[] = {
      {"an open room",
       open_room,
       {"JOIN", "Back"},
       "Hosted by <img class=\"flag s hb\" sprite=\"flag-jp\"/>A&lt;N \xC2\xB7 code ABC-DEF",
       "<div class=\"ph\">OPEN</div><div class=\"pvs\"><img class=\"flag\" sprite=\"flag-jp\"/>A&lt;N</div>"
       "<div class=\"pq\">Waiting for someone to play</div>",
       "<div class=\"ph\">NEXT</div><div class=\"pq\">Join and play now.</div>",
       "<div class=\"row btn selected\" id=\"r0\">JOIN</div><div class=\"row btn\" id=\"r1\">BACK</div>"},
      {"a played room with a queue",
       played,
       {"WATCH", "JOIN", "Back"},
       "Hosted by <img class=\"flag s hb\" sprite=\"flag-us\"/>SAM \xC2\xB7 code PLA-YED",
       "<div class=\"ph\">PLAYING</div><div class=\"pvs\"><img class=\"flag\" sprite=\"flag-us\"/>SAM"
       "<span class=\"psc\">2 \xE2\x80\x93 1</span>BEN</div><div class=\"pq\">5 watching</div>",
       "<div class=\"ph\">NEXT</div><div class=\"pq\">2 waiting to play. Join to play after them.</div>",
       "<div class=\"row btn selected\" id=\"r0\">WATCH</div><div class=\"row btn\" id=\"r1\">PLAY NEXT</div>"
       "<div class=\"row btn\" id=\"r2\">BACK</div>"},
      {"a Rooms 2 table with a streak",
       table,
       {"JOIN", "Back"},
       "Room code KXQ-4M7",
       "<div class=\"ph\">AT THE TABLE</div><div class=\"pvs\"><img class=\"flag\" sprite=\"flag-fr\"/>ANN"
       "<span class=\"psc\">VS</span>BEN<img class=\"flag r\" sprite=\"flag-de\"/></div>"
       "<div class=\"pq\">3 WINS IN A ROW</div>",
       "<div class=\"ph\">THE LINE</div><div class=\"pq\">Nobody waiting. Join to play next.</div>",
       "<div class=\"row btn selected\" id=\"r0\">JOIN</div><div class=\"row btn\" id=\"r1\">BACK</div>"},
      {"a Rooms 2 room with nobody at the table",
       empty_table,
       {"JOIN", "Back"},
       "Room code EMP-TY2",
       "<div class=\"ph\">AT THE TABLE</div><div class=\"pvs\">" + dash +
           "</div><div class=\"pq\">Waiting for a challenger</div>",
       "<div class=\"ph\">THE LINE</div><div class=\"pq\">1 waiting to play. Join to play after them.</div>",
       "<div class=\"row btn selected\" id=\"r0\">JOIN</div><div class=\"row btn\" id=\"r1\">BACK</div>"},
      {"a quick match",
       quick,
       {"WATCH", "Back"},
       "Two players matched by Quick match \xC2\xB7 watch code QX7-KMP",
       "<div class=\"ph\">PLAYING</div><div class=\"pvs\">ANN<span class=\"psc\">0 \xE2\x80\x93 0</span>BEN</div>"
       "<div class=\"pq\">7 watching</div>",
       "",
       "<div class=\"row btn selected\" id=\"r0\">WATCH</div><div class=\"row btn\" id=\"r1\">BACK</div>"},
      {"a room without a code",
       locked,
       {"JOIN", "Back"},
       "Hosted by HLOC \xC2\xB7 code " + dash,
       "<div class=\"ph\">OPEN</div><div class=\"pvs\">HLOC</div><div class=\"pq\">Waiting for someone to play</div>",
       "<div class=\"ph\">NEXT</div><div class=\"pq\">Join and play now.</div>",
       "<div class=\"row btn selected\" id=\"r0\">JOIN</div><div class=\"row btn\" id=\"r1\">BACK</div>"},
  };
  o.rooms_watchable = true;
  o.rooms_state = 1;
  for (const view_case& c : cases) {
    o.rooms = {c.room};
    ++o.rooms_version;
    open_online();
    ASSERT_EQ(top().rows.size(), 9u) << c.what;
    env.menu.select(8);
    env.frame();
    event(key(SDL_SCANCODE_TAB));
    ASSERT_EQ(top().title, "Room") << c.what;
    EXPECT_EQ(labels(), c.rows) << c.what;
    EXPECT_EQ(top().row, 0) << c.what;
    const std::string m = screen();
    EXPECT_TRUE(has(m, "<div class=\"scr\"><div class=\"col\"><div class=\"title\">" + menu_escape(room_title(c.room)) +
                           "</div><div class=\"sub small\">" + c.sub +
                           "</div><div class=\"panes\"><div class=\"pane\">" + c.first_pane + "</div>" +
                           (c.second_pane.empty() ? "" : "<div class=\"pane\">" + c.second_pane + "</div>") +
                           "</div><div class=\"btns\">" + c.buttons + "</div></div><div class=\"foot\">"))
        << c.what << "\n"
        << m;
    EXPECT_TRUE(has(m, "<div class=\"key\">Enter</div><div>select</div>")) << c.what;
    env.menu.close();
  }

  // Enter on a failing Join shows why, between the panes and the buttons;
  // the selection moves between the buttons; the pad's labels in pad mode.
  o.rooms = {played};
  ++o.rooms_version;
  open_online();
  env.menu.select(8);
  event(key(SDL_SCANCODE_TAB));
  std::string m = screen();
  EXPECT_FALSE(has(m, "problem"));
  press("JOIN");
  ASSERT_EQ(top().title, "Room") << "a failed Join leaves the view open";
  m = screen();
  const size_t problem = m.find("<div class=\"problem\">");
  ASSERT_NE(problem, std::string::npos) << m;
  EXPECT_LT(m.find("<div class=\"panes\">"), problem);
  EXPECT_LT(problem, m.find("<div class=\"btns\">"));
  EXPECT_TRUE(has(m, "<div class=\"row btn selected\" id=\"r1\">PLAY NEXT</div>")) << m;
  EXPECT_EQ(count_of(m, " selected\""), 1u);
  env.menu.pad_mode = true;
  EXPECT_TRUE(
      has(screen(), "<div class=\"key\">A</div><div>select</div></div><div class=\"hint\"><div class=\"key\">B</div>"))
      << screen();
  event(key(SDL_SCANCODE_ESCAPE));
  EXPECT_TRUE(is_online_page(top())) << "Escape goes back to the browser";
}

// The name page: opens on the stored name, refuses one that cleans to
// nothing, stores the cleaned name and only then goes on.
TEST_F(online_menu_test, the_name_page) {
  s.online_name = "";
  open_online();
  int went_on = 0;
  env.menu.push(name_page(s, env.menu, save, [&] { ++went_on; }));
  env.frame();
  EXPECT_EQ(top().rows.size(), name_pad_letters.size() + 2);
  EXPECT_TRUE(has(screen(), "<div class=\"box nm on\"><div class=\"caret\"></div></div>"));
  event(text_event("   "));
  event(key(SDL_SCANCODE_RETURN));
  EXPECT_EQ(went_on, 0);
  EXPECT_TRUE(has(screen(), "<div class=\"problem\">Your name needs a letter or a number.</div>"));
  for (int i = 0; i < 3; ++i) event(key(SDL_SCANCODE_BACKSPACE));
  event(text_event("a b!?xyzwvutsr"));
  EXPECT_TRUE(has(screen(), "class=\"box nm set\">?<")) << "blank and ? come from the keyboard";
  event(key(SDL_SCANCODE_RETURN));
  EXPECT_EQ(s.online_name, "A B!?XYZWV");
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(went_on, 1);
  EXPECT_TRUE(is_online_page(top()));
  // Cancel keeps the stored name and runs nothing.
  env.menu.push(name_page(s, env.menu, save, [&] { ++went_on; }));
  event(key(SDL_SCANCODE_BACKSPACE));
  event(key(SDL_SCANCODE_ESCAPE));
  EXPECT_EQ(s.online_name, "A B!?XYZWV");
  EXPECT_EQ(went_on, 1);
}

// The code page submits at the sixth character, whether typed, pressed on
// the pad keyboard or pasted; a short code is explained.
TEST_F(online_menu_test, the_code_page) {
  open_online();
  env.menu.push(code_page(o, s, env.menu, save));
  env.frame();
  ASSERT_EQ(top().rows.size(), 32u);
  event(text_event("kxq"));
  event(key(SDL_SCANCODE_RETURN));
  EXPECT_TRUE(has(screen(), "A code has 6 letters and numbers.")) << screen();
  EXPECT_TRUE(has(screen(), "<div class=\"box on\"><div class=\"caret\"></div></div>"));
  event(text_event("4m"));
  EXPECT_FALSE(has(screen(), "problem")) << "typing clears the problem";
  // The sixth, from the pad keyboard: row of '7'.
  env.menu.pad_mode = true;
  env.menu.select(int(code_letters.find('7')));
  env.menu.activate();
  env.frame();
  EXPECT_TRUE(has(screen(), "<div class=\"problem\">")) << "submitted: the lobby can't be used here";
  EXPECT_EQ(count_of(screen(), "class=\"box set\""), 6u);
  EXPECT_TRUE(has(screen(), "<div class=\"kb code\">"));
  env.menu.pad_mode = false;
  env.frame();
  EXPECT_TRUE(has(screen(), "<div class=\"key\">Ctrl</div><div>+</div><div class=\"key\">V</div>")) << screen();
  EXPECT_FALSE(has(screen(), "Cmd"));
  EXPECT_FALSE(has(screen(), "<div></div>"));
}

// The pad keyboard's DELETE clears the problem line on the room-code and
// address pages; the name page keeps its line until something is typed.
TEST_F(online_menu_test, the_delete_key_and_the_problem_line) {
  open_online();
  s.online_address.clear();
  s.online_name.clear();
  const struct {
    const char* page;
    std::function<menu_page()> make;
    bool clears;
  } pages[] = {
      {"room code", [&] { return code_page(o, s, env.menu, save); }, true},
      {"join by address", [&] { return join_address_page(o, s, env.menu, save); }, true},
      {"name", [&] { return name_page(s, env.menu, save, {}); }, false},
  };
  for (const auto& p : pages) {
    env.menu.push(p.make());
    env.frame();
    event(key(SDL_SCANCODE_RETURN));  // nothing typed: a problem
    ASSERT_TRUE(has(screen(), "class=\"problem\"")) << p.page << screen();
    press("DELETE");
    EXPECT_EQ(has(screen(), "class=\"problem\""), !p.clears) << p.page << screen();
    env.menu.pop();
  }
}

// The key that switches from the pad to the keyboard types the character of
// its key code: on an AZERTY keyboard the key in Q's place is A, the one in
// W's place Z, and the one in 1's place "&".
TEST_F(online_menu_test, the_first_key_after_a_pad_types_its_key) {
  open_online();
  env.menu.push(code_page(o, s, env.menu, save));
  env.frame();
  const struct {
    SDL_Scancode place;
    SDL_Keycode key;
    const char* text;
  } keys[] = {{SDL_SCANCODE_Q, SDLK_A, "A"}, {SDL_SCANCODE_W, SDLK_Z, "AZ"}, {SDL_SCANCODE_1, SDLK_AMPERSAND, "AZ"}};
  for (const auto& k : keys) {
    event(pad_button(SDL_GAMEPAD_BUTTON_DPAD_DOWN));
    ASSERT_TRUE(env.menu.pad_mode);
    event(key_mod(k.place, SDL_KMOD_NONE, k.key));
    ASSERT_FALSE(env.menu.pad_mode);
    EXPECT_EQ(count_of(screen(), "class=\"box set\""), std::strlen(k.text)) << k.text;
    EXPECT_TRUE(has(screen(), std::string("class=\"box set\">") + k.text[std::strlen(k.text) - 1] + "<")) << screen();
  }
}

// Play by address: the port is held to 1024..65535, hosting failure shows
// under its row, the join page saves the cleaned address before it tries.
TEST_F(online_menu_test, play_by_address) {
  open_online();
  env.menu.push(more_page(o, s, env.menu, save));
  press("Play by address");
  EXPECT_EQ(top().title, "Play by address");
  s.online_port = 80;
  top().rows[2].change(1);
  EXPECT_EQ(s.online_port, 1024);
  s.online_port = 65535;
  top().rows[2].change(1);
  EXPECT_EQ(s.online_port, 65535);
  top().rows[2].change(-1);
  EXPECT_EQ(s.online_port, 65534);
  s.online_address = "myhost.lan";
  press("Join by address");
  EXPECT_EQ(top().title, "Join by address");
  EXPECT_TRUE(has(screen(), "<div class=\"address\">MYHOST.LAN</div>"));
  for (int i = 0; i < 10; ++i) event(key(SDL_SCANCODE_BACKSPACE));
  event(key(SDL_SCANCODE_RETURN));
  EXPECT_TRUE(has(screen(), "Type the host&#39;s address.") || has(screen(), "Type the host's address.")) << screen();
  event(text_event("[::1"));
  event(key(SDL_SCANCODE_RETURN));
  EXPECT_EQ(s.online_address, "[::1");
  EXPECT_TRUE(has(screen(), menu_escape(tr::line(tr::ADDR_NO_BRACKET).str()))) << screen();
  event(text_event(std::string(80, '9').c_str()));
  EXPECT_TRUE(has(screen(), "[::1" + std::string(60, '9') + "<")) << "64 at most";
}

// The online settings: steps that hold at the ends and cycles that wrap.
TEST_F(online_menu_test, the_settings_rows) {
  open_online();
  env.menu.push(settings_page(o, s, env.menu, save));
  menu_page& p = top();
  ASSERT_GE(p.rows.size(), 7u);
  menu_item &delay = p.rows[0], &conn = p.rows[1], &ping = p.rows[3];
  s.online_delay = 10;
  delay.change(1);
  EXPECT_EQ(s.online_delay, 10);
  s.online_delay = 0;
  delay.change(-1);
  EXPECT_EQ(s.online_delay, -1);
  delay.change(-1);
  EXPECT_EQ(delay.value(), "Auto");
  s.online_delay = 1;
  EXPECT_EQ(delay.value(), "1 frame");
  s.online_delay = -1;
  o.mode = 4;
  EXPECT_EQ(delay.value(), "Auto (0)") << "watching: no session of its own";
  o.mode = 0;
  s.online_connection = 2;
  conn.change(1);
  EXPECT_EQ(conn.value(), "Off");
  conn.change(-1);
  EXPECT_EQ(conn.value(), "Detailed");
  s.online_max_ping = 120;
  EXPECT_EQ(ping.value(), "120 ms");
  ping.change(1);
  EXPECT_EQ(s.online_max_ping, 80);
  s.online_max_ping = 250;
  ping.change(1);
  EXPECT_EQ(ping.value(), "Any");
  ping.change(-1);
  EXPECT_EQ(s.online_max_ping, 250);
  EXPECT_EQ(step_max(16, 1), 0);
  EXPECT_EQ(step_max(0, -1), 16);
  EXPECT_EQ(step_max(7, 1), 2);
  EXPECT_EQ(step_max(7, -1), 16);
}

// A link from outside asks first: nothing is joined or watched until the
// player says so; while a match is on it is refused.
TEST_F(online_menu_test, links_ask_before_they_act) {
  o.mode = 3;
  EXPECT_EQ(link_refused(o, "room", "ABCDEF").id, tr::LINK_FINISH_FIRST.id);
  o.mode = 4;
  EXPECT_TRUE(link_refused(o, "watch", "ABCDEF").empty());
  o.mode = 0;
  int opened = 0, shown = 0;
  follow_link(
      o, s, env.menu, save, "room", "kxq4m7",
      [&] {
        ++opened;
        open_online();
      },
      [&] { ++shown; });
  env.frame();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(top().title, "Join room KXQ-4M7?");
  EXPECT_EQ(top().row, 1) << "Cancel is selected";
  EXPECT_TRUE(o.failure.empty());
  EXPECT_EQ(shown, 0);
  env.menu.activate();  // Enter on the first selection: Cancel
  EXPECT_TRUE(is_online_page(top()));
  EXPECT_TRUE(o.failure.empty()) << "nothing was tried";
  follow_link(o, s, env.menu, save, "watch", "QX7KMP", {}, [&] { ++shown; });
  press("WATCH");
  EXPECT_EQ(shown, 1);
  EXPECT_FALSE(o.failure.empty()) << "watched: the lobby is none, so it failed and says so";
}

// A room link that fails at once (the lobby can't be used) leaves the
// failure page naming the room, and Try again enters the same room again.
TEST_F(online_menu_test, a_room_link_that_fails_shows_the_room) {
  o.kind = 4;  // joined an address before
  follow_link(
      o, s, env.menu, save, "room", "kxq4m7", [&] { open_online(); }, [&] { reopen_page(o, s, env.menu, save); });
  press("JOIN");
  const std::string reason = tr::line(tr::LOBBY_NOT_HTTPS).str();
  ASSERT_EQ(o.failure.str(), reason);
  ASSERT_TRUE(is_online_page(top()));
  std::string m = screen();
  EXPECT_TRUE(has(m, "<div class=\"sub\">to room KXQ-4M7</div>")) << m;
  EXPECT_FALSE(has(m, "Hosting by address")) << m;
  press("Try again");
  m = screen();
  EXPECT_EQ(o.kind, 8) << "entering that room";
  EXPECT_TRUE(has(m, "<div class=\"sub\">to room KXQ-4M7</div>")) << m;
  EXPECT_TRUE(has(m, menu_escape(reason))) << m;
  EXPECT_FALSE(has(m, "Nothing to try again.")) << m;
}

// The pause menu's rows during a match, while watching, and in a room.
TEST_F(online_menu_test, in_match_rows) {
  auto rows_of = [&] {
    std::vector<menu_item> rows;
    match_rows(o, s, env.menu, save, rows);
    std::vector<std::string> v;
    for (auto& r : rows) v.push_back(r.label);
    return v;
  };
  o.mode = 3;
  EXPECT_EQ(rows_of(), (std::vector<std::string>{"Playing", "Input delay", "Connection display", "Leave the match"}));
  std::vector<menu_item> rows;
  match_rows(o, s, env.menu, save, rows);
  EXPECT_TRUE(rows[0].info);
  EXPECT_EQ(rows[0].value(), "   0 ms");
  open_online();
  rows[3].activate();
  EXPECT_EQ(top().title, "Leave the match?");
  EXPECT_EQ(labels(), (std::vector<std::string>{"Stay", "Leave"}));
  o.mode = 4;
  o.random_pair = true;
  EXPECT_EQ(rows_of(), (std::vector<std::string>{"Stop watching"})) << "a quick match: no line to wait in";
  o.random_pair = false;
  EXPECT_EQ(rows_of(), (std::vector<std::string>{"Stop watching", "Play next"}));
  rows.clear();
  match_rows(o, s, env.menu, save, rows);
  o.wid = "QX7";  // not a whole code: the room can't be entered
  rows[1].activate();
  EXPECT_FALSE(o.failure.empty());
  EXPECT_FALSE(env.menu.shown);
  o.failure = tr::line();
  o.room2 = std::make_unique<Online::Room2>();
  o.mode = 0;
  EXPECT_EQ(rows_of(), (std::vector<std::string>{"Room"}));
  o.mode = 3;
  EXPECT_EQ(rows_of().size(), 5u);
}

// The create-room page opens on CREATE; rule changes wait for CREATE, which
// stores the name and the rules and says why the room couldn't be made.
TEST_F(online_menu_test, the_create_room_page) {
  open_online();
  s.online_room_name.clear();
  s.online_name = "ABCDEFGHIJ";
  env.menu.push(create_room_page(o, s, env.menu, save));
  env.frame();
  menu_page& p = top();
  EXPECT_EQ(p.rows[size_t(p.row)].label, "CREATE");
  EXPECT_EQ(p.rows[0].value(), "ABCDEFGHIJ'S ROO");
  p.rows[4].change(-1);  // max: back from No limit
  EXPECT_EQ(p.rows[4].value(), "16");
  EXPECT_EQ(s.rule_max, 0) << "stored only by CREATE";
  press("CREATE");
  EXPECT_EQ(s.rule_max, 16);
  EXPECT_EQ(s.online_room_name, "ABCDEFGHIJ'S ROO");
  EXPECT_EQ(top().title, "Create room") << "the room couldn't be made here: the page stays";
  EXPECT_TRUE(has(screen(), "class=\"problem crproblem\"")) << screen();
  event(key(SDL_SCANCODE_ESCAPE));
  EXPECT_TRUE(is_online_page(top()));
}

namespace {
// A Rooms 2 room state: the table (empty names for a seat nobody holds),
// this member's place, a line of `line` players (every third AWAY), more
// members spliced in at the end.
std::string room_state(int pos, int line, const std::string& more = "", const std::string& a = "ANN",
                       const std::string& b = "BOB") {
  std::string s = "{\"seq\":1,\"room\":{\"name\":\"FRIDAY FIGHTS\",\"owner\":" +
                  std::string(pos == 0 ? "true" : "false") + "},\"table\":{";
  if (!a.empty()) s += "\"a\":{\"name\":\"" + a + "\",\"country\":\"JP\"}";
  if (!b.empty()) s += std::string(a.empty() ? "" : ",") + "\"b\":{\"name\":\"" + b + "\",\"country\":\"BR\"}";
  s += std::string(a.empty() && b.empty() ? "" : ",") + "\"phase\":\"PLAYING\",\"holder\":\"a\",\"streak\":3,\"n\":4},";
  s += "\"you\":{\"pos\":" + std::to_string(pos) + "},\"line\":[";
  for (int i = 0; i < line; ++i)
    s += std::string(i ? "," : "") + "{\"name\":\"P" + std::to_string(i + 1) + "\",\"country\":\"FR\"" +
         (i % 3 == 1 ? ",\"ready\":false" : "") + "}";
  return s + "]" + more + "}";
}
}  // namespace

// The room page's buttons by the room's phase, and the first selection.
TEST_F(online_menu_test, room_page_rows_by_phase) {
  struct c {
    const char* name;
    std::string state;
    std::vector<std::string> rows;
    const char* first;
  } cases[] = {
      {"entering", "{\"entering\":true,\"room\":{\"name\":\"X\"}}", {"LEAVE ROOM"}, "LEAVE ROOM"},
      {"at the table, owner", room_state(0, 2), {"READY: ON", "Copy code", "ROOM SETTINGS", "LEAVE ROOM"}, "READY: ON"},
      {"in line", room_state(2, 3), {"READY: ON", "WATCH", "LEAVE LINE", "LEAVE ROOM"}, "READY: ON"},
      {"watching only",
       room_state(-1, 3, ",\"you\":{\"pos\":-1,\"watcher\":true}"),
       {"JOIN THE LINE", "WATCH", "LEAVE ROOM"},
       "JOIN THE LINE"},
      {"my ready check",
       room_state(1, 3, ",\"ready\":{\"you\":true,\"pos\":1,\"deadline_ms\":9000}"),
       {"READY NOW", "SKIP THIS TURN", "WATCH", "LEAVE LINE", "LEAVE ROOM"},
       "READY NOW"},
      {"in line, one seat", room_state(1, 1, "", "ANN", ""), {"READY: ON", "LEAVE LINE", "LEAVE ROOM"}, "READY: ON"},
  };
  for (const c& k : cases) {
    o.set_room2_test(k.state, "KXQ4M7");
    ASSERT_TRUE(o.room2) << k.name;
    open_online();
    EXPECT_EQ(labels(), k.rows) << k.name;
    EXPECT_EQ(top().rows[size_t(top().row)].label, k.first) << k.name;
    EXPECT_TRUE(is_online_page(top()));
    EXPECT_TRUE(top().notes_in_page);
    env.menu.close();
  }
  room2_start_on_leave = true;
  o.set_room2_test(room_state(2, 3), "KXQ4M7");
  open_online();
  EXPECT_EQ(top().rows[size_t(top().row)].label, "WATCH");
  room2_start_on_leave = false;
  o.set_room2_test("", "");
}

// The room view from fixture states: the chip, the table, the line with
// its tags, as many line rows as fit, escaped names.
TEST_F(online_menu_test, room_view_markup) {
  o.set_room2_test(room_state(3, 3, "", "ANN", ""), "KXQ4M7");
  open_online();
  std::string m = screen();
  EXPECT_TRUE(has(m, "<div class=\"r2title long\">FRIDAY FIGHTS</div>")) << m;
  EXPECT_TRUE(has(m, "<div class=\"r2code\">Room code KXQ-4M7</div>"));
  EXPECT_TRUE(has(m, "<div class=\"r2chip ready\">IN LINE: #3 \xC2\xB7 READY</div>")) << m;
  EXPECT_TRUE(has(m, "<div class=\"r2sn\">ANN</div><div class=\"r2st\">3 WINS</div>")) << m;
  EXPECT_FALSE(has(m, "r2vs"));
  EXPECT_TRUE(has(m, "Waiting for a challenger"));
  EXPECT_TRUE(has(m, "<div class=\"r2lc\">3  \xC2\xB7  2 READY</div>")) << m;
  EXPECT_TRUE(has(m, "<div class=\"r2row away\"><div class=\"r2n\">2</div>"));
  EXPECT_TRUE(has(m, "<div class=\"r2row me\"><div class=\"r2n\">3</div>"));
  EXPECT_TRUE(has(m, "<div class=\"r2nm\">P1</div><div class=\"r2t next\">NEXT</div>"))
      << "the first READY one is next";
  EXPECT_TRUE(has(m, "<div id=\"pagehelp\" class=\"r2help\">READY: you play"));
  EXPECT_TRUE(has(m, "<div id=\"pagenote\" class=\"r2note\"></div>"));
  // A long line: 15 rows at 720, this player's among them.
  o.set_room2_test(room_state(30, 40), "KXQ4M7");
  reopen_page(o, s, env.menu, save);
  m = screen();
  EXPECT_EQ(count_of(m, "<div class=\"r2row"), size_t(room2_line_fit(env.menu.height_dp())));
  EXPECT_TRUE(has(m, "<div class=\"r2row me\"><div class=\"r2n\">30</div>"));
  EXPECT_TRUE(has(m, "more</div>"));
  o.set_room2_test("", "");
  EXPECT_EQ(room2_screen(Room2Rows{o}, env.menu, 0, false), "<div class=\"scr\"></div>");
}

// The owner's listing change on the room settings page shows as asked until
// the lobby's word: a refusal shows the lobby's listing again, a state that
// takes it keeps it.
TEST_F(online_menu_test, the_owners_listing_waits_for_the_lobby) {
  o.set_room2_test(room_state(0, 2), "KXQ4M7");  // the owner at the table, not listed
  open_online();
  press("ROOM SETTINGS");
  ASSERT_EQ(top().title, "Room settings");
  const auto listed = [&] { return top().rows[0].value(); };
  EXPECT_EQ(listed(), "Off");
  event(key(SDL_SCANCODE_RIGHT));
  EXPECT_EQ(listed(), "On") << "as asked, before the lobby's word";
  ASSERT_EQ(o.room2_requests.size(), 1u);
  EXPECT_TRUE(has(o.room2_requests[0].body, "\"listed\":true")) << o.room2_requests[0].body;
  auto refused = std::make_shared<Online::Fetch>();
  refused->reply.status = 403;
  refused->reply.body = "{}";
  refused->done.store(true);
  o.room2_requests[0].fetch = refused;
  o.poll(1);
  EXPECT_EQ(listed(), "Off") << "refused: the lobby's listing";
  event(key(SDL_SCANCODE_RIGHT));
  EXPECT_EQ(listed(), "On");
  std::string taken = room_state(0, 2);
  taken.replace(taken.find("\"seq\":1"), 7, "\"seq\":2");
  taken.insert(taken.find("\"owner\""), "\"listed\":true,");
  ASSERT_TRUE(o.room2_test_state(taken, 2)) << taken;
  EXPECT_EQ(listed(), "On") << "taken";
  EXPECT_EQ(o.room2->listing_pending, -1);
  o.room2_requests.clear();
}

// Copy code on the room page: the code on the clipboard and the copied
// note in the room's help line.
TEST_F(online_menu_test, room_page_copy_and_leave) {
  o.set_room2_test(room_state(0, 0), "KXQ4M7");
  open_online();
  copied_until = 0;
  press("Copy code");
  char* clip = SDL_GetClipboardText();
  EXPECT_STREQ(clip, "KXQ-4M7");
  SDL_free(clip);
  EXPECT_TRUE(has(screen(), "<div id=\"pagehelp\" class=\"r2help good\">Copied: paste it to your opponent</div>"));
  press("LEAVE ROOM");
  EXPECT_FALSE(o.room2);
  EXPECT_EQ(labels()[1], "QUICK MATCH") << "the room left: the browser";
}

// The fighter row cycles Normal, Random and Seed (a seed the names table
// knows, else Random until one is typed); the seed typing takes letters and
// the pad's steps, checks the seed, and changes nothing while a match is on.
TEST_F(online_menu_test, fighter_and_seed_rows) {
  s.random_name_test = [](const std::string& n) { return n == "ZORVAK" || n == "AZ"; };
  open_online();
  std::vector<menu_item> rows;
  fighter_rows(o, s, env.menu, save, rows);
  ASSERT_EQ(rows.size(), 1u);
  env.menu.push(settings_page(o, s, env.menu, save));
  auto fighter = [&]() -> menu_item& { return top().rows[4]; };
  EXPECT_EQ(fighter().value(), "Normal");
  fighter().change(-1);
  EXPECT_EQ(fighter_mode(s), "=") << "left from Normal: Seed";
  EXPECT_EQ(s.online_fighter, "*") << "no seed at hand: Random till one is typed";
  EXPECT_EQ(top().rows[5].value(), "Enter to type a seed (Random till then)");
  fighter().change(1);
  EXPECT_EQ(fighter().value(), "Normal");
  s.random_p1_name = "ZORVAK";
  fighter().change(1);
  fighter().change(1);
  EXPECT_EQ(s.online_fighter, "ZORVAK");
  EXPECT_EQ(top().rows[5].value(), "ZORVAK");

  // Typing a seed.
  env.menu.select(5);
  env.menu.activate();
  ASSERT_TRUE(env.menu.capture_event);
  EXPECT_EQ(top().rows[5].value(), "_");
  event(key(SDL_SCANCODE_RETURN));
  EXPECT_EQ(top().rows[5].check(), "Type a seed: a random fighter's name, from its energy bar");
  event(pad_button(SDL_GAMEPAD_BUTTON_DPAD_DOWN));   // "" -> A
  event(pad_button(SDL_GAMEPAD_BUTTON_DPAD_DOWN));   // A -> Z
  event(pad_button(SDL_GAMEPAD_BUTTON_DPAD_RIGHT));  // ZZ
  event(key_mod(SDL_SCANCODE_1, SDL_KMOD_NONE, SDLK_1));
  EXPECT_EQ(top().rows[5].value(), "ZZ_") << "digits are not typed";
  event(key(SDL_SCANCODE_RETURN));
  EXPECT_EQ(top().rows[5].check(), "No fighter has the seed ZZ");
  event(key(SDL_SCANCODE_BACKSPACE));
  event(key(SDL_SCANCODE_BACKSPACE));
  event(key_mod(SDL_SCANCODE_A, SDL_KMOD_NONE, SDLK_A));
  event(key_mod(SDL_SCANCODE_Z, SDL_KMOD_NONE, SDLK_Z));
  o.mode = 3;
  event(key(SDL_SCANCODE_RETURN));
  EXPECT_EQ(top().rows[5].check(), "Not while hosting, joining or playing");
  fighter().change(1);
  EXPECT_EQ(s.online_fighter, "ZORVAK") << "nothing changes while a match is on";
  o.mode = 0;
  event(key(SDL_SCANCODE_RETURN));
  EXPECT_FALSE(env.menu.capture_event);
  EXPECT_EQ(s.online_fighter, "AZ");
  EXPECT_EQ(s.random_p1_name, "AZ");
  EXPECT_EQ(top().rows[5].value(), "AZ");
  EXPECT_EQ(env.menu.selected, 5) << "the rebuilt page keeps the seed row";
}

// The breadcrumb of each online list page as the player walks to it: the
// titles above the root, each once. Hosting or joining by address goes back
// to the Online page below More, never a second Online page over it (the
// crumb once read "Online  /  Online  /  More" and Esc led to a stale
// browser).
TEST_F(online_menu_test, the_crumbs_of_the_online_pages) {
  const auto crumb = [&] {
    std::string c;
    Rml::Element* e = env.menu.backend->menu_doc->GetElementById("crumb");
    for (int i = 0; e && i < e->GetNumChildren(); ++i)
      if (e->GetChild(i)->is_text_) c += static_cast<Rml::ElementText*>(e->GetChild(i))->GetText();
    return c;
  };
  const auto more_after_stop = [&](const char* what) {
    EXPECT_EQ(env.menu.pages.size(), 2u) << what << ": the root and the Online page";
    EXPECT_TRUE(is_online_page(top())) << what;
    press("STOP");
    press("More");
    EXPECT_EQ(crumb(), "Online  /  More") << what;
  };
  open_online();
  press("More");
  EXPECT_EQ(crumb(), "Online  /  More");
  press("Settings");
  EXPECT_EQ(crumb(), "Online  /  More  /  Settings");
  top().rows[4].change(1);  // the fighter row builds the page anew
  env.frame();
  EXPECT_EQ(crumb(), "Online  /  More  /  Settings");
  press("Back");
  EXPECT_EQ(crumb(), "Online  /  More");
  press("Play by address");
  EXPECT_EQ(crumb(), "Online  /  More  /  Play by address");
  for (int i = 0; i < 5 && o.mode != 1; ++i) {  // a port nothing holds
    s.online_port = unused_loopback_port(SOCK_DGRAM);
    press("Host by address");
  }
  ASSERT_EQ(o.mode, 1) << "hosting";
  more_after_stop("after hosting");
  press("Play by address");
  s.online_address = "127.0.0.1:" + std::to_string(unused_loopback_port(SOCK_DGRAM));
  press("Join by address");
  event(key(SDL_SCANCODE_RETURN));
  ASSERT_EQ(o.mode, 2) << "joining";
  more_after_stop("after joining");
  press("Back");
  ASSERT_TRUE(is_online_page(top()));
  event(key(SDL_SCANCODE_ESCAPE));
  EXPECT_EQ(env.menu.pages.size(), 1u) << "Esc on the browser goes back to the root";

  // The room's settings over the room page, which takes the Online page's place.
  o.set_room2_test(room_state(0, 2), "KXQ4M7");
  open_online();
  press("ROOM SETTINGS");
  EXPECT_EQ(crumb(), "Online  /  Room settings");
  o.set_room2_test("", "");

  // A link's question over the Online page, the leave question over the pause menu.
  follow_link(o, s, env.menu, save, "room", "kxq4m7", [&] { open_online(); }, {});
  env.frame();
  EXPECT_EQ(crumb(), "Online  /  Join room KXQ-4M7?");
  o.mode = 3;
  std::vector<menu_item> rows;
  match_rows(o, s, env.menu, save, rows);
  menu_page root;
  root.title = "ROOT";
  root.rows = rows;
  env.menu.open(root);
  press("Leave the match");
  EXPECT_EQ(crumb(), "Leave the match?");
  o.mode = 0;
}

// The Back row of every online list page says where it goes, as every Back
// of the menu does, in every language: the note under it is never empty
// (Play by address shows its page's note there).
TEST_F(online_menu_test, every_back_row_has_its_note) {
  const struct {
    const char* page;
    std::function<void()> open;
  } pages[] = {
      {"More", [&] { env.menu.push(more_page(o, s, env.menu, save)); }},
      {"Settings", [&] { env.menu.push(settings_page(o, s, env.menu, save)); }},
      {"Play by address", [&] { env.menu.push(address_page(o, s, env.menu, save)); }},
      {"Room settings",
       [&] {
         o.set_room2_test(room_state(0, 2), "KXQ4M7");
         env.menu.push(room2_settings_page(o, s, env.menu, save));
       }},
  };
  std::string said;
  for (int l = 0; l < 13; ++l) {
    tr::set(tr::lang(l));
    env.menu.set_language();
    for (const auto& p : pages) {
      open_online();
      p.open();
      env.menu.select(int(top().rows.size()) - 1);
      env.frame();
      ASSERT_EQ(top().rows.back().label, tr::get(tr::BACK)) << p.page;
      Rml::Element* note = env.menu.backend->menu_doc->GetElementById("note");
      std::string shown;
      for (int i = 0; note && i < note->GetNumChildren(); ++i)
        if (note->GetChild(i)->is_text_) shown += static_cast<Rml::ElementText*>(note->GetChild(i))->GetText();
      if (shown.empty()) said += std::string(tr::code(tr::lang(l))) + " " + p.page + ": no note under Back\n";
      o.set_room2_test("", "");
      env.menu.close();
    }
  }
  EXPECT_EQ(said, "");
}
