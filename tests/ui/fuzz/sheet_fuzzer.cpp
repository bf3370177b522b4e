// libFuzzer target: style sheets of a small document.
#include "ui/fuzz/ui_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  uifuzz::sheet_one(data, size);
  return 0;
}
