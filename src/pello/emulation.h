// The second game's emulation thread: it alone starts, resets and runs the
// board, paced by the sound queued on the audio device, and turns the
// input the main thread hands over into each frame's three input bytes.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "wkz/host.h"

struct SDL_AudioStream;
struct input_script;

namespace pello {

// The input hand-over: the bytes and press counters are the main thread's,
// the rest the emulation thread's own.
struct cabinet_input {
  std::atomic<uint8_t> cabinet{0};  // coin 1 0x01, coin 2 0x02, test 0x04, service 0x08 (active high)
  std::atomic<uint8_t> player1{0}, player2{0};
  std::atomic<int32_t> start_presses[2] = {0, 0};
  std::atomic<int32_t> coin_presses[2] = {0, 0};
  std::atomic<int32_t> test_presses{0};
  std::atomic<bool> auto_coin{true};  // PC style: a coin goes in with Start
  std::atomic<bool> free_play{false};
  // the emulation thread's
  int coin_hold[2] = {0, 0};
  int start_delay[2] = {-1, -1};
  int start_hold[2] = {0, 0};
  int test_hold = 0;
  bool test_menu_up = false;
  bool down_held = false;
  int frames_since_test = 1 << 20;
  int bios_frames = 0;
  int game_frames = 0;
  int service_hold = 0;
  uint32_t last_logged = 0;

  // Forgets the thread's counters (the presses stay).
  void clear_thread_state();
};

struct thread_stats {
  std::atomic<uint64_t> busy_ns{0}, frames_run{0}, worst_ns{0}, dropouts{0};
};

// What the main thread and the emulation thread share: single atomic
// values, and two locked records (no code holds both locks).
struct emu_shared {
  cabinet_input input;
  thread_stats stats;
  std::atomic<bool> hold{false}, stop{false}, reset_request{false}, booting{false}, options_changed{false}, fast{false},
      record_started{false};
  std::atomic<bool> recording{false};    // asked for and not given up: in step with the recorder
  std::atomic<bool> arcade_mode{false};  // the setting, copied by the main thread
  std::atomic<uint64_t> frame_published{0}, record_limit{0};
  std::atomic<double> measured_rate{0};
  std::mutex nvram_lock;  // over nvram_out and nvram_dirty
  std::vector<uint8_t> nvram_out;
  bool nvram_dirty = false;
  std::mutex options_lock;  // over game_options
  wkz::game_options game_options;
};

// Everything the thread reaches; the run owns it all and joins the thread
// before letting any of it go.
struct emu_args {
  host::board* board = nullptr;
  emu_shared* shared = nullptr;
  std::vector<uint8_t> nvram_bytes;  // for the power-on; then the image last handed over
  input_script* script = nullptr;    // null or inactive: no script
  SDL_AudioStream* audio_stream = nullptr;
  int64_t quit_after = -1;
  bool boot_hidden = false;
  double launch_time = 0;
  uint64_t record_from = 0;
  bool hidden = false;
  bool log_inputs = false;  // ZK2_TEST_INPUTS
  // Called when the quit_after frame is reached (pushes SDL's quit event).
  std::function<void()> quit;
  // The audio device's queue (SDL's stream unless a test replaces them).
  std::function<int()> queued;
  std::function<void()> clear_queue;
  std::function<void(const std::string&)> log;
};

// The thread's body; returns once stop is seen, after handing over the NVRAM.
void emulation_loop(emu_args& a);

// One frame: the input bytes from the hand-over and the script, the board's
// frame, the published count, the free-play and NVRAM checks.
void run_one_frame(emu_args& a);

// The input bytes of one frame from the hand-over record (without the
// script); the board's in_bios before the frame decides the test menu.
struct frame_bytes {
  uint8_t cab = 0, p1 = 0, p2 = 0;
};
frame_bytes take_frame_input(cabinet_input& in, bool bios_now, const std::function<void(const std::string&)>& log);

// The sound-steered pacing of the thread, apart so it can be checked.
struct pace_state {
  double target = 0;
  double last_time = 0;
  double queue_avg = 0;
  int queue_min = 0x7fffffff, queue_max = 0;
  double over_since = -1;  // when the queue went over the limit; -1 not over
  bool device_stalled = false;
};

struct pace_plan {
  bool restart = false;      // more than 2 s since the last pass: start again
  bool over = false;         // too much queued: wait for the device
  bool clear_queue = false;  // the device took nothing for too long
  double speed = 0;
  int catch_up = 0;
  int run = 0;  // frames to run now
  double elapsed = 0;
};

// Steps 1-5 of a paced pass: the plan for a pass at `now` with `count`
// frames run and `queued` bytes on the device (-1 when there is none to
// follow). Moves the state's target and queue figures.
pace_plan plan_pass(pace_state& s, double rate, int sample_rate, double now, uint64_t count, int queued, bool unpaced);
// The sleep, in seconds, until the target reaches its next whole frame.
double pace_sleep(const pace_state& s, double speed);

// How long the queue may stay over its limit before it is cleared.
inline constexpr double stall_seconds = 1.0;

}  // namespace pello
