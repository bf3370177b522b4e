// Hand-written cases for native code: patched code, spin loops, stops,
// indirect jumps through the code map, exceptions from the bus and code
// changes reported from inside a slice.
#include <atomic>
#include <chrono>
#include <csetjmp>
#include <cstdlib>
#include <thread>

#include "base/tarv.h"
#include "i960_twin.h"

using namespace i960_regs;
using A = i960_asm;

namespace {

// Most tests assemble a small i960 program, load it into the twin and run it in slices on the
// interpreter (core 0) and on native code (core 1), comparing both cores after a slice. Others
// probe the runtime directly: its page tables, rebuilds after a code change, the skipping of spin
// loops. The cases with a throwing or self-patching bus use a single core of their own instead of
// the twin.
class I960NativeCases : public ::testing::Test {
 protected:
  i960_twin t;

  // The budgets cycle through seven values, 30 to 36 for a budget of 30, so slices end at
  // different instructions of a loop. A failed ASSERT returns from this helper alone, not from the
  // calling test.
  void compare_slices(int n, int32_t budget) {
    for (int s = 0; s < n; s++) {
      t.run(budget + (s % 7));
      ASSERT_EQ(t.differences(), "") << "slice " << s;
    }
  }
};

TEST_F(I960NativeCases, PatchedCodeIsRebuiltOnlyWhenARecordedWordChanges) {
  A a(i960_twin::CODE);
  a.reg("mov", A::lit(0), g0);
  a.label("loop");
  a.label("add");
  a.reg("addo", A::lit(1), g0, g0);
  a.label("store");
  a.abs("st", g0, 0x30000);
  a.ctrl("b", "loop");
  ASSERT_TRUE(t.load(a.finish()));
  compare_slices(20, 30);
  void* code = t.rt->native_code;
  // Bytes no instruction covers, and a word written with its own value.
  t.rt->code_changed(0x4000, 16);
  t.rt->code_changed(a.address_of("add"), 4);
  EXPECT_EQ(t.rt->native_code, code);
  // addo 1 -> addo 3.
  const uint32_t add = a.address_of("add");
  // poke writes both buses, but native code was made from the old word and learns of the new one
  // through code_changed. Without that report core 1 would go on adding 1 while core 0 adds 3.
  t.poke(add, A::reg_word(A::opcode_of("addo"), A::lit(3), g0, g0));
  t.rt->code_changed(add, 4);
  EXPECT_NE(t.rt->native_code, code);
  compare_slices(20, 30);
  // The displacement word of a two-word instruction alone.
  code = t.rt->native_code;
  // The st takes two words, the instruction at store and its address at store + 4, so the build
  // must have recorded the second word as well.
  t.poke(a.address_of("store") + 4, 0x30010);
  t.rt->code_changed(a.address_of("store") + 4, 4);
  EXPECT_NE(t.rt->native_code, code);
  compare_slices(20, 30);
  // This needs the last slice to end outside the gap between addo and st, where g0 is one addition
  // ahead of memory. Mind that when changing the budget or the loop.
  EXPECT_EQ(t.bus[1].peek32(0x30010), t.cpu[1]->regs[g0]);
}

TEST_F(I960NativeCases, AFailedRebuildFallsBackToTheInterpreter) {
  A a(i960_twin::CODE);
  a.label("loop");
  a.label("add");
  a.reg("addo", A::lit(1), g0, g0);
  a.ctrl("b", "loop");
  ASSERT_TRUE(t.load(a.finish()));
  compare_slices(5, 40);
  t.rt->device = nullptr;  // the rebuild cannot succeed now
  t.poke(a.address_of("add"), A::reg_word(A::opcode_of("addo"), A::lit(2), g0, g0));
  testing::internal::CaptureStderr();
  t.rt->code_changed(a.address_of("add"), 4);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(i960rec::fallback_message), std::string::npos);
  EXPECT_FALSE(t.rt->native());
  const uint64_t before = t.rt->interpreted;
  compare_slices(5, 40);
  EXPECT_GT(t.rt->interpreted, before);
  EXPECT_EQ(t.cpu[1]->regs[g0] % 2, t.cpu[0]->regs[g0] % 2);
}

TEST_F(I960NativeCases, AnInstructionHookLeavesEverythingToTheInterpreter) {
  A a(i960_twin::CODE);
  a.label("loop");
  a.reg("addo", A::lit(1), g0, g0);
  a.abs("st", g0, 0x30000);
  a.ctrl("b", "loop");
  ASSERT_TRUE(t.load(a.finish()));
  int seen[2] = {0, 0};
  // The hooks go in after load, so native code exists and has to be passed over at run time.
  for (int k = 0; k < 2; k++) t.cpu[k]->instruction_hook = [&seen, k](uint32_t) { seen[k]++; };
  compare_slices(10, 25);
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(t.rt->interpreted, uint64_t(seen[1]));
}

TEST_F(I960NativeCases, MapRangeTakesWholePagesOnly) {
  i960rec::runtime rt;
  std::vector<uint8_t> mem(0x4000);
  rt.map_range(0x500800, 0x3000, mem.data(), true);  // pages 0x501 and 0x502 only
  // The range runs from 0x500800 to 0x503800 and covers only half of pages 0x500 and 0x503. Page
  // 0x501 starts 0x800 bytes into it, hence the host offset below.
  EXPECT_EQ(rt.read_pages[0x500], nullptr);
  EXPECT_EQ(rt.read_pages[0x501], mem.data() + 0x800);
  EXPECT_EQ(rt.write_pages[0x502], mem.data() + 0x1800);
  EXPECT_EQ(rt.read_pages[0x503], nullptr);
  rt.map_range(0x7FFF000, 0x2000, mem.data(), false);  // stops at 0x8000000
  EXPECT_EQ(rt.read_pages[0x7FFF], mem.data());
  EXPECT_EQ(rt.write_pages[0x7FFF], nullptr);
}

TEST_F(I960NativeCases, CodeOutsideTheRomRunsOnTheInterpreter) {
  // ROM code jumps to code in RAM (past the translated program) and back.
  A ram(0x40000);
  ram.reg("addo", A::lit(2), g0, g0);
  ram.abs("st", g0, 0x30000);
  // The return address is the label loop: the ldconst at CODE takes two words, so loop falls on
  // CODE + 8. Code added before that label would change this number.
  ram.ldconst(i960_twin::CODE + 8, g5);
  ram.memb("bx", 0, 4, g5);
  A a(i960_twin::CODE);
  a.ldconst(0, g0);
  a.label("loop");
  a.reg("addo", A::lit(1), g0, g0);
  // Branches back while 20 >= g0, so g0 first gets past it at 21. The RAM code then makes it 23,
  // and from there on each pass adds 3 and goes through RAM.
  a.cobr("cmpobge", A::lit(20), g0, "loop");
  a.ctrl_disp("b", int32_t(0x40000 - (i960_twin::CODE + 16)));
  std::vector<uint32_t> w = a.finish();
  ASSERT_TRUE(t.load(w));
  // This has to follow t.load, which zeroes all of RAM.
  for (auto& b : t.bus) b.load(0x40000, ram.finish());
  compare_slices(40, 20);
  EXPECT_GT(t.rt->interpreted, 0u);
  EXPECT_GT(t.cpu[0]->regs[g0], 20u);
  EXPECT_EQ(t.rt->prog->insns.count(0x40000), 0u);
}

TEST_F(I960NativeCases, PlainPagesAreReadDirectlyAndTheRestThroughTheBus) {
  struct {
    const char* what;
    uint32_t address;
    uint64_t dword_reads, byte_reads;
  } cases[] = {{"plain page", 0x30010, 0, 0},
               {"at 0x8000000 and above", 0x8030010, 1, 0},
               {"page without host memory", i960_twin::SLOW_LO + 16, 1, 0},
               {"misaligned", 0x30011, 0, 4}};
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    A a(i960_twin::CODE);
    a.abs("ld", g0, c.address);
    a.label("end");
    a.ctrl("b", "end");
    ASSERT_TRUE(t.load(a.finish()));
    // Written after load, which clears RAM. The misaligned read at 0x30011 takes bytes from both
    // words, so both are filled.
    t.poke(0x30010, 0x11223344);
    t.poke(0x30014, 0x55667788);
    t.poke(i960_twin::SLOW_LO + 16, 0x99AABBCC);
    for (auto& b : t.bus) b.reset_counts();
    t.run(4);
    EXPECT_EQ(t.differences(), "");
    EXPECT_EQ(t.bus[1].dword_reads, c.dword_reads);
    EXPECT_EQ(t.bus[1].byte_reads, c.byte_reads);
    EXPECT_EQ(t.cpu[1]->regs[g0], t.cpu[0]->regs[g0]);
  }
}

TEST_F(I960NativeCases, AnEmptyProgramStillBuilds) {
  i960rec::runtime rt(t.cpu[1].get());
  i960rec::native_stats st;
  // With a ROM size of 0 there is nothing to translate, yet the build succeeds and still produces
  // some code.
  ASSERT_TRUE(i960rec::build_native(rt, i960_twin::read_rom, &t.bus[1], 0, {}, &st));
  EXPECT_EQ(st.function_count, 0u);
  EXPECT_EQ(st.instruction_count, 0u);
  EXPECT_GT(st.code_bytes, 0u);
  i960rec::runtime no_device;
  EXPECT_FALSE(i960rec::build_native(no_device, i960_twin::read_rom, &t.bus[1], 0, {}, nullptr));
}

TEST_F(I960NativeCases, SpinLoopsSkipTheirWaitingAndStillMatch) {
  for (bool calls : {false, true}) {
    SCOPED_TRACE(calls ? "handler calls" : "inline");
    if (calls) setenv("ZK2_REC_CALLS", "1", 1);
    A a(i960_twin::CODE);
    a.reg("mov", A::lit(0), g1);
    a.label("poll");
    // Waits while 0x30000 is zero. After a poke the program adds one to g1, puts 0x30000 back to
    // zero and waits again, so four rounds bring g1 to 4.
    a.abs("ld", g0, 0x30000);
    a.reg("cmpo", A::lit(0), g0, 0);
    a.ctrl("be", "poll");
    a.reg("addo", A::lit(1), g1, g1);
    a.abs("st", g1, 0x30004);
    a.abs("st", g1, 0x30000);
    a.reg("mov", A::lit(0), g0);
    a.abs("st", g0, 0x30000);
    a.ctrl("b", "poll");
    const bool built = t.load(a.finish());
    // Unset before the assertion, so a failed build does not leave later tests in this mode.
    unsetenv("ZK2_REC_CALLS");
    ASSERT_TRUE(built);
    ASSERT_EQ(t.rt->prog->spin_loops.size(), 1u);
    EXPECT_EQ(t.rt->prog->spin_loops.begin()->second.cycles, 6u);
    for (int round = 0; round < 4; round++) {
      compare_slices(10, 1000 + 37 * round);
      if (HasFatalFailure()) return;
      t.poke(0x30000, 1);
      compare_slices(5, 13);
    }
    EXPECT_EQ(t.rt->interpreted, 0u);
    EXPECT_GT(t.cpu[1]->regs[g1], 3u);
  }
}

TEST_F(I960NativeCases, SpinSkipLeavesAtMostOneIteration) {
  A a(i960_twin::CODE);
  a.label("poll");
  a.abs("ld", g0, 0x30000);
  a.reg("cmpo", A::lit(0), g0, 0);
  a.ctrl("be", "poll");
  ASSERT_TRUE(t.load(a.finish()));
  const i960rec::spin_loop& loop = t.rt->prog->spin_loops.begin()->second;
  struct {
    // Whole iterations of 6 cycles are taken off while more than 6 remain, which leaves 1 to 6.
    // From 100, 16 iterations (96 cycles) go and 4 stay; from 12 one goes and 6 stay, so skipping
    // alone does not use up the budget.
    int32_t budget, left;
  } cases[] = {{100, 4}, {6, 6}, {5, 5}, {7, 1}, {12, 6}, {13, 1}};
  for (auto c : cases) {
    t.cpu[1]->icount = c.budget;
    i960rec::spin_skip(t.cpu[1].get(), 6, &loop);
    EXPECT_EQ(t.cpu[1]->icount, c.left) << c.budget;
  }
  // A polled address on a bus page is never skipped.
  i960rec::spin_loop slow = loop;
  // The copy is changed because loop refers to the entry inside the runtime's own program.
  slow.addresses = {i960_twin::SLOW_LO + 8};
  t.cpu[1]->icount = 100;
  i960rec::spin_skip(t.cpu[1].get(), 6, &slow);
  EXPECT_EQ(t.cpu[1]->icount, 100);
}

TEST_F(I960NativeCases, FatalErrorsStopBothCoresAlike) {
  struct {
    const char* what;
    uint32_t word;
  } cases[] = {
      {"literal destination (handler)", A::reg_word(A::opcode_of("mov"), A::lit(1), 0, A::lit(3))},
      {"unknown opcode (interpreter)", 0x61000000},
      {"fault", 0x1A000000},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    A a(i960_twin::CODE);
    a.reg("addo", A::lit(1), g0, g0);
    a.reg("cmpo", A::lit(0), A::lit(0), 0);
    a.ctrl0("faultl");  // the condition code is "equal": no fault
    a.ctrl0("faultno");
    a.word(c.word);
    a.ctrl("b", "x");
    a.label("x");
    ASSERT_TRUE(t.load(a.finish()));
    testing::internal::CaptureStderr();
    t.run(100);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(t.cpu[0]->stopped);
    EXPECT_EQ(t.differences(), "");
    EXPECT_NE(err.find("fatal: "), std::string::npos);
    // A stopped core still has to use up its budget, so icount must end at 0.
    t.run(100);
    EXPECT_EQ(t.cpu[1]->icount, 0);
    // The runtime is not left locked.
    t.rt->code_changed(i960_twin::CODE, 4);
    for (auto& cpu : t.cpu) cpu->device_reset();
    EXPECT_FALSE(t.cpu[1]->stopped);
  }
}

TEST_F(I960NativeCases, IndirectJumpsFollowTheCodeMap) {
  A a(i960_twin::CODE);
  a.label("top");
  // The low bit of g1 picks the way: even values reach t2 through jump2, odd ones t1 through jump.
  a.reg("and", A::lit(1), g1, g2);
  a.reg("addo", A::lit(1), g1, g1);
  a.cobr("cmpobe", A::lit(0), g2, "even");
  a.ldconst(0, g3);  // patched to the odd target
  a.label("jump");
  a.memb("bx", 0, 4, g3);
  a.label("even");
  a.ldconst(0, g3);
  a.label("jump2");
  a.memb("bx", 0, 4, g3);
  a.label("t1");
  a.reg("addo", A::lit(5), g4, g4);
  a.ctrl("b", "top");
  a.label("t2");
  a.reg("subo", A::lit(2), g4, g4);
  a.abs("st", g4, 0x30000);
  a.ctrl("b", "top");
  std::vector<uint32_t> w = a.finish();
  const uint32_t t1 = a.address_of("t1"), t2 = a.address_of("t2");
  // The ldconst fills the two words before the bx, the second being the constant. With jump at
  // CODE + 0x14 it starts at word 3, so word 4 receives t1. The targets are known only after
  // finish.
  w[(a.address_of("jump") - 8 - i960_twin::CODE) / 4 + 1] = t1;
  w[(a.address_of("jump2") - 8 - i960_twin::CODE) / 4 + 1] = t2;
  ASSERT_TRUE(t.load(w));
  compare_slices(30, 50);
  const uint64_t without = t.rt->interpreted;
  EXPECT_GT(without, 0u);
  i960rec::hints h;
  h.edges[a.address_of("jump")] = {t1};
  h.edges[a.address_of("jump2")] = {t2};
  // load makes a new runtime, so the count of interpreted steps checked below belongs to the
  // hinted build alone.
  ASSERT_TRUE(t.load(w, h));
  EXPECT_EQ(t.rt->prog->jump_targets.size(), 2u);
  compare_slices(30, 50);
  EXPECT_EQ(t.rt->interpreted, 0u);
}

// A bus that throws at one address and reports a code change at another.
class hostile_bus : public i960_test_bus {
 public:
  i960rec::runtime* rt = nullptr;
  static constexpr uint32_t THROW_AT = 0x20100, PATCH_AT = 0x20200;
  uint32_t read_dword(uint32_t a) override {
    if (a == THROW_AT) throw std::runtime_error("bus failure");
    return i960_test_bus::read_dword(a);
  }
  // The new word is in memory before the report, because a rebuild reads it from there.
  // code_changed is called here from within the running slice.
  void write_dword(uint32_t a, uint32_t v) override {
    if (a == PATCH_AT && rt) {
      poke32(i960_twin::CODE, v);
      rt->code_changed(i960_twin::CODE, 4);
    }
    i960_test_bus::write_dword(a, v);
  }
};

uint32_t read_hostile(const void* ctx, uint32_t a) {
  return a + 4 <= i960_twin::ROM_SIZE ? static_cast<const hostile_bus*>(ctx)->peek32(a) : 0;
}

// One core on the hostile bus, booted like those of the twin. bus, cpu and rt are tied together by
// pointers, so an object must not be copied or moved.
struct hostile_cpu {
  hostile_bus bus;
  i960_device cpu{nullptr, "maincpu", nullptr, 25000000};
  i960rec::runtime rt{&cpu};
  explicit hostile_cpu(const std::vector<uint32_t>& code) {
    bus.cpu = &cpu;
    bus.rt = &rt;
    cpu.bus = &bus;
    cpu.device_start();
    bus.poke32(4, i960_twin::PRCB);
    bus.poke32(12, i960_twin::CODE);
    bus.poke32(i960_twin::PRCB + 24, i960_twin::STACK);
    bus.load(i960_twin::CODE, code);
    cpu.device_reset();
    // Page 0x20, which holds THROW_AT and PATCH_AT, is left without host memory; otherwise native
    // code would bypass the overridden bus methods.
    for (uint32_t p = 0x30; p < 0x100; p++) rt.read_pages[p] = rt.write_pages[p] = bus.ram.data() + (p << 12);
    cpu.runtime = &rt;
  }
};

TEST_F(I960NativeCases, AnExceptionFromTheBusStopsTheCpu) {
  A a(i960_twin::CODE);
  a.abs("ld", g0, hostile_bus::THROW_AT);
  a.ctrl("b", "x");
  a.label("x");
  hostile_cpu h(a.finish());
  ASSERT_TRUE(i960rec::build_native(h.rt, read_hostile, &h.bus, i960_twin::ROM_SIZE, {}, nullptr));
  testing::internal::CaptureStderr();
  h.cpu.icount = 100;
  h.cpu.execute_run();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(h.cpu.stopped);
  EXPECT_NE(err.find("bus failure"), std::string::npos) << err;
}

// Where the interpreter takes the step (here all of them, under a hook),
// the exception stops the CPU the same way, and the runtime is left free:
// no trap of the slice left set, and the next slice is not shut out.
TEST_F(I960NativeCases, AnExceptionFromTheBusInAnInterpretedStepFreesTheRuntime) {
  A a(i960_twin::CODE);
  a.abs("ld", g0, hostile_bus::THROW_AT);
  a.ctrl("b", "x");
  a.label("x");
  a.ctrl("b", "x");
  hostile_cpu h(a.finish());
  ASSERT_TRUE(i960rec::build_native(h.rt, read_hostile, &h.bus, i960_twin::ROM_SIZE, {}, nullptr));
  h.cpu.instruction_hook = [](uint32_t) {};
  std::jmp_buf* const before = g_tarv_trap;
  testing::internal::CaptureStderr();
  h.cpu.icount = 100;
  h.cpu.execute_run();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(h.cpu.stopped);
  EXPECT_NE(err.find("fatal: I960: exception from the bus: bus failure"), std::string::npos) << err;
  EXPECT_EQ(g_tarv_trap, before);
  // The next slice, started again, and a code change take the lock.
  h.cpu.device_reset();
  h.cpu.instruction_hook = nullptr;
  // Moves the load to 0x20200, so it no longer throws. That is PATCH_AT, where only writes are
  // special.
  h.bus.poke32(i960_twin::CODE + 4, hostile_bus::THROW_AT + 0x100);
  std::atomic<bool> done{false};
  // A lock still held would block this work for good, so it gets its own thread and the test waits
  // at most 500 x 10 ms, 5 seconds.
  std::thread next([&] {
    h.rt.code_changed(i960_twin::CODE + 4, 4);
    h.cpu.icount = 20;
    h.cpu.execute_run();
    done = true;
  });
  for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!done) {
    ADD_FAILURE() << "the runtime stayed locked after the exception";
    // The stuck thread cannot be joined and still uses locals of this test, so the process ends
    // without destroying them.
    next.detach();
    std::quick_exit(1);
  }
  next.join();
  EXPECT_FALSE(h.cpu.stopped);
}

TEST_F(I960NativeCases, ACodeChangeFromInsideASliceWaitsForItsEnd) {
  A a(i960_twin::CODE);
  a.label("top");
  a.reg("addo", A::lit(1), g0, g0);
  // g1 holds the encoding of addo 2, which the bus copies over the word at top when it is stored
  // to PATCH_AT. Later passes store the same word again.
  a.ldconst(A::reg_word(A::opcode_of("addo"), A::lit(2), g0, g0), g1);
  a.abs("st", g1, hostile_bus::PATCH_AT);
  a.ctrl("b", "top");
  hostile_cpu h(a.finish());
  ASSERT_TRUE(i960rec::build_native(h.rt, read_hostile, &h.bus, i960_twin::ROM_SIZE, {}, nullptr));
  void* code = h.rt.native_code;
  h.cpu.icount = 5;  // addo, lda, st: the slice ends after the store
  h.cpu.execute_run();
  EXPECT_FALSE(h.cpu.stopped);
  EXPECT_NE(h.rt.native_code, code);
  EXPECT_EQ(h.cpu.regs[g0], 1u);
  h.cpu.icount = 100;
  h.cpu.execute_run();
  EXPECT_GT(h.cpu.regs[g0], 1u);
  EXPECT_EQ(h.cpu.regs[g0] % 2, 1u);  // every later pass adds 2
}

}  // namespace

namespace {

// The code is rebuilt from another thread while slices run: a rebuild waits
// for the running slice, so no code is freed under it.
std::atomic<uint32_t> g_patched{0};
uint32_t g_patched_at = 0;
const i960_test_bus* g_rom_bus = nullptr;
// Serves the patched word from g_patched and leaves RAM alone, so the patching thread does not
// write memory that the running core may read.
uint32_t read_patched(const void*, uint32_t a) {
  if (a == g_patched_at) return g_patched.load();
  return a + 4 <= i960_twin::ROM_SIZE ? g_rom_bus->peek32(a) : 0;
}

TEST(I960NativeThreads, RebuildsFromAnotherThreadWaitForTheSlice) {
  i960_twin t;
  A a(i960_twin::CODE);
  a.reg("mov", A::lit(0), g1);
  a.label("top");
  a.reg("addo", A::lit(1), g0, g0);
  a.cobr("cmpobe", A::lit(1), g1, "never");  // g1 stays 0
  a.ctrl("b", "top");
  a.label("never");
  a.reg("addo", A::lit(1), g2, g2);  // the word the other thread patches
  a.ctrl("b", "top");
  ASSERT_TRUE(t.load(a.finish()));
  g_rom_bus = &t.bus[1];
  g_patched_at = a.address_of("never");
  g_patched = t.bus[1].peek32(g_patched_at);
  // Builds again on the runtime that load prepared, now with read_patched, so the word at never
  // comes from g_patched.
  ASSERT_TRUE(i960rec::build_native(*t.rt, read_patched, nullptr, i960_twin::ROM_SIZE, {}, nullptr));
  std::atomic<bool> done{false};
  std::atomic<int> slices{0};
  std::thread runner([&] {
    while (!done) {
      t.cpu[1]->icount = 500;
      t.cpu[1]->execute_run();
      slices++;
    }
  });
  for (uint32_t k = 0; k < 200 || slices < 50; k++) {
    // The literal runs from 1 to 7 and starts over, so from k = 1 on each word differs from the
    // one before and the report is a real change. At k = 0 it is still the original addo 1.
    g_patched = A::reg_word(A::opcode_of("addo"), A::lit(1 + k % 7), g2, g2);
    t.rt->code_changed(g_patched_at, 4);
  }
  done = true;
  // The runner uses the core until it is joined, so the registers are read only after this.
  runner.join();
  EXPECT_FALSE(t.cpu[1]->stopped);
  EXPECT_TRUE(t.rt->native());
  EXPECT_GT(t.cpu[1]->regs[g0], 100u);
  EXPECT_EQ(t.cpu[1]->regs[g2], 0u);
}

}  // namespace
