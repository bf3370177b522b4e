// A small fixture for hand-checked cases of the line 4, 5 and 6
// instructions: the instruction at A, NOPs after it, supervisor mode with
// SSP 0x8000 and USP 0x7000, and every exception vector on a NOP at 0x2000.
#pragma once
#include <string>
#include <vector>

#include "cpu/m68000/m68k_harness.h"

namespace m68k_test {

constexpr uint32_t A = 0x1000;

struct bench {
  machine m;
  explicit bench(std::initializer_list<uint16_t> words, uint16_t sr = 0x2700) {
    for (uint32_t a = A; a < A + 0x40; a += 2) m.mem.poke16(a, 0x4E71);
    m.program(A, words);
    m.cpu.regs[16] = 0x8000;
    m.cpu.regs[15] = 0x7000;
    m.cpu.sr = sr;
    m.cpu.update_user_super();
    for (uint32_t v = 8; v < 0x100; v += 4) m.mem.poke32(v, 0x2000);
    m.program(0x2000, {0x4E71, 0x4E71, 0x4E71});
  }
  uint32_t& d(int n) { return m.cpu.regs[n]; }
  uint32_t& a(int n) { return m.cpu.regs[n == 7 ? m.cpu.sp_index : 8 + n]; }
  uint16_t ccr() const { return uint16_t(m.cpu.sr & 0x1F); }
  // Puts the core before the instruction at A.
  void start() {
    m.cpu.update_user_super();
    m.boundary(A);
  }
  run_result run(int max_states = 1) {
    start();
    return run_one(m, 0, max_states);
  }
  // The same with a first slice of `budget` cycles (0: unlimited).
  run_result run_cycles(int budget, int max_states = 1) {
    start();
    return run_one(m, budget, max_states);
  }
  // The accesses as text: "r1 001004 4E71/FFFF; w  003000 ..."
  std::string trace() const {
    std::string s;
    for (const auto& x : m.mem.log) s += describe(x) + "; ";
    return s;
  }
  // One letter per access: p program read, r data read, w write.
  std::string kinds() const {
    std::string k;
    for (const auto& x : m.mem.log) k += x.kind == 'w' ? 'w' : (x.space == 1 ? 'p' : 'r');
    return k;
  }
  std::vector<uint32_t> addresses() const {
    std::vector<uint32_t> v;
    for (const auto& x : m.mem.log) v.push_back(x.address);
    return v;
  }
};

}  // namespace m68k_test
