// Calls and returns through the frame cache, interrupts, IAC messages,
// faults and the stop on fatal errors.
#include "base/tarv.h"
#include "i960_fixture.h"

using namespace i960_regs;
using A = i960_asm;

namespace {

// Assembles short i960 programs, places them and their handlers in the test bus, and steps the CPU
// to labelled addresses to compare registers, the frame cache and memory. The nested() helper
// builds call chains deep enough to overflow the cache. Interrupt tests first set the line vectors
// and the handler table, then raise a line and see whether it is held in the CPU or posted in
// memory. The remaining tests cover messages, fatal stops, the native runner, random code and the
// instruction hook.
class I960Calls : public i960_fixture {
 protected:
  // main calls f1; fN sets r3 = N, calls f(N+1) (up to `depth`), stores r3
  // at 0x4000 + 4N and returns. `at_deepest` runs in the deepest function.
  A nested(int depth, bool flush_at_deepest) {
    A a(CODE);
    a.ctrl("call", "f1");
    a.label("done");
    // Spinning here gives run_to() a fixed place to stop once all calls have returned.
    a.ctrl("b", "done");
    for (int n = 1; n <= depth; n++) {
      a.label("f" + std::to_string(n));
      a.reg("mov", A::lit(uint32_t(n)), r3);
      if (n < depth) a.ctrl("call", "f" + std::to_string(n + 1));
      if (n == depth) {
        a.label("deepest");
        if (flush_at_deepest) a.reg("flushreg", 0, 0);
        a.label("after_flush");
      }
      // The store comes after the deeper call has returned, so the right number in memory proves
      // that this function's own r3 came back.
      a.mema("st", r3, 0x000 + 4 * uint32_t(n), g12);
      a.ctrl0("ret");
    }
    // g12 is a global register, so it holds the base through all the calls, while each call gets
    // fresh local registers.
    cpu.regs[g12] = 0x4000;
    return a;
  }
};

TEST_F(I960Calls, FiveNestedCallsSpillTheFifthFrame) {
  A a = nested(5, false);
  load(a);
  ASSERT_TRUE(run_to(a.address_of("deepest")));
  // Five callers are saved: main and f1 to f4.
  EXPECT_EQ(cpu.frame_depth, 5);
  // Four frames are cached (main, f1, f2, f3); f4's went to its own frame.
  EXPECT_EQ(cpu.frame_cache[1][r3], 1u);
  EXPECT_EQ(cpu.frame_cache[3][r3], 3u);
  // The low bits of pfp carry the return type, so they are masked off to get the frame address.
  // Register r3 is saved at 4 * r3 from it.
  const uint32_t f4_frame = cpu.regs[pfp] & ~63u;
  EXPECT_EQ(bus.peek32(f4_frame + 4 * r3), 4u);
  EXPECT_EQ(cpu.regs[fp] % 64, 0u);
  // A new frame begins with 64 bytes for its sixteen local registers, and the stack starts behind
  // them.
  EXPECT_EQ(cpu.regs[sp], cpu.regs[fp] + 64);
  ASSERT_TRUE(run_to(a.address_of("done")));
  for (uint32_t n = 1; n <= 5; n++) EXPECT_EQ(bus.peek32(0x4000 + 4 * n), n);
  EXPECT_EQ(cpu.frame_depth, 0);
  EXPECT_EQ(cpu.regs[fp], ISTACK);
}

TEST_F(I960Calls, FlushregWritesTheCacheAndReturnsReadMemory) {
  A a = nested(6, true);
  load(a);
  ASSERT_TRUE(run_to(a.address_of("deepest")));
  EXPECT_EQ(cpu.frame_depth, 6);
  step();  // flushreg costs nothing: the store after it runs in the same step
  EXPECT_EQ(cpu.frame_depth, 0);
  // The cache is no longer used: spoil it.
  for (auto& f : cpu.frame_cache)
    for (auto& r : f) r = 0xBAD;
  // The way back has to reload registers from memory: a frame still taken from the cache would
  // store 0xBAD.
  ASSERT_TRUE(run_to(a.address_of("done")));
  for (uint32_t n = 1; n <= 6; n++) EXPECT_EQ(bus.peek32(0x4000 + 4 * n), n);
  EXPECT_EQ(cpu.regs[g12], 0x4000u);
}

TEST_F(I960Calls, SystemCallAndCallx) {
  A a(CODE);
  a.reg("calls", A::lit(2), 0, 0);
  a.label("back");
  a.abs("callx", 0, 0x5100);
  a.label("done");
  a.ctrl("b", "done");
  load(a);
  A proc(0x5000);
  proc.reg("mov", A::lit(11), g0);
  proc.ctrl0("ret");
  bus.load(0x5000, proc.finish());
  A proc2(0x5100);
  proc2.reg("mov", A::lit(12), g1);
  proc2.ctrl0("ret");
  bus.load(0x5100, proc2.finish());
  // Procedure 2 has its entry 4 * 2 bytes into the list that starts at offset 48 of the table.
  bus.poke32(SYSPROC + 48 + 8, 0x5000);
  EXPECT_EQ(step(), 9);
  EXPECT_EQ(cpu.ip, 0x5000u);
  EXPECT_EQ(cpu.regs[pfp] & 7, 0u);
  ASSERT_TRUE(run_to(a.address_of("done")));
  EXPECT_EQ(cpu.regs[g0], 11u);
  EXPECT_EQ(cpu.regs[g1], 12u);
  // A supervisor entry stops the CPU.
  bus.poke32(SYSPROC + 48 + 8, 0x5002);
  load(a);
  EXPECT_NE(run_fatal().find("system calls that jump into supervisor mode aren't yet supported"), std::string::npos);
  EXPECT_TRUE(cpu.stopped);
}

TEST_F(I960Calls, LineInterruptPostedAtPriority31ThenTakenByModpc) {
  int hooks = 0;
  cpu.irq_acknowledge = [&](int line, uint32_t) {
    EXPECT_EQ(line, 0);
    hooks++;
  };
  cpu.icr = 0xFF000052;
  bus.poke32(INTTAB + 4 + 4 * 0x52, 0x6000);
  cpu.execute_set_input(0, 1);
  cpu.execute_set_input(0, 1);  // same state: nothing
  EXPECT_EQ(hooks, 1);
  EXPECT_EQ(cpu.irq_pending, 0);
  EXPECT_EQ(bus.peek32(INTTAB), 1u << 10);
  // Besides the priority bit, each vector has its own pending bit: 82 is bit 18 of the third word,
  // at offset 4 + 8.
  EXPECT_EQ(bus.peek32(INTTAB + 4 + 8), 1u << (0x52 % 32));
  cpu.execute_set_input(0, 0);  // release: posts nothing
  EXPECT_EQ(hooks, 1);

  A a(CODE);
  a.reg("modpc", 0, g1, g2);
  a.label("after");
  a.ctrl("b", "after");
  load(a);
  A h(0x6000);
  h.reg("mov", A::lit(3), g5);
  h.ctrl0("ret");
  bus.load(0x6000, h.finish());
  // g1 is the mask and g2 the new value, so just the priority field changes, from 31 to 0. That
  // lets the posted interrupt in during the same step.
  cpu.regs[g1] = 0x1F0000;
  cpu.regs[g2] = 0;
  cpu.ac = 0x1234;
  const uint32_t sp_before = cpu.regs[sp];
  EXPECT_EQ(step(), 10 + 9);
  EXPECT_EQ(cpu.regs[g2], 0x001F2002u);  // old pc
  EXPECT_EQ(cpu.ip, 0x6000u);
  EXPECT_EQ((cpu.pc >> 16) & 31, 10u);
  EXPECT_TRUE(cpu.pc & 0x2000);
  // Nested (pc bit 13 was set): the frame is built on the current stack.
  EXPECT_EQ(cpu.regs[fp], ((sp_before + 63) & ~63u) + 64);
  // Return type 7 tells `ret` to restore pc and ac from that record.
  EXPECT_EQ(cpu.regs[pfp] & 7, 7u);
  const uint32_t frame = cpu.regs[fp];
  // The saved pc already has priority 0, because modpc took effect before the interrupt was
  // entered.
  EXPECT_EQ(bus.peek32(frame - 16), 0x00002002u);
  EXPECT_EQ(bus.peek32(frame - 12), 0x1234u);
  // The record holds the vector less 8: 0x52 becomes 0x4A.
  EXPECT_EQ(bus.peek32(frame - 8), 0x4Au);
  EXPECT_EQ(bus.peek32(INTTAB), 0u);
  EXPECT_EQ(bus.peek32(INTTAB + 12), 0u);
  // Cleared so that 0x1234 after the return can only have come from the record.
  cpu.ac = 0;
  ASSERT_TRUE(run_to(a.address_of("after")));
  EXPECT_EQ(cpu.regs[g5], 3u);
  EXPECT_EQ(cpu.pc, 0x00002002u);
  EXPECT_EQ(cpu.ac, 0x1234u);
  EXPECT_EQ(cpu.frame_depth, 0);
}

TEST_F(I960Calls, PendingLevelsAreTakenHighestFirst) {
  cpu.icr = 0xFF00282A;  // line 0: vector 0x2A (level 5), line 1: 0x28... level 5 too
  cpu.icr = 0xFF006229;  // line 0: 0x29 (level 5), line 1: 0x62 (level 12)
  bus.poke32(INTTAB + 4 + 4 * 0x29, 0x6000);
  bus.poke32(INTTAB + 4 + 4 * 0x62, 0x6100);
  cpu.execute_set_input(0, 1);
  cpu.execute_set_input(1, 1);
  EXPECT_EQ(bus.peek32(INTTAB), (1u << 5) | (1u << 12));
  A a(CODE);
  a.reg("modpc", 0, g1, g2);
  a.label("after");
  a.ctrl("b", "after");
  load(a);
  A h(0x6000);
  h.reg("mov", A::lit(5), g5);
  h.ctrl0("ret");
  bus.load(0x6000, h.finish());
  A h2(0x6100);
  h2.reg("mov", A::lit(12), g6);
  h2.reg("mov", g5, g7);  // still 0: level 5 waits
  h2.ctrl0("ret");
  bus.load(0x6100, h2.finish());
  cpu.regs[g1] = 0x1F0000;
  step();
  EXPECT_EQ(cpu.ip, 0x6100u);
  // No second modpc runs, so the level 5 interrupt has to be found when the level 12 handler
  // returns.
  ASSERT_TRUE(run_to(a.address_of("after")));
  EXPECT_EQ(cpu.regs[g6], 12u);
  EXPECT_EQ(cpu.regs[g7], 0u);
  EXPECT_EQ(cpu.regs[g5], 5u);
  EXPECT_EQ(bus.peek32(INTTAB), 0u);
}

TEST_F(I960Calls, ImmediateInterrupts) {
  A a(CODE);
  a.label("spin");
  a.ctrl("b", "spin");
  load(a);
  A h(0x6000);
  h.label("h");
  h.ctrl("b", "h");
  bus.load(0x6000, h.finish());
  // Vector 0xF8 has priority 31: recorded even at priority 31.
  cpu.icr = 0xFF0000F8;
  bus.poke32(INTTAB + 4 + 4 * 0xF8, 0x6000);
  cpu.execute_set_input(0, 1);
  EXPECT_EQ(cpu.irq_pending, 1);
  EXPECT_EQ(cpu.irq_priority, 31);
  // While one is recorded, another line is posted in memory.
  cpu.icr = 0xFF0080F8;
  cpu.execute_set_input(1, 1);
  EXPECT_EQ(bus.peek32(INTTAB), 1u << 16);
  EXPECT_EQ(bus.peek32(INTTAB + 4 + 16), 1u);
  // The recorded interrupt is entered at the start of the next slice.
  run(1);
  EXPECT_EQ(cpu.irq_pending, 0);
  EXPECT_EQ(cpu.ip, 0x6000u);
  EXPECT_EQ((cpu.pc >> 16) & 31, 31u);
}

TEST_F(I960Calls, InterruptFromTheInterruptStackWhenNotInterrupted) {
  A a(CODE);
  a.label("spin");
  a.ctrl("b", "spin");
  load(a);
  cpu.pc = 0;  // priority 0, not interrupted
  cpu.regs[sp] = 0x20000;
  cpu.icr = 0xFF000080;  // level 16
  bus.poke32(INTTAB + 4 + 4 * 0x80, 0x6000);
  cpu.execute_set_input(0, 1);
  EXPECT_EQ(cpu.irq_pending, 1);
  // Recorded, but the priority rose before the next recognition point: it waits.
  cpu.pc = 20u << 16;
  run(1);
  EXPECT_EQ(cpu.irq_pending, 1);
  EXPECT_EQ(cpu.ip, CODE);
  cpu.pc = 0;
  run(1);
  EXPECT_EQ(cpu.irq_pending, 0);
  EXPECT_EQ(cpu.ip, 0x6000u);
  // Bit 13 of pc was clear, so the frame goes on the interrupt stack and not at 0x20000, where sp
  // pointed.
  EXPECT_EQ(cpu.regs[fp], ((ISTACK + 63) & ~63u) + 64);
  EXPECT_EQ(cpu.pc, (16u << 16) | 0x2002u);
  // Lines without a vector, or above 3, are ignored.
  cpu.icr = 0;
  cpu.execute_set_input(1, 1);
  cpu.execute_set_input(7, 1);
  EXPECT_EQ(bus.peek32(INTTAB), 0u);
}

TEST_F(I960Calls, IacMessages) {
  // 0x80 stores sat and prcb; 0x93 reinitialises and jumps.
  bus.load(0x3000, {0x80000000, 0x3800, 0, 0});
  bus.load(0x3100, {0x93000000, 0x111, 0x222, 0x7000});
  A a(CODE);
  a.reg("synmovq", g0, g1, 0);
  a.reg("synmovq", g0, g2, 0);
  load(a);
  // A quad move to this address is taken as a message to the CPU itself instead of a memory write.
  cpu.regs[g0] = 0xFF000010;
  cpu.regs[g1] = 0x3000;
  cpu.regs[g2] = 0x3100;
  EXPECT_EQ(step(), 12);
  EXPECT_EQ(bus.peek32(0x3800), SAT);
  EXPECT_EQ(bus.peek32(0x3804), PRCB);
  step();
  EXPECT_EQ(cpu.sat, 0x111u);
  EXPECT_EQ(cpu.prcb, 0x222u);
  // The last word of the message is the new instruction address.
  EXPECT_EQ(cpu.ip, 0x7000u);
  // An unknown kind stops the CPU.
  bus.load(0x3200, {0x42000000, 1, 2, 3});
  A b(CODE);
  b.reg("synmovq", g0, g3, 0);
  load(b);
  cpu.regs[g3] = 0x3200;
  EXPECT_NE(run_fatal().find("I960: 1000: IAC 42000000 00000001 00000002 00000003"), std::string::npos);
}

TEST_F(I960Calls, IacTestForPendingTakesPostedInterrupts) {
  cpu.icr = 0xFF000052;
  bus.poke32(INTTAB + 4 + 4 * 0x52, 0x6000);
  cpu.execute_set_input(0, 1);
  // Setting pc directly does not look for posted interrupts, so the one posted at the reset
  // priority waits for the message.
  cpu.pc = 0x2002;  // priority 0, without check
  bus.load(0x3000, {0x41000000, 0, 0, 0});
  A a(CODE);
  a.reg("synmovq", g0, g1, 0);
  load(a);
  cpu.regs[g0] = 0xFF000010;
  cpu.regs[g1] = 0x3000;
  step();
  EXPECT_EQ(cpu.ip, 0x6000u);
}

// One program and the message it should stop with. `cc` becomes the whole of ac, which decides
// whether the conditional fault instructions fire.
struct fatal_case {
  const char* name;
  std::vector<uint32_t> words;
  uint32_t cc;
  const char* message;  // empty: runs on
};

TEST_F(I960Calls, FatalStopsAndReset) {
  // The third row runs on because its condition does not hold; its second word is a branch to
  // itself, which gives the CPU something harmless to execute.
  const fatal_case cases[] = {
      {"faultno cc0", {0x18000000}, 0, "Taking the fault on a FAULT insn not yet supported\n"},
      {"faultg cc1", {0x19000000}, 1, "Taking the fault on a FAULT insn not yet supported\n"},
      {"faultno cc2", {0x18000000, 0x08000000}, 2, ""},
      {"opcode 00", {0x00000000}, 0, "I960: 1000: Unhandled 00\n"},
      {"cmpibno", {0x38000000}, 0, "I960: 1000: Unhandled 38\n"},
      {"58.5", {0x58000280}, 0, "I960: 1000: Unhandled 58.5\n"},
      {"6c.4", {0x6C000200}, 0, "I960: 1000: Unhandled 6c.4\n"},
      {"79.0", {0x79000000}, 0, "I960: 1000: Unhandled 79.0\n"},
      {"61", {0x61000000}, 0, "I960: 1000: Unhandled 61\n"},
      {"cb", {0xCB000000}, 0, "I960: 1000: Unhandled cb\n"},
      {"memb 6", {A::memb_word(0x90, 16, 6, 0, 0, 0), 0}, 0, "I960: 1000: unhandled MEMB mode 6\n"},
      {"set_ri", {A::reg_word(0x590, A::lit(1), A::lit(1), A::lit(3))}, 0, "I960: 1000: set_ri on literal?\n"},
      {"set_rif",
       {A::reg_word(0x78F, A::lit(1), A::lit(1), A::operand(9, true))},
       0,
       "I960: 1000: set_rif on literal?\n"},
      {"set_ri64", {A::reg_word(0x670, A::lit(1), A::lit(1), A::lit(3))}, 0, "I960: 1000: set_ri64 on literal?\n"},
      {"movre", {A::reg_word(0x6E1, A::lit(22), 0, A::operand(8, true))}, 0, "i960: 1000: movre to literal?\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cpu.device_reset();
    bus.load(CODE, c.words);
    cpu.ac = c.cc;
    std::jmp_buf outer;
    // Only the address matters, as nothing is saved in this buffer: the slice must set its own
    // trap and put this pointer back, whether or not it stopped.
    g_tarv_trap = &outer;
    std::string out = run_fatal(1);
    EXPECT_EQ(g_tarv_trap, &outer);
    g_tarv_trap = nullptr;
    if (!*c.message) {
      EXPECT_FALSE(cpu.stopped);
      continue;
    }
    EXPECT_EQ(out, std::string("fatal: ") + c.message);
    EXPECT_TRUE(cpu.stopped);
    EXPECT_EQ(cpu.icount, 0);
    // Later slices do nothing until the next reset.
    const uint32_t ip = cpu.ip;
    run(100);
    EXPECT_EQ(cpu.icount, 0);
    EXPECT_EQ(cpu.ip, ip);
    cpu.device_reset();
    EXPECT_FALSE(cpu.stopped);
  }
}

TEST_F(I960Calls, PowerOnClear) {
  // Every field checked below is first given a value that differs from its cleared state.
  cpu.stopped = true;
  cpu.burst_active = true;
  cpu.irq_pending = 1;
  cpu.frame_cache[2][5] = 9;
  cpu.frame_cache_addr[3] = 0x40;
  cpu.power_on_clear();
  EXPECT_FALSE(cpu.stopped);
  EXPECT_FALSE(cpu.burst_active);
  EXPECT_EQ(cpu.irq_pending, 0);
  EXPECT_EQ(cpu.frame_cache[2][5], 0u);
  EXPECT_EQ(cpu.frame_cache_addr[3], 0u);
}

TEST_F(I960Calls, UnsupportedReturnType) {
  for (uint32_t type : {1u, 2u, 6u}) {
    cpu.device_reset();
    A a(CODE);
    a.ctrl0("ret");
    load(a);
    // Frames are aligned to 64, so the low bits are free to hold the return type. Types 0 and 7
    // are the ones used by the calls and interrupts above.
    cpu.regs[pfp] = 0x4000 | type;
    EXPECT_EQ(run_fatal(), "fatal: I960: 1000: Unsupported return mode " + std::to_string(type) + "\n");
  }
}

// Division by zero and -2^31 / -1 deliver no fault: each gives its fixed
// result and the program goes on with the next instruction.
TEST_F(I960Calls, DivisionEdgesGoOn) {
  struct {
    const char* m;
    uint32_t s1, s2;
    uint32_t result, result_hi;
  } cases[] = {
      {"remo", 0, 5, 5, 0},
      {"remi", 0, 5, 5, 0},
      {"modi", 0, 0xFFFFFFF0u, 0xFFFFFFF0u, 0},
      {"divi", 0, 5, 0, 0},
      {"divo", 0, 5, 0, 0},
      {"ediv", 0, 5, 5, 0},
      {"divi", 0xFFFFFFFF, 0x80000000, 0x80000000u, 0},
      {"remi", 0xFFFFFFFF, 0x80000000, 0, 0},
      {"modi", 0xFFFFFFFF, 0x80000000, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m);
    cpu.device_reset();
    A a(CODE);
    // g0 is the divisor and g2 the dividend. For ediv, g3 is the upper half of the dividend, and
    // g4 and g5 receive remainder and quotient.
    a.reg(c.m, g0, g2, g4);
    load(a);
    cpu.regs[g0] = c.s1;
    cpu.regs[g2] = c.s2;
    cpu.regs[g3] = 0;
    // A filler that matches no expected result, so an unwritten destination shows up.
    cpu.regs[g4] = cpu.regs[g5] = 0x77;
    cpu.ac = 0x5;
    EXPECT_EQ(step(), 37);
    ASSERT_FALSE(cpu.stopped);
    EXPECT_EQ(cpu.ip, CODE + 4);
    EXPECT_EQ(cpu.regs[g4], c.result);
    if (std::string(c.m) == "ediv") {
      EXPECT_EQ(cpu.regs[g5], c.result_hi);
    }
    EXPECT_EQ(cpu.ac, 0x5u);
  }
}

// With a runtime installed the slice goes to the native runner, under the
// same trap.
TEST_F(I960Calls, RuntimeRunsTheSlice) {
  static int runs;
  // Reset here because a static keeps its value when the test is repeated in one process. It is
  // static so that the lambda needs no capture and can convert to a function pointer.
  runs = 0;
  auto* const saved = i960_device::native_execute;
  i960_device::native_execute = [](i960rec::runtime&, i960_device& d) {
    runs++;
    // Using up the count marks the slice as finished.
    d.icount = 0;
  };
  alignas(16) static char fake_runtime[16];
  cpu.runtime = reinterpret_cast<i960rec::runtime*>(fake_runtime);
  run(100);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(cpu.ip, CODE);
  i960_device::native_execute = [](i960rec::runtime&, i960_device&) {
    static const std::string message = "i960: native stop";
    tarv_fatal(message);
  };
  ::testing::internal::CaptureStderr();
  run(100);
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(cpu.stopped);
  // The function pointer is shared by all devices, so it is put back for later tests.
  i960_device::native_execute = saved;
  cpu.runtime = nullptr;
}

// Random instruction words never crash the host: each either runs or stops
// the CPU with a message (the RAM is 1 MB, mirrored, so every address is
// backed; the port answers zeros).
TEST_F(I960Calls, RandomWordsRunOrStop) {
  // A fixed seed makes a failing round repeatable.
  uint64_t seed = 99;
  auto next = [&]() {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return uint32_t(seed >> 32);
  };
  bus.cpu = nullptr;  // the port never stalls here
  int stops = 0;
  ::testing::internal::CaptureStderr();
  for (int round = 0; round < 400; round++) {
    cpu.device_reset();
    for (uint32_t i = 0; i < 64; i++) bus.poke32(CODE + 4 * i, next());
    // The stack and frame pointers keep their reset values, so the first calls build their frames
    // in the usual place.
    for (int r = 0; r < 31; r++) cpu.regs[r] = (r == sp || r == fp) ? cpu.regs[r] : next();
    for (auto& f : cpu.fpr) f = double(int32_t(next())) / 7.0;
    cpu.ac = next();
    run(2000);
    stops += cpu.stopped;
    // Random stores may have hit the tables and start-up words, so they are written again before
    // the next round resets the CPU.
    bus.poke32(SAT + 152, SYSPROC);
    bus.poke32(PRCB + 20, INTTAB);
    bus.poke32(PRCB + 24, ISTACK);
    bus.poke32(0, SAT);
    bus.poke32(4, PRCB);
    bus.poke32(12, CODE);
  }
  ::testing::internal::GetCapturedStderr();
  // Guards against a run in which no word was rejected, which would leave the stopping path
  // untested.
  EXPECT_GT(stops, 0);
}

TEST_F(I960Calls, HookSeesEveryInstruction) {
  std::vector<uint32_t> seen;
  cpu.instruction_hook = [&](uint32_t a) { seen.push_back(a); };
  A a(CODE);
  a.reg("mov", A::lit(1), g0);
  a.ctrl("call", "f");
  a.label("done");
  a.ctrl("b", "done");
  a.label("f");
  a.ctrl0("ret");
  load(a);
  // The budget is exactly the cost of the four instructions, so the final branch runs once and the
  // count ends at 0.
  run(9 + 2 + 7 + 1);
  // The order is that of execution: the function lies behind `done` in memory but is seen before
  // it.
  const std::vector<uint32_t> expected = {CODE, CODE + 4, a.address_of("f"), CODE + 8};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(cpu.icount, 0);
}

}  // namespace
