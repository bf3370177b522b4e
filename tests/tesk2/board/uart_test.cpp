// The UART to the sound side: control phases, bit mode as line levels and
// as bytes the sound chip receives, link mode timing, the sound-only feed
// and the transmitter-ready interrupt.
#include <gtest/gtest.h>

#include "board_fixture.h"

using namespace board_test;

namespace {

constexpr unsigned __int128 US = 1000000000000ull;

// The byte the sound program would read from the chip's MIDI input.
uint8_t chip_midi_byte(tesk2a& b) { return uint8_t(b.zavo->read(0x404 / 2)); }

std::unique_ptr<tesk2a> link_board() {
  auto b = std::make_unique<tesk2a>(make_set(idle_program()), false);
  b->link_mode_request = true;
  b->power_on();
  return b;
}

TEST(Uart, ControlWritesGoThroughTheModeSyncAndCommandPhases) {
  struct step {
    std::vector<uint8_t> writes;
    int phase, divisor;
  };
  const step cases[] = {
      {{0x4E}, 3, 16},              // x16, asynchronous
      {{0x4F}, 3, 64},              // x64
      {{0x4D}, 3, 1},               // x1
      {{0x00}, 1, 1},               // synchronous: two sync characters follow
      {{0x00, 0x16}, 2, 1},         // one consumed
      {{0x00, 0x16, 0x16}, 3, 1},   // both: the command comes next
      {{0x80}, 2, 1},               // single sync character
      {{0x4E, 0x40}, 0, 16},        // internal reset: back to the mode phase
      {{0x4E, 0x40, 0x4F}, 3, 64},  // and a new mode is taken
  };
  for (const auto& c : cases) {
    auto b = make_board(idle_program());
    for (uint8_t v : c.writes) b->uart_write(1, v);
    EXPECT_EQ(b->uart_phase, c.phase) << int(c.writes.back());
    EXPECT_EQ(b->uart_divisor, c.divisor) << int(c.writes.back());
  }
}

TEST(Uart, RegistersOnTheI960Bus) {
  auto b = make_board(idle_program());
  EXPECT_EQ(b->read_dword(0x1C80000), 0x00850000u) << "status 0x05 in lane 2, bit 7 reads 1";
  b->write_word(0x1C80002, 0x4E);  // control
  b->write_word(0x1C80002, 0x00);  // command: transmitter off
  b->write_byte(0x1C80000, 0x5A);  // data waits in the holding register
  EXPECT_EQ(b->uart_mode, 0x4E);
  EXPECT_EQ(b->uart_data, 0x5A);
  EXPECT_EQ(b->read_dword(0x1C80000) & 0x00FF0000u, 0x00840000u) << "not ready: a byte waits";
  EXPECT_EQ(b->uart_bit_count, 0);
  b->write_word(0x1C80002, 0x01);  // enabling starts the waiting byte at once
  EXPECT_EQ(b->uart_bit_count, 10);
  EXPECT_EQ(b->uart_status & 5, 1);
  ASSERT_EQ(b->uart_sent.size(), 1u);
  EXPECT_EQ(b->uart_sent[0], 0x5A);
}

TEST(Uart, BitModeShiftsTenLevelsAndTheChipReceivesTheByte) {
  auto b = make_board(idle_program());
  std::vector<int> levels;
  b->uart_line_tap = [&](int l) { levels.push_back(l); };
  b->uart_write(1, 0x4E);
  b->uart_write(1, 0x01);
  advance_to(*b, 2000);  // idle: the line stays at 1
  ASSERT_FALSE(levels.empty());
  for (int l : levels) EXPECT_EQ(l, 1);
  levels.clear();
  b->uart_write(0, 0xA5);
  advance_to(*b, 2000 + 25 * 400);                               // 400 us (25 i960 cycles a microsecond)
  const std::vector<int> byte = {0, 1, 0, 1, 0, 0, 1, 0, 1, 1};  // start, 0xA5 from bit 0, stop
  ASSERT_GE(levels.size(), 10u);
  EXPECT_EQ(std::vector<int>(levels.begin(), levels.begin() + 10), byte);
  advance_to(*b, 2000 + 25 * 700);
  EXPECT_EQ(chip_midi_byte(*b), 0xA5);
  EXPECT_EQ(b->uart_status & 5, 5) << "ready and empty again";
}

TEST(Uart, BitModeTakesThreeHundredTwentyMicrosecondsAByteAndHoldsBreakAtZero) {
  auto b = make_board(idle_program());
  std::vector<std::pair<unsigned __int128, int>> levels;
  b->uart_line_tap = [&](int l) { levels.push_back({b->time(), l}); };
  b->uart_write(1, 0x4E);
  b->uart_write(1, 0x01);
  b->uart_write(0, 0x00);
  b->uart_write(0, 0xFF);  // waits for the shifter
  advance_to(*b, 25 * 1000);
  // The second start bit comes 320 us after the first.
  std::vector<unsigned __int128> starts;
  for (size_t i = 0; i + 1 < levels.size(); ++i)
    if (levels[i].second == 0 && (i == 0 || levels[i - 1].second == 1)) starts.push_back(levels[i].first);
  ASSERT_GE(starts.size(), 2u);
  EXPECT_EQ(starts[1] - starts[0], 320 * US);
  ASSERT_EQ(b->uart_sent.size(), 2u);

  levels.clear();
  b->uart_write(1, 0x09);  // break, nothing to send
  advance_to(*b, 25 * 1200);
  ASSERT_FALSE(levels.empty());
  for (const auto& l : levels) EXPECT_EQ(l.second, 0);
}

TEST(Uart, TransmitterReadyRaisesInterruptBitTen) {
  auto b = make_board(idle_program());
  b->uart_write(1, 0x4E);
  b->uart_write(1, 0x01);
  EXPECT_EQ(b->irq_request & 0x400, 0u) << "not enabled";
  b->write_dword(0xE80004, 0x400);
  advance_to(*b, 100);  // the enable takes effect 80 ns later and finds the transmitter ready
  EXPECT_EQ(b->irq_request & 0x400, 0x400u);
  EXPECT_EQ(b->cpu.line_state[3], 1) << "bits 10-11 drive input line 3";
  b->write_dword(0xE80000, ~0x400u);  // acknowledged
  EXPECT_EQ(b->irq_request & 0x400, 0u);
  b->uart_write(0, 0x33);  // starts at once, so the holding register is free again
  EXPECT_EQ(b->irq_request & 0x400, 0x400u);
  b->write_dword(0xE80000, ~0x400u);
  b->uart_write(1, 0x00);  // transmitter off: no request
  b->uart_write(0, 0x34);
  b->sound_ready();
  EXPECT_EQ(b->irq_request & 0x400, 0u);
}

TEST(Uart, TheSentListKeepsFourThousandNinetySixBytesButEveryByteIsSent) {
  auto b = link_board();
  int tapped = 0;
  b->uart_tap = [&](uint8_t) { ++tapped; };
  b->uart_write(1, 0x4E);
  b->uart_write(1, 0x01);
  for (int i = 0; i < 4097; ++i) {
    b->uart_bit_count = 0;  // as if the shifter were free again
    b->uart_write(0, uint8_t(i * 7 + 3));
  }
  EXPECT_EQ(b->uart_sent.size(), 4096u);
  EXPECT_EQ(tapped, 4097);
  EXPECT_EQ(b->uart_bytes_sent, 4097);
  EXPECT_EQ(b->link_byte, uint8_t(4096 * 7 + 3));
  // The last byte still reaches the chip.
  b->link_in_flight = false;
  b->link_event();
  EXPECT_EQ(chip_midi_byte(*b), uint8_t(4096 * 7 + 3));
}

TEST(Uart, LinkModeDeliversWholeBytesAtTheBoundaryPlus304Us) {
  auto b = link_board();
  EXPECT_FALSE(b->timers[tesk2a::T_UART].enabled) << "no 1 us clock in link mode";
  advance_to(*b, 1000);  // 40 us
  const unsigned __int128 t0 = b->time();
  std::vector<unsigned __int128> events;
  std::vector<int> in_flight;
  b->timer_tap = [&](int t) {
    if (t == tesk2a::T_UART) events.push_back(b->time());
  };
  b->uart_write(1, 0x4E);  // the base step is now
  b->uart_write(1, 0x01);
  b->uart_write(0, 0x42);
  b->uart_write(0, 0x43);                           // waits for the first
  const unsigned __int128 boundary = t0 + 32 * US;  // 16 steps of 2 us after the base
  EXPECT_EQ(b->link_next_time, boundary);
  advance_to(*b, 1000 + 25 * 1400);
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events[0], boundary + 304 * US) << "first byte handed to the chip";
  EXPECT_EQ(events[1], boundary + 320 * US) << "the next byte starts";
  EXPECT_EQ(events[2], boundary + 624 * US);
  EXPECT_EQ(chip_midi_byte(*b), 0x42);
  EXPECT_EQ(chip_midi_byte(*b), 0x43);
  EXPECT_EQ(b->uart_sent, (std::vector<uint8_t>{0x42, 0x43}));
  EXPECT_EQ(b->uart_status & 5, 5);
}

TEST(Uart, LinkNextStepIsTheFirstBoundaryStrictlyAfter) {
  auto b = link_board();
  b->link_base_step = 10;
  b->uart_divisor = 16;
  const unsigned __int128 step = tesk2a::link_step;
  EXPECT_EQ(b->link_next_step(10 * step), 26 * step);
  EXPECT_EQ(b->link_next_step(26 * step - 1), 26 * step);
  EXPECT_EQ(b->link_next_step(26 * step), 42 * step);
  EXPECT_EQ(b->link_next_step(0), 10 * step) << "before the base";
}

TEST(Uart, SoundOnlyBoardFeedsQueuedBytes320UsApart) {
  auto b = std::make_unique<tesk2a>(make_set(idle_program()), false);
  b->sound_only = true;
  b->link_mode_request = true;
  b->frame_end_on = false;
  b->reset();
  EXPECT_FALSE(b->timers[tesk2a::T_UART].enabled);
  std::vector<unsigned __int128> events;
  b->timer_tap = [&](int t) {
    if (t == tesk2a::T_UART) events.push_back(b->time());
  };
  advance_to(*b, 500);
  const uint8_t bytes[3] = {0x90, 0x3C, 0x7F};
  b->sound_bytes(bytes, 0);
  EXPECT_FALSE(b->timers[tesk2a::T_UART].enabled);
  b->sound_bytes(bytes, 3);
  advance_to(*b, 500 + 25 * 800);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], 500 * I960_PERIOD);
  EXPECT_EQ(events[1] - events[0], 320 * US);
  EXPECT_EQ(events[2] - events[1], 320 * US);
  EXPECT_FALSE(b->timers[tesk2a::T_UART].enabled);
  EXPECT_EQ(chip_midi_byte(*b), 0x90);
  EXPECT_EQ(chip_midi_byte(*b), 0x3C);
  EXPECT_EQ(chip_midi_byte(*b), 0x7F);
  // A byte handed over soon after waits for the 320 us spacing.
  b->sound_bytes(bytes, 1);
  advance_to(*b, 500 + 25 * 1500);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[3], events[2] + 320 * US);
}

TEST(Uart, TheGameProgramSendsThroughTheBusInLinkMode) {
  using namespace i960_regs;
  i960_asm a(CODE);
  a.ldconst(1000, g1);  // a while after the reset
  a.label("wait");
  a.reg("subo", i960_asm::lit(1), g1, g1);
  a.cobr("cmpobne", i960_asm::lit(0), g1, "wait");
  a.ldconst(0x4E, g0);
  a.abs("stos", g0, 0x1C80002);  // control lane only
  a.ldconst(0x01, g0);
  a.abs("stos", g0, 0x1C80002);
  a.ldconst(0x42, g0);
  a.abs("stob", g0, 0x1C80000);  // data lane only
  a.label("loop");
  a.ctrl("b", "loop");
  auto b = std::make_unique<tesk2a>(make_set(a.finish()), false);
  b->link_mode_request = true;
  b->power_on();
  b->run_frame();
  EXPECT_EQ(b->uart_mode, 0x4E);
  EXPECT_EQ(b->uart_sent, (std::vector<uint8_t>{0x42}));
  EXPECT_GT(b->link_base_step, 0u) << "taken from the time inside the i960's slice";
  EXPECT_EQ(chip_midi_byte(*b), 0x42);
}

}  // namespace
