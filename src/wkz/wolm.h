// The board's system manager: a 128-byte window of byte registers that runs
// commands (the CPUs' reset, halt and NMI lines, the dot clock, a system
// reset, four bytes of saved memory, the INTBACK status request), keeps a
// BCD real-time clock and has two 7-bit parallel ports.
#pragma once
#include <cstdint>
#include <functional>

#include "wkz/scheduler.h"
#include "wkz/screen.h"

namespace wkz {

class wolm {
 public:
  wolm(emu::scheduler& s, emu::screen& scr) : scheduler_(&s), screen_(&scr) {}

  void device_start();
  void device_reset();
  void rtc_clock_updated(int year, int month, int day, int day_of_week, int hour, int minute, int second);
  static uint32_t DectoBCD(int value);

  uint8_t read(uint32_t offset);
  void write(uint32_t offset, uint8_t data);

  uint8_t oreg_r(uint32_t offset) const { return oreg[((offset - 0x20) >> 1) & 31]; }
  uint8_t pdr1_r() const;
  uint8_t pdr2_r() const;
  void ireg_w(uint32_t offset, uint8_t data);
  void command_register_w(uint8_t data);
  void status_flag_w(uint8_t data);
  void pdr1_w(uint8_t data);
  void pdr2_w(uint8_t data);

  void handle_command(int);
  void resolve_intback();
  void handle_rtc_increment(int);
  void intback_continue_request(int);
  void sound_reset(int);

  // The board's wiring.
  std::function<void(int)> master_reset, master_nmi, slave_reset, sound_reset_line, system_reset, system_halt,
      dot_select, irq;
  std::function<uint8_t()> pdr1_in, pdr2_in;
  std::function<void(uint8_t)> pdr1_out, pdr2_out;

  uint8_t saved_memory[4] = {};
  uint8_t saved_memory_set = 0;
  emu::timer* cmd_timer = nullptr;
  emu::timer* rtc_timer = nullptr;
  emu::timer* intback_timer = nullptr;
  emu::timer* sndres_timer = nullptr;
  uint8_t status_flag = 0, status_flag_bit3 = 0;
  uint8_t status_register = 0;
  uint8_t ddr1 = 0, ddr2 = 0, pdr1 = 0, pdr2 = 0;
  uint8_t port_select = 0, latch_enable = 0;
  uint8_t ireg[7] = {};
  uint8_t intback_params[3] = {};
  uint8_t oreg[32] = {};
  uint8_t rtc[7] = {};
  uint8_t command = 0xFF;
  uint8_t busy = 0;
  uint8_t reset_enable = 0;
  uint8_t dot_352 = 0;
  int32_t intback_stage = 0;
  int32_t intback_high = 0;
  uint8_t area_code = 0;

 private:
  void complete();
  static void pulse(const std::function<void(int)>& f) {
    if (f) {
      f(1);
      f(0);
    }
  }
  static void call(const std::function<void(int)>& f, int v) {
    if (f) f(v);
  }
  emu::scheduler* scheduler_;
  emu::screen* screen_;
};

}  // namespace wkz
