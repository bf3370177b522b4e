/*
 * Loads a zip archive into memory, lists its members from the central directory and unpacks them
 * one at a time. open reads the file and hands the bytes to parse, which finds the end record near
 * the tail, follows its offset to the directory and fills members_. extract goes back to the same
 * bytes through a member's local_offset, so a member belongs with the archive that listed it.
 */
#include "base/zip.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
  // Each byte is widened before its shift, since p[3] << 24 as an int could run into the sign bit.
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// True when [offset, offset + length) lies inside a buffer of `size` bytes.
bool fits(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

}  // namespace

uint32_t zip_crc32(const void* bytes, size_t length) {
  uLong crc = crc32(0L, Z_NULL, 0);
  const Bytef* p = static_cast<const Bytef*>(bytes);
  while (length > 0) {
    // zlib takes the length as a uInt, so a longer range goes in pieces of 1 GiB, the CRC carrying
    // over.
    uInt chunk = length > (1u << 30) ? (1u << 30) : uInt(length);
    crc = crc32(crc, p, chunk);
    p += chunk;
    length -= chunk;
  }
  return uint32_t(crc);
}

bool zip_archive::open(const std::string& path) {
  bytes_.clear();
  members_.clear();
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  uint64_t size = uint64_t(st.st_size);
  if (size < min_file || size > max_file) return false;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<uint8_t> bytes(size);
  size_t got = std::fread(bytes.data(), 1, size, f);
  std::fclose(f);
  if (got != size) return false;
  return parse(std::move(bytes));
}

bool zip_archive::parse(std::vector<uint8_t> bytes) {
  bytes_ = std::move(bytes);
  members_.clear();
  const uint64_t size = bytes_.size();
  const uint8_t* b = bytes_.data();
  if (size < min_file || size > max_file) return false;

  // End of central directory: the last signature within the final 64 KB + 22.
  uint64_t low = size > 65557 ? size - 65557 : 0;
  int64_t end = -1;
  // The size check above keeps size - 22 from wrapping, and the test against low ends the loop
  // before o can pass zero.
  for (uint64_t o = size - 22;; --o) {
    if (le32(b + o) == 0x06054B50u) {
      end = int64_t(o);
      break;
    }
    if (o == low) break;
  }
  if (end < 0) return false;
  const uint32_t count = le16(b + end + 10);
  uint64_t o = le32(b + end + 16);

  members_.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (!fits(o, 46, size) || le32(b + o) != 0x02014B50u) {
      members_.clear();
      return false;
    }
    zip_member m;
    m.method = le16(b + o + 10);
    m.crc32 = le32(b + o + 16);
    m.compressed_size = le32(b + o + 20);
    m.size = le32(b + o + 24);
    const uint32_t name_len = le16(b + o + 28);
    const uint32_t extra_len = le16(b + o + 30);
    const uint32_t comment_len = le16(b + o + 32);
    m.local_offset = le32(b + o + 42);
    // The name, its extra field and its comment all lie inside the file.
    if (!fits(o + 46, uint64_t(name_len) + extra_len + comment_len, size)) {
      members_.clear();
      return false;
    }
    const char* name = reinterpret_cast<const char*>(b + o + 46);
    size_t start = 0;
    for (size_t k = 0; k < name_len; ++k)
      if (name[k] == '/') start = k + 1;
    m.name.assign(name + start, name_len - start);
    members_.push_back(std::move(m));
    o += 46ull + name_len + extra_len + comment_len;
  }
  return true;
}

zip_status zip_archive::extract(const zip_member& m, std::vector<uint8_t>& out, uint32_t limit) const {
  const uint64_t size = bytes_.size();
  const uint8_t* b = bytes_.data();
  const uint64_t h = m.local_offset;
  if (!fits(h, 30, size) || le32(b + h) != 0x04034B50u) return zip_status::bad_header;
  // The local header has name and extra lengths of its own, which may differ from the directory's.
  // A header at 100 with an 8-byte name and no extra field puts the data at 138.
  const uint64_t data = h + 30 + le16(b + h + 26) + le16(b + h + 28);
  if (!fits(data, m.compressed_size, size)) return zip_status::bad_header;
  // Checked before the resize, so that a damaged size can't claim the memory.
  if (m.size > limit) return zip_status::too_big;

  out.resize(m.size);
  uint8_t dummy = 0;
  if (m.method == 8) {
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    // Negative window bits select raw deflate, without a zlib header or checksum.
    if (inflateInit2(&zs, -15) != Z_OK) return zip_status::bad_data;
    zs.next_in = const_cast<Bytef*>(b + data);
    zs.avail_in = m.compressed_size;
    // inflate rejects a null next_out, which an empty vector may give.
    zs.next_out = m.size ? out.data() : &dummy;
    zs.avail_out = m.size;
    int r = inflate(&zs, Z_FINISH);
    uLong produced = zs.total_out;
    inflateEnd(&zs);
    if (r != Z_STREAM_END || produced != m.size) return zip_status::bad_data;
  } else if (m.method == 0 && m.compressed_size == m.size) {
    if (m.size) std::memcpy(out.data(), b + data, m.size);
  } else {
    return zip_status::bad_method;
  }
  if (zip_crc32(out.data(), out.size()) != m.crc32) return zip_status::bad_crc;
  return zip_status::ok;
}
