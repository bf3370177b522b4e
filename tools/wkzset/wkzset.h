// A made-up second-game set for tests: the BIOS zip, the game's zip and
// their set description. The BIOS (SH-2 code assembled with Debian's
// binutils) boots both SH-2s, shows a blue back screen, writes the EEPROM's
// default settings, loads and releases a 68000 sound program, runs a BLQ DSP
// program every frame and a PXU1 command list, then runs the game's program
// from WRAM-H, both SH-2s on the game's vector tables there.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace wkzset {

// Where the programs leave their marks (SH-2 addresses in WRAM-H).
constexpr uint32_t master_frames = 0x06000100;  // +1 each vertical blank in
constexpr uint32_t game_passes = 0x06000104;    // +1 each pass of the game's loop
constexpr uint32_t game_mark = 0x06000108;      // game_mark_value once the game runs
constexpr uint32_t game_mark_value = 0x474F4F44;
constexpr uint32_t game_inputs = 0x06000110;    // the three input bytes, each pass
constexpr uint32_t slave_passes = 0x06000200;
constexpr uint32_t slave_lines = 0x06000204;
constexpr uint32_t slave_frames = 0x06000208;
constexpr uint32_t slave_entry = 0x0600020C;    // where the game leaves the slave's start
constexpr uint32_t game_base = 0x06020000;      // the game: the master's vector table first
constexpr uint32_t slave_vectors = 0x06020400;  // then the slave's, then the code
constexpr uint32_t master_stack = 0x060FFF00;   // the tables' initial stack pointers
constexpr uint32_t slave_stack = 0x060FE000;
// In sound RAM (68000 addresses).
constexpr uint32_t sound_passes = 0x2000;
constexpr uint32_t sound_timer_irqs = 0x2004;
// In backup RAM: the boot count (its first byte).
constexpr uint32_t backup_boots = 0;

// The back screen's colour as the renderers show it (0x00RRGGBB).
constexpr uint32_t back_colour = 0x0000FF;

// The BIOS's default EEPROM image (128 bytes, a sealed "VEXO" block).
std::vector<uint8_t> eeprom_image();
// The 512 KB BIOS as the board reads it (big-endian words), and as dumped.
std::vector<uint8_t> bios_rom();
std::vector<uint8_t> bios_dump();
// The second game's 1 MB program ROM.
std::vector<uint8_t> program_rom();

struct files {
  std::vector<uint8_t> bios_zip, game_zip;
  std::string description;  // wkz.set
};
files make();

// Writes folder/wkzbios.zip, folder/zkpello.zip and folder/wkz.set; false
// with the reason on failure.
bool write(const std::string& folder, std::string& error);

}  // namespace wkzset
