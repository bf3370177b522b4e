// The test switches' values, good and malformed, and the flicker count.
#include "app/test_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "support/temp_folder.h"

namespace {

// Empty items vanish while an unknown name stays as SDL_SCANCODE_UNKNOWN: "Space,,nosuchkey,A"
// gives three entries, not four or two. The place matters because a key's index decides the pass
// it is pressed at. Names match in lower case too ("esc", "up").
TEST(TestHarness, MenuKeyNames) {
  struct row {
    const char* text;
    std::vector<SDL_Scancode> want;
  };
  // The first list spells its scancodes as plain numbers, so a name mapped to the wrong SDL
  // constant shows up. A null text stands for a switch that isn't set.
  const row rows[] = {
      {nullptr, {}},
      {"", {}},
      {",,", {}},
      {"esc,up,down,left,right,enter",
       {SDL_Scancode(41), SDL_Scancode(82), SDL_Scancode(81), SDL_Scancode(80), SDL_Scancode(79), SDL_Scancode(40)}},
      {"Space,,nosuchkey,A", {SDL_SCANCODE_SPACE, SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_A}},
  };
  for (const row& r : rows) EXPECT_EQ(harness::parse_menu_keys(r.text), r.want) << (r.text ? r.text : "(unset)");
}

TEST(TestHarness, MenuKeysAtTheirPasses) {
  const std::vector<SDL_Scancode> keys = {SDL_SCANCODE_ESCAPE, SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_RETURN};
  std::map<int64_t, SDL_Scancode> pushed;
  // The key at index i goes out at pass 30 + 6 * i, so the three keys own passes 30, 36 and 42.
  // The loop starts below 0 and visits the passes between, to show that each key is pushed at one
  // pass only. SDL_SCANCODE_UNKNOWN is 0, so the condition drops pass 36.
  for (int64_t pass = -6; pass < 200; ++pass)
    if (SDL_Scancode c = harness::menu_key_at(keys, pass)) pushed[pass] = c;
  const std::map<int64_t, SDL_Scancode> want = {{30, SDL_SCANCODE_ESCAPE}, {42, SDL_SCANCODE_RETURN}};
  EXPECT_EQ(pushed, want) << "an unknown name keeps its pass and pushes nothing";
}

// "text:" items type their text at their own pass; keys around them keep theirs.
TEST(TestHarness, MenuTextsAtTheirPasses) {
  const char* items = "esc,text:KXQ4M7,enter,,text:";
  const std::vector<std::string> texts = harness::parse_menu_texts(items);
  // Both parsers must give lists of equal length, or a text and the keys after it would drift to
  // other passes. Here four items remain, the empty one being dropped: passes 30, 36, 42 and 48.
  // The bare "text:" at 48 keeps its place but types nothing.
  EXPECT_EQ(harness::parse_menu_keys(items).size(), texts.size());
  std::map<int64_t, std::string> typed;
  for (int64_t pass = 0; pass < 200; ++pass)
    if (const std::string* t = harness::menu_text_at(texts, pass)) typed[pass] = *t;
  EXPECT_EQ(typed, (std::map<int64_t, std::string>{{36, "KXQ4M7"}}));
  EXPECT_EQ(harness::menu_key_at(harness::parse_menu_keys(items), 42), SDL_SCANCODE_RETURN);
}

TEST(TestHarness, ResizeValues) {
  struct row {
    const char* text;
    bool on;
    int w, h;
    bool move;
    int x, y;
    int64_t pass;
  };
  // The form is WIDTHxHEIGHT, an optional +X+Y, then @PASS. The plus only separates, so a negative
  // position is written "+-20". Half a position, a zero or negative size, a missing or negative
  // pass, trailing characters and numbers too large to hold are all refused.
  const row rows[] = {
      {"640x400@12", true, 640, 400, false, 0, 0, 12},
      {"800x600+10+-20@0", true, 800, 600, true, 10, -20, 0},
      {nullptr, false, 0, 0, false, 0, 0, -1},
      {"", false, 0, 0, false, 0, 0, -1},
      {"640x400", false, 0, 0, false, 0, 0, -1},
      {"640@12", false, 0, 0, false, 0, 0, -1},
      {"0x400@12", false, 0, 0, false, 0, 0, -1},
      {"640x0@12", false, 0, 0, false, 0, 0, -1},
      {"-640x400@12", false, 0, 0, false, 0, 0, -1},
      {"640x400+10@12", false, 0, 0, false, 0, 0, -1},
      {"640x400@", false, 0, 0, false, 0, 0, -1},
      {"640x400@-3", false, 0, 0, false, 0, 0, -1},
      {"640x400@12junk", false, 0, 0, false, 0, 0, -1},
      {"99999999999999999999x400@1", false, 0, 0, false, 0, 0, -1},
      {"640x400@99999999999999999999999", false, 0, 0, false, 0, 0, -1},
  };
  for (const row& r : rows) {
    harness::resize_request got;
    got.on = !r.on;  // overwritten either way
    // A refused text must still reset each field, with the pass at -1, which no valid text can
    // give. Checking only the return value would miss a half-filled request, such as 640 kept from
    // "640@12".
    EXPECT_EQ(harness::parse_resize(r.text, got), r.on) << (r.text ? r.text : "(unset)");
    EXPECT_EQ(got.on, r.on);
    EXPECT_EQ(got.width, r.w);
    EXPECT_EQ(got.height, r.h);
    EXPECT_EQ(got.move, r.move);
    EXPECT_EQ(got.x, r.x);
    EXPECT_EQ(got.y, r.y);
    EXPECT_EQ(got.pass, r.pass);
  }
}

TEST(TestHarness, SwitchesReadOnce) {
  std::map<std::string, std::string> env = {{"ZK2_RESET_AT", "5,,x,12"},        {"ZK2_FLICKER_MIN", "50"},
                                            {"ZK2_FLICKER_FROM", "junk"},       {"ZK2_TEST_WINDOW_LOG", ""},
                                            {"ZK2_PICTURE_LOG", "build/p.txt"}, {"ZK2_MENU_KEYS", "esc"}};
  // The reader gets its environment through this lookup, so the test never touches the real one.
  // Null means unset and an empty string means set, a difference the window log switch depends on.
  // The pointers belong to the map's strings and hold only until env is assigned again.
  const harness::options o = harness::read_switches([&](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  });
  // Empty items are skipped before the numbers are read, so "5,,x,12" gives three passes, with the
  // 0 coming from "x" and not from the gap.
  EXPECT_EQ(o.reset_at, (std::vector<int64_t>{5, 0, 12})) << "atoll rules: a non-number is 0";
  EXPECT_EQ(o.flicker_min, 50u);
  EXPECT_EQ(o.flicker_from, 0u);
  EXPECT_TRUE(o.window_log) << "set, even empty";
  EXPECT_EQ(o.picture_log, "build/p.txt");
  EXPECT_EQ(o.menu_keys, (std::vector<SDL_Scancode>{SDL_SCANCODE_ESCAPE}));
  EXPECT_TRUE(o.flicker.empty());
  EXPECT_FALSE(o.resize.on);

  // C's unsigned parsers accept a minus sign and wrap the value, which would make "-5" a minimum
  // near 2^64 that no picture reaches. The sign has to be caught first, leaving the defaults of
  // 200 and 0.
  env = {{"ZK2_FLICKER_MIN", "-5"}, {"ZK2_FLICKER_FROM", "-1"}};
  const harness::options negative = harness::read_switches([&](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  });
  EXPECT_EQ(negative.flicker_min, 200u) << "a negative minimum is ignored, not a huge one";
  EXPECT_EQ(negative.flicker_from, 0u);

  const harness::options none = harness::read_switches([](const char*) -> const char* { return nullptr; });
  EXPECT_EQ(none.flicker_min, 200u);
  EXPECT_FALSE(none.window_log);
  EXPECT_TRUE(none.reset_at.empty());
}

// A pixel that went and came back, at the thresholds' edges.
TEST(TestHarness, FlickerCountThresholds) {
  struct row {
    uint32_t oldest, middle, newest;
    bool flickers;
  };
  // The distance is the sum of the differences of the three colour channels: 0x203011 is 32 + 48 +
  // 17 = 97 from black. The middle pixel must be more than 96 away, and the newest less than 24
  // from the oldest, to count as gone and back.
  const row rows[] = {
      {0x000000, 0xFFFFFF, 0x000000, true},        {0x000000, 0x203011, 0x000000, true},   // 97 away
      {0x000000, 0x203010, 0x000000, false},                                               // 96 away
      {0x000000, 0xFFFFFF, 0x170000, true},                                                // newest 23 from oldest
      {0x000000, 0xFFFFFF, 0x180000, false},                                               // 24
      {0x101010, 0x101010, 0x101010, false},       {0x000000, 0x404040, 0xC0C0C0, false},  // a change that stays
      {0xFF000000, 0xFF000000, 0x00000000, false},                                         // alpha is not a colour
  };
  for (const row& r : rows)
    EXPECT_EQ(harness::count_flicker(&r.oldest, &r.middle, &r.newest, 1), r.flickers ? 1u : 0u)
        << std::hex << r.oldest << " " << r.middle << " " << r.newest;
}

TEST(TestHarness, FlickerMeterOverASequence) {
  temp_folder t;
  harness::flicker_meter m;
  ASSERT_TRUE(m.open(t.path, 3, 5));
  std::vector<std::string> written;
  // Replacing the writer records the names and keeps PNG files off the disk. It has to return a
  // bool, as the real one reports whether the write worked.
  m.write = [&](const std::string& path, const std::vector<uint32_t>&, int, int) {
    written.push_back(path);
    return true;
  };
  const std::vector<uint32_t> dark(4, 0), light(4, 0xFFFFFF), half = {0xFFFFFF, 0xFFFFFF, 0, 0};
  m.picture(dark, 2, 2, 0, 0);
  m.picture(light, 2, 2, 1, 1);  // two pictures: nothing to compare yet
  m.picture(dark, 2, 2, 2, 4);   // 4 pixels, before ZK2_FLICKER_FROM
  m.picture(half, 2, 2, 3, 5);   // light, dark, half: 2 pixels, below the minimum
  // Both sizes hold 4 pixels, so the meter must compare width and height rather than the pixel
  // count. Without the restart, this picture would be compared with two of another shape.
  m.picture(dark, 4, 1, 4, 6);   // new size: history starts again
  m.picture(light, 4, 1, 5, 7);
  m.picture(dark, 4, 1, 6, 8);  // 4 pixels: captured
  // Only pictures with two earlier ones of their size count, so seven calls give three: 4 + 2 + 4
  // = 10 pixels, and 10 / 3 prints as 3.3. Pictures below the minimum or too early still enter the
  // totals; those limits only hold back captures.
  EXPECT_EQ(m.pictures, 3u);
  EXPECT_EQ(m.pixels, 10u);
  EXPECT_EQ(m.most, 4u);
  EXPECT_EQ(written, (std::vector<std::string>{t / "t6_a.png", t / "t6_b.png", t / "t6_c.png"}));
  m.picture({1, 2}, 4, 1, 7, 9);  // a wrong pixel count is ignored
  EXPECT_EQ(m.pictures, 3u);
  // The meter is still open while the file is read, so its lines must already have been flushed.
  // Each holds the last two arguments of the picture call and then the pixel count.
  EXPECT_EQ(get_file(t / "flicker.txt"), "2 4 4\n3 5 2\n6 8 4\n");
  EXPECT_EQ(m.totals_line(), "flicker: 3 pictures, 10 pixels went and came back (3.3 a picture), the most in one 4\n");
}

TEST(TestHarness, FlickerCapturesStopAtTwelve) {
  temp_folder t;
  harness::flicker_meter m;
  ASSERT_TRUE(m.open(t.path, 1, 0));
  int writes = 0;
  m.write = [&](const std::string&, const std::vector<uint32_t>&, int, int) { return ++writes, true; };
  const std::vector<uint32_t> a(1, 0), b(1, 0xFFFFFF);
  // Black and white alternate, so each picture from the third on flickers: 38 chances to capture.
  // The limit stops at 12 captures of three files each, hence 36 writes.
  for (int i = 0; i < 40; ++i) m.picture(i % 2 ? b : a, 1, 1, i, uint64_t(i));
  EXPECT_EQ(m.captures, 12);
  EXPECT_EQ(writes, 36);
}

TEST(TestHarness, FlickerFolderThatCannotBeWritten) {
  harness::flicker_meter m;
  EXPECT_FALSE(m.open("/nonexistent/zk2/flicker", 200, 0));
  // After a failed open the meter stays off, and callers may go on passing pictures without
  // checking.
  EXPECT_FALSE(m.on());
  m.picture(std::vector<uint32_t>(1, 0), 1, 1, 0, 0);  // harmless
  EXPECT_EQ(m.pictures, 0u);
}

TEST(TestHarness, PictureLineAndNotablePasses) {
  harness::picture_row r;
  r.pass = 7, r.frame = 8, r.due = 1, r.picture = "smooth", r.alpha = 0.25, r.run = 1.234, r.present = 16.6;
  r.delay = 2, r.pipelined = true, r.scale = 3, r.moment3d = 0.5, r.polygons = 12;
  // Fields left alone print as zeros and empty notes as "-", so a line keeps the same number of
  // space-separated columns whatever happened in the pass.
  EXPECT_EQ(harness::picture_line(r),
            "7 8 1 smooth 0.25 1.23 0.00 0.00 0.00 0.00 16.60 0.00 0.00 0 0 2 1 3 0.500 - 12\n");
  struct row {
    const char* what;
    bool ran;
    const char* picture;
    int due, ram;
    std::string notes;
    bool cut, notable;
  };
  // The rows sit on both sides of each limit: 2 frames owed and 2000 RAM changes are still
  // ordinary, 3 and 2001 are not. Apart from "no frame", each row changes one thing from the plain
  // one, so a failure points at its rule.
  const row rows[] = {
      {"plain", true, "new", 1, 0, "", false, false},        {"no frame", false, "same", 0, 0, "", false, true},
      {"held", true, "held", 1, 0, "", false, true},         {"cut", true, "new", 1, 0, "", true, true},
      {"3 owed", true, "new", 3, 0, "", false, true},        {"2 owed", true, "new", 2, 0, "", false, false},
      {"ram", true, "new", 1, 2001, "", false, true},        {"ram 2000", true, "new", 1, 2000, "", false, false},
      {"notes", true, "new", 1, 0, "texture,", false, true},
  };
  for (const row& c : rows) {
    harness::picture_row p;
    p.ran_frame = c.ran, p.picture = c.picture, p.due = c.due, p.ram_changes = c.ram, p.notes = c.notes;
    EXPECT_EQ(harness::picture_log::notable(p, c.cut), c.notable) << c.what;
  }
}

TEST(TestHarness, PictureLogWritesANotablePassAndThirtyAfter) {
  temp_folder t;
  harness::picture_log log;
  ASSERT_TRUE(log.open(t / "p.txt"));
  for (int i = 0; i < 80; ++i) {
    harness::picture_row r;
    r.pass = i, r.picture = "new", r.due = 1;
    // The only notable pass. It opens a window of itself and the 30 after it, passes 5 to 35,
    // which makes 31 lines below the header; passes 0 to 4 are not written afterwards.
    if (i == 5) r.notes = "slip,";
    log.pass(r, false);
  }
  const std::string text = get_file(t / "p.txt");
  EXPECT_EQ(text.rfind(harness::picture_log_header, 0), 0u);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 31);
  // The leading newline ties the number to the start of a line, so passes 15 or 25 can't match in
  // place of 5.
  EXPECT_NE(text.find("\n5 0 1 new "), std::string::npos);
  EXPECT_NE(text.find("\n35 0 1 new "), std::string::npos);
  EXPECT_EQ(text.find("\n36 "), std::string::npos);
  harness::picture_log off;
  EXPECT_FALSE(off.open("/nonexistent/zk2/p.txt"));
}

// The story's items: due by SDL's clock in whole milliseconds, in list order
// when due together, an action keeping its own colons; items without a
// colon skipped, a time that is no number due at once.
TEST(TestHarness, StoryItemsAndWhenTheyAreDue) {
  std::vector<harness::story_item> story = harness::parse_story(
      "1.5:open,2:shot:a b,junk,,3:close,0.0005:key:esc,x:text:hi,3:open,-3:leave,1e300:late");
  std::vector<std::string> actions;
  for (const harness::story_item& i : story) actions.push_back(i.action);
  EXPECT_EQ(actions,
            (std::vector<std::string>{"open", "shot:a b", "close", "key:esc", "text:hi", "open", "leave", "late"}));
  // Half a millisecond is cut to 0, so "key:esc" is due at once, as are the unreadable and the
  // negative time. 1e300 does not fit in 64 bits, and converting it unchecked is undefined in C++;
  // the last step shows it stays out of reach.
  const std::pair<uint64_t, std::vector<std::string>> steps[] = {
      {0, {"key:esc", "text:hi", "leave"}},
      {1499, {}},
      {1500, {"open"}},
      {2999, {"shot:a b"}},
      {3000, {"close", "open"}},
      {UINT64_MAX - 1, {}},
  };
  for (const auto& [now, want] : steps) {
    std::vector<std::string> got;
    // story_due takes the items it returns out of the list, so the steps must run in rising time
    // and only "late" is left at the end.
    for (const harness::story_item& i : harness::story_due(story, now)) got.push_back(i.action);
    EXPECT_EQ(got, want) << "at " << now << " ms";
  }
  ASSERT_EQ(story.size(), 1u) << "each item once";
  EXPECT_EQ(harness::story_line({1.5, 1500, "open"}), "(test) story at 1.5 s: open\n");
  EXPECT_EQ(harness::story_line({0.0005, 0, "key:esc"}), "(test) story at 0.0 s: key:esc\n");
  EXPECT_TRUE(harness::parse_story(nullptr).empty());
}

// The Rooms 2 test inputs frame by frame: Start in 3 of 10 frames in a room,
// 6 of 40 for the fight's Start presses (a rematch's once its time has
// passed, that time forgotten when the wait changes), random inputs for
// "win" held 3 to 10 frames and never Start, the winner idle, and nothing at
// all once away.
TEST(TestHarness, Rooms2TestInputs) {
  using facts = harness::room2_inputs::facts;
  constexpr uint16_t start = harness::room2_inputs::start;
  int seeds = 0;
  // Counts how often a generator asks for a seed, and hands out fixed, differing, non-zero ones so
  // that the draws repeat from run to run.
  const auto seed = [&] { return uint64_t(++seeds) * 0x1234567; };
  // Start presses in the frames; the clock goes on in f.
  const auto starts = [&](harness::room2_inputs& r, facts& f, int frames, double ms_a_frame = 0) {
    int n = 0;
    // The clock moves after the word is taken, and f is a reference, so time carries over into the
    // next call with the same facts.
    for (int i = 0; i < frames; ++i, f.now_ms += ms_a_frame) n += (r.word(0, f, seed) & start) != 0;
    return n;
  };
  facts in_room;
  in_room.in_room = true;
  facts seated = in_room;
  seated.seated = true;

  harness::room2_inputs spam;
  spam.spam_start = true;
  EXPECT_EQ(starts(spam, in_room, 100), 30);
  facts nowhere;
  EXPECT_EQ(starts(spam, nowhere, 100), 0) << "not in a room";

  harness::room2_inputs fight;
  fight.fight = true;
  facts first = seated;
  first.start_wait = 1;
  // 400 frames are ten whole cycles of 40, so the count is 10 * 6 = 60 wherever in the cycle the
  // run begins. The same goes for 100 frames of the 10-frame cycle above.
  EXPECT_EQ(starts(fight, first, 400), 60);
  facts watching = first;
  watching.watching = true;
  EXPECT_EQ(starts(fight, watching, 400), 0);
  EXPECT_EQ(starts(fight, in_room, 400), 0) << "not seated";

  harness::room2_inputs rematch;
  rematch.fight = true, rematch.rematch_ms = 2000;
  facts out = seated;
  out.start_wait = 3;
  // The wait is timed from the first frame that shows it. At 20 ms a frame the hundredth frame is
  // at 99 * 20 = 1980 ms, just short; the next call begins at exactly 2000 and may press.
  EXPECT_EQ(starts(rematch, out, 100, 20), 0) << "1.98 s of 2";
  EXPECT_EQ(starts(rematch, out, 400, 20), 60);
  facts other = seated;
  other.start_wait = 2;
  other.now_ms = out.now_ms;
  // One frame with a different wait is enough to forget the time. Back at wait 3 from 10000 ms,
  // the next 100 frames end at 11980, again short of 2 seconds.
  EXPECT_EQ(starts(rematch, other, 1), 0);
  EXPECT_EQ(starts(rematch, out, 100, 20), 0) << "the rematch's time counts again";
  // No exact count here: 100 frames are two and a half cycles, so the number depends on where the
  // cycle stands.
  EXPECT_GT(starts(rematch, out, 100, 20), 0);

  // "win": random inputs of player 1's, each held 3 to 10 frames.
  harness::room2_inputs win;
  win.fight = win.win = true;
  facts playing = seated;
  std::vector<uint16_t> words;
  for (int i = 0; i < 4000; ++i) words.push_back(win.word(0, playing, seed));
  // The counter is shared by all the generators above, so this also shows that spam, fight and
  // rematch never asked for a seed.
  EXPECT_EQ(seeds, 1) << "seeded once";
  uint16_t seen = 0;
  size_t run = 1;
  std::vector<size_t> runs;
  for (size_t i = 0; i < words.size(); ++i) {
    const uint16_t w = words[i];
    seen |= w;
    EXPECT_EQ(w & 0xFF08, 0) << "no Start, coin or unused bit";
    EXPECT_NE(w & 0xC0, 0xC0) << "never left and right";
    EXPECT_NE(w & 0x30, 0x30) << "never up and down";
    if (i + 1 < words.size() && words[i + 1] == w) {
      ++run;
    } else {
      runs.push_back(run);
      run = 1;
    }
  }
  EXPECT_EQ(seen, 0xF7) << "every direction and button comes";
  runs.pop_back();  // the last may be cut short
  EXPECT_EQ(*std::min_element(runs.begin(), runs.end()), 3u) << "held 3 frames at least";
  // Holds of at most 10 frames would give about 400 runs or more in 4000 frames. Equal neighbours
  // merge and lower that, so the bar is set at 4000 / 11 = 363.
  EXPECT_GT(runs.size(), 4000u / 11) << "and 10 at most (two equal ones in a row make one run)";
  EXPECT_EQ(win.word(0x41, first, seed) & 0xFF, 0x41) << "no random input while Start is owed";
  facts theirs = seated;
  theirs.start_wait = 4;
  uint16_t any = 0;
  // A random word may itself be 0, so several are gathered: 40 frames span at least four holds of
  // up to 10.
  for (int i = 0; i < 40; ++i) any |= win.word(0, theirs, seed);
  EXPECT_NE(any, 0) << "random inputs while the other side's Start is owed";
  win.winner_idle = true;
  // Ends the current hold, so that a word drawn before winner_idle was set can't run on into the
  // checked frames.
  win.held_left = 0;
  for (int i = 0; i < 20; ++i) EXPECT_EQ(win.word(0, theirs, seed), 0) << "the winner idle";

  harness::room2_inputs away;
  // With everything switched on and the player's own 0x41 held, a 0 can only come from being away.
  // The limit is inclusive: 4999 ms still plays, 5000 does not.
  away.spam_start = away.fight = away.win = true;
  away.away_ms = 5000;
  facts late = first;
  late.now_ms = 4999;
  EXPECT_NE(away.word(0x41, late, seed), 0);
  late.now_ms = 5000;
  EXPECT_EQ(away.word(0x41, late, seed), 0) << "away: the word is 0";
}

TEST(TestHarness, Rooms2TestSwitches) {
  std::map<std::string, std::string> env = {{"ZK2_ROOM2_AWAY_AFTER", "2.5"},
                                            {"ZK2_ROOM2_FIGHT", "win"},
                                            {"ZK2_ROOM2_REMATCH_AFTER", "1.25"},
                                            {"ZK2_ROOM2_WINNER_IDLE", ""},
                                            {"ZK2_ROOM2_SPAM_START", ""}};
  // Captures env by reference, so assigning or clearing the map below changes what the same lookup
  // answers.
  const auto get = [&](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
  harness::room2_inputs r = harness::read_room2_inputs(get);
  EXPECT_EQ(r.away_ms, 2500);
  EXPECT_TRUE(r.fight && r.win && r.winner_idle && r.spam_start);
  EXPECT_EQ(r.rematch_ms, 1250);
  // Any value turns the fight on, but only "win" adds the random inputs. "nan" can parse as a
  // number that fails every comparison, so it needs its own refusal and falls back to 0, no wait,
  // while -1 means never away.
  env = {{"ZK2_ROOM2_AWAY_AFTER", "-1"}, {"ZK2_ROOM2_FIGHT", "lose"}, {"ZK2_ROOM2_REMATCH_AFTER", "nan"}};
  r = harness::read_room2_inputs(get);
  EXPECT_EQ(r.away_ms, -1) << "negative: off";
  EXPECT_TRUE(r.fight);
  EXPECT_FALSE(r.win || r.winner_idle || r.spam_start);
  EXPECT_EQ(r.rematch_ms, 0);
  env.clear();
  r = harness::read_room2_inputs(get);
  EXPECT_FALSE(r.fight || r.spam_start);
  EXPECT_EQ(r.away_ms, -1);
}

}  // namespace
