// Frame packets made from a seeded generator: random characters, colours,
// pattern names and PXU1 textures, layers and the rotation layer set up
// with random (but game-like) registers, and a list of random PXU1 drawing
// commands of every type and mode.
#pragma once
#include <cmath>
#include <cstdint>

#include "fixture.h"
#include "pxu2_fixture.h"

namespace wkz_test {

// All randomness in a packet comes from this one stream, so a draw added, dropped or moved changes
// what every later draw returns for the same seed. A zero seed becomes 1 because an xorshift state
// of zero would stay zero.
struct random_source {
  xorshift g;
  explicit random_source(uint32_t seed) { g.s = seed ? seed : 1; }
  uint32_t next() { return g.next(); }
  // Both ends can come up: pick(-64, 64) adds a remainder of 0 to 128 to -64. hi must not be below
  // lo; hi == lo - 1 would divide by zero.
  int pick(int lo, int hi) { return lo + int(next() % uint32_t(hi - lo + 1)); }
  bool chance(int percent) { return int(next() % 100) < percent; }
};

// A false flag also skips the chance() draw behind it, so for the same seed the parts made later
// change too, not just the one switched off.
struct random_options {
  // At 32 bytes a command, the list and its end mark must stay below the words random_pxu1 puts at
  // 0x2000: 255 commands put the mark at 0x1FE0, 256 would put it on top of them.
  int commands = 60;
  bool rotation = true;
  bool line_scroll = true;
  bool windows = true;
};

// The picture, the VRAM and colours, and NBG0-3.
inline void random_layers(random_source& r, pxu2_scene& s) {
  // The picture: 320 or 352 dots, 224 or 240 lines.
  s.reg(0x000, uint16_t(0x8000 | r.pick(0, 1) | (r.chance(30) ? 0x10 : 0)));
  // Noise for the characters, ending where plane 8 begins (8 * 8 KiB = 0x10000). The line scroll
  // table at 0xC000 later replaces a piece of it.
  for (uint32_t a = 0; a < 0x10000; ++a) s.put8(a, uint8_t(r.next()));
  for (int n = 0; n < 2048; ++n) s.colour(n, r.pick(0, 31), r.pick(0, 31), r.pick(0, 31), r.chance(20));
  if (r.chance(30)) s.reg(0x00E, uint16_t(r.pick(0, 1) << 12));
  // NBG0-3 over planes 8-15 (8 KiB each), random names.
  for (int i = 0; i < 4; ++i) {
    if (!r.chance(75)) continue;
    // Planes 8, 10, 12 and 14, so no layer overwrites another's names.
    const int plane = 8 + 2 * i;
    s.nbg(i, plane, r.chance(85) ? r.pick(1, 7) : 0);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) s.name(plane, x, y, uint16_t(r.pick(0, 0x3FF)), r.pick(0, 15), r.pick(0, 3));
    if (i < 2) {
      s.reg(0x070 + 16 * i, uint16_t(r.pick(-300, 300)));
      s.reg(0x072 + 16 * i, uint16_t(r.pick(0, 255) << 8));
      s.reg(0x074 + 16 * i, uint16_t(r.pick(-300, 300)));
      s.reg(0x076 + 16 * i, uint16_t(r.pick(0, 255) << 8));
      // Zooms are 16.16 fixed point, 0.375 to 2, and exactly 1 at least half of the time. Each is
      // split over two registers: 0x18000 (1.5) becomes 1 and 0x8000, with the lowest eight bits
      // dropped.
      const int zx = r.chance(50) ? 0x10000 : r.pick(0x6000, 0x20000);
      const int zy = r.chance(50) ? 0x10000 : r.pick(0x6000, 0x20000);
      s.reg(0x078 + 16 * i, uint16_t(zx >> 16));
      s.reg(0x07A + 16 * i, uint16_t(zx & 0xFF00));
      s.reg(0x07C + 16 * i, uint16_t(zy >> 16));
      s.reg(0x07E + 16 * i, uint16_t(zy & 0xFF00));
    } else {
      s.reg(i == 2 ? 0x090 : 0x094, uint16_t(r.pick(-500, 500)));
      s.reg(i == 2 ? 0x092 : 0x096, uint16_t(r.pick(-500, 500)));
    }
    // Cell size, colour count, plane size, character-number supplement.
    const int low = i < 2;
    // Two layers share each of these registers, so the old value is read and added to; a plain
    // write for the second layer would wipe the first one's bits.
    if (low) {
      uint16_t r28 = s.reg(0x028);
      if (r.chance(30)) r28 |= uint16_t(1 << (8 * i));                           // 16-dot cells
      if (r.chance(30)) r28 |= uint16_t((i == 0 ? 1 : 1) << (i == 0 ? 4 : 12));  // 256 colours
      s.reg(0x028, r28);
    } else {
      uint16_t r2a = s.reg(0x02A);
      if (r.chance(30)) r2a |= uint16_t(i == 2 ? 1 : 0x10);
      if (r.chance(30)) r2a |= uint16_t(i == 2 ? 2 : 0x20);
      s.reg(0x02A, r2a);
    }
    s.or_reg(0x030 + 2 * i, uint16_t(r.pick(0, 31) | r.pick(0, 7) << 5));
  }
  s.reg(0x0E4, uint16_t(r.pick(0, 0xFFFF) & 0x7777));
}

// Line scroll of NBG0 or NBG1 from a table at byte 0xC000.
inline void random_line_scroll(random_source& r, pxu2_scene& s, const random_options& o) {
  if (o.line_scroll && r.chance(50)) {
    const int i = r.pick(0, 1);
    // Starting from 1 keeps at least one of bits 1 to 3 set, so a chosen layer always has some
    // line scroll.
    const int bits = r.pick(1, 7) << 1;
    s.reg(0x09A, uint16_t(bits << (8 * i) | (r.pick(0, 2) << (4 + 8 * i))));
    s.reg(0x0A0 + 4 * i, 0);
    // The address counts 2-byte words: 0x6000 * 2 is byte 0xC000, where the loop below writes.
    s.reg(0x0A2 + 4 * i, 0x6000);
    // Three entries for each of 240 lines, enough for the tallest picture.
    for (int k = 0; k < 720; ++k) {
      const int kind = k % 3;
      // Every third entry is a zoom of 0.5 to 1.5; the other two are signed scroll distances with
      // an eight-bit fraction.
      uint32_t v = kind == 2 ? uint32_t(r.pick(0x8000, 0x18000)) & 0x7FF00
                             : uint32_t(r.pick(-64, 64)) << 16 | uint32_t(r.pick(0, 255) << 8);
      s.put32(0xC000 + uint32_t(4 * k), v);
    }
  }
}

// Priorities, colour calculation, offsets, shadows, special functions.
inline void random_priorities(random_source& r, pxu2_scene& s) {
  s.reg(0x0EC, uint16_t(r.next() & 0x077F));
  s.reg(0x108, uint16_t(r.next() & 0x1F1F));
  s.reg(0x10A, uint16_t(r.next() & 0x1F1F));
  s.reg(0x10C, uint16_t(r.next() & 0x1F));
  s.reg(0x10E, uint16_t(r.next() & 0x1F1F));
  if (r.chance(40)) {
    s.reg(0x110, uint16_t(r.next() & 0x7F));
    s.reg(0x112, uint16_t(r.next() & 0x7F));
    for (int k = 0; k < 6; ++k) s.reg(0x114 + 2 * k, uint16_t(r.next() & 0x1FF));
  }
  s.reg(0x0E2, uint16_t(r.next() & 0x13F));
  s.reg(0x0E8, uint16_t(r.chance(30) ? r.next() & 0x3F : 0));
  s.reg(0x0A8, 0);
  // Word 0x7000 is byte 0xE000, still inside the noise from random_layers and past the line scroll
  // table's end at 0xCB40, so this table needs no writing of its own.
  s.reg(0x0AA, 0x7000);
  s.reg(0x0EA, uint16_t(r.next() & 0x3FF));
  s.reg(0x0EE, uint16_t(r.next() & 0x3FF));
  s.reg(0x024, uint16_t(r.next() & 0x1F));
  s.reg(0x026, uint16_t(r.next()));
  s.back(0x3F000 + uint32_t(r.pick(0, 16)), uint16_t(r.next() & 0x7FFF));
  if (r.chance(30)) s.or_reg(0x0AC, 0x8000);
}

// Windows.
inline void random_windows(random_source& r, pxu2_scene& s, const random_options& o) {
  if (o.windows && r.chance(50)) {
    // The left edge reaches 600 while the right one may be as low as 300, so some windows are back
    // to front. The top never lies below the bottom, as both ranges meet at 100.
    s.reg(0x0C0, uint16_t(r.pick(0, 300) * 2));
    s.reg(0x0C4, uint16_t(r.pick(300, 700)));
    s.reg(0x0C2, uint16_t(r.pick(0, 100)));
    s.reg(0x0C6, uint16_t(r.pick(100, 240)));
    s.reg(0x0C8, uint16_t(r.pick(0, 300) * 2));
    s.reg(0x0CC, uint16_t(r.pick(300, 700)));
    s.reg(0x0CA, uint16_t(r.pick(0, 100)));
    s.reg(0x0CE, uint16_t(r.pick(100, 240)));
    s.reg(0x0D0, uint16_t(r.next() & 0xBFBF));
    s.reg(0x0D2, uint16_t(r.next() & 0xBFBF));
    s.reg(0x0D4, uint16_t(r.next() & 0xBFBF));
    s.reg(0x0D6, uint16_t(r.next() & 0xBFBF));
  }
}

// RBG0: a rotating floor, maybe with a coefficient per line.
inline void random_rotation(random_source& r, pxu2_scene& s, const random_options& o) {
  if (o.rotation && r.chance(60)) {
    s.or_reg(0x020, 0x10);
    s.reg(0x038, uint16_t(0x8000 | r.pick(0, 31)));
    // Low byte plane 16, high byte 16 or 17: 0x1010 or 0x1110. Only these two planes get names
    // below.
    for (int i = 0; i < 8; ++i) s.reg(0x050 + 2 * i, uint16_t(16 | (16 + r.pick(0, 1)) << 8));
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        s.name(16, x, y, uint16_t(r.pick(0, 0x3FF)), r.pick(0, 15));
        s.name(17, x, y, uint16_t(r.pick(0, 0x3FF)), r.pick(0, 15));
      }
    s.reg(0x0FC, uint16_t(r.chance(85) ? r.pick(1, 7) : 0));
    s.reg(0x0BC, 2);
    if (r.chance(30)) s.reg(0x0B0, uint16_t(r.pick(0, 3)));
    for (uint32_t t : {0x40000u, 0x40080u}) {
      const double a = r.pick(-300, 300) / 100.0;
      s.put32(t + 0x00, uint32_t(r.pick(-100, 100)) << 16);
      s.put32(t + 0x04, uint32_t(r.pick(-100, 100)) << 16);
      s.put32(t + 0x10, 0x10000);
      s.put32(t + 0x14, 0x10000);
      // The cast goes through int32_t because converting a negative double straight to unsigned is
      // undefined: -0.5 becomes 0xFFFF8000.
      s.put32(t + 0x1C, uint32_t(int32_t(std::cos(a) * 65536)) & ~0x3Fu);
      // Half the weight of the other sine, so the matrix also skews the floor instead of purely
      // turning it.
      s.put32(t + 0x20, uint32_t(int32_t(std::sin(a) * 32768)) & ~0x3Fu);
      s.put32(t + 0x28, uint32_t(int32_t(-std::sin(a) * 65536)) & ~0x3Fu);
      s.put32(t + 0x2C, uint32_t(int32_t(std::cos(a) * 65536)) & ~0x3Fu);
      s.put32(t + 0x3C, uint32_t(r.pick(0, 300)) << 16 | uint32_t(r.pick(0, 200)));
      s.put32(t + 0x44, uint32_t(r.pick(0, 400)) << 16);
      s.put32(t + 0x48, uint32_t(r.pick(0, 400)) << 16);
      s.put32(t + 0x4C, 0x10000);
      s.put32(t + 0x50, 0x10000);
      s.put32(t + 0x58, r.chance(50) ? 0x10000 : 0);
    }
    s.reg(0x0B2, 0x0303);
    if (r.chance(50)) {
      s.reg(0x0B4, uint16_t(r.chance(50) ? 0x0003 : 0x0303));
      s.reg(0x0B6, 0x0303);
      for (int l = 0; l < 240; ++l)
        s.put16(0x60000 + uint32_t(2 * l), uint16_t(l < r.pick(0, 60) ? 0x8000 : 1024 * 60 / (l + 20)));
    }
    if (r.chance(30)) s.reg(0x03A, uint16_t(r.pick(0, 1) << 10 | r.pick(0, 1) << 8));
  }
}

// Sprites.
inline void random_sprites(random_source& r, pxu2_scene& s) {
  s.reg(0x0E0, uint16_t(r.pick(0, 15) | (r.chance(30) ? 0x20 : 0) | (r.chance(20) ? 0x10 : 0) | r.pick(0, 7) << 8 |
                        r.pick(0, 3) << 12));
  for (int k = 0; k < 4; ++k) s.reg(0x0F0 + 2 * k, uint16_t(r.pick(1, 7) | r.pick(1, 7) << 8));
  for (int k = 0; k < 4; ++k) s.reg(0x100 + 2 * k, uint16_t(r.next() & 0x1F1F));
  s.reg(0x0E6, uint16_t(r.next() & 0x77));
}

// PXU1: random textures and commands.
inline pxu1_event random_pxu1(random_source& r, const random_options& o) {
  vram v;
  for (size_t i = 0x4000; i < 0x40000; ++i) (*v.bytes)[i] = uint8_t(r.next());
  for (int k = 0; k < 64; ++k) v.put16(0x2000 + uint32_t(2 * k), uint16_t(r.next()));
  int n = 0;
  for (; n < o.commands; ++n) {
    cmd c;
    c.control = uint16_t(r.pick(0, 7) | r.pick(0, 3) << 4 | r.pick(0, 15) << 8);
    c.draw_mode = uint16_t(r.next() & 0x9FFF);
    if (r.chance(70)) c.draw_mode &= uint16_t(~0x8000);
    if (r.chance(50)) c.draw_mode &= uint16_t(~0x0600);
    c.colour = uint16_t(r.next());
    // In 8-byte units 0x800 is byte 0x4000, the start of the noise, and the highest pick, 0x6800,
    // is 0x34000, which leaves 0xC000 bytes of noise for the texture.
    c.source = uint16_t(0x800 + r.pick(0, 0x6000));
    c.size = uint16_t(r.pick(1, 8) << 8 | r.pick(1, 48));
    const int x = r.pick(-30, 330), y = r.pick(-30, 240);
    c.xa = int16_t(x), c.ya = int16_t(y);
    c.xb = int16_t(x + r.pick(-60, 60)), c.yb = int16_t(y + r.pick(-60, 60));
    c.xc = int16_t(x + r.pick(-60, 60)), c.yc = int16_t(y + r.pick(-60, 60));
    c.xd = int16_t(x + r.pick(-60, 60)), c.yd = int16_t(y + r.pick(-60, 60));
    // Here B is a width and height, not a corner, so it is drawn around zero instead of around x
    // and y.
    if ((c.control & 15) == 1 && ((c.control >> 8) & 15) != 0) {
      c.xb = int16_t(r.pick(-40, 60));
      c.yb = int16_t(r.pick(-40, 60));
    }
    c.gouraud = uint16_t(0x0400 + r.pick(0, 7));
    v.put(n, c);
  }
  // After the loop n is the command count, so the end mark lands right behind the last command;
  // draw_event reads the list afterwards.
  v.put16(uint32_t(32 * n), 0x8000);
  pxu1_event e = draw_event(v, n);
  e.framebuffer = 0;
  e.tv_mode = uint16_t(r.chance(25) ? 1 : 0);
  e.fb_control = uint16_t(r.chance(30) ? 0x10 : 0);
  for (command_record& rec : e.commands) {
    // The user clip ranges don't overlap (100 against 150, 80 against 120), so that rectangle is
    // never empty.
    rec.sys_clip_x2 = uint16_t(r.pick(200, 360));
    rec.sys_clip_y2 = uint16_t(r.pick(150, 250));
    rec.user_clip_x1 = uint16_t(r.pick(0, 100));
    rec.user_clip_y1 = uint16_t(r.pick(0, 80));
    rec.user_clip_x2 = uint16_t(r.pick(150, 360));
    rec.user_clip_y2 = uint16_t(r.pick(120, 250));
    rec.local_x = int16_t(r.pick(-20, 20));
    rec.local_y = int16_t(r.pick(-20, 20));
  }
  return e;
}

// Layers come first because their noise would overwrite the line scroll table.
inline frame_packet random_packet(uint32_t seed, const random_options& o = {}) {
  random_source r(seed);
  pxu2_scene s;
  random_layers(r, s);
  random_line_scroll(r, s, o);
  random_priorities(r, s);
  random_windows(r, s, o);
  random_rotation(r, s, o);
  random_sprites(r, s);
  const pxu1_event e = random_pxu1(r, o);
  // The scene's own two events take the drawing's mode, so all three agree.
  s.p.events[0].tv_mode = e.tv_mode;
  s.p.events[1].tv_mode = e.tv_mode;
  s.p.events.push_back(e);
  s.p.display_fb = 0;
  s.p.frame = seed;
  return s.p;
}

}  // namespace wkz_test
