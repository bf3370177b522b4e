// Two SH-2s on two identical buses: one interprets, the other runs through
// a Rec. The bus serves 1 MB of WRAM-H (telling the Rec of writes into
// compiled code, as the board does), an interrupt device at 0x05000000
// whose read raises interrupt line 8 of its CPU and whose write at
// 0x05000004 lowers it, and made-up devices everywhere else: reads are
// made from the access count and the address, every device access is
// logged, and so are WRAM-H accesses that reach the bus.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cpu/sh2/sh2_machine.h"
#include "rec/sh2/sh2rec.h"
#include "sh2_image.h"

class twin_bus final : public sh2::sized_bus {
 public:
  std::vector<uint8_t> ram = std::vector<uint8_t>(0x100000);
  sh2::cpu* cpu = nullptr;
  sh2rec::Rec* rec = nullptr;
  std::vector<sh2rec::test_bus::access> log;
  uint32_t count = 0, wram_reads = 0;

  uint32_t rd(uint32_t a, int size) override {
    if ((a & 0xDE000000u) == 0x06000000u && (a & 0xFFFFF) + uint32_t(size) <= 0x100000) {
      wram_reads++;
      uint32_t v = 0;
      for (int i = 0; i < size; i++) v = v << 8 | ram[(a & 0xFFFFF) + uint32_t(i)];
      return v;
    }
    uint32_t v = 0;
    if (a == 0x05000000u)
      cpu->set_input(8, 1);
    else
      v = sh2rec::test_bus::made_up(count, a, size);
    count++;
    log.push_back({a, v, uint8_t(size), false});
    return v;
  }
  void wr(uint32_t a, uint32_t v, int size) override {
    if ((a & 0xDE000000u) == 0x06000000u && (a & 0xFFFFF) + uint32_t(size) <= 0x100000) {
      const uint32_t o = a & 0xFFFFF;
      for (int i = size - 1; i >= 0; i--, v >>= 8) ram[o + uint32_t(i)] = uint8_t(v);
      if (rec && rec->marks(o, size)) rec->code_written(o, size);
      return;
    }
    if (a == 0x05000004u) cpu->set_input(8, 0);
    count++;
    log.push_back({a, v, uint8_t(size), true});
  }
  int irq_vector(int) override { return 0; }
};

// A CPU's state at `pc`: R15 = 0x060F0000, SR = 0xF0, no on-chip request.
inline sh2rec::cpu_state start_state(uint32_t pc) {
  sh2rec::cpu_state s;
  s.PC = pc;
  s.R[15] = 0x060F0000;
  s.SR = 0xF0;
  s.internal_irq_level = uint32_t(-1);
  return s;
}

struct sh2_twin {
  static constexpr uint32_t origin = 0x06000000;
  twin_bus bus[2];
  sh2::cpu interp{bus[0]}, native{bus[1]};
  sh2rec::Rec rec;
  sh2rec::Stats stats;

  sh2_twin() {
    bus[0].cpu = &interp;
    bus[1].cpu = &native;
    bus[1].rec = &rec;
    native.dovivailer = &rec;
  }

  // Puts the program at 0x06000000 and pseudo-random data at 0x80000 -
  // 0x8FFFF in both memories, builds native code from the entries, and
  // starts both CPUs at 0x06000000 with R15 = 0x060F0000 and SR = 0xF0.
  bool load(const std::vector<uint8_t>& program, std::vector<uint32_t> entries = {origin}) {
    if (program.empty()) return false;
    for (twin_bus& b : bus) {
      std::fill(b.ram.begin(), b.ram.end(), 0xFF);
      std::memcpy(b.ram.data(), program.data(), program.size());
      uint32_t x = 12345;
      for (uint32_t o = 0x80000; o < 0x90000; o++) b.ram[o] = uint8_t((x = x * 1103515245u + 12345u) >> 16);
    }
    if (!rec.build(bus[1].ram.data(), entries.data(), entries.size(), &stats)) return false;
    start_state(origin).put(interp);
    start_state(origin).put(native);
    return true;
  }

  // One slice of `budget` cycles on both; "" when they agree in
  // registers, cycles, device accesses and memory.
  std::string slice(int32_t budget) {
    for (sh2::cpu* c : {&interp, &native}) {
      c->st.icount = budget;
      c->execute_run();
    }
    const sh2rec::cpu_state a = sh2rec::cpu_state::of(interp), b = sh2rec::cpu_state::of(native);
    if (!(a == b)) return a.diff(b);
    if (!(bus[0].log == bus[1].log)) return "device accesses differ";
    if (bus[0].ram != bus[1].ram) {
      for (uint32_t o = 0;; o++)
        if (bus[0].ram[o] != bus[1].ram[o]) return "WRAM-H differs at " + std::to_string(o);
    }
    return {};
  }

  // Slices cycling through `budgets` until `total` cycles ran; the first
  // difference with the slice's number, or "".
  std::string run(const std::vector<int32_t>& budgets, int64_t total) {
    int64_t done = 0;
    for (size_t i = 0; done < total; i++) {
      const int32_t b = budgets[i % budgets.size()];
      const std::string d = slice(b);
      if (!d.empty()) return "slice " + std::to_string(i) + " of " + std::to_string(b) + ": " + d;
      done += b - interp.st.icount;
    }
    return {};
  }
};

// Budget patterns for the differential runs.
inline const std::vector<std::vector<int32_t>>& budget_patterns() {
  static const std::vector<std::vector<int32_t>> p = {
      {1}, {2}, {3}, {5}, {7}, {13}, {48}, {97}, {900}, {50000}, {1, 2, 3, 5, 8, 13, 21, 34}};
  return p;
}
