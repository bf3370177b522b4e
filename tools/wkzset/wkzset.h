// A made-up second-game set for tests: the BIOS zip, the game's zip and
// their set description. The BIOS (SH-2 code assembled with Debian's
// binutils) boots both SH-2s, shows a blue back screen, writes the EEPROM's
// default settings, loads and releases a 68000 sound program, runs a BLQ DSP
// program every frame, then runs the game's program from WRAM-H, both SH-2s
// on the game's vector tables there.
//
// The game plays a small scene. Each frame the master builds the PXU1's
// command list (textured sprites, coloured and gouraud-shaded polygons, a
// zoomed and a turned sprite, the player's sprite, all moving), scrolls the
// background plane NBG0 and turns the rotation plane RBG0 (a wheel, drawn
// half-transparent over the wall and the sprites behind it); the slave works
// out the balls' and stars' places in shared WRAM-H. The 68000 plays a tune
// on two voices, the melody on the left with an echo through the sound
// chip's effect DSP, the bass on the right. Player 1's directions move the
// player's sprite. The top band of the picture shows the back screen.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace wkzset {

// Where the programs leave their marks (SH-2 addresses in WRAM-H).
constexpr uint32_t master_frames = 0x06000100;  // +1 each vertical blank in
constexpr uint32_t game_passes = 0x06000104;    // +1 each pass of the game's waits
constexpr uint32_t game_mark = 0x06000108;      // game_mark_value once the game runs
constexpr uint32_t game_mark_value = 0x474F4F44;
constexpr uint32_t game_inputs = 0x06000110;   // the three input bytes, each pass
constexpr uint32_t scene_time = 0x06000120;    // the scene's frame, +1 each frame it is built
constexpr uint32_t player_place = 0x06000124;  // the player's sprite: x, then y (16 bits each)
constexpr uint32_t slave_passes = 0x06000200;
constexpr uint32_t slave_lines = 0x06000204;
constexpr uint32_t slave_frames = 0x06000208;
constexpr uint32_t slave_entry = 0x0600020C;  // where the game leaves the slave's start
constexpr uint32_t slave_asked = 0x06000210;  // the scene frame whose places the master asks for
constexpr uint32_t slave_done = 0x06000214;   // the scene frame whose places the slave has left
constexpr uint32_t places = 0x06000400;       // balls then stars: x, y (16 bits each)
constexpr int balls = 8, stars = 6;
constexpr uint32_t game_base = 0x06020000;      // the game: the master's vector table first
constexpr uint32_t slave_vectors = 0x06020400;  // then the slave's, then the code
constexpr uint32_t game_data = 0x06024000;      // the tables and pictures the tool makes
constexpr uint32_t master_stack = 0x060FFF00;   // the tables' initial stack pointers
constexpr uint32_t slave_stack = 0x060FE000;
// In sound RAM (68000 addresses).
constexpr uint32_t sound_passes = 0x2000;
constexpr uint32_t sound_timer_irqs = 0x2004;
constexpr uint32_t sound_data = 0x8000;  // the waves and the tune the tool makes
// In backup RAM: the boot count (its first byte).
constexpr uint32_t backup_boots = 0;

// The back screen's colour as the renderers show it (0x00RRGGBB).
constexpr uint32_t back_colour = 0x0000FF;
// Board lines from the top that show only the back screen.
constexpr int back_band_lines = 32;

// The player's sprite: its colour as the renderers show it (no other pixel
// of the scene has it), its size, where it starts and how far a held
// direction moves it each frame, and the area it is kept in (its top-left
// corner's range).
constexpr uint32_t player_colour = 0xFF00FF;
constexpr int player_size = 16, player_start_x = 40, player_start_y = 150, player_step = 2;
constexpr int player_min_x = 0, player_max_x = 304, player_min_y = 40, player_max_y = 208;

// The tune. Each part is a list of notes that repeats; a note is a pitch
// word (the sound chip's octave and F-number word, or `rest`) and its length
// in ticks of the chip's timer A; a voice is keyed off `gate_ticks` before
// its note ends.
struct note {
  uint16_t pitch;
  uint16_t ticks;
};
constexpr uint16_t rest = 0xFFFF;
constexpr int gate_ticks = 4;
constexpr int tick_samples = 255;       // the timer's period in output samples
constexpr int wave_length = 64;         // samples in each voice's looping wave
constexpr int echo_delay = 11025;       // the effect DSP's delay in output samples
std::vector<note> tune_part(int part);  // 0 the melody (left), 1 the bass (right)
double note_hz(uint16_t pitch);         // the chip's frequency for a pitch word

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

// Writes folder/wkzbios.zip, folder/zkpello.zip and folder/wkz.set, all or
// none (the folder made when missing); false with the file and the system's
// reason on failure.
bool write(const std::string& folder, std::string& error);

}  // namespace wkzset
