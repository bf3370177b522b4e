#include <gtest/gtest.h>

#include <string>

#include "tesk2/tesk2a.h"

namespace {

using dev::eeprom93c46;

// The programming times in i960 cycles of 40 ns: 1.75 ms, 1 ms, 8 ms.
constexpr uint64_t write_cycles = 43750, erase_cycles = 25000, all_cycles = 200000;

// Drives the pins as the game does through port 0, one i960 cycle a step.
struct wire {
  eeprom93c46 e = tesk2a::new_eeprom();
  uint64_t t = 1000;
  uint64_t last_rise = 0;

  void pins(int cs, int clk, int di) { tesk2a::eeprom_pins(e, uint8_t(cs << 6 | clk << 7 | di << 5), t++); }
  void select() {
    pins(0, 0, 0);
    pins(1, 0, 0);
  }
  void deselect() { pins(0, 0, 0); }
  int clock_bit(int di) {
    pins(1, 0, di);
    last_rise = t;
    pins(1, 1, di);
    return e.do_r(t);
  }
  // start bit, then the 8 command bits, high first
  void command(uint32_t bits) {
    clock_bit(1);
    for (int i = 7; i >= 0; --i) clock_bit(int(bits >> i) & 1);
  }
  void word_out(uint16_t w) {
    for (int i = 15; i >= 0; --i) clock_bit((w >> i) & 1);
  }
  void op(uint32_t cmd) {
    select();
    command(cmd);
    deselect();
  }
  void write(uint32_t cmd, uint16_t w) {
    select();
    command(cmd);
    word_out(w);
    deselect();
  }
  uint16_t read(int addr, int* first = nullptr) {
    select();
    command(0x80 | addr);
    if (first) *first = e.do_r(t);
    uint16_t w = 0;
    for (int i = 0; i < 16; ++i) w = uint16_t(w << 1 | clock_bit(0));
    deselect();
    return w;
  }
  void wait(uint64_t cycles) { t += cycles; }
};

constexpr uint32_t EWEN = 0x30, EWDS = 0x00, WRAL = 0x10, ERAL = 0x20;
constexpr uint32_t WRITE(int a) { return 0x40 | a; }
constexpr uint32_t ERASE(int a) { return 0xC0 | a; }

TEST(eeprom93c46, write_needs_ewen_and_takes_its_time) {
  wire w;
  w.write(WRITE(5), 0x1234);
  EXPECT_EQ(w.e.data[5], 0xFFFF) << "locked after power-on";
  w.op(EWEN);
  w.write(WRITE(5), 0x1234);
  EXPECT_EQ(w.e.data[5], 0x1234);
  // busy: selected, data-out is 0 until 43,750 cycles after the last bit
  const uint64_t done = uint64_t(w.e.ready_time);
  EXPECT_EQ(done, w.last_rise + write_cycles);
  w.select();
  EXPECT_EQ(w.e.do_r(w.t), 0);
  w.t = done - 1;
  EXPECT_EQ(w.e.do_r(w.t), 0);
  w.t = done;
  EXPECT_EQ(w.e.do_r(w.t), 1);
  w.deselect();
  EXPECT_EQ(w.read(5), 0x1234);
}

TEST(eeprom93c46, no_start_bit_while_busy) {
  wire w;
  w.op(EWEN);
  w.write(WRITE(1), 0x0001);
  // a READ started during the write is not taken
  int first = -1;
  w.select();
  w.command(0x80 | 1);
  first = w.e.do_r(w.t);
  EXPECT_NE(w.e.state, eeprom93c46::READING);
  EXPECT_EQ(first, 0);
  w.deselect();
  w.wait(write_cycles);
  EXPECT_EQ(w.read(1, &first), 0x0001);
  EXPECT_EQ(first, 0) << "the dummy 0 before the word";
}

TEST(eeprom93c46, read_shifts_the_top_bit_first) {
  wire w;
  w.e.data[63] = 0xA5C3;
  int first = -1;
  EXPECT_EQ(w.read(63, &first), 0xA5C3);
  EXPECT_EQ(first, 0);
  // the shift register fills with 1s from the bottom
  w.select();
  w.command(0x80 | 63);
  for (int i = 0; i < 16; ++i) w.clock_bit(0);
  EXPECT_EQ(w.e.shift, 0xA5C3u << 31 | 0x7FFFu);
}

TEST(eeprom93c46, wral_ands_and_eral_erases) {
  wire w;
  w.op(EWEN);
  w.write(WRAL, 0x00FF);
  for (auto v : w.e.data) ASSERT_EQ(v, 0x00FF);
  w.wait(all_cycles);
  w.write(WRAL, 0x0F0F);
  for (auto v : w.e.data) ASSERT_EQ(v, 0x000F);
  w.wait(all_cycles);
  w.op(ERASE(3));
  EXPECT_EQ(w.e.data[3], 0xFFFF);
  EXPECT_EQ(uint64_t(w.e.ready_time), w.last_rise + erase_cycles);
  w.wait(erase_cycles);
  w.op(ERAL);
  for (auto v : w.e.data) ASSERT_EQ(v, 0xFFFF);
}

TEST(eeprom93c46, ewds_locks_again_and_locked_erase_is_dropped) {
  wire w;
  w.op(EWEN);
  w.write(WRITE(9), 0x5555);
  w.wait(write_cycles);
  w.op(EWDS);
  w.op(ERASE(9));
  w.op(ERAL);
  w.write(WRITE(9), 0x1111);
  EXPECT_EQ(w.e.data[9], 0x5555);
  EXPECT_EQ(w.e.state, eeprom93c46::IDLE);
}

TEST(eeprom93c46, clock_with_di_low_is_no_start_bit) {
  wire w;
  w.select();
  w.clock_bit(0);
  EXPECT_EQ(w.e.state, eeprom93c46::SELECTED);
  // nor is a rise in the same cycle as the select: CS rises, then CLK with
  // DI high in a second write of that cycle
  eeprom93c46 e = tesk2a::new_eeprom();
  tesk2a::eeprom_pins(e, 0x20, 5);
  tesk2a::eeprom_pins(e, 0x20 | 0x40, 6);
  tesk2a::eeprom_pins(e, 0x20 | 0x40 | 0x80, 6);
  EXPECT_EQ(e.state, eeprom93c46::SELECTED);
  // one cycle later the same rise is the start bit
  tesk2a::eeprom_pins(e, 0x20 | 0x40, 7);
  tesk2a::eeprom_pins(e, 0x20 | 0x40 | 0x80, 7);
  EXPECT_EQ(e.state, eeprom93c46::COMMAND);
  // DI, CS and CLK rising in one write: the clock is taken first, while the
  // chip is not selected yet
  eeprom93c46 f = tesk2a::new_eeprom();
  tesk2a::eeprom_pins(f, 0x20, 5);
  tesk2a::eeprom_pins(f, 0x20 | 0x40 | 0x80, 6);
  EXPECT_EQ(f.state, eeprom93c46::SELECTED);
}

TEST(eeprom93c46, reset_keeps_the_words) {
  wire w;
  w.op(EWEN);
  w.write(WRITE(2), 0x4242);
  w.e.reset();
  EXPECT_TRUE(w.e.locked);
  EXPECT_EQ(uint64_t(w.e.ready_time), 0u);
  EXPECT_EQ(w.e.data[2], 0x4242);
  w.e.power_on();
  EXPECT_EQ(w.e.data[2], 0xFFFF);
}

}  // namespace
