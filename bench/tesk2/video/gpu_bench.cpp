// A picture's 3D on the GPU back-end next to the CPU rasteriser, in the same
// run, at render scales 1, 2 and 4: the scene of the start-up check (1500
// textured polygons). The CPU draws on the row pool as the picture code
// does; the GPU draws into a target and finishes it, as the picture path
// does (the target copied to memory for the renderer), the exact and the
// fast way. On the software Vulkan driver the ratio is what counts.
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <chrono>
#include <memory>

#include "tesk2/video/gpu/gpu3d_sdl.h"
#include "gpu_scene.h"

namespace {

struct gpu_scene_state {
  fake_board board;
  std::unique_ptr<tesk2_video> video;
  std::unique_ptr<gpu3d> backend;
  std::vector<gpu3d_poly> polys;
  gpu_scene_state() {
    SDL_Init(SDL_INIT_VIDEO);
    gpu_scene::fill_memories(board, 1);
    video = make_video(board);
    backend = gpu3d_create_sdl_gpu(nullptr);
  }
  static gpu_scene_state& get() {
    static gpu_scene_state s;
    return s;
  }
  void scene(int scale) {
    video->set_scale(scale);
    video->bench_make(1500);
    video->bench_export(polys);
    gpu3d_rams rams;
    video->gpu_rams(rams);
    if (backend) backend->set_rams(rams);
  }
  double cpu_ms() { return video->bench_cpu(0, 1); }
};

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_3d_cpu(benchmark::State& state) {
  gpu_scene_state& s = gpu_scene_state::get();
  s.scene(int(state.range(0)));
  double total = 0;
  int64_t n = 0;
  for (auto _ : state) total += s.cpu_ms(), ++n;
  state.counters["ms_per_picture"] = total / double(n);
}

void gpu_picture(benchmark::State& state, int fast) {
  gpu_scene_state& s = gpu_scene_state::get();
  if (!s.backend) {
    state.SkipWithError("no GPU back-end here");
    return;
  }
  const int scale = int(state.range(0));
  s.scene(scale);
  s.backend->set_fast(fast);
  gpu3d_target t;
  t.width = s.video->picture_width() * scale;
  t.height = 384 * scale;
  t.scale = scale;
  if (!s.backend->make_targets(t.width, t.height, 1)) {
    state.SkipWithError("no targets");
    return;
  }
  double cpu = 0;
  for (int i = 0; i < 3; ++i) cpu += s.cpu_ms();  // the CPU's time of the same picture, in the same run
  cpu /= 3;
  double total = 0;
  int64_t n = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!s.backend->draw(s.polys.data(), s.polys.size(), t, 0) || !s.backend->finish(nullptr, nullptr)) {
      state.SkipWithError("a picture failed");
      return;
    }
    total += ms_since(t0);
    ++n;
  }
  const double ms = total / double(n);
  state.counters["ms_per_picture"] = ms;
  state.counters["cpu_ms_per_picture"] = cpu;
  state.counters["gpu_over_cpu"] = ms / cpu;
}

void BM_3d_gpu_exact(benchmark::State& state) { gpu_picture(state, 0); }
void BM_3d_gpu_fast(benchmark::State& state) { gpu_picture(state, 1); }

BENCHMARK(BM_3d_cpu)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_3d_gpu_exact)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_3d_gpu_fast)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
