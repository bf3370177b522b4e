// Speed of the i960 interpreter on a mixed loop of integer, memory, branch
// and call instructions. Prints emulated MIPS and the equivalent clock in
// MHz (the real part runs at 25 MHz).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "cpu/i960/i960.h"
#include "cpu/i960/i960_asm.h"

namespace {

using namespace i960_regs;
using A = i960_asm;

// Plain RAM, as the board's fast paths are.
class ram_bus final : public tarv_bus32 {
public:
  std::vector<uint8_t> ram = std::vector<uint8_t>(1u << 20);
  static constexpr uint32_t MASK = (1u << 20) - 1;
  uint8_t read_byte(uint32_t a) override { return ram[a & MASK]; }
  uint16_t read_word(uint32_t a) override {
    uint16_t v;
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

void build(ram_bus& bus) {
  bus.write_dword(0, 0x100);
  bus.write_dword(4, 0x200);
  bus.write_dword(12, 0x1000);
  bus.write_dword(0x200 + 20, 0x600);
  bus.write_dword(0x200 + 24, 0x80000);
  A a(0x1000);
  a.ldconst(0x10000, g12);
  a.reg("mov", A::lit(0), g0);
  a.label("loop");
  a.reg("addo", A::lit(1), g0, g0);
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
  a.cobr("cmpobne", A::lit(7), g6, "inner");
  a.label("inner");
  a.reg("subo", A::lit(1), g2, g2);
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

void BM_interpreter_mixed_loop(benchmark::State& state) {
  ram_bus bus;
  build(bus);
  i960_device cpu(nullptr, "maincpu", nullptr, 25000000);
  cpu.bus = &bus;
  cpu.device_start();
  cpu.device_reset();
  // Instructions per loop iteration, counted once with the hook between two
  // passes of the loop head 100 iterations apart.
  const uint32_t head = 0x1000 + 12;
  uint64_t counted = 0, heads = 0;
  cpu.instruction_hook = [&](uint32_t a) {
    if (a == head) heads++;
    if (heads >= 1 && heads <= 100) counted++;
  };
  while (heads <= 100) {
    cpu.icount = 1000;
    cpu.execute_run();
  }
  cpu.instruction_hook = nullptr;
  const double per_iteration = double(counted) / 100.0;
  const uint32_t first = cpu.regs[g0];
  int64_t cycles = 0;
  for (auto _ : state) {
    cpu.icount = 100000;
    cpu.execute_run();
    cycles += 100000 - cpu.icount;
  }
  const double iterations = double(cpu.regs[g0] - first);
  state.counters["MIPS"] = benchmark::Counter(iterations * per_iteration / 1e6, benchmark::Counter::kIsRate);
  state.counters["MHz"] = benchmark::Counter(double(cycles) / 1e6, benchmark::Counter::kIsRate);
  state.counters["x_real_25MHz"] = benchmark::Counter(double(cycles) / 25e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_interpreter_mixed_loop);

}  // namespace
