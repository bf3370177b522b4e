/*
 * Turns one pass's key states and pad readings into input bytes, press counts and a menu request.
 * read_input takes each player's keys first, then that player's pad, and merges both into the same
 * byte. Directions and attacks count for as long as they are held, while Start, coin and menu
 * count only when the input_memory of the previous call shows them up, so the same memory must be
 * handed in every time. Back on a pad works as a modifier while held, and its own binding acts
 * when it is let go.
 */
#include "pello/player_input.h"

namespace pello {

namespace {

constexpr int back_button = SDL_GAMEPAD_BUTTON_BACK;  // 4, also View
constexpr int touchpad_button = SDL_GAMEPAD_BUTTON_TOUCHPAD;

// Codes of 0 and below mean no key, and the upper bound keeps a stored code inside the 512 states.
bool key_down(const bool* keys, int32_t code) { return code > 0 && code < 512 && keys[code]; }

bool pad_down(const pad_reading& p, int32_t code) {
  // The triggers are axes with codes of their own, and count as pressed past 16000 of 32767, about
  // half their travel.
  if (code == pad_left_trigger) return p.axis[SDL_GAMEPAD_AXIS_LEFT_TRIGGER] > 16000;
  if (code == pad_right_trigger) return p.axis[SDL_GAMEPAD_AXIS_RIGHT_TRIGGER] > 16000;
  return code >= 0 && code < SDL_GAMEPAD_BUTTON_COUNT && p.button[code];
}

bool control_key(const bool* keys, const player_bindings& b, int c) {
  return key_down(keys, b.key[size_t(c)]) || key_down(keys, b.key2[size_t(c)]);
}

bool control_pad(const pad_reading& p, const player_bindings& b, int c) {
  return pad_down(p, b.pad[size_t(c)]) || pad_down(p, b.pad2[size_t(c)]);
}

// Coin and menu: a first binding to Back works through Back's release.
bool control_pad_not_back(const pad_reading& p, const player_bindings& b, int c) {
  const int32_t first = b.pad[size_t(c)];
  return (first != pad_none && first != back_button && pad_down(p, first)) || pad_down(p, b.pad2[size_t(c)]);
}

bool touchpad_bound(const player_bindings& b) {
  for (int c = act_guard; c < action_count; ++c)
    if (b.pad[size_t(c)] == touchpad_button || b.pad2[size_t(c)] == touchpad_button) return true;
  return false;
}

}  // namespace

pad_reading read_pad(SDL_Gamepad* pad) {
  pad_reading r;
  // A null pad gives a reading with present false, which read_input skips.
  if (!pad) return r;
  r.present = true;
  for (int b = 0; b < SDL_GAMEPAD_BUTTON_COUNT; ++b) r.button[b] = SDL_GetGamepadButton(pad, SDL_GamepadButton(b));
  for (int a = 0; a < SDL_GAMEPAD_AXIS_COUNT; ++a) r.axis[a] = SDL_GetGamepadAxis(pad, SDL_GamepadAxis(a));
  return r;
}

bool key_bound(const player_bindings (&players)[2], int scancode) {
  for (const player_bindings& b : players)
    for (int c = 0; c < action_count; ++c)
      if (b.key[size_t(c)] == scancode || b.key2[size_t(c)] == scancode) return true;
  return false;
}

pass_input read_input(const bool* keys, const player_bindings (&players)[2], const pad_reading (&pads)[2],
                      bool auto_coin, input_memory& memory) {
  pass_input out;
  if (key_down(keys, SDL_SCANCODE_F2)) out.cabinet |= 0x04;
  if (key_down(keys, SDL_SCANCODE_9)) out.cabinet |= 0x08;
  // With auto_coin the keys 5 and 6 do nothing, but presses of the bound coin controls are still
  // counted below.
  if (!auto_coin) {
    if (key_down(keys, SDL_SCANCODE_5)) out.cabinet |= 0x01;
    if (key_down(keys, SDL_SCANCODE_6)) out.cabinet |= 0x02;
  }
  for (int p = 0; p < 2; ++p) {
    const player_bindings& b = players[p];
    held_flags& h = memory.held[p];
    uint8_t& bits = out.player[p];

    const bool menu_key = control_key(keys, b, act_menu);
    if (menu_key && !h.key_menu) out.action = ask_menu;
    h.key_menu = menu_key;
    for (int c = act_up; c <= act_all_three; ++c)
      if (control_key(keys, b, c)) bits |= action_bits[c];
    const bool start_key = control_key(keys, b, act_start);
    if (start_key && !h.key_start) ++out.start_presses[p];
    h.key_start = start_key;
    const bool coin_key = control_key(keys, b, act_coin);
    if (coin_key && !h.key_coin) ++out.coin_presses[p];
    h.key_coin = coin_key;

    const pad_reading& pad = pads[p];
    if (!pad.present) continue;
    const bool back = pad.button[back_button];
    const bool start_control = control_pad(pad, b, act_start);

    const bool coin = control_pad_not_back(pad, b, act_coin);
    if (coin && !h.pad_coin) ++out.coin_presses[p];
    h.pad_coin = coin;
    const bool menu = control_pad_not_back(pad, b, act_menu);
    if (menu && !h.pad_menu && !back) out.action = ask_menu;
    h.pad_menu = menu;
    const bool sticks = pad.button[SDL_GAMEPAD_BUTTON_LEFT_STICK] && pad.button[SDL_GAMEPAD_BUTTON_RIGHT_STICK];
    if (sticks && !h.sticks) out.action = ask_menu;
    h.sticks = sticks;
    if (!touchpad_bound(b)) {
      const bool touch = pad.button[touchpad_button];
      if (touch && !h.touchpad) out.action = ask_menu;
      h.touchpad = touch;
    }
    // Directions are read straight from the D-pad and the left stick, even while Back is held.
    // SDL's y axis grows downwards, so y = -13000 sets up.
    const int16_t x = pad.axis[SDL_GAMEPAD_AXIS_LEFTX], y = pad.axis[SDL_GAMEPAD_AXIS_LEFTY];
    if (pad.button[SDL_GAMEPAD_BUTTON_DPAD_UP] || y < -12000) bits |= plbit::up;
    if (pad.button[SDL_GAMEPAD_BUTTON_DPAD_DOWN] || y > 12000) bits |= plbit::down;
    if (pad.button[SDL_GAMEPAD_BUTTON_DPAD_LEFT] || x < -12000) bits |= plbit::left;
    if (pad.button[SDL_GAMEPAD_BUTTON_DPAD_RIGHT] || x > 12000) bits |= plbit::right;

    if (back) {
      const bool start_button = pad.button[SDL_GAMEPAD_BUTTON_START];
      const bool lb = pad.button[SDL_GAMEPAD_BUTTON_LEFT_SHOULDER], rb = pad.button[SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER];
      if (start_button && !h.pad_start) h.combo_fired = true, out.action = ask_menu;
      // The shoulder memory moves only while Back is held, so a shoulder last seen up fires even
      // if it went down before Back did.
      if (lb && !memory.shoulder_left[p]) h.combo_fired = true, out.action = ask_render_scale;
      if (rb && !memory.shoulder_right[p]) h.combo_fired = true, out.action = ask_picture_shape;
      memory.shoulder_left[p] = lb;
      memory.shoulder_right[p] = rb;
      h.back = true;
      // Remembered so that letting go of Back before Start isn't taken for a Start press when
      // Start is bound to this button.
      h.pad_start = start_button;
    } else {
      // Bound buttons count only without Back, so a shoulder used in a combination doesn't also
      // set its action bit.
      for (int c = act_guard; c <= act_all_three; ++c)
        if (control_pad(pad, b, c)) bits |= action_bits[c];
      if (start_control && !h.pad_start) ++out.start_presses[p];
      // Back's own binding acts only if no combination fired while it was down, and menu goes
      // before coin. hold_all sets back and combo_fired together, so a Back held while the menu
      // closes does nothing when let go.
      if (h.back && !h.combo_fired) {
        if (b.pad[act_menu] == back_button)
          out.action = ask_menu;
        else if (b.pad[act_coin] == back_button)
          ++out.coin_presses[p];
      }
      h.combo_fired = false;
      h.back = false;
      h.pad_start = start_control;
    }
  }
  return out;
}

}  // namespace pello
