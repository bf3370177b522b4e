// PNGs whose data doesn't keep to their header, made at once: image data
// that inflates to far more than the header's picture needs, image data
// that zlib refuses once the picture's bytes have come out and that goes on
// to gigabytes for a decoder reading on, and a chunk that claims more bytes
// than the file holds.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <functional>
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

// An 8-bit RGBA PNG's header of width x height, and no image data.
inline std::vector<uint8_t> header_only(uint32_t width, uint32_t height) {
  std::vector<uint8_t> o = png(width, height, {});
  const std::vector<uint8_t> end(o.end() - 12, o.end());
  o.resize(o.size() - 24);  // no IDAT chunk
  o.insert(o.end(), end.begin(), end.end());
  return o;
}

// An 8-bit RGBA PNG's header of width x height, and the file's end.
inline std::vector<uint8_t> ends_after_header(uint32_t width, uint32_t height) {
  std::vector<uint8_t> o = png(width, height, {});
  o.resize(8 + 25);  // the signature and IHDR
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
  idat.insert(idat.end(), {0x03, 0x00});                                  // the last block, empty
  const uint32_t sum = uint32_t((uint64_t(mb) << 20) % 65521) << 16 | 1;  // Adler-32 of zeros
  put32(idat, sum);
  return png(width, height, idat);
}

// A deflate stream's bits, each byte filled from its lowest bit.
struct deflate_bits {
  std::vector<uint8_t> out;
  uint64_t held = 0;
  int count = 0;
  void put(uint32_t value, int n) {  // a number of n bits, its lowest first
    held |= uint64_t(value) << count;
    for (count += n; count >= 8; count -= 8, held >>= 8) out.push_back(uint8_t(held));
  }
  void code(uint32_t c, int n) {  // a Huffman code, its highest bit first
    for (int i = n - 1; i >= 0; --i) put((c >> i) & 1, 1);
  }
  std::vector<uint8_t> done() {
    if (count) out.push_back(uint8_t(held));
    held = 0, count = 0;
    return out;
  }
};

// A 1x1 RGBA PNG whose zlib stream is a stored block, not the last, of the
// 5 bytes the header needs, then a block zlib refuses and a decoder reading
// on takes: a dynamic one declaring 288 literal/length codes ("too many
// length or distance symbols"), or a fixed one starting with symbol 286
// ("invalid literal/length code"). Then `copies` copies of 258 bytes at
// distance 1 (the dynamic one's 2 bits each, the fixed one's 13).
enum class refused_block { dynamic, fixed };
inline std::vector<uint8_t> refused_past_picture(refused_block kind, uint32_t copies) {
  deflate_bits b;
  b.put(0x78, 8), b.put(0x01, 8);         // zlib's header
  b.put(0, 1), b.put(0, 2), b.put(0, 5);  // stored, not the last; to the byte
  b.put(5, 16), b.put(0xFFFA, 16);
  for (int i = 0; i < 5; ++i) b.put(0, 8);  // filter 0, a transparent pixel
  b.put(0, 1);
  if (kind == refused_block::dynamic) {
    b.put(2, 2);
    b.put(288 - 257, 5), b.put(2 - 1, 5), b.put(18 - 4, 4);
    // The code lengths' code, in its order (16 17 18 0 8 7 9 6 10 5 11 4 12
    // 3 13 2 14 1): 18 of 1 bit (0), 0 and 1 of 2 (10, 11).
    const int lengths[18] = {0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    for (const int l : lengths) b.put(uint32_t(l), 3);
    const auto zeros = [&](uint32_t n) { b.code(0, 1), b.put(n - 11, 7); };
    const auto one = [&] { b.code(3, 2); };
    zeros(138), zeros(118), one();                      // 256: the end of the block, 0
    zeros(28), one();                                   // 285: length 258, 1
    b.code(2, 2), b.code(2, 2);                         // 286, 287
    one(), one();                                       // distances 1 (0) and 2 (1)
    for (uint32_t i = 0; i < copies; ++i) b.put(1, 2);  // 285, then distance 1
  } else {
    b.put(1, 2);
    b.code(0xC6, 8), b.code(0, 5);  // 286, at distance 1
    for (uint32_t i = 0; i < copies; ++i) b.code(0xC5, 8), b.code(0, 5);
  }
  return png(1, 1, b.done());
}

// A 128x128 RGBA PNG whose image data comes before a CgBI chunk, the mark
// of Apple's form (image data without zlib's frame). Read with zlib's frame
// it is a stream of stored blocks that keeps to the header; a decoder that
// takes the form from a CgBI chunk anywhere reads it as raw deflate: a
// stored block, then a dynamic one of 262,000 copies of 258 bytes (67 MB).
inline std::vector<uint8_t> apple_form_after_the_data() {
  const uint32_t need = 128 * (1 + 128 * 4), first = 0xFFFE, last = need - first;
  // zlib's frame, then a stored block of 65,534 bytes; read raw, a stored
  // block of 1 byte (its length the frame's second byte) and one of none.
  std::vector<uint8_t> d = {0x78, 0x01, 0x00, 0xFE, 0xFF, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF};
  deflate_bits b;  // the raw reading's dynamic block, as refused_past_picture's
  b.put(0, 1), b.put(2, 2);
  b.put(288 - 257, 5), b.put(2 - 1, 5), b.put(18 - 4, 4);
  const int lengths[18] = {0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
  for (const int l : lengths) b.put(uint32_t(l), 3);
  const auto zeros = [&](uint32_t n) { b.code(0, 1), b.put(n - 11, 7); };
  const auto one = [&] { b.code(3, 2); };
  zeros(138), zeros(118), one(), zeros(28), one(), b.code(2, 2), b.code(2, 2), one(), one();
  while (b.out.size() + 4 < first) b.put(1, 2);
  const std::vector<uint8_t> block = b.done();
  d.insert(d.end(), block.begin(), block.end());
  d.resize(7 + first, 0x55);
  d.insert(d.end(), {0x01, uint8_t(last), uint8_t(last >> 8), uint8_t(~last), uint8_t(~last >> 8)});
  d.resize(d.size() + last, 0);
  const uLong sum = adler32(adler32(0, nullptr, 0), d.data() + 7, first);
  put32(d, uint32_t(adler32_combine(sum, adler32(adler32(0, nullptr, 0), d.data() + d.size() - last, last), last)));
  std::vector<uint8_t> o = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  put32(header, 128);
  put32(header, 128);
  header.insert(header.end(), {8, 6, 0, 0, 0});
  chunk(o, "IHDR", header, 13);
  chunk(o, "IDAT", std::vector<uint8_t>(d.begin(), d.begin() + 16), 16);
  chunk(o, "CgBI", {}, 0);
  chunk(o, "IDAT", std::vector<uint8_t>(d.begin() + 16, d.end()), uint32_t(d.size() - 16));
  chunk(o, "IEND", {}, 0);
  return o;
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

// How many MB this process's peak resident memory rises above what it holds
// while `run` runs (the peak reset first); -1 when the kernel doesn't say.
inline long peak_rise_mb(const std::function<void()>& run) {
  const auto kb = [](const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind(field, 0) == 0) return std::stol(line.substr(6));
    return -1L;
  };
  {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
    if (!reset.flush()) return -1;
  }
  const long before = kb("VmRSS:");
  run();
  const long peak = kb("VmHWM:");
  return before < 0 || peak < 0 ? -1 : (peak - before) / 1024;
}

inline std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace png_bombs
