// The sprite layer: the PXU1 framebuffer values decoded into sprite dots.
#include "wkz/video/pxu2_internal.h"

namespace wkz::pxu2 {

namespace {

struct type_row {
  int32_t colour_mask, priority_shift, priority_mask, ratio_shift, ratio_mask, shadow_bit;
};
// Indexed by sprite type. Rows 8 to 15 use no bit above bit 7, so their values fit a table of 256
// entries. A zero mask pins the field to register 0, as for the ratio in row 8.
const type_row type_table[16] = {
    {2047, 14, 3, 11, 7, 0},      {2047, 13, 7, 11, 3, 0},      {2047, 14, 1, 11, 7, 0x8000},
    {2047, 13, 3, 11, 3, 0x8000}, {1023, 13, 3, 10, 7, 0x8000}, {2047, 12, 7, 11, 1, 0x8000},
    {1023, 12, 7, 10, 3, 0x8000}, {511, 12, 7, 9, 7, 0x8000},   {127, 7, 1, 0, 0, 0},
    {63, 7, 1, 6, 1, 0},          {63, 6, 3, 0, 0, 0},          {63, 0, 0, 6, 3, 0},
    {255, 7, 1, 0, 0, 0},         {255, 7, 1, 6, 1, 0},         {255, 6, 3, 0, 0, 0},
    {255, 0, 0, 6, 3, 0},
};

}  // namespace

sprite_layer make_sprite_layer(const frame& f) {
  sprite_layer s;
  for (int i = 0; i < 4; ++i) {
    const uint32_t p = f.reg(0x0F0 + 2 * i), r = f.reg(0x100 + 2 * i);
    s.priorities[2 * i] = uint8_t(p & 7);
    s.priorities[2 * i + 1] = uint8_t((p >> 8) & 7);
    s.ratios[2 * i] = uint8_t(r & 0x1F);
    s.ratios[2 * i + 1] = uint8_t((r >> 8) & 0x1F);
  }
  const uint32_t e0 = f.reg(0x0E0);
  s.type = int32_t(e0 & 15);
  const type_row& t = type_table[s.type];
  s.colour_mask = t.colour_mask;
  s.priority_shift = t.priority_shift;
  s.priority_mask = t.priority_mask;
  s.ratio_shift = t.ratio_shift;
  s.ratio_mask = t.ratio_mask;
  s.shadow_bit = t.shadow_bit;
  s.offset_table = bit(f.reg(0x110), 6) ? (bit(f.reg(0x112), 6) ? 4096 : 2048) : 0;
  s.rgb_allowed = bit(e0, 5);
  s.double_down = f.interlace == 3 && f.double_interlace == 0;
  s.double_across = f.fb_mode == 0 && (f.hres & 2);
  s.window = window_from_byte(f.reg(0x0D4) >> 8, f.per_pixel);
  // Must come last: filling the table runs decode_sprite_dot, which reads the type, masks,
  // priorities and ratios set above.
  if (f.per_pixel && (e0 & 8)) make_sprite_table(f, s);
  return s;
}

// For type 0, v = 0x4805 gives priority_reg 1 (bits 14 and up), ratio_reg 1 (9 & 7 from bit 11)
// and code 5. A code one below the mask, 2046 here, is the normal shadow.
sprite_split split_sprite_data(const sprite_layer& s, uint32_t v) {
  sprite_split d;
  d.priority_reg = int32_t((v >> s.priority_shift) & uint32_t(s.priority_mask));
  d.ratio_reg = int32_t((v >> s.ratio_shift) & uint32_t(s.ratio_mask));
  d.code = int32_t(v & uint32_t(s.colour_mask));
  d.normal_shadow = d.code == s.colour_mask - 1;
  d.msb = s.type >= 2 && s.type <= 7 && (v & 0x8000);
  return d;
}

// Packs the colour in the low word, the priority from bit 32, the ratio from bit 40 and the flags
// from bit 48. A transparent dot keeps its colour, ratio and flags but has priority 0.
uint64_t decode_sprite_dot(const frame& f, const sprite_layer& s, uint32_t v, uint8_t& window_bit) {
  uint64_t flags = 0;
  if (bit(f.reg(0x110), 6)) flags |= 0x002;
  if (bit(f.reg(0x112), 6)) flags |= 0x004;
  if (bit(f.reg(0x0E8), 5)) flags |= 0x080;
  const bool cc_sprites = bit(f.reg(0x0EC), 6);
  if (cc_sprites) flags |= 0x100;
  const uint32_t e0 = f.reg(0x0E0);
  const uint32_t cond = (e0 >> 12) & 3, number = (e0 >> 8) & 7;
  const bool sw_on = e0 & 0x10;
  const bool wide = s.type >= 8;
  uint32_t colour;
  bool given;
  int32_t preg = 0, rreg = 0;
  window_bit = 0;
  // An RGB dot has no register fields, so preg and rreg stay 0 and it takes the first priority and
  // ratio. It also leaves window_bit at 0.
  if ((v & 0x8000) && s.rgb_allowed) {
    colour = rgb555(v);
    flags |= 0x040;
    if (cc_sprites && cond == 3) flags |= 0x001;
    if (wide)
      given = (v & 0xFF) != 0;
    else if (s.type >= 2 && sw_on)
      given = (v & 0x7FFF) != 0;
    else
      given = true;
  } else {
    if (wide) v &= 0xFF;
    const sprite_split d = split_sprite_data(s, v);
    preg = d.priority_reg;
    rreg = d.ratio_reg;
    // The register moves the code in steps of 256 colours (0x10 * 16 = 256), and the final mask
    // wraps the index within 2048 entries.
    const uint32_t index = (((f.reg(0x0E6) & 0x70) * 16) + uint32_t(d.code)) & 0x7FF;
    colour = f.colours[index];
    if (cc_sprites && cond == 3 && f.msb[index]) flags |= 0x001;
    // The order matters: a normal shadow code is tested before the top bit, so it is drawn as a
    // shadow even when bit 15 serves as the window bit.
    if (d.normal_shadow) {
      flags |= 0x010;
      given = v != 0;
    } else if (sw_on && s.type >= 2 && s.type <= 7) {
      given = (v & 0x7FFF) != 0;
    } else if (d.msb) {
      // With other bits set the dot shows its colour and carries flag 0x020. A value of exactly
      // 0x8000 has no colour and counts just when the register bit lets it act as a shadow.
      if (v & 0x7FFF) {
        flags |= 0x020;
        given = true;
      } else if (bit(f.reg(0x0E2), 8)) {
        flags |= 0x010;
        given = v != 0;
      } else {
        given = false;
      }
    } else {
      given = v != 0;
    }
    window_bit = uint8_t(sw_on && d.msb);
  }
  const uint32_t P = s.priorities[preg];
  if (cc_sprites && ((cond == 0 && number >= P) || (cond == 1 && number == P) || (cond == 2 && P >= number)))
    flags |= 0x001;
  uint64_t dot = colour | uint64_t(s.ratios[rreg]) << 40 | flags << 48;
  if (given) dot |= uint64_t(P) << 32;
  return dot;
}

void make_sprite_table(const frame& f, sprite_layer& s) {
  s.dot_table.resize(256);
  s.window_bits.resize(256);
  // These values lack bit 15, so the table holds palette dots and no RGB ones.
  for (uint32_t v = 0; v < 256; ++v) s.dot_table[v] = decode_sprite_dot(f, s, v, s.window_bits[v]);
}

}  // namespace wkz::pxu2
