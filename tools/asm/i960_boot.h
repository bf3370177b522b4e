// The words an i960 reads from its program ROM to start: the system address
// table and the processor control block (with its system procedures, fault
// and interrupt tables and interrupt stack), and the first instruction's
// address.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

struct i960_boot {
  uint32_t sat = 0x100, prcb = 0x200, sysproc = 0x400, faults = 0x500, inttab = 0x600, istack = 0x208000, code = 0x1000;

  void write(std::vector<uint8_t>& rom) const {
    auto poke = [&](uint32_t at, uint32_t v) {
      if (at + 4 <= rom.size()) std::memcpy(rom.data() + at, &v, 4);
    };
    poke(0, sat);
    poke(4, prcb);
    poke(12, code);
    poke(sat + 152, sysproc);
    poke(prcb + 20, inttab);
    poke(prcb + 24, istack);
    poke(prcb + 40, faults);
  }
};
