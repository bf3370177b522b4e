// The main loop's own cost per pass with a board that does nothing: events,
// the pace, the picture upload and the present, as a share of a 17.384 ms
// board frame.
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <cstdlib>
#include <memory>

#include "app/board_port.h"
#include "app/display.h"
#include "app/main_loop.h"
#include "app/render.h"

namespace {

struct loop_fixture {
  std::unique_ptr<game_board> board = null_board();
  app_settings s;
  bool dirty = false;
  display screen;
  std::unique_ptr<render_frame> render;
  std::unique_ptr<main_loop> loop;
  bool ok = false;

  loop_fixture() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (!SDL_Init(SDL_INIT_VIDEO)) return;
    s.window_scale = 1;  // the present copies no more than the picture
    s.scale = 1;
    std::string why;
    if (!screen.open(s, false, why) || !screen.create_renderer(why)) return;
    render = std::make_unique<render_frame>(screen, *board, s, dirty);
    if (!render->start(false, 1, why)) return;
    loop_options o;
    o.hidden = true;
    o.pass_floor = false;
    o.game_thread = false;
    loop = std::make_unique<main_loop>(*board, *render, nullptr, s, dirty, nullptr, o);
    ok = true;
  }
  ~loop_fixture() {
    loop.reset();
    render.reset();
    screen.close();
    SDL_Quit();
  }
};

// The wall time of a pass as a share of a board frame.
void report(benchmark::State& state, uint64_t total_ns) {
  if (state.iterations() == 0) return;
  state.counters["frame_share_pct"] = double(total_ns) / double(state.iterations()) / 17384000.0 * 100.0;
}

void BM_PassWithAFrame(benchmark::State& state) {
  loop_fixture f;
  if (!f.ok) {
    state.SkipWithError("no offscreen video");
    return;
  }
  uint64_t total = 0;
  for (auto _ : state) {
    f.loop->clock.owed = double(f.loop->clock.done) + 1.0;  // one frame owed
    const uint64_t t0 = SDL_GetTicksNS();
    f.loop->clock.last = t0;
    f.loop->pass();
    total += SDL_GetTicksNS() - t0;
  }
  report(state, total);
}
BENCHMARK(BM_PassWithAFrame)->Unit(benchmark::kMicrosecond);

void BM_IdlePass(benchmark::State& state) {
  loop_fixture f;
  if (!f.ok) {
    state.SkipWithError("no offscreen video");
    return;
  }
  uint64_t total = 0;
  for (auto _ : state) {
    f.loop->clock.owed = double(f.loop->clock.done);
    const uint64_t t0 = SDL_GetTicksNS();
    f.loop->clock.last = t0;
    f.loop->pass();
    total += SDL_GetTicksNS() - t0;
  }
  report(state, total);
}
BENCHMARK(BM_IdlePass)->Unit(benchmark::kMicrosecond);

}  // namespace
