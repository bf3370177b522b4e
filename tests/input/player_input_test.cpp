#include <gtest/gtest.h>

#include "input/pads.h"
#include "input/player_input.h"
#include "input/test_pads.h"
#include "input/touch.h"
#include "net/zk2net/input_word.h"
#include "sdl_env.h"

namespace {

struct input_rig : ::testing::Test {
  bool keys[512] = {};
  player_bindings b[2] = {default_bindings(0), default_bindings(1)};
  pad_state states[2];
  player_gamepads gamepads{nullptr, nullptr};
  frame_inputs out;
  uint8_t mode = 0;

  void SetUp() override {
    reset_input_memory();
    set_home_mode(true);
  }
  void TearDown() override {
    for (auto& p : gamepads)
      if (p) SDL_CloseGamepad(p);
  }
  input_request frame(touch_controls* touch = nullptr) {
    return player_input(mode, gamepads, states, b[0], b[1], out, touch, keys);
  }
  // Runs n frames and counts those with the system bits set.
  int count_system(int n, uint8_t bits) {
    int c = 0;
    for (int i = 0; i < n; i++) {
      frame();
      if ((out.system & bits) == bits) c++;
    }
    return c;
  }
};

TEST_F(input_rig, KeyboardBindingsOfBothPlayers) {
  // Every action 0-10 through its first key for player 1 and a second key for player 2.
  b[1].key2 = {SDL_SCANCODE_A,
               SDL_SCANCODE_S,
               SDL_SCANCODE_D,
               SDL_SCANCODE_F,
               SDL_SCANCODE_G,
               SDL_SCANCODE_H,
               SDL_SCANCODE_Q,
               SDL_SCANCODE_W,
               SDL_SCANCODE_E,
               SDL_SCANCODE_R,
               SDL_SCANCODE_T,
               0,
               0,
               0};
  b[0].key[act_guard_punch] = SDL_SCANCODE_V;
  b[0].key[act_punch_kick] = SDL_SCANCODE_Y;
  b[0].key[act_guard_kick] = SDL_SCANCODE_U;
  b[0].key[act_all_three] = SDL_SCANCODE_O;
  for (int a = act_up; a <= act_all_three; a++) {
    SCOPED_TRACE(action_words[a]);
    keys[b[0].key[a]] = true;
    keys[b[1].key2[a]] = true;
    EXPECT_EQ(frame(), req_none);
    EXPECT_EQ(out.player[0], action_bits[a]);
    EXPECT_EQ(out.player[1], action_bits[a]);
    EXPECT_EQ(out.system, 0);
    keys[b[0].key[a]] = false;
    keys[b[1].key2[a]] = false;
  }
  // Opposite directions are not cancelled.
  keys[SDL_SCANCODE_UP] = keys[SDL_SCANCODE_DOWN] = keys[SDL_SCANCODE_LEFT] = keys[SDL_SCANCODE_RIGHT] = true;
  frame();
  EXPECT_EQ(out.player[0], 0xF0);
  // Out-of-range key values from a settings file read as none.
  b[0].key[act_punch] = 4000;
  b[0].key2[act_punch] = -5;
  frame();
  EXPECT_EQ(out.player[0] & plbit::punch, 0);
}

TEST_F(input_rig, FixedSystemKeysInEveryMode) {
  const struct {
    SDL_Scancode key;
    uint8_t bit;
  } fixed[] = {{SDL_SCANCODE_5, sysbit::coin1},
               {SDL_SCANCODE_6, sysbit::coin2},
               {SDL_SCANCODE_F2, sysbit::test},
               {SDL_SCANCODE_9, sysbit::service}};
  for (bool home : {true, false}) {
    set_home_mode(home);
    for (const auto& f : fixed) {
      keys[f.key] = true;
      EXPECT_EQ(count_system(20, f.bit), 20) << f.key;
      keys[f.key] = false;
      frame();
      EXPECT_EQ(out.system & f.bit, 0);
    }
  }
}

TEST_F(input_rig, StartAndCoinPulses) {
  // Home mode: six frames of start however long it is held; coin keys do nothing.
  b[0].key[act_coin] = SDL_SCANCODE_P;
  keys[SDL_SCANCODE_1] = true;
  EXPECT_EQ(count_system(30, sysbit::start1), 6);
  keys[SDL_SCANCODE_1] = false;
  keys[SDL_SCANCODE_P] = true;
  EXPECT_EQ(count_system(30, sysbit::coin1), 0);
  keys[SDL_SCANCODE_P] = false;
  frame();

  // Arcade mode: start stays set while held; a coin press gives six frames.
  set_home_mode(false);
  keys[SDL_SCANCODE_2] = true;
  EXPECT_EQ(count_system(30, sysbit::start2), 30);
  keys[SDL_SCANCODE_2] = false;
  EXPECT_EQ(count_system(30, sysbit::start2), 0);
  keys[SDL_SCANCODE_P] = true;
  EXPECT_EQ(count_system(30, sysbit::coin1), 6);
}

TEST_F(input_rig, StartHeldWhenTheMenuClosesWaitsForRelease) {
  set_home_mode(false);
  keys[SDL_SCANCODE_1] = true;
  frame();
  states[0].hold_all();
  states[1].hold_all();
  EXPECT_EQ(count_system(10, sysbit::start1), 0);
  keys[SDL_SCANCODE_1] = false;
  frame();
  keys[SDL_SCANCODE_1] = true;
  EXPECT_EQ(count_system(10, sysbit::start1), 10);
}

// Keys pressed while the menu was open (no frame saw them go down) and still
// held when it closes give no coin and no menu request until let go.
TEST_F(input_rig, KeysPressedInTheMenuWaitForRelease) {
  set_home_mode(false);
  b[0].key[act_coin] = SDL_SCANCODE_P;
  b[0].key[act_menu] = SDL_SCANCODE_M;
  frame();
  keys[SDL_SCANCODE_P] = keys[SDL_SCANCODE_M] = true;  // the menu closes with them held
  states[0].hold_all();
  states[1].hold_all();
  hold_keys();
  for (int i = 0; i < 10; i++) {
    EXPECT_EQ(frame(), req_none) << i;
    EXPECT_EQ(out.system & sysbit::coin1, 0) << i;
  }
  keys[SDL_SCANCODE_P] = keys[SDL_SCANCODE_M] = false;
  frame();
  keys[SDL_SCANCODE_P] = keys[SDL_SCANCODE_M] = true;
  EXPECT_EQ(frame(), req_pause_menu);
  EXPECT_NE(out.system & sysbit::coin1, 0);
}

TEST_F(input_rig, KeyboardMenuKeyAsksOnce) {
  b[1].key2[act_menu] = SDL_SCANCODE_ESCAPE;
  keys[SDL_SCANCODE_ESCAPE] = true;
  EXPECT_EQ(frame(), req_pause_menu);
  EXPECT_EQ(frame(), req_none);
  keys[SDL_SCANCODE_ESCAPE] = false;
  EXPECT_EQ(frame(), req_none);
  keys[SDL_SCANCODE_ESCAPE] = true;
  EXPECT_EQ(frame(), req_pause_menu);
}

TEST_F(input_rig, TestMenuIsDrivenFromTheController) {
  // The test bit (F2) opens the game's test menu; the mode byte then reads 17.
  keys[SDL_SCANCODE_F2] = true;
  frame();
  keys[SDL_SCANCODE_F2] = false;
  mode = 17;
  for (int i = 0; i < 29; i++) frame();
  EXPECT_FALSE(input_test_menu().test_menu_active);
  frame();
  EXPECT_TRUE(input_test_menu().test_menu_active);
  // Down gives six frames of service, Start six frames of test.
  keys[SDL_SCANCODE_K] = true;  // player 2's down
  EXPECT_EQ(count_system(20, sysbit::service), 6);
  keys[SDL_SCANCODE_K] = false;
  keys[SDL_SCANCODE_1] = true;
  EXPECT_EQ(count_system(20, sysbit::test), 6);
  keys[SDL_SCANCODE_1] = false;
  // Leaving 17 ends it and tells the caller.
  mode = 5;
  frame();
  EXPECT_FALSE(input_test_menu().test_menu_active);
  EXPECT_TRUE(input_test_menu().test_menu_left);

  // Without a recent test bit the controller does not take over.
  reset_input_memory();
  mode = 17;
  for (int i = 0; i < 200; i++) frame();
  EXPECT_TRUE(input_test_menu().test_menu_active);  // frames_since_test starts at 0
  reset_input_memory();
  mode = 0;
  for (int i = 0; i < 200; i++) frame();
  mode = 17;
  for (int i = 0; i < 40; i++) frame();
  EXPECT_FALSE(input_test_menu().test_menu_active);
}

TEST_F(input_rig, ServiceMenuRowHoldsTestOnceBooted) {
  input_test_menu().service_menu_requested = true;
  mode = 2;
  EXPECT_EQ(count_system(5, sysbit::test), 0);
  mode = 3;
  EXPECT_EQ(count_system(20, sysbit::test), 10);
  EXPECT_FALSE(input_test_menu().service_menu_requested);
}

TEST_F(input_rig, TouchControlsDrivePlayerOne) {
  touch_controls t;
  t.held[tc_left] = 1;
  t.held[tc_kick] = 2;
  t.start_tapped = true;
  EXPECT_EQ(frame(&t), req_none);
  EXPECT_EQ(out.player[0], plbit::left | plbit::kick);
  EXPECT_EQ(out.player[1], 0);
  EXPECT_TRUE(out.system & sysbit::start1);
  EXPECT_FALSE(t.start_tapped);
  t.menu_tapped = true;
  EXPECT_EQ(frame(&t), req_pause_menu);
  EXPECT_FALSE(t.menu_tapped);
}

TEST_F(input_rig, PortBytesReachTheInputWord) {
  set_home_mode(false);
  keys[SDL_SCANCODE_X] = keys[SDL_SCANCODE_UP] = keys[SDL_SCANCODE_1] = true;  // player 1 punch, up, start
  keys[SDL_SCANCODE_M] = keys[SDL_SCANCODE_6] = true;                          // player 2 kick, coin 2
  frame();
  const uint8_t sys = static_cast<uint8_t>(~out.system);
  uint16_t w1 = zk2net::pack(sys, static_cast<uint8_t>(~out.player[0]), 0);
  uint16_t w2 = zk2net::pack(sys, static_cast<uint8_t>(~out.player[1]), 1);
  EXPECT_EQ(w1, 0x100 | plbit::punch | plbit::up);
  EXPECT_EQ(w2, 0x200 | plbit::kick);
  uint8_t ports[5];
  zk2net::unpack(w1, w2, ports);
  EXPECT_EQ(ports[0], static_cast<uint8_t>(~(sysbit::start1 | sysbit::coin2)));
  EXPECT_EQ(ports[1], static_cast<uint8_t>(~out.player[0]));
  EXPECT_EQ(ports[2], static_cast<uint8_t>(~out.player[1]));
}

TEST_F(input_rig, BoardPortsTakeEitherSource) {
  keys[SDL_SCANCODE_X] = keys[SDL_SCANCODE_5] = true;  // player 1 punch, coin 1
  frame();
  const uint8_t script[4] = {0xEF, 0xFD, 0xFF, 0x7F};  // start 1, p1 kick, sw bit 7
  uint8_t ports[4];
  board_ports(out, script, false, ports);
  EXPECT_EQ(ports[0], 0xEE);
  EXPECT_EQ(ports[1], 0xFC);
  EXPECT_EQ(ports[2], 0xFF);
  EXPECT_EQ(ports[3], 0x7F);
  board_ports(out, script, true, ports);  // free camera: only the script's
  EXPECT_EQ(ports[0], 0xEF);
  EXPECT_EQ(ports[1], 0xFD);
}

TEST_F(input_rig, TestLogOfPlayerOne) {
  log_capture log;
  set_input_test_log(true);
  set_home_mode(false);
  frame();  // nothing pressed, nothing logged yet
  keys[SDL_SCANCODE_UP] = keys[SDL_SCANCODE_X] = keys[SDL_SCANCODE_C] = keys[SDL_SCANCODE_1] = true;
  frame();
  frame();
  keys[SDL_SCANCODE_UP] = keys[SDL_SCANCODE_X] = keys[SDL_SCANCODE_C] = false;
  frame();
  keys[SDL_SCANCODE_1] = false;
  for (int i = 0; i < 6; i++) frame();  // the start pulse runs out
  set_input_test_log(false);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"test: player 1: up punch kick start\n", "test: player 1: start\n",
                                                 "test: player 1: -\n"}));
}

TEST_F(input_rig, RestartCancelsTheTestPulse) {
  input_test_menu().service_menu_requested = true;
  mode = 3;
  frame();
  cancel_input_pulses();
  EXPECT_EQ(count_system(10, sysbit::test), 0);
}

// Gamepads: two test pads plugged through the ZK2_PAD_KEYS schedule.
struct pad_rig : input_rig {
  test_pads tp;
  void SetUp() override {
    input_rig::SetUp();
    tp.parse("plug@0,plug@0");
    tp.step(0);
    update_joysticks();
    ASSERT_EQ(tp.pads.size(), 2u);
    pads::open_all(gamepads, "auto", "auto", false);
    ASSERT_TRUE(gamepads[0] && gamepads[1]);
  }
  void TearDown() override {
    input_rig::TearDown();
    gamepads = {nullptr, nullptr};
    for (auto& p : tp.pads) {
      if (p.joystick) SDL_CloseJoystick(p.joystick);
      if (p.id) SDL_DetachVirtualJoystick(p.id);
    }
    update_joysticks();
  }
  void set(int pad, int button, bool down) {
    SDL_SetJoystickVirtualButton(tp.pads[static_cast<size_t>(pad)].joystick, button, down);
    update_joysticks();
  }
  void set_axis(int pad, int axis, Sint16 v) {
    SDL_SetJoystickVirtualAxis(tp.pads[static_cast<size_t>(pad)].joystick, axis, v);
    update_joysticks();
  }
};

TEST_F(pad_rig, ButtonTriggerAndSecondBindings) {
  // Nothing pressed at rest, triggers included.
  frame();
  EXPECT_EQ(out.player[0], 0);
  EXPECT_EQ(out.player[1], 0);
  const struct {
    int pad;
    int action;
    int button;  // -1: right trigger
  } cases[] = {
      {0, act_guard, SDL_GAMEPAD_BUTTON_WEST},
      {0, act_punch, SDL_GAMEPAD_BUTTON_SOUTH},
      {1, act_kick, SDL_GAMEPAD_BUTTON_EAST},
      {1, act_guard_punch, SDL_GAMEPAD_BUTTON_NORTH},
      {0, act_punch_kick, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER},
      {1, act_guard_kick, SDL_GAMEPAD_BUTTON_LEFT_SHOULDER},
      {0, act_all_three, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(action_words[c.action]);
    if (c.button < 0)
      set_axis(c.pad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 32767);
    else
      set(c.pad, c.button, true);
    frame();
    EXPECT_EQ(out.player[c.pad], action_bits[c.action]);
    EXPECT_EQ(out.player[1 - c.pad], 0);
    if (c.button < 0)
      set_axis(c.pad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, -32768);
    else
      set(c.pad, c.button, false);
  }
  // A second binding on the left trigger, and a pad binding moved off its button.
  b[1].pad2[act_punch] = pad_left_trigger;
  b[1].pad[act_punch] = pad_none;
  set(1, SDL_GAMEPAD_BUTTON_SOUTH, true);
  frame();
  EXPECT_EQ(out.player[1], 0);
  set_axis(1, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 32767);
  frame();
  EXPECT_EQ(out.player[1], plbit::punch);
}

TEST_F(pad_rig, DirectionsFromDpadAndStick) {
  set(0, SDL_GAMEPAD_BUTTON_DPAD_UP, true);
  set_axis(0, SDL_GAMEPAD_AXIS_LEFTX, 20000);
  set_axis(1, SDL_GAMEPAD_AXIS_LEFTY, 20000);
  set(1, SDL_GAMEPAD_BUTTON_DPAD_LEFT, true);
  frame();
  EXPECT_EQ(out.player[0], plbit::up | plbit::right);
  EXPECT_EQ(out.player[1], plbit::down | plbit::left);
  set_axis(0, SDL_GAMEPAD_AXIS_LEFTX, 10000);  // inside the dead zone
  frame();
  EXPECT_EQ(out.player[0], plbit::up);
}

TEST_F(pad_rig, BackShortcuts) {
  // Back alone, let go: the pause menu.
  set(0, SDL_GAMEPAD_BUTTON_BACK, true);
  EXPECT_EQ(frame(), req_none);
  set(0, SDL_GAMEPAD_BUTTON_BACK, false);
  EXPECT_EQ(frame(), req_pause_menu);
  // Back + Start: at once, and nothing more when Back is let go.
  const struct {
    int button;
    input_request want;
  } shortcuts[] = {{SDL_GAMEPAD_BUTTON_START, req_pause_menu},
                   {SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, req_render_scale},
                   {SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, req_window_scale}};
  for (const auto& s : shortcuts) {
    set(1, SDL_GAMEPAD_BUTTON_BACK, true);
    EXPECT_EQ(frame(), req_none);
    set(1, s.button, true);
    EXPECT_EQ(frame(), s.want);
    EXPECT_EQ(frame(), req_none);
    EXPECT_EQ(out.system & sysbit::start2, 0);  // Start under Back is no Start
    EXPECT_EQ(out.player[1], 0);                // nor are the shoulders actions
    set(1, s.button, false);
    set(1, SDL_GAMEPAD_BUTTON_BACK, false);
    EXPECT_EQ(frame(), req_none);
  }
  // Both stick buttons.
  set(0, SDL_GAMEPAD_BUTTON_LEFT_STICK, true);
  set(0, SDL_GAMEPAD_BUTTON_RIGHT_STICK, true);
  EXPECT_EQ(frame(), req_pause_menu);
  EXPECT_EQ(frame(), req_none);
}

TEST_F(pad_rig, CoinOnBackInArcadeMode) {
  for (int p = 0; p < 2; p++) {
    b[p].pad[act_coin] = SDL_GAMEPAD_BUTTON_BACK;
    b[p].pad[act_menu] = pad_none;
  }
  for (bool home : {false, true}) {
    set_home_mode(home);
    set(0, SDL_GAMEPAD_BUTTON_BACK, true);
    frame();
    EXPECT_EQ(out.system & sysbit::coin1, 0);
    set(0, SDL_GAMEPAD_BUTTON_BACK, false);
    EXPECT_EQ(count_system(20, sysbit::coin1), home ? 0 : 6);
  }
}

TEST_F(pad_rig, GamepadStartPulseAndMenuBinding) {
  set(1, SDL_GAMEPAD_BUTTON_START, true);
  EXPECT_EQ(count_system(20, sysbit::start2), 6);
  set(1, SDL_GAMEPAD_BUTTON_START, false);
  frame();
  // A menu binding on its own button asks for the menu on the press.
  b[0].pad[act_menu] = SDL_GAMEPAD_BUTTON_MISC1;
  set(0, SDL_GAMEPAD_BUTTON_MISC1, true);
  EXPECT_EQ(frame(), req_pause_menu);
  EXPECT_EQ(frame(), req_none);
}

TEST_F(pad_rig, TouchpadOpensTheMenuOnlyWhileUnbound) {
  set(0, SDL_GAMEPAD_BUTTON_TOUCHPAD, true);
  EXPECT_EQ(frame(), req_pause_menu);
  set(0, SDL_GAMEPAD_BUTTON_TOUCHPAD, false);
  frame();
  b[0].pad2[act_kick] = SDL_GAMEPAD_BUTTON_TOUCHPAD;
  set(0, SDL_GAMEPAD_BUTTON_TOUCHPAD, true);
  EXPECT_EQ(frame(), req_none);
  EXPECT_EQ(out.player[0], plbit::kick);
}

}  // namespace
