// The BLQ: its register window, interrupt controller, DMA levels and line
// timers, over a flat test bus and a stand-in master CPU.
#include <gtest/gtest.h>

#include <map>

#include "cpu/blqdsp/blqdsp_port.h"
#include "wkz/blq.h"

namespace {

// A master CPU that only spends its time and records its lines.
struct master : emu::exec_device {
  int32_t icount = 0;
  std::vector<std::pair<int, int>> lines;
  master() { cycle_budget = &icount; }
  void execute_run() override { icount = 0; }
  void execute_set_input(int line, int state) override { lines.emplace_back(line, state); }
};

struct flat_bus : sh2::bus {
  std::map<uint32_t, uint8_t> mem;
  std::vector<std::pair<uint32_t, uint16_t>> writes16;
  uint8_t peek(uint32_t a) const {
    auto it = mem.find(a);
    return it == mem.end() ? 0 : it->second;
  }
  uint8_t read8(uint32_t a) override { return peek(a); }
  uint16_t read16(uint32_t a) override { return uint16_t((peek(a) << 8) | peek(a + 1)); }
  uint32_t read32(uint32_t a) override { return (uint32_t(read16(a)) << 16) | read16(a + 2); }
  void write8(uint32_t a, uint8_t v) override { mem[a] = v; }
  void write16(uint32_t a, uint16_t v) override {
    writes16.emplace_back(a, v);
    mem[a] = uint8_t(v >> 8);
    mem[a + 1] = uint8_t(v);
  }
  void write32(uint32_t a, uint32_t v) override {
    write16(a, uint16_t(v >> 16));
    write16(a + 2, uint16_t(v));
  }
  int irq_vector(int) override { return 0; }
  void put32(uint32_t a, uint32_t v) {
    for (int k = 0; k < 4; ++k) mem[a + uint32_t(k)] = uint8_t(v >> (24 - 8 * k));
  }
};

struct blq_fixture {
  emu::scheduler s;
  master cpu;
  flat_bus bus;
  std::unique_ptr<wkz::blqdsp_port> dsp = wkz::make_blqdsp();
  wkz::blq b{s, cpu, bus, *dsp};
  emu::timer* tick;
  bool ticked = false;
  blq_fixture() {
    s.add_device(cpu, ":maincpu", 28636362);
    b.device_start();
    b.device_reset();
    tick = s.timer_alloc([this](int) { ticked = true; }, "tick");
    settle();
  }
  void run_cycles(uint64_t n) {
    ticked = false;
    tick->adjust(attotime::from_cycles(n, 28636362));
    while (!ticked) s.timeslice();
  }
  void settle() { run_cycles(1); }  // applies queued line changes
  std::vector<std::pair<int, int>> take_lines() {
    settle();
    auto l = cpu.lines;
    cpu.lines.clear();
    return l;
  }
  void w32(uint32_t o, uint32_t v) { b.write(o, v, 4); }
  uint32_t r32(uint32_t o) { return b.read(o, 4); }
  // A direct level from `from` to `to`, read step 4, write step 2.
  void direct(int level, uint32_t from, uint32_t to, uint32_t count, uint32_t flags5 = 0x07) {
    const uint32_t base = 0x20u * uint32_t(level);
    w32(base + 0x00, from);
    w32(base + 0x04, to);
    w32(base + 0x08, count);
    w32(base + 0x0C, 0x101);
    w32(base + 0x14, flags5);
  }
};

TEST(WkzBlq, MaskedAfterReset) {
  blq_fixture f;
  EXPECT_EQ(f.r32(0xA0), 0xBFFFu);
  EXPECT_EQ(f.r32(0xC8), 4u);
  // A level 0 DMA waiting for vertical blank in: the masked event only
  // sets its status bit.
  f.direct(0, 0x06000000, 0x06010000, 4, 0x00);
  f.w32(0x10, 0x100);
  f.bus.put32(0x06000000, 0x11223344);
  f.b.vblank_in_w(1);
  EXPECT_EQ(f.r32(0xA4), 1u);
  EXPECT_TRUE(f.take_lines().empty());
  EXPECT_EQ(f.bus.read32(0x06010000), 0u);
  // Unmasked, the same event interrupts and starts the level.
  f.w32(0xA4, 0);
  f.w32(0xA0, 0xBFFE);
  f.b.vblank_in_w(1);
  EXPECT_EQ(f.take_lines(), (std::vector<std::pair<int, int>>{{15, 1}}));
  EXPECT_EQ(f.cpu.inputs[15].current_vector, 0x40);
  EXPECT_EQ(f.bus.read32(0x06010000), 0x11223344u);
}

TEST(WkzBlq, OnePendingInterruptPerWrite) {
  blq_fixture f;
  f.b.hblank_in_w(1);  // source 2, level 13
  f.b.wolm_irq_w(1);   // source 7, level 8
  EXPECT_EQ(f.r32(0xA4), 0x84u);
  f.w32(0xA0, 0);
  auto lines = f.take_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, 13);
  EXPECT_EQ(f.cpu.inputs[13].current_vector, 0x42);
  EXPECT_EQ(f.r32(0xA4), 0x80u);
  f.w32(0xA0, 0);  // the same value again: the next one
  lines = f.take_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, 8);
  EXPECT_EQ(f.cpu.inputs[8].current_vector, 0x47);
  // Status writes AND, with no byte mask.
  f.w32(0xA0, 0xFFFFFFFF);
  f.b.vblank_out_w(1);
  f.b.sound_req_w(1);
  EXPECT_EQ(f.r32(0xA4), 0x42u);
  f.b.write(0xA7, 0x40, 1);  // bits 8-31 cleared too, bit 6 kept
  EXPECT_EQ(f.r32(0xA4), 0x40u);
  f.w32(0xA4, 0);
  EXPECT_EQ(f.r32(0xA4), 0u);
}

TEST(WkzBlq, HalfWordStartAndRegisterSplitting) {
  blq_fixture f;
  f.bus.put32(0x06000100, 0xCAFEBABE);
  f.w32(0x00, 0x06000100);
  f.w32(0x04, 0x06020000);
  f.w32(0x08, 4);
  f.w32(0x0C, 0x101);
  // Word 4's low half with 0x0101: enable and start bits, factor 7 (reset).
  f.b.write(0x12, 0x0101, 2);
  EXPECT_EQ(f.bus.read32(0x06020000), 0xCAFEBABEu);
  // A long read at 0x00 gives level 0's read address; word 3 reads 0.
  EXPECT_EQ(f.r32(0x00), 0x06000100u);
  EXPECT_EQ(f.r32(0x0C), 0u);
  EXPECT_EQ(f.b.read(0x02, 2), 0x0100u);
  EXPECT_EQ(f.b.read(0xC9, 2), 0x0000u);
  EXPECT_EQ(f.b.read(0xCA, 2), 0x0004u);
  EXPECT_EQ(f.b.read(0xB0, 4), 0u);
}

TEST(WkzBlq, DirectTransfers) {
  blq_fixture f;
  f.w32(0xA0, 0);
  // Count 0 on level 1: 0x1000 bytes, the end interrupt 0x400 cycles later.
  for (uint32_t i = 0; i < 0x1000; i += 4) f.bus.put32(0x06100000 + i, 0xA0000000u + i);
  f.direct(1, 0x06100000, 0x06200000, 0);
  f.w32(0x30, 0x101);
  EXPECT_EQ(f.r32(0x28), 0x1000u);
  EXPECT_EQ(f.bus.read32(0x06200FFC), 0xA0000FFCu);
  EXPECT_EQ(f.r32(0x5C), 0x100u);
  EXPECT_EQ(f.r32(0x7C), 0x100u);
  f.cpu.lines.clear();
  f.run_cycles(0x3FE);
  EXPECT_TRUE(f.cpu.lines.empty());
  f.run_cycles(3);
  EXPECT_EQ(f.take_lines(), (std::vector<std::pair<int, int>>{{6, 1}}));
  EXPECT_EQ(f.cpu.inputs[6].current_vector, 0x4A);
  EXPECT_EQ(f.r32(0x5C), 0u);

  // Six bytes from an address with bit 1 set: the lower half first.
  f.bus.put32(0x06300000, 0x11112222);
  f.bus.put32(0x06300004, 0x33334444);
  f.bus.writes16.clear();
  f.direct(2, 0x06300002, 0x00400000 + 0x200000, 6);  // outside WRAM-H: write step 2
  f.w32(0x50, 0x101);
  ASSERT_EQ(f.bus.writes16.size(), 3u);
  EXPECT_EQ(f.bus.writes16[0].second, 0x2222);
  EXPECT_EQ(f.bus.writes16[1].second, 0x3333);
  EXPECT_EQ(f.bus.writes16[2].second, 0x4444);
  EXPECT_EQ(f.r32(0x5C), 0x1000u);      // level 2 in operation
  EXPECT_EQ(f.r32(0x44), 0x00600000u);  // without write update: unchanged
  f.direct(2, 0x06300000, 0x00600000, 4, 0x107);
  f.w32(0x50, 0x101);
  EXPECT_EQ(f.r32(0x44), 0x00600004u);  // with it: advanced

  // A read address below 0x00100000 is an illegal DMA.
  f.take_lines();
  f.direct(0, 0x00080000, 0x06000000, 4);
  f.w32(0x10, 0x101);
  EXPECT_EQ(f.take_lines(), (std::vector<std::pair<int, int>>{{3, 1}}));
  EXPECT_EQ(f.cpu.inputs[3].current_vector, 0x4C);
}

TEST(WkzBlq, WindowLimitsAndThePort) {
  blq_fixture f;
  // Into the PXU1 VRAM window: the count stops at its end.
  f.direct(0, 0x06000000, 0x05C7FF00, 0x90000);
  f.w32(0x10, 0x101);
  EXPECT_EQ(f.r32(0x08), 0x80000u - 0x7FF00u);
  // The fixed 32-bit port: whole words into WRAM-H.
  f.bus.put32(0x05818000, 0x12345678);
  f.bus.writes16.clear();
  f.w32(0x20, 0x05818000);
  f.w32(0x24, 0x06050000);
  f.w32(0x28, 8);
  f.w32(0x2C, 0x001);
  f.w32(0x34, 0x07);
  f.w32(0x30, 0x101);
  EXPECT_EQ(f.bus.read32(0x06050000), 0x12345678u);
  EXPECT_EQ(f.bus.read32(0x06050004), 0x12345678u);
  EXPECT_EQ(f.bus.writes16.size(), 4u);
}

TEST(WkzBlq, IndirectTables) {
  blq_fixture f;
  // Two entries, the second with the end mark.
  f.bus.put32(0x06001000, 4);
  f.bus.put32(0x06001004, 0x06002000);
  f.bus.put32(0x06001008, 0x06003000);
  f.bus.put32(0x0600100C, 2);
  f.bus.put32(0x06001010, 0x06002100);
  f.bus.put32(0x06001014, 0x80000000u | 0x06003004);
  f.bus.put32(0x06003000, 0xDEADBEEF);
  f.bus.put32(0x06003004, 0x55667788);
  f.w32(0x04, 0x06001000);
  f.w32(0x0C, 0x101);
  f.w32(0x14, 0x01000007);
  f.w32(0x10, 0x101);
  EXPECT_EQ(f.bus.read32(0x06002000), 0xDEADBEEFu);
  EXPECT_EQ(f.bus.read16(0x06002100), 0x5566u);
  EXPECT_EQ(f.bus.read16(0x06002102), 0u);
  EXPECT_EQ(f.b.dma[0].table_pointer, 0x06001018u);
  // The end comes (4 + 12 + 2 + 12) / 4 = 7 cycles later.
  f.w32(0xA0, 0);
  f.take_lines();
  f.run_cycles(7);
  EXPECT_EQ(f.take_lines(), (std::vector<std::pair<int, int>>{{5, 1}}));

  // A table that never marks its end stops at the cap.
  flat_bus& bus = f.bus;
  bus.mem.clear();
  for (uint32_t e = 0; e < 5000; ++e) {
    bus.put32(0x06100000 + 12 * e, 2);
    bus.put32(0x06100004 + 12 * e, 0x06500000);
    bus.put32(0x06100008 + 12 * e, 0x06600000);
  }
  f.w32(0x04, 0x06100000);
  f.w32(0x14, 0x01000007);
  f.w32(0x10, 0x101);
  EXPECT_EQ(f.b.dma[0].table_pointer, 0x06100000u + 12u * wkz::blq::max_table_entries);
}

TEST(WkzBlq, LineTimers) {
  blq_fixture f;
  f.w32(0xA0, 0);
  f.w32(0x90, 100);
  f.b.write(0x9A, 0x0101, 2);  // timer 1 on the timer 0 line only
  for (int line = 0; line < 263; ++line) f.b.check_scanline_timers(line, 1);
  auto lines = f.take_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].first, 12);  // timer 0
  EXPECT_EQ(lines[1].first, 11);  // then timer 1
  // Every line in the other mode (each acknowledged before the next).
  f.b.write(0x9A, 0x0001, 2);
  f.w32(0xA0, 1u << 3);  // timer 0 masked
  int timer1 = 0;
  for (int line = 0; line < 10; ++line) {
    f.b.check_scanline_timers(line, 2);
    for (auto& l : f.take_lines())
      if (l.first == 11 && l.second == 1) {
        ++timer1;
        f.cpu.inputs[11].default_irq_callback();
      }
  }
  EXPECT_EQ(timer1, 5);
  // Off while the enable bit is clear.
  f.b.write(0x9A, 0x0000, 2);
  f.b.check_scanline_timers(200, 1);
  EXPECT_TRUE(f.take_lines().empty());
}

}  // namespace
