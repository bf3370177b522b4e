/*
 * Drives SDL virtual joysticks from text schedules, so input can be exercised without hardware.
 * Both halves work alike: a parse step turns comma-separated items into entries stamped with a
 * pass number, and a call made once per pass compares the entries with the current pass to press
 * or release. The stick's state lives in the caller's pointer and item list, while the pads keep
 * their schedule, names and open devices as members. Entries match by equality, so a pass that is
 * skipped loses its presses and releases.
 */
#include "input/test_pads.h"

#include <cerrno>
#include <cstdlib>

#include "input/log.h"
#include "input/pads.h"

namespace {

// Keeps empty pieces: "a,,b" gives "a", "" and "b", and an empty text gives one empty piece, so
// the callers filter them out.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return out;
}

// A whole decimal number (optional sign); false for anything else.
bool whole_number(const std::string& s, long long& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but doesn't clear it, so an old error would spoil the test
  // below. That test also wants the end moved and at the terminator, which rejects "-" and "12x".
  errno = 0;
  v = std::strtoll(s.c_str(), &end, 10);
  return errno == 0 && end && *end == 0 && end != s.c_str();
}

// A leading decimal number as strtoll reads it (0 when there is none).
long long leading_number(const std::string& s) { return std::strtoll(s.c_str(), nullptr, 10); }

// A pass number kept far enough from the ends that pass + hold can't overflow.
long long pass_number(const std::string& s) {
  // 2^60 plus a 32-bit hold stays far below 2^63. strtoll stops at the ends of long long for
  // longer numbers, so those are clamped here too.
  const long long limit = 1LL << 60;
  long long v = leading_number(s);
  return v < -limit ? -limit : v > limit ? limit : v;
}

}  // namespace

void test_stick::attach(SDL_Joystick*& stick) {
  stick = nullptr;
  SDL_VirtualJoystickDesc desc;
  SDL_INIT_INTERFACE(&desc);
  desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
  desc.vendor_id = 0x1234;
  desc.product_id = 0x5678;
  desc.naxes = 2;
  desc.nbuttons = 10;
  desc.nhats = 1;
  desc.name = "ZK2 Test Stick";
  SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
  if (id) stick = SDL_OpenJoystick(id);
  if (!stick) {
    // Logged before the detach, so that SDL_GetError still tells of the attach or open that
    // failed.
    input_log("test: a virtual stick: %s, %s\n", SDL_GetError(), "not a gamepad to SDL");
    if (id) SDL_DetachVirtualJoystick(id);
    return;
  }
  input_log("test: a virtual stick: %s, %s\n", pads::guid_text(SDL_GetJoystickGUID(stick)).c_str(),
            SDL_IsGamepad(id) ? "a gamepad to SDL" : "not a gamepad to SDL");
}

std::vector<test_stick::item> test_stick::parse(const std::string& text) {
  std::vector<item> items;
  for (const std::string& s : split(text, ',')) {
    size_t at = s.find('@');
    // The kind letter must come before the "@", so "@5" is dropped. "b3@120" gives kind b, value 3
    // and pass 120; "q@50" has no number and gets value 0.
    if (s.size() < 2 || at == std::string::npos || at < 1) continue;
    item it;
    it.kind = s[0];
    long long v = leading_number(s.substr(1, at - 1));
    // Clamped while still a long long, since narrowing first could turn a huge number into an
    // ordinary one.
    it.value = static_cast<int>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
    it.pass = pass_number(s.substr(at + 1));
    items.push_back(it);
  }
  return items;
}

void test_stick::drive(SDL_Joystick*& stick, const std::vector<item>& items, long long pass) {
  for (const item& it : items) {
    bool press = it.pass == pass;
    // An item at pass 100 is pressed on 100 and released on 108.
    bool release = it.pass + 8 == pass;
    if (!press && !release) continue;
    if (press) input_log("test: the virtual stick: %c%d at pass %lld\n", it.kind, it.value, pass);
    // Quitting needs no stick, so it is handled before the null check below.
    if (it.kind == 'q') {
      if (press) {
        SDL_Event quit{};
        quit.type = SDL_EVENT_QUIT;
        SDL_PushEvent(&quit);
      }
      continue;
    }
    if (it.kind == 'p') {
      // attach writes the caller's pointer, so later items of the same pass already reach the new
      // stick.
      if (press && !stick) attach(stick);
      continue;
    }
    if (!stick) continue;
    switch (it.kind) {
      case 'h': SDL_SetJoystickVirtualHat(stick, 0, static_cast<Uint8>(press ? it.value : 0)); break;
      case 'b': SDL_SetJoystickVirtualButton(stick, it.value, press); break;
      // For '+' and '-' the value is the axis index; a press goes to that end of the range and a
      // release back to the centre.
      case '+': SDL_SetJoystickVirtualAxis(stick, it.value, press ? 32767 : 0); break;
      case '-': SDL_SetJoystickVirtualAxis(stick, it.value, press ? -32768 : 0); break;
      default: break;
    }
  }
}

// Appends to the schedule without clearing it. "2:a+start@30/6" becomes pad index 1, the words a
// and start, pass 30 and hold 6.
void test_pads::parse(const std::string& text) {
  for (const std::string& s : split(text, ',')) {
    size_t at = s.find('@');
    if (at == std::string::npos) continue;
    event ev;
    std::string spec = s.substr(0, at);
    std::string when = s.substr(at + 1);
    size_t slash = when.find('/');
    long long v = 0;
    if (slash != std::string::npos) {
      // A hold that is malformed or out of range leaves the default of 4; the "/" part is cut off
      // either way.
      if (whole_number(when.substr(slash + 1), v) && v >= 0 && v <= INT32_MAX) ev.hold = static_cast<int32_t>(v);
      when.resize(slash);
    }
    ev.pass = pass_number(when);
    if (spec == "plug" || spec == "unplug") {
      ev.words.push_back(spec);
    } else {
      size_t colon = spec.find(':');
      // With a bad pad number the event keeps index -1 and no words, and step passes over it.
      if (colon != std::string::npos && whole_number(spec.substr(0, colon), v) && v >= 1 && v <= 1000) {
        ev.pad_index = static_cast<int32_t>(v - 1);
        for (const std::string& w : split(spec.substr(colon + 1), '+'))
          if (!w.empty()) ev.words.push_back(w);
      }
    }
    schedule.push_back(std::move(ev));
  }
}

bool test_pads::has_start_events() const {
  for (const event& ev : schedule)
    if (ev.pass <= 0) return true;
  return false;
}

void test_pads::step(int64_t pass) {
  for (const event& ev : schedule) {
    const bool control = ev.pad_index < 0 && ev.words.size() == 1;
    if (control && ev.words[0] == "plug" && ev.pass == pass) {
      // A deque keeps references to its elements valid on push_back, so the name pointer given to
      // SDL outlasts later additions.
      names.push_back("Virtual pad " + std::to_string(pads.size() + 1));
      const std::string& name = names.back();
      SDL_VirtualJoystickDesc desc;
      SDL_INIT_INTERFACE(&desc);
      desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
      desc.vendor_id = 0;
      // Differs by position in pads: 0x100 for the first, 0x101 for the second.
      desc.product_id = static_cast<Uint16>(0x100 + pads.size());
      desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
      desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
      desc.button_mask = (1u << SDL_GAMEPAD_BUTTON_COUNT) - 1;
      desc.axis_mask = (1u << SDL_GAMEPAD_AXIS_COUNT) - 1;
      desc.name = name.c_str();
      plugged p;
      p.id = attach_virtual(&desc);
      if (p.id) p.joystick = SDL_OpenJoystick(p.id);
      if (p.joystick) {
        input_log("test: %s plugged in at pass %lld\n", name.c_str(), static_cast<long long>(pass));
      } else {
        input_log("test: %s couldn't be plugged in at pass %lld: %s\n", name.c_str(), static_cast<long long>(pass),
                  SDL_GetError());
        if (p.id) SDL_DetachVirtualJoystick(p.id);
        p.id = 0;
      }
      // A pad that failed is stored too, with a null joystick, so the pad numbers in the schedule
      // still count it.
      pads.push_back(p);
      continue;
    }
    if (control && ev.words[0] == "unplug") {
      if (ev.pass == pass && !pads.empty()) {
        // The pad plugged in last goes first, which leaves the indexes of the others unchanged.
        plugged p = pads.back();
        pads.pop_back();
        if (p.joystick) SDL_CloseJoystick(p.joystick);
        if (p.id) SDL_DetachVirtualJoystick(p.id);
        input_log("test: a virtual pad unplugged at pass %lld\n", static_cast<long long>(pass));
      }
      continue;
    }
    if (ev.pad_index < 0 || static_cast<size_t>(ev.pad_index) >= pads.size()) continue;
    SDL_Joystick* j = pads[static_cast<size_t>(ev.pad_index)].joystick;
    if (!j) continue;
    const bool press = ev.pass == pass;
    if (!press && ev.pass + ev.hold != pass) continue;
    for (const std::string& w : ev.words) {
      // Triggers rest at the low end of the axis, not at its centre, so a release writes -32768.
      if (w == "lefttrigger")
        SDL_SetJoystickVirtualAxis(j, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, press ? 32767 : -32768);
      else if (w == "righttrigger")
        SDL_SetJoystickVirtualAxis(j, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, press ? 32767 : -32768);
      else {
        SDL_GamepadButton b = SDL_GetGamepadButtonFromString(w.c_str());
        if (b != SDL_GAMEPAD_BUTTON_INVALID) SDL_SetJoystickVirtualButton(j, b, press);
      }
    }
  }
}

SDL_Scancode menu_key_scancode(const std::string& name) {
  // SDL's own names for these two are "Escape" and "Return", so "esc" and "enter" need entries of
  // their own. These comparisons are case-sensitive.
  if (name == "esc") return SDL_SCANCODE_ESCAPE;
  if (name == "up") return SDL_SCANCODE_UP;
  if (name == "down") return SDL_SCANCODE_DOWN;
  if (name == "left") return SDL_SCANCODE_LEFT;
  if (name == "right") return SDL_SCANCODE_RIGHT;
  if (name == "enter") return SDL_SCANCODE_RETURN;
  return SDL_GetScancodeFromName(name.c_str());
}
