// The test and diagnostic switches' lists.
#include "pello/test_switches.h"

#include <gtest/gtest.h>

using namespace pello;

TEST(PelloSwitches, TestKeysAndPadEvents) {
  // Stands in for the real key lookup, with 0 for an unknown name. That drops "Nope@5"; "Space"
  // has a code but is dropped for want of an "@" and a pass.
  const auto scancode = [](const std::string& n) { return n == "Return" ? 40 : n == "Space" ? 44 : 0; };
  const std::vector<test_key> keys = parse_test_keys("Return@100,Nope@5,Space", scancode);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].scancode, 40);
  // A key is held for 8 passes from its start: 100 to 107, and up again at 108.
  EXPECT_FALSE(test_key_held(keys, 40, 99));
  EXPECT_TRUE(test_key_held(keys, 40, 100));
  EXPECT_TRUE(test_key_held(keys, 40, 107));
  EXPECT_FALSE(test_key_held(keys, 40, 108));

  // Button 0 is a real button, so an unknown name is -1 here and not 0 as for keys.
  const auto button = [](const std::string& n) { return n == "a" ? 0 : n == "b" ? 1 : -1; };
  // A "p" after the "@" counts in passes, a bare number in frames. The cases below show a held in
  // passes 10 to 13 and b in frames 20 to 27.
  const std::vector<test_pad_event> pad = parse_test_pad("a@p10,b@20,x@3", button);
  ASSERT_EQ(pad.size(), 2u);
  struct {
    uint64_t pass, frame;
    bool a, b;
  } cases[] = {{9, 0, false, false},  {10, 0, true, false}, {13, 0, true, false},
               {14, 20, false, true}, {0, 27, false, true}, {0, 28, false, false}};
  for (const auto& c : cases) {
    // Left uninitialised on purpose of the call: test_pad_buttons has to write false as well as
    // true.
    bool buttons[26];
    test_pad_buttons(pad, c.pass, c.frame, buttons);
    EXPECT_EQ(buttons[0], c.a) << c.pass << " " << c.frame;
    EXPECT_EQ(buttons[1], c.b) << c.pass << " " << c.frame;
  }
}

TEST(PelloSwitches, MenuKeysAndShots) {
  const std::vector<std::string> words = parse_menu_keys("down,,enter");
  ASSERT_EQ(words.size(), 2u);
  // Words are due 6 passes apart from pass 29, so word i comes at 29 + 6 * i: 29, then 35. Other
  // passes give null, as does 41, where a third word would be.
  EXPECT_EQ(menu_key_due(words, 28), nullptr);
  EXPECT_EQ(*menu_key_due(words, 29), "down");  // sent in the 30th pass
  EXPECT_EQ(menu_key_due(words, 30), nullptr);
  EXPECT_EQ(*menu_key_due(words, 35), "enter");
  EXPECT_EQ(menu_key_due(words, 41), nullptr);

  std::multimap<uint64_t, std::string> script = {{100, "title"}, {50, "../../etc/evil"}};
  // The listed shots and the script's are merged by frame, 50, 100, 100, 300, whatever order they
  // came in; an entry without a colon is dropped.
  const std::vector<shot> shots = parse_picture_shots("300:b.png,100:a.png,nocolon", script);
  ASSERT_EQ(shots.size(), 4u);
  EXPECT_EQ(shots[0].path, "build/pello_evil.png") << "a script's name is cleaned of its folders";
  EXPECT_EQ(shots[1].path, "a.png");
  EXPECT_EQ(shots[2].path, "build/pello_title.png") << "after the listed shot of the same frame";
  EXPECT_EQ(shots[3].path, "b.png");
  const std::vector<shot> window = parse_window_shots("f600:w.png,600:p.png");
  ASSERT_EQ(window.size(), 2u);
  // An "f" before the number is kept as a negative sign, so both kinds of count fit in one field.
  EXPECT_EQ(window[0].when, -600);
  EXPECT_EQ(window[1].when, 600);
}
