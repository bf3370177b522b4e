// The self-check against a build of the dovivailer with a deliberate
// mistake: one wrong flag rule (CMP/GT sets T on equal values), or, when
// asked, a stray second store. It must fail on both.
#include <gtest/gtest.h>

#include <cstdlib>

#include "rec/sh2/sh2rec.h"

namespace {

TEST(Sh2SelfCheckOnAMutant, FailsOnAWrongFlagRule) {
  std::string report;
  EXPECT_FALSE(sh2rec::self_check(report));
  EXPECT_EQ(report.rfind("op ", 0), 0u) << report;
  EXPECT_NE(report.find("SR "), std::string::npos) << report;
  EXPECT_NE(report.find("; first differs with slice "), std::string::npos) << report;
  EXPECT_NE(report.find("; the interpreter ran "), std::string::npos) << report;
}

TEST(Sh2SelfCheckOnAMutant, FailsOnAStrayStoreTheInterpreterNeverMakes) {
  setenv("ZK_REC_MUTANT_STRAY", "1", 1);
  const sh2rec::vec_result r = sh2rec::run_vectors(sh2rec::vec_kind::ops, 7, 1024, 64, 1, 1, false);
  unsetenv("ZK_REC_MUTANT_STRAY");
  EXPECT_GT(r.failed, 0u);
  ASSERT_FALSE(r.messages.empty());
  // The stray long lands at 0x80000-0x80003, where the interpreter wrote nothing.
  EXPECT_NE(r.messages[0].find("WRAM-H differs at 8000"), std::string::npos) << r.messages[0];
}

}  // namespace
