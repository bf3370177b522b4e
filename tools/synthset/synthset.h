// A made-up first-game set: 36 ROM files in a zip, their set description and
// a small i960 program that boots the board, writes a known pattern into the
// palette, colour table, tile and character RAMs (the backdrop shows red),
// and counts frames by the frame-start interrupt.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace synthset {

// Where the program leaves its marks (i960 addresses).
constexpr uint32_t frames_counted = 0x500100;  // +1 each frame-start interrupt
constexpr uint32_t loop_passes = 0x500104;     // +1 each pass of the idle loop
constexpr uint32_t booted_byte = 0x50006A;     // bit 0 set from the 30th interrupt on
constexpr int boot_frames = 30;
constexpr uint32_t backup_ram = 0x1D00000;   // word 0: backup_mark; word 1: frames counted
constexpr uint32_t backup_mark = 0x5432'4B5A;  // "ZK2T" in memory order
constexpr uint16_t backdrop_pen = 0x001F;  // palette entry 0: full red
constexpr int palette_entries = 256;  // palette[i] = palette_value(i)
constexpr int tile_words = 1024;      // tile RAM word i = i
constexpr int char_words = 256;       // char RAM word i = 0x1111 * (i & 15)
inline uint16_t palette_value(int i) { return i == 0 ? backdrop_pen : uint16_t((i * 0x123) & 0x7FFF); }

// The 2 MB program region the zip's four program files make.
std::vector<uint8_t> program_region();

struct files {
  std::vector<uint8_t> zip;
  std::string description;  // the text of zk2.set
};
files make();

// Writes folder/zk2.zip and folder/zk2.set; false with the reason on failure.
bool write(const std::string& folder, std::string& error);

}  // namespace synthset
