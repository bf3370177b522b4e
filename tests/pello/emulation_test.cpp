// The emulation thread: the frame's input bytes from the hand-over (coins,
// Start with and without the automatic coin, Test and the board's test
// menu), the sound-steered pacing, and the thread's life over a made-up
// board: the hidden boot, options, a reset, the quit frame and the NVRAM.
#include "pello/emulation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fake_board.h"

namespace {

using namespace pello;

// The cabinet bytes of n frames; bios says whether the BIOS runs before each.
std::vector<uint8_t> cabinet_bytes(cabinet_input& in, int n, const std::function<bool(int)>& bios = {},
                                   const std::function<void(int)>& before = {}) {
  std::vector<uint8_t> out;
  std::vector<std::string> log;
  for (int i = 0; i < n; ++i) {
    if (before) before(i);
    out.push_back(take_frame_input(in, bios ? bios(i) : false, [&](const std::string& l) { log.push_back(l); }).cab);
  }
  return out;
}

// The frames in which the mask is set.
std::vector<int> frames_with(const std::vector<uint8_t>& bytes, uint8_t mask) {
  std::vector<int> f;
  for (size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] & mask) f.push_back(int(i));
  return f;
}

std::vector<int> span(int from, int count) {
  std::vector<int> v;
  for (int i = 0; i < count; ++i) v.push_back(from + i);
  return v;
}

template <class F>
bool eventually(F&& done, int seconds = 20) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace

TEST(EmulationInput, StartAndCoinPressesByPlayStyle) {
  struct {
    const char* name;
    bool auto_coin, free_play;
    int starts, coins;
    std::vector<int> coin_frames, start_frames;
  } cases[] = {
      {"PC style, no credit: a coin, then Start 10 frames later", true, false, 1, 0, span(0, 6), span(10, 6)},
      {"PC style with free play: Start at once", true, true, 1, 0, {}, span(0, 6)},
      {"PC style: a coin press is dropped", true, false, 0, 1, {}, {}},
      {"Arcade style: Start needs its own credit", false, false, 1, 0, {}, span(0, 6)},
      {"Arcade style: a coin press holds the coin 6 frames", false, false, 0, 1, span(0, 6), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cabinet_input in;
    in.auto_coin = c.auto_coin;
    in.free_play = c.free_play;
    in.start_presses[0] = c.starts;
    in.coin_presses[0] = c.coins;
    const std::vector<uint8_t> cab = cabinet_bytes(in, 30);
    EXPECT_EQ(frames_with(cab, 0x01), c.coin_frames);
    EXPECT_EQ(frames_with(cab, 0x10), c.start_frames);
    EXPECT_TRUE(frames_with(cab, 0x22).empty()) << "player 2's bits stay clear";
  }
}

TEST(EmulationInput, TestPressAndTheBoardsTestMenu) {
  cabinet_input in;
  in.test_presses = 1;
  // The BIOS takes over 5 frames after the Test press and keeps control:
  // its test menu is up once it has held it 30 frames.
  std::vector<std::string> log;
  const auto frame = [&](bool bios) {
    return take_frame_input(in, bios, [&](const std::string& l) { log.push_back(l); });
  };
  std::vector<uint8_t> cab;
  for (int i = 0; i < 40; ++i) cab.push_back(frame(i >= 5).cab);
  EXPECT_EQ(frames_with(cab, 0x04), span(0, 10));
  EXPECT_TRUE(in.test_menu_up);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "Pello: the WK-Z's test menu is up: Down and Start work it\n");
  // There Start selects (Test for 6 frames) and Down moves (Service for 6).
  in.start_presses[1] = 1;
  in.player1 = 0x10;
  std::vector<frame_bytes> menu_frames;
  for (int i = 0; i < 8; ++i) menu_frames.push_back(frame(true));
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ((menu_frames[size_t(i)].cab & 0x04) != 0, i < 6) << i;
    EXPECT_EQ((menu_frames[size_t(i)].cab & 0x08) != 0, i < 6) << i;
    EXPECT_EQ(menu_frames[size_t(i)].cab & 0x30, 0) << "no Start reaches the game";
  }
  in.player1 = 0;
  // 30 frames of the game: gone.
  for (int i = 0; i < 30; ++i) frame(false);
  EXPECT_FALSE(in.test_menu_up);
  EXPECT_EQ(log.back(), "Pello: the WK-Z's test menu is gone\n");

  // The BIOS in control with no Test press nearby shows no test menu.
  cabinet_input quiet;
  for (int i = 0; i < 100; ++i) take_frame_input(quiet, true, [](const std::string&) {});
  EXPECT_FALSE(quiet.test_menu_up);
}

TEST(EmulationPacing, FramesOwedBySoundAndClock) {
  const double rate = 60, t0 = 1000;
  const int frame_bytes = 735 * 8;
  struct {
    const char* name;
    double elapsed;
    int queued;        // -1: no device to follow
    double queue_avg;  // the smoothed level before the pass
    bool unpaced;
    int run;
    double speed;
    int catch_up;
    bool over;
    double target;  // after the pass, from frame 100
  } cases[] = {
      {"no device: the board's rate", 1.0 / 60, -1, 0, false, 1, 60, 0, false, 101},
      {"3.5 frames queued: the board's rate", 1.0 / 60, int(3.5 * frame_bytes), 3.5 * frame_bytes, false, 1, 60, 0,
       false, 101},
      {"2.5 frames queued: half a percent faster", 0.001, int(2.5 * frame_bytes), 2.5 * frame_bytes, false, 0, 60.3, 0,
       false, 100 + 0.001 * 60.3},
      {"1 frame queued: a percent faster and 3 frames at once", 0.001, frame_bytes, frame_bytes, false, 3, 60.6, 3,
       false, 103},
      {"over 0.3 s queued: none until the device catches up", 1.0 / 60, 19 * frame_bytes, 19 * frame_bytes, false, 0,
       60 * (1 - 0.01), 0, true, 100 + 59.4 / 60},
      {"8 frames owed: 2 run, the rest dropped", 8.0 / 60, -1, 0, false, 2, 60, 0, false, 102},
      {"9 frames owed: one frame ahead again", 9.0 / 60, -1, 0, false, 1, 60, 0, false, 101},
      {"unpaced: one frame a pass", 8.0 / 60, -1, 0, true, 1, 60, 0, false, 101},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pace_state s;
    s.target = 100;
    s.last_time = t0 - c.elapsed - 1e-7;  // a hair more, so that whole frames are owed
    s.queue_avg = c.queue_avg;
    const pace_plan p = plan_pass(s, rate, 44100, t0, 100, c.queued, c.unpaced);
    EXPECT_FALSE(p.restart);
    EXPECT_EQ(p.run, c.run);
    EXPECT_NEAR(p.speed, c.speed, 1e-9);
    EXPECT_EQ(p.catch_up, c.catch_up);
    EXPECT_EQ(p.over, c.over);
    EXPECT_NEAR(s.target, c.target, 1e-4);
  }
  pace_state stalled;
  stalled.last_time = t0 - 2.5;
  EXPECT_TRUE(plan_pass(stalled, rate, 44100, t0, 7, -1, false).restart) << "more than 2 s without a frame";
  EXPECT_EQ(stalled.target, 7.0);
  EXPECT_EQ(stalled.last_time, t0);
}

TEST(EmulationPacing, AStalledDeviceIsClearedAfterABoundedWait) {
  const int frame_bytes = 735 * 8, full = 30 * frame_bytes;
  pace_state s;
  s.target = 0;
  double now = 0;
  s.last_time = now;
  int over = 0;
  bool cleared = false;
  for (int pass = 0; pass < 2000 && !cleared; ++pass) {
    now += 0.002;
    const pace_plan p = plan_pass(s, 60, 44100, now, 0, full, false);
    s.last_time = now;
    over += p.over;
    cleared = p.clear_queue;
  }
  ASSERT_TRUE(cleared);
  EXPECT_NEAR(now, stall_seconds, 0.01);
  EXPECT_GT(over, 0);
  // From then on a full queue is cleared at once and the game goes on.
  now += 0.002;
  const pace_plan next = plan_pass(s, 60, 44100, now, 0, full, false);
  EXPECT_TRUE(next.clear_queue);
  EXPECT_FALSE(next.over);
  EXPECT_GE(pace_sleep(s, 60), 0.0002);
  EXPECT_LE(pace_sleep(s, 60), 0.002);
}

struct emulation_rig {
  fake_board board;
  emu_shared shared;
  std::atomic<int> quits{0};
  std::atomic<bool> held_at_quit{false};  // the thread held when its quit was told
  std::mutex log_lock;
  std::vector<std::string> log;
  emu_args a;
  std::thread thread;

  emulation_rig() {
    a.board = &board;
    a.shared = &shared;
    a.nvram_bytes = {9, 9};
    a.hidden = true;
    a.quit = [this] {
      held_at_quit = shared.hold.load();
      ++quits;
    };
    a.log = [this](const std::string& l) {
      std::lock_guard<std::mutex> g(log_lock);
      log.push_back(l);
    };
  }
  void start() {
    thread = std::thread([this] { emulation_loop(a); });
  }
  void end() {
    shared.stop.exchange(true);
    if (thread.joinable()) thread.join();
  }
  ~emulation_rig() { end(); }
  std::string last() {
    std::lock_guard<std::mutex> g(log_lock);
    return log.empty() ? std::string() : log.back();
  }
  bool logged(const std::string& start) {
    std::lock_guard<std::mutex> g(log_lock);
    for (const auto& l : log)
      if (l.compare(0, start.size(), start) == 0) return true;
    return false;
  }
};

TEST(EmulationThread, BootsUnseenAppliesOptionsResetsAndHandsTheNvramOver) {
  emulation_rig r;
  r.a.boot_hidden = true;
  r.shared.booting = true;
  r.board.bios_frames = 10;
  r.start();
  // The boot runs unpaced: 10 BIOS frames and 30 of the game well within
  // a second, then the board's own pace.
  ASSERT_TRUE(eventually([&] { return !r.shared.booting.load(); }));
  EXPECT_TRUE(r.logged("Pello: boot: 40 frames in ")) << r.last();
  EXPECT_EQ(r.board.started_with, std::vector<uint8_t>({9, 9}));

  {
    std::lock_guard<std::mutex> g(r.shared.options_lock);
    r.shared.game_options.cheat_mode = 3;
  }
  r.shared.options_changed = true;
  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> g(r.board.lock);
    return r.board.game_options_calls > 0;
  }));
  {
    std::lock_guard<std::mutex> g(r.board.lock);
    EXPECT_EQ(r.board.options_seen.cheat_mode, 3);
  }

  // A reset while arcade mode is off boots unseen again.
  r.shared.reset_request = true;
  ASSERT_TRUE(eventually([&] { return r.board.resets.load() == 1; }));
  EXPECT_TRUE(r.logged("Pello: off and on again at frame "));
  ASSERT_TRUE(eventually([&] { return r.logged("Pello: boot: ") && !r.shared.booting.load(); }));

  r.shared.hold = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const uint64_t held_at = r.board.frames;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(r.board.frames.load(), held_at) << "no frames while held";
  {
    std::lock_guard<std::mutex> g(r.board.lock);
    r.board.nvram_image = {4, 5, 6};
  }
  r.end();
  EXPECT_TRUE(r.shared.nvram_dirty) << "the last image is always handed over";
  EXPECT_EQ(r.shared.nvram_out, std::vector<uint8_t>({4, 5, 6}));
}

TEST(EmulationThread, TheQuitFrameHoldsTheThreadAndTheInputsReachTheBoard) {
  emulation_rig r;
  r.a.quit_after = 20;
  r.shared.input.player1 = 0x41;
  r.shared.input.cabinet = 0x08;
  r.shared.fast = true;
  r.start();
  ASSERT_TRUE(eventually([&] { return r.quits.load() > 0; }));
  EXPECT_TRUE(r.held_at_quit.load()) << "held before the quit is told";
  EXPECT_TRUE(r.shared.hold.load());
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(r.board.frames.load(), 20u);
  EXPECT_EQ(r.shared.frame_published.load(), 20u);
  r.end();
  std::lock_guard<std::mutex> g(r.board.lock);
  ASSERT_FALSE(r.board.inputs.empty());
  EXPECT_EQ(r.board.inputs.back()[0], 0x08);
  EXPECT_EQ(r.board.inputs.back()[1], 0x41);
  EXPECT_EQ(r.shared.stats.frames_run.load(), 20u);
}

TEST(EmulationThread, ARecordingRunsUpToItsLimitWhateverThePicturesQueued) {
  emulation_rig r;
  r.shared.recording = true;
  r.a.record_from = 5;
  r.shared.record_limit = 5;
  r.board.queued = 16;  // the drawing side far behind: a recording still runs
  r.start();
  ASSERT_TRUE(eventually([&] { return r.board.frames.load() == 5; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(r.board.frames.load(), 5u);
  EXPECT_FALSE(r.shared.record_started.load());
  r.shared.record_limit = 9;
  ASSERT_TRUE(eventually([&] { return r.board.frames.load() == 9; }));
  EXPECT_TRUE(r.shared.record_started.load());
}
