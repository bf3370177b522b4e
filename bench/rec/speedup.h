// The speeds of an interpreter and of native code from interleaved rounds,
// the best of each: a speed-up figure that holds on a machine others load.
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

template <typename Interp, typename Native>
std::pair<double, double> best_of_rounds(Interp&& interp, Native&& native, int rounds = 6) {
  double a = 0, b = 0;
  for (int round = 0; round < rounds; round++) {
    a = std::max(a, interp());
    b = std::max(b, native());
  }
  return {a, b};
}

// Both speeds (in `unit`) and the speed-up among the counters, and the
// speed-up printed for `what`.
inline void report_speedup(benchmark::State& state, const char* what, const char* unit, double interp, double native) {
  const double ratio = interp > 0 ? native / interp : 0;
  state.counters[std::string("interpreter_") + unit] = interp;
  state.counters[std::string("native_") + unit] = native;
  state.counters["speedup"] = ratio;
  std::printf("%s native speed-up over the interpreter: %.2fx\n", what, ratio);
}
