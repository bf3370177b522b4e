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

uint64_t packet_session(const uint8_t* data) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= uint64_t(data[5 + i]) << (8 * i);
  return v;
}

namespace {

// A text that may follow the last required field: empty when absent or short.
std::string optional_text(Reader& r) {
  if (r.left() == 0) return {};
  Reader t = r;
  std::string s = read_text(t);
  if (!t.ok) return {};
  r = t;
  return s;
}

}  // namespace

std::vector<uint8_t> encode(uint64_t session, const Hello& h) {
  std::vector<uint8_t> p = packet_head(p_hello, session);
  put_u16(p, h.protocol);
  put_text(p, h.game);
  put_text(p, h.version);
  put_u64(p, h.content_hash);
  put_text(p, h.name);
  put_u8(p, h.delay);
  if (!h.extra.empty() || !h.test.empty()) put_text(p, h.extra);
  if (!h.test.empty()) put_text(p, h.test);
  return p;
}

bool decode(const uint8_t* body, size_t size, Hello& h) {
  Reader r(body, size);
  h.protocol = r.u16();
  h.game = read_text(r);
  h.version = read_text(r);
  h.content_hash = read_u64(r);
  h.name = read_text(r);
  h.delay = r.u8();
  if (!r.ok) return false;
  h.extra = optional_text(r);
  h.test = optional_text(r);
  return true;
}

std::vector<uint8_t> encode(uint64_t session, const Welcome& w) {
  std::vector<uint8_t> p = packet_head(p_welcome, session);
  put_text(p, w.name);
  put_u32(p, w.blob_bytes);
  put_u32(p, w.chunks);
  put_u64(p, w.token);
  if (!w.extra.empty() || !w.test.empty() || w.decided) put_text(p, w.extra);
  if (!w.test.empty() || w.decided) put_text(p, w.test);
  if (w.decided) {
    put_text(p, w.host_test);
    put_text(p, w.guest_test);
  }
  return p;
}

bool decode(const uint8_t* body, size_t size, Welcome& w) {
  Reader r(body, size);
  w.name = read_text(r);
  w.blob_bytes = read_u32(r);
  w.chunks = read_u32(r);
  w.token = read_u64(r);
  if (!r.ok) return false;
  w.extra = optional_text(r);
  w.test = optional_text(r);
  // Bytes left over are the decision. When a text before it was cut short,
  // they start at that text's length byte and the decision reads as cut.
  w.host_test.clear();
  w.guest_test.clear();
  w.decided = w.cut = false;
  if (r.left() > 0) {
    w.host_test = read_text(r);
    w.guest_test = read_text(r);
    w.decided = r.ok;
    w.cut = !r.ok;
  }
  return true;
}

std::vector<uint8_t> encode(uint64_t session, const Refusal& f) {
  std::vector<uint8_t> p = packet_head(p_refusal, session);
  put_u8(p, f.reason);
  put_text(p, f.version);
  return p;
}

bool decode(const uint8_t* body, size_t size, Refusal& f) {
  Reader r(body, size);
  f.reason = r.u8();
  f.version = read_text(r);
  return r.ok;
}

std::vector<uint8_t> encode(uint64_t session, const Chunk& c) {
  std::vector<uint8_t> p = packet_head(p_chunk, session);
  put_u32(p, c.index);
  put_u16(p, c.length);
  if (c.length) p.insert(p.end(), c.data, c.data + c.length);
  return p;
}

bool decode(const uint8_t* body, size_t size, Chunk& c) {
  Reader r(body, size);
  c.index = read_u32(r);
  c.length = r.u16();
  if (!r.ok || r.left() < c.length) return false;
  c.data = r.cur;
  return true;
}

std::vector<uint8_t> encode(uint64_t session, const Ack& a) {
  std::vector<uint8_t> p = packet_head(p_ack, session);
  put_u32(p, a.in_row);
  put_u64(p, a.token);
  return p;
}

bool decode(const uint8_t* body, size_t size, Ack& a) {
  Reader r(body, size);
  a.in_row = read_u32(r);
  a.token = read_u64(r);
  return r.ok;
}

std::vector<uint8_t> encode(uint64_t session, const Ready& a) {
  std::vector<uint8_t> p = packet_head(p_ready, session);
  put_u64(p, a.token);
  return p;
}

bool decode(const uint8_t* body, size_t size, Ready& a) {
  Reader r(body, size);
  a.token = read_u64(r);
  return r.ok;
}

std::vector<uint8_t> encode(uint64_t session, const Inputs& in) {
  std::vector<uint8_t> p = packet_head(p_inputs, session);
  put_u32(p, in.received);
  put_u32(p, in.frame);
  put_u8(p, uint8_t(in.advantage));
  put_u8(p, in.reserved);
  put_u32(p, in.now);
  put_u32(p, in.echo);
  put_u16(p, in.since);
  put_u32(p, in.hash_frame);
  put_u64(p, in.hash);
  put_u32(p, in.first);
  const size_t count = in.words.size() < 240 ? in.words.size() : 240;
  put_u8(p, uint8_t(count));
  for (size_t i = 0; i < count; ++i) put_u16(p, in.words[i]);
  put_u8(p, in.room);
  return p;
}

bool decode(const uint8_t* body, size_t size, Inputs& out) {
  Reader r(body, size);
  Inputs in;
  in.received = read_u32(r);
  in.frame = read_u32(r);
  in.advantage = int8_t(r.u8());
  in.reserved = r.u8();
  in.now = read_u32(r);
  in.echo = read_u32(r);
  in.since = r.u16();
  in.hash_frame = read_u32(r);
  in.hash = read_u64(r);
  in.first = read_u32(r);
  const uint8_t count = r.u8();
  if (!r.ok || r.left() < size_t(count) * 2) return false;
  in.words.resize(count);
  for (auto& w : in.words) w = r.u16();
  in.has_room = r.left() >= 1;
  in.room = in.has_room ? r.u8() : 255;
  out = std::move(in);
  return true;
}

std::vector<uint8_t> encode(uint64_t session, const Quit& q) {
  std::vector<uint8_t> p = packet_head(p_quit, session);
  if (q.reason) put_u8(p, q.reason);
  return p;
}

bool decode(const uint8_t* body, size_t size, Quit& q) {
  q.has_reason = size >= 1;
  q.reason = q.has_reason ? body[0] : 0;
  return true;
}

}  // namespace zknet
