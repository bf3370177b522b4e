/*
 * Checks how the board decodes addresses: values go in through the byte, word and dword accessors
 * and are then compared with the backing arrays, the mirrors, the change counters and the
 * unmapped-access counts. The Map tests share one board, which is powered on again before each of
 * them, so they must not depend on each other's RAM contents or on their order. The i960 is not
 * run in them; the accessors are called directly. The EEPROM test at the end builds its own board,
 * because it has to advance time between port writes.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "tesk2/board/board_fixture.h"

using namespace board_test;

namespace {

// The suite owns the board through shared, and b only borrows it, so b must not be used after
// TearDownTestSuite. SetUp also clears unmapped_counts, so a test that expects none, or an exact
// number, sees only its own accesses.
struct Map : ::testing::Test {
  static std::unique_ptr<tesk2a> shared;
  tesk2a* b = nullptr;
  static void SetUpTestSuite() { shared = make_board(idle_program(), true); }
  static void TearDownTestSuite() { shared.reset(); }
  void SetUp() override {
    b = shared.get();
    b->power_on();
    b->unmapped_counts.clear();
  }
};
std::unique_ptr<tesk2a> Map::shared;

TEST_F(Map, PlainRamAllWidthsAndMirrors) {
  const struct {
    uint32_t address, mirror;
  } cases[] = {
      {0x200000, 0x200000}, {0x23FFF0, 0x23FFF0}, {0x500000, 0x500000},   {0x5FFFF0, 0x5FFFF0},   {0x900010, 0x920010},
      {0x900010, 0x960010}, {0xE00030, 0xE00030}, {0x1A00100, 0x1A10100}, {0x1D03FF0, 0x1D03FF0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.address);
    // Memory is little-endian: of 0x11223344 the word at +2 is 0x1122 and the byte at +1 is 0x33.
    // The byte and word writes that follow replace 0x22 with 0xAB and the low half with 0xBEEF,
    // and must leave the 0x11 alone.
    b->write_dword(c.address, 0x11223344);
    EXPECT_EQ(b->read_dword(c.mirror), 0x11223344u);
    EXPECT_EQ(b->read_word(c.mirror + 2), 0x1122);
    EXPECT_EQ(b->read_byte(c.mirror + 1), 0x33);
    b->write_byte(c.address + 2, 0xAB);
    b->write_word(c.address, 0xBEEF);
    EXPECT_EQ(b->read_dword(c.mirror), 0x11ABBEEFu);
    EXPECT_EQ(b->read_dword(c.address + 3), 0x11ABBEEFu) << "32-bit access uses offset & ~3";
    EXPECT_EQ(b->read_word(c.address + 1), 0xBEEF) << "16-bit access uses offset & ~1";
  }
  EXPECT_TRUE(b->unmapped_counts.empty());
}

TEST_F(Map, RomsReadAndDropWrites) {
  // The ROM contents are set in the regions themselves, since writes over the bus are dropped.
  auto& r0 = b->set.regions[0];
  r0[0x1FFFFC] = 0x78, r0[0x1FFFFD] = 0x56;
  auto& r1 = b->set.regions[1];
  r1[0] = 0x99;
  r1[0x1000000] = 0x42;
  r1[0x1FFFFFF] = 0x24;
  EXPECT_EQ(b->read_word(0x1FFFFC), 0x5678);
  b->write_dword(0x1FFFFC, 0);
  EXPECT_EQ(b->read_word(0x1FFFFC), 0x5678);
  EXPECT_EQ(b->read_byte(0x2000000), 0x99);
  // Region 1 appears whole from 0x2000000, while 0x6000000 shows its upper half. Offset 0x1FFFFFF
  // is therefore read at both 0x3FFFFFF and 0x6FFFFFF.
  EXPECT_EQ(b->read_byte(0x6000000), 0x42);
  EXPECT_EQ(b->read_byte(0x3FFFFFF), 0x24);
  EXPECT_EQ(b->read_byte(0x6FFFFFF), 0x24);
  b->write_byte(0x2000000, 1);
  EXPECT_EQ(b->read_byte(0x2000000), 0x99);
  EXPECT_TRUE(b->unmapped_counts.empty());
}

TEST_F(Map, TileAndCharRamLanesAndMirrors) {
  // Byte offset 0x10 is 16-bit entry 8. The odd address after it is the entry's high byte, so
  // 0x1234 becomes 0xAB34.
  b->write_word(0x1000010, 0x1234);
  b->write_byte(0x1000011, 0xAB);
  EXPECT_EQ(b->tile_ram[8], 0xAB34) << "a byte write changes only its byte";
  EXPECT_EQ(b->read_word(0x1010010), 0xAB34);
  EXPECT_EQ(b->read_word(0x1110010), 0xAB34);
  EXPECT_NE(b->dirty[8], 0);
  EXPECT_TRUE(b->tile_dirty);
  b->write_dword(0x1000020, 0x55556666);
  EXPECT_EQ(b->tile_ram[0x10], 0x6666);
  EXPECT_EQ(b->tile_ram[0x11], 0x5555);

  const uint64_t changes = b->char_changes;
  b->write_word(0x1080002, 0x0F0F);
  EXPECT_EQ(b->char_ram[1], 0x0F0F);
  EXPECT_EQ(b->read_word(0x1180002), 0x0F0F);
  EXPECT_EQ(b->char_changes, changes + 1);
  b->write_word(0x1180002, 0x0F0F);
  EXPECT_EQ(b->char_changes, changes + 1) << "an unchanged value counts nothing";
  EXPECT_TRUE(b->char_dirty);
  // Char RAM uses the same dirty array as tile RAM, with its entries further up, from 0x4000.
  EXPECT_NE(b->dirty[0x4000], 0);
}

TEST_F(Map, FramebuffersAndColourTables) {
  b->write_dword(0x11600010, 0x22221111);
  // Offset 0x13 is the high byte of entry 9, so 0x2222 becomes 0x9922.
  b->write_byte(0x11600013, 0x99);
  EXPECT_EQ(b->framebuffer_a[8], 0x1111);
  EXPECT_EQ(b->framebuffer_a[9], 0x9922);
  // Framebuffer b starts at 0x11680000, so this is its last entry: 0x7FFFE / 2 = 0x3FFFF.
  b->write_word(0x116FFFFE, 0x4321);
  EXPECT_EQ(b->framebuffer_b[0x3FFFF], 0x4321);
  EXPECT_EQ(b->read_word(0x116FFFFE), 0x4321);
  EXPECT_EQ(b->read_dword(0x11600010), 0x99221111u);
  const uint32_t changes = b->video.ram_changes[0];
  b->write_word(0x181BFFE, 0x0102);
  EXPECT_EQ(b->colour_tables[0x5FFF], 0x0102);
  EXPECT_EQ(b->read_word(0x181BFFE), 0x0102);
  EXPECT_EQ(b->video.ram_changes[0], changes + 1);
  b->write_word(0x181BFFE, 0x0102);
  EXPECT_EQ(b->video.ram_changes[0], changes + 1) << "an unchanged value counts nothing";
  // The colour tables end at 0x181BFFF; the very next address is a register, not a further table
  // entry.
  b->write_byte(0x181C000, 0x5A);
  EXPECT_EQ(b->video.zclip, 0x5A);
  b->write_word(0x1040000, 0x20);
  b->write_word(0x1160000, 0x30);  // bit 20 mirror of 0x1060000
  EXPECT_EQ(b->video.hsync, 0x20);
  EXPECT_EQ(b->video.vsync, 0x30);
  EXPECT_TRUE(b->unmapped_counts.empty());
}

TEST_F(Map, PageGenerationsStampWrittenPages) {
  // A value other than 0 tells stamped pages from untouched ones. Pages are 4096 bytes of the
  // backing array, which for texture RAM is half the address distance: 0x4000 on the bus is byte
  // 0x2000, page 2.
  b->page_generation = 7;
  b->write_word(0x1000000 + 0x3000, 1);         // tile RAM page 3
  b->write_word(0x11680000 + 0x2000, 1);        // framebuffer b page 2
  b->write_dword(0x12400000 + 0x8 * 0x800, 5);  // texture RAM 1 word 0x800: byte 0x2000
  EXPECT_EQ(b->page_gens[0][3], 7u);
  EXPECT_EQ(b->page_gens[0][2], 0u);
  EXPECT_EQ(b->page_gens[5][2], 7u);
  EXPECT_EQ(b->page_gens[7][2], 7u);
  EXPECT_EQ(b->page_gens[6][2], 0u);
}

TEST_F(Map, TextureRamWritesHalvesReadsWords) {
  // Only the low 16 bits of the data are stored. Writes take 8 bytes of address per 32-bit word
  // and bit 2 picks the half, whereas reads take 4 bytes per word, so the same address can name
  // different words.
  b->write_dword(0x12000004, 0xFFFF1234);
  EXPECT_EQ(b->texture_ram0[0], 0x12340000u) << "bit 2 set: the high half of word 0";
  EXPECT_EQ(b->read_dword(0x12000004), 0u) << "a read at +4 returns word 1";
  b->write_dword(0x12000000, 0x5678);
  EXPECT_EQ(b->texture_ram0[0], 0x12345678u);
  EXPECT_EQ(b->read_dword(0x12000000), 0x12345678u);
  b->write_dword(0x12400008, 0x9ABC);
  EXPECT_EQ(b->texture_ram1[1], 0x9ABCu);
  const uint32_t before = b->video.ram_changes[1];
  b->write_dword(0x12000000, 0x5678);
  EXPECT_EQ(b->video.ram_changes[1], before) << "unchanged: no change counted";
}

TEST_F(Map, LumaRamLowLaneOnly) {
  // Each 4 bytes of address hold one luma byte: offset 8 is entry 2, and only 0x7F of the value is
  // kept. The upper half of the dword drops writes and reads 0.
  b->write_dword(0x12800008, 0x1234567F);
  EXPECT_EQ(b->luma_ram[2], 0x7F);
  EXPECT_EQ(b->read_dword(0x12800008), 0x7Fu);
  b->write_word(0x1280000A, 0x55);
  EXPECT_EQ(b->luma_ram[2], 0x7F);
  EXPECT_EQ(b->read_word(0x1280000A), 0);
}

TEST_F(Map, PaletteAndPens) {
  // Colour tables as bytes: red for 5 at 5*512+128, green 3 at 0x4000+3*512+128, blue 1.
  auto put_byte = [&](uint32_t byte, uint8_t v) { b->write_byte(0x1810000 + byte, v); };
  put_byte(5 * 512 + 128, 255);
  put_byte(0x4000 + 3 * 512 + 128, 64);
  put_byte(0x8000 + 1 * 512 + 128, 160);
  EXPECT_TRUE(b->pens_stale);
  // Each five-bit field picks a row in its own table: 5 for red, 3 for green, 1 for blue. The rows
  // hold 255, 64 and 160, and gamma turns these into 255, 0 and 96 * 255 / 191 = 128, so the pen
  // is 0xFFFF0080. It must be right straight after the palette write.
  const uint16_t colour = 5 | (3 << 5) | (1 << 10);
  b->write_word(0x1800000 + 2 * 100, colour);
  EXPECT_EQ(b->palette[100], colour);
  // gamma: (i - 64) * 255 / 191, truncated and clamped
  EXPECT_EQ(b->pens[100], 0xFF000000u | (255u << 16) | (0u << 8) | 128u);
  EXPECT_EQ(b->read_word(0x1800000 + 200), colour);
  b->write_dword(0x1800000 + 2 * 4096, 0x00010002);
  EXPECT_EQ(b->palette[4096], 2);
  EXPECT_EQ(b->palette[4097], 1);
}

TEST_F(Map, ListPortAndCommandWords) {
  b->write_dword(0x801008, 0x123);
  EXPECT_EQ(b->list_pointer, 0x123u);
  EXPECT_EQ(b->read_dword(0x802008), 0x123u);
  // The store goes to the pointer rounded down to a dword, 0x120, but the pointer itself keeps its
  // low bits and moves on by 4, from 0x123 to 0x127.
  b->write_dword(0x804000, 0xAAAA5555);
  EXPECT_EQ(b->buffer_ram[0x120 / 4], 0xAAAA5555u);
  EXPECT_EQ(b->list_pointer, 0x127u);
  // Skipping while bit 31 is set; setting it again alone restarts the count.
  b->write_dword(0x980008, 0x80000001);
  b->write_dword(0x804000, 1);
  b->write_dword(0x804000, 1);
  EXPECT_EQ(b->list_port_skipped, 2u);
  EXPECT_EQ(b->list_pointer, 0x127u);
  b->write_dword(0x980008, 0x00000001);
  b->write_dword(0x980008, 0x80000001);
  EXPECT_EQ(b->list_port_skipped, 0u);
  b->write_dword(0x980008, 0);
  EXPECT_EQ(b->read_dword(0x804000), 0xFFFFFFFFu);

  b->write_dword(0x801008, 0x1FFFC);  // the last word: the next store wraps
  b->write_dword(0x800004, 0x12345);  // bit 31 clear, not at a 16-byte start: dropped
  EXPECT_EQ(b->list_pointer, 0x1FFFCu);
  // The command number comes from the offset, 0x34 >> 4 = 3. The address is not at a 16-byte start
  // either, but bit 31 in the data lets the word through, and it fills the last entry.
  b->write_dword(0x800034, 0x80012345);  // command 3, bit 31 set
  EXPECT_EQ(b->buffer_ram[0x7FFF], (3u << 23) | 0x80012345u);
  // At a 16-byte start the word is taken without bit 31. Only its low 20 bits survive, 0x12345;
  // offset 0x410 adds 1 << 23 and, shifted left by 19, bit 29, giving 0x20812345. It lands in
  // entry 0 because the pointer has wrapped.
  b->write_dword(0x800410, 0x0FF12345);  // command 1 above 0x400
  EXPECT_EQ(b->buffer_ram[0], (1u << 23) | 0x12345u | ((0x410u << 19) & 0x60000000u));
  b->write_dword(0x803008, 0xFFFFFFFF);
  EXPECT_EQ(b->read_dword(0x803008), 0xFFFFFu);
}

TEST_F(Map, BoardRegisters) {
  EXPECT_EQ(b->read_dword(0x980030), 0xA3A2A1A0u);
  EXPECT_EQ(b->read_word(0x98003E), 0xAFAE);
  EXPECT_EQ(b->read_dword(0x980004), 1u) << "FIFO 1 empty";
  b->write_dword(0x98000C, 0x3);
  b->write_dword(0x10000000, 0x4005);
  EXPECT_EQ(b->read_dword(0x10000000), 0x4005u);
  // Shows up as bit 2 of the register at 0x98000C, beside the 3 written there: 7 in all.
  b->frame_low = 1;
  EXPECT_EQ(b->read_dword(0x98000C), 3u | ((1u << 2) & 4));
  b->write_word(0x1A04000, 1);
  b->write_word(0x1A14002, 1);  // lane 2 only
  EXPECT_EQ(b->read_dword(0x1A04000), 0xFFu | 0x7E0000u | 0x10000u);
  // Writing 0 to the low lane alone also takes bit 16 away, although that came from lane 2:
  // 0x7F00FF becomes 0x7E00FE.
  b->write_word(0x1A04000, 0);
  EXPECT_EQ(b->read_dword(0x1A04000), 0xFEu | 0x7E0000u) << "clearing bit 0 clears bit 1";
  EXPECT_EQ(b->read_dword(0x1C80000), (0x05u << 16) | 0x800000u);
}

TEST_F(Map, IoPorts) {
  b->player_in[0] = 0x12, b->player_in[1] = 0x34, b->system_in = 0x56, b->in0 = 0x78;
  // The ports are bytes two addresses apart, so port n is at offset 2 * n.
  auto port = [&](int n) { return b->read_byte(0x1C00000 + 2 * n); };
  EXPECT_EQ(port(0), 0xFF);
  EXPECT_EQ(port(1), 0x78);
  EXPECT_EQ(port(2), 0x12);
  EXPECT_EQ(port(3), 0x34);
  EXPECT_EQ(port(6), 0x56);
  EXPECT_EQ(port(11), 0);
  EXPECT_EQ(port(13), 12);
  b->write_byte(0x1C00000 + 2 * 8, 0x00);  // every port reads its latch
  b->write_byte(0x1C00000 + 2 * 2, 0x9A);
  EXPECT_EQ(port(2), 0x9A);
  // Every read of port 6 in this mode steps the latch's low three bits modulo 8: 0xF7 goes to
  // 0xF0, then to 0xF1.
  b->write_byte(0x1C00000 + 2 * 6, 0xF7);
  b->write_byte(0x1C00000 + 2 * 14, 0x80);
  EXPECT_EQ(port(6), 0);
  EXPECT_EQ(b->io_latch[6], 0xF0) << "the low three bits step, the rest stay";
  EXPECT_EQ(port(6), 0);
  EXPECT_EQ(b->io_latch[6], 0xF1);
  // Port 15 keeps three bits: 0x0E leaves 6, and the two reads step it to 7 and round to 0.
  // Reading it thus changes state.
  b->write_byte(0x1C00000 + 2 * 15, 0x0E);
  EXPECT_EQ(b->io_port15, 6);
  port(15);
  port(15);
  EXPECT_EQ(b->io_port15, 0);
  // Both ports of a word in one access.
  b->write_byte(0x1C00000 + 2 * 8, 0xFF);
  // Ports 2 and 3 sit in byte lanes 0 and 2. Port 2 gives its input 0x12 again, not the 0x9A still
  // latched above, because port 8 has just switched the ports back.
  EXPECT_EQ(b->read_dword(0x1C00004), 0x12u | (0x34u << 16));
}

TEST_F(Map, UnmappedAccessesAndFlags) {
  EXPECT_EQ(b->read_dword(0x30000000), 0u);
  b->read_dword(0x30000000);
  b->write_dword(0x30000000, 5);
  b->read_byte(0x880001);
  // Keys are dword addresses with bit 0 set for writes. That is why the byte read at 0x880001
  // counts under 0x880000, not as a write.
  EXPECT_EQ(b->unmapped_counts[0x30000000], 2);
  EXPECT_EQ(b->unmapped_counts[0x30000001], 1);
  EXPECT_EQ(b->unmapped_counts[0x880000], 1);
  b->write_dword(0x980004, 1);
  EXPECT_EQ(b->unmapped_counts[0x980005], 1);

  // Memory ranges and their mirrors have flag 1, and so do the list port and the command words.
  // The FIFO port, device registers and unmapped gaps have 0. Several cases sit on the last byte
  // of a range or the first one after it.
  const struct {
    uint32_t address;
    int flag;
  } cases[] = {
      {0x0, 1},        {0x23FFFF, 1},  {0x240000, 0},  {0x500000, 1},   {0x600000, 0},   {0x804000, 1},
      {0x884000, 0},   {0x880000, 1},  {0x900000, 1},  {0x980000, 0},   {0x1000000, 1},  {0x1110000, 1},
      {0x1020000, 1},  {0x1120003, 1}, {0x1040000, 0}, {0x1080000, 1},  {0x11FFFFF, 1},  {0x1800000, 1},
      {0x1804000, 0},  {0x181BFFF, 1}, {0x1A13FFF, 1}, {0x1A04000, 0},  {0x1D00000, 1},  {0x1C00000, 0},
      {0x2000000, 1},  {0x6FFFFFF, 1}, {0x7000000, 0}, {0x11600000, 1}, {0x12000000, 1}, {0x1281FFFF, 1},
      {0x12820000, 0}, {0xE80000, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(b->flags(c.address), c.flag) << std::hex << c.address;
}

TEST_F(Map, PowerOnAndResetState) {
  b->write_byte(0x1D00010, 0x12);
  b->write_dword(0x900000, 0x5);
  b->reset();
  EXPECT_EQ(b->read_byte(0x1D00010), 0x12) << "reset keeps backup RAM";
  // The fill pattern must replace the 5 written above: reset refills this RAM while it leaves
  // backup RAM alone. The stride only samples the range.
  for (uint32_t a = 0x900000; a < 0x920000; a += 0x1234 & ~3u) EXPECT_EQ(b->read_dword(a), 0x07800F0Fu);
  b->power_on();
  // The odd stride of 97 reaches all four byte lanes.
  for (uint32_t a = 0; a < 0x4000; a += 97) EXPECT_EQ(b->read_byte(0x1D00000 + a), 0xFF);
  EXPECT_EQ(b->set.regions[0].size(), 0x200000u);
}

}  // namespace

namespace {

// The EEPROM behind I/O ports 0 and 1: a READ of word 5 bit-banged by the
// board's port writes, data-out seen in bit 5 of port 1 when bit 0 of port 0 is set.
TEST(MapEeprom, ReadThroughThePorts) {
  auto b = make_board(idle_program());
  b->eeprom.data[5] = 0xA5C3;
  b->timeslice();
  // Bit 0 selects data-out on port 1, bit 5 is data in, bit 6 chip select and bit 7 the clock;
  // port0(1, 1, 1) writes 0xE1.
  auto port0 = [&](int cs, int clk, int di) {  // one write a cycle, as the game's code would
    b->write_byte(0x1C00000, uint8_t(1 | (di << 5) | (cs << 6) | (clk << 7)));
    advance_to(*b, b->now() + 1);
  };
  // The data bit is put out while the clock is low and held through the rising edge, where it is
  // taken.
  auto bit_out = [&](int di) {
    port0(1, 0, di);
    port0(1, 1, di);
  };
  port0(0, 0, 0);
  port0(1, 0, 0);
  // start bit, READ (10), address 000101
  for (int bit : {1, 1, 0, 0, 0, 0, 1, 0, 1}) bit_out(bit);
  uint32_t word = 0;
  // Each bit is sampled with the clock low, before the edge that brings the next. After 17 shifts
  // the leading 0 is in bit 16, which the mask below removes.
  for (int i = 0; i < 17; ++i) {  // a leading 0, then 16 data bits
    port0(1, 0, 0);
    const uint8_t in = b->read_byte(0x1C00002);
    // Bits 4, 6 and 7 must read 1 whatever the data; bit 5 alone carries it.
    EXPECT_EQ(in & 0xD0, 0xD0);
    word = (word << 1) | ((in >> 5) & 1);
    port0(1, 1, 0);
  }
  EXPECT_EQ(word & 0xFFFF, 0xA5C3u) << std::hex << word;
  // The read worked with the EEPROM locked and did not unlock it.
  EXPECT_EQ(b->eeprom.locked, true);
  b->write_byte(0x1C00000, 0);  // data-out select off: port 1 reads in0
  b->in0 = 0x3C;
  EXPECT_EQ(b->read_byte(0x1C00002), 0x3C);
  // Power-on sets the EEPROM to all ones too, so a test must fill in its data afterwards, as at
  // the top of this one.
  b->power_on();
  EXPECT_EQ(b->eeprom.data[5], 0xFFFF);
}

}  // namespace
