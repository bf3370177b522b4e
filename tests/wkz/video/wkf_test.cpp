// WKF files: round trips of every field, the older variants, bad files and
// the length limits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "support/temp_folder.h"
#include "wkz/video/frame_packet.h"
#include "wkz/video/wkf.h"

namespace {

using namespace wkz;

// Records compared byte for byte.
template <typename T>
bool same_bytes(const T& a, const T& b) {
  // Compares bit patterns, so -0.0 differs from 0.0; the sample's y[0], -3.5 * 0, is such a -0.0.
  // Any padding in the record counts too.
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Builds the packet the tests share: an erase event with neither VRAM nor records, a draw event
// with VRAM and three records of each kind, and a draw event with one command alone. The tests
// that patch bytes or compute offsets depend on this order and on the 256 registers.
frame_packet sample_packet() {
  frame_packet p;
  // The bytes of both 64-bit counters differ from one another, so a swapped byte order or a cut to
  // 32 bits shows.
  p.frame = 0x0123456789ABCDEFull;
  p.vblank_count = 0xFEDCBA9876543210ull;
  p.pxu2_regs.resize(256);
  for (size_t i = 0; i < 256; ++i) p.pxu2_regs[i] = uint16_t(i * 0x0101 + 7);
  p.pxu2_vram.resize(pxu2_vram_bytes);
  // i * 31 alone repeats every 256 bytes; the i >> 9 term adds one for each further 512 bytes, so
  // a displaced block shows. Byte 0 is 0, while byte 512 is 1.
  for (size_t i = 0; i < p.pxu2_vram.size(); ++i) p.pxu2_vram[i] = uint8_t(i * 31 + (i >> 9));
  p.color_ram.resize(color_ram_bytes);
  for (size_t i = 0; i < p.color_ram.size(); ++i) p.color_ram[i] = uint8_t(i ^ 0x5A);
  p.odd_field = 1;
  p.display_fb = 1;
  p.fb_mode = 3;
  // 0xFF rather than 1: the byte has to survive as it is, not squeezed into a yes or no.
  p.double_interlace = 0xFF;
  p.pxu1_tv_mode = 0x1234;
  p.pxu1_fb_control = 0x8765;
  p.game_state = 0x00A5;

  auto vram = std::make_shared<std::vector<uint8_t>>(pxu1_vram_bytes);
  for (size_t i = 0; i < vram->size(); ++i) (*vram)[i] = uint8_t(i * 7 + 3);
  pxu1_event e;
  e.kind = pxu1_event::erase;
  e.framebuffer = 1;
  e.tv_mode = 1;
  e.fb_control = 2;
  e.plot_trigger = 3;
  e.erase_colour = 0xBEEF;
  e.erase_top_left = 0x1111;
  e.erase_bottom_right = 0x50DF;
  e.fb_mode = 0xFF;
  e.double_interlace = 1;
  p.events.push_back(e);

  pxu1_event d;
  d.kind = pxu1_event::draw;
  d.framebuffer = 0;
  d.vram = vram;
  for (int i = 0; i < 3; ++i) {
    command_record c;
    c.address = uint32_t(i * 32);
    c.sys_clip_x2 = uint16_t(319 + i);
    c.sys_clip_y2 = 223;
    c.user_clip_x1 = 1;
    c.user_clip_y1 = 2;
    c.user_clip_x2 = 0xFFFF;
    c.user_clip_y2 = 0x8000;
    c.local_x = int16_t(-5 - i);
    // The lowest int16_t, next to user clips with their top bit set, catches a lost sign or a
    // narrowed field.
    c.local_y = -32768;
    d.commands.push_back(c);
    geometry_record g;
    for (int k = 0; k < 4; ++k) {
      g.x[k] = 1.25f * float(k + i);
      g.y[k] = -3.5f * float(k);
      // 1/3, at k = 2, has no exact binary form, so the floats have to travel as bits.
      g.w[k] = 1.0f / float(k + 1);
    }
    g.match = uint8_t(i);
    g.collapsed = 1;
    g.tag = 0x7E;
    g.snapped = uint8_t(i & 1);
    g.id = 0xDEADBEEFu + uint32_t(i);
    d.geometry.push_back(g);
  }
  p.events.push_back(d);

  pxu1_event s;  // a draw event without its VRAM copy
  s.kind = pxu1_event::draw;
  s.commands.push_back(command_record{});
  p.events.push_back(s);
  return p;
}

// The size and presence checks are ASSERTs because the code after them indexes, dereferences or
// walks both sides. A failed ASSERT leaves only this helper; the calling test goes on.
void expect_same(const frame_packet& a, const frame_packet& b) {
  EXPECT_EQ(a.frame, b.frame);
  EXPECT_EQ(a.vblank_count, b.vblank_count);
  EXPECT_EQ(a.pxu2_regs, b.pxu2_regs);
  // Compared inside EXPECT_TRUE, so a mismatch does not print two whole memories.
  EXPECT_TRUE(a.pxu2_vram == b.pxu2_vram);
  EXPECT_TRUE(a.color_ram == b.color_ram);
  EXPECT_EQ(a.odd_field, b.odd_field);
  EXPECT_EQ(a.display_fb, b.display_fb);
  EXPECT_EQ(a.fb_mode, b.fb_mode);
  EXPECT_EQ(a.double_interlace, b.double_interlace);
  EXPECT_EQ(a.pxu1_tv_mode, b.pxu1_tv_mode);
  EXPECT_EQ(a.pxu1_fb_control, b.pxu1_fb_control);
  EXPECT_EQ(a.game_state, b.game_state);
  ASSERT_EQ(a.events.size(), b.events.size());
  for (size_t i = 0; i < a.events.size(); ++i) {
    const pxu1_event &x = a.events[i], &y = b.events[i];
    EXPECT_EQ(x.kind, y.kind);
    EXPECT_EQ(x.framebuffer, y.framebuffer);
    EXPECT_EQ(x.tv_mode, y.tv_mode);
    EXPECT_EQ(x.fb_control, y.fb_control);
    EXPECT_EQ(x.plot_trigger, y.plot_trigger);
    EXPECT_EQ(x.erase_colour, y.erase_colour);
    EXPECT_EQ(x.erase_top_left, y.erase_top_left);
    EXPECT_EQ(x.erase_bottom_right, y.erase_bottom_right);
    EXPECT_EQ(x.fb_mode, y.fb_mode);
    EXPECT_EQ(x.double_interlace, y.double_interlace);
    // Both sides must have a VRAM copy or both lack one before either is dereferenced. The
    // contents are then compared, not the pointers, since a loaded packet has its own copy.
    ASSERT_EQ(bool(x.vram), bool(y.vram)) << "event " << i;
    if (x.vram) {
      EXPECT_TRUE(*x.vram == *y.vram);
    }
    ASSERT_EQ(x.commands.size(), y.commands.size());
    EXPECT_TRUE(std::equal(x.commands.begin(), x.commands.end(), y.commands.begin(), same_bytes<command_record>));
    ASSERT_EQ(x.geometry.size(), y.geometry.size());
    EXPECT_TRUE(std::equal(x.geometry.begin(), x.geometry.end(), y.geometry.begin(), same_bytes<geometry_record>));
  }
}

// A WKF1 or WKF2 image of a packet, written the old way.
std::vector<uint8_t> old_image(const frame_packet& p, int version) {
  // Numbers go in low byte first through put, for instance 0x1234 as 34 12; memories and records
  // go in through raw just as they lie in memory. Neither version has a game_state between
  // pxu1_fb_control and the event count, and version 1 also leaves out each event's geometry count
  // and records.
  std::vector<uint8_t> o;
  auto put = [&](uint64_t v, int n) {
    for (int i = 0; i < n; ++i) o.push_back(uint8_t(v >> (8 * i)));
  };
  auto raw = [&](const void* b, size_t n) { o.insert(o.end(), (const uint8_t*)b, (const uint8_t*)b + n); };
  raw(version == 1 ? "WKF1" : "WKF2", 4);
  put(p.frame, 8);
  put(p.vblank_count, 8);
  put(p.pxu2_regs.size(), 4);
  for (uint16_t v : p.pxu2_regs) put(v, 2);
  put(p.pxu2_vram.size(), 4);
  raw(p.pxu2_vram.data(), p.pxu2_vram.size());
  put(p.color_ram.size(), 4);
  raw(p.color_ram.data(), p.color_ram.size());
  for (uint8_t b : {p.odd_field, p.display_fb, p.fb_mode, p.double_interlace}) put(b, 1);
  put(p.pxu1_tv_mode, 2);
  put(p.pxu1_fb_control, 2);
  put(p.events.size(), 4);
  for (const pxu1_event& e : p.events) {
    put(e.kind, 1);
    put(e.framebuffer, 1);
    for (uint16_t v : {e.tv_mode, e.fb_control, e.plot_trigger, e.erase_colour, e.erase_top_left, e.erase_bottom_right})
      put(v, 2);
    put(e.fb_mode, 1);
    put(e.double_interlace, 1);
    // This byte decides whether a VRAM length and its bytes follow, so an absent copy takes one
    // byte and no length.
    put(e.vram ? 1 : 0, 1);
    if (e.vram) {
      put(e.vram->size(), 4);
      raw(e.vram->data(), e.vram->size());
    }
    put(e.commands.size(), 4);
    raw(e.commands.data(), e.commands.size() * sizeof(command_record));
    if (version == 2) {
      put(e.geometry.size(), 4);
      raw(e.geometry.data(), e.geometry.size() * sizeof(geometry_record));
    }
  }
  return o;
}

void put_bytes(const std::string& path, const std::vector<uint8_t>& b) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  ASSERT_EQ(std::fwrite(b.data(), 1, b.size(), f), b.size());
  std::fclose(f);
}

TEST(wkf, round_trip_keeps_every_field) {
  temp_folder d;
  const frame_packet p = sample_packet();
  ASSERT_TRUE(save_packet(p, d / "a.wkf"));
  // A finished save may leave no temporary file beside the target.
  EXPECT_FALSE(std::filesystem::exists(d / "a.wkf.tmp"));
  frame_packet q;
  ASSERT_TRUE(load_packet(q, d / "a.wkf"));
  expect_same(p, q);
  EXPECT_FALSE(q.events[2].vram) << "a draw event without VRAM comes back without one";

  frame_packet empty;
  ASSERT_TRUE(save_packet(empty, d / "e.wkf"));
  // Loading over a full packet shows that the loader replaces the old contents: registers,
  // memories and events must all come back empty.
  frame_packet r = p;
  ASSERT_TRUE(load_packet(r, d / "e.wkf"));
  expect_same(empty, r);
}

TEST(wkf, older_variants_load_without_what_they_lack) {
  temp_folder d;
  frame_packet p = sample_packet();
  for (int version : {1, 2}) {
    SCOPED_TRACE(version);
    put_bytes(d / "old.wkf", old_image(p, version));
    frame_packet q;
    ASSERT_TRUE(load_packet(q, d / "old.wkf"));
    frame_packet want = p;
    // The loader reports 0xFFFF for a game_state the image does not hold; the sample's own 0x00A5
    // would show up if the expectation were not changed.
    want.game_state = 0xFFFF;
    if (version == 1)
      for (pxu1_event& e : want.events) e.geometry.clear();
    expect_same(want, q);
  }
}

TEST(wkf, bad_files_fail_and_leave_the_packet_alone) {
  temp_folder d;
  const frame_packet p = sample_packet();
  const std::vector<uint8_t> image = packet_bytes(p);
  // A recognisable packet for the loader to leave alone: frame 99, one event and no registers.
  frame_packet keep;
  keep.frame = 99;
  keep.events.resize(1);

  struct cut {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<cut> cases;
  std::vector<uint8_t> b = image;
  std::memcpy(b.data(), "WKF4", 4);
  cases.push_back({"bad magic", b});
  cases.push_back({"only the magic", std::vector<uint8_t>(image.begin(), image.begin() + 4)});
  cases.push_back({"empty", {}});
  // Inside the second event's command records (after its VRAM copy).
  const size_t head = 4 + 16 + 4 + 512 + 4 + pxu2_vram_bytes + 4 + color_ram_bytes + 4 + 4 + 2 + 4;
  // An event's fixed part is 17 bytes: kind and framebuffer 2, six 16-bit registers 12, two mode
  // bytes 2, has_vram 1. The erase event adds just its two zero counts.
  const size_t first_event = 17 + 4 + 4;
  // Skips the second event's fixed part, its VRAM length and bytes and its command count, then
  // stops 30 bytes into the command data.
  const size_t cut_at = head + first_event + 17 + 4 + pxu1_vram_bytes + 4 + 30;
  cases.push_back({"cut inside an event", std::vector<uint8_t>(image.begin(), image.begin() + long(cut_at))});
  cases.push_back({"one byte short", std::vector<uint8_t>(image.begin(), image.end() - 1)});
  b = image;
  // Offset 16 is the last of the 17 fixed bytes; a value other than 0 or 1 has to be refused.
  b[head + 16] = 2;  // the first event's has_vram
  cases.push_back({"has_vram 2", b});
  b = image;
  // With no VRAM in this event the count follows at offset 17. Low byte first, FF FF FF 03 makes
  // 0x03FFFFFF records.
  b[head + 17] = 0xFF;  // its command count far past the end of the file
  b[head + 18] = 0xFF;
  b[head + 19] = 0xFF;
  b[head + 20] = 0x03;
  cases.push_back({"command count past the end", b});

  for (const cut& c : cases) {
    SCOPED_TRACE(c.what);
    put_bytes(d / "bad.wkf", c.bytes);
    // A fresh copy for each case, so that damage from one cannot carry over into the next.
    frame_packet q = keep;
    EXPECT_FALSE(load_packet(q, d / "bad.wkf"));
    EXPECT_EQ(q.frame, 99u);
    EXPECT_EQ(q.events.size(), 1u);
    // The registers come early in the image, so a reader filling the caller's packet as it goes
    // would leave 256 of them here after a late cut.
    EXPECT_TRUE(q.pxu2_regs.empty());
  }
  frame_packet q;
  EXPECT_FALSE(load_packet(q, d / "missing.wkf"));
  // A folder given as the file must fail as a missing file does, and a save does not create
  // missing folders.
  EXPECT_FALSE(load_packet(q, d.path));
  EXPECT_FALSE(save_packet(p, d / "no/such/folder/a.wkf"));
}

TEST(wkf, event_count_limit) {
  temp_folder d;
  // The limit is inclusive: 100000 events load, one more is refused.
  for (uint32_t n : {100000u, 100001u}) {
    frame_packet p;
    p.events.resize(n);
    std::vector<uint8_t> image = packet_bytes(p);
    put_bytes(d / "ev.wkf", image);
    frame_packet q;
    EXPECT_EQ(load_packet(q, d / "ev.wkf"), n <= 100000) << n;
    if (n <= 100000) {
      EXPECT_EQ(q.events.size(), n);
    }
  }
}

// A file whose PXU2 VRAM is `length` bytes long, sparse on the disk.
void sparse_file(const std::string& path, uint32_t length) {
  std::vector<uint8_t> head = {'W', 'K', 'F', '3'};
  // Grows the 4 magic bytes to 24 with zeros; the length pushed next makes the head 28 bytes.
  head.resize(4 + 16 + 4, 0);  // frame, vblank_count, no registers
  for (int i = 0; i < 4; ++i) head.push_back(uint8_t(length >> (8 * i)));
  std::vector<uint8_t> tail(4 + 4 + 4 + 2 + 4, 0);  // no colour RAM, flags, no events
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, head.data(), head.size()), ssize_t(head.size()));
  // Extends the file over the VRAM without writing it; the gap reads as zeros. The tail then goes
  // in by absolute offset, because the file position still stands just after the head.
  ASSERT_EQ(::ftruncate(fd, off_t(head.size() + length)), 0);
  ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), off_t(head.size() + length)), ssize_t(tail.size()));
  ::close(fd);
}

TEST(wkf, length_limit) {
  temp_folder d;
  // 0x4000000 bytes, 64 MiB, is the longest memory accepted. The second file differs only in being
  // one byte longer, so its refusal comes from the limit and not from a short file.
  sparse_file(d / "max.wkf", 0x4000000);
  frame_packet q;
  ASSERT_TRUE(load_packet(q, d / "max.wkf"));
  EXPECT_EQ(q.pxu2_vram.size(), 0x4000000u);
  sparse_file(d / "over.wkf", 0x4000001);
  frame_packet r;
  EXPECT_FALSE(load_packet(r, d / "over.wkf"));
  EXPECT_TRUE(r.pxu2_vram.empty());
}

}  // namespace
