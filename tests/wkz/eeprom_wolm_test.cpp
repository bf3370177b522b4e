// The serial EEPROM's protocol driven the way the board drives it (port 1
// bits 3, 4 and 2), and the WOLM's window, commands, INTBACK, clock and ports.
#include <gtest/gtest.h>

#include "dev/eeprom93c46.h"
#include "wkz/board.h"
#include "wkz/wolm.h"

namespace {

struct clocked {
  emu::scheduler s;
  emu::timer* tick;
  bool ticked = false;
  clocked() {
    tick = s.timer_alloc([this](int) { ticked = true; }, "tick");
  }
  void advance(const attotime& dt) {
    ticked = false;
    tick->adjust(dt);
    while (!ticked) s.timeslice();
  }
};

// ---------------------------------------------------------------- EEPROM

struct eeprom_fixture : clocked {
  dev::eeprom93c46 e = wkz::board::new_eeprom();
  eeprom_fixture() {
    e.reset();
    e.load_default({});
    advance(attotime::from_usec(1));  // past the instant of power-on
  }
  // A write of WOLM port 1 as the board wires it: clock, then data in,
  // then chip select.
  void port1(int cs, int clk, int di) { wkz::board::eeprom_port1(e, uint8_t(cs << 2 | clk << 3 | di << 4), s.time()); }
  int port_bit() { return wkz::board::eeprom_port2(e, s.time()) & 1; }
  void bit(int b) {
    port1(1, 0, b);
    port1(1, 1, b);
  }
  void select() {
    port1(0, 0, 0);
    port1(1, 0, 0);
    advance(attotime::from_usec(1));
  }
  void command(uint32_t nine_bits) {  // start bit, opcode, address
    select();
    for (int i = 8; i >= 0; --i) bit(int((nine_bits >> i) & 1));
  }
  void write_word(int address, uint16_t v) {
    command(0x140 | uint32_t(address));
    for (int i = 15; i >= 0; --i) bit((v >> i) & 1);
    port1(0, 0, 0);
  }
  void unlock() {
    command(0x130);
    port1(0, 0, 0);
  }
  uint16_t read_word(int address) {
    command(0x180 | uint32_t(address));
    uint16_t v = 0;
    EXPECT_EQ(port_bit(), 0);  // a 0 right after the command
    for (int i = 0; i < 16; ++i) {
      bit(0);
      v = uint16_t((v << 1) | port_bit());
    }
    bit(0);
    EXPECT_EQ(port_bit(), 1);  // then 1s
    port1(0, 0, 0);
    return v;
  }
  // Waits until programming has ended, selected, polling the ready bit.
  void wait_ready() {
    select();
    while (port_bit() == 0) advance(attotime::from_usec(50));
    port1(0, 0, 0);
  }
};

TEST(WkzEeprom, LockedUntilUnlocked) {
  eeprom_fixture f;
  f.write_word(3, 0x1234);
  EXPECT_EQ(f.e.data[3], 0xFFFF);
  EXPECT_EQ(f.e.state, dev::eeprom93c46::IDLE);
  f.unlock();
  f.write_word(3, 0x1234);
  EXPECT_EQ(f.e.data[3], 0x1234);
  f.wait_ready();
  EXPECT_EQ(f.read_word(3), 0x1234);
}

TEST(WkzEeprom, ProgrammingTime) {
  eeprom_fixture f;
  f.unlock();
  f.write_word(5, 0xBEEF);
  const attotime written = f.s.time();
  f.select();
  EXPECT_EQ(f.port_bit(), 0);  // busy
  f.advance(attotime::from_usec(1700));
  EXPECT_EQ(f.port_bit(), 0);
  f.advance(attotime::from_usec(60));
  EXPECT_EQ(f.port_bit(), 1);
  EXPECT_TRUE(f.e.ready_time == wkz::board::eeprom_time(written + attotime::from_usec(1750)));
  // A start bit while programming would run is ignored: the word is kept.
  f.port1(0, 0, 0);
  f.write_word(5, 0x0001);
  f.write_word(6, 0x0002);  // programming after the first write still runs
  EXPECT_EQ(f.e.data[5], 0x0001);
  EXPECT_EQ(f.e.data[6], 0xFFFF);
}

TEST(WkzEeprom, WriteAllAndEraseAll) {
  eeprom_fixture f;
  f.unlock();
  for (uint16_t& w : f.e.data) w = 0x0F0F;
  f.command(0x110);  // write all
  for (int i = 15; i >= 0; --i) f.bit((0x00FF >> i) & 1);
  f.port1(0, 0, 0);
  for (uint16_t w : f.e.data) EXPECT_EQ(w, 0x000F);
  f.wait_ready();
  f.command(0x120);  // erase all
  f.port1(0, 0, 0);
  EXPECT_EQ(f.e.data[40], 0xFFFF);
  f.wait_ready();
  f.command(0x110);
  for (int i = 15; i >= 0; --i) f.bit((0x1234 >> i) & 1);
  f.port1(0, 0, 0);
  EXPECT_EQ(f.e.data[63], 0x1234);
}

TEST(WkzEeprom, DefaultsAndThePortOrder) {
  eeprom_fixture f;
  f.e.load_default({0xAB, 0xCD, 0xEF});
  EXPECT_EQ(f.e.data[0], 0xABCD);
  EXPECT_EQ(f.e.data[1], 0xFFFF);
  // One port write that raises the clock and sets data in together clocks
  // in the data-in level of the write before: here 0, so no start bit.
  f.select();
  f.port1(1, 0, 0);
  f.port1(1, 1, 1);
  EXPECT_EQ(f.e.state, dev::eeprom93c46::SELECTED);
  f.port1(1, 0, 1);
  f.port1(1, 1, 1);
  EXPECT_EQ(f.e.state, dev::eeprom93c46::COMMAND);
}

// ---------------------------------------------------------------- WOLM

struct wolm_fixture : clocked {
  emu::screen scr{s};
  wkz::wolm w{s, scr};
  std::vector<std::string> calls;
  int irqs = 0;
  uint8_t port1_in = 0xFF;
  std::vector<uint8_t> port1_out;
  wolm_fixture() {
    scr.set_raw(6711647, 427, 0, 352, 263, 0, 224);
    scr.start();
    auto log = [this](const char* n) {
      return [this, n](int v) { calls.push_back(std::string(n) + std::to_string(v)); };
    };
    w.master_reset = log("mr");
    w.master_nmi = log("nmi");
    w.slave_reset = log("sr");
    w.system_reset = log("sys");
    w.system_halt = log("halt");
    w.dot_select = log("dot");
    w.irq = [this](int v) {
      if (v) ++irqs;
    };
    w.pdr1_in = [this] { return port1_in; };
    w.pdr1_out = [this](uint8_t b) { port1_out.push_back(b); };
    w.area_code = 1;
    w.device_start();
    w.rtc_clock_updated(1996, 1, 1, 2, 12, 0, 0);
    w.device_reset();
  }
  void us(int64_t n) { advance(attotime::from_usec(n)); }
};

TEST(WkzWolm, ResetAndTheClock) {
  wolm_fixture f;
  EXPECT_EQ(f.w.read(0x61), 0x40);
  EXPECT_EQ(f.w.read(0x63), 0x00);
  f.us(1);
  EXPECT_EQ(f.w.rtc[6], 0x01);  // one second at once
  EXPECT_EQ(f.w.rtc[2], 0x11);  // day of week 1, January
  f.advance(attotime(1, 0));
  EXPECT_EQ(f.w.rtc[6], 0x02);
  EXPECT_EQ(f.w.read(0x00), 0xFF);
  EXPECT_EQ(f.w.read(0x65), 0x00);
}

TEST(WkzWolm, ClockRollOvers) {
  wolm_fixture f;
  struct roll {
    uint8_t before[7], after[7];
  } cases[] = {
      {{0x19, 0x96, 0x32, 0x28, 0x23, 0x59, 0x59}, {0x19, 0x96, 0x42, 0x29, 0x00, 0x00, 0x00}},
      {{0x19, 0x96, 0x42, 0x29, 0x23, 0x59, 0x59}, {0x19, 0x96, 0x53, 0x01, 0x00, 0x00, 0x00}},
      {{0x19, 0x97, 0x32, 0x28, 0x23, 0x59, 0x59}, {0x19, 0x97, 0x43, 0x01, 0x00, 0x00, 0x00}},
      {{0x19, 0x99, 0x6C, 0x31, 0x23, 0x59, 0x59}, {0x20, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00}},
      {{0x19, 0x96, 0x04, 0x30, 0x12, 0x09, 0x59}, {0x19, 0x96, 0x04, 0x30, 0x12, 0x10, 0x00}},
      {{0x19, 0x96, 0x04, 0x35, 0x12, 0x09, 0x10}, {0x19, 0x96, 0x05, 0x01, 0x12, 0x09, 0x11}},
  };
  for (const auto& c : cases) {
    for (int i = 0; i < 7; ++i) f.w.rtc[i] = c.before[i];
    f.w.handle_rtc_increment(0);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(f.w.rtc[i], c.after[i]) << "byte " << i;
  }
}

TEST(WkzWolm, CommandsAndBusy) {
  wolm_fixture f;
  f.w.write(0x1F, 0x08);
  f.w.write(0x1F, 0x00);  // ignored: 0x08 is still pending
  f.us(41);
  EXPECT_EQ(f.w.read(0x63), 0x08);
  EXPECT_EQ(f.w.read(0x5F), 0x08);
  EXPECT_TRUE(f.calls.empty());
  f.w.write(0x63, 0x00);
  EXPECT_EQ(f.w.read(0x63), 0x00);
  f.w.write(0x1F, 0x0D);  // system reset: 100 ms
  f.us(99990);
  EXPECT_TRUE(f.calls.empty());
  f.us(20);
  EXPECT_EQ(f.calls, (std::vector<std::string>{"sys1", "sys0", "mr1", "mr0"}));
  // Dot clock change: halt at once, the rest when the beam reaches the
  // last visible line.
  f.calls.clear();
  f.w.write(0x1F, 0x0E);
  EXPECT_EQ(f.calls, std::vector<std::string>{"halt1"});
  f.advance(attotime(0, f.scr.frame_period()));
  EXPECT_EQ(f.calls, (std::vector<std::string>{"halt1", "dot0", "sr1", "halt0", "nmi1", "nmi0"}));
  EXPECT_EQ(f.w.dot_352, 1);
  // An unassigned code leaves the WOLM busy until its reset.
  f.w.write(0x1F, 0x05);
  f.us(20);
  f.calls.clear();
  f.w.write(0x1F, 0x18);
  f.us(40);
  EXPECT_TRUE(f.calls.empty());
  f.w.device_reset();
  f.w.write(0x1F, 0x18);
  f.us(40);
  EXPECT_EQ(f.calls, (std::vector<std::string>{"nmi1", "nmi0"}));
}

TEST(WkzWolm, Intback) {
  wolm_fixture f;
  // Status: one interrupt after 16 us with the clock in oreg 1-7.
  f.w.write(0x01, 0x01);
  f.w.write(0x03, 0x00);
  f.w.write(0x1F, 0x10);
  f.us(15);
  EXPECT_EQ(f.irqs, 0);
  f.us(2);
  EXPECT_EQ(f.irqs, 1);
  EXPECT_EQ(f.w.read(0x61), 0x40);
  EXPECT_EQ(f.w.read(0x23), 0x19);  // oreg 1: year hundreds
  EXPECT_EQ(f.w.oreg[9], 1);
  EXPECT_EQ(f.w.oreg[31], 0x10);
  // Neither status nor more: no interrupt at all, after 8 us.
  f.w.write(0x01, 0x00);
  f.w.write(0x1F, 0x10);
  f.us(9);
  EXPECT_EQ(f.irqs, 1);
  EXPECT_EQ(f.w.oreg[31], 0x10);
  EXPECT_EQ(f.w.read(0x63), 0);
  // Status with more to come: two continuation answers on request.
  f.w.write(0x01, 0x21);
  f.w.write(0x03, 0x08);
  f.w.write(0x1F, 0x10);
  f.us(720);
  EXPECT_EQ(f.irqs, 2);
  EXPECT_EQ(f.w.read(0x61), 0x60);
  EXPECT_EQ(f.w.intback_stage, 1);
  f.w.write(0x01, 0x80);  // continue
  EXPECT_EQ(f.w.read(0x63), 1);
  f.us(701);
  EXPECT_EQ(f.irqs, 3);
  EXPECT_EQ(f.w.read(0x61), 0xC2);
  f.w.write(0x01, 0x80);
  f.us(701);
  EXPECT_EQ(f.irqs, 4);
  EXPECT_EQ(f.w.read(0x61), 0x82);
  EXPECT_EQ(f.w.intback_stage, 0);
  // With nothing in progress a continue only stores the byte.
  f.w.write(0x01, 0x80);
  f.us(800);
  EXPECT_EQ(f.irqs, 4);
  EXPECT_EQ(f.w.ireg[0], 0x80);
}

TEST(WkzWolm, SavedMemoryAndClockSetting) {
  wolm_fixture f;
  for (int i = 0; i < 7; ++i) f.w.write(uint32_t(1 + 2 * i), uint8_t(0x10 + i));
  f.w.write(0x1F, 0x17);
  f.us(41);
  f.w.write(0x1F, 0x16);
  f.us(71);
  EXPECT_EQ(f.w.saved_memory_set, 0xFF);
  EXPECT_EQ(f.w.saved_memory[3], 0x13);
  EXPECT_EQ(f.w.rtc[6], 0x16);
  f.w.write(0x01, 0x01);
  f.w.write(0x1F, 0x10);
  f.us(17);
  EXPECT_EQ(f.w.oreg[0], 0x80);
  EXPECT_EQ(f.w.oreg[12], 0x10);
  EXPECT_EQ(f.w.oreg[16], 0xFF);
}

TEST(WkzWolm, Ports) {
  wolm_fixture f;
  f.w.write(0x79, 0x1C);
  f.w.write(0x75, 0x9F);
  ASSERT_EQ(f.port1_out.size(), 1u);
  EXPECT_EQ(f.port1_out[0], 0x1C);
  EXPECT_EQ(f.w.pdr1, 0x9C);
  f.port1_in = 0x55;
  EXPECT_EQ(f.w.read(0x75), (0x55 & 0xE3) | 0x9C);
  // Port 2 without an input: the pins read 1.
  EXPECT_EQ(f.w.read(0x77), 0xFF);
  EXPECT_EQ(wkz::wolm::DectoBCD(1996), 0x1996u);
  EXPECT_EQ(wkz::wolm::DectoBCD(0), 0u);
  EXPECT_EQ(wkz::wolm::DectoBCD(-5), 0u);
}

}  // namespace
