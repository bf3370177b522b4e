/*
 * Hashes a byte buffer to 64 bits: whole 32-byte blocks feed four separate lanes, the lanes are
 * folded into one word, and the remaining bytes and a final mix follow. The size seeds the first
 * lane, so it enters the result on both paths.
 */
#include "net/zknet/hash.h"

#include <cstring>

namespace zknet {

uint64_t hash64(const uint8_t* data, size_t size) {
  constexpr uint64_t m = 0xff51afd7ed558ccdull;
  uint64_t lane[4] = {size ^ 0x9e3779b97f4a7c15ull, 0xc2b2ae3d27d4eb4full, 0x165667b19e3779f9ull,
                      0x27d4eb2f165667c5ull};
  size_t i = 0;
  uint64_t h;
  if (size < 32) {
    h = lane[0] ^ 0x317a6286fc377653ull;
  } else {
    // With 70 bytes, two blocks cover 0 to 63 and the byte loop below takes 64 to 69.
    for (; i + 32 <= size; i += 32)
      for (int k = 0; k < 4; ++k) {
        uint64_t w;
        std::memcpy(&w, data + i + 8 * k, 8);  // the host is little-endian
        lane[k] = (lane[k] ^ w) * m;
        lane[k] ^= lane[k] >> 29;
      }
    h = lane[0] ^ lane[1] * 3 ^ lane[2] * 5 ^ lane[3] * 7;
  }
  for (; i < size; ++i) h = (h ^ data[i]) * 0x100000001b3ull;
  h = (h ^ (h >> 33)) * 0xc4ceb9fe1a85ec53ull;
  return h ^ (h >> 33);
}

}  // namespace zknet
