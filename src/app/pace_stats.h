// The main loop's running statistics: a window of at least two seconds over
// its frames, pictures and passes, the ten-second totals, their log lines
// and the title line; and the keeper that feeds them and the governor from
// the pass and applies the governor's changes.
#pragma once
#include <SDL3/SDL.h>

#include <cstdint>
#include <functional>
#include <string>

#include "app/governor.h"

class game_board;
class render_frame;
struct app_settings;
struct display;

// The program's start, on the monotonic clock; taken first thing in main.
void note_launch();
double seconds_since_launch();

constexpr uint64_t stats_window_ns = 2000000000ull;
constexpr int queued_start = 1073741824;

struct stats_window {
  uint64_t start = 0;
  uint64_t run_time = 0, frames = 0, dropouts = 0, worst = 0;
  uint64_t passes = 0, pictures = 0;  // a pass shows at most one picture
  uint64_t in_present = 0;            // frames the game's thread ran during the present
  // Per-second sums, ns.
  uint64_t run = 0, wait = 0, after = 0, draw = 0, upload = 0, blit = 0, present = 0, delay = 0;
  int queued_min = queued_start, queued_max = 0;
  uint64_t held = 0;

  // What the governor's judgement restarts.
  void restart_first(uint64_t now) { start = now, run_time = frames = dropouts = worst = 0; }
  void restart_rest();
};

struct ten_second_totals {
  double seconds = 0, busy_ms = 0, frames = 0;
  uint64_t passes = 0, pictures = 0;
  double run_ms = 0, draw_ms = 0, upload_ms = 0, present_ms = 0;
  uint64_t frames_in_present = 0;
};

// The values of a window at its close that the lines print.
struct window_facts {
  int scale = 1;
  double screen_hz = 0;  // the display mode's refresh rate, 0 unknown
  bool pipelined = false;
  int sync_delay = 0;  // the scene sync's delay, frames
};
// The two lines of ZK2_PACE_LOG.
std::string window_lines(const stats_window& w, uint64_t now, const window_facts& f);
// The window title of frame timings (at most 219 characters).
std::string title_line(const stats_window& w, uint64_t now, int scale);
// The "short:" line, or empty when the screen got enough pictures.
std::string short_line(const stats_window& w, double seconds, double busy, uint64_t frames, double effective_rate,
                       bool pipelined, const std::string& notes);
// Adds a window to the totals.
void add_window(ten_second_totals& t, const stats_window& w, double seconds, double busy, uint64_t frames);
// The "pace:" line and the machine lines.
struct pace_facts {
  double effective_rate = 0;
  bool pipelined = false;
  int scale = 1;
  bool smooth_motion = true;
  bool game_thread = true;
  std::string placement, cpu_frequencies, gpu_frequencies;
};
std::string pace_lines(const ten_second_totals& t, const pace_facts& f);

// The main loop's side of the statistics and the governor.
class pace_keeper {
 public:
  pace_keeper(game_board& board, render_frame& render, display& screen, app_settings& s, bool& dirty,
              std::string& pending_notes, SDL_AudioStream* stream, bool hidden, bool pace_log, bool game_thread,
              const governor_switches& sw);
  ~pace_keeper();

  // Before the pass's frames, and after them.
  void frames_start();
  void frames_end(int frames);
  // A frame about to run in a pass (not the first, no fast forward): a
  // drop-out when the stream holds no bytes.
  void frame_starting();
  // After the picture step: the pass's drawing done; the test load.
  void picture_done(int frames, bool thread_ran, bool smooth, bool held_back);
  // A frame posted to the game's thread.
  void posted();
  // On the game's thread: runs the frame and times it.
  void run_on_thread(const std::function<void()>& frame);
  void present_done(uint64_t t0);
  void delayed(uint64_t ns);
  // After the first pass's present.
  void first_picture();
  // The sampling step and, every two seconds, the window's close.
  void end_of_pass(uint64_t pass_start, bool held, bool posted, const std::string& notes, bool cut);
  void restart(governor_restart why);

  governor gov;
  stats_window window;
  ten_second_totals totals;
  std::function<void()> judge_screen;  // the screen rate and vsync
  std::function<double()> effective_rate, target;
  std::function<int()> sync_delay;
  std::function<void(const std::string&)> log;

 private:
  void say(const std::string& line) const {
    if (log) log(line);
  }
  render_view view() const;
  void apply(const governor_change& c);
  void close_window(uint64_t now, bool held);
  bool covered() const;

  game_board& board_;
  render_frame& render_;
  display& screen_;
  app_settings& s_;
  bool& dirty_;
  std::string& pending_notes_;
  SDL_AudioStream* stream_;
  bool hidden_, pace_log_, game_thread_;
  bool first_done_ = false;
  uint64_t first_ns_ = 0, settle_ns_ = 0;
  // The pass in hand.
  uint64_t frames_t0_ = 0;
  double wait_t0_ = 0;
  uint64_t pass_run_ = 0, pass_dropouts_ = 0;
  int pass_frames_ = 0;
  bool pass_held_back_ = false;
  uint64_t shown_before_ = 0, held_before_ = 0;
  uint64_t after_before_ = 0, draw_before_ = 0, upload_before_ = 0, blit_before_ = 0;
  // The frame on the game's thread.
  uint64_t thread_run_ = 0;
  double thread_wait_ms_ = 0;
};
