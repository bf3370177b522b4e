#include "wkz/gpu/gpu_renderer.h"

#include <SDL3/SDL.h>

namespace wkz {

// This build draws the second board's pictures on the CPU only.
std::unique_ptr<gpu_renderer> gpu_renderer::create(int, const tarv_quirks&, void*) {
  SDL_SetError("this build has no GPU renderer for the second board");
  return nullptr;
}

bool gpu_renderer::self_check(void*, int, const tarv_quirks&, const std::vector<frame_packet>&, std::string& text) {
  text = "this build has no GPU renderer for the second board";
  return false;
}

}  // namespace wkz
