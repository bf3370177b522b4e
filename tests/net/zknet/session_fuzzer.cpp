// libFuzzer target: hostile datagrams into sessions (see session_fuzz.h).
#include <cstdio>

#include "net/zknet/session_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string fault = session_fuzz::run_one(data, size);
  if (!fault.empty()) {
    std::fprintf(stderr, "session fuzz: %s\n", fault.c_str());
    __builtin_trap();
  }
  return 0;
}
