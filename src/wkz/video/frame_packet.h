// One frame's video input of the second board: the PXU2 memories as they
// stand at the end of the frame and the PXU1 events recorded during it. The
// board fills one packet per emulated frame; both renderers draw from it and
// never look at the live board.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace wkz {

constexpr uint32_t pxu1_vram_bytes = 0x80000;
constexpr uint32_t pxu2_vram_bytes = 0x80000;
constexpr uint32_t color_ram_bytes = 0x1000;
constexpr uint32_t pxu2_reg_words = 256;

// The clip and local-coordinate state in force when a drawing command was
// walked. Written raw (little-endian) to WKF files: 20 bytes, no padding.
struct command_record {
  uint32_t address = 0;  // byte offset of the 32-byte command in PXU1 VRAM
  uint16_t sys_clip_x2 = 0;
  uint16_t sys_clip_y2 = 0;
  uint16_t user_clip_x1 = 0;
  uint16_t user_clip_y1 = 0;
  uint16_t user_clip_x2 = 0;
  uint16_t user_clip_y2 = 0;
  int16_t local_x = 0;
  int16_t local_y = 0;
};
static_assert(sizeof(command_record) == 20, "command_record is a wire format");

// What the 3D-model capture found for one command: its corners in PXU1 pixels
// and the w of the matched vertices. Written raw to WKF files: 56 bytes.
struct geometry_record {
  float x[4] = {0, 0, 0, 0};  // vertices A to D
  float y[4] = {0, 0, 0, 0};
  float w[4] = {0, 0, 0, 0};
  uint8_t match = 0;      // 0 none, 1 matched 3D vertices, 2 a flat entry
  uint8_t collapsed = 0;  // set in in-between copies whose record collapsed
  uint8_t tag = 0;        // copied from the matched entry
  uint8_t snapped = 0;    // set in copies whose strip was moved onto the floor edge
  uint32_t id = 0;        // matched vertex set (match 1)
};
static_assert(sizeof(geometry_record) == 56, "geometry_record is a wire format");

using vram_copy = std::shared_ptr<const std::vector<uint8_t>>;

// One PXU1 event of a frame, with the registers as they stood at it.
struct pxu1_event {
  static constexpr uint8_t config = 0;
  static constexpr uint8_t erase = 1;
  static constexpr uint8_t swap = 2;
  static constexpr uint8_t draw = 3;

  uint8_t kind = config;
  // config: the display index after it (1); erase: the erased buffer;
  // swap: the new display buffer; draw: the buffer drawn into.
  uint8_t framebuffer = 0;
  uint16_t tv_mode = 0;             // PXU1 register 0
  uint16_t fb_control = 0;          // register 1
  uint16_t plot_trigger = 0;        // register 2
  uint16_t erase_colour = 0;        // the latched register 3
  uint16_t erase_top_left = 0;      // register 4
  uint16_t erase_bottom_right = 0;  // register 5
  uint8_t fb_mode = 0;              // 0xFF before the first configuration
  uint8_t double_interlace = 0;     // 0xFF before the first configuration
  // draw only: the whole PXU1 VRAM (CPU byte order) when the walk began,
  // shared by every copy of the packet and never written through.
  vram_copy vram;
  std::vector<command_record> commands;   // draw only: in walk order
  std::vector<geometry_record> geometry;  // empty, or one per command record
};

struct frame_packet {
  uint64_t frame = 0;               // the host's count of emulated frames
  uint64_t vblank_count = 0;        // the board's count of vertical blanks
  std::vector<uint16_t> pxu2_regs;  // 256 words, index = byte offset / 2
  std::vector<uint8_t> pxu2_vram;   // 524,288 bytes, big-endian words
  std::vector<uint8_t> color_ram;   // 4,096 bytes, big-endian words
  uint8_t odd_field = 0;
  uint8_t display_fb = 0;
  uint8_t fb_mode = 0;           // 0xFF until PXU1 is first configured
  uint8_t double_interlace = 0;  // 0xFF until PXU1 is first configured
  uint16_t pxu1_tv_mode = 0;
  uint16_t pxu1_fb_control = 0;
  uint16_t game_state = 0xFFFF;  // 0xFFFF: nothing captured
  std::vector<pxu1_event> events;
};

// Writes a WKF3 file (through a temporary file and a rename). False when
// anything could not be written; the target then keeps its old contents.
bool save_packet(const frame_packet& packet, const std::string& path);

// Reads a WKF1, WKF2 or WKF3 file. True only when the whole file was read
// and every length held its limit; on false `packet` is left as it was.
bool load_packet(frame_packet& packet, const std::string& path);

}  // namespace wkz
