// The all-commands test scene: two frame packets over one pseudo-random
// PXU1 VRAM copy that erase framebuffer 1, draw every kind of PXU1 command
// into it and show it. Both renderers draw it to check each other.
#pragma once
#include <vector>

#include "wkz/video/frame_packet.h"

namespace wkz {

std::vector<frame_packet> test_scene();

}  // namespace wkz
