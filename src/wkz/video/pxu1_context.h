// The drawing context of one band job of the PXU1 stage, shared by the TARV
// and the hardware drawing models.
#pragma once
#include <cstdint>

#include "wkz/video/pxu1_draw.h"

namespace wkz::pxu1d {

constexpr int32_t no_row = INT32_MIN;

struct context {
  pxu1_draw* owner = nullptr;
  const uint8_t* vram = nullptr;  // 0x80000 bytes
  uint16_t* fb = nullptr;
  size_t fb_cells = 0;
  const tarv_quirks* q = nullptr;
  int s = 1;
  int rows = 0;      // R: the event's scaled rows
  int margin_s = 0;  // margin x scale
  int pitch = 0;
  int ext_left = 0, ext_right = 0, ext_from = 0;
  bool wide_open = false;            // ext_left or ext_right set
  int band_first = 0, band_end = 0;  // even split
  int mask_first = 0, mask_end = 0;  // the hardware model's rows
  int col_limit = 0, row_limit = 0;  // 1024 s, 512 s
  bool bpp8 = false;
  int eos = 0;  // the even/odd select of high-speed shrink

  // The command being drawn.
  command_words cmd{};
  const command_record* rec = nullptr;
  int32_t lx = 0, ly = 0;

  // TARV model state.
  int32_t clip_x1 = 0, clip_x2 = 0, clip_y1 = 0, clip_y2 = 0;
  bool outside = false;
  int32_t user_x1 = 0, user_x2 = 0, user_y1 = 0, user_y2 = 0;
  bool untextured = false;
  bool fast_polygon = false;
  int end_count = 0;
  int32_t ended_row = no_row;
  bool shrinking = false;

  // TARV band test: the row (wrapped past R to row mod s) is the band's.
  bool tarv_in_band(int32_t r) const {
    int32_t w = r < rows ? r : r % s;
    return w >= band_first && w < band_end;
  }
  // The cell of scaled column 0 of a scaled row (y >= 0).
  size_t tarv_row(int32_t y) const {
    const int32_t row = y < rows ? y : y % s;
    return size_t(row) * size_t(pitch) + size_t(margin_s);
  }
};

void tarv_command(context& c);
void hardware_command(context& c);

}  // namespace wkz::pxu1d
