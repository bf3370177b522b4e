// What the scene set's builders hand each other: the ROM regions'
// contents and where the i960 program finds things.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "synthset/synthset.h"

namespace synthset::scene {

// i960 addresses of the board.
constexpr uint32_t data_rom = 0x2000000;   // region 1
constexpr uint32_t buffer_ram = 0x900000;  // display lists
constexpr uint32_t list_port = 0x804000;   // stores at the list pointer
// The moving box's list packet: its pose, its objects and a dummy command
// (box_packet_used words sent), and its fighter record in work RAM.
constexpr int box_packet_words = 64, box_packet_used = 13 + 5 * box_objects + 2;
constexpr uint32_t box_fighter_record = 0x500A50;
constexpr uint32_t box_key(uint32_t polygon_rom_word) { return 0x800000 | polygon_rom_word; }
constexpr uint32_t list_pointer = 0x801008;
constexpr uint32_t list_address = 0x803008;    // where the frame's parse starts
constexpr uint32_t command_window = 0x800000;  // + opcode << 4
constexpr uint32_t dsp_port = 0x884000;        // FIFO 0 in, FIFO 1 out; program upload
constexpr uint32_t dsp_control = 0x980000;
constexpr uint32_t id_words = 0x980030;

// Buffer RAM: the frame's list, the boot list (the logarithm table), the
// floor (reached by a jump at the end of both).
constexpr uint32_t frame_list_word = 0x0000, boot_list_word = 0x4000, floor_list_word = 0x7000;

// DSP commands (the first word the i960 sends).
constexpr uint32_t dsp_pose = 1, dsp_strip = 2;
constexpr int pose_words = 17;         // the command and 16 values
constexpr int strip_header_words = 8;  // command, count, A, B
constexpr int record_words = 12;       // P, Q, N, d, attribute, 0 (the DSP takes the first 10)
constexpr int result_words = 8;        // luma word, lod, P', Q'

// Where the i960 program finds its data (bus addresses in the data ROM).
struct layout {
  uint32_t boot_runs = 0;   // [bus address, data address, words (a multiple of 4)] ..., [0, 0, 0]
  uint32_t dsp_run = 0;     // one such run: the DSP program, to the upload port
  uint32_t header_run = 0;  // the frame list's header, to the list port
  uint32_t pose = 0;        // the pose packet's 15 values after the command and the turn
  uint32_t strips = 0;      // strip headers, each followed by its records
  int strip_count = 0, strip_quads = 0;
  uint32_t strip_textures = 0;  // the torus's texture point and header addresses (2 words)
  uint32_t expected_id = 0;     // the identification table (4 words)
  bool all_voices = false;      // the chord goes with the tune
  bool culling_probe = false;   // the culling's flag byte added up each frame
  bool texture_churn = false;   // texture RAM 1 rewritten every 64 frames
  uint32_t late_start = 0;      // the first frame that marks the program started
  bool matches = false;         // a versus match kept in the game's records
  bool rematch = false;         // the loser out after a match, back in by Start
  uint32_t box_packets = 0;     // with the moving box: box_period list packets of box_packet_words words
  uint32_t settings_title = 0;  // the settings block's title (4 words)
  uint32_t settings_run = 0;    // a run table: the default settings block, to backup RAM
};

struct regions {
  std::vector<uint8_t> r[10];
  layout at;
};

// Builds every region but the program ROM; `at` tells where the data went.
regions build_data(const options& o);

std::vector<uint32_t> dsp_program();
// The i960 program, at its origin in the program ROM.
constexpr uint32_t code_origin = 0x1000;
std::vector<uint32_t> i960_program(const layout& at);

// The 68000 sound program as assembled at build time (big-endian image
// for 0x600000).
const std::vector<uint8_t>& sound_program();

}  // namespace synthset::scene
