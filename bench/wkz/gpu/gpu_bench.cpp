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
#include <cstring>
#include <memory>

#include "gpu/sdl_gpu.h"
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

// The round trip that SDL 3.2's renderer makes the second game's GPU
// picture take (it draws no texture of another's making): the picture read
// back to the CPU, copied as the front end's screenshot() gives it, and
// uploaded again as SDL's "gpu" renderer uploads a streaming texture (a new
// transfer buffer and a copy pass), each waited for. Argument: the render
// scale, in 16:9.
void BM_gpu_picture_round_trip(benchmark::State& state) {
  const int scale = int(state.range(0));
  static std::unique_ptr<wkz::gpu_renderer> g;
  if (!g && device()) g = wkz::gpu_renderer::create(1, wkz::tarv_quirks::all(false), device());
  if (!g) {
    state.SkipWithError("no GPU renderer");
    return;
  }
  g->set_scale(scale);
  g->set_aspect(16.0 / 9.0);
  g->set_wait(true, true);
  g->reset();
  const wkz::frame_packet scene = wkz_test::busy_packet();
  g->apply(scene, true);
  const int w = g->width(), h = g->height();
  const uint32_t bytes = uint32_t(w) * uint32_t(h) * 4;
  SDL_GPUTexture* texture = sdl_gpu::texture_2d(device(), SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM,
                                                SDL_GPU_TEXTUREUSAGE_SAMPLER, w, h);
  if (!texture) {
    state.SkipWithError("no texture");
    return;
  }
  double back = 0, up = 0;
  for (auto _ : state) {
    state.PauseTiming();
    g->compose(scene);  // a new picture, else picture() gives the one it read last
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    const std::vector<uint32_t> pixels = g->picture();
    back += ms_since(t0);
    t0 = std::chrono::steady_clock::now();
    SDL_GPUTransferBufferCreateInfo ci{};
    ci.usage = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
    ci.size = bytes;
    SDL_GPUTransferBuffer* tb = SDL_CreateGPUTransferBuffer(device(), &ci);
    void* to = tb ? SDL_MapGPUTransferBuffer(device(), tb, false) : nullptr;
    if (!to || pixels.size() * 4 < bytes) {
      if (tb) SDL_ReleaseGPUTransferBuffer(device(), tb);
      state.SkipWithError("no upload");
      break;
    }
    std::memcpy(to, pixels.data(), bytes);
    SDL_UnmapGPUTransferBuffer(device(), tb);
    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(device());
    SDL_GPUCopyPass* pass = SDL_BeginGPUCopyPass(cmd);
    SDL_GPUTextureTransferInfo from{tb, 0, Uint32(w), Uint32(h)};
    SDL_GPUTextureRegion region{};
    region.texture = texture;
    region.w = Uint32(w), region.h = Uint32(h), region.d = 1;
    SDL_UploadToGPUTexture(pass, &from, &region, false);
    SDL_EndGPUCopyPass(pass);
    SDL_ReleaseGPUTransferBuffer(device(), tb);
    SDL_GPUFence* done = SDL_SubmitGPUCommandBufferAndAcquireFence(cmd);
    if (done) {
      SDL_WaitForGPUFences(device(), true, &done, 1);
      SDL_ReleaseGPUFence(device(), done);
    }
    up += ms_since(t0);
  }
  SDL_ReleaseGPUTexture(device(), texture);
  const double n = double(state.iterations());
  state.counters["read_back_ms"] = back / n;
  state.counters["upload_ms"] = up / n;
  state.counters["round_trip_ms"] = (back + up) / n;
  state.counters["picture_MB"] = double(bytes) / 1e6;
  state.counters["width"] = w;
  state.counters["height"] = h;
}

}  // namespace

// A fixed count: the untimed composition of each picture would make the
// benchmark's own count take minutes on the software driver.
BENCHMARK(BM_gpu_picture_round_trip)->DenseRange(1, 4)->Iterations(30)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arguments: render scale; 1 for the TARV model and painter composition,
// 0 for the hardware model and per-pixel composition.
BENCHMARK(BM_gpu_test_scene)->ArgsProduct({{1, 2}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_gpu_busy_scene)->ArgsProduct({{1, 2}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();
