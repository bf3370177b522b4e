// With WKZ_ZAVO_DSP_HW set, the chip's DSP runs the pipelined interpreter.
#include <gtest/gtest.h>

#include "wkz_test/zavo_fixture.h"

namespace {

TEST(WkzZavoDspSwitch, PipelinedRunChosenForTheProcess) {
  EXPECT_TRUE(wkz_ZAVODSP::hw_mode());
  wkz_test::zavo_fixture f;
  f.w(0x780, 5);  // MADRS 0
  f.w(0xBF0, 0);  // start with an empty program
  f.samples(1);
  // An empty program still runs step 0 in the pipelined interpreter,
  // which latches its ring address.
  EXPECT_NE(f.chip().dsp.mem_addr, 0u);
}

}  // namespace
