// Answers whether the rotation layer RBG0 of a frame packet shows an opaque
// dot at a position of the board's picture, sampling it as the software
// renderer's line routines would.
#pragma once
#include <memory>

#include "wkz/video/frame_packet.h"
#include "wkz/video/quirks.h"

namespace wkz {

class rbg_probe {
 public:
  virtual ~rbg_probe() = default;
  // (x, y) in board picture dots, fractions allowed; false above and below
  // the picture.
  virtual bool opaque_at(double x, double y) = 0;
};

// A probe at `scale` sub-steps per picture dot, or null when the packet
// shows no drawable rotation layer.
std::unique_ptr<rbg_probe> make_rbg_probe(const frame_packet& packet, const tarv_quirks& quirks, int scale);

}  // namespace wkz
