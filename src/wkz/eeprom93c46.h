// The board's serial EEPROM (93C46 kind, 64 words of 16 bits): start bit,
// two-bit opcode, six-bit address, sixteen data bits, write protection and
// self-timed programming counted on the board's emulated clock.
#pragma once
#include <cstdint>
#include <vector>

#include "wkz/scheduler.h"

namespace wkz {

class eeprom93c46 {
 public:
  enum state_t : int { idle = 0, wait_start = 1, command_in = 2, read_out = 3, data_in = 4, busy = 5 };
  enum event_t : int { cs_rise = 1, cs_fall = 2, clk_rise = 4, clk_fall = 8 };
  enum command_t : int {
    none = 0,
    read_word = 1,
    write_word = 2,
    erase_word = 3,
    lock = 4,
    unlock = 5,
    write_all_cmd = 6,
    erase_all_cmd = 7
  };

  explicit eeprom93c46(emu::scheduler& s) : scheduler_(&s) {}

  void device_start();
  // All words 0xFFFF, then word i = byte 2i << 8 | byte 2i+1 for each pair.
  void load_default(const std::vector<uint8_t>& image);
  void base_cs_write(int level);
  void base_clk_write(int level);
  int base_do_read() const;
  // The bit the board shows on WOLM port 2: while waiting for a start bit,
  // 1 once programming has ended; otherwise the data-out line.
  int port_bit() const { return state == wait_start ? (ready_time <= now() ? 1 : 0) : base_do_read(); }
  void handle_event(event_t e);
  void execute_command();
  void execute_write_command();
  void parse_command_and_address();
  void write_all(uint16_t value);
  void erase_all();

  uint16_t words[64] = {};
  attotime ready_time = attotime::zero;
  int do_idle = 1;
  int state = idle;
  int cs = 0, clk = 0, di = 0;
  attotime cs_time = attotime::zero;
  int locked = 1;
  int bit_count = 0;
  uint32_t command_bits = 0;
  int command = none;
  uint32_t address = 0;
  uint32_t shift = 0;

 private:
  attotime now() const { return scheduler_->time(); }
  attotime after_us(int64_t us) const { return now() + attotime::from_usec(us); }
  emu::scheduler* scheduler_;
};

}  // namespace wkz
