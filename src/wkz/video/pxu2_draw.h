// The software renderer's PXU2 stage: a packet's registers, video RAM and
// colour RAM decoded into colour tables and layer records, then composed
// with the PXU1 framebuffer (the sprite layer) into the picture.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "wkz/video/frame_packet.h"
#include "wkz/video/pxu1_draw.h"
#include "wkz/video/quirks.h"
#include "wkz/video/workers.h"

namespace wkz {

// A layer's transparency windows (area 0 = inside, 1 = outside).
struct window_settings {
  int32_t and_logic = 0;
  uint8_t w0_on = 0, w1_on = 0, sw_on = 0;
  uint8_t w0_area = 0, w1_area = 0, sw_area = 0;
  bool any_on() const { return w0_on || w1_on || sw_on; }
};

// One decoded background layer (NBG0-3, or the base of RBG0).
struct layer {
  int32_t id = 0;
  uint8_t on = 0, opaque = 0, hud = 0;
  int32_t cc_mode = 0, cc_weight = 0;
  uint8_t cc_on = 0;
  int32_t colours_code = 0, char_size = 0, bitmap = 0;
  uint16_t planes[16] = {};
  int32_t plane_count = 4;
  int32_t one_word = 0, supp_mode = 0, supp_palette = 0, supp_char = 0;
  int16_t scroll_x = 0, scroll_y = 0;
  int32_t scroll_x_frac = 0, scroll_y_frac = 0;
  int32_t step_x = 0x10000, step_y = 0x10000;
  int32_t line_scroll_x = 0, line_scroll_y = 0, line_zoom_x = 0, cell_scroll_y = 0;
  int32_t line_interval = 0, line_table = 0;
  int32_t plane_size = 0, cram_offset = 0, colour_offset = 0;
  uint8_t offset_in_colour = 1;
  window_settings window;
  int32_t priority = 0, cc_ratio = 0, special_priority_mode = 0, special_cc_mode = 0;
  uint8_t special_codes = 0;
  int32_t special_bits = 0;
  uint16_t dot_flags = 0;
  int32_t page_cells = 64, page_words = 0, map_width = 512, map_height = 512;
  int32_t map_cells_x = 0, map_cells_y = 0, plane_bytes = 0;
  uint32_t plane_addr[16] = {};
};

struct cell {
  uint32_t character = 0, palette = 0, colour_index = 0, special = 0, flips = 0;
};

// Per-line start positions of a cell layer (16.16 unless said).
struct line_scroll {
  std::vector<int16_t> x_int, y_int;
  std::vector<uint32_t> x_step;
  std::vector<int64_t> x_pos, y_pos;
};

// One parameter set's entry of the rotation layer RBG0.
struct rot_layer {
  layer base;
  int32_t param = 0;  // 1 set A, 2 set B
  int32_t start_x = 0, start_y = 0, start_z = 0;
  int32_t line_step_x = 0, line_step_y = 0, dot_step_x = 0, dot_step_y = 0;
  int32_t ma = 0, mb = 0, mc = 0, md = 0, me = 0, mf = 0;
  int32_t view_x = 0, view_y = 0, view_z = 0;
  int32_t centre_x = 0, centre_y = 0, centre_z = 0;
  int32_t move_x = 0, move_y = 0, kx = 0, ky = 0;
  int32_t coef_start = 0, coef_line_step = 0, coef_dot_step = 0;
  uint8_t rotating = 0, window_switched = 0;
  int32_t map_w = 0, map_h = 0, dots_w = 0, dots_h = 0, over_x = 0, over_y = 0;
  int32_t coef_on = 0, coef_mode = 0, coef_one_word = 0, coef_base = 0, coef_in_cram = 0;
  int64_t plane_dx = 0, plane_dy = 0, xp = 0, yp = 0;
  int32_t cc_value = 0;
  const uint32_t* dot_map = nullptr;
  layer dot_layer;
  line_scroll scroll;
  int32_t clip_x0 = -(1 << 30), clip_x1 = 1 << 30, clip_y0 = 0, clip_y1 = 1 << 30;
  uint8_t secondary = 0;
  int32_t partner = -1;
  window_settings layer_window, param_window;
  bool dead = false;  // switched off by the plane size check: shows nothing
};

// A rotation entry's state for one output line.
struct rot_state {
  int32_t line = -1;
  bool transparent = false;
  int64_t xsp = 0, ysp = 0;
  int64_t kx = 0, ky = 0, xp = 0;
  int64_t coef_index = 0;
  int64_t start_x = 0, start_y = 0, dX = 0, dY = 0;
  int64_t step_x = 0, step_y = 0, rem_x = 0, rem_y = 0;
  bool coef_per_dot = false;
  int64_t coef_step = 0;
  int64_t x_step = 0;  // 2^32 / scale (2^31 in high resolution)
  int64_t coef_entry = INT64_MIN;
  int64_t coef_a = 0, coef_b = 0;
  bool coef_a_ok = false, coef_b_ok = false;
  // floor(a rem / scale) of the last a, and the step of it
  int64_t inc_a = INT64_MIN, fx_q = 0, fx_r = 0, fy_q = 0, fy_r = 0, rx_q = 0, rx_r = 0, ry_q = 0, ry_r = 0;
  // plane_dot's cell cache
  int32_t cell_x = -1, cell_y = -1;
  cell cached;
};

struct sprite_layer {
  uint8_t priorities[8] = {};
  uint8_t ratios[8] = {};
  int32_t type = 0;
  int32_t colour_mask = 0, priority_shift = 0, priority_mask = 0, ratio_shift = 0, ratio_mask = 0, shadow_bit = 0;
  int32_t offset_table = 0;
  int32_t rgb_allowed = 0;
  int32_t double_down = 0, double_across = 0;
  window_settings window;
  std::vector<uint64_t> dot_table;
  std::vector<uint8_t> window_bits;
};

struct side_plan {
  uint8_t planned = 0, flat = 0, uniform = 0;
  int32_t period = 0;
  std::vector<uint32_t> strip, own;
  std::vector<uint8_t> sprite_here;
  uint32_t ref_colour = 0;
};

struct line_window {
  int32_t left0 = 0, left1 = 0, right0 = 0, right1 = 0;
  bool covers0 = false, covers1 = false;
};

class pxu2_draw {
 public:
  struct frame;

  pxu2_draw();

  void note(const std::string& text);
  // Composes `packet` with the PXU1 stage's displayed framebuffer into
  // `picture` (0x00RRGGBB), width x height.
  void compose(const frame_packet& packet, const pxu1_draw& pxu1, workers& pool, std::vector<uint32_t>& picture,
               int32_t& width, int32_t& height);
  // Copies the packet's PXU2 memories into the stage (the rest zero).
  void load_memories(const frame_packet& packet);

  tarv_quirks quirks;
  double aspect = 4.0 / 3.0;
  int32_t hud_layers = -1;
  int32_t wings = 2;
  std::vector<std::string> notes;
  std::vector<uint8_t> vram;       // 1 MiB: the packet's 512 KiB, then zeros
  std::vector<uint8_t> cram;       // 4 KiB
  std::vector<uint8_t> prev_vram;  // the previous composed frame's VRAM
  uint32_t cram_generation = 0;    // counts colour RAM changes

  struct plane_slot {
    std::vector<uint32_t> map;
    std::vector<int32_t> key;
    uint32_t map_lo = 0, map_hi = 0, chars_lo = 0, chars_hi = 0;
    uint8_t dirty = 1;
  };
  plane_slot slots[2];
  int32_t rebuilds = 0;  // dot maps rebuilt so far

  std::vector<float> wing_tex;
  std::array<int32_t, 5> wing_key{};
  bool wing_keyed = false;
  int32_t wing_builds = 0;
};

struct pxu2_draw::frame {
  frame();

  const pxu2_draw* stage = nullptr;
  const uint16_t* regs = nullptr;
  const uint8_t* vram = nullptr;
  const uint8_t* cram = nullptr;
  std::vector<uint32_t> colours;  // 6,144
  std::vector<uint8_t> msb;       // 2,048
  int32_t scale = 1;
  int32_t width = 0, height = 0, left = 0, right = 0, side_limit = 0, row = 0;
  int32_t interlace = 0, hres = 0;
  const pxu1_draw* pxu1 = nullptr;
  int32_t display_fb = 0, fb_mode = 0, double_interlace = 0;
  bool per_pixel = false;
  uint64_t id = 0;
  std::vector<float> const* wing_tex = nullptr;

  uint16_t reg(int offset) const { return regs[(offset >> 1) & 0xFF]; }
  int q(int n) const { return stage->quirks.byte(n); }
  const line_window& wline(int32_t picture_line) const;
};

}  // namespace wkz
