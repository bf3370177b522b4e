// The made-up second-game set written once per test program, and a board
// built from it the way the host builds one.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/temp_folder.h"
#include "wkz/board.h"
#include "wkz/romset.h"
#include "wkzset/wkzset.h"

namespace wkz_test {

inline const std::string& synthetic_folder() {
  static temp_folder dir;
  static const bool written = [] {
    std::string error;
    const bool ok = wkzset::write(dir.path, error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }();
  (void)written;
  return dir.path;
}

inline const wkz::romset::result& synthetic_set() {
  static const wkz::romset::result r = wkz::romset::load(synthetic_folder(), wkz::game::zkpello, "");
  return r;
}

inline std::unique_ptr<wkz::board> make_board() {
  const wkz::romset::result& r = synthetic_set();
  EXPECT_TRUE(r.ok) << r.message;
  return std::make_unique<wkz::board>(r.bios, r.game_rom, r.eeprom_default, wkz::game::zkpello);
}

// Runs the board until its frame count has grown by n.
inline void run_frames(wkz::board& b, uint64_t n) {
  const uint64_t to = b.frame_count + n;
  while (b.frame_count < to) b.scheduler.timeslice();
}

inline uint32_t wram_h32(const wkz::board& b, uint32_t address) {
  const uint32_t o = address & 0xFFFFF;
  return (uint32_t(b.wram_h[o]) << 24) | (uint32_t(b.wram_h[o + 1]) << 16) | (uint32_t(b.wram_h[o + 2]) << 8) |
         b.wram_h[o + 3];
}

inline uint32_t sound32(const wkz::board& b, uint32_t address) {
  const uint32_t o = address & 0xFFFFF;
  return (uint32_t(b.sound_ram[o]) << 24) | (uint32_t(b.sound_ram[o + 1]) << 16) | (uint32_t(b.sound_ram[o + 2]) << 8) |
         b.sound_ram[o + 3];
}

}  // namespace wkz_test
