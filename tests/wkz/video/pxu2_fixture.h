// Hand-built PXU2 scenes: registers, a few characters and pattern names in
// VRAM, colours in colour RAM.
#pragma once
#include <cstdint>
#include <vector>

#include "wkz/video/fixture.h"
#include "wkz/video/pxu2_internal.h"

namespace wkz_test {

struct pxu2_scene {
  frame_packet p;

  pxu2_scene() {
    p.pxu2_regs.assign(256, 0);
    p.pxu2_vram.assign(0x80000, 0);
    p.color_ram.assign(0x1000, 0);
    p.fb_mode = 0;
    p.double_interlace = 0;
    reg(0x000, 0x8000);  // display on, 320 x 224
    // Erase framebuffers to 0 so the sprite layer is empty.
    pxu1_event erase;
    erase.kind = pxu1_event::erase;
    erase.framebuffer = 0;
    erase.erase_bottom_right = (127 << 9) | 511;
    p.events.push_back(erase);
    erase.framebuffer = 1;
    p.events.push_back(erase);
  }
  void reg(int offset, uint16_t v) { p.pxu2_regs[size_t(offset / 2)] = v; }
  uint16_t reg(int offset) const { return p.pxu2_regs[size_t(offset / 2)]; }
  void or_reg(int offset, uint16_t v) { reg(offset, uint16_t(reg(offset) | v)); }
  void put8(uint32_t a, uint8_t v) { p.pxu2_vram[a & 0x7FFFF] = v; }
  void put16(uint32_t a, uint16_t v) {
    put8(a, uint8_t(v >> 8));
    put8(a + 1, uint8_t(v));
  }
  void put32(uint32_t a, uint32_t v) {
    put16(a, uint16_t(v >> 16));
    put16(a + 2, uint16_t(v));
  }
  // Colour RAM entry n in 16-bit mode 0: red, green, blue 0-31.
  void colour(int n, int r, int g, int b, bool msb = false) {
    const uint16_t w = uint16_t((msb ? 0x8000 : 0) | b << 10 | g << 5 | r);
    p.color_ram[size_t(2 * n)] = uint8_t(w >> 8);
    p.color_ram[size_t(2 * n + 1)] = uint8_t(w);
  }
  // A 16-colour 8 x 8 character whose dots come from dot(x, y).
  template <class F>
  void character(uint32_t number, F dot) {
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; x += 2)
        put8(number * 32 + uint32_t(y * 4 + x / 2), uint8_t(dot(x, y) << 4 | dot(x + 1, y)));
  }
  // NBG i (0 or 1 gets zoom registers) as a 16-colour layer of 8-dot cells
  // with one-word names, its four planes at plane number `plane` (each
  // 8 KiB), priority `priority`.
  void nbg(int i, int plane, int priority) {
    or_reg(0x020, uint16_t(1 << i));
    // Access patterns: name and character fetches for the layer.
    const int r = 0x010 + 2 * i;
    reg(r, uint16_t(i | (i + 4) << 4 | i << 8 | (i + 4) << 12));
    reg(0x030 + 2 * i, 0x8000);
    const uint16_t pl = uint16_t(plane | plane << 8);
    reg(0x040 + 4 * i, pl);
    reg(0x042 + 4 * i, pl);
    if (i < 2) {
      reg(0x078 + 16 * i, 1);
      reg(0x07C + 16 * i, 1);
    }
    const int pr = i < 2 ? 0x0F8 : 0x0FA;
    reg(pr, uint16_t((reg(pr) & ~(7 << (8 * (i & 1)))) | priority << (8 * (i & 1))));
  }
  // The one-word name of map cell (cx, cy) of a layer whose planes are all
  // at `plane`: palette and character.
  void name(int plane, int cx, int cy, uint16_t character, int palette = 0, int flips = 0) {
    const uint32_t base = uint32_t(plane) * 8192;
    const uint32_t n = uint32_t((cy & 63) * 64 + (cx & 63));
    put16(base + 2 * n, uint16_t(palette << 12 | flips << 10 | character));
  }
  void fill_names(int plane, uint16_t character, int palette = 0) {
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) name(plane, x, y, character, palette);
  }
  // The back screen colour (one entry for the whole screen at VRAM word
  // address `word`).
  void back(uint32_t word, uint16_t rgb) {
    reg(0x0AC, uint16_t(word >> 16));
    reg(0x0AE, uint16_t(word));
    put16(word * 2, rgb);
  }
};

// A frame decoded from a packet, as compose builds it.
struct frame_rig {
  wkz::pxu2_draw stage;
  wkz::pxu2_draw::frame f;
  frame_rig(const frame_packet& p, const wkz::tarv_quirks& q) {
    stage.quirks = q;
    stage.load_memories(p);
    f.stage = &stage;
    f.regs = p.pxu2_regs.data();
    f.vram = stage.vram.data();
    f.cram = stage.cram.data();
    f.per_pixel = !q.tarv_compose;
    wkz::pxu2::picture_geometry(f, nullptr, false);
    wkz::pxu2::make_colour_tables(f);
  }
};

inline uint32_t rgb8(int r, int g, int b) {
  auto w = [](int c) { return uint32_t(c << 3 | c >> 2); };
  return w(r) << 16 | w(g) << 8 | w(b);
}

}  // namespace wkz_test
