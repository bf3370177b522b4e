// Speed of the i960 interpreter on a mixed loop of integer, memory, branch
// and call instructions. Prints emulated MIPS and the equivalent clock in
// MHz (the real part runs at 25 MHz).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "cpu/i960/mixed_loop.h"

namespace {

using namespace i960_bench;

void BM_interpreter_mixed_loop(benchmark::State& state) {
  ram_bus bus;
  build(bus);
  i960_device cpu(nullptr, "maincpu", nullptr, 25000000);
  cpu.bus = &bus;
  cpu.device_start();
  cpu.device_reset();
  // Instructions per loop iteration, counted once with the hook between two
  // passes of the loop head 100 iterations apart.
  const uint32_t head = 0x1000 + 12;
  uint64_t counted = 0, heads = 0;
  cpu.instruction_hook = [&](uint32_t a) {
    if (a == head) heads++;
    if (heads >= 1 && heads <= 100) counted++;
  };
  while (heads <= 100) {
    cpu.icount = 1000;
    cpu.execute_run();
  }
  cpu.instruction_hook = nullptr;
  const double per_iteration = double(counted) / 100.0;
  const uint32_t first = cpu.regs[g0];
  int64_t cycles = 0;
  for (auto _ : state) {
    cpu.icount = 100000;
    cpu.execute_run();
    cycles += 100000 - cpu.icount;
  }
  const double iterations = double(cpu.regs[g0] - first);
  state.counters["MIPS"] = benchmark::Counter(iterations * per_iteration / 1e6, benchmark::Counter::kIsRate);
  state.counters["MHz"] = benchmark::Counter(double(cycles) / 1e6, benchmark::Counter::kIsRate);
  state.counters["x_real_25MHz"] = benchmark::Counter(double(cycles) / 25e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_interpreter_mixed_loop);

}  // namespace
