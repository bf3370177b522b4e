/*
 * Turns the records of a watched match into bytes and back: the start, pushed frames, replies and
 * snapshots. All of them begin with the same head, which names the kind and the match, and frames
 * and replies share one body layout. Decoders check each length against its limit and the bytes
 * left before they allocate, and return false on a mismatch, by which time the output may be
 * partly filled. Snapshots are compressed with zlib and carry a hash of the state that the
 * functions at the end compute.
 */
#include "net/zknet/watch_records.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "net/zknet/entropy.h"
#include "net/zknet/hash.h"
#include "net/zknet/json.h"
#include "net/zknet/packets.h"

namespace zknet::watch {

namespace {

const uint8_t magic[4] = {'Z', 'K', 'W', '1'};

// Makes 4 + 1 + 1 + 8 = 14 bytes, the length read_head asks for before it looks at anything.
std::vector<uint8_t> head(uint8_t kind, uint64_t id) {
  std::vector<uint8_t> out(magic, magic + 4);
  put_u8(out, kind);
  put_u8(out, 1);
  put_u64(out, id);
  return out;
}

// On success the reader stands at the first byte after the head.
bool read_head(Reader& r, uint8_t kind, uint64_t& id) {
  if (r.left() < 14 || std::memcmp(r.cur, magic, 4) != 0) return false;
  r.cur += 4;
  if (r.u8() != kind || r.u8() != 1) return false;
  id = read_u64(r);
  return r.ok;
}

// Hash pairs beyond the limit are left out, but the frames are not capped here; the caller must
// keep to the limit its decoder applies.
void put_body(std::vector<uint8_t>& out, const Frames& f) {
  const uint32_t n = uint32_t(f.inputs.size() / 2);
  put_u32(out, f.first);
  put_u32(out, n);
  for (uint32_t i = 0; i < 2 * n; ++i) put_u16(out, f.inputs[i]);
  const size_t h = std::min(f.hashes.size(), max_hash_pairs);
  put_u16(out, uint16_t(h));
  for (size_t i = 0; i < h; ++i) {
    put_u32(out, f.hashes[i].first);
    put_u64(out, f.hashes[i].second);
  }
}

bool read_body(Reader& r, uint32_t limit, Frames& f) {
  f.first = read_u32(r);
  const uint32_t n = read_u32(r);
  // A frame is two 16-bit inputs, so 50 frames need 200 bytes. Checking this before the resize
  // keeps a false count from causing a huge allocation.
  if (!r.ok || n > limit || r.left() < size_t(n) * 4) return false;
  f.inputs.resize(size_t(n) * 2);
  for (uint16_t& w : f.inputs) w = r.u16();
  const uint16_t h = r.u16();
  // A pair is a 4-byte frame and an 8-byte hash.
  if (!r.ok || r.left() < size_t(h) * 12) return false;
  f.hashes.resize(h);
  for (auto& p : f.hashes) {
    p.first = read_u32(r);
    p.second = read_u64(r);
  }
  // Added in 64 bits, because a first frame near the 32-bit limit would wrap round and pass.
  return r.ok && uint64_t(f.first) + n <= max_frame;
}

// Bytes 32 to 126, at most n of them.
std::string printable(const std::string& s, size_t n) {
  std::string out;
  for (const char c : s) {
    if (out.size() >= n) break;
    // Other bytes are dropped, not replaced. Bytes above 127 fail the test whether char is signed
    // or not.
    if (c >= 32 && c <= 126) out += c;
  }
  return out;
}

void set_u32_at(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + size_t(i)] = uint8_t(x >> (8 * i));
}

}  // namespace

std::string hex(uint64_t v) {
  // Holds 16 digits and the ending zero; 255 gives fourteen zeros and then ff.
  char buf[20];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

uint64_t new_match_id() {
  uint32_t ab[2];
  fill_random(ab, sizeof ab);
  const uint64_t t = uint64_t(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
  const uint64_t id = (t * 0x9E3779B97F4A7C15ull) ^ (uint64_t(ab[0]) << 32 | ab[1]);
  // 0 is kept out because the decoders of Start and Snap reject it and Snapper takes it for no
  // match.
  return id ? id : 1;
}

std::string meta_json(const Meta& m) {
  using json::quote;
  std::string s = "{\"game\":" + quote(m.game) + ",\"terms\":" + quote(m.terms) + ",\"content\":" + quote(m.content) +
                  ",\"build\":" + quote(m.build) + ",\"p1\":" + quote(m.p1) + ",\"p2\":" + quote(m.p2) +
                  ",\"c1\":" + quote(m.c1) + ",\"c2\":" + quote(m.c2);
  // snap is written only when set; parse_meta takes anything but the number 1 as false.
  return s + (m.snap ? ",\"snap\":1}" : "}");
}

bool parse_meta(const std::string& text, Meta& out) {
  json::Value v;
  if (!json::parse(text, v) || v.kind != json::object_value) return false;
  // A value that isn't a string reads as empty, and a long one is cut to n characters. Only an
  // empty game makes the whole description invalid.
  const auto field = [&](const char* key, size_t n) {
    const json::Value& f = v[key];
    return printable(f.kind == json::string_value ? f.text : std::string(), n);
  };
  out.game = field("game", 16);
  out.terms = field("terms", 64);
  out.content = field("content", 32);
  out.build = field("build", 64);
  out.p1 = field("p1", 10);
  out.p2 = field("p2", 10);
  out.c1 = field("c1", 2);
  out.c2 = field("c2", 2);
  out.snap = v["snap"].kind == json::number_value && v["snap"].number == 1;
  return !out.game.empty();
}

std::vector<uint8_t> encode(const Start& s) {
  std::vector<uint8_t> out = head(kind_start, s.id);
  std::string d = meta_json(s.meta);
  if (d.size() > max_description) d.resize(max_description);
  put_u16(out, uint16_t(d.size()));
  out.insert(out.end(), d.begin(), d.end());
  put_u32(out, uint32_t(s.blob.size()));
  out.insert(out.end(), s.blob.begin(), s.blob.end());
  return out;
}

bool decode(const uint8_t* data, size_t size, Start& out) {
  Reader r(data, size);
  if (!read_head(r, kind_start, out.id)) return false;
  const uint16_t n = r.u16();
  // The length is checked before the description is read straight from the buffer, as moving r.cur
  // by hand bypasses the reader's own checks.
  if (!r.ok || r.left() < n) return false;
  const std::string description(reinterpret_cast<const char*>(r.cur), n);
  r.cur += n;
  const uint32_t b = read_u32(r);
  if (!r.ok || b > max_blob || b > r.left()) return false;
  out.blob.assign(r.cur, r.cur + b);
  return parse_meta(description, out.meta) && out.id != 0;
}

std::vector<uint8_t> encode_push(const Frames& f) {
  std::vector<uint8_t> out = head(kind_frames, f.id);
  put_body(out, f);
  out.insert(out.end(), f.tail, f.tail + 5);
  return out;
}

bool decode_push(const uint8_t* data, size_t size, Frames& out) {
  Reader r(data, size);
  // Cleared first, so a failed decode doesn't leave an earlier record's tail behind.
  std::memset(out.tail, 0, 5);
  if (!read_head(r, kind_frames, out.id) || !read_body(r, max_push_frames, out) || r.left() < 5) return false;
  for (uint8_t& b : out.tail) b = r.u8();
  return r.ok;
}

std::vector<uint8_t> encode_reply(const Reply& rep) {
  std::vector<uint8_t> out = head(kind_reply, rep.id);
  put_u8(out, rep.status);
  put_u32(out, rep.live);
  put_u32(out, rep.watchers);
  out.insert(out.end(), rep.frames.tail, rep.frames.tail + 5);
  put_u32(out, 0xFFFFFFFF);
  put_body(out, rep.frames);
  return out;
}

bool decode_reply(const uint8_t* data, size_t size, Reply& out) {
  Reader r(data, size);
  if (!read_head(r, kind_reply, out.id)) return false;
  out.status = r.u8();
  out.live = read_u32(r);
  out.watchers = read_u32(r);
  for (uint8_t& b : out.frames.tail) b = r.u8();
  read_u32(r);  // reserved
  if (!r.ok || !read_body(r, max_reply_frames, out.frames)) return false;
  // The body carries no id of its own, so the reply's is copied.
  out.frames.id = out.id;
  return out.live <= max_frame;
}

// Returns an empty vector when a size is over its limit, the id is 0 or zlib fails.
std::vector<uint8_t> encode_snap(const Snap& s, int level) {
  if (s.state.size() > max_state || s.extra.size() > max_extra || s.id == 0) return {};
  z_stream z{};
  if (deflateInit(&z, level) != Z_OK) return {};
  std::vector<uint8_t> out = head(kind_snap, s.id);
  put_u32(out, s.frame);
  put_u32(out, s.format);
  put_u64(out, s.hash);
  put_u32(out, uint32_t(s.state.size()));
  put_u32(out, uint32_t(s.extra.size()));
  // Holds the place of the packed length, which is known only after compression and is written at
  // fixed - 4.
  put_u32(out, 0);
  const size_t fixed = out.size();
  // With room for the worst case, each deflate call can take its whole input without running out
  // of output.
  const size_t room = deflateBound(&z, uLong(s.state.size() + s.extra.size())) + 64;
  out.resize(fixed + room);
  z.next_out = out.data() + fixed;
  z.avail_out = uInt(room);
  z.next_in = const_cast<Bytef*>(s.state.data());
  z.avail_in = uInt(s.state.size());
  // State and extra go into one stream, one after the other; only the second call ends it.
  int rc = deflate(&z, Z_NO_FLUSH);
  if (rc == Z_OK) {
    z.next_in = const_cast<Bytef*>(s.extra.data());
    z.avail_in = uInt(s.extra.size());
    rc = deflate(&z, Z_FINISH);
  }
  const size_t packed = size_t(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END || packed > max_packed) return {};
  out.resize(fixed + packed);
  set_u32_at(out, fixed - 4, uint32_t(packed));
  return out;
}

bool decode_snap(const uint8_t* data, size_t size, Snap& out, size_t min_state, size_t max_state_len) {
  Reader r(data, size);
  if (!read_head(r, kind_snap, out.id) || out.id == 0) return false;
  out.frame = read_u32(r);
  out.format = read_u32(r);
  out.hash = read_u64(r);
  const uint32_t s = read_u32(r), e = read_u32(r), p = read_u32(r);
  // The caller's bounds come on top of the general limits. The packed length must match the bytes
  // left exactly, so nothing may follow the stream.
  if (!r.ok || s > max_state || s < min_state || s > max_state_len || e > max_extra || p > max_packed ||
      r.left() != p || out.frame > max_frame)
    return false;
  out.state.assign(s, 0);
  out.extra.assign(e, 0);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(r.cur);
  z.avail_in = p;
  bool ended = false, ok = true;
  if (s > 0) {
    z.next_out = out.state.data();
    z.avail_out = s;
    // Runs until the state is full. If the input is cut short, inflate can make no progress and
    // returns an error, which ends the loop.
    while (ok && z.avail_out > 0 && !ended) {
      const int rc = inflate(&z, Z_NO_FLUSH);
      if (rc == Z_STREAM_END)
        ended = true;
      else if (rc != Z_OK)
        ok = false;
    }
    ok = ok && z.avail_out == 0;
  }
  if (ok && !ended) {
    // Without extra data inflate still has to reach the end of the stream, and the scratch byte
    // gives it somewhere to write. If a byte does land there, the total below no longer matches
    // and the record is refused.
    uint8_t scratch = 0;
    z.next_out = e ? out.extra.data() : &scratch;
    z.avail_out = e ? e : 1;
    ok = inflate(&z, Z_FINISH) == Z_STREAM_END;
  } else if (ok && e > 0) {
    ok = false;  // the stream ended with the state
  }
  ok = ok && z.avail_in == 0 && z.total_out == uLong(s) + e;
  inflateEnd(&z);
  return ok;
}

// Reads the id and frame without unpacking, so true doesn't mean that decode_snap will accept the
// rest.
bool snap_head(const uint8_t* data, size_t size, uint64_t& id, uint32_t& frame) {
  Reader r(data, size);
  if (!read_head(r, kind_snap, id)) return false;
  frame = read_u32(r);
  return r.ok && id != 0;
}

uint64_t state_hash_part(const uint8_t* data, size_t size, size_t skip, int part, uint64_t value) {
  const size_t k = std::min(skip, size);
  const size_t n = size - k;
  // Neighbouring quarters share their bounds, so no byte is missed or hashed twice: 10 bytes split
  // into 0-2, 2-5, 5-7 and 7-10, the end excluded.
  const size_t from = n * size_t(part) / 4, to = n * size_t(part + 1) / 4;
  return (value ^ hash64(data + k + from, to - from)) * 0x100000001B3ull;
}

// Each part's result feeds the next, so a caller that spreads the work over several calls must
// start from state_hash_seed and keep the order 0 to 3 to get the same value.
uint64_t state_hash(const uint8_t* data, size_t size, size_t skip) {
  uint64_t v = state_hash_seed;
  for (int i = 0; i < 4; ++i) v = state_hash_part(data, size, skip, i, v);
  return v;
}

}  // namespace zknet::watch
