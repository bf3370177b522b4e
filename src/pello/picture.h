// The second game's picture as the window shows it: its aspect and render
// scale, the texture it is drawn from (the GPU renderer's own, or the CPU
// renderer's pixels uploaded), and the widescreen sides some scenes leave
// empty, filled on the GPU.
#pragma once
#include <SDL3/SDL.h>

#include <cstdint>
#include <vector>

namespace pello {

// The picture shapes: 0 fit, 1 4:3, 2 16:10, 3 16:9, 4 21:9.
const char* shape_name(int shape);
// The aspect of shapes 1-4 (32-bit floats); for fit the window's w / h
// within 4:3 .. 64:27, 16:9 for a window without height.
double shape_aspect(int shape, int window_w, int window_h);
// The render scale a window height asks for: 1 .. 4.
int scale_for_height(int height);
// A window scale's width in pixels at 1x: twice the rounded half width of a
// 448-line picture in the shape (fit counts as 4:3).
int window_unit_width(int shape);
inline constexpr int window_unit_height = 448;

// One copy of the side fills, in the picture's pixels.
struct side_copy {
  SDL_FRect from, to;
};
// The copies that repeat the top-left 136 x 112 corner of the game's 704
// columns over both sides of a W x H picture; none when the size isn't a
// whole render scale of 448 lines at least 706 columns wide.
std::vector<side_copy> tiled_side_copies(int width, int height);
// The plain fill: the source pixel and the two side rectangles (the right
// one empty when there is none).
struct plain_sides {
  bool ok = false;
  SDL_FRect pixel, left, right;
};
plain_sides plain_side_rects(int width, int height);

// The textures of the picture; the run owns them.
struct picture_textures {
  struct wrap {
    SDL_GPUTexture* gpu = nullptr;
    SDL_Texture* texture = nullptr;
  };
  SDL_Texture* picture = nullptr;  // the one the loop draws
  std::vector<wrap> gpu_wraps;
  uint64_t gpu_generation = 0;
  SDL_Texture* cpu_texture = nullptr;
  int cpu_w = 0, cpu_h = 0;
  SDL_Texture* side_texture = nullptr;
  int side_w = 0, side_h = 0;

  // Every texture destroyed (render targets reset, or the end).
  void release();
  // `forget`: the renderer dropped them itself; only the handles go.
  void forget();
};

}  // namespace pello
