#include "net/zknet/packets.h"

namespace zknet {

void put_u8(std::vector<uint8_t>& out, uint8_t v) { out.push_back(v); }

void put_u16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

void put_u64(std::vector<uint8_t>& out, uint64_t v) {
  put_u32(out, uint32_t(v));
  put_u32(out, uint32_t(v >> 32));
}

void put_text(std::vector<uint8_t>& out, const std::string& text) {
  const size_t n = text.size() < 255 ? text.size() : 255;
  out.push_back(uint8_t(n));
  out.insert(out.end(), text.begin(), text.begin() + ptrdiff_t(n));
}

std::vector<uint8_t> packet_head(uint8_t type, uint64_t session) {
  std::vector<uint8_t> p;
  p.reserve(64);
  put_u32(p, packet_magic);
  put_u8(p, type);
  put_u64(p, session);
  return p;
}

uint8_t Reader::u8() {
  if (!ok) return 0;
  if (cur >= end) {
    ok = false;
    return 0;
  }
  return *cur++;
}

uint16_t Reader::u16() {
  const uint8_t lo = u8();
  const uint8_t hi = u8();
  return ok ? uint16_t(lo | hi << 8) : 0;
}

uint32_t read_u32(Reader& r) {
  if (!r.ok) return 0;
  if (r.left() < 4) {
    r.cur = r.end;
    r.ok = false;
    return 0;
  }
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(r.cur[i]) << (8 * i);
  r.cur += 4;
  return v;
}

uint64_t read_u64(Reader& r) {
  if (!r.ok) return 0;
  if (r.left() < 8) {
    r.cur = r.end;
    r.ok = false;
    return 0;
  }
  const uint64_t lo = read_u32(r);
  const uint64_t hi = read_u32(r);
  return lo | hi << 32;
}

std::string read_text(Reader& r) {
  const uint8_t n = r.u8();
  if (!r.ok) return {};
  if (r.left() < n) {
    r.ok = false;
    return {};
  }
  std::string s(reinterpret_cast<const char*>(r.cur), n);
  r.cur += n;
  return s;
}

bool is_packet(const uint8_t* data, size_t size) {
  if (size < packet_header_bytes) return false;
  const uint32_t m = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
  return m == packet_magic;
}

}  // namespace zknet
