/*
 * Turns the picture-shape setting into the sizes the window, renderer and texture work with, keeps
 * the streaming picture texture and the title together, shrinks finished pictures and runs the
 * audio device. The board's side width links the sizes: apply_picture_shape gives the board an
 * aspect, and the side that results is what the logical size, the texture and the window scale are
 * computed from. So when apply_picture_shape returns true, sizes made from the earlier side no
 * longer match. The renderer has to exist before a texture is made.
 */
#include "app/display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/board_port.h"
#include "base/png.h"
#include "base/workers.h"

// With side 0 this is 496 * 384 / 372 = 512, the same width window_pixels_wide uses for one scale
// step.
int shown_width(int side) { return int(std::lround((496.0 + 2.0 * side) * 384.0 / 372.0)); }

// Any shape outside 1..4 counts as fit. A 600 x 800 window gives 0.75, which is raised to 1.3333;
// a height below 1 gives 16:9 instead of a division by zero.
float shape_aspect(int shape, int w, int h) {
  static const float aspects[5] = {0.0f, 1.3333334f, 1.6f, 1.7777778f, 2.3703704f};
  if (shape >= 1 && shape <= 4) return aspects[shape];
  if (h < 1) return 1.7777778f;
  return std::clamp(float(w) / float(h), 1.3333334f, 8.888889f);
}

// In fit the side itself follows from the window's size, so the width asked for here leaves it
// out.
int window_pixels_wide(int n, int shape, int side) { return shape <= 1 ? n * 512 : n * shown_width(side); }

std::string window_title(int scale, int shape, int side) {
  char title[96];
  if (shape > 0)
    std::snprintf(title, sizeof title, "Zorvak 2  %dx  %s", scale, shape_name(shape));
  else
    std::snprintf(title, sizeof title, "Zorvak 2  %dx  fit (%.2f:1)", scale, (496.0 + 2.0 * side) / 372.0);
  return title;
}

bool display::create_renderer(std::string& why) {
  renderer = SDL_CreateRenderer(window, nullptr);
  if (!renderer) {
    why = SDL_GetError();
    return false;
  }
  return true;
}

int display::largest_window_scale(const app_settings& s, int side) {
  return largest_scale(window_pixels_wide(1, s.picture_shape, side), 384);
}

bool display::fit_window_size(app_settings& s, bool& dirty, int side) {
  return fit_to_scale(s, dirty, window_pixels_wide(1, s.picture_shape, side), 384);
}

bool display::apply_picture_shape(const app_settings& s, game_board& board) {
  float aspect = 0;
  if (s.picture_shape >= 1 && s.picture_shape <= 4) {
    aspect = shape_aspect(s.picture_shape, 0, 0);
  } else {
    int w = 0, h = 0;
    if (window) SDL_GetWindowSizeInPixels(window, &w, &h);
    const SDL_WindowFlags f = window ? SDL_GetWindowFlags(window) : 0;
    if ((f & SDL_WINDOW_FULLSCREEN) && (f & SDL_WINDOW_HIDDEN)) {
      // A fullscreen window not shown yet: the screen it will cover.
      if (const SDL_DisplayMode* m = SDL_GetDesktopDisplayMode(SDL_GetPrimaryDisplay())) w = m->w, h = m->h;
    }
    aspect = shape_aspect(0, w, h);
  }
  // Tiny differences are ignored. Past them the board gets the new aspect, yet the result is still
  // false if its side stays the same.
  if (std::fabs(aspect - board.aspect()) < 0.001f) return false;
  const int before = board.side();
  board.set_aspect(aspect);
  return board.side() != before;
}

void display::apply_logical_size(int side) {
  if (renderer) SDL_SetRenderLogicalPresentation(renderer, shown_width(side), 384, SDL_LOGICAL_PRESENTATION_LETTERBOX);
}

// The caller's scale is changed in place, so afterwards it holds the size accepted. With side 0, a
// refused 3x (1488 x 1152) is followed by 992 x 768, then 496 x 384. On false there is no picture
// and the title is unchanged.
bool display::make_picture_texture(int& scale, int side, int shape, const std::function<void(int)>& lower) {
  destroy_picture();
  for (;;) {
    const int w = (496 + 2 * side) * scale, h = 384 * scale;
    picture = create_texture ? create_texture(renderer, w, h)
                             : SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (picture) {
      picture_w = w, picture_h = h;
      break;
    }
    if (scale <= 1) return false;
    char line[200];
    std::snprintf(line, sizeof line, "a %d x %d picture is too large here (%s): trying %dx\n", w, h, SDL_GetError(),
                  scale - 1);
    say(line);
    --scale;
    if (lower) lower(scale);
  }
  SDL_SetTextureBlendMode(picture, SDL_BLENDMODE_NONE);
  // The texture's 496 + 2 * side columns are stretched to shown_width, so its pixels aren't square
  // on screen and are filtered.
  SDL_SetTextureScaleMode(picture, SDL_SCALEMODE_LINEAR);
  std::snprintf(ws.title, sizeof ws.title, "%s", window_title(scale, shape, side).c_str());
  if (window) SDL_SetWindowTitle(window, ws.title);
  return true;
}

void display::destroy_picture() {
  if (picture) SDL_DestroyTexture(picture);
  picture = nullptr;
  picture_w = picture_h = 0;
}

void display::close() {
  // Destroying a renderer also frees its textures, so the picture has to go first, while its
  // pointer is still valid.
  destroy_picture();
  close_window();
}

void downscale_picture(const bitmap_rgb32& picture, int d, uint32_t* dst, int dst_pitch) {
  if (d < 1) d = 1;
  // Rows and columns left over are dropped: a width of 1000 with d = 3 gives 333 and skips the
  // last column.
  const int ow = picture.width / d, oh = picture.height / d;
  const unsigned area = unsigned(d) * unsigned(d);
  // An output row reads only its own d source rows, so bands of rows can be worked on at once.
  row_pool::get().run(oh, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      uint32_t* out = dst + size_t(y) * size_t(dst_pitch);
      for (int x = 0; x < ow; ++x) {
        unsigned r = 0, g = 0, b = 0;
        for (int j = 0; j < d; ++j) {
          const uint32_t* src = picture.row(y * d + j) + size_t(x) * size_t(d);
          for (int i = 0; i < d; ++i) {
            r += (src[i] >> 16) & 0xFF;
            g += (src[i] >> 8) & 0xFF;
            b += src[i] & 0xFF;
          }
        }
        out[x] = 0xFF000000u | ((r / area) << 16) | ((g / area) << 8) | (b / area);
      }
    }
  });
}

SDL_AudioStream* open_audio(bool hidden, std::string& log_line) {
  const SDL_AudioSpec spec = {SDL_AUDIO_S16LE, 2, 44100};
  SDL_AudioStream* stream = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, nullptr, nullptr);
  if (!stream) {
    log_line = std::string("no audio: ") + SDL_GetError() + "\n";
    return nullptr;
  }
  if (hidden) SDL_SetAudioStreamGain(stream, 0.0f);
  // SDL opens the device paused; without this call nothing would play.
  SDL_ResumeAudioStreamDevice(stream);
  return stream;
}

bool sync_sound_pause(SDL_AudioStream* stream, bool menu_open, bool online_match, bool paused_by_menu) {
  const bool wanted = menu_open && !online_match;
  // The device is touched only on a change, so the caller has to pass the last result back in as
  // paused_by_menu.
  if (!stream || wanted == paused_by_menu) return paused_by_menu;
  if (wanted)
    SDL_PauseAudioStreamDevice(stream);
  else
    SDL_ResumeAudioStreamDevice(stream);
  return wanted;
}
