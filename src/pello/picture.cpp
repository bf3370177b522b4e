/*
 * Turns window and picture sizes into aspects, render scales and window widths, and computes the
 * rectangles that fill the empty sides of a widescreen picture. tiled_side_copies and
 * plain_side_rects both start from fill_geometry, which recovers the render scale and the width at
 * scale 1, so they accept and refuse the same sizes. The picture's textures are let go here too.
 */
#include "pello/picture.h"

#include <algorithm>
#include <cmath>

namespace pello {

namespace {

constexpr float aspects[5] = {0.0f, 4.0f / 3.0f, 1.6f, 16.0f / 9.0f, 64.0f / 27.0f};

// The render scale and the width at scale 1 of a picture that can take
// side fills; false otherwise.
bool fill_geometry(int width, int height, int& s, int& w) {
  if (height < 448 || height % 448 != 0) return false;
  s = height / 448;
  if (width % s != 0) return false;
  w = width / s;
  return w >= 706;
}

SDL_FRect rect(int x, int y, int w, int h) { return SDL_FRect{float(x), float(y), float(w), float(h)}; }

}  // namespace

const char* shape_name(int shape) {
  static const char* const names[5] = {"fit", "4:3", "16:10", "16:9", "21:9"};
  return names[shape >= 0 && shape < 5 ? shape : 0];
}

double shape_aspect(int shape, int window_w, int window_h) {
  if (shape >= 1 && shape <= 4) return aspects[shape];
  if (window_h <= 0) return 16.0 / 9.0;
  return std::clamp(double(window_w) / double(window_h), 4.0 / 3.0, 64.0 / 27.0);
}

int scale_for_height(int height) {
  if (height <= 0) return 1;
  // Rounds up: 448 lines stay at 1, 449 already ask for 2, and from 1345 on the result is 4.
  return std::min(4, (height + 447) / 448);
}

int window_unit_width(int shape) {
  const double base = shape >= 1 && shape <= 4 ? double(aspects[shape]) * 448 * 0.5 : 298.66666666666669;
  return 2 * int(std::lround(base));
}

std::vector<side_copy> tiled_side_copies(int width, int height) {
  std::vector<side_copy> out;
  int s = 0, w = 0;
  if (!fill_geometry(width, height, s, w)) return out;
  const int g = (w - 704) / 2;
  const auto band = [&](int k, int from, int to) {
    const int v = k == 1 ? -68 : 0;
    for (int x = from; x < to;) {
      // Keeps the tile column in 0..135 for the negative x of the left side. With w = 1062, g is
      // 179 and band 0 starts at x = -179: p is 93, so 43 columns finish that tile and the next
      // copy takes a whole one from -136 to 0.
      const int p = (((x + v) % 136) + 136) % 136;
      const int n = std::min(to - x, 136 - p);
      out.push_back({rect((p + g) * s, 0, n * s, 112 * s), rect((x + g) * s, k * 112 * s, n * s, 112 * s)});
      x += n;
    }
  };
  for (int k = 0; k < 4; ++k) {
    band(k, -g, 0);
    if (w - g > 704) band(k, 704, w - g);
  }
  return out;
}

plain_sides plain_side_rects(int width, int height) {
  plain_sides p;
  int s = 0, w = 0;
  if (!fill_geometry(width, height, s, w)) return p;
  p.ok = true;
  const int g = (w - 704) / 2, r = (w - 704) - g;
  p.pixel = rect(g * s / 2, 380 * s, 1, 1);
  p.left = rect(0, 0, g * s, height);
  p.right = r > 0 ? rect((g + 704) * s, 0, r * s, height) : rect(0, 0, 0, 0);
  return p;
}

void picture_textures::release() {
  for (wrap& w : gpu_wraps)
    if (w.texture) SDL_DestroyTexture(w.texture);
  if (cpu_texture) SDL_DestroyTexture(cpu_texture);
  if (side_texture) SDL_DestroyTexture(side_texture);
  // With the handles cleared, a second release does nothing.
  forget();
}

void picture_textures::forget() {
  gpu_wraps.clear();
  gpu_generation = 0;
  picture = cpu_texture = side_texture = nullptr;
  cpu_w = cpu_h = side_w = side_h = 0;
}

}  // namespace pello
