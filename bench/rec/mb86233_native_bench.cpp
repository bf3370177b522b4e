// MB86233 native code against the interpreter on a geometry-like program
// alone (vertices through a 3x3 matrix, in internal RAM, a counted loop):
// prints cycles a second for each and the speed-up.
#include <chrono>
#include <cstdio>
#include <vector>

#include "asm/dsp_asm.h"
#include "rec/mb86233/mb86233_native.h"
#include "speedup.h"

namespace {

using namespace dsp_asm;

// Compares two ways of running one small MB86233 program, which multiplies vertices by a matrix in
// an endless loop. Each transform_dsp holds its own device, memories and translator, and differs
// from the other kind only in whether the translator is attached. Work is handed out in slices
// through run(), which adds the cycles spent to a running total that the benchmarks turn into a
// rate.
std::vector<uint32_t> transform_program() {
  program p;
  p.label("main");
  p.emit(ldi(X0, 0x40));  // 32 vertices of 3 words in RAM A
  // 32 vertices of 3 words take 0x60 words, so the results start at 0x40 + 0x60 = 0xA0 and end at
  // 0x100, the size of the low RAM.
  p.emit(ldi(X1, 0xA0));  // their transforms after them
  p.emit(ldi(C0, 33));
  p.label("vertex");
  for (uint32_t row = 0; row < 3; row++) {
    // d = v . m[row]; the vertex pointer back to the vertex, or on to the
    // next one after the last row.
    p.emit(lab(0, 3, post_x(1), direct(row * 3)));
    p.emit(lab(8, 3, post_x(1), direct(row * 3 + 1)));
    // The steps of a row add up to 1 + 1 - 2 = 0, and those of the last row to 3, one vertex.
    p.emit(lab(13, 3, post_x(row == 2 ? 1 : -2), direct(row * 3 + 2)));
    p.emit(mov(B0, B0, 9));
    p.emit(mov(B0, B0, 12));
    p.emit(st_int(D, post_x(1)));
  }
  p.branch(C_C0, "vertex");
  // Going back to the start reloads the pointers and the counter, so a slice of any length finds
  // work. The vertices are not overwritten, so each pass computes the same results.
  p.branch(C_ALWAYS, "main");
  return p.finish();
}

// Reads give 0 and writes are dropped; the program's data lies in the arrays that transform_dsp
// hands to the device directly.
struct quiet_bus final : mb86233_bus {
  uint32_t program_read(uint32_t) override { return 0; }
  uint32_t internal_read(uint16_t) override { return 0; }
  void internal_write(uint16_t, uint32_t) override {}
  uint32_t external_read(uint16_t) override { return 0; }
  void external_write(uint16_t, uint32_t) override {}
  uint32_t io_read(uint32_t) override { return 0; }
  void io_write(uint32_t, uint32_t) override {}
};

// The device keeps pointers to the bus, the translator and the three vectors, so don't copy or
// move this object, nor resize the vectors.
struct transform_dsp {
  quiet_bus bus;
  mb86233_device d;
  rec::mb86233_jit jit;
  std::vector<uint32_t> program = std::vector<uint32_t>(4096), low = std::vector<uint32_t>(256),
                        high = std::vector<uint32_t>(512);
  uint64_t cycles = 0;
  explicit transform_dsp(bool native) {
    const auto words = transform_program();
    std::copy(words.begin(), words.end(), program.begin());
    // Small values from -3 to 3 as float bit patterns: the first vertex word, at 64, has 64 % 7 =
    // 1 and so holds -2.
    for (size_t i = 0; i < low.size(); i++) low[i] = fbits(float(i % 7) - 3.0f);
    for (size_t i = 0; i < 9; i++) high[i] = fbits(0.25f * float(i + 1));
    d.reset();
    d.bus = &bus;
    d.program = program.data();
    d.ram_low = low.data();
    d.ram_high = high.data();
    if (native) d.native.engine = &jit;
  }
  void run(int slice) {
    // Both counters start equal, so that their difference afterwards is the cycles used.
    d.icount_given = d.icount = slice;
    d.execute_run();
    cycles += uint64_t(d.icount_given - d.icount);
  }
};

double cycles_per_s(transform_dsp& t, double seconds) {
  // The same object is timed in several rounds, so cycles from earlier ones must be left out.
  const uint64_t first = t.cycles;
  const auto start = std::chrono::steady_clock::now();
  double elapsed = 0;
  do {
    for (int k = 0; k < 200; k++) t.run(500);
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  } while (elapsed < seconds);
  return double(t.cycles - first) / elapsed;
}

void BM_mb86233_interpreter(benchmark::State& state) {
  transform_dsp t(false);
  for (auto _ : state) t.run(500);
  state.SetItemsProcessed(int64_t(t.cycles));
}

void BM_mb86233_native(benchmark::State& state) {
  transform_dsp t(true);
  for (auto _ : state) t.run(500);
  state.SetItemsProcessed(int64_t(t.cycles));
}

void BM_mb86233_native_speedup(benchmark::State& state) {
  for (auto _ : state) {
    transform_dsp interp(false), native(true);
    const auto [a, b] = best_of_rounds([&] { return cycles_per_s(interp, 0.05); },
                                       [&] { return cycles_per_s(native, 0.05); });
    report_speedup(state, "MB86233", "cycles_per_s", a, b);
  }
}

BENCHMARK(BM_mb86233_interpreter)->MinTime(0.5);
BENCHMARK(BM_mb86233_native)->MinTime(0.5);
BENCHMARK(BM_mb86233_native_speedup)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
