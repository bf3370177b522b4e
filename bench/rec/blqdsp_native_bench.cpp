// BLQ DSP native code against the interpreter on the interpreter's own
// geometry-like program; prints the speed-up and the translation time of
// one program.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "cpu/blqdsp/geometry_program.h"
#include "rec/blqdsp/blqdsp_native.h"
#include "speedup.h"

namespace {

using namespace blqdsp_bench;

// Runs the same DSP program interpreted and as native code. Two benchmarks report each speed by
// itself through run_geometry; the third times both in turn with steps_per_s and reports the pair
// along with the mean translation time.
void BM_blqdsp_interpreter(benchmark::State& state) {
  geometry_dsp d(false);
  run_geometry(state, d);
}

void BM_blqdsp_native(benchmark::State& state) {
  // Installed before the DSP is made, because geometry_dsp's constructor already calls set_native.
  wkz::install_blqdsp_native();
  geometry_dsp d(true);
  run_geometry(state, d);
}

// Steps a second over about `seconds` of slices.
double steps_per_s(geometry_dsp& d, double seconds) {
  // The same DSP is measured again and again, so just the steps added during this call count.
  const uint64_t first = d.port->instructions();
  const auto start = std::chrono::steady_clock::now();
  double elapsed = 0;
  do {
    // 200 slices are 100,000 cycles between clock reads, which keeps the clock's own cost small.
    // The do loop runs at least one batch even for a tiny `seconds`.
    for (int k = 0; k < 200; k++) d.link.run(500);
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  } while (elapsed < seconds);
  return double(d.port->instructions() - first) / elapsed;
}

void BM_blqdsp_native_speedup(benchmark::State& state) {
  wkz::install_blqdsp_native();
  for (auto _ : state) {
    geometry_dsp interp(false), native(true);
    const auto [a, b] = best_of_rounds([&] { return steps_per_s(interp, 0.05); },
                                       [&] { return steps_per_s(native, 0.05); });
    report_speedup(state, "BLQ DSP", "steps_per_s", a, b);
    const auto* runner = dynamic_cast<const wkz::blqdsp_native*>(
        dynamic_cast<blqdsp_cpu_device&>(native.port->device()).native_runner);
    // A runner of another type gives 0, and max keeps the division valid when nothing was made: 3
    // ms over 2 programs is 1.5.
    state.counters["translate_ms"] = runner ? runner->ms / double(std::max<uint64_t>(runner->made, 1)) : 0;
  }
}

BENCHMARK(BM_blqdsp_interpreter)->MinTime(0.5);
BENCHMARK(BM_blqdsp_native)->MinTime(0.5);
// One iteration is enough, as the body does its own timed rounds.
BENCHMARK(BM_blqdsp_native_speedup)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
