// An in-between picture of the motion smoothing next to a plain one, on the
// made-up set's scene (its torus, floor and moving box) run by the board
// with native code, at render scales 1 and 2.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "synthset/synthset.h"
#include "tesk2/tesk2a.h"

namespace {

constexpr double frame_ms = 17.384;

struct scene_board {
  std::unique_ptr<tesk2a> board;
  scene_board() {
    synthset::options o = synthset::benchmark_options();
    o.moving_box = true;
    board = std::make_unique<tesk2a>(synthset::scene_set(o), true);
    board->power_on();
    board->video3d->set_smooth(true);
    board->video3d->defer_drawing(true);
    for (int i = 0; i < 60; ++i) board->run_frame();
  }
  static scene_board& get() {
    static scene_board s;
    return s;
  }
};

// Each picture after a frame of its own, so that the plain picture rasters
// a new slot and the in-between one replays a new pair.
void picture(benchmark::State& state, bool between) {
  tesk2a& b = *scene_board::get().board;
  b.set_render_scale(int(state.range(0)));
  bitmap_rgb32 out(b.pic->width() * b.pic->render_scale(), 384 * b.pic->render_scale());
  double total = 0;
  for (auto _ : state) {
    b.run_frame();
    const auto t0 = std::chrono::steady_clock::now();
    if (between)
      b.render_smooth(0.5f, out.pixels, uint64_t(out.pitch), false);
    else
      b.render_into(out.pixels, uint64_t(out.pitch), true);
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(out.pixels[out.width / 2]);
  }
  const double ms = total / double(state.iterations());
  state.counters["ms_per_picture"] = ms;
  state.counters["frame_ratio"] = ms / frame_ms;
  state.counters["polygons"] = b.video3d->polygons_shown();
}

void BM_plain_picture(benchmark::State& state) { picture(state, false); }
void BM_between_picture(benchmark::State& state) { picture(state, true); }

}  // namespace

BENCHMARK(BM_plain_picture)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_between_picture)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
