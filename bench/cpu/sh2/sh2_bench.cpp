// SH-2 interpreter speed: two SH7604s run a game-like mix (two_cpus.h).
// Reported: emulated MHz of both CPUs together and their speed as a
// multiple of real time (two CPUs at 28.636 MHz).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "mixed_loop.h"
#include "two_cpus.h"

namespace {

using namespace sh2_bench;

void BM_sh2_two_cpus_mixed_loop(benchmark::State& state) {
  two_cpus m(mixed_loop, sizeof mixed_loop);
  sh2::sh7604& master = m.master;
  static bool shown = false;
  if (!shown) {
    shown = true;
    uint64_t n = 0;
    master.step_hook = [](void* u, sh2::cpu&, uint32_t, uint16_t) { ++*static_cast<uint64_t*>(u); };
    master.step_hook_user = &n;
    master.st.icount = 100000;
    master.execute_run();
    master.step_hook = nullptr;
    std::printf("mix: %.2f cycles an instruction\n", (100000.0 - master.st.icount) / double(n));
  }
  int64_t cycles = 0;
  for (auto _ : state) cycles += m.run(board_slice);
  state.counters["emulated_MHz"] = benchmark::Counter(double(cycles) / 1e6, benchmark::Counter::kIsRate);
  state.counters["x_real_two_cpus"] = benchmark::Counter(double(cycles) / 2 / 28.636362e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_sh2_two_cpus_mixed_loop)->MinTime(1.0);

}  // namespace
