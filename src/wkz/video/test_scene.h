// The all-commands test scene: two frame packets over one pseudo-random
// PXU1 VRAM copy that erase framebuffer 1, draw every kind of PXU1 command
// into it and show it. Both renderers draw it to check each other.
#pragma once
#include <cstdint>
#include <vector>

#include "wkz/video/frame_packet.h"

namespace wkz {

// Marsaglia's xorshift on 32 bits (13, 17, 5), the scene's random bytes.
struct xorshift32 {
  uint32_t s = 0x2545F491;
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
};

std::vector<frame_packet> test_scene();

}  // namespace wkz
