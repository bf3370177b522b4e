/*
 * Switches the free camera on and off and turns mouse, keyboard and pad input into flight calls on
 * the board's view. Every switch goes through set_freecam, which keeps the wanted flag, the on
 * flag and the board in step. In a pass, event gathers mouse movement, controls packs it with keys
 * and pads into a reading, and steer makes one fly call from that. The tests method runs due path
 * events and script items against a clock that also counts still passes, then settles the switch,
 * so it is needed even without a test script.
 */
#include "app/freecam_frame.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/board_port.h"
#include "tr/tr.h"

// "on@10,move@20=1,2,3,off@30" gives three items: on at 10, move at 20 with the value "1,2,3", and
// off at 30. Empty pieces and pieces without a name are skipped, and a frame that isn't a number
// reads as 0, so that item is due at once.
std::deque<freecam_frame::item> freecam_frame::parse_script(const std::string& text) {
  std::deque<item> out;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find(',', at);
    // A move's value is three numbers: its item reaches over two more commas.
    if (text.compare(at, 5, "move@") == 0)
      for (int k = 0; k < 2 && end != std::string::npos; ++k) end = text.find(',', end + 1);
    if (end == std::string::npos) end = text.size();
    const std::string one = text.substr(at, end - at);
    // When no comma is left, end is the text's size, so at moves past it and the loop ends.
    at = end + 1;
    const size_t sign = one.find('@');
    if (sign == std::string::npos || sign == 0) continue;  // no name
    item i;
    i.name = one.substr(0, sign);
    i.frame = uint64_t(std::strtoll(one.c_str() + sign + 1, nullptr, 10));
    const size_t eq = one.find('=');
    if (eq != std::string::npos) i.value = one.substr(eq + 1);
    out.push_back(i);
  }
  return out;
}

freecam_frame::freecam_frame(freecam_view* board, hooks h) : board_(board), h_(std::move(h)) {}

// The pilot given to the board captures this object, so the object must stay at its address for as
// long as the board may call it. A path that can't be read is only logged, and the script is still
// taken.
void freecam_frame::start_tests(const char* path_file, const char* script_text) {
  if (path_file && board_) {
    char line[600];
    if (path.read(path_file)) {
      std::snprintf(line, sizeof line, "(test) the free camera's path: %zu keys, %zu orbits, %zu events\n",
                    path.keys.size(), path.orbits.size(), path.events.size());
      say(line);
      // The pilot flies the path at the clock of the picture it is asked for.
      board_->set_pilot([this](tesk2_video::freecam_pilot_state& st) { path.fly(st, pilot_clock_); });
    } else {
      say("(test) the free camera's path: " + path.error + "\n");
    }
  }
  if (script_text) script = parse_script(script_text);
}

void freecam_frame::set_freecam(bool want, bool from_pad) {
  if (want && online()) {
    if (h_.toast) h_.toast(tr::get(tr::FREECAM_NOT_ONLINE));
    // Clearing the flag keeps tests from asking again, with another message, on the next pass.
    wanted = false;
    return;
  }
  // The wish is recorded even if the state already matches or there is no board.
  wanted = want;
  if (on == want || !board_) return;
  on = want;
  speed = 1;
  if (want) {
    board_->start();
    if (!path.notoast && h_.toast) h_.toast(tr::get(from_pad ? tr::FREECAM_ON_PAD : tr::FREECAM_ON_KEYS));
    say("free camera: on\n");
  } else {
    board_->stop();
    // A paused game draws no new picture by itself, so the kept one is shown again in place of the
    // free camera's last view.
    if (h_.paused && h_.paused() && h_.redraw_kept) h_.redraw_kept();
    say("free camera: off\n");
  }
}

bool freecam_frame::event(const SDL_Event& e) {
  switch (e.type) {
    case SDL_EVENT_MOUSE_MOTION:
      // Movement counts only while the window holds the mouse, a mode that controls sets;
      // otherwise the pointer is left to others.
      if (!on || !e.motion.windowID || !SDL_GetWindowRelativeMouseMode(SDL_GetWindowFromID(e.motion.windowID)))
        return false;
      // Several motions can arrive in one pass, so they add up until controls takes them.
      mouse_[0] += e.motion.xrel, mouse_[1] += e.motion.yrel;
      return true;
    case SDL_EVENT_MOUSE_WHEEL:
      if (!on) return false;
      // Each wheel step multiplies the speed by 1.25, so two steps up from 1 give 1.5625; the
      // limits are 1/16 and 16.
      speed = std::clamp(speed * std::pow(1.25, double(e.wheel.y)), 0.0625, 16.0);
      return true;
    case SDL_EVENT_KEY_DOWN:
      // Key repeats are dropped, or holding F4 would flip the camera over and over.
      if (e.key.repeat) return false;
      if (e.key.scancode == SDL_SCANCODE_F4) {
        set_freecam(!on, false);
        return true;
      }
      if (e.key.scancode == SDL_SCANCODE_R && on && board_) {
        board_->reset();
        return true;
      }
      return false;
    default: return false;
  }
}

void freecam_frame::pad_toggle(SDL_Gamepad* const pads[2], bool menu_open) {
  for (int p = 0; p < 2; ++p) {
    SDL_Gamepad* pad = pads[p];
    const bool both = pad && SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_BACK) &&
                      SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_RIGHT_STICK);
    if (both && !back_r3_[p] && !menu_open) set_freecam(!on, true);
    // Remembered even while the menu is open, so buttons held as it closes don't count as a new
    // press.
    back_r3_[p] = both;
  }
}

namespace {

// A stick's response: a dead zone of 0.15, then squared.
float curve(Sint16 raw) {
  // The raw range reaches -32768, slightly past -1 after the division, hence the clamp.
  const float v = std::clamp(float(raw) / 32767.0f, -1.0f, 1.0f);
  const float a = std::fabs(v);
  if (a <= 0.15f) return 0;
  // Rescaled so that the response starts from 0 at the dead zone's edge: a deflection of 0.575
  // gives t = 0.5 and a result of 0.25.
  const float t = (a - 0.15f) / 0.85f;
  return std::copysign(t * t, v);
}

}  // namespace

void freecam_frame::controls(double pass_time, SDL_Window* window, SDL_Gamepad* const pads[2], bool menu_open,
                             bool background, bool hidden) {
  reading in;
  in.pass_time = pass_time;
  in.mouse[0] = mouse_[0], in.mouse[1] = mouse_[1];
  // Emptied on every pass, even when the camera isn't flown, so movement made meanwhile can't
  // swing the view later.
  mouse_[0] = mouse_[1] = 0;
  const bool active = on && !menu_open && !background;
  bool focused = false;
  if (window) {
    if (hidden) {
      // A hidden window never keeps the mouse, and focused stays false, so the keyboard isn't read
      // either; pads still are.
      if (SDL_GetWindowRelativeMouseMode(window)) SDL_SetWindowRelativeMouseMode(window, false);
    } else {
      focused = SDL_GetKeyboardFocus() == window;
      const bool want = active && focused;
      if (SDL_GetWindowRelativeMouseMode(window) != want) SDL_SetWindowRelativeMouseMode(window, want);
    }
  }
  // This return comes after the mouse handling so that opening the menu or switching off lets go
  // of the mouse.
  if (!active) return;
  if (focused) in.keys = SDL_GetKeyboardState(nullptr);
  static const SDL_GamepadAxis axes[6] = {SDL_GAMEPAD_AXIS_LEFTX,        SDL_GAMEPAD_AXIS_LEFTY,
                                          SDL_GAMEPAD_AXIS_RIGHTX,       SDL_GAMEPAD_AXIS_RIGHTY,
                                          SDL_GAMEPAD_AXIS_LEFT_TRIGGER, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER};
  for (int p = 0; p < 2; ++p) {
    SDL_Gamepad* pad = pads[p];
    // One pad can fill both slots; reading it twice would step the speed twice for a single press.
    if (!pad || (p == 1 && pad == pads[0])) continue;
    pad_reading& r = in.pads[p];
    r.present = true;
    for (int a = 0; a < 6; ++a) r.axes[a] = SDL_GetGamepadAxis(pad, axes[a]);
    r.left_stick = SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_LEFT_STICK);
    r.buttons[0] = SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_LEFT_SHOULDER);
    r.buttons[1] = SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER);
    r.buttons[2] = SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_NORTH);
  }
  steer(in);
}

void freecam_frame::steer(const reading& in) {
  if (!board_) return;
  // A long stall counts as at most 0.1 seconds, so the camera doesn't leap after it.
  const double dt = std::min(in.pass_time, 0.1);
  // Mouse movement is already a distance and isn't scaled by time, unlike the keys and sticks
  // below.
  float yaw = 0.12f * in.mouse[0], pitch = -0.12f * in.mouse[1];
  float forward = 0, right = 0, up = 0, multiplier = 1;
  if (in.keys) {
    auto held = [&](SDL_Scancode c) { return in.keys[c] ? 1.0f : 0.0f; };
    forward = held(SDL_SCANCODE_W) - held(SDL_SCANCODE_S);
    right = held(SDL_SCANCODE_D) - held(SDL_SCANCODE_A);
    // Keys for the same direction count once, since the larger value is taken and not the sum.
    up = std::max(held(SDL_SCANCODE_E), held(SDL_SCANCODE_SPACE)) -
         std::max({held(SDL_SCANCODE_Q), held(SDL_SCANCODE_LCTRL), held(SDL_SCANCODE_RCTRL)});
    if (held(SDL_SCANCODE_LSHIFT) || held(SDL_SCANCODE_RSHIFT)) multiplier = 4;
    // Shift and Alt together cancel out: 4 * 0.25 = 1.
    if (held(SDL_SCANCODE_LALT) || held(SDL_SCANCODE_RALT)) multiplier *= 0.25f;
    yaw += float(90 * dt) * (held(SDL_SCANCODE_RIGHT) - held(SDL_SCANCODE_LEFT));
    pitch += float(90 * dt) * (held(SDL_SCANCODE_UP) - held(SDL_SCANCODE_DOWN));
  }
  for (int p = 0; p < 2; ++p) {
    const pad_reading& pad = in.pads[p];
    if (!pad.present) continue;
    if (pad.left_stick) multiplier *= 4;
    const bool* now = pad.buttons;
    // The shoulder and north buttons act on the pass they go down, not for as long as they are
    // held.
    if (now[0] && !prev_buttons_[p][0]) speed = std::max(speed / 1.25, 0.0625);
    if (now[1] && !prev_buttons_[p][1]) speed = std::min(speed * 1.25, 16.0);
    if (now[2] && !prev_buttons_[p][2]) board_->reset();
    // SDL's stick axes grow downward, so pushing up is negative and is subtracted to move forward.
    forward -= curve(pad.axes[1]);
    right += curve(pad.axes[0]);
    up += curve(pad.axes[5]) - curve(pad.axes[4]);
    yaw += curve(pad.axes[2]) * 120 * float(dt);
    pitch -= curve(pad.axes[3]) * 120 * float(dt);
    for (int b = 0; b < 3; ++b) prev_buttons_[p][b] = now[b];
  }
  // Keys and both pads add up, so each direction is held to full deflection again.
  forward = std::clamp(forward, -1.0f, 1.0f);
  right = std::clamp(right, -1.0f, 1.0f);
  up = std::clamp(up, -1.0f, 1.0f);
  if (forward == 0 && right == 0 && up == 0 && yaw == 0 && pitch == 0) return;
  // Speed and multiplier scale the movement only, not the turning. With a unit of 300, speed 2,
  // Shift held and dt 0.02 this is 100 * 2 * 4 * 0.02 = 16.
  const float k = float((double(board_->unit()) / 3) * speed * double(multiplier) * dt);
  board_->fly(forward * k, right * k, up * k, yaw, pitch);
}

void freecam_frame::tests(uint64_t frames_run) {
  // Still passes count too, so a script can pause the game and resume it: with 100 frames run and
  // 20 still passes the clock is 120.
  const uint64_t now = clock(frames_run);
  char line[640];
  if ((path.loaded || on) && board_) board_->find_fighters();
  if (path.loaded) {
    for (freecam::Event& e : path.events) {
      // Events needn't be sorted by time; the done flag makes each one run once.
      if (e.done || !(e.time <= double(now))) continue;
      e.done = true;
      std::snprintf(line, sizeof line, "(test) the free camera's path: %s at %llu (frame %llu)\n", e.name.c_str(),
                    (unsigned long long)now, (unsigned long long)frames_run);
      say(line);
      if (e.name == "on")
        set_freecam(true, false);
      else if (e.name == "off")
        set_freecam(false, false);
      else if (e.name == "quit" && h_.quit)
        h_.quit();
      else if (e.name == "pause" && h_.set_paused)
        h_.set_paused(true);
      else if (e.name == "unpause" && h_.set_paused)
        h_.set_paused(false);
    }
  }
  // Only the front item is looked at, so the order of the text wins: in "on@50,off@20" the off
  // waits for 50 and runs right after the on.
  while (!script.empty() && script.front().frame <= now) {
    const item i = script.front();
    script.pop_front();
    std::snprintf(line, sizeof line, "test: free camera: %s %s at frame %llu (clock %llu)\n", i.name.c_str(),
                  i.value.c_str(), (unsigned long long)frames_run, (unsigned long long)now);
    say(line);
    const float v = float(std::atof(i.value.c_str()));
    if (i.name == "on") {
      set_freecam(true, false);
    } else if (i.name == "off") {
      set_freecam(false, false);
    } else if (i.name == "yaw" && board_) {
      board_->fly(0, 0, 0, v, 0);
    } else if (i.name == "pitch" && board_) {
      board_->fly(0, 0, 0, 0, v);
    } else if (i.name == "move" && board_) {
      // Numbers missing from the value stay 0. The move is in board units and ignores speed and
      // pass time.
      double x = 0, y = 0, z = 0;
      std::sscanf(i.value.c_str(), "%lf,%lf,%lf", &x, &y, &z);
      const double u = board_->unit();
      board_->fly(float(x * u), float(y * u), float(z * u), 0, 0);
    } else if (i.name == "reset" && board_) {
      board_->reset();
    } else if (i.name == "shot" && h_.shot) {
      // The name stays inside build/: only letters, digits, '-' and '_'.
      std::string name = i.value;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
      h_.shot("build/host_fc_" + name + ".png");
    } else if (i.name == "pause" && h_.set_paused) {
      h_.set_paused(true);
    } else if (i.name == "resume" && h_.set_paused) {
      h_.set_paused(false);
    }
  }
  // Carries out a wish set directly in the wanted flag. The line after it ends a camera that was
  // already on when an online match began.
  if (wanted != on) set_freecam(wanted, false);
  if (on && online()) set_freecam(false, false);
}
