/*
 * Draws sixteen generated packets with both renderers, in each quirk mode and at scales 1 and 2,
 * printing mismatches and their count out of 64.
 */
#include <gtest/gtest.h>
#include "compare.h"
#include "random_packet.h"
TEST(diag, random) {
  int fails = 0;
  for (uint32_t seed = 1; seed <= 16; ++seed)
    for (bool tarv : {true, false})
      for (int scale : {1, 2}) {
        auto p = wkz_test::random_packet(seed);
        auto d = wkz_test::run_both(tarv, scale, 16.0 / 9.0, {p}, 15);
        if (!d.same()) { ++fails; printf("seed %u tarv %d scale %d: %s\n", seed, tarv, scale, d.text().c_str()); }
      }
  printf("%d fail\n", fails);
}
