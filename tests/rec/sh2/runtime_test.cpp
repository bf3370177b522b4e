// The dovivailer's runtime: what runs on the interpreter and why, writes
// into compiled code, the recheck, the statistics, a build that fails, and
// the emitters' edge cases at the budget's end and on the memory paths.
#include <cstdlib>

#include "rec/jit.h"
#include "sh2_twin.h"
#include "support/child_process.h"
#include "support/ci.h"

namespace {

// A Rec on one CPU over a test bus.
struct single {
  image img;
  sh2rec::test_bus bus{img.data()};
  sh2::cpu cpu{bus};
  sh2rec::Rec rec;
  single() {
    bus.rec = &rec;
    cpu.dovivailer = &rec;
  }
  void start(uint32_t pc) { start_state(pc).put(cpu); }
  void run(int32_t budget) {
    cpu.st.icount = budget;
    cpu.execute_run();
  }
};

TEST(Sh2Runtime, InterpretsEverythingBeforeTheFirstBuild) {
  single m;
  m.img.put(0, std::vector<uint16_t>(32, 0x0009));
  m.start(0x06000000);
  m.run(10);
  EXPECT_EQ(m.rec.off_steps, 10u);
  EXPECT_EQ(m.cpu.st.PC, 0x06000014u);
  EXPECT_EQ(m.rec.native_entries, 0u);
  // Writes and rechecks before a build change nothing.
  m.rec.code_written(0, 4);
  EXPECT_EQ(m.rec.recheck(), 0u);
  EXPECT_TRUE(m.rec.code_off);
}

TEST(Sh2Runtime, WhatRunsOnTheInterpreterAndWhy) {
  single m;
  m.img.put(0, std::vector<uint16_t>(0x400, 0x0009));
  const uint32_t e[] = {0x06000000};
  ASSERT_TRUE(m.rec.build(m.img.data(), e, 1));
  // A pending delay slot runs on the interpreter even where code exists.
  m.start(0x06000010);
  m.cpu.st.delay = 0x06000100;
  m.run(1);
  EXPECT_EQ(m.rec.held_steps, 1u);
  EXPECT_EQ(m.cpu.st.PC, 0x06000100u);
  m.run(5);
  EXPECT_EQ(m.rec.native_entries, 1u);
  // An odd PC in WRAM-H has no code; a BIOS PC lies outside.
  m.start(0x06000001);
  m.run(1);
  EXPECT_EQ(m.rec.nocode_steps, 1u);
  EXPECT_EQ(m.rec.nocode_addrs, std::vector<uint32_t>{0x06000001});
  m.start(0x00000200);
  m.run(1);
  EXPECT_EQ(m.rec.outside_steps, 1u);
  EXPECT_EQ(m.rec.nocode_addrs.size(), 1u);
}

TEST(Sh2Runtime, KeepsTheFirst256AddressesWithoutCode) {
  single m;
  m.img.put(0, std::vector<uint16_t>(0x400, 0x0009));
  ASSERT_TRUE(m.rec.build(m.img.data(), nullptr, 0));
  EXPECT_FALSE(m.rec.code_off);
  m.start(0x06000000);
  m.run(300);
  EXPECT_EQ(m.rec.nocode_steps, 300u);
  ASSERT_EQ(m.rec.nocode_addrs.size(), 256u);
  EXPECT_EQ(m.rec.nocode_addrs[255], 0x060001FEu);
}

TEST(Sh2Runtime, WritesIntoCompiledCode) {
  single m;
  m.img.put(0, {0x0009, 0x0009, 0x000B, 0x0009});
  const uint32_t e[] = {0x06000000};
  ASSERT_TRUE(m.rec.build(m.img.data(), e, 1));
  EXPECT_TRUE(m.rec.marks(2, 2));
  EXPECT_FALSE(m.rec.marks(8, 4));
  // A different opcode switches its island's native code off; the compiled
  // one back on.
  void* const entry = m.rec.entries[0];
  ASSERT_NE(entry, nullptr);
  m.img.put(2, {0x7001});
  m.rec.code_written(2, 2);
  EXPECT_EQ(m.rec.islands_off, 1u);
  EXPECT_EQ(m.rec.entries[0], nullptr);
  EXPECT_EQ(m.rec.changed_count, 1u);
  m.img.put(2, {0x0009});
  m.rec.code_written(2, 2);
  EXPECT_EQ(m.rec.islands_off, 0u);
  EXPECT_EQ(m.rec.entries[0], entry);
  EXPECT_EQ(m.rec.changed_count, 0u);
  // Writes beside the code are ignored; a change made behind its back is
  // found by the recheck.
  m.img.put(8, {0x1234});
  m.rec.code_written(8, 2);
  EXPECT_EQ(m.rec.islands_off, 0u);
  m.img.put(4, {0x000A});
  EXPECT_EQ(m.rec.recheck(), 1u);
  EXPECT_EQ(m.rec.islands_off, 1u);
  m.img.put(4, {0x000B});
  EXPECT_EQ(m.rec.recheck(), 0u);
  EXPECT_EQ(m.rec.islands_off, 0u);
  EXPECT_FALSE(m.rec.code_off);
}

TEST(Sh2Runtime, RecheckWithoutASnapshotAtTheTop) {
  single m;
  m.img.put(0xFFFF8, {0x0009, 0x0009, 0x0009, 0x0009});
  const uint32_t e[] = {0x060FFFF8};
  ASSERT_TRUE(m.rec.build(m.img.data(), e, 1));
  EXPECT_TRUE(m.rec.snap.empty());
  m.img.put(0xFFFFC, {0x0008});
  m.rec.code_written(0xFFFFC, 2);
  EXPECT_EQ(m.rec.recheck(), 1u);
  m.img.put(0xFFFFC, {0x0009});
  m.rec.code_written(0xFFFFC, 2);
  EXPECT_EQ(m.rec.recheck(), 0u);
}

TEST(Sh2Runtime, StatisticsOnlyForAnAttachedRec) {
  // A loop run natively after one instruction outside WRAM-H; what the Rec
  // prints when it goes.
  auto printed = [](bool attached) {
    testing::internal::CaptureStderr();
    {
      single m;
      m.rec.attached = attached;
      m.img.put(0, {0x0009, 0xAFFD, 0x0009});
      const uint32_t e[] = {0x06000000};
      EXPECT_TRUE(m.rec.build(m.img.data(), e, 1));
      m.start(0x00000100);
      m.run(1);
      m.start(0x06000000);
      m.run(100);
    }
    return testing::internal::GetCapturedStderr();
  };
  setenv("WKZ_REC_STATS", "1", 1);
  EXPECT_EQ(printed(false), "");
  const std::string out = printed(true);
  unsetenv("WKZ_REC_STATS");
  EXPECT_NE(out.find("SH-2 dovivailer: 1 entries into native code; the interpreter ran 0 instructions while the code "
                     "was off, 0 in a delay slot or with an interrupt check pending, 1 with no code (0 WRAM-H "
                     "addresses); made 1 times\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("SH-2 dovivailer: 0 wait loops; 0 rounds of them skipped (0 cycles) in 0 calls\n"),
            std::string::npos)
      << out;
}

// ---- the emitters at the budget's end and on the memory paths

std::vector<uint8_t> program(const char* source) { return sh2_test::assemble(source, sh2_twin::origin); }

TEST(Sh2Emitters, BudgetEnds) {
  sh2_twin t;
  ASSERT_TRUE(t.load(program(R"(
        mul.l   r1,r2
        bra     1f
        add     #1,r3
1:      nop
)")));
  // MUL.L with a budget of 1 runs and leaves the budget at -1.
  ASSERT_EQ(t.slice(1), "");
  EXPECT_EQ(t.native.st.icount, -1);
  EXPECT_EQ(t.native.st.PC, 0x06000002u);
  // BRA with a budget of 2 leaves its slot pending.
  ASSERT_EQ(t.slice(2), "");
  EXPECT_EQ(t.native.st.PC, 0x06000004u);
  EXPECT_EQ(t.native.st.delay, 0x06000006u);
  EXPECT_EQ(t.rec.native_entries, 2u);
}

TEST(Sh2Emitters, StoresIntoCompiledCode) {
  sh2_twin t;
  ASSERT_TRUE(t.load(program(R"(
        mov.l   p_code,r1
        mov.l   @r1,r2
        mov.l   r2,@r1
        add     #1,r3
        mov.l   r4,@r1
        add     #1,r3
1:      nop
        nop
        bra     1b
        nop
        .align 2
p_code: .long   0x0600000C
)")));
  // The store of the same value leaves code on.
  ASSERT_EQ(t.slice(4), "");
  EXPECT_EQ(t.rec.islands_off, 0u);
  EXPECT_EQ(t.native.st.PC, 0x06000008u);
  // A different value switches it off; native code leaves after the store.
  t.native.st.R[4] = t.interp.st.R[4] = 0x00080009;
  ASSERT_EQ(t.slice(100), "");
  EXPECT_EQ(t.rec.islands_off, 1u);
  EXPECT_EQ(t.rec.native_entries, 2u);
}

TEST(Sh2Emitters, FastAndSlowMemoryPaths) {
  sh2_twin t;
  ASSERT_TRUE(t.load(program(R"(
        mov.l   p_mirror,r1
        mov.l   @r1,r2
        mov.l   p_odd,r1
        mov.l   @r1,r3
        nop
        nop
        .align 2
p_mirror: .long 0x26000100
p_odd:  .long   0x06000102
)")));
  ASSERT_EQ(t.slice(2), "");
  EXPECT_EQ(t.bus[1].wram_reads, 0u);  // the cache-through mirror read WRAM-H directly
  EXPECT_EQ(t.native.st.R[2], 0xFFFFFFFFu);
  ASSERT_EQ(t.slice(2), "");
  EXPECT_EQ(t.bus[1].wram_reads, 1u);  // a misaligned long goes through the CPU
}

// A build that cannot get executable memory fails and leaves the previous
// code running. Run in a child process that forbids new executable memory.
TEST(Sh2Runtime, FailedBuildKeepsThePreviousCode) {
  const int status = in_child([] {
    single m;
    m.img.put(0, {0x7301, 0xAFFD, 0x0009});
    const uint32_t e[] = {0x06000000};
    if (!m.rec.build(m.img.data(), e, 1)) return 10;
    // None left over from earlier tests, and none new.
    sljit_free_unused_memory_exec();
    if (!deny_new_executable_memory()) return child_cannot;
    image big;
    for (uint32_t o = 0; o < 0x40000; o += 2) big.put(o, {uint16_t(0x7001 + (o & 0x0F00))});
    big.put(0x40000, {0xAFFE, 0x0009});
    if (m.rec.build(big.data(), e, 1)) return 11;
    if (m.rec.times_made != 1 || m.rec.code.size() != 3 || m.rec.code_map[0] != 1 || m.rec.code_map[0x100] != 0)
      return 12;
    m.start(0x06000000);
    m.run(30);
    return m.rec.native_entries > 0 && m.cpu.st.R[3] == 8 ? 0 : 13;
  });
  ZK_SKIP_WITHOUT(status != child_cannot, "a kernel that can deny executable memory");
  EXPECT_EQ(status, 0);
}

}  // namespace
