// The second game's window: its size by a window scale of 448 lines, its
// fullscreen, the picture's shape, the title, the render-state line and the
// opening of the menu.
#include <SDL3/SDL.h>

#include <cmath>
#include <cstdio>

#include "pello/session.h"
#include "pello/text.h"

namespace pello {

// With shape 0 the picture takes the window's own proportions, so a new window size means a new
// aspect. The other shapes keep theirs.
void session::fit_window_size() {
  if (win.fit_to_scale(settings, settings_dirty, window_unit_width(shape), window_unit_height) && shape == 0)
    update_picture_shape();
}

int session::largest_window_scale() { return win.largest_scale(window_unit_width(shape), window_unit_height); }

bool session::fullscreen_now() const { return win.fullscreen_now(); }

void session::set_fullscreen(bool on) {
  if (win.set_fullscreen(on, settings, settings_dirty)) fit_window_size();
}

// Recomputes the aspect from the window's size in pixels and passes it on two ways: to the board's
// picture directly, and to the game's options through the shared state, where the emulation thread
// picks them up.
void session::update_picture_shape() {
  int w = 0, h = 0;
  SDL_GetWindowSizeInPixels(win.window, &w, &h);
  const double aspect = shape_aspect(shape, w, h);
  // A difference this small is rounding; returning here spares the board new options when nothing
  // changed.
  if (std::fabs(aspect - options.aspect) < 0.0001) return;
  options.aspect = aspect;
  set_plain_title();
  board->set_picture_options(options);
  wkz::game_options o;
  {
    std::lock_guard<std::mutex> lock(shared.options_lock);
    o = shared.game_options;
  }
  o.aspect = aspect;
  {
    std::lock_guard<std::mutex> lock(shared.options_lock);
    shared.game_options = o;
    // Raised under the same lock as the options, so whoever sees the flag and takes the lock finds
    // the new ones.
    shared.options_changed.exchange(true);
  }
}

void session::set_picture_shape(int s) {
  // Wraps both ways through the five shapes, so a menu can step past either end: 5 becomes 0, and
  // -1, whose remainder is -1 in C++, becomes 4.
  shape = ((s % 5) + 5) % 5;
  settings.picture_shape = shape;
  settings_dirty = true;
  fit_window_size();
  update_picture_shape();
  // update_picture_shape() returns early when the aspect is unchanged, so the title with the
  // shape's new name is set here as well.
  set_plain_title();
  log_render_state("the picture's shape");
}

void session::set_plain_title() {
  if (shape > 0)
    std::snprintf(win.ws.title, sizeof win.ws.title, "Zorvak Pello  %dx  %s", settings.scale, shape_name(shape));
  else
    std::snprintf(win.ws.title, sizeof win.ws.title, "Zorvak Pello  %dx  fit (%.2f:1)", settings.scale, options.aspect);
  // The text is always kept in win.ws.title, but goes to the window only while the frame timings
  // are off.
  if (!settings.frame_timings && win.window) SDL_SetWindowTitle(win.window, win.ws.title);
}

// Guards against a window or renderer that isn't there and logs zeros for them. Smooth motion
// counts as off on the CPU, whatever the option says.
void session::log_render_state(const std::string& why) {
  const bool cpu = picture_on_cpu();
  int vsync = 0;
  if (win.renderer) SDL_GetRenderVSync(win.renderer, &vsync);
  const SDL_DisplayMode* mode = win.window ? SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(win.window)) : nullptr;
  int w = 0, h = 0;
  if (win.window) SDL_GetWindowSizeInPixels(win.window, &w, &h);
  say(
      format("render state (%s): %dx%s, %s %.2f:1, the picture on the %s, 3D models %s, antialiasing %s, texels %s, "
             "smooth motion %s, backdrop %s, background filter %s, shadows %s, frame limit %d, screen filter %d, "
             "vsync %d, screen %.2f Hz, window %d x %d\n",
             why.c_str(), settings.scale, cpu ? " (the CPU's: 2x at most)" : "", shape_name(shape), options.aspect,
             cpu ? "CPU" : "GPU", options.models_3d ? "crisp" : "arcade", options.edge_aa ? "low" : "off",
             options.sharp_texels ? "smooth" : "arcade", !cpu && options.smooth ? "on" : "off",
             settings.backdrop_turns ? "turns" : "arcade", options.backdrop_filter ? "smooth" : "off",
             options.arcade_shadows ? "arcade" : "smooth", settings.frame_limit, settings.screen_filter, vsync,
             mode ? double(mode->refresh_rate) : 0.0, w, h));
}

void session::open_pause_menu() {
  if (!menu) return;
  menu->set_title(tr::get(tr::TITLE_PAUSED));
  // An open menu is left on its page.
  if (menu_ready && !menu->shown) menu->open(root_page());
}

}  // namespace pello
