// A menu over an offscreen SDL window with the software renderer and the
// build's assets folder.
#pragma once

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "menu/menu.h"
#include "menu/menu_backend.h"
#include "tr/tr.h"

// Owns the window, renderer and menu of one test. The hooks set in the constructor capture this,
// which holds because the struct can be neither copied (unique_ptr member) nor moved (declared
// destructor).
struct menu_env {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  std::unique_ptr<game_menu> owned = std::make_unique<game_menu>();
  // Must stay declared after owned: members are initialised in order of declaration.
  game_menu& menu = *owned;
  // What the menu is told when it asks whether the left button is held. Made-up events don't
  // change SDL's own mouse state, so tests set this along with them.
  bool left_down = false;
  std::vector<std::string> log;

  // Failures don't throw; tests assert init_ok before going on. clock_ms and init_ok are declared
  // further down but already have their initial values when this body runs.
  explicit menu_env(int w = 1280, int h = 720, bool with_init = true) {
    SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD);
    window = SDL_CreateWindow("menu test", w, h, 0);
    renderer = window ? SDL_CreateRenderer(window, "software") : nullptr;
    menu.left_button_down = [this] { return left_down; };
    // Set before init, so that the menu reads the test's clock from the start.
    set_menu_clock([this] { return clock_ms; });
    set_menu_log_sink([this](const std::string& s) { log.push_back(s); });
    if (with_init) init_ok = menu.init(window, renderer, assets());
    if (init_ok) frame();
  }
  ~menu_env() {
    // These hooks are set through free functions and point into this object, so they are cleared
    // before it goes away.
    set_menu_clock(nullptr);
    set_menu_log_sink(nullptr);
    owned.reset();  // the engine shuts the UI layer down before the window goes
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
  }
  // Without ZK_BINARY_DIR the folder is looked for under the working directory.
  static std::string assets() {
    const char* b = std::getenv("ZK_BINARY_DIR");
    return std::string(b ? b : ".") + "/assets";
  }
  // The overlay's clock: the test's, one frame's time a frame, so that a
  // busy machine shows the same.
  uint64_t clock_ms = 1000;
  void frame() {
    // Moved before render, so the frame is drawn at the new time: 1017 after the constructor's
    // frame, 1034 after the next.
    clock_ms += 17;
    SDL_SetRenderDrawColor(renderer, 30, 60, 90, 255);
    SDL_RenderClear(renderer);
    menu.render(false);
  }
  Rml::Element* el(Rml::ElementDocument* d, const char* id) { return d ? d->GetElementById(id) : nullptr; }
  Rml::ElementDocument* menu_doc() { return menu.backend->menu_doc; }
  Rml::ElementDocument* overlay() { return menu.backend->overlay_doc; }
  bool init_ok = false;
};

inline SDL_Event key(SDL_Scancode sc, bool repeat = false, bool down = true) {
  // Only the fields below are filled; the keycode stays 0, so the menu can tell keys apart by
  // scancode alone.
  SDL_Event e{};
  e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
  e.key.scancode = sc;
  e.key.repeat = repeat;
  e.key.down = down;
  return e;
}

inline SDL_Event pad_button(SDL_GamepadButton b, bool down = true) {
  SDL_Event e{};
  e.type = down ? SDL_EVENT_GAMEPAD_BUTTON_DOWN : SDL_EVENT_GAMEPAD_BUTTON_UP;
  e.gbutton.button = Uint8(b);
  e.gbutton.down = down;
  return e;
}

inline SDL_Event pad_axis(SDL_GamepadAxis a, int v) {
  SDL_Event e{};
  e.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
  e.gaxis.axis = Uint8(a);
  e.gaxis.value = Sint16(v);
  return e;
}

// Motion and button data are different members of the SDL_Event union, so the position must go
// into the one that matches the type. Any type but motion is filled in as a button event.
inline SDL_Event mouse(Uint32 type, float x, float y, Uint8 button = SDL_BUTTON_LEFT) {
  SDL_Event e{};
  e.type = type;
  if (type == SDL_EVENT_MOUSE_MOTION) {
    e.motion.x = x;
    e.motion.y = y;
  } else {
    e.button.x = x;
    e.button.y = y;
    e.button.button = button;
    e.button.down = type == SDL_EVENT_MOUSE_BUTTON_DOWN;
  }
  return e;
}

inline SDL_Event wheel(float x, float y) {
  SDL_Event e{};
  e.type = SDL_EVENT_MOUSE_WHEEL;
  e.wheel.x = x;
  e.wheel.y = y;
  return e;
}

// A row stepping an int between lo and hi (stopping at the ends).
inline menu_item int_row(const std::string& label, int& v, int lo, int hi, std::string id = {}) {
  menu_item r;
  r.label = label;
  r.id = std::move(id);
  // Holds v by reference, so v must be alive whenever the row is drawn or changed.
  r.value = [&v] { return std::to_string(v); };
  // With v at 9 and hi at 9, a step of +1 gives min(9, 10) = 9, so the row itself never wraps.
  r.change = [&v, lo, hi](int d) { v = std::max(lo, std::min(hi, v + d)); };
  return r;
}

inline menu_item plain_row(const std::string& label, std::function<void()> act = {}, std::string id = {}) {
  menu_item r;
  r.label = label;
  // Without act this stays an empty function, and the row has nothing to run.
  r.activate = std::move(act);
  r.id = std::move(id);
  return r;
}

inline menu_item info_row(const std::string& label) {
  menu_item r;
  r.label = label;
  r.info = true;
  return r;
}

// The root page as the application builds it, with inert rows.
inline menu_page sample_root() {
  menu_page p;
  struct {
    tr::text label, help;
  } rows[] = {
      {tr::M_RESUME, tr::M_RESUME_HELP},     {tr::P_DISPLAY, tr::M_DISPLAY_HELP}, {tr::P_SOUND, tr::M_SOUND_HELP},
      {tr::P_GAME, tr::M_GAME_HELP},         {tr::M_ARCADE, tr::M_ARCADE_HELP},   {tr::P_ONLINE, tr::M_ONLINE_HELP},
      {tr::P_CONTROLS, tr::M_CONTROLS_HELP}, {tr::P_CHEATS, tr::M_CHEATS_HELP},   {tr::M_QUIT, tr::M_QUIT_HELP}};
  for (auto& r : rows) {
    menu_item i;
    i.label = tr::get(r.label);
    i.help = tr::get(r.help);
    // Inert but not empty, unlike the default of plain_row, so each row still has an action.
    i.activate = [] {};
    p.rows.push_back(i);
  }
  return p;
}
