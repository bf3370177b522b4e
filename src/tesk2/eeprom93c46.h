// The board's 93C46 serial EEPROM: 64 16-bit words behind a four-pin serial
// protocol, timed in i960 cycles.
#pragma once
#include <cstdint>

namespace t2 {

class eeprom93c46 {
 public:
  enum : uint32_t { IDLE, SELECTED, COMMAND, READING, WRITING, BUSY };
  enum : uint32_t { OP_NONE, OP_READ, OP_WRITE, OP_ERASE, OP_EWDS, OP_EWEN, OP_WRAL, OP_ERAL };
  enum : int { CS_RISE = 1, CS_FALL = 2, CLK_RISE = 4, CLK_FALL = 8 };

  // i960 cycles of 40 ns
  static constexpr uint64_t write_cycles = 43750, erase_cycles = 25000, all_cycles = 200000;

  uint16_t data[64];
  int chip_select = 0;
  uint32_t clock = 0;
  uint32_t data_in = 0;
  uint32_t state = IDLE;
  bool locked = true;
  int bit_count = 0;
  uint32_t command = 0;
  uint32_t shift = 0;
  uint32_t address = 0;
  uint32_t operation = OP_NONE;
  uint64_t ready_time = 0;
  uint64_t select_time = 0;

  eeprom93c46() { power_on(); }
  void power_on();
  void reset();

  // A write of v to I/O port 0: DI is bit 5, CS bit 6, CLK bit 7; the clock
  // is taken before the chip select. (Bit 0, the data-out select, is the
  // board's.)
  void pins_w(uint8_t v, uint64_t t) {
    di_w(v >> 5);
    clk_w(v >> 7, t);
    cs_w(v >> 6, t);
  }

  // The data-out pin.
  int do_r(uint64_t t) const;
  void di_w(int level) { data_in = uint32_t(level & 1); }
  void clk_w(int level, uint64_t t);
  void cs_w(int level, uint64_t t);
  void event(int kind, uint64_t t);
  void execute(uint64_t t);
  void execute_write(uint64_t t);
};

}  // namespace t2
