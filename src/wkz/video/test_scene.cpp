/*
 * Builds two frame packets in memory. The first gets memories filled with pseudo-random bytes, the
 * display registers from a table, ten drawing commands encoded into PXU1 VRAM, and three events:
 * configuration, erase and draw. The second starts as a copy of the first and changes the frame
 * number, one register and the framebuffer shown, with a single swap event. One generator feeds
 * the three memories in turn, so a change to a size or to the fill order changes the bytes that
 * follow.
 */
#include "wkz/video/test_scene.h"

namespace wkz {

namespace {

// Only the words that differ between commands; test_scene() supplies the fixed ones.
struct scene_command {
  uint16_t control, draw_mode, colour, size;
  int16_t v[8];
};

const scene_command commands[10] = {
    {0x0000, 0x0080, 0x0100, 0x0410, {10, 12, 0, 0, 0, 0, 0, 0}},
    {0x0002, 0x00A0, 0x0000, 0x0820, {40, 20, 120, 30, 110, 90, 30, 80}},
    {0x0012, 0x0008, 0x0400, 0x0418, {150, 15, 200, 25, 190, 70, 140, 60}},
    {0x0002, 0x00A8, 0x0000, 0x0410, {210, 100, 300, 110, 280, 180, 220, 170}},
    {0x0004, 0x00C4, 0x7C1F, 0x0000, {60, 120, 160, 110, 170, 200, 50, 210}},
    {0x0004, 0x00C3, 0x03E0, 0x0000, {100, 60, 180, 70, 160, 150, 90, 140}},
    {0x0004, 0x01C0, 0x001F, 0x0000, {230, 20, 310, 30, 300, 90, 240, 80}},
    {0x0004, 0x80C0, 0x0000, 0x0000, {20, 150, 90, 140, 100, 200, 10, 215}},
    {0x0005, 0x00C0, 0x7FFF, 0x0000, {5, 5, 315, 8, 310, 218, 8, 215}},
    {0x0006, 0x00C0, 0x7E00, 0x0000, {0, 223, 319, 0, 0, 0, 0, 0}},
};

// Pairs of byte offset and value. The offset is halved to index the 16-bit registers, so 0x108
// sets word 0x84.
const uint16_t registers[][2] = {
    {0x00, 0x8000}, {0x10, 0x5410}, {0x12, 0x26FF}, {0x20, 0x0007},  {0x28, 0x0010}, {0x2A, 0x0001}, {0x34, 0x8000},
    {0x70, 0x0012}, {0x72, 0x4000}, {0x74, 0x0007}, {0x80, 0xFFF3},  {0x90, 0x0005}, {0x92, 0x0003}, {0xC0, 0x0040},
    {0xC2, 0x0020}, {0xC4, 0x001C}, {0xC6, 0x00A0}, {0xD0, 0x0002},  {0xE0, 0x0003}, {0xEC, 0x0002}, {0xF0, 0x0506},
    {0xF2, 0x0304}, {0xF8, 0x0402}, {0xFA, 0x0003}, {0x108, 0x0C00},
};

}  // namespace

std::vector<frame_packet> test_scene() {
  xorshift32 gen;
  struct {
    xorshift32& g;
    // The mask keeps bit 7 clear, so a 16-bit word read from the random memory never has its top
    // bit set.
    uint8_t byte() { return uint8_t(g.next() & 0x7F); }
  } r{gen};
  auto vram = std::make_shared<std::vector<uint8_t>>(pxu1_vram_bytes);
  for (uint8_t& b : *vram) b = r.byte();
  frame_packet p;
  p.frame = 1;
  p.pxu2_vram.resize(pxu2_vram_bytes);
  for (uint8_t& b : p.pxu2_vram) b = r.byte();
  p.color_ram.resize(color_ram_bytes);
  for (uint8_t& b : p.color_ram) b = r.byte();
  // Registers that the table does not name stay 0.
  p.pxu2_regs.assign(pxu2_reg_words, 0);
  for (const auto& reg : registers) p.pxu2_regs[reg[0] / 2] = reg[1];

  // PXU1 VRAM holds big-endian words: the high byte goes to the lower address.
  auto put16 = [&](uint32_t a, uint16_t v) {
    (*vram)[a] = uint8_t(v >> 8);
    (*vram)[a + 1] = uint8_t(v);
  };
  pxu1_event draw;
  draw.kind = pxu1_event::draw;
  draw.framebuffer = 1;
  for (int i = 0; i < 10; ++i) {
    const scene_command& c = commands[i];
    const uint32_t a = uint32_t(32 * i);
    // The 15 words fill 30 of a command's 32 bytes; the last two keep their random values.
    const uint16_t words[15] = {c.control,
                                0,
                                c.draw_mode,
                                c.colour,
                                0x2000,
                                c.size,
                                uint16_t(c.v[0]),
                                uint16_t(c.v[1]),
                                uint16_t(c.v[2]),
                                uint16_t(c.v[3]),
                                uint16_t(c.v[4]),
                                uint16_t(c.v[5]),
                                uint16_t(c.v[6]),
                                uint16_t(c.v[7]),
                                0x3F00};
    for (int k = 0; k < 15; ++k) put16(a + uint32_t(2 * k), words[k]);
    command_record rec;
    rec.address = a;
    rec.sys_clip_x2 = 319;
    rec.sys_clip_y2 = 223;
    rec.user_clip_x2 = 319;
    rec.user_clip_y2 = 223;
    draw.commands.push_back(rec);
  }
  // 320 is 32 * 10, the first word after the tenth command, which would otherwise hold random
  // bytes.
  put16(320, 0x8000);
  draw.vram = vram;

  p.events.emplace_back();  // configuration, all fields 0
  pxu1_event erase;
  erase.kind = pxu1_event::erase;
  erase.framebuffer = 1;
  erase.erase_bottom_right = 0x50DF;
  p.events.push_back(erase);
  p.events.push_back(std::move(draw));

  frame_packet q = p;
  q.frame = 2;
  q.pxu2_regs[0x72 / 2] = 0x8000;
  q.display_fb = 1;
  // The copied configuration, erase and draw must go, or the second packet would draw the scene
  // again.
  q.events.clear();
  pxu1_event swap;
  swap.kind = pxu1_event::swap;
  swap.framebuffer = 1;
  q.events.push_back(swap);
  return {std::move(p), std::move(q)};
}

}  // namespace wkz
