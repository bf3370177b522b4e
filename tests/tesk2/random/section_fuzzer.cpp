// libFuzzer target: patched and cut random-fighters sections (see
// section_fuzz.h) into the section's reader and, when it takes them, the
// board. Traps when a refused section changed anything or a taken one left
// a byte of the game changed after switching off.
#include <cstdio>

#include "tesk2/random/section_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static section_fuzz::rig r;
  const std::string fault = section_fuzz::run_one(r, data, size);
  if (!fault.empty()) {
    std::fprintf(stderr, "random section fuzz: %s\n", fault.c_str());
    __builtin_trap();
  }
  return 0;
}
