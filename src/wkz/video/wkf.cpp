// WKF files: a little-endian dump of one frame packet.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "base/files.h"
#include "wkz/video/frame_packet.h"
#include "wkz/video/wkf.h"

namespace wkz {

namespace {

// Appends values to `out`, low byte first. The bytes come from shifts, so the result does not
// depend on the byte order of the host.
class writer {
 public:
  std::vector<uint8_t> out;
  void u8(uint8_t v) { out.push_back(v); }
  void u16(uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
  }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  }
  void u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
  }
  void bytes(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  }
  // Goes through the bit pattern, so the file holds the exact float, with no rounding.
  void f32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    u32(v);
  }
};

// Reads little-endian values from memory it does not own. Failure is sticky: after one read past
// the end, ok() stays false and the integer reads give 0, so a caller can read a run of fields and
// check once at the end.
class reader {
 public:
  reader(const uint8_t* p, size_t n) : p_(p), left_(n) {}
  bool ok() const { return ok_; }
  size_t left() const { return left_; }
  void fail() { ok_ = false; }

  bool take(void* dst, size_t n) {
    // Comparing with the bytes left, instead of advancing first, keeps the pointer inside the
    // buffer. A read that does not fit consumes nothing.
    if (!ok_ || n > left_) return ok_ = false;
    // An empty vector may hand over a null pointer, which memcpy must not get even for 0 bytes.
    if (n) std::memcpy(dst, p_, n);
    p_ += n;
    left_ -= n;
    return true;
  }
  uint8_t u8() {
    uint8_t b = 0;
    take(&b, 1);
    return b;
  }
  uint16_t u16() {
    uint8_t b[2] = {0, 0};
    take(b, 2);
    return uint16_t(b[0] | b[1] << 8);
  }
  uint32_t u32() {
    uint8_t b[4] = {0, 0, 0, 0};
    take(b, 4);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  }
  uint64_t u64() {
    // The low half is read in its own statement, because the order of two reads inside one
    // expression is not fixed.
    uint64_t lo = u32();
    return lo | uint64_t(u32()) << 32;
  }
  float f32() {
    uint32_t v = u32();
    float f;
    std::memcpy(&f, &v, 4);
    return f;
  }
  // A count of `unit`-byte items: within `limit` and within the bytes left,
  // so nothing is allocated for data the file does not hold.
  bool count(uint32_t n, uint32_t limit, size_t unit) {
    // The product is taken in 64 bits, so a large count cannot wrap to a small size on a 32-bit
    // host.
    if (!ok_ || n > limit || uint64_t(n) * unit > left_) return ok_ = false;
    return true;
  }

 private:
  const uint8_t* p_;
  size_t left_;
  bool ok_ = true;
};

// The order of the fields is the file format: get_command must read them in the same order. One
// record takes 4 + 8 * 2 = 20 bytes.
void put_command(writer& w, const command_record& c) {
  w.u32(c.address);
  w.u16(c.sys_clip_x2);
  w.u16(c.sys_clip_y2);
  w.u16(c.user_clip_x1);
  w.u16(c.user_clip_y1);
  w.u16(c.user_clip_x2);
  w.u16(c.user_clip_y2);
  w.u16(uint16_t(c.local_x));
  w.u16(uint16_t(c.local_y));
}

command_record get_command(reader& r) {
  command_record c;
  c.address = r.u32();
  c.sys_clip_x2 = r.u16();
  c.sys_clip_y2 = r.u16();
  c.user_clip_x1 = r.u16();
  c.user_clip_y1 = r.u16();
  c.user_clip_x2 = r.u16();
  c.user_clip_y2 = r.u16();
  // Written as unsigned, the value gets its sign back here: 0xFFFF becomes -1.
  c.local_x = int16_t(r.u16());
  c.local_y = int16_t(r.u16());
  return c;
}

// The three float arrays go out one after the other, not corner by corner; get_geometry depends on
// this order.
void put_geometry(writer& w, const geometry_record& g) {
  for (float v : g.x) w.f32(v);
  for (float v : g.y) w.f32(v);
  for (float v : g.w) w.f32(v);
  w.u8(g.match);
  w.u8(g.collapsed);
  w.u8(g.tag);
  w.u8(g.snapped);
  w.u32(g.id);
}

geometry_record get_geometry(reader& r) {
  geometry_record g;
  for (float& v : g.x) v = r.f32();
  for (float& v : g.y) v = r.f32();
  for (float& v : g.w) v = r.f32();
  g.match = r.u8();
  g.collapsed = r.u8();
  g.tag = r.u8();
  g.snapped = r.u8();
  g.id = r.u32();
  return g;
}

// The smallest event a file can hold: the head, has_vram and the counts.
constexpr size_t min_event_bytes = 17 + 4;

}  // namespace

// Writes the newest form, WKF3, in the order that parse_packet reads. Sizes are cast to 32 bits
// here, which is why save_packet checks them before it calls this.
std::vector<uint8_t> packet_bytes(const frame_packet& p) {
  writer w;
  w.bytes("WKF3", 4);
  w.u64(p.frame);
  w.u64(p.vblank_count);
  w.u32(uint32_t(p.pxu2_regs.size()));
  for (uint16_t v : p.pxu2_regs) w.u16(v);
  w.u32(uint32_t(p.pxu2_vram.size()));
  w.bytes(p.pxu2_vram.data(), p.pxu2_vram.size());
  w.u32(uint32_t(p.color_ram.size()));
  w.bytes(p.color_ram.data(), p.color_ram.size());
  w.u8(p.odd_field);
  w.u8(p.display_fb);
  w.u8(p.fb_mode);
  w.u8(p.double_interlace);
  w.u16(p.pxu1_tv_mode);
  w.u16(p.pxu1_fb_control);
  w.u16(p.game_state);
  w.u32(uint32_t(p.events.size()));
  for (const pxu1_event& e : p.events) {
    w.u8(e.kind);
    w.u8(e.framebuffer);
    w.u16(e.tv_mode);
    w.u16(e.fb_control);
    w.u16(e.plot_trigger);
    w.u16(e.erase_colour);
    w.u16(e.erase_top_left);
    w.u16(e.erase_bottom_right);
    w.u8(e.fb_mode);
    w.u8(e.double_interlace);
    // The flag keeps a null VRAM pointer apart from an empty vector, which is written as 1 and a
    // length of 0.
    w.u8(e.vram ? 1 : 0);
    if (e.vram) {
      w.u32(uint32_t(e.vram->size()));
      w.bytes(e.vram->data(), e.vram->size());
    }
    w.u32(uint32_t(e.commands.size()));
    for (const command_record& c : e.commands) put_command(w, c);
    w.u32(uint32_t(e.geometry.size()));
    for (const geometry_record& g : e.geometry) put_geometry(w, g);
  }
  // `out` is a member and not a local variable, so without the move it would be copied.
  return std::move(w.out);
}

// Fills a local packet and moves it to `out` only after the last check, so a file that breaks off
// halfway leaves the caller's packet alone. Each count is checked before the resize that uses it.
bool parse_packet(const uint8_t* data, size_t size, frame_packet& out) {
  if (size > wkf_max_bytes) return false;
  reader r(data, size);
  char magic[4] = {0, 0, 0, 0};
  if (!r.take(magic, 4)) return false;
  int version;
  if (std::memcmp(magic, "WKF1", 4) == 0)
    version = 1;
  else if (std::memcmp(magic, "WKF2", 4) == 0)
    version = 2;
  else if (std::memcmp(magic, "WKF3", 4) == 0)
    version = 3;
  else
    return false;

  frame_packet p;
  p.frame = r.u64();
  p.vblank_count = r.u64();
  uint32_t n = r.u32();
  if (!r.count(n, wkf_max_length, 2)) return false;
  p.pxu2_regs.resize(n);
  for (uint16_t& v : p.pxu2_regs) v = r.u16();
  // The same order as in packet_bytes. The result of take() needs no test, since count() has just
  // shown that the bytes are there.
  for (std::vector<uint8_t>* v : {&p.pxu2_vram, &p.color_ram}) {
    n = r.u32();
    if (!r.count(n, wkf_max_length, 1)) return false;
    v->resize(n);
    r.take(v->data(), n);
  }
  p.odd_field = r.u8();
  p.display_fb = r.u8();
  p.fb_mode = r.u8();
  p.double_interlace = r.u8();
  p.pxu1_tv_mode = r.u16();
  p.pxu1_fb_control = r.u16();
  // Only WKF3 stores this word. Reading it from an older file would shift everything after it by
  // two bytes.
  p.game_state = version == 3 ? r.u16() : 0xFFFF;
  n = r.u32();
  // An event takes at least 21 bytes in WKF1 and 25 in the later forms, which add a geometry
  // count. This bounds the resize by the size of the file.
  if (!r.count(n, wkf_max_events, min_event_bytes + (version > 1 ? 4 : 0))) return false;
  p.events.resize(n);
  for (pxu1_event& e : p.events) {
    e.kind = r.u8();
    e.framebuffer = r.u8();
    e.tv_mode = r.u16();
    e.fb_control = r.u16();
    e.plot_trigger = r.u16();
    e.erase_colour = r.u16();
    e.erase_top_left = r.u16();
    e.erase_bottom_right = r.u16();
    e.fb_mode = r.u8();
    e.double_interlace = r.u8();
    uint8_t has_vram = r.u8();
    if (has_vram > 1) return false;
    if (has_vram) {
      n = r.u32();
      if (!r.count(n, wkf_max_length, 1)) return false;
      auto v = std::make_shared<std::vector<uint8_t>>(n);
      r.take(v->data(), n);
      e.vram = std::move(v);
    }
    n = r.u32();
    // The size in memory stands for the size in the file. If the struct grew beyond the 20 bytes
    // written for each record, good files with records close to their end would be refused.
    if (!r.count(n, wkf_max_length, sizeof(command_record))) return false;
    e.commands.resize(n);
    for (command_record& c : e.commands) c = get_command(r);
    if (version > 1) {
      n = r.u32();
      if (!r.count(n, wkf_max_length, sizeof(geometry_record))) return false;
      e.geometry.resize(n);
      for (geometry_record& g : e.geometry) g = get_geometry(r);
    }
    // Stops at the first event that ran out of data instead of going through the rest with zeros.
    if (!r.ok()) return false;
  }
  // Needed for a packet without events, where the loop above checks nothing.
  if (!r.ok()) return false;
  out = std::move(p);
  return true;
}

// Applies the limits of parse_packet to each length and count, and returns false before the file
// is touched if one is exceeded.
bool save_packet(const frame_packet& packet, const std::string& path) {
  // Every count is written in 32 bits: refuse what would not read back.
  auto fits = [](size_t n) { return n <= wkf_max_length; };
  if (!fits(packet.pxu2_regs.size()) || !fits(packet.pxu2_vram.size()) || !fits(packet.color_ram.size()) ||
      packet.events.size() > wkf_max_events)
    return false;
  for (const pxu1_event& e : packet.events)
    if ((e.vram && !fits(e.vram->size())) || !fits(e.commands.size()) || !fits(e.geometry.size())) return false;
  const std::vector<uint8_t> bytes = packet_bytes(packet);
  return write_file_atomic(path, bytes.data(), bytes.size());
}

bool load_packet(frame_packet& packet, const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  struct stat st;
  // Asks the open file and not the path, so the size belongs to the file that is read. A pipe or a
  // device has no usable size and is refused.
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > wkf_max_bytes) {
    std::fclose(f);
    return false;
  }
  std::vector<uint8_t> bytes(size_t(st.st_size));
  // A file that shrank after fstat gives a short read and fails here. An empty file passes and is
  // then refused for its missing magic.
  bool ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size() && !std::ferror(f);
  std::fclose(f);
  return ok && parse_packet(bytes.data(), bytes.size(), packet);
}

}  // namespace wkz
