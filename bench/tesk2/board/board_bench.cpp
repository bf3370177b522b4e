// Board frames as a multiple of real time (57.52416 frames a second), for
// the workloads of tools/boardload: the idle board, the i960 talking to the
// geometry DSP, and the busy board (DSP, interrupts, timers, sound commands
// over the UART, the 68000 keying 32 voices with the effects DSP running).
// Every row runs in both UART modes (bit: offline; link: online) and on the
// interpreter and on native code. "ms/frame" is the cost of one board frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "boardload/boardload.h"

namespace {

constexpr double frame_rate = 57.52416;

struct row {
  std::string workload;
  bool link, native, sound;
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
  for (int i = 0; i < 5; ++i) b->run_frame();  // past the boot
  b->samples.clear();
  uint64_t frames = 0;
  const uint64_t dsp_before = b->dsp_cycles_total;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    b->run_frame();
    b->samples.clear();
    ++frames;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double n = double(frames ? frames : 1);
  state.counters["x_realtime"] = n / seconds / frame_rate;
  state.counters["ms_frame"] = seconds * 1000.0 / n;
  state.counters["dsp_cycles_frame"] = double(b->dsp_cycles_total - dsp_before) / n;
}

bool registered = [] {
  std::vector<row> rows;
  for (const char* w : {"idle", "dsp1", "dsp8", "dsp12"})
    for (bool link : {false, true})
      for (bool native : {false, true}) rows.push_back({w, link, native, false});
  for (bool sound : {true, false})
    for (bool link : {false, true})
      for (bool native : {false, true}) rows.push_back({"busy", link, native, sound});
  for (const row& r : rows) {
    const std::string name = "Board/" + r.workload + (r.link ? "/link" : "/bit") +
                             (r.native ? "/native" : "/interp") + (r.sound ? "/sound" : "/silent");
    benchmark::RegisterBenchmark(name.c_str(), [r](benchmark::State& s) { run_row(s, r); })
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
