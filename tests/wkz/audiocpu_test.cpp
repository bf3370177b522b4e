// The 68000 sound CPU's bus timing: the wait cycle and its carry into the
// next slice, the interrupt acknowledge grid, the input lines, and a small
// program running under the scheduler.
#include <gtest/gtest.h>

#include <vector>

#include "sound_loop.h"
#include "wkz/audiocpu.h"

namespace {

struct sound_side : wkz::audiocpu::bus {
  std::vector<uint8_t> ram = std::vector<uint8_t>(1u << 20);
  int ram_reads = 0, chip_reads = 0, writes = 0;
  uint16_t read(unsigned a, unsigned short) override {
    if (a >= 0x100000) {
      ++chip_reads;
      return 0xC0DE;
    }
    ++ram_reads;
    return uint16_t((ram[a & 0xFFFFE] << 8) | ram[(a & 0xFFFFE) + 1]);
  }
  void write(unsigned a, unsigned short d, unsigned short m) override {
    ++writes;
    if (a >= 0x100000) return;
    if (m & 0xFF00) ram[a & 0xFFFFE] = uint8_t(d >> 8);
    if (m & 0x00FF) ram[(a & 0xFFFFE) + 1] = uint8_t(d);
  }
};

struct cpu_fixture {
  sound_side side;
  wkz::audiocpu cpu{side};
  m68000_bus& bus() { return *cpu.core().data_space.bus; }
  cpu_fixture() { cpu.device_start(); }
};

TEST(WkzAudioCpu, WaitCycleCarriedIntoTheNextSlice) {
  cpu_fixture f;
  m68000_device& c = f.cpu.core();
  c.icount = 1;
  EXPECT_EQ(f.bus().read(0, 0x1000, 0xFFFF), 0);
  EXPECT_EQ(f.side.ram_reads, 0);  // stalled: the bus was not touched
  EXPECT_EQ(c.bus_retry, 1);
  EXPECT_EQ(c.icount, 0);
  // The retry at the start of the next slice: no second wait.
  c.bus_retry = 0;
  c.icount = 10;
  f.side.ram[0x1000] = 0x12, f.side.ram[0x1001] = 0x34;
  EXPECT_EQ(f.bus().read(0, 0x1000, 0xFFFF), 0x1234);
  EXPECT_EQ(c.icount, 10);
  EXPECT_EQ(f.side.ram_reads, 1);
  // Two chip reads with budget to spare: a cycle each.
  EXPECT_EQ(f.bus().read(0, 0x100000, 0xFFFF), 0xC0DE);
  EXPECT_EQ(f.bus().read(1, 0x100002, 0xFFFF), 0xC0DE);
  EXPECT_EQ(c.icount, 8);
  // Beyond the chip: nothing, at no cost, in the data and program spaces.
  EXPECT_EQ(f.bus().read(0, 0x101000, 0xFFFF), 0);
  EXPECT_EQ(f.bus().read(1, 0xFFF000, 0xFFFF), 0);
  f.bus().write(0x101000, 1, 0xFFFF);
  EXPECT_EQ(c.icount, 8);
  EXPECT_EQ(f.side.writes, 0);
  f.bus().write(0x000100, 0xABCD, 0x00FF);
  EXPECT_EQ(f.side.ram[0x101], 0xCD);
  EXPECT_EQ(c.icount, 7);
}

TEST(WkzAudioCpu, AcknowledgeOnTheTenCycleGrid) {
  struct ack {
    uint64_t at;
    int32_t taken;
  } cases[] = {{1234, 7}, {1237, 14}, {1230, 11}, {1236, 5}};
  for (const auto& k : cases) {
    cpu_fixture f;
    f.cpu.execute_reset();
    f.cpu.total_cycles_ = k.at;
    m68000_device& c = f.cpu.core();
    c.icount = 100;
    EXPECT_EQ(f.bus().read(2, 0xFFFFF7, 0x00FF), 0x1B) << k.at;  // level 3's autovector
    EXPECT_EQ(100 - c.icount, k.taken) << k.at;
  }
  cpu_fixture f;
  f.cpu.total_cycles_ = 1234;
  m68000_device& c = f.cpu.core();
  c.icount = 100;
  EXPECT_EQ(f.bus().read(2, 0xFFFFF7, 0xFF00), 0);  // the even byte: no vector
  // Not enough budget: retried against the same completion time.
  f.cpu.execute_reset();
  c.icount = 6;
  EXPECT_EQ(f.bus().read(2, 0xFFFFF7, 0x00FF), 0);
  EXPECT_EQ(c.bus_retry, 1);
  EXPECT_EQ(c.icount, 0);
  // Below the acknowledge addresses CPU space reads nothing.
  c.icount = 50;
  EXPECT_EQ(f.bus().read(2, 0xFFFFF0, 0x00FF), 0);
  EXPECT_EQ(c.icount, 50);
}

TEST(WkzAudioCpu, InputLines) {
  cpu_fixture f;
  m68000_device& c = f.cpu.core();
  f.cpu.execute_set_input(3, 1);
  EXPECT_EQ(c.irq_level, 3u);
  f.cpu.execute_set_input(3, 0);
  f.cpu.execute_set_input(emu::INPUT_LINE_NMI, 1);
  EXPECT_EQ(c.irq_level, 7u);
  EXPECT_TRUE(c.level7_via_line32);
}

TEST(WkzAudioCpu, ProgramRunsUnderTheScheduler) {
  // The loop program counts in RAM; each pass costs its bus cycles plus one
  // wait cycle per access.
  emu::scheduler s;
  sound_side side;
  wkz::audiocpu cpu{side};
  for (unsigned i = 0; i < sound_loop_size; ++i) side.ram[i] = sound_loop[i];
  s.add_device(cpu, ":audiocpu", wkz::audiocpu::clock);
  cpu.device_start();
  cpu.execute_reset();
  bool done = false;
  emu::timer* t = s.timer_alloc([&](int) { done = true; }, "t");
  t->adjust(attotime::from_msec(1));
  while (!done) s.timeslice();
  EXPECT_EQ(cpu.total_cycles(), 11289u);
  const uint32_t count = (uint32_t(side.ram[0x2000]) << 24) | (side.ram[0x2001] << 16) | (side.ram[0x2002] << 8) |
                         side.ram[0x2003];
  EXPECT_GT(count, 200u);
  EXPECT_LT(count, 800u);
  EXPECT_GE(cpu.pc(), 0x400u);
  EXPECT_EQ(cpu.reg(8), 0x2000u);  // A0
}

}  // namespace
