// The raster stage's word intake, shared by the display-list walk (which
// feeds it) and the raster stage: floats as pushed words, and the command
// state machine's entry.
#pragma once
#include <bit>
#include <cstdint>

#include "tesk2/video/tesk2_video.h"

namespace geo_words {

inline float f32(uint32_t bits) { return std::bit_cast<float>(bits); }
inline uint32_t bits_of(float f) { return std::bit_cast<uint32_t>(f); }
inline uint32_t fw(float f) { return bits_of(f) >> 8; }  // float as a pushed word
inline float wf(uint32_t w) { return f32(w << 8); }      // pushed word back to float

// A polygon command's words are all in (geo_raster.cpp).
void push_polygon(tesk2_video::raster_state* r, uint32_t attr, bool quad);
// A word of a window, table write, z-sort or unknown command (geo_raster.cpp).
void push_command(tesk2_video::raster_state* r);

// The raster is between two polygons of a polygon command: the next word
// is an attribute, so a whole polygon's words may go straight into the
// command buffer.
inline bool at_polygon(const tesk2_video::raster_state* r) { return r->command == 1 && r->command_index == 8; }

// A word into the raster stage's command state machine.
inline void push_word(tesk2_video::raster_state* r, uint32_t w) {
  if (r->command == 0) {
    r->command = w & 0xF;
    r->command_index = 0;
    if (r->command == 1) {
      r->reverse = (w >> 4) & 1;
      r->center_sel = (w >> 6) & 3;
    }
    return;
  }
  if (r->command_index >= 32) r->command_index = 31;  // never reached; keeps the store bounded
  r->command_buffer[r->command_index++] = w;
  if (r->command != 1) {
    push_command(r);
    return;
  }
  if (r->command_index < 9) return;
  const uint32_t attr = r->command_buffer[8];
  if ((attr & 3) == 0) {
    r->command = 0;
    return;
  }
  const bool quad = attr & 1;
  if (r->command_index < (quad ? 17u : 14u)) return;
  push_polygon(r, attr, quad);
}

}  // namespace geo_words
