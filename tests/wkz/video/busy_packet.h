// A busy synthetic frame packet, like a fight scene: four scrolling tile
// layers, a rotating floor with a coefficient per line, and some four hundred
// textured, shaded and half-transparent PXU1 commands over it.
#pragma once
#include "wkz/video/pxu2_fixture.h"

namespace wkz_test {

inline frame_packet busy_packet(uint32_t seed = 0x1234567) {
  xorshift r;
  r.s = seed;
  pxu2_scene s;
  s.reg(0x000, 0x8001);  // 352 x 224
  // Random characters and colours.
  for (uint32_t a = 0; a < 0x8000; ++a) s.put8(a, uint8_t(r.next()));
  for (int n = 0; n < 2048; ++n) s.colour(n, int(r.next() % 32), int(r.next() % 32), int(r.next() % 32));
  for (int i = 0; i < 4; ++i) {
    s.nbg(i, 8 + 2 * i, 2 + i);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) s.name(8 + 2 * i, x, y, uint16_t(1 + r.next() % 1000), int(r.next() % 16));
  }
  s.reg(0x070, 17);
  s.reg(0x074, 9);
  s.reg(0x080, 40);
  s.reg(0x090, 3);
  s.reg(0x096, 11);
  s.reg(0x07A, 0xC000);  // NBG0 zoomed a little
  // NBG0: a line-scroll table of x words.
  s.reg(0x09A, 0x0002);
  s.reg(0x0A0, 0x0000);
  s.reg(0x0A2, 0x6000);  // table at byte 0xC000
  for (int l = 0; l < 240; ++l) s.put32(0xC000 + uint32_t(4 * l), uint32_t(int32_t((l % 32) - 16) << 16));
  s.reg(0x0EC, 0x0002);  // NBG1 colour calculation
  s.reg(0x108, 0x0A00);
  // RBG0: a rotating floor with a coefficient per line.
  s.or_reg(0x020, 0x10);
  s.reg(0x038, 0x8000);
  for (int i = 0; i < 8; ++i) s.reg(0x050 + 2 * i, uint16_t(16 | (16 + (i & 1)) << 8));
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      s.name(16, x, y, uint16_t(1 + (x ^ y) % 7));
      s.name(17, x, y, uint16_t(8 + (x + y) % 5));
    }
  s.reg(0x0FC, 1);
  s.reg(0x0BC, 2);
  const uint32_t t = 0x40000;
  s.put32(t + 0x00, 0);
  s.put32(t + 0x10, 0x10000);
  s.put32(t + 0x14, 0x10000);
  s.put32(t + 0x1C, 0xF000);
  s.put32(t + 0x20, 0x3000);
  s.put32(t + 0x28, 0xFFFFD000 & 0xFFFFFFC0);
  s.put32(t + 0x2C, 0xF000);
  s.put32(t + 0x44, 200u << 16);
  s.put32(t + 0x48, 100u << 16);
  s.put32(t + 0x4C, 0x10000);
  s.put32(t + 0x50, 0x10000);
  s.put32(t + 0x58, 0x10000);  // coefficient line step: one entry a line
  s.reg(0x0B4, 0x0003);        // one-word coefficients, replacing kx and ky
  s.reg(0x0B6, 0x0003);        // at 0x60000
  for (int l = 0; l < 240; ++l) s.put16(0x60000 + uint32_t(2 * l), uint16_t(l < 40 ? 0x8000 : 1024 * 60 / (l + 20)));
  // Sprites: type 3 with their priorities.
  s.reg(0x0E0, 0x0003);
  s.reg(0x0F0, 0x0706);
  s.reg(0x0F2, 0x0504);
  s.back(0x3F000, 0x1084);

  vram v;
  for (size_t i = 0x4000; i < v.bytes->size(); ++i) (*v.bytes)[i] = uint8_t(r.next() | 1);
  auto pick = [&](int lo, int hi) { return lo + int(r.next() % uint32_t(hi - lo + 1)); };
  int n = 0;
  for (; n < 400; ++n) {
    const int kind = n % 10;
    cmd c;
    c.source = uint16_t(0x800 + pick(0, 0x3000));
    c.colour = uint16_t(0x2000 | pick(0, 0x7FF) << 0);
    if (kind < 6) {  // a distorted 8-bit sprite
      const int x = pick(-20, 360), y = pick(-20, 230), w = pick(16, 64), h = pick(16, 64), sk = pick(-8, 8);
      c.control = 0x0002;
      c.draw_mode = uint16_t(4 << 3 | 0x80 | (kind == 5 ? 3 : 0));
      c.size = uint16_t(4 << 8 | 32);
      c.xa = int16_t(x), c.ya = int16_t(y), c.xb = int16_t(x + w), c.yb = int16_t(y + sk);
      c.xc = int16_t(x + w + sk), c.yc = int16_t(y + h), c.xd = int16_t(x - sk), c.yd = int16_t(y + h - sk);
    } else if (kind < 9) {  // a normal 4-bit sprite
      c.control = uint16_t(0x0000 | (n & 3) << 4);
      c.draw_mode = uint16_t(0 << 3);
      c.size = uint16_t(pick(1, 6) << 8 | pick(8, 48));
      c.xa = int16_t(pick(-10, 350)), c.ya = int16_t(pick(-10, 220));
    } else {  // a gouraud polygon
      const int x = pick(0, 300), y = pick(0, 180);
      c.control = 0x0004;
      c.draw_mode = 0x00C4;
      c.colour = uint16_t(0x8000 | pick(0, 0x7FFF));
      c.xa = int16_t(x), c.ya = int16_t(y), c.xb = int16_t(x + 50), c.yb = int16_t(y + 5);
      c.xc = int16_t(x + 40), c.yc = int16_t(y + 40), c.xd = int16_t(x - 5), c.yd = int16_t(y + 35);
      c.gouraud = 0x0400;
    }
    v.put(n, c);
  }
  for (int k = 0; k < 4; ++k) v.put16(0x2000 + uint32_t(2 * k), uint16_t(pick(0, 0x7FFF)));
  pxu1_event e = draw_event(v, n);
  e.framebuffer = 0;
  for (command_record& rec : e.commands) {
    rec.sys_clip_x2 = 351;
    rec.sys_clip_y2 = 223;
    rec.user_clip_x2 = 351;
    rec.user_clip_y2 = 223;
  }
  s.p.events.push_back(e);
  return s.p;
}

}  // namespace wkz_test
