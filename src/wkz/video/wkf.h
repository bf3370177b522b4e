// The WKF file form of a frame packet, as bytes (save_packet and load_packet
// in frame_packet.h go through these).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "wkz/video/frame_packet.h"

namespace wkz {

constexpr uint32_t wkf_max_length = 0x4000000;  // any one length or record count
constexpr uint32_t wkf_max_events = 100000;
constexpr uint64_t wkf_max_bytes = uint64_t(1) << 30;  // a whole file

// The WKF3 image of a packet.
std::vector<uint8_t> packet_bytes(const frame_packet& packet);

// Reads a WKF1, WKF2 or WKF3 image into `out`; on false `out` is unchanged.
bool parse_packet(const uint8_t* data, size_t size, frame_packet& out);

}  // namespace wkz
