// Native code against the interpreter on the mixed loop of the interpreter's
// own benchmark (integer, memory, branch and call instructions). Prints the
// emulated MHz of each and the speed-up of native code.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cpu/i960/mixed_loop.h"
#include "rec/i960rec.h"
#include "speedup.h"

namespace {

using namespace i960_bench;

// Runs one emulated i960 program twice, interpreted and as native code, and times the translator
// by itself on a large made-up program. A machine owns the memory, the CPU and, when native, the
// runtime that the CPU is pointed at after a successful build. Time is measured in emulated
// cycles: icount is loaded with a budget, execute_run() spends it, and the difference is added up.
// The speed-up case builds both machines and lets them alternate in rounds.
uint32_t read_rom(const void* ctx, uint32_t a) {
  return a + 4 <= 0x10000 ? const_cast<ram_bus*>(static_cast<const ram_bus*>(ctx))->read_dword(a) : 0;
}

// The bound is the end of the program made in BM_build_large: 0x1000 + 4 * 0x10000 = 0x41000.
// Reads beyond it give 0.
uint32_t read_large(const void* ctx, uint32_t a) {
  return a + 4 <= 0x41000 ? const_cast<ram_bus*>(static_cast<const ram_bus*>(ctx))->read_dword(a) : 0;
}

// The CPU and the runtime's page tables hold addresses inside this object, so it must stay where
// it was built.
struct machine {
  ram_bus bus;
  i960_device cpu{nullptr, "maincpu", nullptr, 25000000};
  std::unique_ptr<i960rec::runtime> rt;
  explicit machine(bool native) {
    build(bus);
    cpu.bus = &bus;
    cpu.device_start();
    cpu.device_reset();
    if (!native) return;
    rt = std::make_unique<i960rec::runtime>(&cpu);
    // Maps 256 pages of 4 KB straight onto the RAM. Pages below 0x10, that is below 0x10000, get
    // no write pointer: they are the range handed to build_native.
    for (uint32_t p = 0; p < 0x100; p++) {
      rt->read_pages[p] = bus.ram.data() + (p << 12);
      if (p >= 0x10) rt->write_pages[p] = bus.ram.data() + (p << 12);
    }
    // The runtime is attached only if the build succeeds; run() tests this pointer to tell whether
    // native code exists.
    if (i960rec::build_native(*rt, read_rom, &bus, 0x10000, {}, nullptr)) cpu.runtime = rt.get();
  }
  // Emulated MHz over about `seconds` of slices of 100,000 cycles.
  double mhz(double seconds) {
    int64_t cycles = 0;
    const auto start = std::chrono::steady_clock::now();
    double elapsed = 0;
    do {
      // Twenty slices, about 2 million cycles, pass between two readings of the clock, which keeps
      // its cost out of the figure.
      for (int k = 0; k < 20; k++) {
        cpu.icount = 100000;
        cpu.execute_run();
        // Counts what was really spent: an icount left at -3 adds 100,003.
        cycles += 100000 - cpu.icount;
      }
      elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (elapsed < seconds);
    return double(cycles) / elapsed / 1e6;
  }
};

void run(benchmark::State& state, bool native) {
  machine m(native);
  // Without this test a failed build would be timed as the interpreter under the native name.
  if (native && !m.cpu.runtime) {
    state.SkipWithError("no native code");
    return;
  }
  int64_t cycles = 0;
  for (auto _ : state) {
    m.cpu.icount = 100000;
    m.cpu.execute_run();
    cycles += 100000 - m.cpu.icount;
  }
  state.counters["MHz"] = benchmark::Counter(double(cycles) / 1e6, benchmark::Counter::kIsRate);
}

void BM_interpreter(benchmark::State& state) { run(state, false); }
void BM_native(benchmark::State& state) { run(state, true); }

// The figure asked for: native MHz over interpreter MHz on the same loop.
void BM_native_speedup(benchmark::State& state) {
  for (auto _ : state) {
    machine interp(false), native(true);
    const auto [a, b] = best_of_rounds([&] { return interp.mhz(0.08); }, [&] { return native.mhz(0.08); });
    report_speedup(state, "i960", "MHz", a, b);
  }
}

// Analysis and translation of a large program: 64K instructions in runs of
// arithmetic, loads, stores, branches and calls.
void BM_build_large(benchmark::State& state) {
  static ram_bus bus;
  const uint32_t words = 0x10000;
  uint32_t x = 12345;
  auto next = [&x] { return x = x * 1103515245u + 12345u; };
  std::vector<uint32_t> code;
  for (uint32_t k = 0; k + 1 < words; k++) {
    const uint32_t at = 0x1000 + 4 * k;
    switch (next() >> 28) {
      case 0: code.push_back(A::cobr_word(0x32, A::lit(3), g1, 16)); break;  // cmpobe +16
      // The displacement is the target less the instruction's own address, cut to 24 bits and a
      // multiple of 4: from 0x1010 to 0x1000 it is 0xFFFFF0.
      case 1: code.push_back(0x09000000u | (uint32_t(0x1000 + 4 * (next() % words) - at) & 0xFFFFFC)); break;
      case 2: code.push_back(0x0A000000u); break;                                             // ret
      case 3: code.push_back(0x90000000u | (g2 << 19) | (g12 << 14) | 0x2000 | 0x40); break;  // ld
      case 4: code.push_back(0x92000000u | (g2 << 19) | (g12 << 14) | 0x2000 | 0x44); break;  // st
      default: code.push_back(A::reg_word(0x590, A::lit(1), g0, g0)); break;                  // addo
    }
  }
  code.push_back(0x08000000u);
  bus.load(0x1000, code);
  bus.write_dword(12, 0x1000);
  i960_device cpu(nullptr, "maincpu", nullptr, 25000000);
  cpu.bus = &bus;
  i960rec::hints h;
  // One entry every 64 instructions, so 1,024 entries 0x100 bytes apart.
  for (uint32_t k = 0; k < words; k += 64) h.entries.insert(0x1000 + 4 * k);
  i960rec::native_stats st;
  for (auto _ : state) {
    // A new runtime each time, so that every pass translates from nothing.
    i960rec::runtime rt(&cpu);
    if (!i960rec::build_native(rt, read_large, &bus, 0x1000 + 4 * words, h, &st)) state.SkipWithError("build failed");
  }
  state.counters["instructions"] = double(st.instruction_count);
  state.counters["functions"] = double(st.function_count);
  state.counters["code_kB"] = double(st.code_bytes) / 1024;
  state.counters["build_ms"] = st.build_ms;
}

BENCHMARK(BM_interpreter);
BENCHMARK(BM_native);
BENCHMARK(BM_build_large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_native_speedup)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
