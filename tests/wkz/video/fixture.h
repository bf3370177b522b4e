// Synthetic PXU1 command lists and frame packets for the video tests.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "wkz/video/frame_packet.h"
#include "wkz/video/test_scene.h"

namespace wkz_test {

using wkz::command_record;
using wkz::frame_packet;
using wkz::pxu1_event;

// Member order matters: tests fill this positionally, as in cmd{0x0004, 0x00C0, 0x801F}, and leave
// the rest at zero.
struct cmd {
  uint16_t control = 0, draw_mode = 0, colour = 0, source = 0, size = 0;
  int16_t xa = 0, ya = 0, xb = 0, yb = 0, xc = 0, yc = 0, xd = 0, yd = 0;
  uint16_t gouraud = 0;
};

struct vram {
  // Copies of a vram share these bytes, as does an event from draw_event, so a later put also
  // changes what that event draws.
  std::shared_ptr<std::vector<uint8_t>> bytes = std::make_shared<std::vector<uint8_t>>(0x80000, 0);
  // Addresses wrap at 512 KB: 0x80000 writes byte 0.
  void put8(uint32_t a, uint8_t v) { (*bytes)[a & 0x7FFFF] = v; }
  // High byte first: 0x801F is stored as 0x80, 0x1F.
  void put16(uint32_t a, uint16_t v) {
    put8(a, uint8_t(v >> 8));
    put8(a + 1, uint8_t(v));
  }
  void put(int index, const cmd& c) {
    const uint32_t a = uint32_t(index) * 32;
    // The second word is always written as zero, and gouraud lands at byte 28. The last two of the
    // 32 bytes keep their old contents.
    const uint16_t w[15] = {c.control,      0,
                            c.draw_mode,    c.colour,
                            c.source,       c.size,
                            uint16_t(c.xa), uint16_t(c.ya),
                            uint16_t(c.xb), uint16_t(c.yb),
                            uint16_t(c.xc), uint16_t(c.yc),
                            uint16_t(c.xd), uint16_t(c.yd),
                            c.gouraud};
    for (int i = 0; i < 15; ++i) put16(a + uint32_t(2 * i), w[i]);
  }
};

// The address uses the same 32-byte stride as vram::put, so equal indices meet. Clip limits are
// inclusive: 319 admits 320 columns.
inline command_record record(int index, uint16_t sys_x2 = 319, uint16_t sys_y2 = 223) {
  command_record r;
  r.address = uint32_t(index) * 32;
  r.sys_clip_x2 = sys_x2;
  r.sys_clip_y2 = sys_y2;
  r.user_clip_x2 = sys_x2;
  r.user_clip_y2 = sys_y2;
  return r;
}

// A draw event into framebuffer 1 over `v` with one record per command
// index, in 16-bit framebuffer mode 0.
inline pxu1_event draw_event(const vram& v, int commands) {
  pxu1_event e;
  e.kind = pxu1_event::draw;
  e.framebuffer = 1;
  e.fb_mode = 0;
  e.double_interlace = 0;
  e.vram = v.bytes;
  for (int i = 0; i < commands; ++i) e.commands.push_back(record(i));
  return e;
}

using xorshift = wkz::xorshift32;

}  // namespace wkz_test
