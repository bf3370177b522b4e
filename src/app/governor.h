// The governor: keeps the game at full speed on a slow machine by drawing
// each picture alongside the next frame and, when cuts are allowed, by
// limiting smooth pictures to 60 a second, switching antialiasing off and
// lowering the render scale, undoing them in reverse after quiet windows.
// Pure decisions over sampled passes and closed windows; the caller applies
// the change it returns.
#pragma once
#include <cstdint>
#include <string>

constexpr double frame_period_ms = 17.384;
constexpr double over_frame_ms = 14.7764;  // 85% of a frame
constexpr int governor_cooldown = 30;      // passes skipped after a disturbed one
constexpr uint64_t ram_change_limit = 2000;

struct governor_switches {
  bool on = false;                       // pipelining decisions allowed
  bool cuts = false;                     // quality cuts and their undoing allowed
  int pipeline_override = -1;            // ZK2_PIPELINE, -1 unset
  double load_ms = 0, load_seconds = 0;  // ZK2_TEST_LOAD
};
// From the values of ZK2_GOVERN, ZK2_GOVERN_CUTS, ZK2_PIPELINE and
// ZK2_TEST_LOAD (null: unset).
governor_switches governor_switches_from(const char* govern, const char* cuts, const char* pipeline, const char* load,
                                         bool hidden, bool quit_after_set);
governor_switches read_governor_switches(bool hidden, bool quit_after_set);

// The events that start the governor's window again, with more or less of it.
enum class governor_restart {
  player,     // the player's render scale or antialiasing
  display,    // fullscreen or the picture shape switched
  new_width,  // a new picture width
  placement,  // the 3D moved between the CPU and the GPU
};

// What the governor reads of the render state.
struct render_view {
  bool pipelined = false, smooth60 = false, smooth_motion = false;
  int scale = 1;         // the effective render scale
  int drawn = 1;         // the board's drawn scale
  int antialiasing = 1;  // 0 low, 1 off, 2, 3
  int player_scale = 1, player_antialiasing = 1;
  int side = 0;  // the board's side columns
};
// The picture drawn at twice the render scale or more.
bool drawn_larger(const render_view& r);
// Low, or drawn larger.
bool antialiasing_on(const render_view& r);

struct governor_change {
  enum kind_t {
    none,
    pipelining,
    smooth60_on,
    smooth60_off,
    antialiasing_off,
    scale_down,
    scale_up,
    antialiasing_back
  };
  kind_t kind = none;
  int scale = 0;         // scale_down, scale_up: the new scale
  int antialiasing = 1;  // antialiasing_off, antialiasing_back: the new value
  std::string line;      // logged
  std::string note;      // appended to the pending pass notes
};

// One pass, as the sampling step sees it.
struct pass_sample {
  bool held = false;         // background, paused, menu open
  bool sync_held = false;    // the scene sync held its picture back
  bool cut = false;          // the 3D showed a cut
  uint64_t ram_changes = 0;  // the board's 3D RAM changes since the last pass
  int frames = 0;            // run in the pass
  bool posted = false;       // one went to the game's thread
  bool notes = false;        // the pass notes are not empty
  uint64_t duration = 0;     // ns, from the pass's start
  uint64_t run = 0;          // ns, its frames and drawing, and the game's thread's frame
  bool picture = false;      // the pass made a picture
  uint64_t dropouts = 0;
};

// The closing statistics window, as the judgement sees it.
struct window_values {
  double seconds = 0;
  double busy = 0;  // run time / length
  double frames_per_second = 0;
  double shown = 0;        // pictures a second
  uint64_t held = 0;       // held pictures of the window
  bool covered = false;    // minimised or covered (outside hidden mode)
  bool held_pass = false;  // this pass is held
  bool settled = false;    // 10 s since the first picture
  double effective_rate = 0;
  double target = 0;  // the picture rate target
};

class governor {
 public:
  explicit governor(const governor_switches& s = {}) : sw(s) {}

  // Every pass; may turn pipelining on (the short check).
  governor_change sample(const pass_sample& p, const render_view& r);
  // At each window close.
  governor_change judge(const window_values& w, const render_view& r);
  // The governor's part of a restart; the caller turns smooth60 off where
  // the event asks it (smooth60_off) and sets pipelining again after the
  // player's change and a new width.
  void restart(governor_restart why);
  static bool smooth60_off(governor_restart why) { return why != governor_restart::placement; }
  // "on", "pipelining only" or "off".
  const char* mode_text() const { return sw.cuts ? "on" : sw.on ? "pipelining only" : "off"; }

  governor_switches sw;
  int patience = 5;
  bool raised = false;
  int quiet = 0, short_run = 0, over_run = 0;
  bool fresh = true;
  int cooldown = 0;
  uint64_t sampled_time = 0, sampled_run = 0;
  uint64_t sampled_frames = 0, sampled_pictures = 0, sampled_dropouts = 0;
  uint64_t short_frames = 0, short_run_time = 0;

 private:
  bool may_pipeline(const render_view& r) const {
    return sw.on && sw.pipeline_override < 0 && !r.pipelined && !drawn_larger(r);
  }
  void lowered_after_raise();
};
