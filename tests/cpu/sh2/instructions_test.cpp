// Instruction results from algebra and from the rules that the vectors
// leave out: carry chains, division sequences, products, the multiply-and-
// accumulate saturation rules, overflow tests, register forms where an
// address register is also the data register, and delay slots.
#include <gtest/gtest.h>

#include <random>

#include "cpu/sh2/sh2_machine.h"

using sh2_test::machine;

namespace {

// Values that find carry and overflow faults, then random ones.
struct values {
  // The seed is fixed so that a failure comes back with the same values on the next run.
  std::mt19937 rng{12345};
  int n = 0;
  uint32_t next() {
    static const uint32_t edge[] = {0,      1,       2,          0x7F,       0x80,       0xFF,       0x7FFF,    0x8000,
                                    0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFE, 0xFFFFFFFF};
    const int i = n++;
    // The first 45 draws go three times through the 15 edge values in steps of 7. As 7 and 15
    // share no factor, 15 draws meet each value once: 0, 0x8000, 0xFFFFFFFF and so on. Operands
    // drawn together are then unlike neighbours in the list.
    if (i < 3 * int(std::size(edge))) return edge[(i * 7) % std::size(edge)];
    return uint32_t(rng());
  }
};

// Rewinds a booted program so it can run again without being assembled anew. The last run ended in
// SLEEP, so the sleep state is cleared; registers and memory are kept, and the caller has to set
// its inputs again.
void restart(machine& m) {
  m.cpu.st.PC = machine::code;
  m.cpu.st.delay = 0;
  m.cpu.st.sleep_mode = 0;
}

TEST(Sh2Instructions, AddcAndSubcChainsAreWideArithmetic) {
  machine m;
  m.boot(R"(
        clrt
        addc    r4,r0
        addc    r5,r1
        addc    r6,r2
        addc    r7,r3
        movt    r8
        clrt
        subc    r12,r9
        subc    r13,r10
        subc    r14,r11
        movt    r12
        sleep
  )");
  values v;
  for (int i = 0; i < 300; i++) {
    restart(m);
    uint32_t a[4], b[4], c[3], d[3];
    // The inputs are copied because the program overwrites them: the sum replaces r0 to r3, the
    // difference r9 to r11, and the final borrow goes into r12 once it has been subtracted.
    for (int k = 0; k < 4; k++) a[k] = m.r(k) = v.next(), b[k] = m.r(4 + k) = v.next();
    for (int k = 0; k < 3; k++) c[k] = m.r(9 + k) = v.next(), d[k] = m.r(12 + k) = v.next();
    m.finish();
    unsigned __int128 x = 0, y = 0;
    // Register 0 holds the lowest word, as the chain has to start there for the carry to move
    // upwards, so the wide values are built from word 3 down.
    for (int k = 3; k >= 0; k--) x = x << 32 | a[k], y = y << 32 | b[k];
    const unsigned __int128 sum = x + y;
    for (int k = 0; k < 4; k++) ASSERT_EQ(m.r(k), uint32_t(sum >> (32 * k))) << i;
    // A sum that wrapped at 2^128 is smaller than either operand, which tells the carry out
    // without a wider type.
    ASSERT_EQ(m.r(8), sum < x ? 1u : 0u) << "carry out of 128 bits";
    const uint64_t lo_c = uint64_t(c[1]) << 32 | c[0], lo_d = uint64_t(d[1]) << 32 | d[0];
    const unsigned __int128 p = (unsigned __int128)c[2] << 64 | lo_c, q = (unsigned __int128)d[2] << 64 | lo_d;
    const unsigned __int128 diff = p - q;
    for (int k = 0; k < 3; k++) ASSERT_EQ(m.r(9 + k), uint32_t(diff >> (32 * k))) << i;
    // Both values are below 2^96, so p < q is exactly the case where the 96-bit subtraction
    // borrows.
    ASSERT_EQ(m.r(12), p < q ? 1u : 0u) << "borrow out of 96 bits";
  }
}

TEST(Sh2Instructions, NegcNegatesAWideValue) {
  machine m;
  m.boot(R"(
        clrt
        negc    r1,r3
        negc    r0,r2
        movt    r4
        sleep
  )");
  values v;
  for (int i = 0; i < 200; i++) {
    restart(m);
    const uint32_t hi = m.r(0) = v.next(), lo = m.r(1) = v.next();
    m.finish();
    // The low word goes first so that its borrow reaches the high one. For 0:1 the low result is
    // 0xFFFFFFFF with T = 1, and the high one is 0 - 0 - 1 = 0xFFFFFFFF.
    const uint64_t x = uint64_t(hi) << 32 | lo, neg = 0 - x;
    ASSERT_EQ(m.r(2), uint32_t(neg >> 32)) << i;
    ASSERT_EQ(m.r(3), uint32_t(neg)) << i;
    ASSERT_EQ(m.r(4), x != 0 ? 1u : 0u) << "T is the borrow";
  }
}

// The manual's division sequences: DIV0U or DIV0S, then 32 ROTCL/DIV1 steps.
TEST(Sh2Instructions, DivisionSequencesMatchIntegerDivision) {
  // Each ROTCL moves the next dividend bit into T and takes in the quotient bit left by the DIV1
  // before it, which is why one more ROTCL is needed after the 32 steps to collect the last bit.
  machine u;
  u.boot(R"(
        ! r1 / r0, unsigned, quotient in r1
        mov     #0,r2
        div0u
        .rept   32
        rotcl   r1
        div1    r0,r2
        .endr
        rotcl   r1
        ! r4:r5 / r3, unsigned, quotient in r5 (r4 < r3)
        div0u
        .rept   32
        rotcl   r5
        div1    r3,r4
        .endr
        rotcl   r5
        sleep
  )");
  // The signed form needs the dividend's sign spread over r2. ROTCL puts the sign in T, and SUBC
  // r2,r2 then gives 0 or -1 and keeps T, so SUBC r3,r1 takes 1 from a negative dividend. The
  // closing ADDC adds T to correct the quotient.
  machine s;
  s.boot(R"(
        ! r1 / r0, signed, quotient in r1
        mov     r1,r2
        rotcl   r2
        subc    r2,r2
        xor     r3,r3
        subc    r3,r1           ! a negative dividend to one's complement
        div0s   r0,r2
        .rept   32
        rotcl   r1
        div1    r0,r2
        .endr
        rotcl   r1
        addc    r3,r1           ! the quotient back to two's complement
        sleep
  )");
  values v;
  int checked = 0;
  for (int i = 0; i < 400; i++) {
    // Setting bit 0 keeps the divisor from being zero.
    const uint32_t a = v.next(), b = v.next() | 1;
    restart(u);
    u.r(1) = a;
    u.r(0) = b;
    const uint32_t c = v.next() | 0x10000;
    // The high word is reduced modulo c so that it is below the divisor; otherwise the quotient
    // would need more than 32 bits and could not fit r5.
    const uint64_t wide = (uint64_t(v.next() % c) << 32) | v.next();
    u.r(3) = c;
    u.r(4) = uint32_t(wide >> 32);
    u.r(5) = uint32_t(wide);
    u.finish();
    ASSERT_EQ(u.r(1), a / b) << std::hex << a << " / " << b;
    ASSERT_EQ(u.r(5), uint32_t(wide / c)) << std::hex << wide << " / " << c;

    const int32_t sa = int32_t(a), sb = int32_t(v.next()) | 1;
    // This quotient is 2^31, which int32_t cannot hold, and the C++ division used for comparison
    // would be undefined.
    if (sa == INT32_MIN && sb == -1) continue;
    restart(s);
    s.r(1) = uint32_t(sa);
    s.r(0) = uint32_t(sb);
    s.finish();
    ASSERT_EQ(int32_t(s.r(1)), sa / sb) << sa << " / " << sb;
    checked++;
  }
  // Guards against a loop that passes because nearly all its signed cases were skipped.
  EXPECT_GT(checked, 300);
}

// The second hex digit is Rn, here R4, and the third is Rm, here R5.
constexpr uint16_t MACW_R5_R4 = 0x445F, MACL_R5_R4 = 0x045F;  // MAC.x @R5+,@R4+

// One instruction run from a given state on a bare core.
struct one {
  sh2_test::memory_bus mem;
  sh2::cpu c{mem};
  // Only the PC, the opcode and the budget are set here, so registers, MACH, MACL and SR carry
  // over from one run to the next. The tests use this to chain instructions on one state.
  int run(uint16_t op) {
    c.st.PC = 0x06000000;
    mem.poke16(c.st.PC, op);
    c.st.icount = 1;
    c.execute_run();
    return 1 - c.st.icount;
  }
};

TEST(Sh2Instructions, DoubleProductsAre64Bit) {
  values v;
  for (int i = 0; i < 300; i++) {
    one t;
    const uint32_t a = t.c.st.R[2] = v.next(), b = t.c.st.R[3] = v.next();
    EXPECT_EQ(t.run(0x3235), 2);  // DMULU.L R3,R2
    const uint64_t pu = uint64_t(a) * b;
    ASSERT_EQ(uint64_t(t.c.st.MACH) << 32 | t.c.st.MACL, pu);
    t.run(0x323D);  // DMULS.L R3,R2
    // Both factors are made signed before widening: 0xFFFFFFFF times 2 has to be -2 here, where
    // DMULU.L gives 0x1FFFFFFFE.
    const int64_t ps = int64_t(int32_t(a)) * int32_t(b);
    ASSERT_EQ(uint64_t(t.c.st.MACH) << 32 | t.c.st.MACL, uint64_t(ps));
    // A marker that the three shorter products below must leave in place.
    t.c.st.MACH = 0x12345678;
    t.run(0x232F);  // MULS.W R2,R3
    ASSERT_EQ(t.c.st.MACL, uint32_t(int32_t(int16_t(a)) * int16_t(b)));
    t.run(0x232E);  // MULU.W
    // The first factor is widened to uint32_t because two uint16_t values would be multiplied as
    // int, and 0xFFFF * 0xFFFF = 0xFFFE0001 does not fit it.
    ASSERT_EQ(t.c.st.MACL, uint32_t(uint16_t(a)) * uint16_t(b));
    t.run(0x0237);  // MUL.L R3,R2
    ASSERT_EQ(t.c.st.MACL, a * b);
    ASSERT_EQ(t.c.st.MACH, 0x12345678u) << "the 32-bit products leave MACH";
  }
}

// MAC.W and MAC.L against wide arithmetic: plain 64-bit sums without S,
// saturating 32- and 48-bit sums with S.
TEST(Sh2Instructions, MultiplyAndAccumulate) {
  values v;
  for (int i = 0; i < 400; i++) {
    one t;
    // Bit 0 of i selects S and bit 1 the instruction, so four passes in a row cover MAC.W and
    // MAC.L, each without and with S.
    const bool s = i & 1;
    t.c.st.SR = s ? sh2::SR_S : 0;
    // For MAC.L with S, MACH starts as a sign-extended 16-bit value, the form in which a 48-bit
    // accumulator is held.
    const uint32_t mach = t.c.st.MACH = (s && (i & 2)) ? uint32_t(int32_t(int16_t(v.next()))) : v.next();
    const uint32_t macl = t.c.st.MACL = v.next();
    const uint32_t x = v.next(), y = v.next();
    t.c.st.R[4] = 0x06001000;
    t.c.st.R[5] = 0x06002000;
    t.mem.poke32(0x06001000, x);
    t.mem.poke32(0x06002000, y);
    if (i % 4 < 2) {
      // MAC.W @R5+,@R4+: the word at Rn first
      EXPECT_EQ(t.run(MACW_R5_R4), 3);
      ASSERT_EQ(t.c.st.R[4], 0x06001002u);
      ASSERT_EQ(t.c.st.R[5], 0x06002002u);
      // Memory is big-endian, so the word at the address itself is the upper half of the long
      // stored there.
      const int64_t p = int64_t(int16_t(x >> 16)) * int16_t(y >> 16);
      if (!s) {
        const uint64_t acc = (uint64_t(mach) << 32 | macl) + uint64_t(p);
        ASSERT_EQ(t.c.st.MACH, uint32_t(acc >> 32)) << i;
        ASSERT_EQ(t.c.st.MACL, uint32_t(acc)) << i;
      } else {
        // With S set, MAC.W accumulates in MACL alone, as a signed 32-bit number, and clamps
        // there.
        const int64_t sum = int64_t(int32_t(macl)) + p;
        const int64_t clamped = sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : sum;
        ASSERT_EQ(t.c.st.MACL, uint32_t(clamped)) << i;
        ASSERT_EQ(t.c.st.MACH, mach) << "MACH is not touched";
      }
    } else {
      // MAC.L @R5+,@R4+
      EXPECT_EQ(t.run(MACL_R5_R4), 3);
      ASSERT_EQ(t.c.st.R[4], 0x06001004u);
      ASSERT_EQ(t.c.st.R[5], 0x06002004u);
      // The product fits 64 bits; the wider type is for the sums below, so that their limits can
      // be tested without overflow.
      const __int128 p = (__int128)int64_t(int32_t(x)) * int32_t(y);
      if (!s) {
        const uint64_t acc = (uint64_t(mach) << 32 | macl) + uint64_t(int64_t(p));
        ASSERT_EQ(t.c.st.MACH, uint32_t(acc >> 32)) << i;
        ASSERT_EQ(t.c.st.MACL, uint32_t(acc)) << i;
      } else {
        // A 48-bit accumulator: MACH's low 16 bits (signed) over MACL.
        const __int128 acc = (__int128)int64_t(int16_t(mach)) * (__int128(1) << 32) + macl;
        const __int128 sum = acc + p, top = (__int128(1) << 47) - 1, bottom = -(__int128(1) << 47);
        if (sum > top) {
          ASSERT_EQ(t.c.st.MACH, 0x00007FFFu) << i;
          ASSERT_EQ(t.c.st.MACL, 0xFFFFFFFFu) << i;
        } else if (sum < bottom) {
          // A negative clamp leaves MACH as 0x00008000, without sign extension, while a sum in
          // range is written sign-extended in the branch below.
          ASSERT_EQ(t.c.st.MACH, 0x00008000u) << i;
          ASSERT_EQ(t.c.st.MACL, 0u) << i;
        } else {
          ASSERT_EQ(t.c.st.MACH, uint32_t(int32_t(int64_t(sum >> 32)))) << i;
          ASSERT_EQ(t.c.st.MACL, uint32_t(uint64_t(sum))) << i;
        }
      }
    }
  }
}

TEST(Sh2Instructions, SaturationEdges) {
  struct row {
    uint16_t op;
    uint32_t mach, macl, x, y, want_mach, want_macl;
  };
  // In the first row 0x8000 over 0 is -2^47, the lowest value in range, so adding 0 does not clamp
  // but rewrites MACH sign-extended. In the third, 0x100 * 0x100 = 0x10000 carries the sum past
  // 2^47 - 1. The MAC.W rows add 1 * 2 and -1 * 2 to accumulators already at their limits.
  const row rows[] = {
      // after a negative saturation the upper part is -32768; a zero product keeps it
      {MACL_R5_R4, 0x00008000, 0, 0, 5, 0xFFFF8000, 0},
      // MACH all ones counts as -1; a product of 1 adds to MACL
      {MACL_R5_R4, 0xFFFFFFFF, 0x1234, 1, 1, 0xFFFFFFFF, 0x1235},
      // positive and negative saturation of the 48-bit sum
      {MACL_R5_R4, 0x00007FFF, 0xFFFFFFF0, 0x100, 0x100, 0x00007FFF, 0xFFFFFFFF},
      {MACL_R5_R4, 0xFFFF8000, 0x00000010, 0xFFFFFF00, 0x100, 0x00008000, 0},
      // MAC.W: MACL saturates at 0x7FFFFFFF, MACH unchanged
      {MACW_R5_R4, 0xABCD, 0x7FFFFFFF, 0x00010000, 0x00020000, 0xABCD, 0x7FFFFFFF},
      {MACW_R5_R4, 0xABCD, 0x80000000, 0xFFFF0000, 0x00020000, 0xABCD, 0x80000000},
  };
  for (const row& r : rows) {
    one t;
    t.c.st.SR = sh2::SR_S;
    t.c.st.MACH = r.mach;
    t.c.st.MACL = r.macl;
    t.c.st.R[4] = 0x06001000;
    t.c.st.R[5] = 0x06002000;
    t.mem.poke32(0x06001000, r.x);
    t.mem.poke32(0x06002000, r.y);
    t.run(r.op);
    EXPECT_EQ(t.c.st.MACH, r.want_mach) << std::hex << r.op << " " << r.mach << ":" << r.macl;
    EXPECT_EQ(t.c.st.MACL, r.want_macl) << std::hex << r.op << " " << r.mach << ":" << r.macl;
  }
  // With n = m the two operands are consecutive.
  one t;
  t.c.st.R[4] = 0x06001000;
  t.mem.poke32(0x06001000, 3);
  t.mem.poke32(0x06001004, 5);
  // Both reads go through R4, which moves by 4 after each: 3 * 5 = 15. Reading one address twice
  // would give 9 or 25.
  t.run(0x044F);  // MAC.L @R4+,@R4+
  EXPECT_EQ(t.c.st.MACL, 15u);
  EXPECT_EQ(t.c.st.R[4], 0x06001008u);
}

// ADDV, SUBV, ROTL and ROTR, which the vectors leave out.
TEST(Sh2Instructions, OverflowAndRotateFlags) {
  values v;
  for (int i = 0; i < 500; i++) {
    one t;
    const uint32_t a = v.next(), b = v.next();
    t.c.st.R[1] = a;
    t.c.st.R[2] = b;
    t.run(0x312F);  // ADDV R2,R1
    ASSERT_EQ(t.c.st.R[1], a + b);
    // The 64-bit sum cannot overflow, so leaving the 32-bit range is the exact condition for T.
    const int64_t sum = int64_t(int32_t(a)) + int32_t(b);
    ASSERT_EQ(t.c.st.SR & 1, (sum > INT32_MAX || sum < INT32_MIN) ? 1u : 0u) << std::hex << a << "+" << b;
    t.c.st.R[1] = a;
    t.run(0x312B);  // SUBV R2,R1
    ASSERT_EQ(t.c.st.R[1], a - b);
    const int64_t diff = int64_t(int32_t(a)) - int32_t(b);
    ASSERT_EQ(t.c.st.SR & 1, (diff > INT32_MAX || diff < INT32_MIN) ? 1u : 0u) << std::hex << a << "-" << b;
    t.c.st.R[1] = a;
    // T is set to the value that would show if it were rotated in: with T = 0 a rotate through T
    // would lose the 1 of a set bit 31. ROTR below starts from T = 1 for the same reason.
    t.c.st.SR = 0;
    t.run(0x4104);  // ROTL R1
    ASSERT_EQ(t.c.st.R[1], (a << 1) | (a >> 31));
    ASSERT_EQ(t.c.st.SR & 1, a >> 31);
    t.c.st.R[1] = a;
    t.c.st.SR = 1;
    t.run(0x4105);  // ROTR R1
    ASSERT_EQ(t.c.st.R[1], (a >> 1) | (a << 31));
    ASSERT_EQ(t.c.st.SR & 1, a & 1);
  }
}

TEST(Sh2Instructions, AddressRegisterIsAlsoTheData) {
  machine m;
  m.boot(R"(
        mov.l   lit,r3
        mov.l   @r3+,r3        ! r3 holds the loaded value, no increment
        mov.l   lit,r4
        mov.l   r4,@-r4        ! stores r4 from before the decrement
        mov.l   lit,r5
        mov.b   @r5+,r5
        mov.l   lit2,r6
        div0s   r6,r6          ! Q = M = T = bit 31
        movt    r7
        cmp/str r8,r9
        movt    r10
        sleep
        .align  2
lit:    .long   0x06010000
lit2:   .long   0x80000000
  )");
  // Its top byte is 0x88, so MOV.B loads it sign-extended as 0xFFFFFF88, and the increment of R5
  // must not change that.
  m.mem.poke32(0x06010000, 0x8899AABB);
  m.r(8) = 0x11223344;
  m.r(9) = 0x55663377;  // one byte position agrees
  // The bytes pair up as 11/55, 22/66, 33/33 and 44/77; the single match is enough for CMP/STR to
  // set T.
  m.finish();
  EXPECT_EQ(m.r(3), 0x8899AABBu);
  EXPECT_EQ(m.r(4), 0x0600FFFCu);
  EXPECT_EQ(m.mem.peek32(0x0600FFFC), 0x06010000u);
  EXPECT_EQ(m.r(5), 0xFFFFFF88u);
  // Still readable at the end because the instructions after DIV0S change T but not Q or M.
  EXPECT_EQ(m.cpu.st.SR & 0x300, 0x300u) << "DIV0S with one register: Q = M = 1";
  EXPECT_EQ(m.r(7), 0u) << "and T = 0";
  EXPECT_EQ(m.r(10), 1u);
}

TEST(Sh2Instructions, ReadModifyWriteForms) {
  machine m;
  m.boot(R"(
        mov.l   lit,r0
        ldc     r0,gbr
        mov     #4,r0
        and.b   #0x0F,@(r0,gbr)
        or.b    #0x80,@(r0,gbr)
        xor.b   #0xFF,@(r0,gbr)
        tst.b   #0x70,@(r0,gbr)
        movt    r1
        mov.l   lit,r2
        tas.b   @r2
        movt    r3
        tas.b   @r2
        movt    r4
        sleep
        .align  2
lit:    .long   0x06010000
  )");
  m.mem.poke(0x06010004, 0x5A);
  m.finish();
  // 0x5A & 0x0F = 0x0A, then | 0x80 = 0x8A, then ^ 0xFF = 0x75, which TST.B reads without writing
  // it back.
  EXPECT_EQ(m.mem.peek(0x06010004), uint8_t(~(0x0A | 0x80)));
  EXPECT_EQ(m.r(1), 0u) << "0x75 & 0x70 is not zero";
  EXPECT_EQ(m.mem.peek(0x06010000), 0x80);
  // The byte starts at 0, so the first TAS.B sets T and writes 0x80; the second finds it nonzero
  // and clears T.
  EXPECT_EQ(m.r(3), 1u);
  EXPECT_EQ(m.r(4), 0u);
}

TEST(Sh2Instructions, DelaySlots) {
  machine m;
  m.boot(R"(
        .org    0x00
        bra     one
        mova    lit1,r0         ! in the slot: computed from the target
        .org    0x08
lit1:   .long   0
        .org    0x20
one:    mov     r0,r8
        bra     two
        bra     three           ! in the slot: replaces the target, computed from two
        mov     #1,r1           ! never runs
        .org    0x30
three:  mov     #2,r1           ! never runs
        .org    0x40
two:    mov     #3,r1           ! the inner branch's slot
        mov     #4,r1           ! never runs
        .org    0x4A
        mov     r1,r9           ! two + 2 + (three - 0x28)
        mov.l   lit4,r3
        jmp     @r3
        mov.w   lit3,r10        ! in the slot at 0x50 (disp 2): read at four + 2 + 4
        .org    0x58
lit3:   .word   0x1111
        .org    0x5C
lit4:   .long   four
        .org    0x70
four:   mov     #0,r4
        jmp     @r4             ! a target of 0 is no branch: the slot, then what follows
        mov     #5,r11
        mov     #6,r12
        sleep
  )");
  m.finish();
  // MOVA was assembled with a displacement of 4 from its own place. In the slot the base is the
  // target + 2 rounded down to a multiple of 4, 0x20, and 0x20 + 4 = 0x24.
  EXPECT_EQ(m.r(8), machine::code + 0x24);
  // The inner branch has a displacement of 0x30 - 0x28 = 8, applied from two + 2, which leads to
  // 0x4A. The instruction at two runs first as its slot and sets r1 to 3.
  EXPECT_EQ(m.r(9), 3u);
  // The word read is the opcode at code + 0x76, MOV #6,R12, sign-extended by MOV.W, and not the
  // 0x1111 the label names.
  EXPECT_EQ(m.r(10), uint32_t(int32_t(int16_t(m.mem.peek16(machine::code + 0x76)))));
  // The target is kept in delay, where 0 means no branch pending, so execution goes on past the
  // slot and r12 is set too.
  EXPECT_EQ(m.r(11), 5u);
  EXPECT_EQ(m.r(12), 6u);
}

TEST(Sh2Instructions, SystemInstructions) {
  machine m;
  m.boot(R"(
        mov     #-1,r1
        ldc     r1,sr
        stc     sr,r2
        mov     #0,r1
        ldc     r1,sr
        mov.l   vbrval,r1
        ldc     r1,vbr
        trapa   #0x21
        mov     #9,r6           ! after the RTE's slot
        sleep
        .align  2
vbrval: .long   0x06020000
  )");
  // The trap handler: RTE runs its slot before going back.
  m.mem.poke32(0x06020000 + 0x21 * 4, 0x06030000);
  m.mem.load(0x06030000, sh2_test::assemble(R"(
        mov     r15,r4
        rte
        mov     #7,r5
  )",
                                            0x06030000));
  m.finish();
  EXPECT_EQ(m.r(2), 0x3F3u) << "SR keeps only its defined bits";
  // r4 took R15 inside the handler. The frame can still be read after the RTE has popped it
  // because nothing later writes there; the TRAPA is at code + 14, hence 16.
  EXPECT_EQ(m.mem.peek32(m.r(4)), machine::code + 16) << "TRAPA pushes the address after it";
  EXPECT_EQ(m.mem.peek32(m.r(4) + 4), 0u) << "then SR";
  EXPECT_EQ(m.r(5), 7u);
  EXPECT_EQ(m.r(6), 9u);
  EXPECT_EQ(m.r(15), 0x06080000u);
}

}  // namespace
