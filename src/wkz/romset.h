// The second board's ROM sets: the BIOS set "wkzbios.zip" and one zip per
// game, found by CRC-32 and laid out into the BIOS image and the 48 MB game
// image the board is built from. The names and CRC-32s of the ROMs are the
// user's copy's own: they come from the set description "wkz.set" beside
// the zips; the shape of each game's table (sizes, places) is built in.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/set_description.h"

namespace wkz {

enum class game : int { zkzuvel = 0, zkpello = 1, grondel = 2 };

namespace romset {

constexpr const char* description_file = "wkz.set";
constexpr const char* bios_zip = "wkzbios.zip";
constexpr uint32_t bios_size = 0x80000;
constexpr uint32_t game_rom_size = 0x3000000;
constexpr int bios_candidates = 6;

// One ROM of a game. Mode 0: byte pairs swapped; 1: every other byte; 2:
// a straight copy; other values: no copy at `offset`.
struct rom_row {
  std::string name;
  uint32_t crc = 0;
  uint32_t size = 0;
  uint32_t mode = 0;
  uint32_t offset = 0;
  std::vector<uint32_t> mirrors;  // further straight copies
  uint32_t second_offset = 0;     // not 0: also every other byte from here
  uint32_t alt_crc = 0;           // not 0: a longer member with this name whose first `size` bytes have this CRC
};

struct bios_row {
  std::string name;
  uint32_t crc = 0;
};

// What a set description gives: the BIOS candidates in order of preference
// and the games' tables (empty for a game the description leaves out), with
// each game's code maps for native code: the entry addresses of its program
// and of the BIOS's boot code in WRAM-H (empty when not given).
struct tables {
  std::vector<bios_row> bios;
  std::vector<rom_row> games[3];
  std::vector<uint32_t> entries[3], boot_entries[3];
};

struct result {
  bool ok = false;
  std::string message;
  std::vector<uint8_t> bios;      // 512 KB, byte i = ROM byte i ^ 1
  std::vector<uint8_t> game_rom;  // 48 MB, zero where no ROM lies
  std::string bios_name;
  std::vector<uint8_t> eeprom_default;          // always empty
  std::vector<uint32_t> entries, boot_entries;  // the game's code maps
};

const char* set_name(game g);  // "zkzuvel", "zkpello", "grondel"
int row_count(game g);         // 7, 10, 5

// Checks a parsed description and takes its tables; on failure `error`
// names the file and line.
bool read_tables(const set_description& d, tables& out, std::string& error);
// The description in `folder`, else in the folders given, in order; empty
// when there is none.
std::string find_description(const std::string& folder, const std::vector<std::string>& folders = {});
// Reads the description found by find_description; on failure `error` says why.
bool load_tables(const std::string& folder, const std::vector<std::string>& folders, tables& out, std::string& error);

// Reads folder/wkzbios.zip and folder/<set>.zip. An empty BIOS name takes
// the first candidate found, in table order.
result load(const std::string& folder, game g, const std::string& bios_name, const tables& t);
// The same with the description found beside the zips.
result load(const std::string& folder, game g, const std::string& bios_name);

// 2: the zip holds the game's set; 1: it holds at least one BIOS ROM;
// 0: neither, or not a readable zip.
int identify(const std::string& path, game g, const tables& t);
// The same with the description beside the zip.
int identify(const std::string& path, game g);

}  // namespace romset
}  // namespace wkz
