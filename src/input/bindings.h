// The players' control bindings and the per-frame input records.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The fourteen actions, in the order of the binding arrays.
enum input_action : int {
  act_up = 0,
  act_down,
  act_left,
  act_right,
  act_guard,
  act_punch,
  act_kick,
  act_guard_punch,
  act_punch_kick,
  act_guard_kick,
  act_all_three,
  act_start,
  act_coin,
  act_menu,
  action_count
};

// The word of each action in the settings keys ("p1_key_up" ...).
extern const char* const action_words[action_count];

// Bits an action sets in the player's byte (0 for start, coin, menu).
extern const uint8_t action_bits[action_count];

// Gamepad control values of a binding besides SDL's button numbers.
constexpr int pad_none = -1;
constexpr int pad_left_trigger = 100;
constexpr int pad_right_trigger = 101;

constexpr std::array<int32_t, action_count> filled_bindings(int32_t v) {
  std::array<int32_t, action_count> a{};
  for (auto& x : a) x = v;
  return a;
}

// One player's controls inside the settings record (a default-built one has
// nothing bound; default_bindings gives the shipped layout).
struct player_bindings {
  std::array<int32_t, action_count> key = filled_bindings(0);    // SDL scancodes 1..511, 0 = none
  std::array<int32_t, action_count> pad = filled_bindings(-1);   // SDL gamepad buttons, 100/101 triggers, -1 = none
  std::array<int32_t, action_count> key2 = filled_bindings(0);   // second keys, 0 = none
  std::array<int32_t, action_count> pad2 = filled_bindings(-1);  // second gamepad controls, -1 = none
  std::string pad_choice = "auto";                               // "auto", "none" or a gamepad's GUID text
};

// The defaults of player 0 or player 1.
player_bindings default_bindings(int player);

// What the input code needs of the settings record: its two players'
// bindings and the stored gamepad mapping lines.
struct input_settings_view {
  player_bindings* players[2] = {nullptr, nullptr};
  std::vector<std::string>* pad_mapping = nullptr;
};

// The longest value the settings reader takes back; a stored mapping line
// must not be longer.
constexpr size_t max_setting_value = 1023;

// The first board's three input bytes for one frame, active high.
struct frame_inputs {
  uint8_t system = 0;          // coin 1 0x01, coin 2 0x02, test 0x04, service 0x08, start 1 0x10, start 2 0x20
  uint8_t player[2] = {0, 0};  // punch 0x01, kick 0x02, guard 0x04, down 0x10, up 0x20, right 0x40, left 0x80
};

namespace sysbit {
constexpr uint8_t coin1 = 0x01, coin2 = 0x02, test = 0x04, service = 0x08, start1 = 0x10, start2 = 0x20;
}
namespace plbit {
constexpr uint8_t punch = 0x01, kick = 0x02, guard = 0x04, down = 0x10, up = 0x20, right = 0x40, left = 0x80;
}

// One player's gamepad state kept by the caller from frame to frame.
struct pad_state {
  bool back_held = false;
  bool shortcut_used = false;
  bool start_was_down = false;
  bool menu_was_down = false;
  bool touchpad_was_down = false;
  bool sticks_were_down = false;
  bool start_blocked = false;
  int32_t coin_frames = 0;
  int32_t start_delay = -1;
  int32_t start_frames = 0;

  // When the menu closes: everything counts as held until let go.
  void hold_all() {
    back_held = shortcut_used = start_was_down = menu_was_down = true;
    touchpad_was_down = sticks_were_down = start_blocked = true;
    coin_frames = 0;
    start_delay = -1;
    start_frames = 0;
  }
};

// What player_input asks of the application.
enum input_request : int {
  req_none = 0,
  req_pause_menu = 1,
  req_render_scale = 2,
  req_window_scale = 3,
};
