// The first game's ROM set: a zip checked file by file against the table of
// the set description ("zk2.set"), laid out in the board's ten ROM regions.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/set_description.h"

namespace romset {

constexpr int region_count = 10;
constexpr int table_rows = 36;
constexpr const char* description_file = "zk2.set";

enum file_status : int { loaded = 0, missing = 1, wrong = 2, unreadable = 3 };

struct file_record {
  std::string name;
  uint32_t crc32 = 0;
  uint32_t region = 0;
  uint32_t offset = 0;
  int status = missing;
};

// One row of the ROM table. Mode 0: a 16-bit file on the 32-bit bus (every
// other halfword); 1: a byte-swapped 16-bit file; 2: one byte lane of four.
struct rom_row {
  std::string name;
  uint32_t crc32 = 0;
  uint32_t region = 0;
  uint32_t offset = 0;
  uint32_t mode = 0;
};

// What a set description gives the loader and the board.
struct table {
  std::vector<rom_row> rows;
  std::array<uint8_t, 16> id_table{};  // the words the board answers at 0x980030
  set_description description;         // for the keys other parts read
};

struct result {
  bool complete = false;
  std::string message;
  std::vector<std::vector<uint8_t>> regions;  // ten, or none when nothing loaded
  std::vector<file_record> files;
  std::array<uint8_t, 16> id_table{};
  set_description description;
  // A fuller i960 code map the user put beside the description ("zk2.map"),
  // also when what is there isn't a file (the board says so); empty when
  // there is none.
  std::string code_map;
};

const char* region_name(int region);  // "?" outside 0-9
uint32_t region_size(int region);     // 0 outside 0-9
uint8_t region_fill(int region);

// Checks a parsed description and takes its table; on failure `error`
// names the file and line.
bool read_table(const set_description& d, table& out, std::string& error);

// The description beside the zip, else in the folders given, in order;
// empty when there is none.
std::string find_description(const std::string& zip_path, const std::vector<std::string>& folders);

// Loads the set with the description found by find_description. Without a
// usable description nothing is loaded and the message says why.
result load(const std::string& zip_path, const std::vector<std::string>& description_folders = {});
// Loads the set against a table already read.
result load(const std::string& zip_path, const table& t);

}  // namespace romset
