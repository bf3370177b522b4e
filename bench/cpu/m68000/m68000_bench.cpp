// Emulated 68000 speed on one host core, on a sound-driver-like mix of the
// instructions built so far (immediate logic on registers and RAM, bit
// tests and changes, MOVEP to a chip's alternate bytes). The program ends in
// an illegal opcode whose vector leads back to its start, so the exception
// path is part of the mix; the stack is put back between slices as a board
// would between frames.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "cpu/m68000/m68000.h"

namespace {

class ram_bus : public m68000_bus {
 public:
  std::vector<uint8_t> ram = std::vector<uint8_t>(0x10000);
  uint16_t read(int space, uint32_t a, uint16_t) override {
    if (space == 2) return uint16_t(24 + ((a >> 1) & 7));
    a &= 0xFFFE;
    return uint16_t(ram[a] << 8 | ram[a + 1]);
  }
  void write(uint32_t a, uint16_t d, uint16_t mask) override {
    a &= 0xFFFE;
    if (mask & 0xFF00) ram[a] = uint8_t(d >> 8);
    if (mask & 0x00FF) ram[a + 1] = uint8_t(d);
  }
  uint16_t read_direct(uint32_t a) override { return read(0, a, 0xFFFF); }
  void put(uint32_t& a, uint16_t w) {
    ram[a] = uint8_t(w >> 8);
    ram[a + 1] = uint8_t(w);
    a += 2;
  }
};

void build_program(ram_bus& bus) {
  uint32_t a = 0;
  bus.put(a, 0x0000);  // SSP 0x8000
  bus.put(a, 0x8000);
  bus.put(a, 0x0000);  // start 0x400
  bus.put(a, 0x0400);
  a = 0x010;  // illegal instruction: back to the start
  bus.put(a, 0x0000);
  bus.put(a, 0x0400);
  a = 0x400;
  const uint16_t block[] = {
      0x0200, 0x00F0,          // ANDI.B #$F0,D0
      0x0040, 0x0101,          // ORI.W #$0101,D0
      0x0050, 0x0003,          // ORI.W #3,(A0)
      0x0310,                  // BTST D1,(A0)
      0x03C2,                  // BSET D1,D2
      0x0382,                  // BCLR D1,D2
      0x0319,                  // BTST D1,(A1)+
      0x0189, 0x0000,          // MOVEP.W D0,0(A1)   chip registers
      0x0290, 0x00FF, 0xFFFF,  // ANDI.L #$00FFFFFF,(A0)
      0x0368, 0x0010,          // BCHG D1,16(A0)
      0x0080, 0x0000, 0x0010,  // ORI.L #$10,D0
      0x0109, 0x0002,          // MOVEP.W 2(A1),D0
      0x0338, 0x2000,          // BTST D1,$2000.W
      0x0230, 0x00EF, 0x0004,  // ANDI.B #$EF,4(A0,D0.W)
  };
  for (int rep = 0; rep < 40; rep++)
    for (uint16_t w : block) bus.put(a, w);
  bus.put(a, 0x4AFC);  // ILLEGAL
}

void BM_m68000_mix(benchmark::State& state) {
  ram_bus bus;
  build_program(bus);
  m68000_device cpu(bus, 11289600);
  cpu.device_start();
  cpu.device_reset();
  cpu.regs[8] = 0x3000;
  cpu.regs[9] = 0x4000;
  cpu.regs[1] = 3;
  const int32_t slice = 2000;
  static bool shown = false;
  if (!shown) {
    shown = true;
    // once: how many instructions of the mix run per illegal-instruction pass
    int instructions = 0, illegal = 0;
    cpu.instruction_hook = [&](uint32_t) {
      instructions++;
      illegal += cpu.inst_state == 6;
    };
    for (int i = 0; i < 50; i++) {
      cpu.icount = slice;
      cpu.execute_run();
      if (cpu.regs[16] < 0x7000) cpu.regs[16] = 0x8000;
    }
    cpu.instruction_hook = nullptr;
    std::printf("mix: %d instructions, %d of them illegal-instruction exceptions\n", instructions, illegal);
  }
  int64_t cycles = 0;
  for (auto _ : state) {
    cpu.regs[9] = 0x4000;
    cpu.icount = slice;
    cpu.execute_run();
    cycles += slice - cpu.icount;
    if (cpu.regs[16] < 0x7000) cpu.regs[16] = 0x8000;
  }
  state.counters["emulated_MHz"] = benchmark::Counter(double(cycles) / 1e6, benchmark::Counter::kIsRate);
  state.counters["x_real"] = benchmark::Counter(double(cycles) / 11.2896e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_m68000_mix)->MinTime(0.5);

}  // namespace
