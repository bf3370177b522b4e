// The PXU2 stage's pieces, shared by its files and the rotation probe.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "wkz/video/pxu2_draw.h"

namespace wkz::pxu2 {

using frame = pxu2_draw::frame;

inline uint32_t widen5(uint32_t c) { return (c << 3) | (c >> 2); }
inline uint32_t rgb555(uint32_t w) {
  return widen5(w & 31) << 16 | widen5((w >> 5) & 31) << 8 | widen5((w >> 10) & 31);
}
inline uint32_t vbyte(const frame& f, uint32_t a) { return f.vram[a & 0xFFFFF]; }
inline uint32_t vword(const frame& f, uint32_t a) { return vbyte(f, a) << 8 | vbyte(f, a + 1); }
inline uint32_t vlong(const frame& f, uint32_t a) { return vword(f, a) << 16 | vword(f, a + 2); }
inline int bit(uint32_t v, int n) { return int((v >> n) & 1); }

// A 9-bit signed colour offset (bit 8 the sign) added to a channel; a
// negative offset weighs `negative` (256, or 255 for offset B with quirk 15).
inline uint32_t offset_channel(uint32_t c, uint32_t reg, int negative) {
  const int v = int(c) + int(reg & 0xFF) - ((reg & 0x100) ? negative : 0);
  return uint32_t(std::clamp(v, 0, 255));
}
// Colour offset A (b false) or B (b true) applied to 0xRRGGBB.
uint32_t apply_offset(const frame& f, uint32_t rgb, bool b);

// Picture geometry of a frame (width, height, sides, row); notes the
// exclusive monitor mode on `stage` when given.
void picture_geometry(frame& f, pxu2_draw* stage, bool sides);
void make_colour_tables(frame& f);
void map_geometry(layer& l);
cell fetch_cell(const frame& f, const layer& l, int32_t cx, int32_t cy);
line_scroll make_line_scroll(const frame& f, const layer& l);
layer make_nbg(const frame& f, int i, const layer* nbg0, const layer* nbg1);
// What neither renderer draws of NBG i, as notes; bitmap layers and those in
// 2048 or RGB colours are turned off.
std::vector<std::string> nbg_limits(layer& l, int i);
layer make_rbg0_base(const frame& f);
window_settings window_from_byte(uint32_t b, bool per_pixel);
uint16_t layer_dot_flags(const frame& f, int i, bool cc_on, int special_cc_mode);

// The 16-bit dot value (4- or 8-bit code) of a cell's dot at column u, row v
// (0 .. cell size - 1, before flips are applied).
uint32_t cell_dot_value(const frame& f, const layer& l, const cell& c, int32_t u, int32_t v);
// The dot word of a dot value: colour, MSB, code bits, special bits, bit 30.
inline uint32_t dot_word(const frame& f, const layer& l, const cell& c, uint32_t d) {
  if (d == 0 && !l.opaque) return 0;
  const uint32_t p = c.colour_index + d;
  return f.colours[p] | (p < 2048 ? uint32_t(f.msb[p]) << 24 : 0) | (d & 0xE) << 24 | c.special | 0x40000000u;
}

// Rotation layer.
std::vector<rot_layer> make_rot_entries(const frame& f, const layer& base);
void read_rot_params(const frame& f, rot_layer& e);
void window_rect(const frame& f, int w, int32_t line, int32_t& x0, int32_t& x1, int32_t& y0, int32_t& y1);
// The size check of a rotating entry and its dot layer.
void prepare_rotating(rot_layer& e);
// The key of a rotating entry's cached dot map: what the map is drawn from
// (and the colour RAM's generation, since the map holds resolved colours).
std::vector<int32_t> plane_key(const frame& f, const rot_layer& e, uint32_t cram_generation);
// The plane step per dot and the start point of a rotation set from its
// matrix, view point, centre and move.
void derive_rotation(rot_layer& e);
// A parameter set without rotation, zoom or perspective.
bool identity_rotation(const frame& f, const rot_layer& e);
// The VRAM words [lo, hi) of a layer's planes, and whether two VRAM images
// differ in words [lo, hi) (the images' first 512 KiB).
void map_words(const layer& l, uint32_t& lo, uint32_t& hi);
bool ranges_differ(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint32_t lo, uint32_t hi);
uint32_t plane_dot(const frame& f, const rot_layer& e, rot_state& s, int32_t x, int32_t y);

// Windows.
bool window_test(const frame& f, const window_settings& w, const line_window& lw, int32_t x, int sw_bit);
inline bool window_in_use(const frame& f, const window_settings& w) {
  return w.any_on() || (f.per_pixel && w.and_logic);
}

// Sprites.
struct sprite_split {
  int32_t priority_reg = 0, ratio_reg = 0, code = 0;
  bool normal_shadow = false, msb = false;
};
sprite_layer make_sprite_layer(const frame& f);
sprite_split split_sprite_data(const sprite_layer& s, uint32_t v);
uint64_t decode_sprite_dot(const frame& f, const sprite_layer& s, uint32_t v, uint8_t& window_bit);
void make_sprite_table(const frame& f, sprite_layer& s);

// Rotation lines.
void rot_start(rot_state& s, const frame& f, const rot_layer& e, int32_t out_line);
int rot_dot(const frame& f, const rot_layer& e, rot_state& s, int32_t a, uint32_t& dot);
bool read_coefficient(const frame& f, const rot_layer& e, int64_t a, bool interpolate, int64_t& value);
// A line's scale factors and X offset: the set's own, with the line's
// coefficient (when given) in the place its coefficient mode names.
void set_line_factors(rot_state& s, const rot_layer& e, const int64_t* coefficient);
// A line's start point, per-dot steps and per-output-pixel steps with their
// remainders, from its screen point, scale factors and X offset.
void set_line_steps(rot_state& s, const frame& f, const rot_layer& e);
// The allowed pixels of an output row, or null when every pixel is.
const uint8_t* rot_masks(const frame& f, const rot_layer& e, const rot_state& s, int32_t out_line,
                         const uint8_t* sw_bits, std::vector<uint8_t>& mask);

uint32_t back_colour(const frame& f, int32_t picture_line, bool with_offset);
// The 16-bit entry of a per-line colour table (registers `high`, `low`).
uint32_t table_colour(const frame& f, int high, int low, int32_t picture_line);

}  // namespace wkz::pxu2

namespace wkz {

// The brightness of a widescreen side pixel in style s (0-3).
float wing_value(int side, float x, float y, float w, int s);

}  // namespace wkz
