// libFuzzer target: rollback states, snapshots, settings and watch blobs
// into the first board's adapter (see match_fuzz.h).
#include <cstdio>

#include "net/zk2net/match_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static match_fuzz::rig r;
  const std::string fault = match_fuzz::run_one(r, data, size);
  if (!fault.empty()) {
    std::fprintf(stderr, "match fuzz: %s\n", fault.c_str());
    __builtin_trap();
  }
  return 0;
}
