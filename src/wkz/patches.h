// Guarded patches of the games' programs in work RAM and per-frame hooks:
// a patch lands while the bytes it replaces still have their CRC-32 (after
// the game copies its program in, again after a reset), a hook runs every
// time its set is applied.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "wkz/romset.h"

namespace wkz {

class board;

struct patch {
  std::string text;
  uint32_t address = 0;
  uint32_t length = 0;
  uint32_t guard = 0;
  std::vector<uint8_t> bytes;
};

struct patch_set {
  std::vector<patch> patches;
  std::vector<std::function<void(board&)>> hooks;
  uint64_t applied = 0;

  void apply(board& b);
};

uint32_t crc32_of(const uint8_t* bytes, size_t count);

// The widescreen set for a picture aspect (width / height); empty at 4:3.
patch_set widescreen_patches(game g, double aspect);
// The backgrounds scroll with the camera's turn.
patch_set parallax_patches(game g);
// The Zuvel game's fixes (empty for the others).
patch_set game_fixes(game g);
// Always empty.
patch_set attract_effects(game g);
// FREE PLAY texts and images hidden, the start-up notice skipped.
patch_set free_play_notices(game g);

// The second game's polygon box setter for a widening `a` (44 bytes at
// 0x0602A98C), built by a small assembler that knows its own addresses.
std::vector<uint8_t> pello_box_routine(int a);

}  // namespace wkz
