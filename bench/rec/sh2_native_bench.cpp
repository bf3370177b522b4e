// The SH-2 dovivailer against the interpreter on the interpreter's own
// benchmark: two SH7604s on a board-like bus running the game-like mix in
// the board's slices, both through one Rec. Prints the emulated MHz of each
// and the speed-up of native code, and the build time of a large program
// per 1,000 instructions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "cpu/sh2/two_cpus.h"
#include "mixed_loop.h"
#include "rec/sh2/sh2rec.h"
#include "speedup.h"

namespace {

using namespace sh2_bench;

struct machine {
  two_cpus m;
  std::unique_ptr<sh2rec::Rec> rec;

  machine(const uint8_t* program, size_t size, bool native) : m(program, size) {
    if (!native) return;
    rec = std::make_unique<sh2rec::Rec>();
    // The entry table a game would have: the start and every address the
    // program keeps in its literals.
    std::vector<uint32_t> entries = {0x06000000};
    for (uint32_t o = 0; o + 4 <= size; o += 4) {
      const uint32_t a = load_be<uint32_t>(&m.mem.wram_h[o]);
      if (a >= 0x06000000 && a < 0x06000000 + size) entries.push_back(a);
    }
    std::sort(entries.begin(), entries.end());
    if (!rec->build(m.mem.wram_h.data(), entries.data(), entries.size())) {
      rec.reset();
      return;
    }
    for (board_bus* b : {&m.bus0, &m.bus1})
      b->wram_written = [r = rec.get()](uint32_t o, int size) {
        if (r->marks(o, size)) r->code_written(o, size);
      };
    m.master.dovivailer = m.slave.dovivailer = rec.get();
  }
  // Emulated MHz of both CPUs over about `seconds`.
  double mhz(double seconds) {
    int64_t cycles = 0;
    const auto start = std::chrono::steady_clock::now();
    double elapsed = 0;
    do {
      for (int k = 0; k < 200; k++) cycles += m.run(board_slice);
      elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (elapsed < seconds);
    return double(cycles) / elapsed / 1e6;
  }
};

void run(benchmark::State& state, bool native) {
  machine mc(mixed_loop, sizeof mixed_loop, native);
  if (native && !mc.rec) {
    state.SkipWithError("no native code");
    return;
  }
  int64_t cycles = 0;
  for (auto _ : state) cycles += mc.m.run(board_slice);
  state.counters["emulated_MHz"] = benchmark::Counter(double(cycles) / 1e6, benchmark::Counter::kIsRate);
  state.counters["x_real_two_cpus"] = benchmark::Counter(double(cycles) / 2 / 28.636362e6, benchmark::Counter::kIsRate);
}
void BM_sh2_interpreter(benchmark::State& state) { run(state, false); }
void BM_sh2_native(benchmark::State& state) { run(state, true); }

// The figure asked for: native MHz over interpreter MHz on the same mix.
void BM_sh2_native_speedup(benchmark::State& state) {
  for (auto _ : state) {
    machine interp(mixed_loop, sizeof mixed_loop, false), native(mixed_loop, sizeof mixed_loop, true);
    if (!native.rec) {
      state.SkipWithError("no native code");
      return;
    }
    const auto [a, b] = best_of_rounds([&] { return interp.mhz(0.08); }, [&] { return native.mhz(0.08); });
    report_speedup(state, "SH-2", "MHz", a, b);
  }
}

// Analysis, wait-loop search and code generation of a large program:
// random accepted opcodes (branches thinned out as in the self-check)
// over 512 KB, with an entry every 32 bytes.
void BM_sh2_build(benchmark::State& state) {
  std::vector<uint8_t> image(0x100000, 0x09);
  uint64_t x = 88172645463325252ull;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return uint32_t(x >> 11);
  };
  for (uint32_t o = 0; o < 0x80000; o += 2) {
    uint16_t op;
    do op = uint16_t(next());
    while (!sh2rec::valid(op) || (op >= 0x8000 && op <= 0xBFFF && next() % 100 >= 30));
    image[o] = uint8_t(op >> 8);
    image[o + 1] = uint8_t(op);
  }
  std::vector<uint32_t> entries;
  for (uint32_t o = 0; o < 0x80000; o += 32) entries.push_back(0x06000000 + o);
  sh2rec::Stats st;
  for (auto _ : state) {
    sh2rec::Rec rec;
    if (!rec.build(image.data(), entries.data(), entries.size(), &st)) state.SkipWithError("build failed");
  }
  state.counters["instructions"] = double(st.instructions);
  state.counters["native"] = double(st.native);
  state.counters["code_kB"] = double(st.code_bytes) / 1024;
  state.counters["build_ms"] = st.ms;
  state.counters["ms_per_1000"] = st.ms * 1000 / double(st.instructions);
  std::printf("SH-2 dovivailer build: %.2f ms per 1,000 instructions (%zu instructions)\n",
              st.ms * 1000 / double(st.instructions), st.instructions);
}

BENCHMARK(BM_sh2_interpreter)->MinTime(1.0);
BENCHMARK(BM_sh2_native)->MinTime(1.0);
BENCHMARK(BM_sh2_build)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sh2_native_speedup)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
