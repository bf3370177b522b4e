// Milliseconds per picture of the second board's software renderer at
// render scales 1, 2 and 4 on its workers, for the all-commands test scene
// and a busy synthetic fight scene, in both drawing and composition modes.
#include <benchmark/benchmark.h>

#include <chrono>

#include "wkz/video/busy_packet.h"
#include "wkz/video/renderer.h"
#include "wkz/video/test_scene.h"

namespace {

constexpr double frame_ms = 1000.0 / 60.0;

void run(benchmark::State& state, const std::vector<wkz::frame_packet>& packets) {
  const int scale = int(state.range(0));
  const bool tarv = state.range(1) != 0;
  wkz::renderer r(scale, wkz::tarv_quirks::all(tarv));
  for (const auto& p : packets) r.apply(p, true);  // warm: sizes, caches
  double total = 0, pxu1 = 0, pxu2 = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (const auto& p : packets) {
      r.apply(p, true);
      pxu1 += r.last_timing().first;
      pxu2 += r.last_timing().second;
    }
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(r.picture().data());
  }
  const double n = double(state.iterations()) * double(packets.size());
  state.counters["ms_per_picture"] = total / n;
  state.counters["pxu1_ms"] = pxu1 / n;
  state.counters["pxu2_ms"] = pxu2 / n;
  state.counters["frame_ratio"] = total / n / frame_ms;
  state.counters["workers"] = r.pool().threads() + 1;
}

void BM_test_scene(benchmark::State& state) {
  static const std::vector<wkz::frame_packet> scene = wkz::test_scene();
  run(state, scene);
}

void BM_busy_scene(benchmark::State& state) {
  static const std::vector<wkz::frame_packet> scene = {wkz_test::busy_packet()};
  run(state, scene);
}

}  // namespace

// Arguments: render scale; 1 for the TARV model and painter composition,
// 0 for the hardware model and per-pixel composition.
BENCHMARK(BM_test_scene)->ArgsProduct({{1, 2, 4}, {1, 0}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_busy_scene)->ArgsProduct({{1, 2, 4}, {1, 0}})->Unit(benchmark::kMillisecond);
