// The texture dump (ZK2_DUMP_TEXTURES).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tesk2/video/tesk2_video.h"

// Process-wide: opened once, from the environment or by open().
struct t2_texture_dump {
  static bool open(const std::string& folder);
  static bool from_environment();
  static bool is_open();
  static void add(const tesk2_video& v, const std::vector<tesk2_video::drawn_poly>& list, uint64_t frame);
};
