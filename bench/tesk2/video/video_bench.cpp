// Rasterising a synthetic scene of textured polygons at render scales 1, 2
// and 4, on the caller alone and on the row pool, and a whole picture.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

#include "base/workers.h"
#include "tesk2/video/video_fixture.h"

namespace {

constexpr double frame_ms = 17.384;
constexpr int scene_polygons = 3000;

struct scene {
  fake_board board;
  std::unique_ptr<tesk2_video> video;
  std::unique_ptr<tesk2_picture> pic;
  scene() {
    for (int y = 0; y < 1024; ++y)
      for (int x = 0; x < 2048; ++x) fake_board::put_texel(board.tex0, x, y, uint32_t((x * 7 + y * 3) & 15));
    board.tex1 = board.tex0;
    for (int i = 0; i < 0x8000; ++i) board.luma[size_t(i)] = uint8_t(i % 63);
    for (int i = 0; i < 0x2000; ++i) board.palette[size_t(i)] = uint16_t(0x8000 | (i * 41));
    board.tile_ram[0x5006] = 1;
    for (int i = 0; i < 4096; ++i) board.tile_ram[size_t(0x2000 + i)] = uint16_t(i & 0x3FFF);
    for (size_t i = 0; i < board.char_ram.size(); ++i) board.char_ram[i] = uint16_t(i * 2654435761u >> 16);
    video = make_video(board);
    pic = std::make_unique<tesk2_picture>(*video, board.view_2d());
  }
  static scene& get() {
    static scene s;
    return s;
  }
};

void report(benchmark::State& state, double total_ms, int64_t pictures) {
  double ms = total_ms / double(pictures);
  state.counters["ms_per_picture"] = ms;
  state.counters["frame_ratio"] = ms / frame_ms;
  state.counters["polygons_per_s"] = double(scene_polygons) / (ms / 1000.0);
}

double process_cpu_ms() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Draws the scene at the state's scale into a target as a raster pass does;
// work_ms: the processor time of all threads a picture, which the other
// programs on the cores leave as it is.
template <typename Draw>
void raster(benchmark::State& state, Draw&& draw) {
  scene& s = scene::get();
  int scale = int(state.range(0));
  s.video->set_scale(scale);
  s.video->bench_make(scene_polygons);
  tesk2_renderer& r = *s.video->renderer;
  int W = 496 * scale, H = 384 * scale;
  bitmap_rgb32 target(W, H);
  double total = 0, work = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    const double c0 = process_cpu_ms();
    r.target = &target;
    draw(r, s.video->bench_list, scale, W, H);
    r.target = &r.own_picture;
    work += process_cpu_ms() - c0;
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(target.pixels[W / 2]);
  }
  report(state, total, int64_t(state.iterations()));
  state.counters["work_ms"] = work / double(state.iterations());
}

using poly_list = std::vector<tesk2_video::drawn_poly>;

// One band of every row on the caller, as a pool piece draws its rows (with
// the piece's texture cache).
void BM_raster_single(benchmark::State& state) {
  raster(state,
         [](tesk2_renderer& r, const poly_list& list, int scale, int W, int H) { r.draw_rows(list, scale, W, 0, H); });
}

// The same in bands on two threads, the caller and one pool thread, however
// many cores the process has (the process-wide pool has none on two).
void BM_raster_pool(benchmark::State& state) {
  static row_pool two(1);
  raster(state, [](tesk2_renderer& r, const poly_list& list, int scale, int W, int H) {
    r.draw_list(list, scale, W, 0, H, two);
  });
  state.counters["threads"] = two.threads() + 1;
}

// A whole picture: 2D layers, the 3D slot rasterised, composition and edge
// smoothing.
void BM_picture(benchmark::State& state) {
  scene& s = scene::get();
  int scale = int(state.range(0));
  s.pic->set_render_scale(scale);
  s.pic->edge_smoothing = 1;
  s.video->bench_make(scene_polygons);
  double total = 0;
  for (auto _ : state) {
    s.video->slots[0].list = s.video->bench_list;
    s.video->history[2] = 0;
    s.video->slots[0].pending = 1;
    auto t0 = std::chrono::steady_clock::now();
    const bitmap_rgb32& out = s.pic->render(true);
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(out.pixels[0]);
  }
  report(state, total, int64_t(state.iterations()));
}

}  // namespace

BENCHMARK(BM_raster_single)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_raster_pool)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_picture)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
