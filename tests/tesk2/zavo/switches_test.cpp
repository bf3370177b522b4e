// The chip's two environment switches, set for this whole test program.
#include <gtest/gtest.h>

#include "tesk2/zavo/zavo_fixture.h"

TEST(ZavoSwitches, TimerWithoutTheExtraSample) {
  chip_fixture f;
  f.w(0x418, 0x00FE);
  ASSERT_EQ(f.host.timers.size(), 1u);
  EXPECT_TRUE(f.host.timers[0].delay == u128(22675736961024ull));  // 1 sample, not 2
}

TEST(ZavoSwitches, AddressTableMirror) {
  chip_fixture f;
  f.w(0x7C2, 0x4444);
  EXPECT_EQ(f.chip->dsp().madrs[1], 0x4444);
  f.w(0x784, 0x5555);
  EXPECT_EQ(f.r(0x7C4), 0x5555);
}
