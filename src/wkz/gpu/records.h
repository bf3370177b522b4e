// The records the second board's GPU renderer hands its compute kernels:
// fixed little-endian layouts shared by the host code and the GLSL sources
// (src/wkz/shaders/records.glsl names the same offsets).
#pragma once
#include <cstddef>
#include <cstdint>

namespace wkz::gpu {

// The uniform record of the drawing passes (v1_tarv, v1_hwedges, v1_hwlines,
// v1_cuts).
struct v1params {
  int32_t scale = 1, scale_m1 = 0, fb_width = 0, fb_height = 0, col_limit = 0, row_limit = 0;
  uint32_t bpp8 = 0, eos = 0, quirks = 0;
  uint32_t first = 0, last = 0, batch_aux = 0;
  int32_t margin_px = 0, margin = 0;
  uint32_t hw = 0, batch_from = 0, count = 0, stamp = 0, mode = 0, hw_count = 0;
};
static_assert(sizeof(v1params) == 80, "v1params is a wire format");
static_assert(offsetof(v1params, first) == 36 && offsetof(v1params, margin_px) == 48 &&
                  offsetof(v1params, batch_from) == 60 && offsetof(v1params, hw_count) == 76,
              "v1params offsets");

// One drawn primitive of a drawing list.
struct v1command {
  uint32_t type = 0, flags = 0, work_base = 0, rows = 0;
  uint32_t ctrl = 0, pmod = 0, colr = 0, srca = 0, width = 0, height = 0, dir = 0, pad0 = 0;
  int32_t clip[4] = {};   // x1, x2, y1, y2 (scaled, inclusive)
  int32_t uclip[4] = {};  // x1, x2, y1, y2
  int32_t sx0 = 0, sy0 = 0, cx0 = 0, cx1 = 0, cy0 = 0;
  uint32_t span_first = 0, span_count = 0, shade_first = 0;
  int32_t shade_line0 = 0;
  uint32_t shade_lines = 0;
  int32_t line0 = 0;
  uint32_t cut_base = 0, hwbits = 0, cmode = 0, tex_word = 0, bank = 0;
  uint32_t lut[8] = {};
  int32_t vx[4] = {}, vy[4] = {};
  uint32_t vcol[4] = {};
  int32_t hw_len = 0, tex_w = 0, tex_h = 0, v_start = 0, v_end = 0, row_words = 0, line_scale = 0;
  uint32_t hwline_first = 0, chunks = 0, item_base = 0, light = 0, pad1 = 0;
};
static_assert(sizeof(v1command) == 272, "v1command is a wire format");
static_assert(offsetof(v1command, clip) == 48 && offsetof(v1command, sx0) == 80 && offsetof(v1command, line0) == 120 &&
                  offsetof(v1command, lut) == 144 && offsetof(v1command, vx) == 176 &&
                  offsetof(v1command, hw_len) == 224 && offsetof(v1command, hwline_first) == 252 &&
                  offsetof(v1command, light) == 264,
              "v1command offsets");

// Flags of v1command.
enum : uint32_t {
  f_untextured = 1u << 0,
  f_plain_fill = 1u << 1,
  f_outside = 1u << 2,
  f_shade_lines = 1u << 3,
  f_textured = 1u << 4,
  f_drawn = 1u << 5,
  f_quad = 1u << 6,
  f_hflip = 1u << 7,
  f_end_codes = 1u << 8,
  f_sharp = 1u << 9,
  f_edge_aa = 1u << 10,
  f_solid_shadow = 1u << 11,
  f_lit = 1u << 12,
};

// A stretch of rows of a TARV quad between two edges: the edges at `line0`
// and their steps per row, 16.16.
struct v1span {
  int32_t line0 = 0, count = 0;
  int32_t lx = 0, lu = 0, lv = 0, rx = 0, ru = 0, rv = 0;
  int32_t ldx = 0, ldu = 0, ldv = 0, rdx = 0, rdu = 0, rdv = 0;
};
static_assert(sizeof(v1span) == 56, "v1span is a wire format");

// One row of the TARV shading table as a command's set-up left it.
struct v1shade {
  int32_t x = 0, b = 0, g = 0, r = 0, db = 0, dg = 0, dr = 0, zero = 0;
};
static_assert(sizeof(v1shade) == 32, "v1shade is a wire format");

// A perspective-correct 3D quad: edge functions and attribute planes.
struct v1poly {
  float ox = 0, oy = 0, xmin = 0, xmax = 0;
  float edge_a[4] = {}, edge_b[4] = {}, edge_c[4] = {};
  float split[3] = {};
  float pad = 0;
  float tri[2][18] = {};
};
static_assert(sizeof(v1poly) == 224, "v1poly is a wire format");

struct v1batch {
  uint32_t first = 0, end = 0, aux = 0, count = 0, from = 0, hw_count = 0;
  uint8_t single = 0, isolated = 0, pad[2] = {0, 0};
};
static_assert(sizeof(v1batch) == 28, "v1batch is a wire format");

// The uniform record of v1_erase.
struct v1erase {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0, x_wrap = 0, y_wrap = 0, scale = 0, split = 0;
  int32_t margin_px = 0, margin = 0, pitch = 0, pad0 = 0;
  uint32_t value = 0, count = 0, mode = 0, pad1 = 0;
};
static_assert(sizeof(v1erase) == 64, "v1erase is a wire format");
static_assert(offsetof(v1erase, value) == 48 && offsetof(v1erase, count) == 52, "v1erase offsets");

// Written by v1_hwedges, read by v1_hwlines: one line of a hardware quad.
constexpr uint32_t v1hwline_bytes = 32;

// One v2_plane dispatch (also its uniform record).
struct plane_job {
  int32_t job = 0;
  uint32_t base = 0;
  int32_t w = 0, h = 0;
};
static_assert(sizeof(plane_job) == 16, "plane_job is a wire format");

// The per-frame PXU2 record every picture kernel reads.
struct plane_record {
  int32_t id, on, opaque, cc_mode, cc_weight, cc_on, colours_code, char_size, bitmap, plane_count;
  int32_t one_word, supp_mode, supp_palette, supp_char, plane_size, cram_offset, colour_offset;
  int32_t offset_in_colour, step_y, scroll_y_frac, window_bits, priority, cc_ratio;
  int32_t special_priority_mode, special_cc_mode, special_codes, dot_flags, special_bits;
  int32_t page_cells, page_words, map_width, map_height, map_cells_x, map_cells_y, plane_bytes;
  int32_t rows, hud, lines_base, lines_span, wide_base, box_base, box_x, box_y, box_w, box_h, wide_width;
  int32_t zero[2];
  uint32_t plane_addr[16];
};
static_assert(sizeof(plane_record) == 256, "plane record is a wire format");
static_assert(offsetof(plane_record, rows) == 140 && offsetof(plane_record, wide_width) == 180 &&
                  offsetof(plane_record, plane_addr) == 192,
              "plane record offsets");

struct rot_record {
  int32_t param, rotating, by_window, bitmap_w, bitmap_h, over_x, over_y;
  int32_t coef_on, coef_mode, coef_one_word, coef_base, coef_in_cram;
  int32_t dx_dot, dy_dot, xp, yp, rot_cc_mode, bitmap_base;
  int32_t clip_x0, clip_x1, clip_y0, clip_y1, fallback_for, fallback, window_bits, param_window_bits;
  int32_t dkax;
  uint32_t dkax_step[2];  // 64-bit signed, low word first
  int32_t rows, pass_base, floor;
  int32_t zero[2];
};
static_assert(sizeof(rot_record) == 136, "rotation record is a wire format");
static_assert(offsetof(rot_record, dkax_step) == 108 && offsetof(rot_record, rows) == 116, "rotation record offsets");

struct sprite_record {
  int32_t sprite_priority[8], sprite_ratio[8];
  int32_t sprite_type, colour_mask, priority_shift, priority_mask, ratio_shift, ratio_mask, shadow_bit;
  int32_t offset_base, rgb_mix, double_down, double_across, display_fb, window_bits;
  int32_t fb_width, fb_height, fb_left, shadow_smooth, sprite_lighting;
};
static_assert(sizeof(sprite_record) == 136, "sprite record is a wire format");

struct frame_head {
  int32_t scale, width, height, out_width, out_height, left, interlace, hres, per_pixel, display, rbg1, rot_count;
  uint32_t quirk_bits, quirk16_clear, window_rows, colour_rows;
  int32_t nbg_priority[4], rbg_priority;
  uint32_t dot_step[2];  // 64-bit signed, low word first
  uint32_t render_flags;
  int32_t cover_base, debug, right;
  uint32_t cover_cells;
  int32_t wing_plane_count, wing_span, wing_edge, wing_max, wing_planes[4];
  plane_record planes[6];
  rot_record rots[2];
  sprite_record sprite;
};
static_assert(sizeof(frame_head) == 2088, "frame head is a wire format");
static_assert(offsetof(frame_head, dot_step) == 84 && offsetof(frame_head, right) == 104 &&
                  offsetof(frame_head, wing_planes) == 128 && offsetof(frame_head, planes) == 144 &&
                  offsetof(frame_head, rots) == 1680 && offsetof(frame_head, sprite) == 1952,
              "frame head offsets");

inline void put64(uint32_t (&w)[2], int64_t v) {
  w[0] = uint32_t(uint64_t(v));
  w[1] = uint32_t(uint64_t(v) >> 32);
}
inline int64_t get64(const uint32_t (&w)[2]) { return int64_t(uint64_t(w[1]) << 32 | w[0]); }

}  // namespace wkz::gpu
