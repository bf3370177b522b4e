/*
 * Turns the keyboard, two gamepads and player 1's touch controls into one frame's active-high
 * input bytes, plus at most one request for the caller. player_input clears the output, sets the
 * fixed keys, and takes each player through the touch, keyboard, gamepad and coin/Start stages;
 * the test-menu stage then reads the combined result. Presses are found by comparing with the
 * previous call and pulses are counted in calls, so it has to run once per frame. That memory lies
 * partly in the caller's pad_state and partly in process-wide statics. board_ports inverts the
 * finished bytes and merges them with the script's.
 */
#include "input/player_input.h"

#include <cstdlib>
#include <string>

#include "input/log.h"
#include "input/touch.h"

namespace {

constexpr int key_count = 512;
// Axes run to 32767, so a trigger counts from just under half its pull and, below, a stick from a
// little over a third.
constexpr int trigger_threshold = 16000;
constexpr int stick_threshold = 12000;
constexpr int pulse_frames = 6;

// Previous-call memory of the keyboard and a few gamepad controls.
struct player_memory {
  bool kb_start = false;
  bool kb_coin = false;
  bool kb_menu = false;
  bool pad_coin = false;
  bool left_shoulder = false;
  bool right_shoulder = false;
};

struct input_memory {
  player_memory players[2];
  std::string last_test_log;
};

input_memory& memory() {
  static input_memory m;
  return m;
}

bool home_flag = true;

// Zero, negative codes and codes from 512 up read as not pressed, so a bad binding can't index
// outside the array.
bool key_down(const bool* keys, int32_t code) { return code > 0 && code < key_count && keys[code]; }

bool pad_control_down(SDL_Gamepad* pad, int32_t control) {
  if (!pad || control < 0) return false;
  // The two trigger codes stand for axes, so they are tested before the button range check.
  if (control == pad_left_trigger) return SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER) > trigger_threshold;
  if (control == pad_right_trigger) return SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER) > trigger_threshold;
  if (control >= SDL_GAMEPAD_BUTTON_COUNT) return false;
  return SDL_GetGamepadButton(pad, static_cast<SDL_GamepadButton>(control));
}

// The coin and menu rule: the first binding unless it is none or Back, else
// the second one (Back included).
bool coin_menu_down(const player_bindings& b, SDL_Gamepad* pad, int action) {
  // Back as the first binding is left to gamepad_input, which acts when it is let go; counting it
  // here too would fire on the press.
  int32_t first = b.pad[action];
  if (first != pad_none && first != SDL_GAMEPAD_BUTTON_BACK) return pad_control_down(pad, first);
  return pad_control_down(pad, b.pad2[action]);
}

int test_log_switch = -1;  // -1: by the environment

bool test_log_enabled() {
  // The environment is read once, at the first call; set_input_test_log overrides it either way.
  static const bool from_env = std::getenv("ZK2_TEST_VJOY") != nullptr;
  return test_log_switch < 0 ? from_env : test_log_switch != 0;
}

}  // namespace

test_menu_state& input_test_menu() {
  static test_menu_state s;
  return s;
}

void set_home_mode(bool home) { home_flag = home; }

// A pending service_menu_requested stays set, so a request made before the restart still gets its
// pulse.
void cancel_input_pulses() {
  input_test_menu().test_frames = 0;
  input_test_menu().service_frames = 0;
}

void hold_keys() {
  // The next player_input call puts a key that isn't held back to up, so its next press counts as
  // usual.
  for (player_memory& pm : memory().players) pm.kb_start = pm.kb_coin = pm.kb_menu = pm.pad_coin = true;
}

void set_input_test_log(bool on) { test_log_switch = on ? 1 : 0; }

void reset_input_memory() {
  memory() = input_memory{};
  input_test_menu() = test_menu_state{};
}

void board_ports(const frame_inputs& in, const uint8_t script[4], bool released, uint8_t ports[4]) {
  const uint8_t live[3] = {in.system, in.player[0], in.player[1]};
  // The ports are active low, so AND lets either side press a bit: live 0x01 becomes 0xFE, and
  // with script 0xFD the port reads 0xFC. Released, the 0xFF leaves the script's byte as it is.
  for (int i = 0; i < 3; i++) ports[i] = static_cast<uint8_t>((released ? 0xFF : ~live[i]) & script[i]);
  ports[3] = script[3];
}

bool pads::button_down(const player_bindings& b, SDL_Gamepad* pad, int action) {
  if (action < 0 || action >= action_count) return false;
  return pad_control_down(pad, b.pad[action]) || pad_control_down(pad, b.pad2[action]);
}

input_request player_input(uint8_t game_mode, const player_gamepads& pads, pad_state (&states)[2],
                           const player_bindings& p1, const player_bindings& p2, frame_inputs& out,
                           touch_controls* touch) {
  return player_input(game_mode, pads, states, p1, p2, out, touch, SDL_GetKeyboardState(nullptr));
}

// Player 1's on-screen controls.
static inline void touch_input(touch_controls* touch, pad_state& s, uint8_t& byte, input_request& request) {
  if (touch->held[tc_up] > 0) byte |= plbit::up;
  if (touch->held[tc_down] > 0) byte |= plbit::down;
  if (touch->held[tc_left] > 0) byte |= plbit::left;
  if (touch->held[tc_right] > 0) byte |= plbit::right;
  if (touch->held[tc_guard] > 0) byte |= plbit::guard;
  if (touch->held[tc_punch] > 0) byte |= plbit::punch;
  if (touch->held[tc_kick] > 0) byte |= plbit::kick;
  // Taps are consumed here, so one tap gives one press. A delay of 0 makes coin_start_bits begin
  // the pulse in this same call.
  if (touch->start_tapped) {
    touch->start_tapped = false;
    s.start_delay = 0;
  }
  if (touch->menu_tapped) {
    touch->menu_tapped = false;
    request = req_pause_menu;
  }
}

// The keyboard: the pause menu, the held actions, Start and the coin; true while Start is held.
static inline bool keyboard_input(const bool* keys, const player_bindings& b, bool home, pad_state& s,
                                  player_memory& pm, uint8_t& byte, input_request& request) {
  bool kb_menu = key_down(keys, b.key[act_menu]) || key_down(keys, b.key2[act_menu]);
  if (kb_menu && !pm.kb_menu) request = req_pause_menu;
  pm.kb_menu = kb_menu;

  for (int a = act_up; a <= act_all_three; a++)
    if (key_down(keys, b.key[a]) || key_down(keys, b.key2[a])) byte |= action_bits[a];

  bool kb_start = key_down(keys, b.key[act_start]) || key_down(keys, b.key2[act_start]);
  // The press starts a full pulse even when the key is let go on the next frame; the returned hold
  // covers longer presses.
  if (kb_start && !pm.kb_start) s.start_delay = 0;
  pm.kb_start = kb_start;

  bool kb_coin = key_down(keys, b.key[act_coin]) || key_down(keys, b.key2[act_coin]);
  if (kb_coin && !pm.kb_coin && !home) s.coin_frames = pulse_frames;
  // Updated in home mode too, so a coin key held while the mode changes doesn't become a coin.
  pm.kb_coin = kb_coin;
  return kb_start;
}

// A gamepad: the coin, the menu's controls, the stick and pad, and the Back
// shortcuts or the buttons; true while Start is held.
static inline bool gamepad_input(SDL_Gamepad* pad, const player_bindings& b, bool home, pad_state& s, player_memory& pm,
                                 uint8_t& byte, input_request& request) {
  int x = SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTX);
  int y = SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTY);
  bool back = SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_BACK);
  bool start_control = pads::button_down(b, pad, act_start);

  bool coin = coin_menu_down(b, pad, act_coin);
  if (coin && !pm.pad_coin && !home) s.coin_frames = pulse_frames;
  pm.pad_coin = coin;

  bool menu = coin_menu_down(b, pad, act_menu);
  // While Back is held the menu control is recorded without a request, so letting go of Back with
  // it still down opens nothing either.
  if (menu && !s.menu_was_down && !back) request = req_pause_menu;
  s.menu_was_down = menu;

  bool sticks = SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_LEFT_STICK) &&
                SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_RIGHT_STICK);
  if (sticks && !s.sticks_were_down) request = req_pause_menu;
  s.sticks_were_down = sticks;

  bool touchpad_bound = false;
  // A touchpad bound to one of these actions belongs to that action; unbound, its press opens the
  // pause menu.
  for (int a = act_guard; a <= act_menu; a++)
    if (b.pad[a] == SDL_GAMEPAD_BUTTON_TOUCHPAD || b.pad2[a] == SDL_GAMEPAD_BUTTON_TOUCHPAD) touchpad_bound = true;
  if (!touchpad_bound) {
    bool tp = SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_TOUCHPAD);
    if (tp && !s.touchpad_was_down) request = req_pause_menu;
    s.touchpad_was_down = tp;
  }

  // Directions are read before the Back test, so they keep working while Back is held. SDL's y
  // axis grows downwards, which makes up negative.
  if (SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_DPAD_UP) || y < -stick_threshold) byte |= plbit::up;
  if (SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_DPAD_DOWN) || y > stick_threshold) byte |= plbit::down;
  if (SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_DPAD_LEFT) || x < -stick_threshold) byte |= plbit::left;
  if (SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_DPAD_RIGHT) || x > stick_threshold) byte |= plbit::right;

  // Back held is a modifier: the pad's action buttons give no bits and Start isn't reported as
  // held, so Back with Start opens the menu without this pad pressing Start in the game.
  if (back) {
    bool start_button = SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_START);
    bool ls = SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_LEFT_SHOULDER);
    bool rs = SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER);
    if (start_button && !s.start_was_down) {
      s.shortcut_used = true;
      request = req_pause_menu;
    }
    if (ls && !pm.left_shoulder) {
      s.shortcut_used = true;
      request = req_render_scale;
    }
    // Makes no request here, but marks Back as used, so that letting go of it isn't taken for a
    // tap.
    if (SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_RIGHT_STICK)) s.shortcut_used = true;
    if (rs && !pm.right_shoulder) {
      s.shortcut_used = true;
      request = req_window_scale;
    }
    pm.left_shoulder = ls;
    pm.right_shoulder = rs;
    s.back_held = true;
    s.start_was_down = start_button;
  } else {
    for (int a = act_guard; a <= act_all_three; a++)
      if (pads::button_down(b, pad, a)) byte |= action_bits[a];
    if (start_control && !s.start_was_down) s.start_delay = 0;
    // A tap of Back acts on release, since just then is it known that no shortcut used it. The
    // pause menu wins when Back is the first binding of both menu and coin.
    if (s.back_held && !s.shortcut_used) {
      if (b.pad[act_menu] == SDL_GAMEPAD_BUTTON_BACK)
        request = req_pause_menu;
      else if (b.pad[act_coin] == SDL_GAMEPAD_BUTTON_BACK && !home)
        s.coin_frames = pulse_frames;
    }
    s.shortcut_used = false;
    s.back_held = false;
    // Both branches keep this field, the one above with the Start button and this one with the
    // bound control, so a Start button still down when Back is let go begins no new pulse.
    s.start_was_down = start_control;
    return start_control;
  }
  return false;
}

// The coin and Start bits: pulses, a held Start, and a Start blocked until let go.
static inline void coin_start_bits(int p, bool start_held, bool home, pad_state& s, uint8_t& system) {
  // A blocked Start gives nothing until a call finds it up. Setting the delay to -1 also drops a
  // press made meanwhile, while a pulse already counting in start_frames runs on.
  if (s.start_blocked) {
    if (!start_held) s.start_blocked = false;
    s.start_delay = -1;
    start_held = false;
  }
  const uint8_t coin_bit = p == 0 ? sysbit::coin1 : sysbit::coin2;
  const uint8_t start_bit = p == 0 ? sysbit::start1 : sysbit::start2;
  if (s.coin_frames > 0) {
    system |= coin_bit;
    s.coin_frames--;
  }
  if (s.start_delay >= 0) {
    // A delay of 0 starts the pulse in this call, and -1 means none is waiting. From 2 the delay
    // goes 2, 1, 0, so the bit comes on in the third call and stays for six.
    if (s.start_delay == 0) s.start_frames = pulse_frames;
    s.start_delay--;
  }
  if (s.start_frames > 0) {
    system |= start_bit;
    s.start_frames--;
  }
  // In home mode a long hold gives just the pulse above; otherwise the bit stays on as long as
  // Start is held.
  if (start_held && !home) system |= start_bit;
}

// The game's own test menu: Down moves (service), Start selects (test).
static inline void test_menu_input(uint8_t game_mode, frame_inputs& out) {
  test_menu_state& t = input_test_menu();
  // Counts calls in a row with the test menu shown; another mode starts it over.
  t.test_mode_frames = game_mode == 17 ? t.test_mode_frames + 1 : 0;
  bool navigate = false;
  // Takes control after 30 such calls if the test switch was on recently, judged by the count the
  // previous call left. That count starts at 0, so the first 180 calls of the process pass as
  // well. Once active, the menu is driven until the mode changes.
  if (!t.test_menu_active && t.frames_since_test <= 179 && t.test_mode_frames >= 30) {
    t.test_menu_active = true;
    navigate = true;
  } else if (t.test_menu_active && game_mode != 17) {
    t.test_menu_active = false;
    t.test_menu_left = true;
  } else if (t.test_menu_active) {
    navigate = true;
  }
  if (navigate) {
    // Reads the finished bytes, so either player can steer, by keyboard, pad or touch. Each new
    // press gives a six-call pulse that begins in this call.
    bool down = ((out.player[0] | out.player[1]) & plbit::down) != 0;
    bool start = (out.system & (sysbit::start1 | sysbit::start2)) != 0;
    if (down && !t.down_was_set) t.service_frames = pulse_frames;
    if (start && !t.start_was_set) t.test_frames = pulse_frames;
    t.down_was_set = down;
    t.start_was_set = start;
  }
  if (t.service_frames > 0) {
    out.system |= sysbit::service;
    t.service_frames--;
  }
  // The request waits here until the game's mode reaches 3, then is used up by one pulse.
  if (t.service_menu_requested && game_mode >= 3) {
    t.service_menu_requested = false;
    t.test_frames = 10;
    input_log("Arcade settings > Service menu: the game's test switch held for 10 frames\n");
  }
  if (t.test_frames > 0) {
    out.system |= sysbit::test;
    t.test_frames--;
    t.frames_since_test = 0;
  } else if (out.system & sysbit::test) {
    // The F2 key restarts the count just as the pulses do.
    t.frames_since_test = 0;
  } else if (t.frames_since_test < INT32_MAX) {
    t.frames_since_test++;
  }
}

// The test's line of player 1's controls, when it changes.
static inline void log_test_input(const frame_inputs& out, input_memory& mem) {
  static const struct {
    uint8_t bit;
    const char* word;
  } words[] = {{plbit::up, "up"},       {plbit::down, "down"},   {plbit::left, "left"}, {plbit::right, "right"},
               {plbit::guard, "guard"}, {plbit::punch, "punch"}, {plbit::kick, "kick"}};
  std::string text;
  for (const auto& w : words) {
    if (!(out.player[0] & w.bit)) continue;
    if (!text.empty()) text += ' ';
    text += w.word;
  }
  if (out.system & sysbit::start1) text += text.empty() ? "start" : " start";
  // Held controls are logged once: up, then up with punch, then nothing gives "up", "up punch" and
  // "-".
  if (text != mem.last_test_log) {
    input_log("test: player 1: %s\n", text.empty() ? "-" : text.c_str());
    mem.last_test_log = text;
  }
}

input_request player_input(uint8_t game_mode, const player_gamepads& pads, pad_state (&states)[2],
                           const player_bindings& p1, const player_bindings& p2, frame_inputs& out,
                           touch_controls* touch, const bool* keys) {
  static const bool no_keys[key_count] = {};
  // With no keyboard state, each key reads as up and the lookups below stay valid.
  if (!keys) keys = no_keys;
  input_memory& mem = memory();
  const bool home = home_flag;
  input_request request = req_none;

  // The stages add their bits with OR, so the bytes must start from zero or the last frame's
  // presses would stay on.
  out = frame_inputs{};
  // These four fixed keys bypass the bindings, the press detection and home mode: each bit is on
  // for as long as its key is down.
  if (keys[SDL_SCANCODE_5]) out.system |= sysbit::coin1;
  if (keys[SDL_SCANCODE_6]) out.system |= sysbit::coin2;
  if (keys[SDL_SCANCODE_F2]) out.system |= sysbit::test;
  if (keys[SDL_SCANCODE_9]) out.system |= sysbit::service;

  const player_bindings* binds[2] = {&p1, &p2};
  for (int p = 0; p < 2; p++) {
    const player_bindings& b = *binds[p];
    pad_state& s = states[p];
    player_memory& pm = mem.players[p];
    uint8_t& byte = out.player[p];
    SDL_Gamepad* pad = pads[p];
    // The stages share one request and a later one replaces an earlier one, so player 2's wins
    // over player 1's in the same call.
    if (p == 0 && touch) touch_input(touch, s, byte, request);
    bool start_held = keyboard_input(keys, b, home, s, pm, byte, request);
    // The pad is read even when the keyboard already holds Start, because its previous-call memory
    // has to be kept up to date.
    if (pad && gamepad_input(pad, b, home, s, pm, byte, request)) start_held = true;
    coin_start_bits(p, start_held, home, s, out.system);
  }

  // Has to follow the loop, since it reads both players' Down and Start bits and adds service and
  // test to the same system byte.
  test_menu_input(game_mode, out);
  if (test_log_enabled()) log_test_input(out, mem);
  return request;
}
