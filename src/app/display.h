// The first game's window: opening it where it was last left, fullscreen in
// two ways, the window scale, the picture's shape, the picture texture and
// the title; window captures; the audio stream.
#pragma once
#include <SDL3/SDL.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/bitmap.h"
#include "frame/settings.h"
#include "frame/window.h"

class game_board;

// The picture's shown width for 384 rows: the board's pixels are 4:3 at 496 + 2 x side.
int shown_width(int side);

// The aspect of a picture shape (1 4:3, 2 16:10, 3 16:9, 4 21:9); 0 (fit)
// takes the window's, within 4:3 and 8.89:1.
float shape_aspect(int shape, int window_px_w, int window_px_h);

// The width in pixels that window scale n asks for: 512 a scale for fit and
// 4:3, else the shown width of the picture with its sides.
int window_pixels_wide(int n, int shape, int side);

// The window title of a picture texture at a render scale.
std::string window_title(int scale, int shape, int side);

// The first game's window, with its picture texture and title.
struct display : game_window {
  SDL_Texture* picture = nullptr;  // streaming ARGB8888 at the picture's size
  int picture_w = 0, picture_h = 0;
  int vsync_state = -1;  // -1 unknown, 0 off, 1 on
  bool shown = false;
  // Makes a texture; a seam for tests that refuse sizes.
  std::function<SDL_Texture*(SDL_Renderer*, int, int)> create_texture;

  bool open(const app_settings& s, bool fullscreen_now, std::string& why) {
    return game_window::open(s, fullscreen_now, "Zorvak 2", why);
  }
  // The renderer, SDL's own choice of driver; false with SDL's error text.
  bool create_renderer(std::string& why);

  // The window scale: the window a whole multiple of the picture. True when
  // it set a size.
  bool fit_window_size(app_settings& s, bool& dirty, int side);
  int largest_window_scale(const app_settings& s, int side);
  // Sends the shape's aspect to the board; true when its side width changed.
  bool apply_picture_shape(const app_settings& s, game_board& board);
  void apply_logical_size(int side);
  // Makes the picture texture at the scale, stepping it down while the
  // renderer refuses the size; lower(n) is told each lower scale tried.
  // False when even 1x is refused. The old texture must be gone.
  bool make_picture_texture(int& scale, int side, int shape, const std::function<void(int)>& lower);
  void destroy_picture();
  // Textures, then the renderer, then the window.
  void close();
};

// The d-times-smaller box average of a picture (each channel's truncated
// mean of a d x d block, alpha 0xFF) into dst, rows dst_pitch pixels apart.
void downscale_picture(const bitmap_rgb32& picture, int d, uint32_t* dst, int dst_pitch);

// The audio stream: 16-bit stereo at 44,100 Hz on the default device; none
// when it can't open ("no audio: ..." is logged). Silent in hidden mode.
SDL_AudioStream* open_audio(bool hidden, std::string& log_line);

// Pauses or resumes the device with the menu; returns the new paused state.
bool sync_sound_pause(SDL_AudioStream* stream, bool menu_open, bool online_match, bool paused_by_menu);
