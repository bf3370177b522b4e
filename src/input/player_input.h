// The frame's input bytes from the keyboard, the players' gamepads and the
// touch controls.
#pragma once

#include <SDL3/SDL.h>

#include <array>
#include <cstdint>

#include "input/bindings.h"

struct touch_controls;

using player_gamepads = std::array<SDL_Gamepad*, 2>;

// State of the game's own test menu as the controller drives it; lives for
// the process.
struct test_menu_state {
  int32_t test_mode_frames = 0;
  bool test_menu_active = false;
  bool down_was_set = false;
  bool start_was_set = false;
  int32_t service_frames = 0;
  int32_t test_frames = 0;
  int32_t frames_since_test = 0;
  bool service_menu_requested = false;  // the Arcade page's "Service menu" row sets it
  bool test_menu_left = false;          // the game left its test menu; the caller clears it
};
test_menu_state& input_test_menu();

// Home mode is arcade_mode off: coin pulses from bindings and held Start are
// ignored. Kept up to date by the frame and the Arcade page.
void set_home_mode(bool home);

// One frame's input. game_mode is the first board's mode byte (work RAM byte
// 43; 17 while the game's test menu is shown). keys is SDL's keyboard state
// (512 entries); the overload without it reads SDL's own. touch is null when
// the touch controls are not in use.
input_request player_input(uint8_t game_mode, const player_gamepads& pads, pad_state (&states)[2],
                           const player_bindings& p1, const player_bindings& p2, frame_inputs& out,
                           touch_controls* touch, const bool* keys);
input_request player_input(uint8_t game_mode, const player_gamepads& pads, pad_state (&states)[2],
                           const player_bindings& p1, const player_bindings& p2, frame_inputs& out,
                           touch_controls* touch);

// The first board's four active-low ports from the frame's bytes and the
// script's four bytes: each pressed by either source; all released from the
// frame's side when released is set (free camera, menu capture).
void board_ports(const frame_inputs& in, const uint8_t script[4], bool released, uint8_t ports[4]);

// The keyboard side of the held-input guards (pad_state::hold_all is the
// pads'): when the menu closes, the start, coin and menu keys and the pads'
// coin controls count as down at the previous call, so that one still held
// gives no press until it is let go.
void hold_keys();

// Cancels the test and service pulses still being held (the game restarted).
void cancel_input_pulses();

// Whether player 1's inputs are logged ("test: player 1: ..."); on when
// ZK2_TEST_VJOY is set, unless switched here.
void set_input_test_log(bool on);

// Forgets the previous-call memory and the test-menu state (tests only).
void reset_input_memory();

namespace pads {
// True when the player's pad or pad2 control for the action is down.
bool button_down(const player_bindings& b, SDL_Gamepad* pad, int action);
}  // namespace pads
