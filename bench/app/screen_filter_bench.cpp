// The colour transform over one 1x picture (496 x 384) on the worker pool,
// and the glass made for a 1080-row window.
#include <benchmark/benchmark.h>

#include <vector>

#include "frame/screen_filter.h"

namespace {

void BM_ColourTransformPicture(benchmark::State& state) {
  std::vector<uint32_t> px(496 * 384);
  for (size_t i = 0; i < px.size(); ++i) px[i] = 0xFF000000u | uint32_t(i * 2654435761u & 0xFFFFFFu);
  colour_pass c;
  c.prepare(int(state.range(0)), 120, 90);
  for (auto _ : state) {
    c.apply_all(px.data(), 496, 384, 496);
    benchmark::DoNotOptimize(px.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(px.size()));
}
BENCHMARK(BM_ColourTransformPicture)->Arg(1)->Arg(5)->UseRealTime();

void BM_GlassPixels(benchmark::State& state) {
  std::vector<uint32_t> out;
  for (auto _ : state) {
    glass_pixels(out, 1440, 1080, int(state.range(0)), true);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_GlassPixels)->Arg(1)->Arg(2)->UseRealTime();

}  // namespace
