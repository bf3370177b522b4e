// TST, EXT, LINK, UNLK, MOVE USP, RESET, STOP, TRAP, TRAPV, RTE, JMP, JSR,
// RTS, RTR and MOVEM: cases checked by hand (bus order, cycles, flags, the
// frames they leave, and resumption where the generic fixture does not go).
#include <gtest/gtest.h>

#include "cpu/m68000/line45_bench.h"

using namespace m68k_test;

namespace {

// ---------------------------------------------------------------- TST, EXT

TEST(M68kTst, LongFlagsFromBothWords) {
  // The values pair each word with a zero or signed partner. 0x00010000 must not set Z from its
  // empty low word, and 0x00008000 must not set N from bit 15. The expected flags all include 0x10
  // because X starts set and TST leaves it.
  struct row {
    uint32_t value;
    uint16_t ccr;
  } rows[] = {{0x00000001, 0x10}, {0x00010000, 0x10}, {0x80000000, 0x18}, {0x00000000, 0x14}, {0x00008000, 0x10}};
  for (const row& t : rows) {
    for (uint16_t op : {0x4A80, 0x4A90}) {  // TST.L D0, TST.L (A0)
      bench b({op});
      b.d(0) = t.value;
      b.a(0) = 0x3000;
      b.m.mem.poke32(0x3000, t.value);
      b.m.cpu.sr = 0x2713;  // X kept, V and C cleared
      run_result r = b.run();
      EXPECT_EQ(b.ccr(), t.ccr) << std::hex << op << " " << t.value;
      // The memory form makes three accesses of four cycles: two words of operand and the
      // prefetch.
      EXPECT_EQ(r.cycles, op == 0x4A80 ? 4 : 12);
    }
  }
}

// A byte access steps A7 by 2, which keeps the stack pointer even, and other address registers by
// 1. The mask shows which half of the bus word is used: the high lane for an even address, the low
// lane for an odd one.
TEST(M68kTst, ByteStepsAndLanes) {
  struct row {
    uint16_t op;
    int reg;  // 7: the active stack pointer
    uint32_t before, after, read;
    uint16_t mask;
  } rows[] = {
      {0x4A1F, 7, 0x8000, 0x8002, 0x8000, 0xFF00},  // TST.B (A7)+
      {0x4A18, 0, 0x3000, 0x3001, 0x3000, 0xFF00},  // TST.B (A0)+
      {0x4A27, 7, 0x8000, 0x7FFE, 0x7FFE, 0xFF00},  // TST.B -(A7)
      {0x4A10, 0, 0x3001, 0x3001, 0x3000, 0x00FF},  // TST.B (A0), odd: low lane
  };
  for (const row& t : rows) {
    bench b({t.op});
    b.a(t.reg) = t.before;
    // The two bytes differ in sign, so the flags reveal which was tested: 0x80 in the high lane
    // sets N, 0x01 in the low lane sets nothing.
    b.m.mem.poke16(t.read, 0x8001);
    b.run();
    EXPECT_EQ(b.a(t.reg), t.after) << std::hex << t.op;
    // The operand read comes before the prefetch, so it is entry 0.
    ASSERT_EQ(b.m.mem.log.size(), 2u);
    EXPECT_EQ(b.m.mem.log[0].mask, t.mask);
    EXPECT_EQ(b.ccr(), t.mask == 0xFF00 ? 0x08 : 0x00) << std::hex << t.op;
  }
}

// An odd address must stop the instruction before the bus is touched, yet the register and pc are
// left partly advanced. A predecrement is already written back at that point, while a
// postincrement is not.
TEST(M68kTst, OddWordAddressRaisesAddressError) {
  struct row {
    uint16_t op;
    uint32_t an, an_after, pc_off;
    int cycles;
  } rows[] = {
      {0x4A61, 0x3001, 0x2FFF, 4, 10},  // TST.W -(A1): decremented, pc A+4
      {0x4A99, 0x3001, 0x3001, 2, 8},   // TST.L (A1)+: unchanged, pc A+2
      {0x4AA1, 0x3001, 0x2FFD, 2, 10},  // TST.L -(A1): decremented by 4, pc A+2
  };
  for (const row& t : rows) {
    bench b({t.op});
    b.a(1) = t.an;
    run_result r = b.run();
    EXPECT_EQ(b.m.cpu.inst_state, 2) << std::hex << t.op;
    EXPECT_EQ(r.cycles, t.cycles) << std::hex << t.op;
    EXPECT_EQ(b.a(1), t.an_after);
    EXPECT_EQ(b.m.cpu.pc, A + t.pc_off);
    // The address left for the frame is the stepped one: 0x3001 - 2 = 0x2FFF for the word form and
    // 0x3001 - 4 = 0x2FFD for the long one.
    EXPECT_EQ(b.m.cpu.aob, t.an_after & 1 ? t.an_after : t.an);
    // 0x11 goes with a data read. The AddressErrors table below has 0x12 for an odd jump target
    // and 0x01 for a write.
    EXPECT_EQ(b.m.cpu.access_status, 0x11);
    EXPECT_TRUE(b.m.mem.log.empty()) << b.trace();
  }
}

// 0x8000 extends to 0xFFFF8000, of which the 24-bit bus carries 0xFF8000. Entry 0 of the log is
// the prefetch that replaces the extension word, so the operand read is entry 1.
TEST(M68kTst, AbsoluteWordIsSignExtended) {
  bench b({0x4A78, 0x8000});  // TST.W $8000.W
  b.m.mem.poke16(0xFF8000, 0x0000);
  run_result r = b.run();
  EXPECT_EQ(b.m.mem.log[1].address, 0xFF8000u);
  EXPECT_EQ(b.ccr(), 0x04);
  EXPECT_EQ(r.cycles, 12);
}

// Bit 11 of the extension word selects the whole of D1 as the index instead of its low word. The
// two paths must save different substates when the budget runs out, or a resumed instruction would
// continue in the wrong one.
TEST(M68kTst, LongIndexUsesItsOwnResumePoint) {
  for (uint16_t ext : {0x1000, 0x1800}) {  // TST.B 0(A0,D1.W) / (A0,D1.L)
    bench b({0x4A30, ext});
    b.start();
    // The handler is called directly here, so the test copies the prefetched word into opcode
    // itself.
    b.m.cpu.opcode = b.m.cpu.ird;
    b.m.cpu.icount = 6;  // the internal step and the extension-word prefetch
    m68k_test::call_state(b.m.cpu, m68000_device::s_handlers_df, b.m.cpu.inst_state);
    EXPECT_EQ(b.m.cpu.inst_substate, ext & 0x0800 ? 8 : 2);
  }
}

// The flags follow the size of the result, not the whole register: EXT.W of 0xABCD1200 leaves
// 0xABCD0000 and still sets Z, since the low word is zero. X stays set from the starting SR, while
// V and C are cleared.
TEST(M68kExt, SignExtends) {
  struct row {
    uint16_t op;
    uint32_t before, after;
    uint16_t ccr;
  } rows[] = {
      {0x4881, 0x12345680, 0x1234FF80, 0x18},                                          // EXT.W: bits 31-16 kept
      {0x4881, 0xABCD1200, 0xABCD0000, 0x14}, {0x48C1, 0x00008000, 0xFFFF8000, 0x18},  // EXT.L
      {0x48C1, 0x12347FFF, 0x00007FFF, 0x10}, {0x48C1, 0xFFFF0000, 0x00000000, 0x14},
  };
  for (const row& t : rows) {
    bench b({t.op});
    b.d(1) = t.before;
    b.m.cpu.sr = 0x2713;
    run_result r = b.run();
    EXPECT_EQ(b.d(1), t.after);
    EXPECT_EQ(b.ccr(), t.ccr);
    EXPECT_EQ(r.cycles, 4);
  }
}

// ---------------------------------------------------------------- LINK, UNLK, MOVE USP

TEST(M68kLink, FrameAndStackPointer) {
  // The push lowers SP from 0x1000 to 0xFFC, A6 takes that value, and the displacement then gives
  // 0xFFC - 8 = 0xFF4.
  bench b({0x4E56, 0xFFF8});  // LINK A6,#-8
  b.m.cpu.regs[16] = 0x1000;
  b.a(6) = 0x123456;
  run_result r = b.run();
  EXPECT_EQ(b.kinds(), "pwwp");
  EXPECT_EQ(b.m.mem.peek32(0xFFC), 0x123456u);
  EXPECT_EQ(b.m.mem.log[1].address, 0xFFCu);  // high word first
  EXPECT_EQ(b.a(6), 0xFFCu);
  EXPECT_EQ(b.m.cpu.regs[16], 0xFF4u);
  EXPECT_EQ(r.cycles, 16);
  // pc has already moved past the instruction and the first prefetched word when the first access
  // is logged, and it stays there through both pushes.
  for (const auto& x : b.m.mem.log) EXPECT_EQ(x.pc, A + 6);
}

// When A7 is its own frame register, the stored value is 0x1000, from before the decrement.
// Pushing the lowered pointer would leave 0xFFC in memory instead.
TEST(M68kLink, A7PushesItsValueFromBefore) {
  bench b({0x4E57, 0x0000});  // LINK A7,#0
  b.m.cpu.regs[16] = 0x1000;
  b.run();
  EXPECT_EQ(b.m.mem.peek32(0xFFC), 0x1000u);
  EXPECT_EQ(b.m.cpu.regs[16], 0xFFCu);
}

// SP first takes A6, 0xFFC, then rises by 4 to 0x1000 once the saved A6 has been read.
TEST(M68kUnlk, RestoresFramePointer) {
  bench b({0x4E5E});  // UNLK A6
  b.a(6) = 0xFFC;
  b.m.mem.poke32(0xFFC, 0x123456);
  run_result r = b.run();
  EXPECT_EQ(b.m.cpu.regs[16], 0x1000u);
  EXPECT_EQ(b.a(6), 0x123456u);
  EXPECT_EQ(r.cycles, 12);
  // Here the loaded value and the increment compete for the same register. The load wins, so A7 is
  // 0x4000 and not 0x5004.
  bench c({0x4E5F});  // UNLK A7: A7 ends as the long read
  c.m.cpu.regs[16] = 0x5000;
  c.m.mem.poke32(0x5000, 0x4000);
  c.run();
  EXPECT_EQ(c.m.cpu.regs[16], 0x4000u);
}

// regs[15] is the user stack pointer and regs[16] the supervisor one. The two directions are
// checked first, then the privileged opcodes are tried in user mode.
TEST(M68kMoveUsp, TransfersAndPrivilege) {
  bench b({0x4E67});  // MOVE A7,USP
  b.run();
  EXPECT_EQ(b.m.cpu.regs[15], 0x8000u);
  bench c({0x4E6F});  // MOVE USP,A7
  c.run();
  EXPECT_EQ(c.m.cpu.regs[16], 0x7000u);
  for (uint16_t op : {0x4E60, 0x4E68, 0x4E70, 0x4E72, 0x4E73}) {  // user mode: privilege violation
    // The second word is the operand of STOP. For the other opcodes it is just the following word,
    // which is not reached.
    bench u({op, 0x2700}, 0x0000);
    u.a(0) = 0x1234;
    run_result r = u.run(2);
    EXPECT_EQ(r.state_list[1], 7) << std::hex << op;
    EXPECT_EQ(r.cycles, 34) << std::hex << op;  // the exception's cycles only
    // The frame holds the address of the refused instruction itself, not of the next one. USP and
    // A0 keep their values, so neither direction of the move took effect before the violation.
    EXPECT_EQ(u.m.mem.peek32(0x7FFC), A) << std::hex << op;
    EXPECT_EQ(u.m.cpu.regs[15], 0x7000u);
    EXPECT_EQ(u.m.cpu.regs[8], 0x1234u);
  }
}

// ---------------------------------------------------------------- RESET, STOP

TEST(M68kReset, CallsTheOutputTwice) {
  // The budgets cut the instruction at different points, and 0 and 140 let it finish in one slice.
  // The two calls and the totals must not depend on where the cut falls.
  for (int budget = 0; budget <= 140; budget += 7) {
    bench b({0x4E70});
    std::vector<std::pair<int, int32_t>> calls;
    // icount counts down, so the first reading minus the second gives the cycles for which the
    // output was held: 124 of the instruction's 132.
    b.m.cpu.reset_output = [&](int v) { calls.push_back({v, b.m.cpu.icount}); };
    run_result r = b.run_cycles(budget);
    ASSERT_EQ(calls.size(), 2u) << budget;
    EXPECT_EQ(calls[0].first, 1);
    EXPECT_EQ(calls[1].first, 0);
    EXPECT_EQ(calls[0].second - calls[1].second, 124);
    // Cycles the memory recorded as lost are taken off, leaving a total that is the same for all
    // budgets.
    EXPECT_EQ(r.cycles - b.m.mem.lost, 132);
    EXPECT_EQ(b.kinds(), "p");
  }
}

// STOP loads SR, then waits in state 766 without any bus access, not even a prefetch. The new mask
// is 0, so a level 1 request is enough to leave the wait.
TEST(M68kStop, WaitsForAnInterrupt) {
  bench b({0x4E72, 0x2000});     // STOP #$2000
  b.m.mem.poke32(0x64, 0x2000);  // level 1 autovector
  b.start();
  b.m.cpu.icount = 40;
  b.m.cpu.execute_run();
  EXPECT_TRUE(b.m.mem.log.empty());
  EXPECT_EQ(b.m.cpu.inst_state, 766);
  EXPECT_EQ(b.m.cpu.sr, 0x2000);
  b.m.cpu.execute_set_input(1, 1);
  // A short slice is enough to notice the request and select state 4, the interrupt entry. The
  // larger slice after it lets the entry write its frame.
  b.m.cpu.icount = 4;
  b.m.cpu.execute_run();
  EXPECT_EQ(b.m.cpu.inst_state, 4);
  b.m.cpu.icount = 200;
  b.m.cpu.execute_run();
  EXPECT_EQ(b.m.mem.peek32(0x7FFC), A + 4);  // the address after STOP
}

TEST(M68kStop, ImmediateWithoutSupervisorAndWithTrace) {
  {
    // The instruction starts in supervisor mode, so it may load an SR with S clear, and it reaches
    // the stopped state. The violation comes on the next pass and therefore stacks A + 4, not A as
    // for a STOP begun in user mode.
    bench b({0x4E72, 0x0000});
    run_result r = b.run();
    EXPECT_EQ(r.cycles, 4);
    EXPECT_EQ(b.m.cpu.sr, 0x0000);
    EXPECT_EQ(b.m.cpu.inst_state, 766);
    run_one(b.m, 0, 3);  // the second pass: privilege violation
    EXPECT_EQ(b.m.mem.peek32(0x7FFC), A + 4);
  }
  {
    bench b({0x4E72, 0xA000});  // T from the immediate arms no trace
    b.run();
    EXPECT_EQ(b.m.cpu.next_state, 0u);
    EXPECT_EQ(b.m.cpu.inst_state, 766);
  }
  {
    // What counts is T at the start of the instruction. It was set in 0xA700, so the trace state 5
    // follows even though the loaded SR clears T.
    bench b({0x4E72, 0x2000}, 0xA700);  // begun with a trace pending
    b.run();
    EXPECT_EQ(b.m.cpu.inst_state, 5);
  }
}

// A core idle in STOP counts a slice as a run of it would (the board's
// schedule lets it eat instead of running it); an interrupt above the mask,
// a hook or the first pass (SR not yet set) make it run again.
TEST(M68kStop, IdleRunsCountAsRunsDo) {
  // Both cores reach the stopped state by really running. After that one executes its slices and
  // the other only accounts for them with idle_run, and the two must stay equal after each slice.
  bench real({0x4E72, 0x2300}), idle({0x4E72, 0x2300});  // STOP #$2300
  for (bench* b : {&real, &idle}) {
    b->start();
    EXPECT_FALSE(b->m.cpu.stop_idle()) << "before the first pass";
    b->m.cpu.icount = 5;
    b->m.cpu.execute_run();
    ASSERT_TRUE(b->m.cpu.stop_idle());
  }
  // A fixed seed gives the same slice lengths on each run, so a failing slice number can be
  // reproduced.
  uint32_t seed = 7;
  for (int slice = 0; slice < 400; ++slice) {
    seed = seed * 1103515245u + 12345u;
    const int32_t n = int32_t((seed >> 16) % 23);  // 0-22 cycles, as the board gives
    real.m.cpu.icount = n;
    real.m.cpu.execute_run();
    idle.m.cpu.idle_run(n);
    // The overrun is compared as well as icount, because an error carried from one slice to the
    // next would shift the later ones. Slices of zero cycles are among those tried.
    ASSERT_EQ(idle.m.cpu.overrun, real.m.cpu.overrun) << "slice " << slice << " of " << n;
    ASSERT_EQ(idle.m.cpu.icount, real.m.cpu.icount);
    ASSERT_EQ(idle.m.cpu.pc, real.m.cpu.pc);
    ASSERT_EQ(idle.m.cpu.sr, real.m.cpu.sr);
    ASSERT_TRUE(real.m.cpu.stop_idle());
  }
  EXPECT_TRUE(real.m.mem.log.empty());

  real.m.cpu.execute_set_input(2, 1);  // level 2: masked at 3
  EXPECT_TRUE(real.m.cpu.stop_idle());
  real.m.cpu.execute_set_input(4, 1);  // level 4 wakes it
  EXPECT_FALSE(real.m.cpu.stop_idle());
  // No input was raised on this core, so the hook alone must end its idle state.
  idle.m.cpu.instruction_hook = [](uint32_t) {};
  EXPECT_FALSE(idle.m.cpu.stop_idle());
}

// ---------------------------------------------------------------- TRAP, TRAPV, RTE

TEST(M68kTrap, FrameFromUserMode) {
  // TRAP #15 uses vector 32 + 15 = 47, at 47 * 4 = 0xBC. The frame goes to the supervisor stack
  // although the core starts in user mode.
  bench b({0x4E4F}, 0x0004);  // TRAP #15
  b.m.cpu.regs[16] = 0x1000;
  b.m.mem.poke32(0xBC, 0x2000);
  run_result r = b.run();
  EXPECT_EQ(r.cycles, 34);
  // The writes are not in address order: the low word of pc at 0xFFE, then SR at 0xFFA, then the
  // high word of pc at 0xFFC. The stacked SR is the old 0x0004, while the live one gains S and
  // becomes 0x2004.
  EXPECT_EQ(b.trace(),
            "w  000FFE 1002/FFFF; w  000FFA 0004/FFFF; w  000FFC 0000/FFFF; r0 0000BC 0000/FFFF; "
            "r0 0000BE 2000/FFFF; r1 002000 4E71/FFFF; r1 002002 4E71/FFFF; ");
  EXPECT_EQ(b.m.cpu.regs[16], 0xFFAu);
  EXPECT_EQ(b.m.cpu.regs[15], 0x7000u);
  EXPECT_EQ(b.m.cpu.sr, 0x2004);
  EXPECT_EQ(b.m.cpu.pc, 0x2002u);
}

// The trap completes first, including its jump, and the pending trace then runs as a second
// exception before any handler instruction.
TEST(M68kTrap, TraceFollowsBeforeTheHandler) {
  bench b({0x4E40}, 0xA700);  // TRAP #0 with T set
  b.m.mem.poke32(0x80, 0x2000);
  run_result r = b.run(2);
  ASSERT_EQ(r.state_list.size(), 2u);
  EXPECT_EQ(r.state_list[1], 5);
  // SR lies at the stack pointer and pc two bytes above it.
  EXPECT_EQ(b.m.mem.peek32(b.m.cpu.regs[16] + 2), 0x2000u);  // the trace stacks the handler's address
}

TEST(M68kTrapv, BothPaths) {
  {
    // With V clear the instruction is a plain four-cycle prefetch.
    bench b({0x4E76});
    run_result r = b.run();
    EXPECT_EQ(r.cycles, 4);
    EXPECT_EQ(b.m.cpu.pc, A + 4);
  }
  bench b({0x4E76}, 0x2702);
  b.m.mem.poke32(0x1C, 0x2000);
  run_result r = b.run();
  EXPECT_EQ(r.cycles, 34);
  // Unlike TRAP, the taken path prefetches once before it writes the frame. The vector read and
  // the two fetches at the handler follow.
  EXPECT_EQ(b.kinds(), "pwwwrrpp");
  EXPECT_EQ(b.m.mem.peek32(0x7FFC), A + 2);  // the next instruction
  EXPECT_EQ(b.m.mem.peek16(0x7FFA), 0x2702);
  EXPECT_EQ(b.m.cpu.pc, 0x2002u);
  check_resume(
      [](machine& m) {
        // This bench only supplies memory: its bytes bring the vectors and NOPs to the machine
        // under test, whose registers are then set by hand.
        bench b({0x4E76}, 0x2702);
        m.mem.bytes = b.m.mem.bytes;
        m.mem.poke32(0x1C, 0x2000);
        m.cpu.regs[16] = 0x8000;
        m.cpu.sr = 0x2702;
        m.boundary(A);
      },
      "TRAPV taken");
}

TEST(M68kRte, RestoresStatusAndSwitchesStacks) {
  {
    // The popped word is all ones, but SR keeps just its implemented bits, 0xA71F. T is among
    // them, so the trace state is armed for after the return.
    bench b({0x4E73});
    b.m.mem.poke16(0x8000, 0xFFFF);
    b.m.mem.poke32(0x8002, 0x2000);
    run_result r = b.run();
    EXPECT_EQ(r.cycles, 20);
    EXPECT_EQ(b.m.cpu.sr, 0xA71F);
    EXPECT_EQ(b.m.cpu.regs[16], 0x8006u);
    EXPECT_EQ(b.m.cpu.pc, 0x2002u);
    EXPECT_EQ(b.m.cpu.next_state, 5u);
  }
  {
    // The popped SR clears S, so the active pointer becomes USP. The six bytes of the frame must
    // still be taken off the supervisor stack, not the newly active one.
    bench b({0x4E73});
    b.m.mem.poke16(0x8000, 0x0000);
    b.m.mem.poke32(0x8002, 0x2000);
    b.run();
    EXPECT_EQ(b.m.cpu.sp_index, 15u);
    EXPECT_EQ(b.m.cpu.regs[16], 0x8006u);
  }
  {
    // lowering the mask below a pending level takes the interrupt at once
    bench b({0x4E73});
    // The mask drops from 7 to 0 with level 3 waiting. The new mask has to be seen before the next
    // instruction is chosen, hence state 4.
    b.m.mem.poke16(0x8000, 0x2000);
    b.m.mem.poke32(0x8002, 0x2000);
    b.m.cpu.execute_set_input(3, 1);
    b.run();
    EXPECT_EQ(b.m.cpu.inst_state, 4);
  }
}

// ---------------------------------------------------------------- JMP, JSR, RTS, RTR

TEST(M68kJsr, FetchesTheTargetBeforePushing) {
  // The target, 0x8000 - 4 = 0x7FFC, is also where the return address goes. The first fetch still
  // sees the old 0x1234, and the second, after the push, sees the low word of the return address,
  // 0x1004.
  bench b({0x4EAF, 0xFFFC});  // JSR -4(A7)
  b.m.mem.poke32(0x7FFC, 0x12345678);
  run_result r = b.run();
  EXPECT_EQ(r.cycles, 18);
  EXPECT_EQ(b.trace(), "r1 007FFC 1234/FFFF; w  007FFC 0000/FFFF; w  007FFE 1004/FFFF; r1 007FFE 1004/FFFF; ");
  EXPECT_EQ(b.m.cpu.ird, 0x1234);
  EXPECT_EQ(b.m.cpu.irc, 0x1004);
  EXPECT_EQ(b.m.cpu.regs[16], 0x7FFCu);
  EXPECT_EQ(b.m.cpu.pc, 0x7FFEu);
}

TEST(M68kJmp, TargetsAndIndex) {
  // The 8-bit displacement 0x80 is -128. With D1 = 0x0001FFFE the word index is -2, giving 0x2F7E,
  // while the long index gives 0x22F7E. The PC-relative form counts from the extension word at A +
  // 2.
  struct row {
    std::initializer_list<uint16_t> words;
    uint32_t target;
    int cycles;
  } rows[] = {
      {{0x4ED0}, 0x3000, 8},                           // JMP (A0)
      {{0x4EE8, 0xFFFE}, 0x2FFE, 10},                  // JMP -2(A0)
      {{0x4EF0, 0x1080}, 0x3000 - 128 - 2, 14},        // JMP -128(A0,D1.W), D1.W = -2
      {{0x4EF0, 0x1880}, 0x3000 - 128 + 0x1FFFE, 14},  // the whole D1
      {{0x4EF8, 0x8000}, 0xFFFF8000, 10},              // JMP $8000.W
      {{0x4EF9, 0x0012, 0x3456}, 0x123456, 12},
      {{0x4EFA, 0x0100}, A + 2 + 0x100, 10},  // JMP d16(PC)
  };
  for (const row& t : rows) {
    bench b(t.words);
    b.a(0) = 0x3000;
    b.d(1) = 0x0001FFFE;
    run_result r = b.run();
    EXPECT_EQ(r.cycles, t.cycles) << std::hex << t.target;
    // pc keeps all 32 bits, 0xFFFF8002 after JMP $8000.W, whereas the address on the bus is cut to
    // 24 bits.
    EXPECT_EQ(b.m.cpu.pc, t.target + 2) << std::hex << t.target;
    EXPECT_EQ(b.m.mem.log.back().address, (t.target + 2) & 0xFFFFFE);
  }
}

// The system byte 0x27 must survive both popped words, so RTR cannot change the mode, mask or
// trace bit. It pops six bytes, as RTE does.
TEST(M68kRtr, LoadsOnlyTheFlags) {
  for (uint16_t w : {0xFFFF, 0x0000}) {
    bench b({0x4E77}, 0x2715);
    b.m.mem.poke16(0x8000, w);
    b.m.mem.poke32(0x8002, 0x2000);
    run_result r = b.run();
    EXPECT_EQ(r.cycles, 20);
    EXPECT_EQ(b.m.cpu.sr, w ? 0x271F : 0x2700);
    EXPECT_EQ(b.m.cpu.regs[16], 0x8006u);
    EXPECT_EQ(b.m.cpu.pc, 0x2002u);
  }
}

// Both halves of the return address are popped before the odd target is noticed. SP has therefore
// moved to 0x8004, while pc still belongs to the RTS.
TEST(M68kRts, OddReturnAddress) {
  bench b({0x4E75});
  b.m.mem.poke32(0x8000, 0x2001);
  run_result r = b.run();
  EXPECT_EQ(b.m.cpu.inst_state, 2);
  EXPECT_EQ(b.m.cpu.aob, 0x2001u);
  EXPECT_EQ(b.m.cpu.access_status, 0x12);
  EXPECT_EQ(b.m.cpu.regs[16], 0x8004u);
  EXPECT_EQ(b.m.cpu.pc, A + 2);
  EXPECT_EQ(r.cycles, 16);
  bench c({0x4E75});
  c.m.mem.poke32(0x8000, 0x2000);
  EXPECT_EQ(c.run().cycles, 16);
  check_resume(
      [](machine& m) {
        m.program(A, {0x4E75});
        m.mem.poke32(0x8000, 0x2000);
        m.cpu.regs[16] = 0x8000;
        m.cpu.sr = 0x2700;
        m.boundary(A);
      },
      "RTS");
}

// What each faulting access leaves for the address-error frame.
TEST(M68kLine4, AddressErrors) {
  struct row {
    std::initializer_list<uint16_t> words;
    uint32_t a0, a6, ssp;
    uint32_t aob;
    uint16_t status;
    // The stack pointer after a fault depends on the instruction. JSR has already lowered it to
    // 0x7FFD when its push fails, whereas LINK and TRAP leave it at 0x8001. TRAP faults at 0x7FFF,
    // since its first write is at SSP - 2.
    uint32_t pc, ssp_after;
  } rows[] = {
      {{0x4ED0}, 0x3001, 0, 0x8000, 0x3001, 0x12, A + 2, 0x8000},          // JMP (A0)
      {{0x4E90}, 0x3001, 0, 0x8000, 0x3001, 0x12, A + 2, 0x8000},          // JSR (A0), odd target
      {{0x4E90}, 0x3000, 0, 0x8001, 0x7FFD, 0x01, A + 2, 0x7FFD},          // JSR (A0), odd A7
      {{0x4E56, 0x0000}, 0, 0x5000, 0x8001, 0x7FFD, 0x01, A + 6, 0x8001},  // LINK A6 with SP odd
      {{0x4E5E}, 0, 0x3001, 0x8000, 0x3001, 0x11, A + 4, 0x8000},          // UNLK A6, A6 odd
      {{0x4E40}, 0, 0, 0x8001, 0x7FFF, 0x01, A + 2, 0x8001},               // TRAP #0, SSP odd
      {{0x4E73}, 0, 0, 0x8001, 0x8001, 0x11, A + 2, 0x8001},               // RTE, SSP odd
      {{0x4E75}, 0, 0, 0x8001, 0x8001, 0x11, A + 2, 0x8001},               // RTS, A7 odd
  };
  for (const row& t : rows) {
    bench b(t.words);
    b.a(0) = t.a0;
    b.a(6) = t.a6;
    b.m.cpu.regs[16] = t.ssp;
    b.run();
    EXPECT_EQ(b.m.cpu.inst_state, 2) << std::hex << *t.words.begin();
    EXPECT_EQ(b.m.cpu.aob, t.aob) << std::hex << *t.words.begin();
    EXPECT_EQ(b.m.cpu.access_status, t.status) << std::hex << *t.words.begin();
    EXPECT_EQ(b.m.cpu.pc, t.pc) << std::hex << *t.words.begin();
    EXPECT_EQ(b.m.cpu.regs[16], t.ssp_after) << std::hex << *t.words.begin();
  }
  bench l({0x4E56, 0x0000});  // LINK: An already took the lowered stack pointer
  l.m.cpu.regs[16] = 0x8001;
  l.run();
  EXPECT_EQ(l.a(6), 0x7FFDu);
  bench u({0x4E5E});
  u.a(6) = 0x3001;
  u.run();
  EXPECT_EQ(u.a(6), 0x3001u);
  // S is set and T cleared before the first push, so the fault finds 0x2700 instead of 0xA700.
  bench t({0x4E40}, 0xA700);  // TRAP: SR already changed when the push faults
  t.m.cpu.regs[16] = 0x8001;
  t.run();
  EXPECT_EQ(t.m.cpu.sr, 0x2700);
  // The frame is fully consumed before the fetch at the odd address fails, so neither SR nor SSP
  // is rolled back.
  bench r({0x4E73});  // RTE to an odd address: SR restored, SSP moved
  r.m.mem.poke16(0x8000, 0x2015);
  r.m.mem.poke32(0x8002, 0x2001);
  r.run();
  EXPECT_EQ(r.m.cpu.inst_state, 2);
  EXPECT_EQ(r.m.cpu.aob, 0x2001u);
  EXPECT_EQ(r.m.cpu.sr, 0x2015);
  EXPECT_EQ(r.m.cpu.regs[16], 0x8006u);
  EXPECT_EQ(r.m.cpu.pc, A + 2);
  // Vector 33 lies at 33 * 4 = 0x84.
  bench v({0x4E41});  // TRAP #1 to an odd handler: pc holds the vector address
  v.m.mem.poke32(0x84, 0x2001);
  v.run();
  EXPECT_EQ(v.m.cpu.aob, 0x2001u);
  EXPECT_EQ(v.m.cpu.pc, 0x84u);
}

// ---------------------------------------------------------------- MOVEM

TEST(M68kMovem, ToMemoryOrders) {
  {
    // For predecrement the mask is reversed: bit 0 is A7 and bit 15 is D0. A7 goes first and
    // stores 0x8000, its value before the instruction, although it is also the pointer being
    // lowered.
    bench b({0x48A7, 0x8001});  // MOVEM.W D0/A7,-(A7)
    b.d(0) = 0x11112222;
    run_result r = b.run();
    EXPECT_EQ(r.cycles, 16);
    EXPECT_EQ(b.trace(), "r1 001004 4E71/FFFF; w  007FFE 8000/FFFF; w  007FFC 2222/FFFF; r1 001006 4E71/FFFF; ");
    EXPECT_EQ(b.m.cpu.regs[16], 0x7FFCu);
  }
  {
    // Bits 15 and 14 are D0 and D1. Memory is filled downwards, D1 before D0 and the low word
    // before the high one, so the registers end up in ascending order.
    bench b({0x48E0, 0xC000});  // MOVEM.L D0-D1,-(A0)
    b.a(0) = 0x3000;
    b.d(0) = 0x00010002;
    b.d(1) = 0x00030004;
    run_result r = b.run();
    EXPECT_EQ(r.cycles, 24);
    EXPECT_EQ(b.addresses(), (std::vector<uint32_t>{A + 4, 0x2FFE, 0x2FFC, 0x2FFA, 0x2FF8, A + 6}));
    EXPECT_EQ(b.m.mem.peek32(0x2FF8), 0x00010002u);
    EXPECT_EQ(b.m.mem.peek32(0x2FFC), 0x00030004u);
    EXPECT_EQ(b.a(0), 0x2FF8u);
  }
  {
    // In the other modes bit 0 is D0 and bit 8 is A0, and memory is filled upwards. A0 is stored
    // as the unchanged base.
    bench b({0x48D0, 0x0101});  // MOVEM.L D0/A0,(A0)
    b.a(0) = 0x3000;
    b.d(0) = 0xCAFEBABE;
    run_result r = b.run();
    EXPECT_EQ(r.cycles, 24);
    EXPECT_EQ(b.m.mem.peek32(0x3000), 0xCAFEBABEu);
    EXPECT_EQ(b.m.mem.peek32(0x3004), 0x3000u);
    EXPECT_EQ(b.m.mem.log[1].address, 0x3000u);  // high word first
    EXPECT_EQ(b.a(0), 0x3000u);
  }
}

TEST(M68kMovem, ToRegisters) {
  {
    // A word load is sign-extended into the whole register, replacing its upper half.
    bench b({0x4C98, 0x0001});  // MOVEM.W (A0)+,D0
    b.a(0) = 0x3000;
    b.d(0) = 0x12345678;
    b.m.mem.poke16(0x3000, 0x8000);
    run_result r = b.run();
    EXPECT_EQ(b.d(0), 0xFFFF8000u);
    EXPECT_EQ(b.a(0), 0x3002u);
    // A load makes one word read more than the list needs. That read does not count towards the
    // increment: A0 ends at 0x3002.
    EXPECT_EQ(b.kinds(), "prrp");
    EXPECT_EQ(r.cycles, 16);
  }
  {
    // A0 is both loaded and incremented. The final address, 0x3000 + 8, replaces the 0x33334444
    // that was read for it.
    bench b({0x4CD8, 0x0101});  // MOVEM.L (A0)+,D0/A0
    b.a(0) = 0x3000;
    b.m.mem.poke32(0x3000, 0x11112222);
    b.m.mem.poke32(0x3004, 0x33334444);
    run_result r = b.run();
    EXPECT_EQ(b.d(0), 0x11112222u);
    EXPECT_EQ(b.a(0), 0x3008u);
    EXPECT_EQ(b.kinds(), "prrrrrp");
    EXPECT_EQ(r.cycles, 28);
  }
  {
    // Without postincrement nothing is written back, so the loaded value stays in the base
    // register.
    bench b({0x4C90, 0x0100});  // MOVEM.W (A0),A0
    b.a(0) = 0x3000;
    b.m.mem.poke16(0x3000, 0x9000);
    b.run();
    EXPECT_EQ(b.a(0), 0xFFFF9000u);
  }
  {
    // The displacement follows the mask word, so the base is A + 4 and the data starts at A +
    // 0x14.
    bench b({0x4CFA, 0x0003, 0x0010});  // MOVEM.L d16(PC),D0-D1
    b.m.mem.poke32(A + 4 + 0x10, 0x01020304);
    b.m.mem.poke32(A + 8 + 0x10, 0x05060708);
    run_result r = b.run();
    EXPECT_EQ(b.d(0), 0x01020304u);
    EXPECT_EQ(b.d(1), 0x05060708u);
    EXPECT_EQ(r.cycles, 32);
    // Entries 0 and 1 are prefetches. The next five are four data words and the extra read, all in
    // program space because the operand is PC-relative.
    for (size_t i = 2; i < 7; i++) {
      EXPECT_EQ(b.m.mem.log[i].space, 1);
      EXPECT_EQ(b.m.mem.log[i].address, A + 0x14 + 2 * (i - 2));
    }
  }
}

// With no registers listed, a load still costs four cycles more than the store in the same mode,
// as (A0) shows with 12 against 8: the extra read is still made. A0 must not move, even in the
// predecrement and postincrement forms.
TEST(M68kMovem, EmptyMaskCycles) {
  struct row {
    std::initializer_list<uint16_t> words;
    int cycles;
  } rows[] = {
      {{0x4890, 0}, 8},        {{0x48A0, 0}, 8},        {{0x48A8, 0, 0}, 12}, {{0x48B0, 0, 0}, 14},
      {{0x48B8, 0, 0}, 12},    {{0x48B9, 0, 0, 0}, 16}, {{0x48D0, 0}, 8},     {{0x4C90, 0}, 12},
      {{0x4C98, 0}, 12},       {{0x4CA8, 0, 0}, 16},    {{0x4CB0, 0, 0}, 18}, {{0x4CB8, 0, 0}, 16},
      {{0x4CB9, 0, 0, 0}, 20}, {{0x4CFA, 0, 0}, 16},    {{0x4CFB, 0, 0}, 18}, {{0x4CD8, 0}, 12},
  };
  for (const row& t : rows) {
    bench b(t.words);
    b.a(0) = 0x3000;
    run_result r = b.run();
    EXPECT_EQ(r.cycles, t.cycles) << std::hex << *t.words.begin();
    EXPECT_EQ(b.a(0), 0x3000u);
  }
}

// One load with postincrement and one store with predecrement. Both prefetch once, then fault
// before any transfer, and the working address must not reach A0.
TEST(M68kMovem, OddAddressChangesNoRegister) {
  for (uint16_t op : {0x4CD8, 0x48E0}) {
    bench b({op, 0x00FF});
    b.a(0) = 0x3001;
    b.d(0) = 0x55;
    // If the refused read were carried out, this value would replace the 0x55 in D0.
    b.m.mem.poke32(0x3001, 0x12345678);
    b.run();
    EXPECT_EQ(b.m.cpu.inst_state, 2);
    EXPECT_EQ(b.a(0), 0x3001u);
    EXPECT_EQ(b.d(0), 0x55u);
    EXPECT_EQ(b.kinds(), "p");
  }
}

// Every MOVEM form with four registers, cut after every cycle and with
// each access refused.
TEST(M68kMovem, ResumeWithSeveralRegisters) {
  const uint16_t ops[] = {0x4890, 0x48A0, 0x48A8, 0x48B0, 0x48B8, 0x48B9, 0x48D0, 0x48E0, 0x48E8, 0x48F0,
                          0x48F8, 0x48F9, 0x4C90, 0x4C98, 0x4CA8, 0x4CB0, 0x4CB8, 0x4CB9, 0x4CBA, 0x4CBB,
                          0x4CD0, 0x4CD8, 0x4CE8, 0x4CF0, 0x4CF8, 0x4CF9, 0x4CFA, 0x4CFB};
  for (uint16_t op : ops) {
    // In the indexed forms bit 11 switches the index D0 from word to long. In the displacement
    // forms it is simply part of the offset.
    for (uint16_t ext : {0x0000, 0x0800}) {
      check_resume(
          [&](machine& m) {
            // Bytes that depend on their address make a read from a wrong place show up in the
            // registers.
            m.mem.fill = [](uint32_t a) { return uint8_t(a * 7 + 3); };
            // Setting bit 0 makes A1 the base in the address-register modes. Mask 0x8305 spreads
            // over data and address registers and, in the normal bit order, includes A1 itself.
            m.program(A, {uint16_t(op | 1), 0x8305, uint16_t(ext | 0x0010), 0x0000, 0x4E71, 0x4E71});
            // The two halves of each register differ, as in 0x22220001 for D1, so swapped or
            // repeated words are visible.
            for (int i = 0; i < 8; i++) m.cpu.regs[i] = 0x11110000u * uint32_t(i + 1) + uint32_t(i);
            m.cpu.regs[9] = 0x3000;  // A1, the base
            m.cpu.regs[16] = 0x8000;
            m.cpu.regs[15] = 0x7000;
            m.cpu.sr = 0x2700;
            m.boundary(A);
          },
          "MOVEM " + std::to_string(op));
      // Stopping at the first failing form keeps one fault from flooding the output with the
      // remaining cuts.
      if (HasFailure()) return;
    }
  }
}

}  // namespace
