// The free camera in the application frame: its one switch (F4, Back + R3,
// the Display page's row, the tests, an online match), the player's keys,
// mouse and pads that fly it, and the test drivers with their clock (a
// path file's events and ZK2_TEST_FREECAM's timed commands).
#pragma once
#include <SDL3/SDL.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "tesk2/video/freecam_path.h"

class freecam_view;

class freecam_frame {
 public:
  struct hooks {
    std::function<bool()> online_match_active;      // empty: never
    std::function<void(const std::string&)> toast;  // for 4 seconds
    std::function<void(const std::string&)> log;    // a whole line
    std::function<bool()> paused;                   // the game is paused
    std::function<void(bool)> set_paused;
    std::function<void()> quit;                    // the loop stops after this pass
    std::function<void()> redraw_kept;             // the kept picture drawn again and shown
    std::function<void(const std::string&)> shot;  // the board's picture to a PNG file
  };

  // A timed command of ZK2_TEST_FREECAM.
  struct item {
    uint64_t frame = 0;
    std::string name, value;
  };
  // The items of ZK2_TEST_FREECAM's value ("name@frame" or "name@frame=value",
  // split at commas; a move's value holds three numbers).
  static std::deque<item> parse_script(const std::string& text);

  freecam_frame(freecam_view* board, hooks h);

  // Start-up: the test path (read, and its pilot installed) and the script.
  void start_tests(const char* path_file, const char* script);

  void set_freecam(bool want, bool from_pad);

  // Events the menu did not use: mouse motion and wheel while on, F4, R.
  // True when the event was the free camera's.
  bool event(const SDL_Event& e);
  // Back and R3 held together on either pad, on the pass they become held.
  void pad_toggle(SDL_Gamepad* const pads[2], bool menu_open);
  // One pass of the controls (the pass time in seconds): the mouse held in
  // the window while the camera is flown there, then steer.
  void controls(double pass_time, SDL_Window* window, SDL_Gamepad* const pads[2], bool menu_open, bool background,
                bool hidden);
  // What the controls read in a pass.
  struct pad_reading {
    bool present = false;
    Sint16 axes[6] = {};  // left x, left y, right x, right y, left trigger, right trigger
    bool left_stick = false;
    bool buttons[3] = {};  // left shoulder, right shoulder, north
  };
  struct reading {
    double pass_time = 0;
    float mouse[2] = {0, 0};
    const bool* keys = nullptr;  // the keyboard's state, when the window has the keys
    pad_reading pads[2];         // the second one absent when it is the first pad again
  };
  // The flight of one pass while the camera is flown.
  void steer(const reading& in);
  // The path's events and the script's items that are due, and the switch
  // kept to the wanted flag and away from online matches.
  void tests(uint64_t frames_run);
  // Counts a pass in which the game stood still.
  void count_still_pass() { ++still_passes_; }
  uint64_t clock(uint64_t frames_run) const { return frames_run + still_passes_; }
  // Set before each picture: the clock, less what an in-between picture lags.
  void set_pilot_clock(uint64_t frames_run, float fraction) {
    pilot_clock_ = double(clock(frames_run)) + (fraction < 1 ? double(fraction) - 1 : 0.0);
  }

  bool on = false;
  bool wanted = false;  // the Display page's row
  double speed = 1;
  freecam::Path path;
  std::deque<item> script;

 private:
  freecam_view* board_;
  hooks h_;
  uint64_t still_passes_ = 0;
  double pilot_clock_ = 0;
  float mouse_[2] = {0, 0};
  bool prev_buttons_[2][3] = {};
  bool back_r3_[2] = {};
  void say(const std::string& line) const {
    if (h_.log) h_.log(line);
  }
  bool online() const { return h_.online_match_active && h_.online_match_active(); }
};
