// PNGs whose data doesn't keep to their header, made at once: image data
// that inflates to far more than the header's picture needs, and a chunk
// that claims more bytes than the file holds.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace png_bombs {

inline void put32(std::vector<uint8_t>& o, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) o.push_back(uint8_t(v >> s));
}

inline void chunk(std::vector<uint8_t>& o, const char* type, const std::vector<uint8_t>& data, uint32_t claimed) {
  put32(o, claimed);
  const size_t start = o.size();
  o.insert(o.end(), type, type + 4);
  o.insert(o.end(), data.begin(), data.end());
  put32(o, uint32_t(crc32(0, o.data() + start, uInt(o.size() - start))));
}

// An 8-bit RGBA PNG of the image data given, in an IDAT chunk that claims
// its own length or `idat_claims` bytes.
inline std::vector<uint8_t> png(uint32_t width, uint32_t height, const std::vector<uint8_t>& idat,
                                bool interlaced = false, int64_t idat_claims = -1) {
  std::vector<uint8_t> o = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  put32(header, width);
  put32(header, height);
  header.insert(header.end(), {8, 6, 0, 0, uint8_t(interlaced)});
  chunk(o, "IHDR", header, 13);
  chunk(o, "IDAT", idat, idat_claims < 0 ? uint32_t(idat.size()) : uint32_t(idat_claims));
  chunk(o, "IEND", {}, 0);
  return o;
}

// An 8-bit RGBA PNG of width x height whose image data inflates to `mb` MB
// of zeros: one flushed MB of the deflate stream repeated, the stream's end
// and its checksum (a 1x1 one of 2048 MB is a 2 MB file).
inline std::vector<uint8_t> inflating_to(uint32_t width, uint32_t height, uint32_t mb) {
  z_stream z{};
  deflateInit(&z, 9);
  std::vector<uint8_t> zeros(size_t(1) << 20, 0), out(size_t(1) << 16);
  const auto flushed_mb = [&] {
    z.next_in = zeros.data();
    z.avail_in = uInt(zeros.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FULL_FLUSH);
    return std::vector<uint8_t>(out.data(), z.next_out);
  };
  const std::vector<uint8_t> first = flushed_mb(), again = flushed_mb();  // the first with zlib's header
  deflateEnd(&z);
  std::vector<uint8_t> idat(first.begin(), first.end() - ptrdiff_t(again.size()));
  for (uint32_t i = 0; i < mb; ++i) idat.insert(idat.end(), again.begin(), again.end());
  idat.insert(idat.end(), {0x03, 0x00});  // the last block, empty
  const uint32_t sum = uint32_t((uint64_t(mb) << 20) % 65521) << 16 | 1;  // Adler-32 of zeros
  put32(idat, sum);
  return png(width, height, idat);
}

// `bytes` of zeros through zlib.
inline std::vector<uint8_t> zeros_packed(size_t bytes) {
  const std::vector<uint8_t> zeros(bytes, 0);
  std::vector<uint8_t> out(compressBound(uLong(bytes)));
  uLongf n = uLongf(out.size());
  compress(out.data(), &n, zeros.data(), uLong(bytes));
  out.resize(n);
  return out;
}

// A 1x1 PNG whose image data chunk claims a gigabyte.
inline std::vector<uint8_t> lying_chunk() { return png(1, 1, zeros_packed(5), false, 1 << 30); }

inline std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace png_bombs
