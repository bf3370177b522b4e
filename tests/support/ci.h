// What a test needs of the machine: a tool on the search path, a library, a
// kernel or display feature. A machine without it skips the test; a CI run
// (CI set to anything but empty, 0 or false; .ci/run sets true unless the CI
// set it) must have everything, so there the test fails.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace zk_test {

inline bool in_ci() {
  const char* v = std::getenv("CI");
  return v && *v && std::strcmp(v, "0") != 0 && std::strcmp(v, "false") != 0;
}

// `here`; when it is false in a CI run, the test fails.
inline bool needs(bool here, const std::string& what) {
  if (!here && in_ci()) ADD_FAILURE() << "not on this machine: " << what << " (a CI run needs it)";
  return here;
}

}  // namespace zk_test

// Ends the test unless `here`: skipped, or failed in a CI run.
#define ZK_SKIP_WITHOUT(here, what)       \
  if (::zk_test::needs((here), (what))) { \
  } else                                  \
    GTEST_SKIP() << "not on this machine: " << (what)
