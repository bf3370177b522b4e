// One SDL_GPU device for the whole test program (SDL's offscreen video
// driver and the software Vulkan driver), made on first use.
#pragma once
#include <SDL3/SDL.h>

namespace wkz_test {

// Null when the machine has no SDL_GPU device (the tests then fail).
SDL_GPUDevice* gpu_device();

}  // namespace wkz_test
