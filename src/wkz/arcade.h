// The second board's arcade settings, kept where the cabinet keeps them: in
// the serial EEPROM's image (a "VEXO" block with a CRC-16 checksum and its
// mirror), read from and written into a saved NVRAM image; and the fight
// cheats, done on the game's work RAM once a frame.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "wkz/romset.h"

namespace wkz {

class board;

struct arcade_setting {
  std::string key;
  std::string label;
  std::vector<std::string> choices;
  int32_t default_choice = 0;
  int32_t byte = 0;
  uint8_t mask = 0xFF;
  std::vector<uint8_t> raw;
};

struct cheat_options {
  uint32_t infinite_energy = 0;  // bit 0 player 1, bit 1 player 2
  bool one_hit_ko = false;
  bool no_time_limit = false;
  uint32_t ring_cheat = 0;  // 0 the game's, 1 small, 2 large
  // The clock to hold and the clock seen last frame, kept by the cheats.
  mutable int32_t kept_clock = 0;
  mutable int32_t last_clock = 0;
};

struct fight_layout {
  uint32_t energy[2] = {0, 0};  // 0: none
  uint32_t max_energy[2] = {0, 0};
  uint32_t clock = 0;
  uint32_t ring = 0;
  int32_t small_limit = 0;
  int32_t large = 0;
  int32_t natural = 0;
};

const std::vector<arcade_setting>& arcade_settings(game g);
int arcade_setting_index(game g, const std::string& key);
// The checksum the BIOS keeps at bytes 8-9 of the EEPROM image.
uint16_t eeprom_checksum(const uint8_t* image);
// The same as the remainder of a polynomial division: of 0xDE 0xBD 0xEB,
// bytes 12-67 and a zero byte, over 0x11021 (for checking).
uint16_t eeprom_checksum_by_division(const uint8_t* image);
bool settings_valid(const std::vector<uint8_t>& nvram);
bool settings_read(game g, const std::vector<uint8_t>& nvram, std::vector<int32_t>& out);
bool settings_write(game g, std::vector<uint8_t>& nvram, const std::vector<int32_t>& values, int byte30);
// Stores the checksum and copies bytes 4-63 into the mirror at 64-123.
void seal_settings(std::vector<uint8_t>& nvram);

uint8_t bios_region(const board& b);
fight_layout fight_layout_of(const board& b);
bool in_fight(const board& b);
void fight_cheats(board& b, const cheat_options& options);

}  // namespace wkz
