// The software renderer's PXU1 stage: the two drawing framebuffers at the
// render scale, widened by a margin for widescreen pictures, and the drawing
// of a packet's erase and draw events into them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "wkz/video/frame_packet.h"
#include "wkz/video/quirks.h"
#include "wkz/video/workers.h"

namespace wkz {

// One row of the TARV model's shading table: left and right x (16.16), then
// blue, green and red at the left and at the right (5-bit channels in 16.16),
// then the blue, green and red steps per pixel.
struct shade_row {
  int32_t v[11];
};

class pxu1_draw {
 public:
  pxu1_draw();

  void note(const std::string& text);
  // Scale 1 to 8; both framebuffers re-made all zero, the shading table too.
  void set_scale(int n);
  int scale() const { return scale_; }

  // The first cell (in the margin) of a scaled row of framebuffer fb & 1.
  const uint16_t* line(int fb, int mode, int interlace, int row) const;
  // Cells per row for a framebuffer mode (a mode of 8 or more counts as 0).
  int pitch(int mode) const;

  void erase(const pxu1_event& e);
  void draw(const pxu1_event& e, workers& pool);
  void apply(const pxu1_event& e, workers& pool);

  tarv_quirks quirks;
  std::vector<std::string> notes;
  // Widescreen columns: kept left of column 0 in every row, opened left of
  // column 0 this frame, opened past the last column, and that last column.
  int32_t margin = 0, ext_left = 0, ext_right = 0, ext_from = 0;

  std::vector<uint16_t> framebuffers[2];
  std::vector<shade_row> shading;

 private:
  int scale_ = 1;
};

// Drawing helpers shared by the two models and the band jobs.
namespace pxu1d {

// The command words 0-14 read big-endian from a VRAM copy at `address`.
struct command_words {
  uint16_t w[15];
  uint16_t control() const { return w[0]; }
  uint16_t draw_mode() const { return w[2]; }
  uint16_t colour() const { return w[3]; }
  uint16_t source() const { return w[4]; }
  uint16_t size() const { return w[5]; }
  uint16_t gouraud_table() const { return w[14]; }
  int tex_width() const { return ((w[5] >> 8) & 0x3F) * 8; }
  int tex_height() const { return w[5] & 0xFF; }
};

command_words read_command(const uint8_t* vram, uint32_t address);

// The TARV model's rectangle of a scaled sprite (unscaled PXU1 pixels,
// local coordinates added) and whether its texture is flipped.
struct scaled_rect {
  int32_t left, right, top, bottom;
  bool hflip, vflip;
};
scaled_rect tarv_scaled_rect(const command_words& w, int32_t lx, int32_t ly);

// The texel corners of a textured quad (A top left, B top right, C bottom
// right, D bottom left), flipped as asked.
template <class Quad>
void texture_corners(Quad& q, int32_t tw, int32_t th, bool hflip, bool vflip) {
  q.u[0] = q.u[3] = hflip ? tw - 1 : 0;
  q.u[1] = q.u[2] = hflip ? 0 : tw - 1;
  q.v[0] = q.v[1] = vflip ? th - 1 : 0;
  q.v[2] = q.v[3] = vflip ? 0 : th - 1;
}

// The hardware model's quad corners at scale s (each corner on the side of
// its cell away from the quad's centre) and the quad's step count: the
// longest of its left and right edges' spans, 12 bits at scale 1.
int64_t hw_scaled_corners(const int32_t (&vx)[4], const int32_t (&vy)[4], int32_t s, int32_t (&X)[4], int32_t (&Y)[4]);

// The TARV model's clip rectangle of a command in scaled cells (inclusive),
// and the user rectangle outside which it draws when `outside` is set.
struct tarv_clip {
  int32_t x1, x2, y1, y2;
  bool outside;
  int32_t user_x1, user_x2, user_y1, user_y2;
};
struct widescreen {
  bool open;
  int32_t ext_left, ext_right, ext_from;
};
tarv_clip tarv_clip_of(const command_record& r, uint16_t draw_mode, const widescreen& wide, bool user_clip_replaces,
                       int32_t scale);

// The hardware model's system and user clip rectangles of a command in
// scaled cells (x1, x2, y1, y2, inclusive).
struct hw_clip {
  int32_t sys[4], user[4];
};
hw_clip hw_clip_of(const command_record& r, const widescreen& wide, int32_t scale);

// The hardware model's corners A to D of a command (unscaled, local
// coordinates added): a normal sprite's from its texture size, a scaled
// sprite's from its zoom point, the others' from their vertex words.
void hw_corners(const command_words& w, int32_t lx, int32_t ly, int32_t (&vx)[4], int32_t (&vy)[4]);

// The band split of a draw event: for band i, its even-split rows and its
// weighted rows (the hardware model's), both [first, end).
struct band_plan {
  int bands = 1;
  std::vector<int> even_first, even_end, mask_first, mask_end;
};

struct geometry {
  int width;  // W: 1024 for framebuffer mode 1, else 512
  int lines;  // L
  int rows;   // R = scale x L
};
geometry event_geometry(const pxu1_event& e, int scale);

band_plan plan_bands(const pxu1_event& e, const uint8_t* vram, const geometry& g, int scale, int bands, bool even_only);

}  // namespace pxu1d

}  // namespace wkz
