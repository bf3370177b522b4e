// The board's memory maps, I/O registers, PXU2 registers, control writes
// and voice groups, on small made-up images.
#include <gtest/gtest.h>

#include "wkz/board.h"
#include "wkz/zavo.h"

namespace {

struct small_board {
  std::unique_ptr<wkz::board> b;
  explicit small_board(wkz::game g = wkz::game::zkpello, size_t cart = 0x1000) {
    std::vector<uint8_t> bios(0x80000), c(cart);
    for (size_t i = 0; i < bios.size(); ++i) bios[i] = uint8_t(i * 7);
    for (size_t i = 0; i < c.size(); ++i) c[i] = uint8_t(i + 1);
    b = std::make_unique<wkz::board>(bios, c, std::vector<uint8_t>{}, g);
  }
  uint32_t rd(uint32_t a, int size, int cpu = 0) { return b->read(cpu, a, size); }
  void wr(uint32_t a, uint32_t v, int size, int cpu = 0) { b->write(cpu, a, v, size); }
};

TEST(WkzBoardMap, WorkRamMirrorsAndTheFillArea) {
  small_board s;
  s.wr(0x06000010, 0x11223344, 4);
  EXPECT_EQ(s.rd(0x26000010, 4), 0x11223344u);
  EXPECT_EQ(s.rd(0x07F00010, 4), 0x11223344u);
  EXPECT_EQ(s.rd(0x06000011, 2), 0x2233u);
  s.wr(0x00200000, 0xABCD, 2);
  EXPECT_EQ(s.rd(0x20300000, 2), 0xABCDu);  // low work RAM: 1 MB repeated, bit 29 either way
  EXPECT_EQ(s.rd(0x40000000, 1), 0xA5u);
  EXPECT_EQ(s.rd(0x80000000, 2), 0xA5A5u);
  EXPECT_EQ(s.rd(0xBFFFFFFC, 4), 0xA5A5A5A5u);
  // The video and sound windows have no cache-through mirror.
  s.wr(0x05E00000, 0x55667788, 4);
  EXPECT_EQ(s.rd(0x05E00000, 4), 0x55667788u);
  EXPECT_EQ(s.rd(0x25E00000, 4), 0u);
  s.wr(0x25A00000, 0x12345678, 4);
  EXPECT_EQ(s.rd(0x05A00000, 4), 0u);
  // The BIOS at 0 and through bit 29; writes to ROM are dropped.
  EXPECT_EQ(s.rd(0x00000007, 1), uint32_t(uint8_t(7 * 7)));
  EXPECT_EQ(s.rd(0x20000007, 1), uint32_t(uint8_t(7 * 7)));
  s.wr(0x00000007, 0, 1);
  EXPECT_EQ(s.rd(0x00000007, 1), uint32_t(uint8_t(7 * 7)));
  EXPECT_EQ(s.rd(0x01000000, 4), 0u);  // unmapped
}

TEST(WkzBoardMap, CacheRamPerCpu) {
  small_board s;
  s.wr(0xC00007FE, 0xA1B2C3D4, 4, 1);
  EXPECT_EQ(s.b->cache_ram[1][0x7FE], 0xA1);
  EXPECT_EQ(s.b->cache_ram[1][0x7FF], 0xB2);
  EXPECT_EQ(s.b->cache_ram[1][0], 0xC3);
  EXPECT_EQ(s.b->cache_ram[1][1], 0xD4);
  EXPECT_EQ(s.b->cache_ram[0][0], 0);
  EXPECT_EQ(s.rd(0xC0000000, 2, 1), 0xC3D4u);
}

TEST(WkzBoardMap, ByteDevices) {
  small_board s;
  s.b->ioga_in[0] = 0x5A;
  EXPECT_EQ(s.rd(0x00400000, 2), 0x005Au);  // the register on the odd lane of its word
  EXPECT_EQ(s.rd(0x00400021, 1), 0x5Au);    // registers repeat every 16
  EXPECT_EQ(s.rd(0x00400007, 1), 0u);       // register 3: the output latch, not an input
  s.wr(0x00400007, 0x0C, 1);
  EXPECT_EQ(s.b->ioga_out3, 0x0C);
  EXPECT_EQ(s.rd(0x0040000F, 1), 0xFFu);  // register 7
  EXPECT_EQ(s.rd(0x0040001B, 1), 0x00u);  // register 13
  // Backup RAM on the odd lane.
  s.wr(0x00180000, 0x1122, 2);
  EXPECT_EQ(s.b->backup_ram[0], 0x22);
  EXPECT_EQ(s.rd(0x00180000, 2), 0x0022u);
  // The WOLM every 128 bytes, and through bit 29.
  EXPECT_EQ(s.rd(0x00100061, 1), s.rd(0x20100061 + 0x80 * 5, 1));
  s.wr(0x00100000 + 0x80 * 3 + 0x79, 0x1C, 1);
  EXPECT_EQ(s.b->wolm->ddr1, 0x1C);
  // The cartridge: its image repeats over the 48 MB window.
  EXPECT_EQ(s.rd(0x02000000, 1), 1u);
  EXPECT_EQ(s.rd(0x02001000, 1), 1u);
  EXPECT_EQ(s.rd(0x22000FFF, 1), uint32_t(uint8_t(0x1000)));
  small_board empty(wkz::game::zkpello, 0);
  EXPECT_EQ(empty.rd(0x02000000, 4), 0u);  // an empty cartridge reads 0
}

TEST(WkzBoardMap, WordDevices) {
  small_board s;
  s.b->zavo.device_start();
  s.wr(0x05B00600, 0x12345678, 4);  // the sound chip's stack words
  EXPECT_EQ(s.b->zavo.read(0x300), 0x1234);
  EXPECT_EQ(s.b->zavo.read(0x301), 0x5678);
  s.wr(0x05B00603, 0xEE, 1);
  EXPECT_EQ(s.rd(0x05B00602, 2), 0x56EEu);
  EXPECT_EQ(s.rd(0x05B00602, 1), 0x56u);
  // PXU2 registers: words 4 and 5 read 0, word 3 keeps only bit 15.
  s.wr(0x05F80006, 0xFFFF, 2);
  EXPECT_EQ(s.rd(0x05F80006, 2), 0x8000u);
  s.wr(0x05F80008, 0x1234, 2);
  EXPECT_EQ(s.rd(0x05F80008, 4), 0u);
  // The status word: display off forces vertical blank.
  EXPECT_NE(s.rd(0x05F80004, 2) & 8, 0u);
  // PXU1 registers.
  s.wr(0x05D00002, 0x0003, 2);
  EXPECT_EQ(s.b->v1.registers[1], 3);
  // The BLQ window.
  EXPECT_EQ(s.rd(0x05FE00C8, 4), 4u);
  EXPECT_EQ(s.rd(0x05FE00D0, 4), 0u);
}

TEST(WkzBoardMap, TvModeReconfiguresOnChange) {
  small_board s;
  s.b->screen.start();
  s.wr(0x05F80000, 0x8001, 2);  // 352 wide, 455 dots a line
  EXPECT_EQ(s.b->screen.width(), 455);
  EXPECT_EQ(s.b->screen.visible_area().max_x, 351);
  EXPECT_EQ(s.b->odd_field, 1);
  emu::rect r = s.b->screen.visible_area();
  s.b->screen.configure(500, 263, r, s.b->screen.frame_period());
  s.wr(0x05F80000, 0x8001, 2);  // the same value: nothing
  EXPECT_EQ(s.b->screen.width(), 500);
  s.wr(0x05F80000, 0x80D0, 2);  // double-density interlace, 240 lines
  EXPECT_EQ(s.b->screen.height(), 526);
  EXPECT_EQ(s.b->get_ystep_count(), 2);
  EXPECT_EQ(s.b->get_vblank_start_position(), 240);
  s.wr(0x05F80000, 0x8000, 2);
  EXPECT_EQ(s.b->get_ystep_count(), 1);
  EXPECT_EQ(s.b->screen.frame_period(), int64_t(1000000000000000000ull / (53693178 >> 3)) * 427 * 263);
  // The status word's odd bit follows the field in this mode.
  s.b->odd_field = 0;
  EXPECT_EQ(s.rd(0x05F80004, 2) & 2, 0u);
  s.b->odd_field = 1;
  EXPECT_EQ(s.rd(0x05F80004, 2) & 2, 2u);
}

TEST(WkzBoardMap, ControlWrites) {
  small_board s;
  s.wr(0x06000000, 0xFFFFFFFF, 4);
  s.b->sound_ram[0x7FFFF] = 1;
  s.b->sound_ram[0x80000] = 2;
  s.b->system_reset_w(0);
  EXPECT_EQ(s.rd(0x06000000, 4), 0xFFFFFFFFu);
  s.b->system_reset_w(1);
  EXPECT_EQ(s.rd(0x06000000, 4), 0u);
  EXPECT_EQ(s.b->sound_ram[0x7FFFF], 0);
  EXPECT_EQ(s.b->sound_ram[0x80000], 2);  // the second half is kept
  s.b->dot_select_w(0);
  EXPECT_EQ(s.b->master_device->clock(), wkz::board::master_clock);
  EXPECT_EQ(s.b->dot_hi, 1);
  s.b->dot_select_w(1);
  EXPECT_EQ(s.b->slave_device->clock(), wkz::board::slow_clock);
  // MINIT: a short quantum for 400 us and the slave's capture input pulsed.
  s.wr(0x01000000, 0, 2);
  ASSERT_FALSE(s.b->scheduler.quantum_list().empty());
  EXPECT_EQ(s.b->scheduler.quantum_list()[0].requested, 0);
  EXPECT_NE(s.b->slave->ftcsr & 0x80, 0);  // input captured
}

TEST(WkzBoardMap, SoundBusAndVoiceGroups) {
  small_board s;
  s.b->zavo.device_start();
  wkz::sound_bus& bus = s.b->snd_bus;
  bus.write(0x000010, 0xABCD, 0xFF00);
  EXPECT_EQ(s.b->sound_ram[0x10], 0xAB);
  EXPECT_EQ(s.b->sound_ram[0x11], 0);
  EXPECT_EQ(bus.read(0x000010, 0xFFFF), 0xAB00);
  // The second game: PC 0x9BE, A0 in the channel records.
  m68000_device& c = s.b->audiocpu.core();
  c.curpc = 0x9BE;
  c.regs[8] = 0x3C40;
  s.b->sound_ram[0x3C40] = 1;
  bus.write(0x100000 + 3 * 32, 0x0000, 0xFFFF);
  EXPECT_EQ(s.b->zavo.next_group(3), 1);
  c.regs[8] = 0x3E60;  // the one record always in group 0
  s.b->sound_ram[0x3E60] = 1;
  bus.write(0x100000 + 3 * 32, 0x0000, 0xFFFF);
  EXPECT_EQ(s.b->zavo.next_group(3), 0);
  s.b->zavo.set_next_group(4, 1);
  c.curpc = 0x1234;  // no decision: the group stays
  bus.write(0x100000 + 4 * 32, 0x0000, 0xFFFF);
  EXPECT_EQ(s.b->zavo.next_group(4), 1);
  bus.write(0x100000 + 4 * 32 + 2, 0x0000, 0xFFFF);  // not the first register
  EXPECT_EQ(s.b->zavo.next_group(4), 1);
  // The Zuvel game: PC 0x186C gives group 0 before the write reaches the chip.
  small_board z(wkz::game::zkzuvel);
  z.b->zavo.device_start();
  z.b->zavo.set_next_group(2, 1);
  z.b->audiocpu.core().curpc = 0x186C;
  z.b->snd_bus.write(0x100000 + 2 * 32, 0x0000, 0xFFFF);
  EXPECT_EQ(z.b->zavo.next_group(2), 0);
  z.b->audiocpu.core().curpc = 0x2CF8;
  z.b->sound_ram[0x41D] = 1;
  z.b->snd_bus.write(0x100000 + 2 * 32, 0x0000, 0xFFFF);
  EXPECT_EQ(z.b->zavo.next_group(2), 1);
}

TEST(WkzBoardMap, SoundRamWaitOnSh2Reads) {
  small_board s;
  s.b->sound_ram_wait = 50;
  sh2::sh7604& m = s.b->cpu(0);
  m.st.icount = 1000;
  s.b->bus[0].read16(0x05A00000);
  EXPECT_EQ(m.st.icount, 950);
  s.b->bus[0].write16(0x05A00000, 1);  // writes wait nothing
  s.b->bus[0].read16(0x06000000);
  EXPECT_EQ(m.st.icount, 950);
}

}  // namespace
