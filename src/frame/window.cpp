/*
 * Opens the game's window at its saved place, switches it in and out of fullscreen, sizes it to
 * whole multiples of the picture and reads its output back. The settings carry the size and place
 * from one run to the next, while ws holds what is true of this run, above all whether the window
 * is borderless or has a forced size; those two flags stop both scaling and remembering. Sizes are
 * in window points unless they are called pixels, and the pixel density converts between them. SDL
 * may carry out window changes late, so SDL_SyncWindow waits for them before the next step reads
 * the window's state.
 */
#include "frame/window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "base/png.h"

window_place place_window(const SDL_Rect& saved, const std::vector<SDL_Rect>& usable, int primary) {
  window_place p;
  int best = -1;
  long long best_overlap = 0;
  for (size_t i = 0; i < usable.size(); ++i) {
    const SDL_Rect& d = usable[i];
    if (d.w <= 0 || d.h <= 0) continue;
    if (saved.x >= d.x && saved.y >= d.y && saved.x + saved.w <= d.x + d.w && saved.y + saved.h <= d.y + d.h) {
      p.found = true;
      p.x = saved.x, p.y = saved.y;
      p.w = std::min(saved.w, d.w), p.h = std::min(saved.h, d.h);
      return p;
    }
    const long long ox = std::max(0, std::min(saved.x + saved.w, d.x + d.w) - std::max(saved.x, d.x));
    const long long oy = std::max(0, std::min(saved.y + saved.h, d.y + d.h) - std::max(saved.y, d.y));
    const long long overlap = ox * oy;
    // The first usable display starts as best even without overlap, and the primary replaces it
    // only while no overlap is known. Example: 1000 x 800 saved at 1500, 100 over two 1920 x 1040
    // displays side by side overlaps them by 420 x 800 and 580 x 800, so the second wins and the
    // window is centred at 2380, 120.
    if (best < 0 || overlap > best_overlap) {
      best = int(i);
      best_overlap = overlap;
    } else if (best_overlap == 0 && int(i) == primary) {
      best = int(i);
    }
  }
  if (best < 0) return p;
  const SDL_Rect& d = usable[size_t(best)];
  p.found = true;
  p.centred = true;
  p.w = std::min(saved.w, d.w), p.h = std::min(saved.h, d.h);
  p.x = d.x + (d.w - p.w) / 2, p.y = d.y + (d.h - p.h) / 2;
  return p;
}

const char* shape_name(int shape) {
  static const char* const names[5] = {"fit", "4:3", "16:10", "16:9", "21:9"};
  // An index outside 0 to 4 gives "fit".
  return names[shape >= 0 && shape < 5 ? shape : 0];
}

bool game_window::open(const app_settings& s, bool fullscreen_now, const char* title, std::string& why) {
  int w = 1366, h = 768;
  bool have_place = false;
  int x = 0, y = 0;
  int fw = 0, fh = 0;
  const char* forced = std::getenv("ZK2_WINDOW");
  // A text such as "800x600" replaces the saved size and place; anything that doesn't give two
  // positive numbers is ignored.
  if (forced && std::sscanf(forced, "%dx%d", &fw, &fh) == 2 && fw > 0 && fh > 0) {
    w = fw, h = fh;
    ws.forced_size = true;
  } else {
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(SDL_GetPrimaryDisplay(), &usable) && usable.w > 0 && usable.h > 0) {
      // One factor for both sides keeps the shape, and the limit of 1 means the default is only
      // ever shrunk: on a usable 1280 x 720, f is about 0.843 and the window about 1152 x 647.
      const float f = std::min({1.0f, 0.9f * float(usable.w) / float(w), 0.9f * float(usable.h) / float(h)});
      w = int(float(w) * f), h = int(float(h) * f);
    }
    if (s.window_w > 0) {
      int count = 0;
      SDL_DisplayID* ids = SDL_GetDisplays(&count);
      std::vector<SDL_Rect> bounds;
      int primary = -1;
      for (int i = 0; i < count; ++i) {
        SDL_Rect r{0, 0, 0, 0};
        // A display that can't be read still gets an entry, so that primary stays a valid index
        // into bounds; place_window skips empty rectangles.
        if (!SDL_GetDisplayUsableBounds(ids[i], &r)) r = SDL_Rect{0, 0, 0, 0};
        bounds.push_back(r);
        if (ids[i] == SDL_GetPrimaryDisplay()) primary = i;
      }
      SDL_free(ids);
      const window_place p = place_window(SDL_Rect{s.window_x, s.window_y, s.window_w, s.window_h}, bounds, primary);
      if (p.found) {
        have_place = true;
        w = p.w, h = p.h, x = p.x, y = p.y;
        char line[200];
        std::snprintf(line, sizeof line, "the window as last left: %d x %d at %d, %d%s%s\n", w, h, x, y,
                      p.centred ? " (centred: not all on a screen now)" : "", s.window_maximised ? ", maximised" : "");
        say(line);
      }
    }
  }
  SDL_PropertiesID props = SDL_CreateProperties();
  SDL_SetStringProperty(props, SDL_PROP_WINDOW_CREATE_TITLE_STRING, title);
  SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER, w);
  SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER, h);
  if (have_place) {
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_X_NUMBER, x);
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_Y_NUMBER, y);
  }
  SDL_WindowFlags flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY;
  // Only SDL's own fullscreen can be asked for at creation. The borderless kind is made by
  // set_fullscreen, which needs a window that exists.
  if (fullscreen_now && (s.fullscreen_exclusive || !s.fullscreen_window)) flags |= SDL_WINDOW_FULLSCREEN;
  if (have_place && s.window_maximised) flags |= SDL_WINDOW_MAXIMIZED;
  SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_FLAGS_NUMBER, int64_t(flags));
  window = SDL_CreateWindowWithProperties(props);
  SDL_DestroyProperties(props);
  if (!window) {
    why = SDL_GetError();
    return false;
  }
  SDL_HideCursor();
  return true;
}

bool game_window::fullscreen_now() const {
  return ws.borderless || (window && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN));
}

bool game_window::set_fullscreen(bool on, app_settings& s, bool& dirty) {
  // The choice is stored even when there is no window yet.
  s.fullscreen = on;
  dirty = true;
  if (!window) return false;
  const bool borderless_wanted = !s.fullscreen_exclusive && s.fullscreen_window;
  SDL_Rect bounds{0, 0, 0, 0};
  if (on && ws.borderless) {
    SDL_SyncWindow(window);
  } else if (on && borderless_wanted && SDL_GetDisplayBounds(SDL_GetDisplayForWindow(window), &bounds)) {
    // SDL's fullscreen and the maximised state are both undone first, so that the size and place
    // kept below are those of the normal window and not of the whole screen.
    if (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) {
      SDL_SetWindowFullscreen(window, false);
      SDL_SyncWindow(window);
    }
    ws.maximised_before = (SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED) != 0;
    if (ws.maximised_before) {
      SDL_RestoreWindow(window);
      SDL_SyncWindow(window);
    }
    SDL_GetWindowPosition(window, &ws.kept_x, &ws.kept_y);
    SDL_GetWindowSize(window, &ws.kept_w, &ws.kept_h);
    SDL_SetWindowBordered(window, false);
    SDL_SetWindowPosition(window, bounds.x, bounds.y);
    // One pixel taller than the display, so that the system doesn't take it
    // for its own fullscreen.
    SDL_SetWindowSize(window, bounds.w, bounds.h + 1);
    ws.borderless = true;
    char line[120];
    std::snprintf(line, sizeof line, "fullscreen: a borderless window, %d x %d%s\n", bounds.w, bounds.h + 1,
                  " (fullscreen_window)");
    say(line);
    SDL_SyncWindow(window);
  } else if (on) {
    // Also reached when a borderless window is wanted but the display's bounds can't be read.
    SDL_SetWindowFullscreen(window, true);
    SDL_SyncWindow(window);
  } else if (ws.borderless) {
    // The border returns before the size and place, which were measured with it. Maximising comes
    // last, so that the kept size is what a later restore goes back to.
    SDL_SetWindowBordered(window, true);
    if (ws.kept_w > 0) {
      SDL_SetWindowSize(window, ws.kept_w, ws.kept_h);
      SDL_SetWindowPosition(window, ws.kept_x, ws.kept_y);
    }
    if (ws.maximised_before) SDL_MaximizeWindow(window);
    ws.borderless = false;
    SDL_SyncWindow(window);
    return true;
  } else {
    SDL_SetWindowFullscreen(window, false);
    SDL_SyncWindow(window);
    return true;
  }
  return false;
}

int game_window::largest_scale(int unit_w, int unit_h) {
  SDL_Rect usable;
  if (!window || !SDL_GetDisplayUsableBounds(SDL_GetDisplayForWindow(window), &usable) || usable.w <= 0 ||
      usable.h <= 0)
    return 1;
  int top = 0, left = 0, bottom = 0, right = 0;
  if (!SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right)) top = left = bottom = right = 0;
  // The lower limit also avoids a division by zero when SDL can't tell the density.
  const float density = std::max(0.25f, SDL_GetWindowPixelDensity(window));
  int fits = 0;
  // The borders are in points, the picture in pixels. With a unit of 320 x 240, density 2, a title
  // bar of 30 and a usable 1280 x 720, n = 5 needs 630 points of height and n = 6 needs 750, so
  // the result is 5. It is 0 when not even one unit fits.
  for (int n = 1; n <= 16; ++n) {
    if (float(usable.w) < float(n * unit_w) / density + float(left + right) ||
        float(usable.h) < float(top + bottom) + float(n * unit_h) / density)
      break;
    fits = n;
  }
  return fits;
}

bool game_window::fit_to_scale(app_settings& s, bool& dirty, int unit_w, int unit_h) {
  if (!window || s.window_scale <= 0 || ws.borderless || ws.forced_size ||
      (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN))
    return false;
  int n = largest_scale(unit_w, unit_h);
  if (s.window_scale > n) {
    say("window size " + std::to_string(s.window_scale) + "x: larger than the screen, " +
        (n > 0 ? "the largest that fits" : "Free") + "\n");
    // A scale that is too large is lowered in the settings themselves; 0 means the free size, and
    // the window is then left as it is.
    s.window_scale = n;
    dirty = true;
    if (n == 0) return false;
  }
  n = s.window_scale;
  const int want_w = n * unit_w, want_h = n * unit_h;
  // A maximised window has to be restored before it can take a new size.
  if (SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED) {
    SDL_RestoreWindow(window);
    SDL_SyncWindow(window);
  }
  const float density = std::max(0.25f, SDL_GetWindowPixelDensity(window));
  int pt_w = int(std::lroundf(float(want_w) / density)), pt_h = int(std::lroundf(float(want_h) / density));
  SDL_SetWindowSize(window, pt_w, pt_h);
  SDL_SyncWindow(window);
  int px_w = 0, px_h = 0;
  SDL_GetWindowSizeInPixels(window, &px_w, &px_h);
  if (px_w > 0 && px_h > 0 && (px_w != want_w || px_h != want_h)) {
    // Whole points may miss the wanted pixels by a little. At density 1.5, 800 pixels become 533
    // points; if that yields 799 pixels, one point is added. This is tried once, and a remaining
    // difference is only logged.
    pt_w += px_w < want_w ? 1 : px_w > want_w ? -1 : 0;
    pt_h += px_h < want_h ? 1 : px_h > want_h ? -1 : 0;
    SDL_SetWindowSize(window, pt_w, pt_h);
    SDL_SyncWindow(window);
    SDL_GetWindowSizeInPixels(window, &px_w, &px_h);
  }
  ws.fit_px_w = px_w, ws.fit_px_h = px_h, ws.fit_pt_w = pt_w, ws.fit_pt_h = pt_h;
  // Drops the queued pixel-size events, those of the resizing above among them; the ws.fit_ fields
  // hold the resulting size instead.
  SDL_FlushEvent(SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED);
  char line[200];
  std::snprintf(line, sizeof line, "window size %dx: %d x %d pixels (%d x %d points, density %.2f)%s\n", s.window_scale,
                px_w, px_h, pt_w, pt_h, double(density),
                px_w != want_w || px_h != want_h ? ": not the size asked" : "");
  say(line);
  return true;
}

bool game_window::remember_window_place(app_settings& s) {
  if (!window || ws.forced_size || ws.borderless) return false;
  const SDL_WindowFlags f = SDL_GetWindowFlags(window);
  if (f & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MINIMIZED)) return false;
  const bool maximised = (f & SDL_WINDOW_MAXIMIZED) != 0;
  int w = s.window_w, h = s.window_h, x = s.window_x, y = s.window_y;
  // While maximised, an earlier saved size and place stay and only the flag changes, so the next
  // run still knows the normal window. Without a saved size the maximised one is taken.
  if (!(maximised && s.window_w > 0)) {
    SDL_GetWindowSize(window, &w, &h);
    SDL_GetWindowPosition(window, &x, &y);
  }
  if (w < 1 || h < 1) return false;
  if (w == s.window_w && h == s.window_h && x == s.window_x && y == s.window_y && maximised == s.window_maximised)
    return false;
  s.window_w = w, s.window_h = h, s.window_x = x, s.window_y = y, s.window_maximised = maximised;
  return true;
}

// Call it after drawing and before the picture is presented, since SDL doesn't promise the back
// buffer's contents afterwards. On failure the outputs are left unchanged.
bool game_window::read_window(std::vector<uint32_t>& pixels, int& width, int& height) {
  if (!renderer) return false;
  SDL_Surface* shot = SDL_RenderReadPixels(renderer, nullptr);
  if (!shot) return false;
  SDL_Surface* argb = SDL_ConvertSurface(shot, SDL_PIXELFORMAT_ARGB8888);
  SDL_DestroySurface(shot);
  if (!argb) return false;
  width = argb->w, height = argb->h;
  pixels.resize(size_t(width) * size_t(height));
  for (int y = 0; y < height; ++y) {
    // A surface row may be longer than its pixels, so rows are found by pitch and copied one at a
    // time into the tightly packed vector.
    const uint32_t* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(argb->pixels) +
                                                            size_t(y) * size_t(argb->pitch));
    std::copy(row, row + width, pixels.begin() + ptrdiff_t(size_t(y) * size_t(width)));
  }
  SDL_DestroySurface(argb);
  return true;
}

bool game_window::capture(const std::string& path) {
  std::vector<uint32_t> pixels;
  int w = 0, h = 0;
  if (!read_window(pixels, w, h)) return false;
  return save_png(path, pixels.data(), w, h);
}

void game_window::close_window() {
  // The renderer draws into the window and so goes first. Clearing both pointers makes a second
  // call do nothing.
  if (renderer) SDL_DestroyRenderer(renderer);
  renderer = nullptr;
  if (window) SDL_DestroyWindow(window);
  window = nullptr;
}

bool save_png(const std::string& path, const uint32_t* pixels, int width, int height) {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // A bare file name has no folder to make. An error here doesn't throw; the result of writing the
  // file decides.
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  return write_png(path, pixels, width, height, false);
}
