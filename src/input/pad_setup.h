// The button set-up wizard: asks for nine controls of a player's pad and
// turns them into an SDL gamepad mapping line for that kind of pad.
#pragma once

#include <SDL3/SDL.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "input/bindings.h"
#include "input/player_input.h"

// The wizard's texts; the menu side gives them in the menu language.
enum class setup_text {
  CTL_UP,
  CTL_DOWN,
  CTL_LEFT,
  CTL_RIGHT,
  CTL_GUARD,
  CTL_PUNCH,
  CTL_KICK,
  CTL_START,
  SETUP_MENU_STEP,
  SETUP_PRESS,
  SETUP_NO_PAD,
  SETUP_UNREADABLE,
  SETUP_DISCONNECTED,
  SETUP_HELD,
  SETUP_TIMEOUT,
  SETUP_FAILED,
  SETUP_STEAM,
  SETUP_DONE,
  SETUP_DONE_BOTH,
};

// The English text of an id, with its fields written "{name}".
const char* setup_text_en(setup_text id);
// The key of the id's text in the translation tables ("CTL_UP", "SETUP_PRESS", ...).
const char* setup_text_key(setup_text id);

// Fills the "{name}" fields of a text.
std::string fill_fields(const std::string& text, const std::vector<std::pair<std::string, std::string>>& fields);

// What the wizard needs of the menu engine: the key capture, toasts, page
// refresh and the translated texts.
class pad_setup_host {
 public:
  virtual ~pad_setup_host() = default;
  // Replaces any capture in progress; the handler gets the captured events,
  // the stop function runs when Escape, closing the menu or a page pop ends it.
  virtual void capture(const std::string& text, std::function<bool(const SDL_Event&)> handler,
                       std::function<void()> stop) = 0;
  virtual bool capturing() const = 0;
  // Ends a capture without running its stop function.
  virtual void end_capture() = 0;
  virtual void toast(const std::string& text, double seconds) = 0;
  virtual void refresh() = 0;
  // The text in the menu language (English unless overridden).
  virtual std::string text(setup_text id) { return setup_text_en(id); }
};

struct setup_step {
  setup_text prompt;
  const char* log_name;
  const char* target;
  int action;  // the pad binding it sets, -1 for none
  int button;  // the SDL gamepad button that binding gets
};
extern const setup_step setup_steps[9];
extern const char* const spare_targets[10];

class pad_setup {
 public:
  pad_setup(pad_setup_host& menu, input_settings_view settings, bool& settings_changed, player_gamepads& pads);
  ~pad_setup();

  void start(int player);
  void prompt();
  void poll();
  void finish();

  bool running() const { return player_ != -1; }
  int player() const { return player_; }
  int step() const { return step_; }

  // The millisecond clock (SDL_GetTicks unless a test replaces it).
  std::function<uint64_t()> ticks;

  // The line built from the answers and the pad's earlier mapping.
  static std::string build_line(const std::string& guid, const std::string& name,
                                const std::vector<std::string>& sources, const std::string& old_mapping,
                                const std::vector<int16_t>& axis_rest, int buttons);
  static std::string normalise_source(const std::string& source);

 private:
  void stop_here();
  void handle_taken(const std::string& line, const std::string& guid, int p);

  pad_setup_host& menu_;
  input_settings_view settings_record_;
  bool& settings_changed_;
  player_gamepads& player_pads_;
  int player_ = -1;
  SDL_Joystick* joystick_ = nullptr;
  int step_ = 0;
  bool awaiting_release_ = true;
  uint64_t step_started_ = 0;
  bool skip_requested_ = false;
  std::vector<std::string> sources_;
  std::vector<int16_t> axis_rest_;
  std::string old_mapping_;
};
