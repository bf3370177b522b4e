// Scenery culling for wide pictures: the game's visibility tables and two
// instructions of its program are rewritten so that scenery at the sides is
// drawn too.
#pragma once
#include <cstdint>
#include <vector>

namespace t2_culling {

// Where the program's changed words lie (for the native code's rebuild).
constexpr uint32_t changed_from = 132872;
constexpr uint32_t changed_length = 329040;

// The four blocks the levels rewrite (byte offsets into the program), and
// the two flag arrays in them (16 bytes each).
struct block {
  uint32_t offset, length;
};
constexpr block blocks[4] = {{132872, 4016}, {191524, 4340}, {197416, 192}, {458840, 3072}};
constexpr uint32_t flag_arrays[2] = {134820, 134836};

// The CRC-32s (zlib's) of the four blocks as the game ships them.
constexpr uint32_t shipped_crcs[4] = {0x02D57B8C, 0x0D31FFB3, 0x373C814C, 0x20B7F4C0};

// Rewrites the program copy for level 0 (as shipped), 1 or 2 (clamped).
// block_crcs are the CRC-32s of the four blocks as shipped (shipped_crcs,
// unless the set description names others); saved keeps the shipped blocks between calls (empty
// at first). False, changing nothing, when the program is too short or a
// block's CRC-32 differs (tested only while nothing is saved).
bool set_scenery_culling(std::vector<uint8_t>& program, std::vector<uint8_t>& saved, int level,
                         const uint32_t (&block_crcs)[4], int* level_out = nullptr);

}  // namespace t2_culling
