// libFuzzer target: WKF images into the packet reader. Traps when a refused
// image changed the packet, or when a packet it read does not write and read
// back the same.
#include <cstdio>

#include "wkz/video/wkf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  wkz::frame_packet p;
  p.frame = 0x5A5A;
  if (!wkz::parse_packet(data, size, p)) {
    if (p.frame != 0x5A5A || !p.events.empty() || !p.pxu2_regs.empty()) {
      std::fprintf(stderr, "wkf fuzz: a refused image changed the packet\n");
      __builtin_trap();
    }
    return 0;
  }
  const std::vector<uint8_t> image = wkz::packet_bytes(p);
  wkz::frame_packet q;
  if (!wkz::parse_packet(image.data(), image.size(), q) || wkz::packet_bytes(q) != image) {
    std::fprintf(stderr, "wkf fuzz: a packet read does not read back the same\n");
    __builtin_trap();
  }
  return 0;
}
