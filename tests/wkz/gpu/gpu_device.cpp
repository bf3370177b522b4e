/*
 * Makes the device inside a static's initialiser, so it is tried once and a failure stays null for
 * later calls; setting WKZ_GPU_VALIDATE to any value asks for debug mode.
 */
#include "gpu_device.h"

#include <cstdio>
#include <cstdlib>

namespace wkz_test {

SDL_GPUDevice* gpu_device() {
  static SDL_GPUDevice* device = [] {
    if (!SDL_Init(SDL_INIT_VIDEO)) {
      std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
      return static_cast<SDL_GPUDevice*>(nullptr);
    }
    const bool debug = std::getenv("WKZ_GPU_VALIDATE") != nullptr;
    SDL_GPUDevice* d = SDL_CreateGPUDevice(SDL_GPU_SHADERFORMAT_SPIRV, debug, "vulkan");
    if (!d) std::fprintf(stderr, "SDL_CreateGPUDevice: %s\n", SDL_GetError());
    return d;
  }();
  return device;
}

}  // namespace wkz_test
