// Reproducible draws for the checks that run native code against an
// interpreter: a seeded xorshift generator for the cases, and a hash of a
// counter for what a made-up bus answers.
#pragma once
#include <cstdint>

namespace check_random {

// Marsaglia's xorshift on 64 bits (13, 7, 17), 32 bits a draw. Every bit of
// the seed counts; no seed leaves it stuck at 0.
struct xorshift {
  uint64_t x;
  explicit xorshift(uint64_t seed) : x(seed * 0x9E3779B97F4A7C15ull + 1) {
    if (x == 0) x = 1;
  }
  uint32_t next() {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return uint32_t(x >> 11);
  }
  uint64_t next64() {
    const uint64_t hi = next();
    return hi << 32 | next();
  }
  uint32_t below(uint32_t n) { return next() % n; }
  bool chance(uint32_t percent) { return next() % 100 < percent; }
};

// A well-spread 32-bit value of a count and a salt.
inline uint32_t mix(uint32_t n, uint32_t salt) {
  uint32_t h = (n * 0x85EBCA6Bu + 0x165667B1u) ^ salt;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}

}  // namespace check_random
