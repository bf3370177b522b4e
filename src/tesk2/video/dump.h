// The texture dump (ZK2_DUMP_TEXTURES) and the PNG writer it uses.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tesk2/video/tesk2_video.h"

// Writes 0xAARRGGBB pixels as an 8-bit RGB (or RGBA) PNG; false on failure.
bool t2_write_png(const std::string& path, const uint32_t* pixels, int width, int height, bool alpha);

// Process-wide: opened once, from the environment or by open().
struct t2_texture_dump {
  static bool open(const std::string& folder);
  static bool from_environment();
  static bool is_open();
  static void add(const tesk2_video& v, const std::vector<tesk2_video::drawn_poly>& list, uint64_t frame);
};
