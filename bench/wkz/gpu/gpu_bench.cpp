// Milliseconds per picture of the second board's GPU renderer next to the
// software renderer in the same run, at render scales 1 and 2, for the
// all-commands test scene and a busy synthetic fight scene, in both drawing
// and composition modes. Each GPU picture is waited for, so the figure is
// the whole picture's time; without a GPU here it runs on the software
// Vulkan driver, and the ratio is what counts.
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "wkz/gpu/gpu_renderer.h"
#include "wkz/video/busy_packet.h"
#include "wkz/video/renderer.h"
#include "wkz/video/test_scene.h"

namespace {

SDL_GPUDevice* device() {
  static SDL_GPUDevice* d = [] {
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");  // the environment's choice comes first
    if (!SDL_Init(SDL_INIT_VIDEO)) {
      std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
      return static_cast<SDL_GPUDevice*>(nullptr);
    }
    SDL_GPUDevice* made = SDL_CreateGPUDevice(SDL_GPU_SHADERFORMAT_SPIRV, false, nullptr);
    if (!made) std::fprintf(stderr, "SDL_CreateGPUDevice: %s\n", SDL_GetError());
    return made;
  }();
  return d;
}

wkz::gpu_renderer* renderer(bool tarv) {
  static std::unique_ptr<wkz::gpu_renderer> r[2];
  auto& g = r[tarv ? 1 : 0];
  if (!g && device()) g = wkz::gpu_renderer::create(1, wkz::tarv_quirks::all(tarv), device());
  return g.get();
}

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void run(benchmark::State& state, const std::vector<wkz::frame_packet>& packets) {
  const int scale = int(state.range(0));
  const bool tarv = state.range(1) != 0;
  wkz::gpu_renderer* g = renderer(tarv);
  if (!g) {
    state.SkipWithError("no GPU renderer");
    return;
  }
  g->set_scale(scale);
  g->set_wait(true, true);
  g->reset();
  wkz::renderer c(scale, wkz::tarv_quirks::all(tarv));
  for (const auto& p : packets) {  // warm: sizes, caches, buffers
    g->apply(p, true);
    c.apply(p, true);
  }
  double gpu_total = 0, cpu_total = 0, gpu_wait = 0, pxu1_wait = 0, record = 0, dispatches = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    for (const auto& p : packets) {
      g->apply(p, true);
      const wkz::gpu_renderer::gpu_timing t = g->last_timing();
      gpu_wait += t.gpu_wait_ms;
      pxu1_wait += t.pxu1_wait_ms;
      record += t.record_ms;
      dispatches += t.dispatches;
    }
    gpu_total += ms_since(t0);
    t0 = std::chrono::steady_clock::now();
    for (const auto& p : packets) c.apply(p, true);
    cpu_total += ms_since(t0);
    benchmark::DoNotOptimize(c.picture().data());
  }
  const double n = double(state.iterations()) * double(packets.size());
  state.counters["gpu_ms_per_picture"] = gpu_total / n;
  state.counters["pxu1_wait_ms"] = pxu1_wait / n;  // the drawing
  state.counters["pxu2_wait_ms"] = gpu_wait / n;   // the composition
  state.counters["record_ms"] = record / n;
  state.counters["dispatches"] = dispatches / n;
  state.counters["cpu_ms_per_picture"] = cpu_total / n;
  state.counters["gpu_over_cpu"] = cpu_total > 0 ? gpu_total / cpu_total : 0;
  state.counters["cpu_workers"] = c.pool().threads() + 1;
}

void BM_gpu_test_scene(benchmark::State& state) {
  static const std::vector<wkz::frame_packet> scene = wkz::test_scene();
  run(state, scene);
}

void BM_gpu_busy_scene(benchmark::State& state) {
  static const std::vector<wkz::frame_packet> scene = {wkz_test::busy_packet()};
  run(state, scene);
}

}  // namespace

// Arguments: render scale; 1 for the TARV model and painter composition,
// 0 for the hardware model and per-pixel composition.
BENCHMARK(BM_gpu_test_scene)->ArgsProduct({{1, 2}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_gpu_busy_scene)->ArgsProduct({{1, 2}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();
