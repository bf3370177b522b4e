/*
 * Turns 32-bit pixels into PNG files and screens pictures from outside before a decoder gets them.
 * The screening walks a PNG's chunks and inflates the image data into a scratch buffer, holding
 * the running total against the size worked out from the header. Other functions tell a picture's
 * kind by its first bytes and word the refusals. The allocator functions read one per-thread
 * bound, which a decoder_bound sets while it lives and then puts back.
 */
#include "base/png.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/files.h"

namespace {

void put32be(std::vector<uint8_t>& o, uint32_t v) {
  o.push_back(uint8_t(v >> 24));
  o.push_back(uint8_t(v >> 16));
  o.push_back(uint8_t(v >> 8));
  o.push_back(uint8_t(v));
}

// The length counts the data alone while the CRC covers type and data, so `start` is taken after
// the length is written.
void chunk(std::vector<uint8_t>& o, const char* type, const std::vector<uint8_t>& data) {
  put32be(o, uint32_t(data.size()));
  const size_t start = o.size();
  o.insert(o.end(), type, type + 4);
  o.insert(o.end(), data.begin(), data.end());
  put32be(o, uint32_t(crc32(0, o.data() + start, uInt(o.size() - start))));
}

uint32_t get32be(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The bytes of filtered rows the header's picture takes; 0 when the header
// is no PNG's (the decoder refuses it).
uint64_t image_data_size(const uint8_t* ihdr) {
  // `ihdr` must have 13 readable bytes; png_refusal checks the chunk's length before calling.
  const uint64_t w = get32be(ihdr), h = get32be(ihdr + 4);
  const int depth = ihdr[8], colour = ihdr[9], interlace = ihdr[12];
  const int samples = colour == 0 ? 1 : colour == 2 ? 3 : colour == 3 ? 1 : colour == 4 ? 2 : colour == 6 ? 4 : 0;
  if (!samples || (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16) || interlace > 1) return 0;
  const uint64_t bits = uint64_t(samples) * uint64_t(depth);
  // A row is one filter byte plus its pixels rounded up to whole bytes: 10 pixels of 1 bit take 1
  // + (10 + 7) / 8 = 3. An empty pass has no rows, so no filter bytes either.
  const auto rows = [&](uint64_t pw, uint64_t ph) { return pw && ph ? ph * (1 + (pw * bits + 7) / 8) : 0; };
  if (!interlace) return rows(w, h);
  // The seven passes of the interlaced picture, each its own rows.
  static const int pass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                 {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  // Each pass is first column, first row, column step, row step. At width 5 the second pass has (5
  // - 4 + 8 - 1) / 8 = 1 column; at width 4 it has none, and the comparison keeps the unsigned
  // subtraction from wrapping.
  uint64_t all = 0;
  for (const auto& p : pass)
    all += rows(w > uint64_t(p[0]) ? (w - p[0] + p[2] - 1) / p[2] : 0,
                h > uint64_t(p[1]) ? (h - p[1] + p[3] - 1) / p[3] : 0);
  return all;
}

}  // namespace

std::string png_refusal(const uint8_t* bytes, size_t size) {
  static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (size < 8 || std::memcmp(bytes, signature, 8) != 0) return "";
  uint64_t need = 0;  // from the header, once seen
  std::string size_text;
  bool raw = false;  // Apple's form: its image data without zlib's frame
  bool ended = false;
  bool whole = false;  // its end chunk reached
  size_t chunks = 0;
  z_stream z{};
  std::vector<uint8_t> scratch;
  std::string why;
  for (size_t at = 8; at + 8 <= size && why.empty();) {
    const uint64_t length = get32be(bytes + at);
    // A chunk takes 12 bytes besides its data: length, type and CRC. The first test must come
    // first, or size - at - 12 could wrap round and let any length through.
    if (at + 12 > size || length > size - at - 12) {
      why = "a chunk claims more bytes than the file holds";
      break;
    }
    const uint8_t* type = bytes + at + 4;
    const uint8_t* data = bytes + at + 8;
    at += 12 + size_t(length);
    ++chunks;
    if (std::memcmp(type, "IEND", 4) == 0) {
      whole = true;
      break;
    }
    if (std::memcmp(type, "CgBI", 4) == 0) raw = true;
    if (std::memcmp(type, "IHDR", 4) == 0 && length >= 13 && need == 0) {
      need = image_data_size(data);
      size_text = std::to_string(get32be(data)) + "x" + std::to_string(get32be(data + 4));
    }
    // The image data is one zlib stream that may be split over several IDAT chunks. Chunks after
    // the stream's end, or without a usable header before them, aren't inflated.
    if (std::memcmp(type, "IDAT", 4) != 0 || need == 0 || ended) continue;
    // An empty scratch also means that the inflater isn't set up yet. Window bits of -15 make zlib
    // expect bare deflate data, 15 its own header and checksum.
    if (scratch.empty()) {
      if (inflateInit2(&z, raw ? -15 : 15) != Z_OK) break;
      scratch.resize(size_t(1) << 16);
    }
    z.next_in = const_cast<uint8_t*>(data);
    z.avail_in = uInt(length);
    // Z_BUF_ERROR only says that no progress was possible; it ends this loop, and the next IDAT
    // chunk carries the stream on.
    int r = Z_OK;
    do {  // while there is input, or the last call filled the buffer
      z.next_out = scratch.data();
      z.avail_out = uInt(scratch.size());
      r = inflate(&z, Z_NO_FLUSH);
      // Tested after every call, so at most one buffer (64 KiB) is inflated beyond what the header
      // needs.
      if (z.total_out > need) {
        why = "its image data inflates past the " + size_text + " of its header";
      } else if (r == Z_STREAM_END) {
        ended = true;
      } else if (r != Z_OK && r != Z_BUF_ERROR) {
        // The decoder reads on where zlib stops, and inflates what follows
        // as far as it goes: only a wrong checksum after the whole stream,
        // where the decoder stops too, leaves the file to it.
        const std::string msg = z.msg ? z.msg : "zlib";
        if (z.total_out < need || msg != "incorrect data check") why = "its image data is damaged (" + msg + ")";
        ended = true;
      }
    } while (why.empty() && !ended && r != Z_BUF_ERROR && (z.avail_in > 0 || z.avail_out == 0));
  }
  // The scratch is sized only after inflateInit2 succeeded, so this never ends a stream that
  // wasn't set up.
  if (!scratch.empty()) inflateEnd(&z);
  // The decoder reads a file's end as a chunk of no name, and refuses it
  // with no reason.
  if (why.empty() && !whole)
    why = chunks <= 1 ? "the file ends after its header" : "the file is cut short, before its end chunk (IEND)";
  return why;
}

namespace {

// The bound of each of the decoder's allocations on this thread; outside a
// picture's decoding, what reading a header takes.
thread_local size_t allocation_bound = size_t(1) << 20;

}  // namespace

size_t decoder_allocation_bound(int width, int height, size_t file_bytes) {
  if (width < 0 || height < 0) width = height = 0;
  // For 100x100 pixels from a 10000-byte file: 65536 + 20000 + 16 * 132 * 132 = 364320 bytes.
  return (size_t(1) << 16) + 2 * file_bytes + 16 * (size_t(width) + 32) * (size_t(height) + 32);
}

// The earlier bound is kept so that these objects can nest; they must end in reverse order, on the
// thread that made them.
decoder_bound::decoder_bound(size_t bytes) : before(allocation_bound) { allocation_bound = bytes; }
decoder_bound::~decoder_bound() { allocation_bound = before; }

// The bound holds for each request by itself, not for the sum of them.
void* bounded_malloc(size_t bytes) { return bytes > allocation_bound ? nullptr : std::malloc(bytes); }
// A refused request leaves the block at `p` valid and still the caller's to free, as a failing
// realloc does.
void* bounded_realloc(void* p, size_t bytes) { return bytes > allocation_bound ? nullptr : std::realloc(p, bytes); }
void bounded_free(void* p) { std::free(p); }

std::string picture_format(const uint8_t* bytes, size_t size) {
  const auto starts = [&](const char* sign, size_t n) { return size >= n && std::memcmp(bytes, sign, n) == 0; };
  if (starts("\x89PNG\r\n\x1A\n", 8)) return "PNG";
  if (starts("\xFF\xD8\xFF", 3)) return "JPEG";
  // Two letters are a weak sign, so the little-endian header size at byte 14 must also be a known
  // one; reading it takes 18 bytes.
  if (starts("BM", 2) && size >= 18) {
    const uint32_t header = uint32_t(bytes[14]) | uint32_t(bytes[15]) << 8 | uint32_t(bytes[16]) << 16 |
                            uint32_t(bytes[17]) << 24;
    if (header == 12 || header == 40 || header == 56 || header == 108 || header == 124) return "BMP";
  }
  if (starts("GIF87a", 6) || starts("GIF89a", 6)) return "GIF";
  if (starts("8BPS", 4)) return "PSD";
  if (starts("\x53\x80\xF6\x34", 4)) return "PIC";
  if (size >= 3 && bytes[0] == 'P' && (bytes[1] == '5' || bytes[1] == '6') &&
      (bytes[2] == ' ' || (bytes[2] >= '\t' && bytes[2] <= '\r')))
    return "PNM";
  if (starts("#?RADIANCE\n", 11) || starts("#?RGBE\n", 7)) return "Radiance HDR";
  return "";
}

std::string picture_format_refusal(const uint8_t* bytes, size_t size, std::initializer_list<const char*> taken) {
  const std::string format = picture_format(bytes, size);
  std::string names;
  size_t i = 0;
  for (const char* name : taken) {
    if (format == name) return "";
    // The last name is joined with " or " and those between with commas: "PNG, JPEG or BMP".
    names += (i == 0 ? "" : i + 1 == taken.size() ? " or " : ", ") + std::string(name);
    ++i;
  }
  if (format.empty()) return "it is not a " + names + " picture";
  return "it is a " + format + " picture, not a " + names;
}

std::string decoder_refusal(const char* reason, int width, int height) {
  if (reason && std::strcmp(reason, "outofmem") == 0)
    return "it needs more memory to decode than its " + std::to_string(width) + "x" + std::to_string(height) +
           " picture";
  if (!reason || !*reason) return "the decoder can't read it";
  return "the decoder can't read it (" + std::string(reason) + ")";
}

bool png_header_size(const uint8_t* bytes, size_t size, int& width, int& height) {
  static const uint8_t start[16] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // 24 bytes reach to the end of the height. On false, width and height are left as they were.
  if (size < 24 || std::memcmp(bytes, start, 16) != 0) return false;
  width = int(std::min<uint32_t>(get32be(bytes + 16), 0x7FFFFFFF));
  height = int(std::min<uint32_t>(get32be(bytes + 20), 0x7FFFFFFF));
  return true;
}

std::vector<uint8_t> png_bytes(const uint32_t* pixels, int width, int height, bool alpha) {
  if (!pixels || width <= 0 || height <= 0) return {};
  const int bytes = alpha ? 4 : 3;
  std::vector<uint8_t> raw;
  raw.reserve(size_t(height) * (1 + size_t(width) * bytes));
  for (int y = 0; y < height; ++y) {
    // Filter type 0: the row's bytes are stored as they are.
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
  // compressBound gives the worst case, so the buffer is large enough; compress2 then sets
  // packed_size to the length really used.
  uLongf packed_size = compressBound(uLong(raw.size()));
  std::vector<uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), uLong(raw.size()), 6) != Z_OK) return {};
  packed.resize(packed_size);

  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  put32be(header, uint32_t(width));
  put32be(header, uint32_t(height));
  // Bit depth 8, colour type 6 (RGB with alpha) or 2 (RGB), then compression, filter and interlace
  // methods, all 0.
  header.insert(header.end(), {8, uint8_t(alpha ? 6 : 2), 0, 0, 0});
  chunk(out, "IHDR", header);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", {});
  return out;
}

bool write_png(const std::string& path, const uint32_t* pixels, int width, int height, bool alpha) {
  const std::vector<uint8_t> file = png_bytes(pixels, width, height, alpha);
  // Without an image, nothing is written and the target stays untouched.
  if (file.empty()) return false;
  return write_file_atomic(path, file.data(), file.size());
}
