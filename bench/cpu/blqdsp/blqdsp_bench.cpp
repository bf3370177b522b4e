// BLQ DSP interpreter speed on a geometry-like program
// (geometry_program.h) run forever in slices. Reported: DSP steps
// (instructions) per second and the speed as a multiple of real time at
// 14.318 MHz.
#include "geometry_program.h"

namespace {

void BM_blqdsp_geometry_loop(benchmark::State& state) {
  blqdsp_bench::geometry_dsp d(false);
  blqdsp_bench::run_geometry(state, d);
}
BENCHMARK(BM_blqdsp_geometry_loop)->MinTime(0.5);

}  // namespace
