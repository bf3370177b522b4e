// The second game's keyboard and pads turned into the cabinet's and the
// players' input bytes, Start and coin presses, and the menu actions pads
// and keys ask for. Main thread, once a pass while the menu is closed.
#pragma once
#include <SDL3/SDL.h>

#include <cstdint>

#include "input/bindings.h"

namespace pello {

// A pad as one pass reads it.
struct pad_reading {
  bool present = false;
  bool button[SDL_GAMEPAD_BUTTON_COUNT] = {};
  int16_t axis[SDL_GAMEPAD_AXIS_COUNT] = {};
};
pad_reading read_pad(SDL_Gamepad* pad);

// What a player held in the previous pass.
struct held_flags {
  bool back = false, combo_fired = false, pad_start = false, pad_menu = false, touchpad = false, sticks = false,
       pad_coin = false, key_start = false, key_coin = false, key_menu = false;
  void set_all() {
    back = combo_fired = pad_start = pad_menu = touchpad = sticks = pad_coin = key_start = key_coin = key_menu = true;
  }
};

struct input_memory {
  held_flags held[2];
  bool shoulder_left[2] = {false, false}, shoulder_right[2] = {false, false};
  // When the menu opens or closes: nothing held then counts as a new press.
  void hold_all() { held[0].set_all(), held[1].set_all(); }
};

enum input_action_request : int { ask_none = 0, ask_menu = 1, ask_render_scale = 2, ask_picture_shape = 3 };

struct pass_input {
  uint8_t cabinet = 0;         // coin 1 0x01, coin 2 0x02, test 0x04, service 0x08
  uint8_t player[2] = {0, 0};  // punch 0x01, kick 0x02, guard 0x04, down 0x10, up 0x20, right 0x40, left 0x80
  int start_presses[2] = {0, 0};
  int coin_presses[2] = {0, 0};
  int action = ask_none;  // the last request of the pass wins
};

// keys: 512 key states by scancode.
pass_input read_input(const bool* keys, const player_bindings (&players)[2], const pad_reading (&pads)[2],
                      bool auto_coin, input_memory& memory);

// Whether the scancode is one of either player's keys, first or second.
bool key_bound(const player_bindings (&players)[2], int scancode);

}  // namespace pello
