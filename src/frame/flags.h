// Process-wide flags of the frame.
#pragma once

// True in the PC play style (arcade_mode off), false in the Arcade play style.
inline bool pc_way = true;
