// Board memories for the video tests and a display-list builder.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "tesk2/video/picture.h"
#include "tesk2/video/tesk2_video.h"

// Supplies the video tests with board memories held in plain vectors, and writes display lists
// into them. The two view methods hand out raw pointers into those vectors, so the board must
// outlive whatever uses a view and its vectors must not be resized afterwards. Both views point at
// the same palette and colour tables, so a test that changes either changes it for the 3D and the
// 2D side alike. The list builder appends words to a vector such as the board's buffer RAM, from
// which a video made on that board can read them.
struct fake_board {
  std::vector<uint32_t> buffer = std::vector<uint32_t>(0x8000, 0);
  std::vector<uint32_t> tex0 = std::vector<uint32_t>(0x80000, 0);
  std::vector<uint32_t> tex1 = std::vector<uint32_t>(0x80000, 0);
  std::vector<uint8_t> luma = std::vector<uint8_t>(0x8000, 0);
  std::vector<uint16_t> palette = std::vector<uint16_t>(0x2000, 0);
  std::vector<uint16_t> tables = std::vector<uint16_t>(3 * 0x2000, 0);
  std::vector<uint8_t> gamma = std::vector<uint8_t>(256, 0);
  std::vector<uint8_t> textures = std::vector<uint8_t>(0x20000, 0);
  std::vector<uint8_t> polygons = std::vector<uint8_t>(0x10000, 0);
  std::vector<uint16_t> fb0 = std::vector<uint16_t>(0x20000, 0);
  std::vector<uint16_t> fb1 = std::vector<uint16_t>(0x20000, 0);
  std::vector<uint16_t> tile_ram = std::vector<uint16_t>(0x8000, 0);
  std::vector<uint16_t> char_ram = std::vector<uint16_t>(0x40000, 0);
  std::vector<uint8_t> work = std::vector<uint8_t>(0x100000, 0);
  std::vector<uint8_t> channel = std::vector<uint8_t>(256, 0);
  std::vector<uint8_t> program = std::vector<uint8_t>(0x4000, 0xFF);
  std::vector<uint8_t> data = std::vector<uint8_t>(0x4000, 0);

  fake_board() {
    // Identity gamma; colour table entry (row, i) = row * 8 + i so that the
    // colours tell which row and level were used.
    for (int i = 0; i < 256; ++i) gamma[i] = uint8_t(i);
    // All three tables get the same contents. Sums wrap at 256: row 31, entry 255 gives 503 & 0xFF
    // = 247.
    for (int t = 0; t < 3; ++t)
      for (int row = 0; row < 32; ++row)
        for (int i = 0; i < 256; ++i) tables[t * 0x2000 + row * 256 + i] = uint16_t((row * 8 + i) & 0xFF);
    // Zero up to 64, then a ramp reaching full scale at the end: 128 gives 64 * 255 / 191 = 85,
    // and 255 gives 255.
    for (int i = 0; i < 256; ++i) channel[i] = i <= 64 ? 0 : uint8_t(std::min(255, (i - 64) * 255 / 191));
  }

  board_view view() {
    board_view v;
    v.buffer_ram = buffer.data();
    v.texture_ram0 = tex0.data();
    v.texture_ram1 = tex1.data();
    v.luma_ram = luma.data();
    v.palette = palette.data();
    v.colour_tables = tables.data();
    v.gamma = gamma.data();
    v.textures_rom = textures.data();
    v.textures_size = textures.size();
    v.polygons_rom = polygons.data();
    v.polygons_size = polygons.size();
    v.framebuffer[0] = fb0.data();
    v.framebuffer[1] = fb1.data();
    // One length serves both framebuffers, so fb0 and fb1 must stay the same size.
    v.framebuffer_words = fb0.size();
    return v;
  }
  board_2d_view view_2d() {
    board_2d_view v;
    v.tile_ram = tile_ram.data();
    v.char_ram = char_ram.data();
    v.char_words = char_ram.size();
    v.palette = palette.data();
    v.colour_tables = tables.data();
    v.channel = channel.data();
    v.work_ram = work.data();
    v.work_size = work.size();
    v.program_rom = program.data();
    v.program_size = program.size();
    v.data_rom = data.data();
    v.data_size = data.size();
    return v;
  }

  // Places texel (X, Y) of a sheet (2048 x 1024 texels, packed 4 bits).
  static void put_texel(std::vector<uint32_t>& sheet, int X, int Y, uint32_t t) {
    // Each word holds a block 4 texels wide and 2 high; bit 10 of X selects the second 0x20000
    // words. Texel (5, 3) falls in word 256 + 1 = 257.
    size_t idx = size_t((X >> 10) & 1) * 0x20000 + size_t((Y >> 1) & 0x1FF) * 256 + size_t((X >> 2) & 0xFF);
    // The XOR with 12 reverses the order within each 2 x 2 group: (0, 0) lands at bit 12, (1, 1)
    // at bit 0 and (3, 0) at 20 ^ 12 = 24.
    int s = (4 * (X & 1) + 8 * (Y & 1) + 16 * ((X >> 1) & 1)) ^ 12;
    // Clearing the four bits first lets a texel be overwritten while the word's other seven stay.
    sheet[idx] = (sheet[idx] & ~(15u << s)) | ((t & 15) << s);
  }
};

inline uint32_t fbits(float f) { return std::bit_cast<uint32_t>(f); }

// Builds a display list in buffer RAM.
struct list_builder {
  // Held by reference and never grown, so the caller's vector needs room for the whole list. The
  // position counts words, not bytes.
  std::vector<uint32_t>& ram;
  uint32_t pos = 0;
  explicit list_builder(std::vector<uint32_t>& r, uint32_t start = 0) : ram(r), pos(start) {}
  list_builder& w(uint32_t v) {
    ram[pos++] = v;
    return *this;
  }
  list_builder& f(float v) { return w(fbits(v)); }
  // The opcode sits from bit 23 up, so op(11) writes 0x05800000; extra_bits must stay below that.
  list_builder& op(uint32_t opcode, uint32_t extra_bits = 0) { return w((opcode << 23) | extra_bits); }
  list_builder& matrix(const float (&m)[12]) {
    op(11);
    for (float v : m) f(v);
    return *this;
  }
  list_builder& identity(float tx = 0, float ty = 0, float tz = 0) {
    // Nine rotation values come first, then the translation in elements 9 to 11.
    const float m[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, tx, ty, tz};
    return matrix(m);
  }
  list_builder& focal(float fx, float fy) { return op(9).f(fx).f(fy); }
  list_builder& light(float x, float y, float z) { return op(10).f(x).f(y).f(z); }
  // A window x0..x1, y0..y1 with all four centres at (cx, cy).
  list_builder& window(int x0, int y0, int x1, int y1, int cx, int cy) {
    auto pack = [](int x, int y) {
      uint32_t v = (uint32_t(x) & 0xFFF) << 12 | (uint32_t(y) & 0xFFF);
      // Leaves x in bits 16-27 and y in bits 0-11: (496, 384) becomes 0x01F00180. The 12-bit masks
      // keep negative coordinates in two's complement.
      return (v & 0xFFF) | ((v & 0xFFF000) << 4);  // the geometrizer moves bits 16-27 to 12-23
    };
    op(3).w(pack(x0, y0)).w(pack(x1, y1));
    for (int i = 0; i < 4; ++i) w(pack(cx, cy));
    return *this;
  }
  list_builder& end() { return op(15); }
};

// The view points into b, so declare the board before the video, which then is destroyed first.
inline std::unique_ptr<tesk2_video> make_video(fake_board& b) { return std::make_unique<tesk2_video>(b.view()); }
