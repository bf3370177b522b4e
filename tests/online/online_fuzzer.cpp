// libFuzzer target: hostile lobby answers into the online controller (see
// online_fuzz.h).
#include <cstdio>

#include "online_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static online_fuzz::rig r;
  const std::string fault = online_fuzz::run_one(r, data, size);
  if (!fault.empty()) {
    std::fprintf(stderr, "online fuzz: %s\n", fault.c_str());
    __builtin_trap();
  }
  return 0;
}
