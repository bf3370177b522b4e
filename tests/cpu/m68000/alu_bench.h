// A small fixture for the arithmetic and logic instruction tests: one
// instruction at 0x1000 in supervisor mode, NOPs after it, the exception
// vectors pointing at 0x2000, and table cases run through it.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "cpu/m68000/m68k_harness.h"

namespace m68k_test {

constexpr uint32_t kAt = 0x1000;  // where each case's instruction lies

struct alu_bench {
  machine m;
  explicit alu_bench(const std::vector<uint16_t>& words, uint16_t sr = 0x2700) {
    for (uint32_t a = kAt; a < kAt + 48; a += 2) m.mem.poke16(a, 0x4E71);
    uint32_t a = kAt;
    for (uint16_t w : words) {
      m.mem.poke16(a, w);
      a += 2;
    }
    m.cpu.regs[16] = 0x8000;
    m.cpu.regs[15] = 0x7000;
    m.cpu.sr = sr;
    for (uint32_t v = 8; v < 0x30; v += 4) m.mem.poke32(v, 0x2000);
    m.program(0x2000, {0x4E71, 0x4E71});
  }
  uint32_t& d(int n) { return m.cpu.regs[n]; }
  uint32_t& a(int n) { return m.cpu.regs[n == 7 ? ((m.cpu.sr & 0x2000) ? 16 : 15) : 8 + n]; }
  uint16_t ccr() const { return m.cpu.sr & 0x1F; }
  run_result run(int max_states = 1) {
    m.boundary(kAt);
    return run_one(m, 0, max_states);
  }
  // p program space (fetches and PC-relative reads), r data read, w write
  std::string kinds() const {
    std::string k;
    for (const auto& x : m.mem.log) k += x.kind == 'w' ? 'w' : x.space == 1 ? 'p' : 'r';
    return k;
  }
  std::string trace() const {
    std::string s;
    for (const auto& x : m.mem.log) s += describe(x) + "; ";
    return s;
  }
};

// One table case: words, set-up, expected cycles and access kinds, checks.
struct alu_case {
  const char* what;
  std::vector<uint16_t> words;
  std::function<void(alu_bench&)> setup;
  int cycles;
  const char* kinds;  // nullptr: not checked
  std::function<void(alu_bench&)> check;
  uint16_t sr = 0x2700;
};

inline void run_cases(const std::vector<alu_case>& cases) {
  for (const alu_case& c : cases) {
    SCOPED_TRACE(c.what);
    alu_bench b(c.words, c.sr);
    if (c.setup) c.setup(b);
    run_result r = b.run();
    if (c.cycles >= 0) {
      EXPECT_EQ(r.cycles, c.cycles) << b.trace();
    }
    if (c.kinds) {
      EXPECT_EQ(b.kinds(), c.kinds) << b.trace();
    }
    if (c.check) c.check(b);
    // the same case resumed after every cut and refusal ends the same way
    check_resume(
        [&](machine& mm) {
          alu_bench q(c.words, c.sr);
          if (c.setup) c.setup(q);
          mm.mem.bytes = q.m.mem.bytes;
          for (int i = 0; i < 17; i++) mm.cpu.regs[i] = q.m.cpu.regs[i];
          mm.cpu.sr = q.m.cpu.sr;
          mm.boundary(kAt);
        },
        c.what, 1);
  }
}

}  // namespace m68k_test
