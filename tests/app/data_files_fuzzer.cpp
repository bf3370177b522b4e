// libFuzzer target: hostile data-folder files into their readers (see
// data_files_fuzz.h).
#include <cstdio>

#include "app/data_files_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string fault = data_files_fuzz::run_one(data, size);
  if (!fault.empty()) {
    std::fprintf(stderr, "data files fuzz: %s\n", fault.c_str());
    __builtin_trap();
  }
  return 0;
}
