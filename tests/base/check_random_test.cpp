// The self-checks' draws: every bit of a seed leads to other cases, and no
// seed gives a generator stuck at 0.
#include "base/check_random.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using check_random::xorshift;

TEST(CheckRandom, SeedsThatDifferOnlyAbove32BitsDrawOtherCases) {
  // The MB86233 check seeds a program's FIFO blocks with seed ^ (n << 32).
  const uint64_t seeds[] = {0, 1, 0xB10C, 0x9E3779B1u};
  for (uint64_t seed : seeds)
    for (int n = 1; n < 4; ++n) {
      xorshift a(seed), b(seed ^ (uint64_t(n) << 32));
      int same = 0;
      for (int i = 0; i < 8; ++i) same += a.next() == b.next();
      EXPECT_LT(same, 8) << std::hex << "seed " << seed << " and program " << n;
    }
}

TEST(CheckRandom, NoSeedSticksAtZero) {
  // The seed whose scrambled state would be 0: seed * golden + 1 == 0.
  const uint64_t golden = 0x9E3779B97F4A7C15ull;
  uint64_t inverse = golden;  // Newton's steps for the inverse modulo 2^64
  for (int i = 0; i < 6; ++i) inverse *= 2 - golden * inverse;
  ASSERT_EQ(golden * inverse, 1u);
  for (uint64_t seed : {0 - inverse, uint64_t(0), ~uint64_t(0)}) {
    xorshift r(seed);
    uint32_t any = 0;
    for (int i = 0; i < 4; ++i) any |= r.next();
    EXPECT_NE(any, 0u) << std::hex << seed;
  }
}

}  // namespace
