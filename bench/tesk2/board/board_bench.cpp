// Board frames as a multiple of real time (57.52416 frames a second) on one
// core, for the workloads of tools/boardload: the idle board, the i960
// talking to the geometry DSP, the busy board (DSP, interrupts, timers,
// sound commands over the UART, the 68000 keying 32 voices with the effects
// DSP running), and the synthetic set's scene (about 3,000 polygons a frame
// through the DSP's geometry program, the 68000's tune, the 3D unit).
//
// Board/... rows run the board's frames alone, in both UART modes (bit:
// offline; link: online) and on the interpreter and on native code.
// Scene/offline/... runs everything the offline game runs: bit mode, sound,
// and a picture made every frame. Scene/online/... is the cost of one frame
// that online play runs (and re-runs when it rolls back): link mode, no
// sound, no picture. Both print the share of each part of the board
// (measured in a second pass, so that the measuring costs nothing above).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "boardload/boardload.h"

namespace {

constexpr double frame_rate = 57.52416;

struct row {
  std::string workload;
  bool link, native, sound, picture;
  bool shares;
};

void run_row(benchmark::State& state, const row& r) {
  boardload::options o;
  o.native = r.native;
  o.link_mode = r.link;
  o.sound = r.sound;
  auto b = boardload::make_board(r.workload, o);
  if (!b) {
    state.SkipWithError("the board could not be made");
    return;
  }
  auto frame = [&] {
    b->run_frame();
    b->samples.clear();
    if (r.picture) b->render(false);
  };
  for (int i = 0; i < 5; ++i) frame();  // past the boot
  uint64_t frames = 0;
  const uint64_t dsp_before = b->dsp_cycles_total;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    frame();
    ++frames;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double n = double(frames ? frames : 1);
  state.counters["x_realtime"] = n / seconds / frame_rate;
  state.counters["ms_frame"] = seconds * 1000.0 / n;
  state.counters["dsp_cycles_frame"] = double(b->dsp_cycles_total - dsp_before) / n;
  if (!r.shares) return;

  // The parts' shares, over a few more frames with the meter on.
  board_meter m;
  b->meter = &m;
  uint64_t picture = 0;
  m.start();
  for (int i = 0; i < 20; ++i) {
    b->run_frame();
    b->samples.clear();
    if (r.picture) {
      const uint64_t t = board_meter::now();
      b->render(false);
      picture += board_meter::now() - t;
    }
  }
  m.stop();
  b->meter = nullptr;
  double total = double(picture);
  for (uint64_t t : m.ticks) total += double(t);
  if (total <= 0) return;
  static const char* const names[board_meter::parts] = {"sched_other%", "i960%", "dsp%", "m68k%", "chip%", "video3d%"};
  for (int p = 0; p < board_meter::parts; ++p) state.counters[names[p]] = 100.0 * double(m.ticks[p]) / total;
  if (r.picture) state.counters["picture%"] = 100.0 * double(picture) / total;
}

bool registered = [] {
  // One core: the picture's worker pool has no threads of its own.
  setenv("ZK2_THREADS", "1", 1);
  std::vector<std::pair<std::string, row>> rows;
  auto add = [&](const std::string& name, const row& r) { rows.push_back({name, r}); };
  auto engines = [](bool native) { return native ? "/native" : "/interp"; };
  for (bool native : {false, true}) {
    add(std::string("Scene/offline") + engines(native), {"scene", false, native, true, true, true});
    add(std::string("Scene/online") + engines(native), {"scene", true, native, false, false, true});
  }
  for (const char* w : {"idle", "dsp1", "dsp8", "dsp12"})
    for (bool link : {false, true})
      for (bool native : {false, true})
        add(std::string("Board/") + w + (link ? "/link" : "/bit") + engines(native) + "/silent",
            {w, link, native, false, false, false});
  for (const char* w : {"busy", "scene"})
    for (bool sound : {true, false})
      for (bool link : {false, true})
        for (bool native : {false, true})
          add(std::string("Board/") + w + (link ? "/link" : "/bit") + engines(native) + (sound ? "/sound" : "/silent"),
              {w, link, native, sound, false, false});
  for (const auto& [name, r] : rows) {
    const row rr = r;
    benchmark::RegisterBenchmark(name.c_str(), [rr](benchmark::State& s) {
      run_row(s, rr);
    })->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
