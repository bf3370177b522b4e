// libFuzzer target: hostile handshakes around the KO test (see ko_handshake_fuzz.h).
#include <cstdio>

#include "net/zk2net/ko_handshake_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string fault = ko_handshake_fuzz::run_one(data, size);
  if (!fault.empty()) {
    std::fprintf(stderr, "KO handshake fuzz: %s\n", fault.c_str());
    __builtin_trap();
  }
  return 0;
}
