// The 93C46 serial EEPROM that both boards carry: 64 16-bit words behind a
// four-pin serial protocol (start bit, two-bit opcode, six-bit address,
// sixteen data bits), write protection and self-timed programming. It
// keeps time in ticks of the clock its board gives it, and each board hands
// it the time of every pin change in those ticks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace dev {

class eeprom93c46 {
 public:
  using ticks = unsigned __int128;

  enum : uint32_t { IDLE, SELECTED, COMMAND, READING, WRITING, BUSY };
  enum : uint32_t { OP_NONE, OP_READ, OP_WRITE, OP_ERASE, OP_EWDS, OP_EWEN, OP_WRAL, OP_ERAL };
  enum : int { CS_RISE = 1, CS_FALL = 2, CLK_RISE = 4, CLK_FALL = 8 };

  // `ticks_per_second`: the board's clock. `read_tail`: the 16 bits a READ
  // gives after the word, before 1s (the low half of the shift register
  // when the word is loaded into its high half).
  eeprom93c46(uint64_t ticks_per_second, uint16_t read_tail);

  uint16_t data[64];
  int chip_select = 0;
  uint32_t clock = 0;
  uint32_t data_in = 0;
  uint32_t state = IDLE;
  bool locked = true;
  int bit_count = 0;
  uint32_t command = 0;  // the 8 bits after the start bit
  uint32_t shift = 0;
  uint32_t address = 0;
  uint32_t operation = OP_NONE;
  ticks ready_time = 0;   // when the last write or erase ends
  ticks select_time = 0;  // the last rise of chip select

  // Programming times: WRITE 1.75 ms, ERASE 1 ms, WRAL and ERAL 8 ms.
  ticks write_ticks() const { return write_ticks_; }
  ticks erase_ticks() const { return erase_ticks_; }
  ticks all_ticks() const { return all_ticks_; }

  // Every word 0xFFFF, locked, the pins low, idle.
  void power_on();
  // Locked, the pins low, idle, no programming under way; the words and
  // the select time stay.
  void reset();
  // Every word 0xFFFF, then word i = byte 2i << 8 | byte 2i + 1 for each
  // whole pair of `image`, at most 64.
  void load_default(const std::vector<uint8_t>& image);

  // The data-out pin at time t: the shift register's top bit in a READ;
  // while selected and waiting for a start bit, 1 once programming has
  // ended; 1 otherwise.
  int do_r(ticks t) const;
  void di_w(int level) { data_in = uint32_t(level & 1); }
  void clk_w(int level, ticks t);
  void cs_w(int level, ticks t);
  void event(int kind, ticks t);
  // After the 8 command bits.
  void execute(ticks t);
  // After the 16 data bits of a WRITE or WRAL.
  void execute_write(ticks t);

 private:
  ticks write_ticks_, erase_ticks_, all_ticks_;
  uint32_t read_tail_;
};

}  // namespace dev
