// What the composition jobs of one frame share, and the per-line pieces
// that the side planning reads back.
#pragma once
#include <vector>

#include "wkz/video/pxu2_internal.h"

namespace wkz::pxu2 {

struct side_layer {
  layer record;  // with hud set
  layer open;    // the same with hud cleared
  const line_scroll* scroll;
};

struct compose_ctx {
  const frame* f = nullptr;
  uint32_t* out = nullptr;
  int32_t W = 0, H = 0, jobs = 1;
  layer nbg[4];
  line_scroll nbg_scroll[4];
  std::vector<rot_layer>* rot = nullptr;
  const sprite_layer* sprites = nullptr;
  int32_t nbg_priority[4] = {}, rbg_priority = 0;
  bool rbg1_on = false, display_on = false;
  int32_t codes = 0;  // painter mode: 1 when sprite codes are read (quirk 16)
  bool keep_layer_codes = false;
  std::vector<side_layer> sides;
  std::vector<side_plan>* plans = nullptr;
  std::vector<float>* wing_tex = nullptr;
  int32_t wing_stride = 0;  // floats per texture line
};

// A line's buffers, kept for the side planning.
struct line_buffers {
  std::vector<uint64_t> planes[6];
  std::vector<uint8_t> sw_bits, layer_codes, sprite_codes;
  std::vector<uint32_t> raw;  // PXU1 values of the line, by output x
};

void compose_band(const compose_ctx& c, int job);
void fill_wings_band(const compose_ctx& c, int job);
void plan_sides(const compose_ctx& c, int32_t y, const line_buffers& b, const uint8_t* keys);

// The PXU1 value at output x of output line y.
const uint16_t* sprite_row(const frame& f, const sprite_layer& s, int32_t y);
int32_t sprite_column(const frame& f, const sprite_layer& s, int32_t x);

}  // namespace wkz::pxu2
