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

band_plan plan_bands(const pxu1_event& e, const uint8_t* vram, const geometry& g, int scale, int bands,
                     bool even_only);

}  // namespace pxu1d

}  // namespace wkz
