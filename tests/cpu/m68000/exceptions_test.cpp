// Exception processing: frames, vectors, cycles, interrupts, trace, halts.
#include <gtest/gtest.h>

#include "cpu/m68000/m68k_harness.h"

using namespace m68k_test;

namespace {

// Illegal opcode at 0x400, SSP 0x1000, handlers at 0x2000.
void illegal_setup(machine& m, uint16_t sr = 0x0000, uint32_t ssp = 0x1000) {
  m.program(0x400, {0x4AFC, 0x0000});
  for (uint32_t v = 8; v < 0x100; v += 4) m.mem.poke32(v, 0x2000);
  m.program(0x2000, {0x0000, 0x0000, 0x0000, 0x0000});
  m.cpu.regs[16] = ssp;
  m.cpu.regs[15] = 0x7000;
  m.cpu.sr = sr;
  m.boundary(0x400);
}

TEST(M68kExceptions, IllegalFrame) {
  machine m;
  illegal_setup(m);
  run_result r = run_one(m, 0, 1);
  EXPECT_EQ(r.cycles, 34);
  EXPECT_EQ(m.cpu.regs[16], 0xFFAu);
  EXPECT_EQ(m.cpu.sp_index, 16u);
  EXPECT_EQ(m.cpu.sr, 0x2000);
  EXPECT_EQ(m.mem.peek16(0xFFA), 0x0000);
  EXPECT_EQ(m.mem.peek16(0xFFC), 0x0000);
  EXPECT_EQ(m.mem.peek16(0xFFE), 0x0400);
  ASSERT_EQ(m.mem.log.size(), 7u);
  EXPECT_EQ(m.mem.log[0].address, 0xFFEu);
  EXPECT_EQ(m.mem.log[1].address, 0xFFAu);
  EXPECT_EQ(m.mem.log[2].address, 0xFFCu);
  EXPECT_EQ(m.mem.log[3].address, 0x010u);
  EXPECT_EQ(m.mem.log[4].address, 0x012u);
  EXPECT_EQ(m.mem.log[5].address, 0x2000u);
  EXPECT_EQ(m.mem.log[5].space, 1);
  EXPECT_EQ(m.cpu.pc, 0x2002u);
  EXPECT_EQ(m.cpu.au, 0x2004u);
  EXPECT_EQ(m.cpu.inst_state, 10);
}

TEST(M68kExceptions, LineAAndLineFVectors) {
  for (uint16_t op : {uint16_t(0xA123), uint16_t(0xF456)}) {
    machine m;
    illegal_setup(m);
    m.mem.poke16(0x400, op);
    m.boundary(0x400);
    run_one(m, 0, 1);
    EXPECT_EQ(m.mem.log[3].address, op < 0xF000 ? 0x028u : 0x02Cu);
  }
}

TEST(M68kExceptions, Interrupt) {
  machine m;
  illegal_setup(m, 0x2300);
  m.mem.poke16(0x400, 0x0000);  // ORI.B #0,D0
  m.mem.poke32(0x074, 0x3000);
  m.program(0x3000, {0x0000, 0x0000});
  int acks = 0, line = -1;
  m.cpu.irq_acknowledge = [&](int l, uint32_t) {
    acks++;
    line = l;
  };
  m.cpu.execute_set_input(5, 1);
  m.boundary(0x400);
  run_result r = run_one(m, 0, 2);
  ASSERT_EQ(r.state_list, (std::vector<int>{10, 4}));
  EXPECT_EQ(r.cycles, 8 + 44);
  EXPECT_EQ(acks, 1);
  EXPECT_EQ(line, 5);
  EXPECT_EQ(m.cpu.sr, 0x2504);  // Z from the ORI
  EXPECT_EQ(m.cpu.irq_request, 0u);
  EXPECT_EQ(m.cpu.pc, 0x3002u);
  bool acked = false;
  for (const auto& a : m.mem.log)
    if (a.space == 2) {
      acked = true;
      EXPECT_EQ(a.address, 0xFFFFFAu);
    }
  EXPECT_TRUE(acked);
  EXPECT_EQ(m.mem.peek16(0x1000 - 6), 0x2304);
  EXPECT_EQ(m.mem.peek32(0x1000 - 4), 0x404u);
}

TEST(M68kExceptions, LevelSevenThroughMaskAndLine32) {
  machine m;
  illegal_setup(m, 0x2700);
  m.mem.poke16(0x400, 0x0000);
  int line = -1;
  m.cpu.irq_acknowledge = [&](int l, uint32_t) { line = l; };
  m.cpu.execute_set_input(32, 1);
  m.boundary(0x400);
  run_result r = run_one(m, 0, 2);
  ASSERT_EQ(r.state_list, (std::vector<int>{10, 4}));
  EXPECT_EQ(line, 32);
  EXPECT_EQ(m.cpu.level7_latch, 0u);
  bool seen = false;
  for (const auto& a : m.mem.log) seen |= a.space == 2 && a.address == 0xFFFFFE;
  EXPECT_TRUE(seen);
  EXPECT_EQ(m.cpu.irq_request, 0u);  // no new edge: nothing more
}

TEST(M68kExceptions, RefusedAcknowledgeCallsBackOnce) {
  machine m;
  illegal_setup(m, 0x2300);
  m.mem.poke16(0x400, 0x0000);
  int acks = 0;
  m.cpu.irq_acknowledge = [&](int, uint32_t) { acks++; };
  m.cpu.execute_set_input(5, 1);
  m.boundary(0x400);
  m.mem.refuse_call = 3;  // np np of ORI, the first stack write, the ack
  run_one(m, 0, 2);
  EXPECT_EQ(acks, 1);
  EXPECT_EQ(m.cpu.sr & 0xFF00, 0x2500);
}

TEST(M68kExceptions, Trace) {
  machine m;
  illegal_setup(m, 0xA700);  // T set: the instruction is traced
  m.mem.poke16(0x400, 0x0000);
  m.mem.poke16(0x402, 0x0000);
  m.mem.poke16(0x404, 0x0000);
  m.boundary(0x400);
  run_result r = run_one(m, 0, 2);
  ASSERT_EQ(r.state_list, (std::vector<int>{10, 5}));
  EXPECT_EQ(m.cpu.sr & 0x8000, 0);
  EXPECT_EQ(m.mem.peek16(0x1000 - 6), 0xA704);
  EXPECT_EQ(m.mem.peek32(0x1000 - 4), 0x404u);  // the next instruction
  EXPECT_EQ(m.mem.log[2].address, 0xFFEu);
  EXPECT_EQ(m.cpu.next_state, 0u);

  // A pending trace at the start of an illegal-instruction exception is dropped.
  machine n;
  illegal_setup(n, 0xA700);
  r = run_one(n, 0, 2);
  EXPECT_EQ(r.state_list, (std::vector<int>{6}));
  EXPECT_EQ(n.cpu.inst_state, 10);
}

TEST(M68kExceptions, InterruptRightAfterException) {
  machine m;
  illegal_setup(m, 0x2000);
  m.cpu.execute_set_input(3, 1);
  m.cpu.irq_request = 0;  // arrived during the instruction, not yet sampled
  m.boundary(0x400);
  m.cpu.irq_request = 0;
  m.cpu.next_state = 0;
  // the level is above the mask when the illegal sequence ends
  m.cpu.update_interrupt();
  run_result r = run_one(m, 0, 2);
  EXPECT_EQ(r.state_list, (std::vector<int>{6, 4}));
}

TEST(M68kExceptions, AddressErrorFrame) {
  machine m;
  illegal_setup(m, 0x2700);
  m.program(0x400, {0x0050, 0x00FF, 0x0000});  // ORI.W #$FF,(A0) with A0 odd
  m.cpu.regs[8] = 0x3001;
  m.boundary(0x400);
  uint16_t below = m.mem.peek16(0x3000);
  run_result r = run_one(m, 0, 2);
  ASSERT_EQ(r.state_list, (std::vector<int>{20, 2}));
  EXPECT_EQ(r.cycles, 4 + 8 + 50);
  uint32_t sp = m.cpu.regs[16];
  EXPECT_EQ(sp, 0x1000u - 14);
  EXPECT_EQ(m.mem.peek16(sp), 0x0055);  // ird bits 15-5 | read, data, supervisor
  EXPECT_EQ(m.mem.peek32(sp + 2), 0x3001u);
  EXPECT_EQ(m.mem.peek16(sp + 6), 0x0050);
  EXPECT_EQ(m.mem.peek16(sp + 8), 0x2700);
  EXPECT_EQ(m.mem.peek32(sp + 10), 0x404u);
  EXPECT_EQ(m.mem.peek16(0x3000), below);
  // Write order below the old SSP: -2, -6, -4, -8, -10, -14, -12.
  std::vector<uint32_t> writes;
  for (const auto& a : m.mem.log)
    if (a.kind == 'w') writes.push_back(0x1000 - a.address);
  EXPECT_EQ(writes, (std::vector<uint32_t>{2, 6, 4, 8, 10, 14, 12}));
}

// An odd SSP: the first stack write fails without touching memory; the
// address-error sequence then fails at its own first write and the core
// halts instead of retrying for ever.
TEST(M68kExceptions, OddStackHalts) {
  machine m;
  illegal_setup(m, 0x2700, 0x1001);
  run_result r = run_one(m, 0, 4);
  EXPECT_EQ(r.state_list, (std::vector<int>{6, 2}));
  EXPECT_EQ(m.cpu.inst_state, 3);
  for (const auto& a : m.mem.log) EXPECT_NE(a.kind, 'w');
  EXPECT_EQ(m.cpu.regs[16], 0x1001u);
  m.cpu.icount = 500;
  m.cpu.execute_run();
  EXPECT_EQ(m.cpu.icount, 0);
  EXPECT_EQ(m.cpu.inst_state, 3);
  // a reset brings it back
  m.program(0, {0x0000, 0x1000, 0x0000, 0x0400});
  m.cpu.device_reset();
  m.cpu.icount = 34;
  m.cpu.execute_run();
  EXPECT_EQ(m.cpu.regs[16], 0x1000u);
  EXPECT_EQ(m.cpu.pc, 0x402u);
}

TEST(M68kExceptions, OddResetVectorHalts) {
  machine m;
  m.program(0, {0x0000, 0x1000, 0x0000, 0x0401});
  m.cpu.icount = 100;
  m.cpu.execute_run();
  EXPECT_EQ(m.cpu.inst_state, 3);
  EXPECT_EQ(m.cpu.icount, 0);
}

// An interrupt sampled at the end of an instruction that sets T keeps its
// level; the trace is not requested over it.
TEST(M68kExceptions, InterruptAndTraceTogether) {
  machine m;
  illegal_setup(m, 0x2300);
  m.program(0x400, {0x007C, 0x8000, 0x0000, 0x0000});  // ORI #$8000,SR
  m.mem.poke32(0x074, 0x3000);
  m.program(0x3000, {0x0000, 0x0000});
  m.cpu.execute_set_input(5, 1);
  m.boundary(0x400);
  run_result r = run_one(m, 0, 2);
  ASSERT_EQ(r.state_list, (std::vector<int>{27, 4}));
  bool acked = false;
  for (const auto& a : m.mem.log)
    if (a.space == 2) {
      acked = true;
      EXPECT_EQ(a.address, 0xFFFFFAu);
    }
  EXPECT_TRUE(acked);
  EXPECT_EQ(m.cpu.sr, 0x2500);
  EXPECT_EQ(m.mem.peek16(0x1000 - 6), 0xA300);  // T comes back with RTE
  EXPECT_EQ(m.cpu.inst_state, 10);              // the handler, not a trace
}

TEST(M68kExceptions, DoubleFaultSpendsTheSlice) {
  machine m;
  m.cpu.inst_state = 3;
  m.cpu.icount = 77;
  m.cpu.execute_run();
  EXPECT_EQ(m.cpu.icount, 0);
  m.cpu.inst_substate = 1;
  m.cpu.icount = 5;
  m68k_test::call_state(m.cpu, m68000_device::s_handlers_dp, 3);
  EXPECT_EQ(m.cpu.icount, 5);
}

TEST(M68kExceptions, ResumeProperty) {
  check_resume([](machine& m) { illegal_setup(m); }, "illegal", 2);
  check_resume(
      [](machine& m) {
        illegal_setup(m, 0xA700);
        m.mem.poke16(0x400, 0x0000);
        m.boundary(0x400);
      },
      "trace", 2);
  check_resume(
      [](machine& m) {
        illegal_setup(m, 0x2300);
        m.mem.poke16(0x400, 0x0000);
        m.cpu.execute_set_input(5, 1);
        m.boundary(0x400);
      },
      "interrupt", 2);
  check_resume(
      [](machine& m) {
        illegal_setup(m, 0x2700);
        m.program(0x400, {0x0050, 0x00FF, 0x0000});
        m.cpu.regs[8] = 0x3001;
        m.boundary(0x400);
      },
      "address error", 2);
  check_resume(
      [](machine& m) {
        m.program(0, {0x0000, 0x1000, 0x0000, 0x0400});
        m.program(0x400, {0x0000, 0x0000});
      },
      "reset", 1);
}

}  // namespace

namespace {

// A level raised while a lower one is acknowledged is not looked at until the
// next SR write or input change: here the handler's first instruction (an SR
// write) runs before it is taken. Only the timing shows it.
TEST(M68kExceptions, LevelRaisedDuringAcknowledgeWaits) {
  machine m;
  illegal_setup(m, 0x2000);
  m.mem.poke16(0x400, 0x0000);
  m.mem.poke32(0x070, 0x3000);
  m.program(0x3000, {0x007C, 0x0000, 0x0000, 0x0000});  // ORI #0,SR
  m.cpu.irq_acknowledge = [&](int, uint32_t) { m.cpu.execute_set_input(6, 1); };
  m.cpu.execute_set_input(4, 1);
  m.boundary(0x400);
  run_result r = run_one(m, 0, 2);
  ASSERT_EQ(r.state_list, (std::vector<int>{10, 4}));
  EXPECT_EQ(m.cpu.sr & 0x0700, 0x0400);
  EXPECT_EQ(m.cpu.irq_request, 0u);
  EXPECT_EQ(m.cpu.inst_state, 27);
  r = run_one(m, 0, 2);  // the SR write finds level 6 above mask 4
  EXPECT_EQ(r.state_list, (std::vector<int>{27, 4}));
}

}  // namespace

namespace {

// Through execute_run: the hook sees the instruction, not the interrupt or
// trace states, and curpc keeps the instruction's address while they run.
TEST(M68kExceptions, HookSkipsInterruptAndTrace) {
  machine m;
  illegal_setup(m, 0xA300);  // T set, mask 3
  m.program(0x400, {0x0000, 0x0000, 0x0000, 0x0000});
  m.mem.poke32(0x074, 0x3000);
  m.program(0x3000, {0x0000, 0x0000});
  m.cpu.execute_set_input(5, 1);
  m.boundary(0x400);
  m.cpu.next_state = 0;
  std::vector<uint32_t> seen;
  m.cpu.instruction_hook = [&](uint32_t a) { seen.push_back(a); };
  // ORI (8), then the interrupt (44), which clears T: no trace is
  // requested over it, the handler runs untraced.
  m.cpu.icount = 8 + 44;
  m.cpu.execute_run();
  EXPECT_EQ(seen, (std::vector<uint32_t>{0x400}));
  EXPECT_EQ(m.cpu.curpc, 0x400u);
  EXPECT_EQ(m.cpu.inst_substate, 16);
  m.cpu.icount = 1;
  m.cpu.execute_run();
  EXPECT_EQ(seen, (std::vector<uint32_t>{0x400, 0x3000}));
}

}  // namespace
