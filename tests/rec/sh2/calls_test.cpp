// With WKZ_REC_CALLS every instruction, branches included, runs through the
// interpreter step: nothing is native, and the self-check still passes.
#include <gtest/gtest.h>

#include "rec/sh2/sh2rec.h"
#include "sh2_image.h"

namespace {

TEST(Sh2CallsMode, NothingNativeAndStillTheSame) {
  image img;
  img.put(0, {0x7001, 0x3010, 0x8BFC, 0xA000, 0x0009, 0x000B, 0x0009});
  const uint32_t e[] = {0x06000000};
  sh2rec::Rec rec;
  sh2rec::Stats st;
  ASSERT_TRUE(rec.build(img.data(), e, 1, &st));
  EXPECT_EQ(st.instructions, 7u);
  EXPECT_EQ(st.native, 0u);
  std::string report;
  EXPECT_TRUE(sh2rec::self_check(report)) << report;
}

}  // namespace
