// The window of either game: opened where it was last left, fullscreen in
// two ways, sized by a window scale of whole multiples of its picture, and
// its output read back for recordings and shots.
#pragma once
#include <SDL3/SDL.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frame/settings.h"

// Where a saved window goes: the display that holds it whole keeps its place;
// else the display it overlaps most (the first usable one, the primary while
// no overlap is found) with the window centred on it.
struct window_place {
  bool found = false;
  int x = 0, y = 0, w = 0, h = 0;
  bool centred = false;
};
window_place place_window(const SDL_Rect& saved, const std::vector<SDL_Rect>& usable, int primary);

// The picture shapes' names for titles and the log: 0 fit, 1 4:3, 2 16:10, 3 16:9, 4 21:9.
const char* shape_name(int shape);

struct window_state {
  bool borderless = false;
  int kept_x = 0, kept_y = 0, kept_w = 0, kept_h = 0;  // kept_w 0: none
  bool maximised_before = false;
  int fit_px_w = 0, fit_px_h = 0, fit_pt_w = 0, fit_pt_h = 0;
  bool forced_size = false;  // ZK2_WINDOW gave the size
  char title[96] = "Zorvak 2";
};

// The window of either game: opened where it was last left, fullscreen in
// two ways, and sized by a window scale of whole multiples of the picture.
struct game_window {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  window_state ws;
  std::function<void(const std::string&)> log;

  // Opens the window (hidden until the first picture) where it was last
  // left, with the title. False with SDL's error text.
  bool open(const app_settings& s, bool fullscreen_now, const char* title, std::string& why);
  // Fullscreen on or off; true when the window must be fitted to its window
  // scale now.
  bool set_fullscreen(bool on, app_settings& s, bool& dirty);
  bool fullscreen_now() const;
  // The window scale: window scale n is n * unit_w by n * unit_h pixels.
  // True when it set a size.
  bool fit_to_scale(app_settings& s, bool& dirty, int unit_w, int unit_h);
  int largest_scale(int unit_w, int unit_h);
  // The window's size and place into the settings; true when they changed.
  bool remember_window_place(app_settings& s);
  // The window's rendered output as 0xAARRGGBB pixels; false when it can't be read.
  bool read_window(std::vector<uint32_t>& pixels, int& width, int& height);
  // Writes the window's output as a PNG; false when it can't.
  bool capture(const std::string& path);
  // The renderer, then the window.
  void close_window();

 protected:
  void say(const std::string& line) const {
    if (log) log(line);
  }
};

// Writes 0xAARRGGBB pixels as a PNG, making the file's folder first.
bool save_png(const std::string& path, const uint32_t* pixels, int width, int height);
