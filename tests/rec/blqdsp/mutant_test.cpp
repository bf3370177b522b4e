// The check against a build of the native code with one wrong flag rule
// (the or operation's zero flag only on 0): it must fail, and say where.
#include <gtest/gtest.h>

#include "rec/blqdsp/blqdsp_native.h"

namespace {

TEST(BlqdspCheckOnAMutant, FailsOnAWrongFlagRule) {
  std::string report;
  EXPECT_FALSE(wkz::blqdsp_self_check(report));
  // "opcode XXXXXXXX (start N): slice K: flags A/B"
  ASSERT_GE(report.size(), 24u) << report;
  EXPECT_EQ(report.rfind("opcode ", 0), 0u) << report;
  EXPECT_EQ(report.substr(15, 8), " (start ") << report;
  EXPECT_NE(std::string("012").find(report[23]), std::string::npos) << report;
  EXPECT_NE(report.find("flags "), std::string::npos) << report;
}

}  // namespace
