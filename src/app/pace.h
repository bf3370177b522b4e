// The pace of the main loop: how many board frames a pass owes, the picture
// rate it aims at, the picture credit, the game's-thread post decision, the
// present measure and the pass floor. Pure decisions over times and counts;
// the loop supplies the clock and does what they say.
#pragma once
#include <cstdint>
#include <string>

namespace pace {

constexpr double frame_rate = 57.52416014726185;       // 1000 / 17.384
constexpr double threaded_floor = 54.647952139898756;  // 95% of the frame rate
constexpr double fast_rate = 58.09940174873447;        // the frame rate + 1%
constexpr int sound_frame_bytes = 3064;
constexpr double sound_bytes_per_second = 176254.0266912103;
constexpr int stall_bytes = 52089;
constexpr int refill_bytes = 4595;
constexpr int forget_backlog = 9;
constexpr int fast_forward_frames = 8;
constexpr double default_per_present = 0.4793680012271821;  // the frame rate / 120
constexpr uint64_t pass_floor_ns = 2000000;
constexpr uint64_t hidden_pass_ns = 8333333;

// What a pass tells the pace.
struct pass_facts {
  uint64_t now = 0;             // ns
  bool held = false;            // background, paused, menu open, online wait
  bool fast_forward = false;    // Tab held (offline only)
  bool queue_feedback = false;  // a stream is open, sound on, not online
  int queued = 0;               // bytes on the stream
  bool online_trim = false;     // playing or watching with a session
  double advantage = 0;         // the session's frame advantage
};

struct pass_frames {
  int frames = 0;        // frames the pass runs
  bool stalled = false;  // the sound queue is full: no frame
  bool slip = false;     // owed frames were cut ("slip,")
  int catch_up = 0;
  bool first_stall = false;  // log the stall line now
  int stall_ms = 0;
};

struct frame_clock {
  uint64_t last = 0;
  double owed = 0;
  uint64_t done = 0;
  double queue_average = 10724;  // 3.5 frames of sound
  int stalls = 0;

  void start(uint64_t now) { last = now, owed = 0, done = 0; }
  void reset(uint64_t now) { last = now, owed = double(done); }
  // Decides the frames of a pass and hands them out (done grows by them).
  pass_frames step(const pass_facts& f);
};

// The stall line, once per run.
std::string stall_line(int ms);

// The picture rate target from the effective picture rate, the frame_limit
// setting, the vsync state (-1, 0, 1) and the governor's 60 limit.
double picture_target(double effective_rate, int frame_limit, int vsync_state, bool limit_60);

// The picture credit and the smoothing fraction of a pass.
struct picture_credit {
  double credit = 1.0;
  uint64_t last = 0;
  bool started = false;

  void advance(uint64_t now, double target);
  struct choice {
    bool smooth = false;  // a smoothed picture is due
    float fraction = 1;   // where between the last two frames it shows
  };
  // smooth_possible: the setting and the pass allow one; new_due: a new
  // frame's picture is due; recording: a recording began; idle: no frame ran
  // in the pass nor on the game's thread during the last present.
  choice decide(bool smooth_possible, bool new_due, bool recording, bool idle, double owed, uint64_t done,
                double target);
};

// Whether the next frame goes to the game's thread before the present.
struct post_facts {
  bool first_pass = false, thread_on = false, running = false, smooth_motion = false, paused = false,
       fast_forward = false, menu_open = false, stalled = false, online = false, test_action_due = false,
       hidden = false;
  double target = 0;
  int64_t quit_after = -1;  // -1 none
  uint64_t frames_run = 0;
  double owed = 0;
  uint64_t done = 0;
  double effective_rate = 0;
};
bool post_next_frame(const post_facts& f);

// The present measure: how many pictures a second the screen really takes.
class PresentRate {
 public:
  // The test rate (ZK2_TEST_SCREEN_HZ's value, null: none) and whether the
  // measure keeps from judging the rate again (ZK2_TEST_SCREEN_KEEP).
  PresentRate(const char* test_rate, bool keep);

  void sleep_after_present();
  // Returns a line to log, or empty.
  std::string after_present(uint64_t t0, bool measuring, double screen_rate, uint64_t now);

  double pictures = 0;
  uint64_t last = 0, judged = 0, trusted_until = 0;
  double interval = 0, blocked = 0;
  int suspicions = 0;
  std::string test_rate;  // empty: none
  bool keep = false;

 private:
  uint64_t simulated_ = 0;
};

// The screen rate of a judgement: 120 hidden (else 60), the display's mode,
// ZK2_SCREEN_HZ, the test rate's claimed rate.
double judge_screen_rate(bool hidden, double display_hz, double screen_hz_switch, const std::string& test_rate);

// The pass floor: how long to sleep now (ns), keeping its own clocks.
struct pass_floor {
  uint64_t previous_end = 0;
  uint64_t hidden_clock = 0;
  bool started = false;
  uint64_t sleep_for(uint64_t now, bool hidden);
};

}  // namespace pace
