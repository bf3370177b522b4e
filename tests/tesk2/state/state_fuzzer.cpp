// libFuzzer target: truncated and patched save states (see state_fuzz.h) into
// load_state. Traps when a refused blob changed the board or gave no reason.
#include <cstdio>

#include "tesk2/state/state_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static state_fuzz::rig r;
  const std::string fault = state_fuzz::run_one(r, data, size);
  if (!fault.empty()) {
    std::fprintf(stderr, "state fuzz: %s\n", fault.c_str());
    __builtin_trap();
  }
  return 0;
}
