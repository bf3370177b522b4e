// The mixed synthetic loop (integer, memory, branch and call instructions)
// both i960 benchmarks run, on plain RAM as the board's fast paths are.
#pragma once
#include <cstring>
#include <vector>

#include "cpu/i960/i960.h"
#include "asm/i960_asm.h"

namespace i960_bench {

using namespace i960_regs;
using A = i960_asm;

// Gives the i960 1 MB of RAM and an endless program in it. build() writes the start-up words and
// the assembled loop through the same bus the CPU then runs on, and g0 goes up by one per pass, so
// a benchmark can count passes from it.
class ram_bus final : public tarv_bus32 {
 public:
  std::vector<uint8_t> ram = std::vector<uint8_t>(1u << 20);
  static constexpr uint32_t MASK = (1u << 20) - 1;
  uint8_t read_byte(uint32_t a) override { return ram[a & MASK]; }
  uint16_t read_word(uint32_t a) override {
    uint16_t v;
    // Addresses wrap at 1 MB and round down to the access size: a word at 0x100003 comes from
    // offset 2.
    std::memcpy(&v, &ram[a & MASK & ~1u], 2);
    return v;
  }
  uint32_t read_dword(uint32_t a) override {
    uint32_t v;
    std::memcpy(&v, &ram[a & MASK & ~3u], 4);
    return v;
  }
  void write_byte(uint32_t a, uint8_t v) override { ram[a & MASK] = v; }
  void write_word(uint32_t a, uint16_t v) override { std::memcpy(&ram[a & MASK & ~1u], &v, 2); }
  void write_dword(uint32_t a, uint32_t v) override { std::memcpy(&ram[a & MASK & ~3u], &v, 4); }
  uint16_t flags(uint32_t) override { return 1; }
  void load(uint32_t a, const std::vector<uint32_t>& words) {
    for (size_t i = 0; i < words.size(); i++) write_dword(a + uint32_t(4 * i), words[i]);
  }
};

inline void build(ram_bus& bus) {
  bus.write_dword(0, 0x100);
  bus.write_dword(4, 0x200);
  bus.write_dword(12, 0x1000);
  bus.write_dword(0x200 + 20, 0x600);
  bus.write_dword(0x200 + 24, 0x80000);
  A a(0x1000);
  a.ldconst(0x10000, g12);
  a.reg("mov", A::lit(0), g0);
  // i960_bench.cpp looks for this loop head at 0x1000 + 12, so code added above the label would
  // break its count.
  a.label("loop");
  a.reg("addo", A::lit(1), g0, g0);
  // The loop never stores at offset 0, so g1 is 0 and g2 equals g0. With g0 = 5, g3 is 20 and g4
  // is 20 & 5 = 4, so bne is taken.
  a.mema("ld", g1, 0, g12);
  a.reg("addo", g1, g0, g2);
  a.mema("st", g2, 4, g12);
  a.reg("shlo", A::lit(2), g0, g3);
  a.reg("and", g3, g2, g4);
  a.ctrl("call", "f");
  a.reg("cmpo", g0, g4);
  a.ctrl("bne", "skip");
  a.reg("mov", A::lit(3), g5);
  a.label("skip");
  a.memb("ldob", g6, 7, g12, g5, 0);
  // The target is the next instruction, so both outcomes run the same code.
  a.cobr("cmpobne", A::lit(7), g6, "inner");
  a.label("inner");
  a.reg("subo", A::lit(1), g2, g2);
  // On pass 1 g2 is 0 and the plain branch below closes the loop; on pass 2 it is 1 and this one
  // does.
  a.cobr("cmpibl", A::lit(0), g2, "loop");
  a.ctrl("b", "loop");
  a.label("f");
  a.mema("ldl", r4, 8, g12);
  a.reg("xor", r4, r5, r6);
  a.mema("stob", r6, 16, g12);
  a.reg("addo", r6, g0, r7);
  a.ctrl0("ret");
  bus.load(0x1000, a.finish());
}

}  // namespace i960_bench
