// Builds zip archives in memory for tests, stored or deflated with zlib, with
// knobs to damage them.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace test_zip {

// Lays out a zip archive in one pass over the entries. build() writes a local header, name and
// body for each entry while gathering the matching directory records in a second buffer, then
// appends that directory and the end record. Bodies come from raw_deflate() or straight from the
// data, and checksums from crc(). pattern() yields repeatable bytes to fill entries with.
struct entry {
  std::string name;
  std::vector<uint8_t> data;
  bool deflate = true;
  // Damage: values written into the directory instead of the true ones.
  bool set_crc = false;
  uint32_t crc = 0;
  bool set_size = false;
  uint32_t size = 0;
  bool set_csize = false;
  uint32_t csize = 0;
  // The checksum and size overrides reach the local header too; this one changes just the
  // directory record.
  bool set_offset = false;
  uint32_t offset = 0;
  // 0xFFFF means no override. The body still follows `deflate`, so the method can disagree with
  // the bytes.
  uint16_t method_override = 0xFFFF;
};

inline void put16(std::vector<uint8_t>& o, uint32_t v) {
  o.push_back(uint8_t(v));
  o.push_back(uint8_t(v >> 8));
}
inline void put32(std::vector<uint8_t>& o, uint32_t v) {
  // Low half first: 0x04034B50 becomes the bytes 50 4B 03 04.
  put16(o, v & 0xFFFF);
  put16(o, v >> 16);
}

inline std::vector<uint8_t> raw_deflate(const std::vector<uint8_t>& in) {
  z_stream zs{};
  // Negative window bits give a bare deflate stream without zlib's header and trailer, as zip
  // expects.
  deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // Room for the worst case lets a single Z_FINISH call complete the stream.
  std::vector<uint8_t> out(deflateBound(&zs, uLong(in.size())) + 16);
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = uInt(in.size());
  zs.next_out = out.data();
  zs.avail_out = uInt(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

inline uint32_t crc(const std::vector<uint8_t>& d) {
  return uint32_t(crc32(crc32(0, Z_NULL, 0), d.data(), uInt(d.size())));
}

inline std::vector<uint8_t> build(const std::vector<entry>& entries, const std::string& comment = "") {
  std::vector<uint8_t> out, dir;
  for (const auto& e : entries) {
    std::vector<uint8_t> body = e.deflate ? raw_deflate(e.data) : e.data;
    uint16_t method = e.method_override != 0xFFFF ? e.method_override : (e.deflate ? 8 : 0);
    uint32_t c = e.set_crc ? e.crc : crc(e.data);
    uint32_t cs = e.set_csize ? e.csize : uint32_t(body.size());
    uint32_t us = e.set_size ? e.size : uint32_t(e.data.size());
    // Taken before the header is written, so it points at the header's first byte.
    uint32_t offset = uint32_t(out.size());
    put32(out, 0x04034B50);
    put16(out, 20), put16(out, 0), put16(out, method), put16(out, 0), put16(out, 0);
    put32(out, c), put32(out, cs), put32(out, us);
    put16(out, uint32_t(e.name.size())), put16(out, 0);
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.insert(out.end(), body.begin(), body.end());

    put32(dir, 0x02014B50);
    put16(dir, 20), put16(dir, 20), put16(dir, 0), put16(dir, method), put16(dir, 0), put16(dir, 0);
    put32(dir, c), put32(dir, cs), put32(dir, us);
    put16(dir, uint32_t(e.name.size())), put16(dir, 0), put16(dir, 0), put16(dir, 0), put16(dir, 0);
    put32(dir, 0);
    put32(dir, e.set_offset ? e.offset : offset);
    dir.insert(dir.end(), e.name.begin(), e.name.end());
  }
  uint32_t dir_offset = uint32_t(out.size());
  out.insert(out.end(), dir.begin(), dir.end());
  put32(out, 0x06054B50);
  put16(out, 0), put16(out, 0);
  put16(out, uint32_t(entries.size())), put16(out, uint32_t(entries.size()));
  put32(out, uint32_t(dir.size())), put32(out, dir_offset);
  put16(out, uint32_t(comment.size() & 0xFFFF));
  out.insert(out.end(), comment.begin(), comment.end());
  return out;
}

inline std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> d(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : d) {
    x = x * 1103515245u + 12345u;
    // Bits 16 to 23 are used because the low bits of such a generator repeat quickly.
    b = uint8_t(x >> 16);
  }
  return d;
}

}  // namespace test_zip
