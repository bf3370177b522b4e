// Ring-edge snapping: the captured corners of 3D floor strips moved onto
// the edge of the rotation layer's floor, for drawing captured geometry at
// render scales of 2 or more.
#pragma once
#include "wkz/video/frame_packet.h"
#include "wkz/video/quirks.h"

namespace wkz {

// The sub-pixel offset between the 3D capture's corners and the commands'
// own coordinates: multiples of 0.5, 0.5 when too few corners agree.
void p3d_offsets(const pxu1_event& e, double& x, double& y);

// True when at least one strip moved; `out` then holds a copy of `packet`
// (VRAM copies shared) with the moved geometry records marked `snapped`.
// On false `out` is left alone.
bool snap_ring_edges(const frame_packet& packet, const tarv_quirks& quirks, frame_packet& out);

}  // namespace wkz
