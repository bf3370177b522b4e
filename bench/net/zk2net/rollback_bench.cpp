// What a rollback costs on the first board, as an online match runs it: the
// made-up set's game-like scene (the board workloads' "scene": about 3,000
// polygons a frame through the geometry DSP, 2D layers, sound commands),
// native code, link mode, the board drawing as the program sets it up for
// a match (the motion smoothing recording every frame, the 3D deferred
// while the scene sync is on, the frames run again never drawn), the
// adapter's save and load into a ring of reused slots. One iteration is a
// rollback of 8 frames (a load, then 8 frames of which the 7 after the
// first are saved again, as when all were guesses), the new frame run
// forward after it, and that frame's picture as the pass shows it.
//
// Rows: the scene sync on and off (--no-scene-sync), the whole process
// pinned to 2 or 4 cores or on all of them. Time is wall time, CPU the
// time of all the process's threads. The counters split the iteration,
// and give the shares of the rollback's parts (a second pass with the
// board's meter on).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "net/zk2net/adapter.h"
#include "net/zk2net/match_board.h"
#include "support/temp_folder.h"

namespace {

constexpr int depth = 8;
constexpr double frame_ms = 17.38400004450304;

double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU time of every thread of the process.
double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Every thread of the process on `cores` of the CPUs it started with (0:
// all of them); threads made later take their maker's set.
class pinned {
 public:
  explicit pinned(int cores) {
    CPU_ZERO(&start_);
    if (sched_getaffinity(0, sizeof start_, &start_) != 0 || cores <= 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    int n = 0;
    for (int c = 0; c < CPU_SETSIZE && n < cores; ++c)
      if (CPU_ISSET(c, &start_)) CPU_SET(c, &set), ++n;
    ok_ = n == cores && apply(set);
    changed_ = true;
  }
  ~pinned() {
    if (changed_) apply(start_);
  }
  bool ok() const { return ok_; }

 private:
  static bool apply(const cpu_set_t& set) {
    DIR* d = opendir("/proc/self/task");
    if (!d) return false;
    bool all = true;
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      const pid_t tid = pid_t(std::atoi(e->d_name));
      all = sched_setaffinity(tid, sizeof set, &set) == 0 && all;
    }
    closedir(d);
    return all;
  }
  cpu_set_t start_;
  bool ok_ = true, changed_ = false;
};

const uint16_t words[2] = {0x0101, 0x0202};

// A match's board and adapter, the ring of saved states and the new
// frame's picture.
struct match {
  match(tesk2a& board, zk2net::Adapter& adapter) : b(board), a(adapter) {}
  tesk2a& b;
  zk2net::Adapter& a;
  std::vector<std::vector<uint8_t>> ring = std::vector<std::vector<uint8_t>>(9);  // for a rollback limit of 7
  bitmap_rgb32 shown;
  uint32_t frame = 0;
  double forward_ms = 0, picture_ms = 0, save_ms = 0;
  uint64_t state_ticks = 0;  // the rollbacks' saves and loads, on the board meter's clock
};

// The new frame, drawn as the pass's last (run_online_frames), and its picture.
void forward(match& m) {
  m.a.save(m.ring[m.frame % m.ring.size()]);
  const double t0 = now_ms();
  m.b.draw_flag = 1;
  m.a.advance(words, false);
  const double t1 = now_ms();
  m.b.render_into(m.shown.pixels, uint64_t(m.shown.pitch), true);
  m.forward_ms += t1 - t0;
  m.picture_ms += now_ms() - t1;
  ++m.frame;
}

// A rollback of `depth` frames (a function of its own, for profilers).
[[gnu::noinline]] void rollback(match& m) {
  const uint32_t r = m.frame - depth;
  uint64_t t = board_meter::now();
  m.a.load(m.ring[r % m.ring.size()]);
  m.state_ticks += board_meter::now() - t;
  for (uint32_t i = r; i < m.frame; ++i) {
    if (i != r) {
      const double s0 = now_ms();
      t = board_meter::now();
      m.a.save(m.ring[i % m.ring.size()]);
      m.state_ticks += board_meter::now() - t;
      m.save_ms += now_ms() - s0;
    }
    m.a.advance(words, true);
  }
}

void BM_RollbackDepth8(benchmark::State& state) {
  const bool scene_sync = state.range(0) != 0;
  const int cores = int(state.range(1));
  temp_folder tmp;
  std::string error;
  if (!match_board::write_set(tmp.path, error, true, synthset::benchmark_options())) {
    state.SkipWithError(error.c_str());
    return;
  }
  auto b = match_board::make_board(tmp.path, true, error);
  if (!b) {
    state.SkipWithError(error.c_str());
    return;
  }
  if (!b->has_native()) {
    state.SkipWithError("no native code");
    return;
  }
  // The program's board: link mode and the smoothing recording
  // (set_up_board), the 3D deferred with the scene sync (main_loop).
  b->link_mode_request = true;
  b->video3d->set_smooth(true);
  b->video3d->defer_drawing(scene_sync);
  zk2net::Adapter a(*b);
  a.before_state = [&] { b->render_wait(); };
  if (!a.begin(a.host_blob(0))) {
    state.SkipWithError("the adapter couldn't begin");
    return;
  }
  const pinned pin(cores);
  if (!pin.ok()) {
    state.SkipWithError("the process couldn't be pinned");
    return;
  }
  match m(*b, a);
  m.shown.allocate(b->pic->width() * b->pic->render_scale(), 384 * b->pic->render_scale());
  for (int i = 0; i < 120; ++i) forward(m);
  m.forward_ms = m.picture_ms = 0;

  double rollback_ms = 0, rollback_cpu = 0;
  uint64_t rollbacks = 0, rasterised = 0;
  for (auto _ : state) {
    const uint64_t drawn = b->video3d->raster_runs;
    const double t0 = now_ms(), c0 = cpu_ms();
    rollback(m);
    rollback_ms += now_ms() - t0;
    rollback_cpu += cpu_ms() - c0;
    rasterised += b->video3d->raster_runs - drawn;
    ++rollbacks;
    forward(m);
  }
  const double n = double(rollbacks ? rollbacks : 1);
  state.counters["state MB"] = double(m.ring[0].size()) / 1e6;
  state.counters["rollback ms"] = rollback_ms / n;
  state.counters["rollback cpu ms"] = rollback_cpu / n;
  state.counters["% of a frame"] = rollback_ms / n / frame_ms * 100;
  state.counters["saves ms"] = m.save_ms / n;
  state.counters["new frame ms"] = m.forward_ms / n;
  state.counters["picture ms"] = m.picture_ms / n;
  state.counters["rasterised"] = double(rasterised) / n;

  // The rollback's parts, over a few more with the board's meter on: the
  // board by processor, the video's frame timers (the list's parse, the
  // smoothing's recording, the frame's end) and the adapter's saves and
  // loads (which the meter charges to `other`).
  board_meter meter;
  m.state_ticks = 0;
  for (int k = 0; k < 10; ++k) {
    b->meter = &meter;
    meter.start();
    rollback(m);
    meter.stop();
    b->meter = nullptr;
    forward(m);
  }
  double total = 0;
  for (uint64_t t : meter.ticks) total += double(t);
  if (total <= 0) return;
  static const char* const names[board_meter::parts] = {"sched_other%", "i960%", "dsp%", "m68k%", "chip%", "video3d%"};
  for (int p = 0; p < board_meter::parts; ++p) state.counters[names[p]] = 100.0 * double(meter.ticks[p]) / total;
  state.counters["sched_other%"] = 100.0 * (double(meter.ticks[board_meter::other]) - double(m.state_ticks)) / total;
  state.counters["save+load%"] = 100.0 * double(m.state_ticks) / total;
}

}  // namespace

BENCHMARK(BM_RollbackDepth8)
    ->ArgNames({"scene_sync", "cores"})
    ->ArgsProduct({{1, 0}, {2, 4, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
