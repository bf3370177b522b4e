// A run of the second game without its start-up: a hidden window with SDL's
// software renderer, the menu over the build's assets, and a made-up board.
#pragma once
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <memory>

#include "fake_board.h"
#include "pello/session.h"
#include "support/temp_folder.h"

// Googletest runs SetUp once before the first test and TearDown after the last, so all tests in
// the program share one window and one renderer through the static pointers.
struct session_env : ::testing::Environment {
  static inline SDL_Window* window = nullptr;
  static inline SDL_Renderer* renderer = nullptr;
  void SetUp() override {
    // The window stays hidden and never has the focus; without this hint SDL drops gamepad events
    // in that state.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) << SDL_GetError();
    window = SDL_CreateWindow("pello", 1280, 720, SDL_WINDOW_HIDDEN);
    // With no window the renderer stays null too, which is why TearDown checks each of them.
    renderer = window ? SDL_CreateRenderer(window, "software") : nullptr;
  }
  void TearDown() override {
    // A renderer goes before the window it draws to, and both before SDL_Quit.
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
  }
};
// An inline variable is one object however many test files include this header, so the environment
// is registered once, before main. Googletest owns it and deletes it.
inline ::testing::Environment* const session_env_registered = ::testing::AddGlobalTestEnvironment(new session_env);

struct session_fixture : ::testing::Test {
  temp_folder tmp;
  pello::start start;
  std::unique_ptr<pello::session> s;
  // Borrowed: the session owns the board, so this pointer is good only while the session keeps it.
  fake_board* board = nullptr;
  std::vector<std::string> toasts;

  void SetUp() override {
    tr::set(tr::lang::en);
    start.data_folder = tmp / "data";
    const char* bin = SDL_getenv("ZK_BINARY_DIR");
    start.assets_folder = std::string(bin ? bin : ".") + "/assets";
    s = std::make_unique<pello::session>(start);
    s->pello_dir = start.data_folder + "/pello";
    s->settings_path = start.data_folder + "/settings.ini";
    s->nvram_path = s->pello_dir + "/nvram.sav";
    s->coins_path = s->pello_dir + "/arcade_coins";
    s->gpu_marker_path = s->pello_dir + "/gpu-start.crashed";
    s->win.window = session_env::window;
    s->win.renderer = session_env::renderer;
    auto b = std::make_unique<fake_board>();
    // Taken before the move, which leaves b null.
    board = b.get();
    s->board = std::move(b);
    s->options.scale = s->settings.scale = 2;
    s->quit_after = -1;
  }
  void TearDown() override {
    if (s) {
      // Textures belong to a renderer, so they are released while the session still has it; only
      // then are the shared pointers taken away.
      s->release_textures();
      s->win.window = nullptr;  // the environment's
      s->win.renderer = nullptr;
      s->menu.reset();
    }
  }
  // The menu over the fixture's window.
  void with_menu() {
    // The assertion in here returns from this helper only; the calling test goes on after a
    // failure.
    s->install_menu();
    ASSERT_TRUE(s->menu_ready) << "the menu's assets did not load";
  }
  // The value of the row labelled so on the page.
  static const menu_item* find(const menu_page& p, const std::string& label) {
    // The first row with the label wins. The pointer leads into the page's own rows, so it must
    // not outlive them or a change to the list.
    for (const menu_item& r : p.rows)
      if (r.label == label) return &r;
    return nullptr;
  }
  // A missing row, or one without a value function, gives a text naming the label, so a failed
  // comparison shows which row it was.
  static std::string value(const menu_page& p, const std::string& label) {
    const menu_item* r = find(p, label);
    return r && r->value ? r->value() : "<no row " + label + ">";
  }
  static void step(const menu_page& p, const std::string& label, int by) {
    const menu_item* r = find(p, label);
    ASSERT_TRUE(r && r->change) << label;
    r->change(by);
  }
};
