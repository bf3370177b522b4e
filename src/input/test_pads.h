// Test aids on SDL's virtual joysticks: the test stick (a joystick SDL knows
// no gamepad for) and scheduled test pads (virtual gamepads).
#pragma once

#include <SDL3/SDL.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace test_stick {

// Attaches the virtual "ZK2 Test Stick", opens it into stick (null on failure)
// and logs its GUID and whether SDL sees it as a gamepad.
void attach(SDL_Joystick*& stick);

// The ZK2_TEST_VJOY schedule: a kind letter, a number, "@" and a pass.
struct item {
  char kind = 0;
  int value = 0;
  long long pass = 0;
};
std::vector<item> parse(const std::string& text);

// Presses (at its pass) and releases (8 passes later) each item on the stick.
void drive(SDL_Joystick*& stick, const std::vector<item>& items, long long pass);

}  // namespace test_stick

// A key name of ZK2_MENU_KEYS: "esc", "up", "down", "left", "right" and
// "enter", else SDL's name; 0 when unknown.
SDL_Scancode menu_key_scancode(const std::string& name);

struct test_pads {
  struct event {
    int64_t pass = 0;
    int32_t pad_index = -1;
    std::vector<std::string> words;
    int32_t hold = 4;
  };
  struct plugged {
    SDL_JoystickID id = 0;
    SDL_Joystick* joystick = nullptr;
  };
  std::vector<event> schedule;
  std::deque<std::string> names;  // kept for the life of the process
  std::vector<plugged> pads;
  // How a test pad is attached (SDL's virtual joysticks; tests replace it).
  SDL_JoystickID (*attach_virtual)(const SDL_VirtualJoystickDesc*) = SDL_AttachVirtualJoystick;

  // Reads the ZK2_PAD_KEYS form: items "spec@pass[/hold]" separated by commas.
  void parse(const std::string& text);
  // Whether some event falls on pass 0 or before (the frame steps pass 0 at start-up).
  bool has_start_events() const;
  void step(int64_t pass);
};
