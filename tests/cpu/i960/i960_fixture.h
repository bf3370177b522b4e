// A booted i960 on a RAM test bus, with the system tables laid out:
//   0x000 boot words (SAT, PRCB, first ip)
//   0x100 SAT (+152: system procedure table at 0x400)
//   0x200 PRCB (+20 interrupt table at 0x600, +24 interrupt stack at 0x8000,
//         +40 fault table at 0x500)
//   0x1000 code
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpu/i960/i960.h"
#include "asm/i960_asm.h"
#include "i960_test_bus.h"

class i960_fixture : public ::testing::Test {
 protected:
  static constexpr uint32_t SAT = 0x100, PRCB = 0x200, SYSPROC = 0x400, FAULTS = 0x500, INTTAB = 0x600, ISTACK = 0x8000,
                            CODE = 0x1000;

  i960_test_bus bus;
  i960_device cpu{nullptr, "maincpu", nullptr, 25000000};

  void SetUp() override {
    bus.cpu = &cpu;
    cpu.bus = &bus;
    cpu.device_start();
    bus.poke32(0, SAT);
    bus.poke32(4, PRCB);
    bus.poke32(12, CODE);
    bus.poke32(SAT + 152, SYSPROC);
    bus.poke32(PRCB + 20, INTTAB);
    bus.poke32(PRCB + 24, ISTACK);
    bus.poke32(PRCB + 40, FAULTS);
    cpu.device_reset();
  }

  // Assembles at CODE (or the assembler's origin) and points ip there.
  void load(i960_asm& a, uint32_t origin = CODE) {
    bus.load(origin, a.finish());
    cpu.ip = origin;
  }

  // Runs exactly one instruction (or one attempt of it); returns its cycles.
  int step() {
    cpu.icount = 1;
    cpu.execute_run();
    return 1 - cpu.icount;
  }
  // Steps until ip reaches `address` (at most `limit` steps); true if reached.
  bool run_to(uint32_t address, int limit = 10000) {
    for (int i = 0; i < limit && !cpu.stopped; i++) {
      if (cpu.ip == address) return true;
      step();
    }
    return cpu.ip == address;
  }
  // Runs a whole slice of `cycles`.
  void run(int cycles) {
    cpu.icount = cycles;
    cpu.execute_run();
  }
  // Runs until stopped by a fatal error; returns the message printed.
  std::string run_fatal(int cycles = 1000) {
    ::testing::internal::CaptureStderr();
    run(cycles);
    return ::testing::internal::GetCapturedStderr();
  }
  uint32_t cc() const { return cpu.ac & 7; }
};
