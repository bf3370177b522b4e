// The menu's per-frame costs: an unchanged overlay, a rebuild of a page of
// rows, and a whole frame drawn with the software renderer.
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <cstdlib>
#include <string>

#include "menu/menu.h"
#include "tr/tr.h"

namespace {
// Each benchmark makes its own menu on an offscreen window with SDL's software renderer, sets it
// up outside the timed loop, and then repeats one kind of frame work on it. The destructor takes
// everything down again, so no menu state passes from one benchmark to the next.
struct setup {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  game_menu* menu = nullptr;
  setup() {
    // The hint has to come before SDL_Init, which picks the video driver.
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    SDL_Init(SDL_INIT_VIDEO);
    window = SDL_CreateWindow("bench", 1280, 720, 0);
    renderer = SDL_CreateRenderer(window, "software");
    menu = new game_menu();
    const char* b = std::getenv("ZK_BINARY_DIR");
    std::string assets = std::string(b ? b : ".") + "/assets";
    menu->init(window, renderer, assets);
  }
  ~setup() {
    // The menu goes first, while the renderer and window it was given still exist.
    delete menu;
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
  }
};

menu_page page(int& v) {
  menu_page p;
  p.title = "Bench";
  for (int i = 0; i < 10; ++i) {
    menu_item r;
    r.label = "Row " + std::to_string(i);
    // Both lambdas hold the caller's v by reference, so v must be alive whenever they are called.
    // All ten rows print the same v, so one change alters every row's text.
    r.value = [&v] { return std::to_string(v); };
    r.change = [&v](int d) { v += d; };
    p.rows.push_back(r);
  }
  return p;
}
}  // namespace

static void BM_unchanged_overlay(benchmark::State& state) {
  setup s;
  // Set once before timing, so even the first timed call repeats a text already there.
  s.menu->set_notice("Waiting", "for the other side", "");
  for (auto _ : state) {
    s.menu->set_notice("Waiting", "for the other side", "");
    s.menu->set_banner("", "", "");
    s.menu->place_note(false);
  }
}
BENCHMARK(BM_unchanged_overlay);

static void BM_rebuild_page(benchmark::State& state) {
  setup s;
  int v = 0;
  s.menu->open(page(v));
  for (auto _ : state) {
    s.menu->change(1);
    s.menu->render(false);
  }
}
BENCHMARK(BM_rebuild_page);

static void BM_frame_menu_open(benchmark::State& state) {
  setup s;
  int v = 0;
  s.menu->open(page(v));
  // Nothing changes v here, so the rows keep the same values from frame to frame.
  for (auto _ : state) {
    SDL_RenderClear(s.renderer);
    s.menu->render(false);
  }
}
BENCHMARK(BM_frame_menu_open);
