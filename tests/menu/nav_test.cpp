/*
 * Feeds made-up SDL events to game_menu::handle_event and checks what they do to the selection, a
 * value, some counters and the open state. Several tests share nav_page, whose rows write into a
 * counters struct, so an effect can be seen without looking at markup. The first test runs a long
 * table of keyboard and pad steps, each starting from the state the one before left behind. The
 * others cover going back, mouse hits, wrapping on click, captures that take the input for
 * themselves, and moves on a laid-out screen page.
 */
#include "menu_fixture.h"

namespace {
// The page's callbacks refer to this object, so it must outlive their use. v starts at 5 in a
// range of 0 to 9, which leaves room to step both ways before it stops.
struct counters {
  int activated = 0, cleared = 0, v = 5;
};

// Row 0 has a value and a clear action, row 1 an activate action, row 2 nothing, and row 3 is an
// info row that the selection skips. Moving therefore cycles through 0, 1 and 2. Pages made from
// the same counters share their totals.
menu_page nav_page(counters& c) {
  menu_page p;
  p.title = "Nav";
  menu_item a = int_row("Value", c.v, 0, 9);
  a.clear = [&c] { ++c.cleared; };
  menu_item b = plain_row("Act", [&c] { ++c.activated; });
  p.rows = {a, b, plain_row("Third"), info_row("info at the end")};
  return p;
}
}  // namespace

TEST(menu_nav, keyboard_and_pad_table) {
  menu_env env;
  ASSERT_TRUE(env.init_ok);
  game_menu& m = env.menu;
  counters c;
  // The numbers are the state after the event, not the change it makes, so a step put in the
  // middle shifts the figures of the steps below it.
  struct step {
    SDL_Event e;
    int selected, v, activated, cleared;
    bool shown;
  };
  m.open(nav_page(c));
  // The stick acts once per push past 16000 and must come back before it acts again: LEFTX at
  // 16001 takes v from 7 to 8, 30000 adds nothing, 100 releases it, and 20000 gives 9. LEFTY stays
  // pushed from its own step to the end and moves the selection just once. Events without an
  // effect, such as the west button or a sideways wheel, are still reported as used.
  std::vector<step> steps = {
      {key(SDL_SCANCODE_RIGHT), 0, 6, 0, 0, true},
      {key(SDL_SCANCODE_RIGHT, true), 0, 7, 0, 0, true},  // repeats change
      {key(SDL_SCANCODE_LEFT), 0, 6, 0, 0, true},
      {key(SDL_SCANCODE_RETURN), 0, 7, 0, 0, true},  // change without activate steps +1
      {key(SDL_SCANCODE_DELETE), 0, 7, 0, 1, true},
      {key(SDL_SCANCODE_UP), 2, 7, 0, 1, true},  // wraps past the info row
      {key(SDL_SCANCODE_DOWN), 0, 7, 0, 1, true},
      {key(SDL_SCANCODE_DOWN, true), 1, 7, 0, 1, true},
      {key(SDL_SCANCODE_RETURN), 1, 7, 1, 1, true},
      {key(SDL_SCANCODE_RETURN, true), 1, 7, 1, 1, true},  // held Return activates once
      {key(SDL_SCANCODE_SPACE), 1, 7, 2, 1, true},
      {key(SDL_SCANCODE_KP_ENTER), 1, 7, 3, 1, true},
      {pad_button(SDL_GAMEPAD_BUTTON_SOUTH), 1, 7, 4, 1, true},
      {pad_button(SDL_GAMEPAD_BUTTON_DPAD_UP), 0, 7, 4, 1, true},
      {pad_button(SDL_GAMEPAD_BUTTON_DPAD_RIGHT), 0, 8, 4, 1, true},
      {pad_button(SDL_GAMEPAD_BUTTON_DPAD_LEFT), 0, 7, 4, 1, true},
      {pad_button(SDL_GAMEPAD_BUTTON_NORTH), 0, 7, 4, 2, true},
      {pad_button(SDL_GAMEPAD_BUTTON_WEST), 0, 7, 4, 2, true},
      {pad_button(SDL_GAMEPAD_BUTTON_DPAD_DOWN), 1, 7, 4, 2, true},
      {wheel(0, 1), 0, 7, 4, 2, true},
      {wheel(0, -1), 1, 7, 4, 2, true},
      {wheel(1, 0), 1, 7, 4, 2, true},                               // horizontal: nothing
      {pad_axis(SDL_GAMEPAD_AXIS_LEFTY, -16000), 1, 7, 4, 2, true},  // exactly 16000: no direction
      {pad_axis(SDL_GAMEPAD_AXIS_LEFTY, -16001), 0, 7, 4, 2, true},
      {pad_axis(SDL_GAMEPAD_AXIS_LEFTX, 16001), 0, 8, 4, 2, true},
      {pad_axis(SDL_GAMEPAD_AXIS_LEFTX, 30000), 0, 8, 4, 2, true},  // held: once
      {pad_axis(SDL_GAMEPAD_AXIS_LEFTX, 100), 0, 8, 4, 2, true},
      {pad_axis(SDL_GAMEPAD_AXIS_LEFTX, 20000), 0, 9, 4, 2, true},
      {pad_button(SDL_GAMEPAD_BUTTON_START), 0, 9, 4, 2, false},
  };
  // EXPECT rather than ASSERT, so the later steps still run after a mismatch; the step index in
  // the message tells which entry it was.
  for (size_t i = 0; i < steps.size(); ++i) {
    const auto& s = steps[i];
    EXPECT_TRUE(m.handle_event(s.e)) << "step " << i;
    EXPECT_EQ(m.selected, s.selected) << "step " << i;
    EXPECT_EQ(c.v, s.v) << "step " << i;
    EXPECT_EQ(c.activated, s.activated) << "step " << i;
    EXPECT_EQ(c.cleared, s.cleared) << "step " << i;
    EXPECT_EQ(m.shown, s.shown) << "step " << i;
  }
  // closed: nothing is used
  EXPECT_FALSE(m.handle_event(key(SDL_SCANCODE_DOWN)));
}

TEST(menu_nav, pad_mode_and_escape) {
  menu_env env;
  ASSERT_TRUE(env.init_ok);
  game_menu& m = env.menu;
  counters c;
  m.open(nav_page(c));
  // Forced to a known start. The right stick moves nothing in the menu but still counts as pad use
  // once it passes 16000, and any key such as F1 switches back.
  m.pad_mode = false;
  m.handle_event(pad_axis(SDL_GAMEPAD_AXIS_RIGHTX, 16000));
  EXPECT_FALSE(m.pad_mode);
  m.handle_event(pad_axis(SDL_GAMEPAD_AXIS_RIGHTX, 16001));
  EXPECT_TRUE(m.pad_mode);
  m.handle_event(key(SDL_SCANCODE_F1));
  EXPECT_FALSE(m.pad_mode);
  SDL_Event text{};
  text.type = SDL_EVENT_TEXT_INPUT;
  // Text input is left to others even while the menu is open.
  EXPECT_FALSE(m.handle_event(text));
  // With two pages open, going back drops one; on the last page it closes the menu. East and
  // Escape are each tried once, one for each case.
  m.push(nav_page(c));
  m.handle_event(pad_button(SDL_GAMEPAD_BUTTON_EAST));
  EXPECT_EQ(m.pages.size(), 1u);
  m.handle_event(key(SDL_SCANCODE_ESCAPE));
  EXPECT_FALSE(m.shown);
}

TEST(menu_nav, mouse_hover_and_clicks) {
  menu_env env;
  ASSERT_TRUE(env.init_ok);
  game_menu& m = env.menu;
  counters c;
  m.open(nav_page(c));
  env.frame();
  game_menu::box b1;
  // Aims at the middle of the row's laid-out box, so the test doesn't depend on pixel positions in
  // the style sheet.
  ASSERT_TRUE(m.row_box(1, b1));
  float x = (b1.left + b1.right) / 2, y = (b1.top + b1.bottom) / 2;
  m.handle_event(mouse(SDL_EVENT_MOUSE_MOTION, x, y));
  EXPECT_EQ(m.selected, 1);
  // Set before the press and cleared before the release, as a real button would read at those
  // moments. The pair must count as one activation.
  env.left_down = true;
  m.handle_event(mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, x, y));
  env.left_down = false;
  m.handle_event(mouse(SDL_EVENT_MOUSE_BUTTON_UP, x, y));
  EXPECT_EQ(c.activated, 1);

  // the left arrow of a value at its minimum wraps to the maximum
  c.v = 0;
  // c.v was written directly, so the menu has to rebuild the row before it is clicked.
  m.refresh();
  // "back" is the class of the left arrow. Value is the sole row with both a value and a change,
  // so the first box is its arrow.
  auto arrows = m.boxes("back");
  ASSERT_FALSE(arrows.empty());
  float ax = (arrows[0].left + arrows[0].right) / 2, ay = (arrows[0].top + arrows[0].bottom) / 2;
  m.handle_event(mouse(SDL_EVENT_MOUSE_MOTION, ax, ay));
  env.left_down = true;
  m.handle_event(mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, ax, ay));
  env.left_down = false;
  m.handle_event(mouse(SDL_EVENT_MOUSE_BUTTON_UP, ax, ay));
  EXPECT_EQ(m.selected, 0);
  // int_row stops at its ends, so a step of -1 from 0 leaves 0. Reaching 9 is the work of the
  // menu's click handling, not of the row.
  EXPECT_EQ(c.v, 9);

  // the right button goes back
  m.handle_event(mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, ax, ay, SDL_BUTTON_RIGHT));
  EXPECT_FALSE(m.shown);
}

// With no value text the menu can't see whether a step did anything. The click then makes the step
// asked for and a single one the other way, and must not go on looking for the far end.
TEST(menu_nav, click_change_without_value_steps_back_once) {
  menu_env env;
  ASSERT_TRUE(env.init_ok);
  game_menu& m = env.menu;
  std::vector<int> steps;
  menu_page p;
  menu_item r;
  r.label = "No value";
  r.change = [&steps](int d) { steps.push_back(d); };
  p.rows = {r};
  m.open(p);
  m.click_change(1);
  EXPECT_EQ(steps, (std::vector<int>{1, -1}));
}

// While a capture runs, input goes to it and not to the menu. It ends in four ways: the callback
// returns true, Escape, end_capture, or a pop; Escape and the pop run the cancel callback, the
// other two don't.
TEST(menu_nav, captures) {
  menu_env env;
  ASSERT_TRUE(env.init_ok);
  game_menu& m = env.menu;
  counters c;
  m.open(nav_page(c));
  std::vector<Uint32> seen;
  int cancelled = 0;
  // Accepts nothing but K, so every other event that reaches the callback is recorded and the
  // capture goes on.
  auto start = [&] {
    m.capture(
        "Press",
        [&](const SDL_Event& e) {
          seen.push_back(e.type);
          return e.type == SDL_EVENT_KEY_DOWN && e.key.scancode == SDL_SCANCODE_K;
        },
        [&] { ++cancelled; });
  };
  start();
  EXPECT_TRUE(m.handle_event(pad_button(SDL_GAMEPAD_BUTTON_EAST)));  // to the capture, not back
  EXPECT_TRUE(m.shown);
  EXPECT_TRUE(m.handle_event(key(SDL_SCANCODE_A, true)));  // repeats used and dropped
  EXPECT_TRUE(m.handle_event(mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, 1, 1, SDL_BUTTON_RIGHT)));
  EXPECT_TRUE(m.shown);
  // Just the pad press reached the callback. The repeated key and the mouse button were used up
  // without it, and the right button didn't go back.
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_TRUE(m.handle_event(key(SDL_SCANCODE_K)));
  EXPECT_FALSE(m.capture_event);
  EXPECT_EQ(cancelled, 0);

  start();
  // Without a capture this key would close the single open page; here it ends the capture alone.
  EXPECT_TRUE(m.handle_event(key(SDL_SCANCODE_ESCAPE)));
  EXPECT_EQ(cancelled, 1);
  EXPECT_TRUE(m.shown);

  start();
  m.end_capture();
  EXPECT_EQ(cancelled, 1);

  // pop with a capture running cancels it first; the cancel may start another page
  m.push(nav_page(c));
  start();
  // The capture is cancelled, taking the count from 1 to 2, and the pop still goes through,
  // leaving one page.
  m.pop();
  EXPECT_EQ(cancelled, 2);
  EXPECT_EQ(m.pages.size(), 1u);
}

// On a screen page the arrow keys follow the layout instead of row order: right from 0 to 1, down
// from 1 to 3, left from 3 to 2. At an edge the selection stays and doesn't wrap.
TEST(menu_nav, screen_page_moves_in_two_dimensions) {
  menu_env env;
  ASSERT_TRUE(env.init_ok);
  game_menu& m = env.menu;
  menu_page p;
  p.title = "Grid";
  for (int i = 0; i < 4; ++i) p.rows.push_back(plain_row(std::to_string(i)));
  // 2 x 2 grid of 100 px cells
  p.screen = [](int sel, bool) {
    std::string s;
    // Left and top of each cell, indexed by row. Cells are 90 px wide at steps of 100, so
    // neighbours never touch or overlap.
    const int xy[4][2] = {{0, 0}, {100, 0}, {0, 100}, {100, 100}};
    for (int i = 0; i < 4; ++i)
      s += "<div " + menu_row(i, sel, "") + " style=\"position: absolute; left: " + std::to_string(xy[i][0]) +
           "px; top: " + std::to_string(xy[i][1]) + "px; width: 90px; height: 90px;\">" + std::to_string(i) + "</div>";
    return s;
  };
  m.open(p);
  m.handle_event(key(SDL_SCANCODE_RIGHT));
  EXPECT_EQ(m.selected, 1);
  m.handle_event(key(SDL_SCANCODE_DOWN));
  EXPECT_EQ(m.selected, 3);
  m.handle_event(key(SDL_SCANCODE_LEFT));
  EXPECT_EQ(m.selected, 2);
  m.handle_event(key(SDL_SCANCODE_LEFT));  // nothing further left
  EXPECT_EQ(m.selected, 2);
}
