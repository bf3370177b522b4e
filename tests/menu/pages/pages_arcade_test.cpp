/*
 * Steps and activates rows of the arcade and cheats pages by their English label, then checks the
 * row text, the settings and the synthetic board. Row values are functions that read live state,
 * so a test may change a setting or a board byte directly and look at the same row again. Arcade
 * assignments pass through the board's checked block. Fighter seeds move between the settings, the
 * per-player seed state and the running capture, and their rows come and go.
 */
#include "pages_fixture.h"

using arcade_test = pages_fixture;

TEST_F(arcade_test, rows_against_a_synthetic_settings_block) {
  arcade_page(c);
  const menu_page& p = top();
  ASSERT_EQ(p.rows.size(), 12u);
  EXPECT_EQ(value(p, "Difficulty"), "Normal");
  EXPECT_EQ(value(p, "Rounds to win (vs CPU)"), "2");
  EXPECT_EQ(value(p, "Continue"), "On");
  EXPECT_EQ(value(p, "Version"), "Original");
  // The cases run in order on one board, so each starts where the last left it: Difficulty goes
  // from 1 to 3 within five steps and stops there, and one step back then gives 2, "Hard".
  struct st {
    const char* row;
    int s, times;
    const char* shown;
  } cases[] = {
      {"Difficulty", 1, 5, "Hardest"},
      {"Difficulty", -1, 1, "Hard"},
      {"Rounds to win (vs player)", -1, 3, "2"},
      {"Rounds to win (vs CPU)", 1, 9, "5"},
      {"Continue", 1, 1, "On"},
      {"Continue", -1, 2, "Off"},
      {"Demo sound", -1, 1, "Off"},
      {"After a versus match", 1, 2, "Both stop"},
      {"Version", 1, 1, "2.1"},
  };
  for (auto t : cases) {
    for (int i = 0; i < t.times; ++i) step(p, t.row, t.s);
    EXPECT_EQ(value(p, t.row), t.shown) << t.row;
    EXPECT_TRUE(board.valid()) << t.row;  // the CRC-16 follows every write
  }
  EXPECT_FALSE(dirty);                // the block is not in settings.ini
  EXPECT_EQ(board.block[4], 16 - 2);  // the difficulty's own ring while Ring size is Default

  board.block[0] ^= 0xff;  // the check fails: every assignment row shows "-" and stands still
  // Copied after the damage, so the comparison below shows that the steps write nothing at all,
  // not even a new CRC over the bad byte.
  std::vector<uint8_t> before = board.block;
  for (auto name : {"Difficulty", "Rounds to win (vs CPU)", "Continue", "Version"}) {
    EXPECT_EQ(value(p, name), "-");
    step(p, name, 1);
  }
  EXPECT_EQ(board.block, before);
  step(p, "Ring size", 1);
  EXPECT_EQ(settings.ring_size, 1300);  // still stored
  EXPECT_TRUE(dirty);
}

TEST_F(arcade_test, ring_stage_debug_and_service) {
  arcade_page(c);
  const menu_page& p = top();
  step(p, "Ring size", -1);
  EXPECT_EQ(value(p, "Ring size"), "Default");
  for (int i = 0; i < 6; ++i) step(p, "Ring size", 1);
  EXPECT_EQ(value(p, "Ring size"), "Extra large");
  EXPECT_EQ(board.ring_width, 1600);
  // With Normal difficulty and the default ring this byte would be 16 - 1 = 15, so the 16 here
  // comes from 1600 / 100.
  EXPECT_EQ(board.block[4], 16);
  // A size that is not one of the row's steps shows as its bare number, and a step down from it
  // lands on the largest size.
  settings.ring_size = 1450;
  EXPECT_EQ(value(p, "Ring size"), "1450");
  step(p, "Ring size", -1);
  EXPECT_EQ(settings.ring_size, 1600);

  // -1 is Off and 1 shows as "Stage 2". Stepping passes over 0: up from -1 gives 1, and down from
  // 1 gives -1. Both ends hold, at -1 and at 10.
  struct st {
    int from, s, to;
    const char* shown;
  } stages[] = {
      {-1, 1, 1, "Stage 2"}, {1, -1, -1, "Off"}, {9, 1, 10, "Quessa's stage"}, {10, 1, 10, "Quessa's stage"},
      {0, 1, 1, "Stage 2"},  {0, -1, -1, "Off"}, {-1, -1, -1, "Off"},
  };
  for (auto t : stages) {
    settings.stage_select = t.from;
    step(p, "Stage select", t.s);
    EXPECT_EQ(settings.stage_select, t.to) << t.from;
    EXPECT_EQ(value(p, "Stage select"), t.shown);
  }
  settings.stage_select = 0;
  EXPECT_EQ(value(p, "Stage select"), "Stage 1");
  // Either direction flips this switch, unlike the board's On/Off rows, which stop at their ends.
  step(p, "Debug mode", -1);
  EXPECT_TRUE(settings.debug_mode);
  step(p, "Debug mode", 1);
  EXPECT_FALSE(settings.debug_mode);
  // The row raises a request flag for the frame, and it also closes the menu and ends the pause
  // that the fixture starts with.
  activate(p, "Service menu");
  EXPECT_FALSE(menu.shown);
  EXPECT_FALSE(paused);
  EXPECT_TRUE(service);
}

using cheats_test = pages_fixture;

TEST_F(cheats_test, fighter_modes_and_seed_rows) {
  menu.open(cheats_page(c));
  EXPECT_EQ(labels(top()),
            (std::vector<std::string>{"FIGHTERS", "Player 1 fighter", "Player 2 fighter", "Random opponents", "FIGHT",
                                      "Fight switches", "SECRET CHARACTERS", "Secret character", "Back"}));
  EXPECT_EQ(menu.selected, 1);
  step(top(), "Player 1 fighter", -1);  // Normal -> Seed, no last seed: pending
  EXPECT_EQ(settings.random_p1, "*");
  EXPECT_TRUE(c.seeds[0].pending);
  // The seed row is inserted right under its player's row, which makes ten rows; going back to
  // Normal removes it and leaves nine.
  EXPECT_EQ(top().rows[2].label, "Seed");
  EXPECT_TRUE(top().rows[2].sub);
  EXPECT_EQ(top().rows[2].value(), "Enter to type a seed (Random till then)");
  EXPECT_EQ(value(top(), "Player 1 fighter"), "Seed");
  step(top(), "Player 1 fighter", 1);  // Seed -> Normal
  EXPECT_EQ(settings.random_p1, "");
  EXPECT_EQ(top().rows.size(), 9u);

  settings.random_p2_name = "QUESSA";
  // A remembered name is used at once, so nothing is pending. The selection follows to row 2
  // although step() itself does not move it.
  step(top(), "Player 2 fighter", -1);
  EXPECT_EQ(settings.random_p2, "QUESSA");
  EXPECT_FALSE(c.seeds[1].pending);
  EXPECT_EQ(c.seed_rows[1], 3);
  EXPECT_EQ(menu.selected, 2);
  EXPECT_EQ(top().rows[3].value(), "QUESSA");
  // Copied first, because clearing takes this row off the page and could destroy the function
  // while it runs.
  auto clear = top().rows[2].clear;
  clear();
  EXPECT_EQ(settings.random_p2, "");
  EXPECT_EQ(settings.random_p2_name, "QUESSA");
  EXPECT_EQ(c.seed_rows[1], -1);
}

TEST_F(cheats_test, typing_capture) {
  settings.random_p1 = "*";
  c.seeds[0].pending = true;
  menu.open(cheats_page(c));
  ASSERT_EQ(c.seed_rows[0], 2);
  auto act = top().rows[2].activate;
  act();
  EXPECT_TRUE(c.seeds[0].editing);
  EXPECT_EQ(menu.selected, 2);
  EXPECT_EQ(menu.capture_prompt, tr::get(tr::SEED_HINT));
  EXPECT_FALSE(feed_capture(menu, key_down(SDL_SCANCODE_RETURN, SDLK_RETURN)));
  EXPECT_EQ(top().rows[2].check(), "Type a seed: a random fighter's name, from its energy bar");
  // Thirteen letters, the last of which must be dropped. The scancode is counted up from A, so 'q'
  // - 'a' = 16 gives Q, while the keycode is the lower-case character.
  for (char ch : std::string("quessaquessaq")) {
    SDL_Keycode k = SDL_Keycode(ch);
    EXPECT_FALSE(feed_capture(menu, key_down(SDL_Scancode(SDL_SCANCODE_A + (ch - 'a')), k)));
  }
  EXPECT_EQ(c.seeds[0].text, "QUESSAQUESSA");  // twelve at most
  EXPECT_EQ(top().rows[2].value(), "QUESSAQUESSA_");
  EXPECT_FALSE(feed_capture(menu, key_down(SDL_SCANCODE_1, SDLK_1)));  // not a letter: ignored
  EXPECT_FALSE(feed_capture(menu, key_down(SDL_SCANCODE_RETURN, SDLK_RETURN)));
  EXPECT_EQ(top().rows[2].check(), "No fighter has the seed QUESSAQUESSA");
  for (int i = 0; i < 6; ++i) feed_capture(menu, key_down(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE));
  EXPECT_EQ(top().rows[2].check(), "");  // every handled event clears the note
  EXPECT_TRUE(feed_capture(menu, key_down(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER)));
  EXPECT_EQ(settings.random_p1, "QUESSA");
  EXPECT_EQ(settings.random_p1_name, "QUESSA");
  EXPECT_FALSE(c.seeds[0].pending);
  EXPECT_FALSE(c.seeds[0].editing);
  EXPECT_EQ(menu.selected, 2);

  // The pad letters; B leaves pending as it was.
  c.seeds[1].pending = true;
  settings.random_p2 = "*";
  menu.replace(cheats_page(c), -1);
  auto act2 = top().rows[size_t(c.seed_rows[1])].activate;
  act2();
  // Right appends an A, Left drops the last letter, and Up and Down turn it round the alphabet:
  // Down from A gives Z, Up from Z gives A. On an empty text Up starts with A.
  struct pstep {
    int button;
    const char* text;
  } pad_steps[] = {
      {SDL_GAMEPAD_BUTTON_DPAD_RIGHT, "A"},  {SDL_GAMEPAD_BUTTON_DPAD_DOWN, "Z"}, {SDL_GAMEPAD_BUTTON_DPAD_UP, "A"},
      {SDL_GAMEPAD_BUTTON_DPAD_RIGHT, "AA"}, {SDL_GAMEPAD_BUTTON_DPAD_LEFT, "A"}, {SDL_GAMEPAD_BUTTON_DPAD_LEFT, ""},
      {SDL_GAMEPAD_BUTTON_DPAD_UP, "A"},
  };
  for (auto t : pad_steps) {
    EXPECT_FALSE(feed_capture(menu, pad_down(t.button)));
    EXPECT_EQ(c.seeds[1].text, t.text);
  }
  EXPECT_FALSE(feed_capture(menu, pad_down(SDL_GAMEPAD_BUTTON_WEST)));
  EXPECT_TRUE(feed_capture(menu, pad_down(SDL_GAMEPAD_BUTTON_EAST)));
  EXPECT_FALSE(c.seeds[1].editing);
  EXPECT_TRUE(c.seeds[1].pending);
  EXPECT_EQ(menu.selected, c.fighter_rows[1]);

  // Escape: the engine runs the cancel function.
  auto act3 = top().rows[size_t(c.seed_rows[1])].activate;
  act3();
  // feed_capture drops capture_end when a capture finishes by itself, so the cancel function is
  // taken out and called by hand.
  auto end = menu.capture_end;
  ASSERT_TRUE(end);
  menu.capture_event = nullptr;
  end();
  EXPECT_FALSE(c.seeds[1].editing);
  EXPECT_TRUE(c.seeds[1].pending);
}

TEST_F(cheats_test, switches_and_secret_character) {
  menu.open(cheats_page(c));
  EXPECT_EQ(find(top(), "Fight switches").help, "Infinite energy, One-hit KO, No time limit, Ring, Brevan's bird");
  EXPECT_EQ(value(top(), "Fight switches"), "Off");
  // The row is a ring whose last value is 12: up gives Off, and down from there gives TALMAK. The
  // values are not consecutive, since 5 is followed by 9.
  settings.secret_character = 12;
  step(top(), "Secret character", 1);
  EXPECT_EQ(value(top(), "Secret character"), "Off");
  step(top(), "Secret character", -1);
  EXPECT_EQ(value(top(), "Secret character"), "TALMAK");
  settings.secret_character = 5;
  step(top(), "Secret character", 1);
  EXPECT_EQ(settings.secret_character, 9);

  activate(top(), "Fight switches");
  // This reference is good until pop() below removes the page; after that the parent is reached
  // through top() again.
  const menu_page& f = top();
  step(f, "Infinite energy", -1);
  EXPECT_EQ(value(f, "Infinite energy"), "Both");
  step(f, "Infinite energy", 1);
  EXPECT_EQ(value(f, "Infinite energy"), "Off");
  step(f, "Infinite energy", 1);
  EXPECT_EQ(value(f, "Infinite energy"), "Player 1");
  step(f, "Ring", -1);
  EXPECT_EQ(value(f, "Ring"), "Huge");
  step(f, "Brevan's bird", -1);
  step(f, "Brevan's bird", -1);
  EXPECT_EQ(value(f, "Brevan's bird"), "Easy");
  step(f, "One-hit KO", -1);
  EXPECT_TRUE(settings.one_hit_ko);
  menu.pop();
  EXPECT_EQ(value(top(), "Fight switches"), "On");
}

TEST_F(arcade_test, power_on_settings_tell_the_frame) {
  arcade_page(c);
  const menu_page& p = top();
  calls.clear();
  step(p, "Difficulty", 1);
  step(p, "Ring size", 1);
  step(p, "Debug mode", 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "power-on"), 3);
  // Done before the clear, so this change is not counted and the row already stands at its lower
  // end of 1.
  step(p, "Rounds to win (vs CPU)", -1);  // 2 -> 1
  calls.clear();
  step(p, "Stage select", 1);
  step(p, "Rounds to win (vs CPU)", -1);  // stays at its end: nothing written
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "power-on"), 0);
}
