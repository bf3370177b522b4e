#include "base/png.h"

#include <zlib.h>

#include "base/files.h"

namespace {

void put32be(std::vector<uint8_t>& o, uint32_t v) {
  o.push_back(uint8_t(v >> 24));
  o.push_back(uint8_t(v >> 16));
  o.push_back(uint8_t(v >> 8));
  o.push_back(uint8_t(v));
}

void chunk(std::vector<uint8_t>& o, const char* type, const std::vector<uint8_t>& data) {
  put32be(o, uint32_t(data.size()));
  const size_t start = o.size();
  o.insert(o.end(), type, type + 4);
  o.insert(o.end(), data.begin(), data.end());
  put32be(o, uint32_t(crc32(0, o.data() + start, uInt(o.size() - start))));
}

}  // namespace

std::vector<uint8_t> png_bytes(const uint32_t* pixels, int width, int height, bool alpha) {
  if (!pixels || width <= 0 || height <= 0) return {};
  const int bytes = alpha ? 4 : 3;
  std::vector<uint8_t> raw;
  raw.reserve(size_t(height) * (1 + size_t(width) * bytes));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);
    const uint32_t* row = pixels + size_t(y) * size_t(width);
    for (int x = 0; x < width; ++x) {
      const uint32_t p = row[x];
      raw.push_back(uint8_t(p >> 16));
      raw.push_back(uint8_t(p >> 8));
      raw.push_back(uint8_t(p));
      if (alpha) raw.push_back(uint8_t(p >> 24));
    }
  }
  uLongf packed_size = compressBound(uLong(raw.size()));
  std::vector<uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), uLong(raw.size()), 6) != Z_OK) return {};
  packed.resize(packed_size);

  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  put32be(header, uint32_t(width));
  put32be(header, uint32_t(height));
  header.insert(header.end(), {8, uint8_t(alpha ? 6 : 2), 0, 0, 0});
  chunk(out, "IHDR", header);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", {});
  return out;
}

bool write_png(const std::string& path, const uint32_t* pixels, int width, int height, bool alpha) {
  const std::vector<uint8_t> file = png_bytes(pixels, width, height, alpha);
  if (file.empty()) return false;
  return write_file_atomic(path, file.data(), file.size());
}
