// The check catches native code with one wrong rule (built with it).
#include <gtest/gtest.h>

#include "rec/mb86233/mb86233_native.h"

TEST(Mb86233NativeMutant, TheCheckFindsTheWrongRule) {
  const auto counts = rec::mb86233_check(100, 200, 0x5EEDu);
  EXPECT_GT(counts.failed, 0u);
}
