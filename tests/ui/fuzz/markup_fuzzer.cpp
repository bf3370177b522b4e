// libFuzzer target: markup fragments into a laid-out page.
#include "ui/fuzz/ui_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  uifuzz::markup_one(data, size);
  return 0;
}
