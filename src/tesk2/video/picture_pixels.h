// Pixel arithmetic the picture's files share.
#pragma once
#include <cstdint>

namespace tesk2_pic {

// u to l by w / 256 in each channel, opaque.
inline uint32_t mix_rows(uint32_t u, uint32_t l, int w) {
  uint32_t out = 0xFF000000u;
  for (int sh = 0; sh <= 16; sh += 8) {
    int a = int((u >> sh) & 0xFF), b = int((l >> sh) & 0xFF);
    out |= uint32_t((a + (((b - a) * w) >> 8)) & 0xFF) << sh;
  }
  return out;
}

}  // namespace tesk2_pic
