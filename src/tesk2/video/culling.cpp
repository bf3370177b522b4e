// Scenery culling.
#include "tesk2/video/culling.h"

#include <algorithm>
#include <cstring>

#include <zlib.h>

namespace t2_culling {
namespace {

// Widens direction-dependent masks and flags in a ROM image, so that an entry also takes in those
// of nearby directions (level 1) or of all directions (level 2); level 0 leaves the shipped bytes
// in place. The first call checks the blocks and copies them to saved. Later work restores from
// that copy and computes from it, not from bytes already widened, so levels can be switched in any
// order without building up. The caller must keep saved between calls.
struct mask_array {
  uint32_t offset;
  int size;
  bool and_combine;
};
constexpr mask_array k_masks[10] = {
    {136744, 2, false}, {135536, 2, false}, {135680, 4, false}, {192112, 4, false}, {193372, 1, false},
    {195628, 1, false}, {195848, 1, false}, {195856, 1, false}, {197576, 4, false}, {194424, 2, true},
};
constexpr uint32_t k_permutations = 136760;
constexpr uint32_t k_cells[2] = {458840, 459864};

// Reads from the shipped copy of the blocks.
struct shipped {
  const std::vector<uint8_t>& saved;
  // The blocks lie back to back in saved, so base adds up the lengths of those passed over. A
  // value not wholly inside one block reads as 0.
  uint32_t get(uint32_t at, int size) const {
    size_t base = 0;
    for (const block& b : blocks) {
      if (at >= b.offset && at + uint32_t(size) <= b.offset + b.length) {
        uint32_t v = 0;
        for (int i = 0; i < size; ++i) v |= uint32_t(saved[base + (at - b.offset) + size_t(i)]) << (8 * i);
        return v;
      }
      base += b.length;
    }
    return 0;
  }
};

void put(std::vector<uint8_t>& rom, uint32_t at, uint32_t v, int size) {
  for (int i = 0; i < size; ++i) rom[at + size_t(i)] = uint8_t(v >> (8 * i));
}

}  // namespace

bool set_scenery_culling(std::vector<uint8_t>& rom, std::vector<uint8_t>& saved, int level, const uint32_t (&crcs)[4],
                         int* level_out) {
  if (saved.empty()) {
    // All four checksums are tested before anything is copied, so a mismatch leaves both rom and
    // saved as they were.
    for (int i = 0; i < 4; ++i) {
      const block& b = blocks[i];
      if (rom.size() < size_t(b.offset) + b.length) return false;
      uint32_t c = uint32_t(crc32(0L, rom.data() + b.offset, b.length));
      if (c != crcs[i]) return false;
    }
    for (const block& b : blocks) saved.insert(saved.end(), rom.begin() + b.offset, rom.begin() + b.offset + b.length);
  }
  size_t base = 0;
  for (const block& b : blocks) {
    if (rom.size() < size_t(b.offset) + b.length || saved.size() < base + b.length) return false;
    std::memcpy(rom.data() + b.offset, saved.data() + base, b.length);
    base += b.length;
  }
  level = std::clamp(level, 0, 2);
  if (level_out) *level_out = level;
  if (level == 0) return true;
  shipped s{saved};
  for (const mask_array& m : k_masks) {
    uint32_t v[8];
    for (int j = 0; j < 8; ++j) v[j] = s.get(m.offset + uint32_t(j * m.size), m.size);
    for (int j = 0; j < 8; ++j) {
      uint32_t r = v[j];
      for (int d = 0; d < 8; ++d) {
        // Directions wrap around: entry 0 has 7 and 1 as its neighbours.
        bool near = d == ((j + 7) & 7) || d == ((j + 1) & 7);
        if (level == 2 || near) r = m.and_combine ? (r & v[d]) : (r | v[d]);
      }
      put(rom, m.offset + uint32_t(j * m.size), r, m.size);
    }
  }
  for (uint32_t f : flag_arrays)
    for (int i = 0; i < 16; ++i) {
      uint8_t out = 1;
      if (level == 1) {
        out = 0;
        // The window wraps too, so entry 0 looks at 14, 15, 0, 1 and 2.
        for (int d = -2; d <= 2; ++d)
          if (s.get(f + uint32_t((i + d + 16) & 15), 1)) out = 1;
      }
      rom[f + uint32_t(i)] = out;
    }
  const uint8_t w1[4] = {0x0F, 0x16, 0x78, 0x5C}, w2[4] = {0x0C, 0x00, 0x00, 0x08};
  std::memcpy(rom.data() + 136312, w1, 4);
  std::memcpy(rom.data() + 192344, w2, 4);
  uint8_t perm[4][32];
  for (int q = 0; q < 4; ++q)
    for (int m = 0; m < 32; ++m) perm[q][m] = uint8_t(s.get(k_permutations + uint32_t(32 * q + m), 1) & 31);
  uint32_t old[2][256];
  for (int t = 0; t < 2; ++t)
    for (int c = 0; c < 256; ++c) old[t][c] = s.get(k_cells[t] + uint32_t(4 * c), 4);
  for (int t = 0; t < 2; ++t)
    for (int cell = 0; cell < 256; ++cell) {
      int c = cell & 15, r = cell >> 4;
      uint32_t mask = old[t][cell];
      // The switch turns the cell by k quarters, and the formulas for other turn it back when sel
      // is 2 * k: cell 18 with k = 1 gives d = 14 and e = 2, then 2 - 224 + 240 = 18.
      for (int k = 0; k < 4; ++k) {
        int d, e;
        switch (k) {
          case 0: d = c, e = r; break;
          case 1: d = 15 - r, e = c; break;
          case 2: d = 15 - c, e = 15 - r; break;
          default: d = r, e = 15 - c; break;
        }
        uint32_t collected = 0;
        for (int l = 1; l <= 7; ++l) {
          if (level == 1 && l != 1 && l != 7) continue;
          // Counts in eighth turns: the low bit picks the table, the next two the quarter. A step
          // of l = 0 would land on the cell itself, which mask already holds.
          int w = t + 2 * k + l;
          int tab = w & 1, sel = w & 6;
          int other = sel == 0   ? d + 16 * e
                      : sel == 2 ? e - 16 * d + 240
                      : sel == 4 ? 255 - (d + 16 * e)
                                 : 16 * d - e + 15;
          uint32_t src = old[tab][other & 255];
          for (int m = 0; m < 32; ++m)
            if (src & (1u << m)) collected |= 1u << perm[sel / 2][m];
        }
        uint32_t back = 0;
        // Runs row k of the permutation backwards by testing the bit each m maps to, which needs
        // no inverse table.
        for (int m = 0; m < 32; ++m)
          if (collected & (1u << perm[k][m])) back |= 1u << m;
        mask |= back;
      }
      put(rom, k_cells[0] + uint32_t(4 * cell) + (t ? k_cells[1] - k_cells[0] : 0), mask, 4);
    }
  return true;
}

}  // namespace t2_culling
