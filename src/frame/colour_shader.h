// The colour pass as a shader on SDL_GPU: a picture in memory goes up to
// the GPU, through the colour shader (decode, 3 x 3 on linear light, sRGB
// encode) and back. SDL 3.2's renderers take no shader of ours (3.4's GPU
// render states), so the picture is transformed before it reaches the
// renderer's texture, as the CPU's tables transform it elsewhere.
#pragma once
#include <SDL3/SDL.h>

#include <cstdint>

#include "gpu/sdl_gpu.h"

class colour_shader {
 public:
  // On a device that outlives it (the renderer's). ready() tells whether
  // the programs could be made (SDL's error says why not).
  explicit colour_shader(SDL_GPUDevice* device);
  ~colour_shader();
  colour_shader(const colour_shader&) = delete;
  colour_shader& operator=(const colour_shader&) = delete;

  bool ready() const { return pipeline_ != nullptr; }
  SDL_GPUDevice* device() const { return dev_; }
  // Transforms w x h pixels (0xAARRGGBB, rows pitch pixels apart) in place
  // with the uniform block's three rows; false (the pixels untouched) when
  // the GPU can't.
  bool apply(uint32_t* pixels, int w, int h, int pitch, const float (&u)[3][4]);

 private:
  bool textures(int w, int h);
  SDL_GPUDevice* dev_;
  SDL_GPUGraphicsPipeline* pipeline_ = nullptr;
  SDL_GPUSampler* sampler_ = nullptr;
  SDL_GPUTexture *source_ = nullptr, *target_ = nullptr;
  int w_ = 0, h_ = 0;
  sdl_gpu::transfer up_{true}, down_{false};
};
