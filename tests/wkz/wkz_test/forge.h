// Bytes whose CRC-32 is a given value: the way tests satisfy the guards of
// patches written for the real games' programs.
#pragma once
#include <cstdint>
#include <vector>

#include "wkz/patches.h"

namespace wkz_test {

// `length` bytes, the first length - 4 taken from `prefix` (zeros beyond
// it), the last four solved so that the CRC-32 is `crc`. Short blocks (1 to
// 3 bytes) are searched whole; false when no block of that length has it.
inline bool forge_crc(uint32_t length, uint32_t crc, std::vector<uint8_t>& out,
                      const std::vector<uint8_t>& prefix = {}) {
  out.assign(length, 0);
  if (length < 4) {
    const uint32_t n = 1u << (8 * length);
    for (uint32_t v = 0; v < n; ++v) {
      for (uint32_t k = 0; k < length; ++k) out[k] = uint8_t(v >> (8 * k));
      if (wkz::crc32_of(out.data(), length) == crc) return true;
    }
    return false;
  }
  for (size_t i = 0; i < prefix.size() && i + 4 < length; ++i) out[i] = prefix[i];
  auto f = [&](uint32_t x) {
    for (int k = 0; k < 4; ++k) out[length - 4 + uint32_t(k)] = uint8_t(x >> (8 * k));
    return wkz::crc32_of(out.data(), length);
  };
  // The CRC of a fixed length is affine in the last four bytes: solve over GF(2).
  const uint32_t base = f(0);
  uint32_t col[32];
  for (int i = 0; i < 32; ++i) col[i] = f(1u << i) ^ base;
  uint32_t rows[32], rhs = crc ^ base;
  // Row r of the system: bit r of each column.
  for (int r = 0; r < 32; ++r) {
    rows[r] = 0;
    for (int i = 0; i < 32; ++i)
      if (col[i] & (1u << r)) rows[r] |= 1u << i;
  }
  uint32_t b[32];
  for (int r = 0; r < 32; ++r) b[r] = (rhs >> r) & 1;
  int where[32];
  int rank = 0;
  for (int c = 0; c < 32 && rank < 32; ++c) {
    int p = -1;
    for (int r = rank; r < 32; ++r)
      if (rows[r] & (1u << c)) {
        p = r;
        break;
      }
    if (p < 0) continue;
    std::swap(rows[p], rows[rank]);
    std::swap(b[p], b[rank]);
    for (int r = 0; r < 32; ++r)
      if (r != rank && (rows[r] & (1u << c))) {
        rows[r] ^= rows[rank];
        b[r] ^= b[rank];
      }
    where[rank++] = c;
  }
  uint32_t x = 0;
  for (int r = 0; r < rank; ++r)
    if (b[r]) x |= 1u << where[r];
  f(x);
  return wkz::crc32_of(out.data(), length) == crc;
}

}  // namespace wkz_test
