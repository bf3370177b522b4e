// What a renderer shows, written as a PNG under build/test-output for
// people to look at.
#pragma once
#include <SDL3/SDL.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/png.h"

// Reads the renderer's pixels back, repacks them as 32-bit ARGB without row padding and passes
// them to write_png, whose result it returns; a failed read or conversion gives false before any
// folder is made.
inline bool write_shot(SDL_Renderer* renderer, const std::string& name) {
  SDL_Surface* shot = SDL_RenderReadPixels(renderer, nullptr);
  SDL_Surface* argb = shot ? SDL_ConvertSurface(shot, SDL_PIXELFORMAT_ARGB8888) : nullptr;
  if (shot) SDL_DestroySurface(shot);
  if (!argb) return false;
  std::vector<uint32_t> px(size_t(argb->w) * size_t(argb->h));
  // Row by row, since pitch may exceed w * 4: with w = 3 and pitch 16, row 1 is read from byte 16
  // but lands at px[3].
  for (int y = 0; y < argb->h; ++y)
    std::memcpy(&px[size_t(y) * size_t(argb->w)],
                static_cast<const uint8_t*>(argb->pixels) + size_t(y) * size_t(argb->pitch), size_t(argb->w) * 4);
  const char* b = std::getenv("ZK_BINARY_DIR");
  const std::filesystem::path dir = std::filesystem::path(b ? b : ".") / "test-output/shots";
  std::filesystem::create_directories(dir);
  const bool ok = write_png((dir / (name + ".png")).string(), px.data(), argb->w, argb->h, false);
  SDL_DestroySurface(argb);
  return ok;
}
