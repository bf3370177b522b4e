// Two i960 cores on two identical RAM buses: one runs the interpreter, the
// other native code. The code lives below ROM_SIZE (read by the translator
// as the program ROM); every page below 0x8000000 is plain memory for native
// code except SLOW_LO..SLOW_HI, which goes through the bus.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cpu/i960/i960.h"
#include "asm/i960_asm.h"
#include "cpu/i960/i960_test_bus.h"
#include "rec/i960rec.h"

struct i960_twin {
  static constexpr uint32_t SAT = 0x100, PRCB = 0x200, SYSPROC = 0x400, INTTAB = 0x600, CODE = 0x1000,
                            ROM_SIZE = 0x8000, STACK = 0x8000, SLOW_LO = 0x20000, SLOW_HI = 0x30000;

  i960_test_bus bus[2];
  std::unique_ptr<i960_device> cpu[2];
  std::unique_ptr<i960rec::runtime> rt;
  i960rec::native_stats stats;

  static uint32_t read_rom(const void* ctx, uint32_t a) {
    const auto* b = static_cast<const i960_test_bus*>(ctx);
    if (uint64_t(a) + 4 > ROM_SIZE) return 0;
    return b->peek32(a);
  }

  i960_twin() {
    for (int k = 0; k < 2; k++) {
      cpu[k] = std::make_unique<i960_device>(nullptr, "maincpu", nullptr, 25000000);
      bus[k].cpu = cpu[k].get();
      cpu[k]->bus = &bus[k];
      cpu[k]->device_start();
    }
  }

  // Lays out the system tables and the code, resets both cores and builds
  // the native code. `extra` words are written at their addresses first.
  bool load(const std::vector<uint32_t>& code, const i960rec::hints& h = {}, uint32_t origin = CODE) {
    for (auto& b : bus) {
      std::fill(b.ram.begin(), b.ram.end(), 0);
      b.poke32(0, SAT);
      b.poke32(4, PRCB);
      b.poke32(12, origin);
      b.poke32(SAT + 152, SYSPROC);
      b.poke32(PRCB + 20, INTTAB);
      b.poke32(PRCB + 24, STACK);
      b.load(origin, code);
    }
    return reset_and_build(h);
  }
  void poke(uint32_t a, uint32_t v) {
    for (auto& b : bus) b.poke32(a, v);
  }
  bool reset_and_build(const i960rec::hints& h = {}) {
    for (auto& c : cpu) c->device_reset();
    rt = std::make_unique<i960rec::runtime>(cpu[1].get());
    for (uint32_t p = 0; p < i960rec::runtime::page_count; p++) {
      const uint32_t a = p << 12;
      if (a >= SLOW_LO && a < SLOW_HI) continue;
      uint8_t* host = bus[1].ram.data() + (a & bus[1].mask);
      rt->read_pages[p] = host;
      if ((a & bus[1].mask) >= ROM_SIZE) rt->write_pages[p] = host;
    }
    cpu[1]->runtime = rt.get();
    return i960rec::build_native(*rt, read_rom, &bus[1], ROM_SIZE, h, &stats);
  }
  void run(int32_t cycles) {
    for (auto& c : cpu) {
      c->icount = cycles;
      c->execute_run();
    }
  }
  void set_input(int line, int state) {
    for (auto& c : cpu) c->execute_set_input(line, state);
  }
  // Empty string when both cores agree on every state word and all memory.
  std::string differences() const {
    std::vector<uint32_t> a, b;
    cpu[0]->state_words(a);
    cpu[1]->state_words(b);
    std::string out;
    for (size_t i = 0; i < a.size(); i++)
      if (a[i] != b[i])
        out += "word " + std::to_string(i) + ": " + std::to_string(a[i]) + " vs " + std::to_string(b[i]) + "\n";
    if (cpu[0]->stopped != cpu[1]->stopped) out += "stopped differs\n";
    if (bus[0].ram != bus[1].ram) {
      for (size_t i = 0; i < bus[0].ram.size(); i++)
        if (bus[0].ram[i] != bus[1].ram[i]) {
          out += "memory differs first at " + std::to_string(i) + "\n";
          break;
        }
    }
    if (bus[0].port_out != bus[1].port_out) out += "port output differs\n";
    if (bus[0].fifo != bus[1].fifo) out += "fifo differs\n";
    return out;
  }
};
