// The control side: timers, interrupt priority and acknowledge, the MIDI
// FIFOs and serial lines, DMA.
#include <gtest/gtest.h>

#include <algorithm>

#include "tesk2/zavo/zavo_fixture.h"

namespace {

constexpr uint64_t SAMPLE_AS = 22675736961024ull;  // one 44,100 Hz sample at the board's clock
constexpr uint64_t US = 1000000000000ull;

// Levels: MIDI 1, DMA 6, CPU 2, timer A 3, timers B/C 4.
void program_levels(chip_fixture& f) {
  // bit 3 MIDI, 4 DMA, 5 CPU, 6 timer A, 7 timers B/C
  auto bits = [](int level, int b) { return uint16_t(((level >> b) & 1)); };
  const int lv[8] = {0, 0, 0, 1, 6, 2, 3, 4};
  for (int r = 0; r < 3; ++r) {
    uint16_t v = 0;
    for (int b = 3; b < 8; ++b) v |= uint16_t(bits(lv[b], r) << b);
    f.w(0x424 + 2 * uint32_t(r), v);
  }
}

}  // namespace

TEST(ZavoTimers, DelaysInChipClocks) {
  struct timer_case {
    uint32_t reg;
    uint16_t value;
    uint64_t samples;  // 0: nothing is armed
  } cases[] = {
      {0x418, 0x00FE, 2},  // count 0xFE: 1 + 1
      {0x418, 0x00FF, 0},  // count 0xFF arms nothing
      {0x41A, 0x0300, (255 << 3) + 1},
      {0x41C, 0x07F0, (15 << 7) + 1},
  };
  for (const timer_case& c : cases) {
    chip_fixture f;
    f.w(c.reg, c.value);
    if (!c.samples) {
      EXPECT_TRUE(f.host.timers.empty());
      continue;
    }
    ASSERT_EQ(f.host.timers.size(), 1u);
    EXPECT_EQ(f.host.timers[0].index, int(c.reg - 0x418) / 2);
    EXPECT_TRUE(f.host.timers[0].delay == u128(c.samples) * SAMPLE_AS);
    EXPECT_TRUE(f.host.timers[0].period == 0);
  }

  // A slow clock: 2 samples = 1024 clocks = 1 s + 24 clocks of 1 ms.
  chip_fixture slow(1000);
  slow.w(0x418, 0x00FE);
  ASSERT_EQ(slow.host.timers.size(), 1u);
  EXPECT_TRUE(slow.host.timers[0].delay == u128(1024) * 1000000000000000ull);
}

TEST(ZavoTimers, ExpiryPendsUntilReprogrammed) {
  chip_fixture f;
  program_levels(f);
  f.w(0x41E, 0x40);  // timer A enabled
  f.w(0x418, 0x02FE);
  f.host.irqs.clear();
  f.chip->timer_fired(0);
  EXPECT_EQ(f.r(0x418), 0x02FF);  // count byte reads 0xFF
  EXPECT_EQ(f.r(0x420) & 0x40, 0x40);
  ASSERT_EQ(f.host.irqs.size(), 1u);
  EXPECT_EQ(f.host.irqs[0], std::make_pair(3, 1));

  // Acknowledge: the line drops, but the bit comes back until 0x418 is written.
  f.host.irqs.clear();
  f.w(0x422, 0x40);
  ASSERT_GE(f.host.irqs.size(), 1u);
  EXPECT_EQ(f.host.irqs[0], std::make_pair(3, 0));
  EXPECT_EQ(f.r(0x420) & 0x40, 0x40);
  f.w(0x418, 0x02FE);
  f.w(0x422, 0x40);
  EXPECT_EQ(f.r(0x420) & 0x40, 0);
  // Timers B and C, never programmed, count as fired from the start.
  EXPECT_EQ(f.r(0x420) & 0x180, 0x180);
}

TEST(ZavoInterrupts, PriorityAndAcknowledge) {
  chip_fixture f;
  program_levels(f);
  f.w(0x418, 0x00FE);
  f.w(0x41A, 0x00FE);
  f.w(0x41C, 0x00FE);
  f.w(0x41E, 0x01F8);
  f.w(0x422, 0x01C0);  // clear the three timers' start-up pending bits
  f.host.irqs.clear();

  f.chip->midi_in_byte(0x90);
  EXPECT_EQ(f.host.irqs.back(), std::make_pair(1, 1));  // MIDI alone
  f.chip->timer_fired(2);
  EXPECT_EQ(f.host.irqs.back(), std::make_pair(4, 1));  // timer C over MIDI
  f.chip->timer_fired(0);
  EXPECT_EQ(f.host.irqs.back(), std::make_pair(3, 1));  // timer A over B/C
  f.w(0x420, 0x20);
  EXPECT_EQ(f.host.irqs.back(), std::make_pair(2, 1));  // the CPU's own request first

  // Acknowledging each in turn hands the line to the next.
  f.host.irqs.clear();
  f.w(0x422, 0x20);
  EXPECT_EQ(f.host.irqs.front(), std::make_pair(2, 0));
  EXPECT_EQ(f.host.irqs.back(), std::make_pair(3, 1));
  f.w(0x418, 0x00FE);  // reprogram A so that its acknowledge sticks
  f.w(0x422, 0x40);
  EXPECT_EQ(f.host.irqs.back(), std::make_pair(4, 1));
  f.w(0x41C, 0x00FE);
  f.w(0x422, 0x100);
  EXPECT_EQ(f.host.irqs.back(), std::make_pair(1, 1));
  f.r(0x404);  // the last MIDI byte read: the MIDI line drops
  EXPECT_EQ(f.host.irqs.back(), std::make_pair(1, 0));
  EXPECT_EQ(f.r(0x420) & 0x08, 0);

  // Nothing enabled and something pending: the line is cleared.
  f.w(0x41E, 0);
  f.w(0x418, 0x00FE);
  f.chip->timer_fired(0);
  EXPECT_EQ(f.host.irqs.back(), std::make_pair(0, 0));
}

TEST(ZavoMidi, InputFifoAndInterrupt) {
  chip_fixture f;
  program_levels(f);
  f.w(0x41E, 0x08);
  f.host.irqs.clear();
  for (uint32_t b : {0x11u, 0x22u, 0x33u}) f.chip->midi_in_byte(b);
  EXPECT_EQ(f.host.irqs.back(), std::make_pair(1, 1));
  f.host.irqs.clear();
  EXPECT_EQ(f.r(0x404) & 0xFF, 0x11);
  EXPECT_EQ(f.r(0x404) & 0xFF, 0x22);
  EXPECT_TRUE(f.host.irqs.empty());  // still asserted
  EXPECT_EQ(f.r(0x404) & 0xFF, 0x33);
  ASSERT_EQ(f.host.irqs.size(), 1u);
  EXPECT_EQ(f.host.irqs[0], std::make_pair(1, 0));
  // Empty: the stale byte at the read position, and the line is cleared again.
  EXPECT_EQ(f.r(0x404) & 0xFF, 0x00);
  EXPECT_EQ(f.host.irqs.back(), std::make_pair(1, 0));
  // The high byte is kept as written; a write reads first, so it takes a byte.
  f.chip->midi_in_byte(0x44);
  f.chip->midi_in_byte(0x55);
  f.w(0x404, 0xAB00);
  EXPECT_EQ(f.r(0x404), 0xAB55);
  // 32 unread bytes make the FIFO look empty again.
  for (int i = 0; i < 32; ++i) f.chip->midi_in_byte(uint32_t(i));
  f.host.irqs.clear();
  f.r(0x404);
  EXPECT_EQ(f.host.irqs.back(), std::make_pair(1, 0));
}

namespace {

// Drives the chip's serial timers 3 and 4 against a clock in attoseconds.
struct serial_clock {
  chip_fixture& f;
  u128 now = 0;
  u128 next[5] = {};
  u128 period[5] = {};
  size_t seen = 0;
  std::vector<std::pair<u128, int>> tx;  // time, level

  explicit serial_clock(chip_fixture& c) : f(c) {}

  void take_timer_calls() {
    for (; seen < f.host.timers.size(); ++seen) {
      const auto& t = f.host.timers[seen];
      next[t.index] = t.delay ? now + t.delay : 0;
      period[t.index] = t.period;
    }
  }
  // Runs the serial timers up to time `until`.
  void run_to(u128 until) {
    take_timer_calls();
    for (;;) {
      int k = -1;
      for (int i = 3; i < 5; ++i)
        if (next[i] && next[i] <= until && (k < 0 || next[i] < next[k])) k = i;
      if (k < 0) break;
      now = next[k];
      next[k] = period[k] ? now + period[k] : 0;
      size_t before = f.host.tx.size();
      f.chip->timer_fired(k);
      for (size_t i = before; i < f.host.tx.size(); ++i) tx.emplace_back(now, f.host.tx[i]);
      take_timer_calls();
    }
    now = until;
  }
};

}  // namespace

TEST(ZavoMidi, SerialReceiveTakesAByteAfter304Microseconds) {
  chip_fixture f;
  program_levels(f);
  f.w(0x41E, 0x08);
  serial_clock clk(f);
  f.chip->rx_w(1);
  clk.run_to(100 * US);
  const u128 T = clk.now;
  const uint8_t byte = 0xA5;
  // Start bit, 8 data bits from bit 0, stop bit, 32 us each.
  for (int b = 0; b < 10; ++b) {
    int level = b == 0 ? 0 : b == 9 ? 1 : (byte >> (b - 1)) & 1;
    clk.run_to(T + u128(b) * 32 * US);
    f.chip->rx_w(level);
  }
  f.host.irqs.clear();
  clk.run_to(T + 304 * US - 1);
  EXPECT_TRUE(f.host.irqs.empty());
  clk.run_to(T + 304 * US);
  EXPECT_EQ(f.host.irqs.back(), std::make_pair(1, 1));
  EXPECT_EQ(f.r(0x404) & 0xFF, byte);
  // The receive clock is disarmed after the stop bit.
  EXPECT_TRUE(f.host.timers.back().index == 3 && f.host.timers.back().delay == 0);

  // A second byte right after is taken as well.
  const u128 T2 = T + 400 * US;
  for (int b = 0; b < 10; ++b) {
    int level = b == 0 ? 0 : b == 9 ? 1 : (0x3C >> (b - 1)) & 1;
    clk.run_to(T2 + u128(b) * 32 * US);
    f.chip->rx_w(level);
  }
  clk.run_to(T2 + 400 * US);
  EXPECT_EQ(f.r(0x404) & 0xFF, 0x3C);
}

TEST(ZavoMidi, SerialTransmitSendsBackToBack) {
  chip_fixture f;
  serial_clock clk(f);
  f.w(0x406, 0x5A);
  f.w(0x406, 0xC3);
  clk.run_to(2000 * US);
  std::vector<int> want;
  for (uint8_t d : {uint8_t(0x5A), uint8_t(0xC3)}) {
    want.push_back(0);
    for (int b = 0; b < 8; ++b) want.push_back((d >> b) & 1);
    want.push_back(1);
  }
  std::vector<int> got;
  for (auto& [t, level] : clk.tx) got.push_back(level);
  EXPECT_EQ(got, want);
  ASSERT_EQ(clk.tx.size(), 20u);
  for (size_t i = 1; i < clk.tx.size(); ++i) EXPECT_TRUE(clk.tx[i].first - clk.tx[i - 1].first == 32 * US) << i;
  EXPECT_TRUE(clk.tx[0].first == 16 * US);
  // The clock stops once nothing is left.
  EXPECT_EQ(f.host.timers.back().index, 4);
  EXPECT_TRUE(f.host.timers.back().delay == 0);
  // The FIFO is empty again: the next byte starts at once.
  size_t n = f.host.timers.size();
  f.w(0x406, 0x01);
  EXPECT_EQ(f.host.timers.size(), n + 1);
}

TEST(ZavoDma, RamToRegistersAndBack) {
  chip_fixture f;
  program_levels(f);
  f.w(0x41E, 0x10);
  for (int i = 0; i < 8; ++i) f.ram[0x12340 / 2 + i] = uint16_t(0x1000 + i);
  // Sound RAM 0x12340 -> the stack at 0x600, 16 bytes.
  f.w(0x412, 0x2340);
  f.w(0x414, 0x1600);
  f.host.irqs.clear();
  f.w(0x416, 0x1010);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(f.r(0x600 + 2 * uint32_t(i)), 0x1000 + i);
  EXPECT_EQ(f.r(0x416) & 0x1000, 0);
  ASSERT_EQ(f.host.irqs.size(), 1u);
  EXPECT_EQ(f.host.irqs[0], std::make_pair(6, 2));

  // Registers -> RAM: the stack back to 0x20000.
  f.w(0x412, 0x0000);
  f.w(0x414, 0x2600);
  f.w(0x416, 0x3010);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(f.ram[0x20000 / 2 + i], 0x1000 + i);

  // Zero fill of RAM.
  f.w(0x412, 0x2342);
  f.w(0x414, 0x1000);
  f.w(0x416, 0x7004);
  EXPECT_EQ(f.ram[0x12340 / 2], 0x1000);
  EXPECT_EQ(f.ram[0x12342 / 2], 0);
  EXPECT_EQ(f.ram[0x12344 / 2], 0);
  EXPECT_EQ(f.ram[0x12346 / 2], 0x1003);

  // Zero fill of registers; a length of 0 still ends with an interrupt.
  f.w(0x414, 0x0600);
  f.w(0x416, 0x5004);
  EXPECT_EQ(f.r(0x600), 0);
  EXPECT_EQ(f.r(0x602), 0);
  EXPECT_EQ(f.r(0x604), 0x1002);
  f.host.irqs.clear();
  f.w(0x416, 0x1000);
  EXPECT_EQ(f.host.irqs.size(), 1u);
  EXPECT_EQ(f.r(0x416) & 0x1000, 0);
}

TEST(ZavoDma, TransferOverItsOwnRegistersKeepsThem) {
  chip_fixture f;
  // RAM holds values for 0x40E..0x418, so the transfer writes 0x412-0x416.
  for (int i = 0; i < 6; ++i) f.ram[0x100 / 2 + i] = uint16_t(0x0F0F);
  f.w(0x412, 0x0100);
  f.w(0x414, 0x040E);
  f.w(0x416, 0x100C);
  EXPECT_EQ(f.r(0x412), 0x0100);
  EXPECT_EQ(f.r(0x414), 0x040E);
  EXPECT_EQ(f.r(0x416), 0x000C);
}

TEST(ZavoDma, AStartWrittenByATransferDoesNotNest) {
  // RAM -> registers over 0x412-0x416 with the same three words: the last
  // one restarts this very transfer. It must run once and return.
  chip_fixture f;
  program_levels(f);
  f.w(0x41E, 0x10);
  f.ram[0x200 / 2 + 0] = 0x0200;
  f.ram[0x200 / 2 + 1] = 0x0414;  // keeps the register address on 0x416
  f.ram[0x200 / 2 + 2] = 0x1006;
  f.w(0x412, 0x0200);
  f.w(0x414, 0x0412);
  f.host.irqs.clear();
  f.w(0x416, 0x1006);
  EXPECT_EQ(f.host.irqs.size(), 1u);
  EXPECT_EQ(f.r(0x416), 0x0006);
  EXPECT_EQ(f.r(0x414), 0x0412);

  // Register addresses that run past the chip's space read 0.
  f.w(0x412, 0x0000);
  f.w(0x414, 0x3FFE);
  f.ram[0x30000 / 2 + 1] = 0x7777;
  f.w(0x416, 0x3FFE);
  EXPECT_EQ(f.ram[0x30000 / 2 + 1], 0);
}

TEST(ZavoMonitor, ShowsTheMonitoredSlot) {
  chip_fixture f;
  for (int i = 0; i < 8; ++i) f.ram[i] = 0x100;
  f.w(0x20 * 6 + 0, 0x0020);  // forward loop
  f.w(0x20 * 6 + 6, 8);
  f.w(0x20 * 6 + 8, 31);  // instant attack
  f.w(0x20 * 6 + 10, 0x3C00);
  f.w(0x20 * 6 + 0, 0x1820);
  f.w(0x408, 6 << 11);
  f.run(3);
  // Decay 2 at full level: state 2, 31 - 31 = 0.
  EXPECT_EQ(f.r(0x408), 2 << 5);
}

TEST(ZavoRegisters, RingSetupAndSecondInterruptSet) {
  chip_fixture f;
  f.w(0x402, 0x0183);
  EXPECT_EQ(f.chip->dsp().ring_length, 65536u);
  EXPECT_EQ(f.chip->dsp().ring_base, 3u);
  f.w(0x402, 0x0000);
  EXPECT_EQ(f.chip->dsp().ring_length, 8192u);

  // The second set is registers only: nothing reaches the host.
  f.w(0x42A, 0x1234);
  EXPECT_EQ(f.r(0x42A), 0x1234);
  f.chip->timer_fired(0);  // timer A also marks bit 6 here
  EXPECT_EQ(f.r(0x42C), 0x40);
  f.w(0x42C, 0x0020);
  EXPECT_EQ(f.r(0x42C), 0x60);
  f.w(0x42E, 0x0020);
  EXPECT_EQ(f.r(0x42C), 0x40);
  f.w(0x42E, 0x0040);  // only bit 5 of a reset is taken
  EXPECT_EQ(f.r(0x42C), 0x40);
  EXPECT_TRUE(f.host.irqs.size() <= 1);  // the timer's own check only
}

TEST(ZavoDma, WritesToSlotRegistersActLikeTheCpus) {
  chip_fixture f;
  // Slot 3's words 0-11 from RAM; word 0 keys it on.
  const uint16_t regs[12] = {0x1820, 0, 0, 16, 31, 0x3C00, 0x0100, 0, 0, 0, 0, 0xE000};
  for (int i = 0; i < 12; ++i) f.ram[0x400 / 2 + i] = regs[i];
  f.w(0x412, 0x0400);
  f.w(0x414, 0x0060);
  f.w(0x416, 0x1018);
  EXPECT_TRUE(f.chip->slot(3).active);
  EXPECT_EQ(f.slot_r(3, 0) & 0x1000, 0);
  EXPECT_EQ(f.slot_r(3, 11), 0xE000);
}

namespace {

// The host's time may jump (a state from elsewhere): one update makes at
// most a second of samples, the newest; a skip makes none and counts them.
TEST(ZavoBatches, AJumpMakesAtMostOneSecondAndASkipMakesNone) {
  chip_fixture f;
  EXPECT_EQ(f.run(10).size(), 20u);
  const uint64_t before = f.chip->samples_made();
  f.host.count += 20ull * 60 * 44100;  // twenty minutes ahead
  f.chip->update();
  EXPECT_EQ(f.chip->sample_buffer().size(), 2 * zavo_device::max_batch);
  EXPECT_EQ(f.chip->samples_made(), f.host.count + 1);
  EXPECT_GT(f.chip->samples_made() - before, zavo_device::max_batch);
  f.chip->sample_buffer().clear();
  f.host.count += uint64_t(1) << 40;
  f.chip->skip_to_now();
  EXPECT_TRUE(f.chip->sample_buffer().empty());
  EXPECT_EQ(f.run(5).size(), 10u) << "the samples after the skip only";
  // Back in time: nothing until the count passes the samples made.
  f.chip->skip_to_now();
  f.host.count -= 1000;
  f.chip->skip_to_now();
  EXPECT_EQ(f.run(3).size(), 6u);
}

}  // namespace
