// Boards built from synthetic ROM regions, with a tiny i960 program at 0x1000.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "asm/i960_asm.h"
#include "asm/i960_boot.h"
#include "tesk2/tesk2a.h"

namespace board_test {

constexpr uint32_t SAT = 0x100, PRCB = 0x200, SYSPROC = 0x400, FAULTS = 0x500, INTTAB = 0x600, ISTACK = 0x208000,
                   CODE = 0x1000;

inline void poke32(std::vector<uint8_t>& r, uint32_t at, uint32_t v) {
  if (at + 4 <= r.size()) std::memcpy(r.data() + at, &v, 4);
}

// A set whose program ROM boots into `code` at 0x1000. With `data_rom` the
// data ROM region is there too (36 MB).
inline romset::result make_set(const std::vector<uint32_t>& code, bool data_rom = false) {
  romset::result s;
  s.complete = true;
  s.regions.resize(romset::region_count);
  s.regions[0].assign(romset::region_size(0), 0);
  if (data_rom) s.regions[1].assign(romset::region_size(1), 0);
  s.regions[7].assign(romset::region_size(7), 0);
  auto& rom = s.regions[0];
  i960_boot{SAT, PRCB, SYSPROC, FAULTS, INTTAB, ISTACK, CODE}.write(rom);
  for (size_t i = 0; i < code.size(); ++i) poke32(rom, CODE + uint32_t(4 * i), code[i]);
  for (int i = 0; i < 16; ++i) s.id_table[i] = uint8_t(0xA0 + i);
  return s;
}

// An endless loop at 0x1000.
inline std::vector<uint32_t> idle_program() {
  i960_asm a(CODE);
  a.label("loop");
  a.reg("addo", i960_asm::lit(1), i960_regs::g0, i960_regs::g0);
  a.ctrl("b", "loop");
  return a.finish();
}

inline std::unique_ptr<tesk2a> make_board(const std::vector<uint32_t>& code, bool data_rom = false) {
  auto b = std::make_unique<tesk2a>(make_set(code, data_rom), false);
  b->power_on();
  return b;
}

constexpr unsigned __int128 I960_PERIOD = 40000000000ull;  // attoseconds per i960 cycle

// Runs the board to exactly `cycles` i960 cycles after reset. run_until
// itself runs whole slices up to the next timer, so an idle timer (the
// sound chip's transmit clock, idle while the sound program sends nothing)
// marks the stop.
inline void advance_to(tesk2a& b, uint64_t cycles) {
  const unsigned __int128 at = (unsigned __int128)cycles * I960_PERIOD;
  if (at > b.base_time) b.timer_adjust(16, at - b.base_time, 0, 0);
  b.run_until(cycles);
}

}  // namespace board_test
