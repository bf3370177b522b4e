// Files an earlier build made and that later builds must read the same way
// (a board's stored EEPROM, NVRAM or save state), kept under tests/ packed
// with zlib: the unpacked size as 8 little-endian bytes, then the stream.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace kept_files {

// The path of a file of the source tree, from its root.
inline std::string source_path(const std::string& relative) { return std::string(ZK_TEST_SOURCE_DIR) + "/" + relative; }

// FNV-1a over bytes, for the figures kept beside the files.
inline uint64_t fnv(const uint8_t* p, size_t n, uint64_t h = 0xcbf29ce484222325ull) {
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

// The unpacked bytes; a missing or damaged file throws, which fails the test.
inline std::vector<uint8_t> read(const std::string& relative) {
  std::ifstream in(source_path(relative), std::ios::binary);
  const std::vector<uint8_t> packed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (packed.size() < 8) throw std::runtime_error("no kept file " + relative);
  uint64_t size = 0;
  for (int i = 7; i >= 0; --i) size = size << 8 | packed[size_t(i)];
  if (size > (64u << 20)) throw std::runtime_error("kept file too large: " + relative);
  std::vector<uint8_t> out(size);
  uLongf got = uLongf(size);
  if (uncompress(out.data(), &got, packed.data() + 8, uLong(packed.size() - 8)) != Z_OK || got != size)
    throw std::runtime_error("damaged kept file " + relative);
  return out;
}

}  // namespace kept_files
