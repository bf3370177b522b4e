// The frame: decode table, execution loop, overrun, interrupt inputs, hook.
#include <gtest/gtest.h>

#include "base/tarv.h"
#include "cpu/m68000/m68k_harness.h"

using m68k_test::machine;

namespace {

// Reset vectors: SSP 0x1000, start 0x400.
void reset_vectors(machine& m) { m.program(0, {0x0000, 0x1000, 0x0000, 0x0400}); }

TEST(M68kFrame, DecodeTable) {
  machine m;
  const auto& t = m.cpu.decode_table;
  ASSERT_EQ(t.size(), 65536u);
  EXPECT_EQ(t[0x4AFC], 6);
  EXPECT_EQ(t[0xA000], 8);
  EXPECT_EQ(t[0xAFFF], 8);
  EXPECT_EQ(t[0xF000], 9);
  EXPECT_EQ(t[0xFFFF], 9);
  // A sample of the described rows.
  EXPECT_EQ(t[0x0000], 10);  // ORI.B #,D0
  EXPECT_EQ(t[0x0007], 10);
  EXPECT_EQ(t[0x0008], 6);   // ORI.B #,A0 does not exist
  EXPECT_EQ(t[0x003C], 18);  // ORI to CCR
  EXPECT_EQ(t[0x007C], 27);  // ORI to SR
  EXPECT_EQ(t[0x00B9], 35);
  EXPECT_EQ(t[0x00BA], 6);
  EXPECT_EQ(t[0x00C0], 6);   // size 3
  EXPECT_EQ(t[0x0F00], 36);  // BTST D7,D0
  EXPECT_EQ(t[0x010F], 37);  // MOVEP.W d16(A7),D0
  EXPECT_EQ(t[0x013C], 47);
  EXPECT_EQ(t[0x017A], 6);   // BCHG Dx,d16(PC) does not exist
  EXPECT_EQ(t[0x0F49], 49);  // MOVEP.L d16(A1),D7
  EXPECT_EQ(t[0x01F9], 74);
  EXPECT_EQ(t[0x0200], 75);
  EXPECT_EQ(t[0x02B9], 100);
  EXPECT_EQ(t[0x02BC], 6);
  // The packed table ascends and every described state number is right.
  const uint16_t(*p)[3] = m68000_device::s_packed_decode_table;
  int prev = 9;
  for (; p[0][1] != 0 && p[0][2] >= 10; p++) {
    EXPECT_GT(p[0][2], prev);
    prev = p[0][2];
  }
  EXPECT_EQ(p[0][0], 0xA000);
  EXPECT_EQ(p[1][0], 0xF000);
  EXPECT_EQ(p[2][1], 0);
}

TEST(M68kFrame, StartAndReset) {
  machine m;
  EXPECT_EQ(m.cpu.icount_ref, &m.cpu.icount);
  ASSERT_EQ(m.cpu.state_entries.size(), 3u);
  EXPECT_STREQ(m.cpu.state_entries[0].name, "CURPC");
  EXPECT_EQ(m.cpu.state_entries[0].index, -2);
  EXPECT_STREQ(m.cpu.state_entries[1].name, "PC");
  EXPECT_STREQ(m.cpu.state_entries[2].name, "SR");
  EXPECT_EQ(m.cpu.state_entries[2].size, 2);
  EXPECT_EQ(m.cpu.sp_index, 15u);
  EXPECT_EQ(m.cpu.inst_state, 0);
  EXPECT_EQ(m.cpu.max_instruction_cycles(), 158u);
}

// Reset through execute_run: 34 cycles, SSP and PC from the vectors.
TEST(M68kFrame, ResetSequence) {
  machine m;
  reset_vectors(m);
  m.program(0x400, {0x4AFC, 0x4AFC});
  int hook_calls = 0;
  m.cpu.instruction_hook = [&](uint32_t) { hook_calls++; };
  m.cpu.icount = 34;
  m.cpu.execute_run();
  EXPECT_EQ(m.cpu.icount, 0);
  EXPECT_EQ(m.cpu.inst_state, 0);
  EXPECT_EQ(m.cpu.inst_substate, 12);  // suspended after the last prefetch
  EXPECT_EQ(m.cpu.regs[16], 0x1000u);
  EXPECT_EQ(m.cpu.pc, 0x402u);
  EXPECT_EQ(m.cpu.sr, 0x2700);
  EXPECT_EQ(hook_calls, 0);
  ASSERT_EQ(m.mem.log.size(), 6u);
  for (const auto& a : m.mem.log) {
    EXPECT_EQ(a.kind, 'r');
    EXPECT_EQ(a.space, 1);
  }
  // The next slice chooses the next state at no cost, then runs it.
  m.cpu.icount = 1;
  m.cpu.execute_run();
  EXPECT_EQ(hook_calls, 1);
  EXPECT_EQ(m.cpu.curpc, 0x400u);
}

TEST(M68kFrame, ResetTakes34Cycles) {
  machine m;
  reset_vectors(m);
  m.program(0x400, {0x4AFC});
  m68k_test::run_result r = m68k_test::run_one(m, 0, 1);
  EXPECT_EQ(r.cycles, 34);
  EXPECT_EQ(m.cpu.inst_state, 6);
  EXPECT_EQ(m.cpu.sp_index, 16u);
  EXPECT_EQ(m.cpu.au, 0x404u);
}

TEST(M68kFrame, Overrun) {
  machine m;
  reset_vectors(m);
  m.cpu.overrun = 50;
  m.cpu.icount = 30;
  m.cpu.execute_run();
  EXPECT_EQ(m.cpu.icount, 0);
  EXPECT_EQ(m.cpu.overrun, 20);
  EXPECT_TRUE(m.mem.log.empty());

  // ORI.L #,D0 ends in internal steps: 3 cycles over a budget of 13.
  machine n;
  n.program(0x400, {0x0080, 0x1234, 0x5678, 0x4E71, 0x4E71});
  n.boundary(0x400);
  n.cpu.icount = 13;
  n.cpu.execute_run();
  EXPECT_EQ(n.cpu.icount, 0);
  EXPECT_EQ(n.cpu.overrun, 3);
  EXPECT_EQ(n.cpu.inst_substate, 0);
  EXPECT_EQ(n.cpu.regs[0], 0x12345678u);
}

TEST(M68kFrame, BudgetEdges) {
  // icount 4 before an access: made, then suspended with 2k.
  machine m;
  m.program(0x400, {0x0000, 0x0001, 0x4E71});  // ORI.B #1,D0
  m.boundary(0x400);
  m.cpu.icount = 4;
  m.cpu.execute_run();
  EXPECT_EQ(m.cpu.inst_substate, 2);
  EXPECT_EQ(m.mem.log.size(), 1u);
  EXPECT_EQ(m.cpu.regs[0], 0u);
  m.cpu.icount = 4;
  m.cpu.execute_run();
  EXPECT_EQ(m.cpu.inst_substate, 4);
  EXPECT_EQ(m.mem.log.size(), 2u);
  EXPECT_EQ(m.cpu.regs[0], 1u);

  // icount 5 before the access: goes on with 1.
  machine n;
  n.program(0x400, {0x0000, 0x0001, 0x4E71});
  n.boundary(0x400);
  n.cpu.icount = 5;
  n.cpu.inst_substate = 0;
  n.cpu.opcode = n.cpu.ird;
  m68k_test::call_state(n.cpu, m68000_device::s_handlers_df, 10);
  EXPECT_EQ(n.cpu.inst_substate, 4);  // the second access ran out
  EXPECT_EQ(n.cpu.icount, -3);
  EXPECT_EQ(n.mem.log.size(), 2u);
}

TEST(M68kFrame, ResumeAboveLargestSubstateDoesNothing) {
  machine m;
  m.program(0x400, {0x0000, 0x0001, 0x4E71});
  m.boundary(0x400);
  m.cpu.inst_substate = 5;  // ORI.B #,Dn accepts up to 4
  m.cpu.icount = 100;
  m.cpu.opcode = m.cpu.ird;
  m68k_test::call_state(m.cpu, m68000_device::s_handlers_dp, 10);
  EXPECT_EQ(m.cpu.icount, 100);
  EXPECT_EQ(m.cpu.inst_substate, 5);
  EXPECT_TRUE(m.mem.log.empty());
}

TEST(M68kFrame, InterruptInputs) {
  machine m;
  m.cpu.sr = 0x2700;
  m.cpu.execute_set_input(0, 1);
  EXPECT_EQ(m.cpu.irq_request, 0u);
  m.cpu.execute_set_input(4, 1);
  EXPECT_EQ(m.cpu.irq_request, 0u);  // masked
  m.cpu.sr = 0x2300;
  m.cpu.update_interrupt();
  EXPECT_EQ(m.cpu.irq_request, (4u << 24) | 4);
  m.cpu.sr = 0x2400;
  m.cpu.update_interrupt();
  EXPECT_EQ(m.cpu.irq_request, 0u);
  m.cpu.execute_set_input(9, 1);  // ignored
  EXPECT_EQ(m.cpu.irq_lines, 0x11u);

  // Level 7 is latched on its edge and taken with mask 7.
  m.cpu.sr = 0x2700;
  m.cpu.execute_set_input(7, 1);
  EXPECT_EQ(m.cpu.level7_latch, 1u);
  EXPECT_EQ(m.cpu.irq_request, (7u << 24) | 4);
  m.cpu.level7_latch = 0;
  m.cpu.execute_set_input(7, 1);  // still asserted: no new edge
  EXPECT_EQ(m.cpu.level7_latch, 0u);
  m.cpu.execute_set_input(7, 0);
  m.cpu.execute_set_input(32, 1);
  EXPECT_EQ(m.cpu.level7_latch, 1u);
  EXPECT_TRUE(m.cpu.level7_via_line32);
  m.cpu.execute_set_input(7, 1);
  EXPECT_FALSE(m.cpu.level7_via_line32);
}

TEST(M68kFrame, HookAndCurpc) {
  machine m;
  m.program(0x400, {0x0000, 0x0001, 0x0000, 0x0002, 0x4E71, 0x4E71});
  m.boundary(0x400);
  std::vector<uint32_t> seen;
  m.cpu.instruction_hook = [&](uint32_t a) { seen.push_back(a); };
  m.cpu.icount = 16;
  m.cpu.execute_run();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], 0x400u);
  EXPECT_EQ(seen[1], 0x404u);
  EXPECT_EQ(m.cpu.regs[0], 3u);
}

// A privileged instruction in user mode: no access, no cycles, state 7;
// the hook sees the address twice.
TEST(M68kFrame, PrivilegeViolation) {
  machine m;
  m.program(0x400, {0x007C, 0x0700, 0x4E71});
  m.mem.poke32(0x20, 0x800);
  m.program(0x800, {0x4E71, 0x4E71});
  m.cpu.regs[16] = 0x1000;
  m.cpu.sr = 0x0000;
  m.boundary(0x400);
  std::vector<uint32_t> seen;
  m.cpu.instruction_hook = [&](uint32_t a) { seen.push_back(a); };
  m.cpu.icount = 34;
  m.cpu.execute_run();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0], 0x400u);
  EXPECT_EQ(seen[1], 0x400u);
  EXPECT_EQ(m.cpu.pc, 0x802u);
  EXPECT_EQ(m.cpu.regs[16], 0x1000u - 6);
}

// A bus error raised from outside through abort_access.
TEST(M68kFrame, BusErrorFromAbort) {
  struct aborting_bus : m68k_test::bus {
    bool armed = true;
    uint16_t read(int space, uint32_t address, uint16_t mask) override {
      uint16_t v = m68k_test::bus::read(space, address, mask);
      if (armed && space == 0) {
        armed = false;
        cpu->abort_access(1);
      }
      return v;
    }
  };
  aborting_bus bus;
  m68000_device cpu(bus, 1);
  bus.cpu = &cpu;
  cpu.device_start();
  cpu.device_reset();
  bus.poke32(0x008, 0x900);
  bus.poke16(0x900, 0x4E71);
  bus.poke16(0x902, 0x4E71);
  bus.poke16(0x400, 0x0010);  // ORI.B #1,(A0)
  bus.poke16(0x402, 0x0001);
  bus.poke16(0x404, 0x4E71);
  cpu.regs[8] = 0x2000;
  cpu.regs[16] = 0x1000;
  cpu.sr = 0x2700;
  cpu.update_user_super();
  cpu.ird = cpu.ir = 0x0010;
  cpu.irc = 0x0001;
  cpu.pc = 0x402;
  cpu.au = 0x404;
  cpu.inst_state = cpu.decode_table[cpu.ird];
  cpu.icount = 64;  // the aborted read costs nothing
  cpu.execute_run();
  // np, nr (aborted), then 10 cycles and the 50 of the bus-error state; the
  // handler at 0x900 runs NOP (illegal here) from there on.
  EXPECT_EQ(cpu.regs[16], 0x1000u - 14);
  EXPECT_EQ(bus.peek16(0x1000 - 14), 0x0015);  // status: data read, supervisor
  EXPECT_EQ(bus.peek16(0x1000 - 12), 0x0000);  // address high
  EXPECT_EQ(bus.peek16(0x1000 - 10), 0x2000);  // address low
  EXPECT_EQ(bus.peek16(0x1000 - 8), 0x0010);   // instruction register
  EXPECT_EQ(bus.peek16(0x1000 - 6), 0x2700);   // SR
  EXPECT_EQ(bus.peek16(0x1000 - 2), 0x0404);   // pc low
  EXPECT_EQ(bus.peek(0x2000), 0u);             // ORI never wrote
}

}  // namespace

namespace {

// Wait cycles the bus charges during a call add to the total; a fatal
// error inside a callback stops the core for good.
TEST(M68kFrame, WaitCyclesAndFatalStop) {
  machine m;
  m.program(0x400, {0x0010, 0x0001, 0x0000, 0x0000});  // ORI.B #1,(A0)
  m.cpu.regs[8] = 0x3000;
  m.mem.wait_cycles = 1;
  m.boundary(0x400);
  m68k_test::run_result r = m68k_test::run_one(m, 0, 1);
  EXPECT_EQ(r.cycles, 16 + 4);

  machine f;
  f.program(0x400, {0x0000, 0x0001, 0x0000, 0x0000});
  f.boundary(0x400);
  f.cpu.instruction_hook = [](uint32_t) { tarv_fatal("stop"); };
  f.cpu.icount = 100;
  f.cpu.execute_run();
  EXPECT_TRUE(f.cpu.stopped);
  EXPECT_EQ(f.cpu.icount, 0);
  f.cpu.instruction_hook = nullptr;
  f.cpu.icount = 100;
  f.cpu.execute_run();
  EXPECT_EQ(f.cpu.regs[0], 0u);
  // A reset starts it again.
  reset_vectors(f);
  f.cpu.device_reset();
  EXPECT_FALSE(f.cpu.stopped);
  f.cpu.icount = 34;
  f.cpu.execute_run();
  EXPECT_EQ(f.cpu.pc, 0x402u) << "the reset sequence ran";
}

// A resume point no run can leave (a state from elsewhere) stops the core
// at once: no handler of a state past the tables runs, and a resume half
// above its largest substate, which consumes nothing, is never looped on.
TEST(M68kFrame, ResumePointOutsideTheStateTableStopsTheCore) {
  struct bad {
    const char* what;
    uint32_t state, substate, next, irq;
  };
  const bad cases[] = {
      {"a state past the tables", 1535, 0, 0, 0},
      {"the largest state number", 0xFFFF, 0, 0, 0},
      {"a substate above ORI.B #,Dn's largest", 10, 5, 0, 0},
      {"the largest substate number", 6, 0xFFFF, 0, 0},
      {"a next state past the tables", 10, 0, 1600, 0},
      {"an interrupt request past the tables", 10, 0, 0, (4u << 24) | 1535},
  };
  for (const bad& b : cases) {
    machine m;
    m.program(0x400, {0x0000, 0x0001, 0x4E71, 0x4E71});
    m.boundary(0x400);
    m.cpu.inst_state = uint16_t(b.state);
    m.cpu.inst_substate = uint16_t(b.substate);
    m.cpu.next_state = b.next;
    m.cpu.irq_request = b.irq;
    EXPECT_FALSE(m.cpu.resume_point_ok()) << b.what;
    m.cpu.icount = 100;
    testing::internal::CaptureStderr();
    m.cpu.execute_run();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(m.cpu.stopped) << b.what;
    EXPECT_EQ(m.cpu.icount, 0) << b.what;
    EXPECT_TRUE(m.mem.log.empty()) << b.what;
    EXPECT_EQ(said.rfind("fatal: 68000: ", 0), 0u) << b.what << ": " << said;
  }
  // Every point a run can leave passes: the largest substate of a state,
  // and the interrupt request as update_interrupt makes it.
  machine ok;
  ok.boundary(0x400);
  ok.cpu.inst_state = 10;
  ok.cpu.inst_substate = 4;
  ok.cpu.irq_request = (7u << 24) | 4;
  ok.cpu.next_state = 5;
  EXPECT_TRUE(ok.cpu.resume_point_ok());
}

}  // namespace

namespace {

TEST(M68kFrame, FirstClaimKeepsTheOpcode) {
  const uint16_t rows[][3] = {
      {0x6000, 0xFFFF, 900},  // 16-bit displacement form first
      {0x6000, 0xFF00, 901},  // then the 8-bit form of the same line
      {0x6100, 0xFF00, 902}, {0x0100, 0xF1F8, 903}, {0xA000, 0xF000, 8}, {0, 0, 0},
  };
  std::vector<uint16_t> t;
  m68000_device::build_decode_table(rows, t);
  EXPECT_EQ(t[0x6000], 900);
  EXPECT_EQ(t[0x6001], 901);
  EXPECT_EQ(t[0x60FF], 901);
  EXPECT_EQ(t[0x6100], 902);
  EXPECT_EQ(t[0x0F07], 903);
  EXPECT_EQ(t[0x0F08], 6);
  EXPECT_EQ(t[0xA5A5], 8);
  size_t claimed = 0;
  for (uint16_t v : t) claimed += v != 6;
  EXPECT_EQ(claimed, 256u + 256u + 64u + 4096u);
}

}  // namespace

namespace {

// Once every group is described, the table holds 1,525 instruction rows
// and the opcode census is fixed.
TEST(M68kFrame, FullTableCensus) {
  int rows = 0;
  const uint16_t(*p)[3] = m68000_device::s_packed_decode_table;
  while (p[rows][1] != 0 && p[rows][2] >= 10) rows++;
  ASSERT_EQ(rows, 1525) << "instruction rows of the decode table";
  for (int k = 0; k < rows; k++) EXPECT_EQ(p[k][2], 10 + k) << "row " << k;
  machine m;
  size_t instr = 0, a = 0, f = 0, illegal = 0;
  for (uint16_t v : m.cpu.decode_table) {
    if (v == 6)
      illegal++;
    else if (v == 8)
      a++;
    else if (v == 9)
      f++;
    else
      instr++;
  }
  EXPECT_EQ(instr, 45815u);
  EXPECT_EQ(a, 4096u);
  EXPECT_EQ(f, 4096u);
  EXPECT_EQ(illegal, 11529u);
}

}  // namespace
