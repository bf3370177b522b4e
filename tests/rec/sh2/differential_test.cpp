// Differential runs: assembled programs on the interpreter and through the
// dovivailer, sliced at many budgets, must agree after every slice in
// registers, cycles, device accesses and WRAM-H: every native form and
// branch kind, the game-like mix, code that rewrites itself, wait loops
// whose rounds are skipped, and interrupts raised inside a bus access.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sh2_twin.h"

namespace {

// Every instruction with a native form, each addressing mode, every kind
// of branch with its delay slot (a JMP to 0 among them), a trap and its
// return, and a few the interpreter step runs.
const char* const every_form = R"(
start:  mov.l   p_data,r14
        mov.l   p_vbr,r0
        ldc     r0,vbr
        ldc     r14,gbr
        mov     #60,r13
        mov     #0,r12
loop:   mov.l   @r14,r0
        mov.l   @(4,r14),r1
        add     r0,r1
        addc    r0,r1
        addv    r1,r2
        sub     r0,r2
        subc    r1,r3
        subv    r2,r3
        negc    r2,r4
        neg     r4,r5
        not     r5,r6
        and     r1,r6
        or      r2,r6
        xor     r3,r6
        tst     r6,r6
        movt    r7
        add     r7,r12
        mov.w   @r14,r8
        mov.b   @r14,r9
        extu.b  r9,r10
        extu.w  r8,r10
        exts.b  r10,r10
        exts.w  r10,r11
        swap.b  r11,r11
        swap.w  r11,r11
        xtrct   r1,r11
        shll    r11
        shlr    r11
        shar    r11
        shal    r11
        rotl    r11
        rotr    r11
        rotcl   r11
        rotcr   r11
        shll2   r11
        shlr8   r11
        shll16  r11
        shlr2   r11
        shll8   r11
        shlr16  r11
        cmp/eq  r0,r1
        cmp/hs  r0,r1
        cmp/ge  r0,r1
        cmp/hi  r0,r1
        cmp/gt  r0,r1
        cmp/gt  r1,r1
        cmp/pz  r1
        cmp/pl  r1
        cmp/str r0,r1
        cmp/eq  #5,r0
        tst     #3,r0
        and     #0x7f,r0
        or      #0x10,r0
        xor     #0x22,r0
        mul.l   r0,r1
        mulu.w  r0,r1
        muls.w  r1,r0
        dmulu.l r0,r1
        dmuls.l r1,r0
        sts     macl,r2
        sts     mach,r3
        div0u
        div0s   r2,r3
        div1    r2,r3
        clrt
        sett
        clrmac
        mov     r14,r5
        add     #32,r5
        mov.l   r1,@r5
        mov.w   r2,@r5
        mov.b   r3,@r5
        mov.w   r0,@(2,r5)
        mov.b   r0,@(1,r5)
        mov.l   r3,@(8,r5)
        mov     #4,r0
        mov.l   r6,@(r0,r5)
        mov.w   r6,@(r0,r5)
        mov.b   r6,@(r0,r5)
        mov.l   @(r0,r5),r7
        mov.b   @(r0,r5),r7
        mov.w   @(r0,r5),r7
        mov.l   r7,@-r15
        mov.w   r7,@-r15
        mov.b   r7,@-r15
        mov.b   @r15+,r8
        mov.w   @r15+,r8
        mov.l   @r15+,r8
        mov     r5,r6
        mov.l   @r6+,r6
        mov     r5,r6
        mov.w   @r6+,r7
        mov.b   @r6+,r7
        mov.b   @(3,r5),r0
        mov.w   @(2,r5),r0
        mov.l   r0,@(4,gbr)
        mov.b   r0,@(8,gbr)
        mov.w   r0,@(10,gbr)
        mov.l   @(4,gbr),r0
        mov.b   @(8,gbr),r0
        mov.w   @(10,gbr),r0
        sts.l   pr,@-r15
        sts.l   mach,@-r15
        sts.l   macl,@-r15
        stc.l   gbr,@-r15
        stc.l   vbr,@-r15
        stc.l   sr,@-r15
        add     #4,r15
        ldc.l   @r15+,vbr
        ldc.l   @r15+,gbr
        lds.l   @r15+,macl
        lds.l   @r15+,mach
        lds.l   @r15+,pr
        stc     sr,r1
        stc     gbr,r1
        stc     vbr,r1
        lds     r1,mach
        lds     r1,macl
        sts     pr,r2
        lds     r2,pr
        mov.l   p_data,r2
        mov.w   w_val,r3
        mova    p_data,r0
        mov     r14,r5
        mov     r14,r6
        add     #64,r6
        mac.w   @r5+,@r6+
        mac.l   @r5+,@r6+
        tas.b   @r5
        mov     #12,r0
        tst.b   #1,@(r0,gbr)
        and.b   #0xfe,@(r0,gbr)
        or.b    #3,@(r0,gbr)
        xor.b   #0x81,@(r0,gbr)
        mov.l   @(12,r14),r1
        mov.l   r1,@(12,r14)
        bsr     sub1
        nop
        mov.l   p_sub2,r1
        jsr     @r1
        mov     #1,r2
        bra     1f
        add     #1,r3
1:      mov     #(3f-2f),r1
        braf    r1
        add     #1,r4
2:      nop
3:      mov     #(5f-4f),r1
        bsrf    r1
        mov.l   r4,@(16,r14)
4:      bra     6f
        nop
5:      rts
        add     #1,r8
6:      cmp/pz  r4
        bt/s    7f
        add     #1,r4
7:      bf/s    8f
        mov     r4,r5
8:      mov.l   p_jmp,r1
        jmp     @r1
        mov.l   @(20,r14),r9
9:      trapa   #33
        mov     #0,r1
        jmp     @r1
        add     #1,r10
        dt      r13
        bf      loop
        bra     start
        nop
sub1:   add     #1,r9
        rts
        mov     #2,r10
sub2:   rts
        add     #3,r11
trap:   add     #1,r12
        rte
        nop
        .align 2
p_data: .long   0x06080000
p_vbr:  .long   vectors
p_sub2: .long   sub2
p_jmp:  .long   9b
w_val:  .word   0x1234
        .align  2
vectors:
        .rept   64
        .long   trap
        .endr
)";

// Rewrites an instruction it is about to run (a word and a long store into
// compiled code), then puts it back.
const char* const rewrites_itself = R"(
start:  mov.l   p_patch,r1
        mov.w   new_op,r2
        mov.w   @r1,r4
        mov.l   p_long,r6
        mov.l   new_long,r7
        mov.l   @r6,r8
        mov     #0,r3
        mov     #20,r13
loop:   mov.w   r2,@r1
patch:  add     #5,r3
        mov.w   r4,@r1
        mov.l   r7,@r6
        .align  2
plong:  add     #7,r3
        add     #9,r3
        mov.l   r8,@r6
        mov.w   r4,@r1
        dt      r13
        bf      loop
        bra     start
        nop
        .align 2
p_patch: .long  patch
p_long: .long   plong
new_long: .long 0x73017302
new_op: .word   0x7301
)";

// Rewrites instructions a little ahead: one two words on (native code
// leaves after the store and comes back in just before it), and one that it
// reaches only by a branch; jumps there, and puts them back.
const char* const rewrites_ahead = R"(
start:  mov.l   p_there,r1
        mov.l   p_near,r6
        mov.w   new_op,r2
        mov.w   @r1,r4
        mov.w   @r6,r7
        mov     #0,r3
loop:   mov.w   r2,@r6
        add     #1,r5
near:   add     #7,r3
        mov.w   r7,@r6
        mov.w   r2,@r1
        bra     there
        nop
back:   mov.w   r4,@r1
        bra     loop
        nop
        .align 2
p_there: .long  there
p_near: .long   near
new_op: .word   0x7301
there:  add     #5,r3
        bra     back
        nop
)";

// A loop that stores into words that one of its entries leads to (data
// that happens to decode: ADD #1,R0; RTS; NOP at 0x10).
const char* const writes_data = R"(
start:  mov.l   p_data,r1
        mov     #0,r3
loop:   mov.w   r3,@r1
        add     #1,r3
        bra     loop
        nop
        .align 2
p_data: .long   data
data:   add     #1,r0
        rts
        nop
)";

// A wait loop that counts while it polls, then (once the test sets the
// first flag) one that polls through a register, closed by a BRA.
const char* const waits = R"(
start:  mov.l   p_flag,r1
        mov     #3,r9
wait:   mov.l   p_count,r5
        mov.l   @r5,r2
        add     #1,r2
        mov.l   r2,@r5
        mov.l   p_flag2,r1
        mov.l   @r1,r2
        tst     r2,r2
        bt      wait
        bra     next
        nop
next:   mov.l   p_flag,r1
w2:     mov.l   @r1,r0
        cmp/eq  #0,r0
        bt      y
        bra     start
        nop
y:      bra     w2
        nop
        .align 2
p_count: .long  0x06090000
p_flag2: .long  0x06090004
p_flag: .long   0x06090008
)";

// The read of 0x05000000 raises interrupt line 8 (in a plain instruction
// and in a delay slot); the handler lowers it.
const char* const interrupted = R"(
start:  mov.l   p_vbr,r0
        ldc     r0,vbr
        mov     #0,r0
        ldc     r0,sr
        mov.l   p_dev,r1
        mov     #0,r3
loop:   mov.l   @r1,r2
        add     #1,r3
        add     #1,r4
        bra     2f
        mov.l   @r1,r6
2:      add     #1,r7
        mov.l   r3,@r14
        bra     loop
        nop
handler: mov.l  r0,@(4,r1)
        add     #1,r5
        rte
        nop
        .align 2
p_vbr:  .long   vectors
p_dev:  .long   0x05000000
vectors:
        .rept   128
        .long   handler
        .endr
)";

std::vector<uint8_t> program(const char* source) { return sh2_test::assemble(source, sh2_twin::origin); }

void poke32(sh2_twin& t, uint32_t offset, uint32_t v) {
  for (twin_bus& b : t.bus)
    for (int i = 0; i < 4; i++) b.ram[offset + uint32_t(i)] = uint8_t(v >> (24 - 8 * i));
}

TEST(Sh2Native, AgreesOnEveryFormAtEveryBudget) {
  const auto code = program(every_form);
  for (const auto& budgets : budget_patterns()) {
    sh2_twin t;
    ASSERT_TRUE(t.load(code));
    EXPECT_EQ(t.run(budgets, 40000), "") << "budgets from " << budgets[0];
    EXPECT_GT(t.stats.native, t.stats.instructions * 3 / 4);
    EXPECT_GT(t.rec.native_entries, 0u);
  }
}

TEST(Sh2Native, AgreesOnTheGameMix) {
  std::ifstream in(std::string(std::getenv("ZK_SOURCE_DIR")) + "/bench/cpu/sh2/mixed_loop.s");
  std::stringstream source;
  source << in.rdbuf();
  const auto code = program(source.str().c_str());
  for (const auto& budgets : budget_patterns()) {
    sh2_twin t;
    // The start and the subroutine (reached only through JSR).
    std::vector<uint32_t> entries = {sh2_twin::origin};
    for (uint32_t o = 0; o + 4 <= code.size(); o += 4) {
      const uint32_t a = uint32_t(code[o]) << 24 | uint32_t(code[o + 1]) << 16 | uint32_t(code[o + 2]) << 8 |
                         code[o + 3];
      if (a > sh2_twin::origin && a < sh2_twin::origin + code.size()) entries.push_back(a);
    }
    ASSERT_TRUE(t.load(code, entries));
    EXPECT_EQ(t.run(budgets, 30000), "") << "budgets from " << budgets[0];
  }
}

TEST(Sh2Native, CodeThatRewritesItself) {
  const auto code = program(rewrites_itself);
  for (const auto& budgets : budget_patterns()) {
    sh2_twin t;
    ASSERT_TRUE(t.load(code));
    EXPECT_EQ(t.run(budgets, 20000), "") << "budgets from " << budgets[0];
    EXPECT_GT(t.rec.off_steps, 0u);
    // Once the words are put back, native code runs again.
    for (int i = 0; i < 100 && t.rec.islands_off; i++) ASSERT_EQ(t.slice(1), "");
    EXPECT_EQ(t.rec.islands_off, 0u);
    EXPECT_EQ(t.rec.recheck(), 0u);
    const uint64_t entries = t.rec.native_entries;
    EXPECT_EQ(t.slice(3), "");
    EXPECT_GT(t.rec.native_entries, entries);
  }
}

TEST(Sh2Native, CodeThatRewritesWhatItRunsNext) {
  const auto code = program(rewrites_ahead);
  for (const auto& budgets : budget_patterns()) {
    sh2_twin t;
    ASSERT_TRUE(t.load(code));
    EXPECT_EQ(t.run(budgets, 20000), "") << "budgets from " << budgets[0];
    EXPECT_GT(t.native.st.R[3], 100u);
  }
}

TEST(Sh2Native, StoresIntoDataSwitchOnlyItsIslandOff) {
  const auto code = program(writes_data);
  for (const auto& budgets : budget_patterns()) {
    sh2_twin t;
    ASSERT_TRUE(t.load(code, {sh2_twin::origin, sh2_twin::origin + 0x10}));
    ASSERT_EQ(t.rec.code_map[0x10 >> 1], 1);
    EXPECT_EQ(t.run(budgets, 20000), "") << "budgets from " << budgets[0];
    EXPECT_EQ(t.rec.islands_off, 1u);
    EXPECT_EQ(t.rec.entries[0x10 >> 1], nullptr);
    EXPECT_EQ(t.rec.off_steps, 0u) << "budgets from " << budgets[0];  // the loop ran native throughout
    EXPECT_GT(t.rec.native_entries, 0u);
  }
}

TEST(Sh2Native, WaitLoopsSkippedWithTheSameOutcome) {
  const auto code = program(waits);
  for (const auto& budgets : budget_patterns()) {
    setenv("WKZ_REC_STATS", "1", 1);
    sh2_twin t;
    unsetenv("WKZ_REC_STATS");
    ASSERT_TRUE(t.load(code));
    for (uint32_t o = 0x90000; o < 0x9000C; o += 4) poke32(t, o, 0);
    ASSERT_EQ(t.rec.loops.size(), 2u);
    EXPECT_EQ(t.run(budgets, 30000), "") << "budgets from " << budgets[0];
    poke32(t, 0x90004, 1);  // the first loop ends, the second waits
    EXPECT_EQ(t.run(budgets, 30000), "") << "budgets from " << budgets[0];
    if (budgets[0] >= 48) {
      EXPECT_GT(t.rec.loops[0].rounds, 0u);
      EXPECT_GT(t.rec.loops[1].rounds, 0u);
    }
  }
}

TEST(Sh2Native, InterruptRaisedInsideABusAccess) {
  const auto code = program(interrupted);
  for (const auto& budgets : budget_patterns()) {
    sh2_twin t;
    ASSERT_TRUE(t.load(code));
    EXPECT_EQ(t.run(budgets, 20000), "") << "budgets from " << budgets[0];
    EXPECT_GT(t.native.st.R[5], 10u);  // the handler ran
  }
}

}  // namespace
