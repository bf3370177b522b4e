// libFuzzer target: set descriptions and NVRAM images into the second
// board's readers (see saved_fuzz.h).
#include <cstdio>

#include "wkz/fuzz/saved_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string fault = wkz_saved_fuzz::run_one(data, size);
  if (!fault.empty()) {
    std::fprintf(stderr, "wkz saved fuzz: %s\n", fault.c_str());
    __builtin_trap();
  }
  return 0;
}
