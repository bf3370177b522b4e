/*
 * Models a register window whose commands finish after a delay. A write to offset 0x1F stores the
 * code, sets `busy` and arms cmd_timer; when that expires, handle_command does the work through
 * the board's callbacks and leaves the result in `oreg` and the status flags. INTBACK may go on in
 * stages, driven by later writes to ireg[0] and by intback_timer. A separate timer advances the
 * BCD clock. device_start must come before the first command, since the timers are used there
 * without a null check.
 */
#include "wkz/wolm.h"

namespace wkz {

namespace {

// Command delays in microseconds, by code (0x0E-0x10 are timed otherwise).
constexpr int32_t command_delay_us[32] = {30, 30, 30,     30,     10,     10,     30, 30, 40, 40, 30,
                                          30, 30, 100000, 100000, 100000, 320000, 30, 30, 30, 30, 30,
                                          70, 40, 30,     30,     30,     30,     30, 30, 30, 0};

// A BCD byte whose low digit ran past 9 carries into the tens.
uint8_t fix(uint8_t v) { return (v & 0x0F) > 9 ? uint8_t((v & 0xF0) + 0x10) : v; }
// Two BCD digits to a number: 0x23 gives 2 * 10 + 3 = 23.
int bcd_value(uint8_t v) { return (v >> 4) * 10 + (v & 0x0F); }

}  // namespace

void wolm::device_start() {
  cmd_timer = scheduler_->timer_alloc([this](int p) { handle_command(p); }, "wolm cmd");
  rtc_timer = scheduler_->timer_alloc([this](int p) { handle_rtc_increment(p); }, "wolm rtc");
  intback_timer = scheduler_->timer_alloc([this](int p) { intback_continue_request(p); }, "wolm intback");
  sndres_timer = scheduler_->timer_alloc([this](int p) { sound_reset(p); }, "wolm sndres");
}

// Cancels a command or INTBACK step still waiting on a timer. The clock in `rtc` and the saved
// memory keep their contents.
void wolm::device_reset() {
  status_register = 0x40;
  status_flag = status_flag_bit3 = 0;
  for (uint8_t& r : ireg) r = 0;
  for (uint8_t& r : oreg) r = 0;
  ddr1 = ddr2 = pdr1 = pdr2 = 0;
  if (cmd_timer) cmd_timer->adjust(attotime::never);
  if (intback_timer) intback_timer->adjust(attotime::never);
  if (sndres_timer) sndres_timer->adjust(attotime::never);
  // Not a command code: written codes are masked to 0x00-0x1F.
  command = 0xFF;
  busy = 0;
  reset_enable = 0;
  dot_352 = 0;
  if (rtc_timer) rtc_timer->adjust(attotime::zero, 0, attotime(1, 0));
}

// Puts one decimal digit in each nibble, lowest first: 59 gives 9, then 5 << 4, so 0x59. Zero and
// negative values give 0, and digits beyond the eighth are dropped.
uint32_t wolm::DectoBCD(int value) {
  uint32_t out = 0;
  for (int shift = 0; value > 0 && shift < 32; shift += 4, value /= 10) out |= uint32_t(value % 10) << shift;
  return out;
}

// Sets the clock from plain numbers: 1995 becomes 0x19 and 0x95 in the first two bytes.
void wolm::rtc_clock_updated(int year, int month, int day, int day_of_week, int hour, int minute, int second) {
  rtc[0] = year >= 100 ? uint8_t(DectoBCD(year / 100)) : 0;
  rtc[1] = uint8_t(DectoBCD(year % 100));
  // The weekday comes in as 1-7 and is kept as 0-6 in the high nibble. The month stays binary in
  // the low nibble, so December is 0xC.
  rtc[2] = uint8_t(((day_of_week - 1) << 4) | month);
  rtc[3] = uint8_t(DectoBCD(day));
  rtc[4] = uint8_t(DectoBCD(hour));
  rtc[5] = uint8_t(DectoBCD(minute));
  rtc[6] = uint8_t(DectoBCD(second));
}

// ---------------------------------------------------------------- the window

uint8_t wolm::pdr1_r() const {
  const uint8_t in = pdr1_in ? pdr1_in() : 0xFF;
  // Bits set in ddr1 are outputs and read back what was written; the others come from the pins,
  // which read as 1 when nothing is connected.
  return uint8_t((in & ~ddr1) | pdr1);
}

uint8_t wolm::pdr2_r() const {
  const uint8_t in = pdr2_in ? pdr2_in() : 0xFF;
  return uint8_t((in & ~ddr2) | pdr2);
}

uint8_t wolm::read(uint32_t offset) {
  offset &= 0x7F;
  // Registers sit at odd offsets only.
  if (!(offset & 1)) return 0xFF;
  if (offset >= 0x21 && offset <= 0x5F) return oreg_r(offset);
  switch (offset) {
    case 0x61: return status_register;
    case 0x63: return uint8_t((status_flag_bit3 << 3) | status_flag);
    case 0x75: return pdr1_r();
    case 0x77: return pdr2_r();
    default: return 0x00;
  }
}

void wolm::write(uint32_t offset, uint8_t data) {
  offset &= 0x7F;
  // Offsets 0x01 to 0x0D select ireg[0] to ireg[6].
  if (offset >= 0x01 && offset <= 0x0D && (offset & 1)) {
    ireg_w(offset, data);
    return;
  }
  switch (offset) {
    case 0x1F: command_register_w(data); break;
    case 0x63: status_flag_w(data); break;
    case 0x75: pdr1_w(data); break;
    case 0x77: pdr2_w(data); break;
    case 0x79: ddr1 = data & 0x7F; break;
    case 0x7B: ddr2 = data & 0x7F; break;
    case 0x7D: port_select = data & 3; break;
    case 0x7F: latch_enable = data & 3; break;
    default: break;
  }
}

void wolm::ireg_w(uint32_t offset, uint8_t data) {
  const uint32_t i = (offset >> 1) & 7;
  if (i > 6) return;
  ireg[i] = data;
  // While an INTBACK is under way, ireg[0] also steers it: bit 6 breaks it off and bit 7 asks for
  // the next part. Bit 6 is tested first and wins if both are set.
  if (i != 0 || intback_stage == 0) return;
  if (data & 0x40) {
    status_register &= 0x0F;
    intback_stage = 0;
  } else if (data & 0x80) {
    intback_timer->adjust(attotime::from_usec(700));
    oreg[31] = 0x10;
    // Stays set until intback_continue_request runs 700 microseconds later.
    status_flag = 1;
  }
}

void wolm::status_flag_w(uint8_t data) {
  status_flag = data & 1;
  status_flag_bit3 = 0;
}

void wolm::pdr1_w(uint8_t data) {
  // Only output bits reach the callback. Bit 7 is added after the call, so it shows in a read of
  // the port but is not sent out.
  pdr1 = uint8_t(data & ddr1 & 0x7F);
  if (pdr1_out) pdr1_out(pdr1);
  pdr1 |= data & 0x80;
}

void wolm::pdr2_w(uint8_t data) {
  pdr2 = uint8_t(data & ddr2 & 0x7F);
  if (pdr2_out) pdr2_out(pdr2);
  pdr2 |= data & 0x80;
}

// ---------------------------------------------------------------- commands

void wolm::command_register_w(uint8_t data) {
  // A code written while another command runs is dropped.
  if (busy) return;
  command = data & 0x1F;
  busy = 1;
  // These two halt the system at once and finish when the screen reaches the last visible line;
  // handle_command then releases the halt.
  if (command == 0x0E || command == 0x0F) {
    call(system_halt, 1);
    const emu::rect& v = screen_->visible_area();
    cmd_timer->adjust(screen_->time_until_pos(v.max_y, v.min_x));
  } else if (command == 0x10) {
    // Copied now, because the program may write ireg again before the timer expires.
    for (int i = 0; i < 3; ++i) intback_params[i] = ireg[i];
    // With ireg[0] = 1 and bit 3 of ireg[1] set, the delay is 8 + 8 + 700 = 716 microseconds.
    int64_t us = 8;
    if (ireg[0] != 0) us += 8;
    if (ireg[1] & 8) us += 700;
    cmd_timer->adjust(attotime::from_usec(us));
  } else {
    cmd_timer->adjust(attotime::from_usec(command_delay_us[command]));
  }
}

void wolm::complete() {
  busy = 0;
  oreg[31] = command;
  status_flag = 0;
  status_flag_bit3 = 0;
}

void wolm::handle_command(int) {
  switch (command) {
    case 0x00:
      call(master_reset, 0);
      complete();
      break;
    case 0x02:
      call(slave_reset, 0);
      complete();
      break;
    case 0x03:
      call(slave_reset, 1);
      complete();
      break;
    case 0x06:
      call(sound_reset_line, 0);
      complete();
      break;
    case 0x07:
      call(sound_reset_line, 1);
      complete();
      break;
    case 0x08:
    // Ends as complete() does, but with bit 3 set, so the flag register at 0x63 reads 0x08.
    case 0x09:
      busy = 0;
      oreg[31] = command;
      status_flag = 0;
      status_flag_bit3 = 1;
      break;
    case 0x0A:
    case 0x0B: complete(); break;
    case 0x0D:
      pulse(system_reset);
      pulse(master_reset);
      complete();
      break;
    case 0x0E:
    case 0x0F:
      // Code 0x0E passes 0 and sets dot_352; code 0x0F passes 1 and clears it.
      call(dot_select, command & 1);
      call(slave_reset, 1);
      call(system_halt, 0);
      dot_352 = command == 0x0E ? 1 : 0;
      pulse(master_nmi);
      complete();
      break;
    case 0x10: resolve_intback(); break;
    case 0x16:
      // Taken as raw bytes without a BCD check, so handle_rtc_increment must cope with odd values.
      for (int i = 0; i < 7; ++i) rtc[i] = ireg[i];
      complete();
      break;
    case 0x17:
      for (int i = 0; i < 4; ++i) saved_memory[i] = ireg[i];
      saved_memory_set = 0xFF;
      complete();
      break;
    case 0x18:
      pulse(master_nmi);
      complete();
      break;
    case 0x19:
    case 0x1A:
      // 0x19 sets the flag and 0x1A clears it.
      reset_enable = command & 1;
      complete();
      break;
    default: break;  // unassigned: stays busy until the next reset
  }
}

// Takes one of three paths. A nonzero first parameter returns the status block, with bit 3 of the
// second deciding whether a further stage follows; bit 3 alone goes straight to stage 2; with
// neither, the command ends without an interrupt.
void wolm::resolve_intback() {
  busy = 0;
  if (intback_params[0] != 0) {
    oreg[0] = uint8_t((saved_memory_set & 0x80) | (reset_enable << 6));
    for (int i = 0; i < 7; ++i) oreg[1 + i] = rtc[i];
    oreg[8] = 0;
    oreg[9] = area_code;
    oreg[10] = uint8_t(0x34 | (dot_352 << 6));
    oreg[11] = 0;
    for (int i = 0; i < 4; ++i) oreg[12 + i] = saved_memory[i];
    for (int i = 16; i <= 30; ++i) oreg[i] = 0xFF;
    intback_stage = (intback_params[1] >> 3) & 1;
    // 0x60 when more data follows, 0x40 when this is all.
    status_register = uint8_t(0x40 | (intback_stage << 5));
    intback_high = intback_params[0] >> 4;
  } else if (!(intback_params[1] & 8)) {
    oreg[31] = 0x10;
    status_flag = status_flag_bit3 = 0;
    return;
  } else {
    oreg[31] = 0x10;
    status_register = uint8_t(intback_high | 0xC0);
    intback_stage = 2;
  }
  pulse(irq);
  oreg[31] = 0x10;
  status_flag = status_flag_bit3 = 0;
}

// Stage 1 reports 0xC0 plus intback_high and moves to stage 2; stage 2 reports 0x80 plus
// intback_high and ends at 0. The status must be worked out before the stage changes.
void wolm::intback_continue_request(int) {
  status_register = uint8_t(0x80 | intback_high | (intback_stage != 2 ? 0x40 : 0));
  intback_stage = intback_stage == 2 ? 0 : intback_stage + 1;
  pulse(irq);
  oreg[31] = 0x10;
  status_flag = status_flag_bit3 = 0;
}

void wolm::sound_reset(int) { pulse(sound_reset_line); }

// ---------------------------------------------------------------- the clock

void wolm::handle_rtc_increment(int) {
  uint8_t& year_hi = rtc[0];
  uint8_t& year_lo = rtc[1];
  uint8_t& dow_month = rtc[2];
  uint8_t& day = rtc[3];
  uint8_t& hour = rtc[4];
  uint8_t& minute = rtc[5];
  uint8_t& second = rtc[6];

  second = fix(uint8_t(second + 1));
  if (second >= 0x60) {
    minute = uint8_t(minute + 1);
    second = 0;
  }
  minute = fix(minute);
  if (minute >= 0x60) {
    hour = uint8_t(hour + 1);
    minute = 0;
  }
  hour = fix(hour);
  if (hour > 0x23) {
    day = uint8_t(day + 1);
    dow_month = uint8_t(dow_month + 0x10);
    hour = 0;
  }
  // Weekday 6 steps to 7 in the high nibble and wraps to 0; the mask keeps the month.
  if (dow_month >= 0x70) dow_month &= 0x0F;
  day = fix(day);

  const int year = bcd_value(year_hi) * 100 + bcd_value(year_lo);
  const bool leap = year % 4 == 0;
  // A month outside 1-12 (only a raw clock write can store one) takes 31 days.
  static const uint8_t length[13] = {0x31, 0x31, 0x28, 0x31, 0x30, 0x31, 0x30, 0x31, 0x31, 0x30, 0x31, 0x30, 0x31};
  int month = dow_month & 0x0F;
  if (leap && month == 2) {
    // The 29th stays. One day later fix() has turned 0x2A into 0x30, which passes this test and
    // gives March 1.
    if (day >= 0x2A) {
      month = 3;
      day = 0x01;
    }
  } else if (day > length[month <= 12 ? month : 0]) {
    month += 1;
    day = 0x01;
  }
  if (month >= 13) {
    year_lo = uint8_t(year_lo + 1);
    month = 1;
  }
  dow_month = uint8_t((dow_month & 0xF0) | month);
  year_lo = fix(year_lo);
  // 0x99 + 1 is 0x9A, which fix() turns into 0xA0: the century goes up and the low digits return
  // to 0.
  if (year_lo >= 0xA0) {
    year_lo = 0;
    year_hi = fix(uint8_t(year_hi + 1));
  }
}

}  // namespace wkz
