/*
 * Starts SDL before the tests run and gives them virtual joysticks and a capture of log lines.
 * Each change to a stick ends in update_joysticks, so a test can read the new state as soon as the
 * call returns.
 */
#include "sdl_env.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "input/log.h"

namespace {

class sdl_environment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Set before SDL_Init so that joystick events arrive even when no window has focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) << SDL_GetError();
  }
  void TearDown() override { SDL_Quit(); }
};

// Registered during static initialisation, before the tests run; googletest owns the object and
// deletes it.
const auto* const env = ::testing::AddGlobalTestEnvironment(new sdl_environment);

}  // namespace

virtual_stick::virtual_stick(int buttons, int hats, int axes, Uint16 product, const char* name, SDL_JoystickType type) {
  SDL_VirtualJoystickDesc desc;
  SDL_INIT_INTERFACE(&desc);
  desc.type = static_cast<Uint16>(type);
  desc.vendor_id = 0x4242;
  desc.product_id = product;
  desc.nbuttons = static_cast<Uint16>(buttons);
  desc.nhats = static_cast<Uint16>(hats);
  desc.naxes = static_cast<Uint16>(axes);
  desc.name = name;
  id = SDL_AttachVirtualJoystick(&desc);
  if (id) joystick = SDL_OpenJoystick(id);
  update_joysticks();
}

virtual_stick::~virtual_stick() { detach(); }

// Clearing both members makes a second call harmless, so the destructor can follow an explicit
// detach.
void virtual_stick::detach() {
  if (joystick) SDL_CloseJoystick(joystick);
  if (id) SDL_DetachVirtualJoystick(id);
  joystick = nullptr;
  id = 0;
  update_joysticks();
}

void virtual_stick::button(int b, bool down) {
  SDL_SetJoystickVirtualButton(joystick, b, down);
  update_joysticks();
}
void virtual_stick::hat(int h, Uint8 v) {
  SDL_SetJoystickVirtualHat(joystick, h, v);
  update_joysticks();
}
void virtual_stick::axis(int a, Sint16 v) {
  SDL_SetJoystickVirtualAxis(joystick, a, v);
  update_joysticks();
}

void update_joysticks() {
  SDL_UpdateJoysticks();
  SDL_PumpEvents();
}

// The sink holds this object's address, so the capture must stay in place until its destructor
// removes the sink.
log_capture::log_capture() {
  set_input_log_sink([this](const std::string& s) { lines.push_back(s); });
}
log_capture::~log_capture() { set_input_log_sink(nullptr); }

bool log_capture::has(const std::string& line) const {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}
bool log_capture::has_prefix(const std::string& prefix) const {
  for (const auto& l : lines)
    if (l.rfind(prefix, 0) == 0) return true;
  return false;
}
