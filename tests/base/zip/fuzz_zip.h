// One run of the zip reader over arbitrary bytes: parse, then unpack every
// member. Used by the libFuzzer target and by the quick mutation test.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/zip.h"

inline int fuzz_zip_one(const uint8_t* data, size_t size) {
  zip_archive z;
  if (!z.parse(std::vector<uint8_t>(data, data + size))) return 0;
  std::vector<uint8_t> buffer;
  for (const auto& m : z.members()) (void)z.extract(m, buffer, 1u << 20);
  return 0;
}
