// SDL started once per test program, with helpers for virtual joysticks.
#pragma once

#include <SDL3/SDL.h>

#include <string>
#include <vector>

// Attaches a virtual joystick that SDL knows no mapping for (type unknown)
// and opens it for setting its controls.
struct virtual_stick {
  SDL_JoystickID id = 0;
  SDL_Joystick* joystick = nullptr;
  virtual_stick(int buttons, int hats, int axes, Uint16 product, const char* name = "Test Stick",
                SDL_JoystickType type = SDL_JOYSTICK_TYPE_UNKNOWN);
  ~virtual_stick();
  void detach();
  void button(int b, bool down);
  void hat(int h, Uint8 v);
  void axis(int a, Sint16 v);
};

// Collects the input code's log lines while it lives.
struct log_capture {
  std::vector<std::string> lines;
  log_capture();
  ~log_capture();
  bool has(const std::string& line) const;
  bool has_prefix(const std::string& prefix) const;
};

void update_joysticks();
