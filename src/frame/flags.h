// Process-wide flags of the frame.
#pragma once

#include "input/player_input.h"

// True in the PC play style (arcade_mode off), false in the Arcade play style.
inline bool pc_way = true;

// The play style everywhere it is read: pc_way and the input's home mode
// (coins from the bindings and held Start in the Arcade play style only).
inline void set_pc_way(bool pc) {
  pc_way = pc;
  set_home_mode(pc);
}
