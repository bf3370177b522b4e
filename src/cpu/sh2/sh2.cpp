// The SH-2 instruction set and CPU frame. Every instruction costs 1 cycle,
// charged by the loop, plus the extra its handler takes from icount.
#include "cpu/sh2/sh2.h"

#include <csetjmp>

#include "base/tarv.h"

namespace sh2 {

namespace {

inline uint32_t sext8(uint32_t v) { return uint32_t(int32_t(int8_t(uint8_t(v)))); }
// A 12-bit displacement with bit 11 set is negative: 0xFFE becomes 0xFFFFFFFE, or -2.
inline uint32_t sext12(uint32_t v) { return (v & 0x800) ? (v | 0xFFFFF000u) : (v & 0xFFF); }
inline uint32_t sext16(uint32_t v) { return uint32_t(int32_t(int16_t(uint16_t(v)))); }

}  // namespace

#define R st.R
// Also used as the number 0 or 1 in carries and rotates, which relies on SR_T being bit 0.
#define T_BIT (st.SR & SR_T)
#define SET_T(c) (st.SR = (st.SR & ~SR_T) | ((c) ? SR_T : 0u))

// ---- line 0

void sh_common_execution::STCSR(uint32_t n) { R[n] = st.SR; }
// run_fetched has already moved PC to the next instruction, so PC + 2 is the address after the
// delay slot: a BSRF at 0x1000 returns to 0x1004. The target goes to st.delay and not to PC, so
// that the slot instruction runs first.
void sh_common_execution::BSRF(uint32_t m) {
  st.PR = st.PC + 2;
  st.delay = st.PC + 2 + R[m];
  st.icount -= 1;
}
void sh_common_execution::MOVBS0(uint32_t m, uint32_t n) { write_byte(R[n] + R[0], uint8_t(R[m])); }
void sh_common_execution::MOVWS0(uint32_t m, uint32_t n) { write_word(R[n] + R[0], uint16_t(R[m])); }
void sh_common_execution::MOVLS0(uint32_t m, uint32_t n) { write_long(R[n] + R[0], R[m]); }
void sh_common_execution::MULL(uint32_t m, uint32_t n) {
  st.MACL = R[n] * R[m];
  st.icount -= 1;
}
void sh_common_execution::CLRT() { st.SR &= ~SR_T; }
void sh_common_execution::NOP() {}
void sh_common_execution::STSMACH(uint32_t n) { R[n] = st.MACH; }
void sh_common_execution::RTS() {
  st.delay = st.PR;
  st.icount -= 1;
}
void sh_common_execution::MOVBL0(uint32_t m, uint32_t n) { R[n] = sext8(read_byte(R[m] + R[0])); }
void sh_common_execution::MOVWL0(uint32_t m, uint32_t n) { R[n] = sext16(read_word(R[m] + R[0])); }
void sh_common_execution::MOVLL0(uint32_t m, uint32_t n) { R[n] = read_long(R[m] + R[0]); }

// Rn is read and stepped before Rm. When both name the same register, the two factors come from
// consecutive longs and the register moves by 8.
void sh_common_execution::MAC_L(uint32_t m, uint32_t n) {
  const uint32_t a = read_long(R[n]);
  R[n] += 4;
  const uint32_t b = read_long(R[m]);
  R[m] += 4;
  // The multiplication is signed, but the product is kept unsigned so that splitting it and adding
  // the halves wraps in a defined way.
  const uint64_t p = uint64_t(int64_t(int32_t(a)) * int64_t(int32_t(b)));
  const uint32_t lo = uint32_t(p), hi = uint32_t(p >> 32);
  const uint32_t sum = st.MACL + lo;
  // An unsigned sum smaller than one of its terms has wrapped: 0xFFFFFFFF + 2 gives 1, which is
  // below 2, so 1 is carried into the upper half.
  const uint32_t c = sum < lo ? 1 : 0;
  if (!(st.SR & SR_S)) {
    st.MACH = st.MACH + hi + c;
    st.MACL = sum;
  } else {
    // A 48-bit accumulator: the upper part is MACH's low 16 bits, signed.
    const int64_t u = int64_t(int16_t(uint16_t(st.MACH))) + int64_t(int32_t(hi)) + c;
    // Beyond 48 signed bits the result sticks at the nearest limit, 0x7FFF:FFFFFFFF here or
    // 0x8000:00000000 below, and the sum is dropped.
    if (u > 0x7FFF) {
      st.MACH = 0x00007FFF;
      st.MACL = 0xFFFFFFFF;
    } else if (u < -0x8000) {
      st.MACH = 0x00008000;
      st.MACL = 0;
    } else {
      st.MACH = uint32_t(int32_t(u));
      st.MACL = sum;
    }
  }
  st.icount -= 2;
}

void sh_common_execution::STCGBR(uint32_t n) { R[n] = st.GBR; }
void sh_common_execution::SETT() { st.SR |= SR_T; }
void sh_common_execution::DIV0U() { st.SR &= ~(SR_M | SR_Q | SR_T); }
void sh_common_execution::STSMACL(uint32_t n) { R[n] = st.MACL; }
// Sleeping is done by running the same instruction again. The first run sets mode 1 and steps PC
// back onto itself; take_exception turns 1 into 2, having pushed the address of the SLEEP. When
// the handler returns there, mode 2 is cleared and execution goes on past it.
void sh_common_execution::SLEEP() {
  if (st.sleep_mode == 2) {
    st.sleep_mode = 0;
  } else {
    st.PC -= 2;
    if (st.sleep_mode == 0) st.sleep_mode = 1;
  }
  st.icount -= 2;
}
void sh_common_execution::STCVBR(uint32_t n) { R[n] = st.VBR; }
void sh_common_execution::BRAF(uint32_t m) {
  st.delay = st.PC + 2 + R[m];
  st.icount -= 1;
}
void sh_common_execution::CLRMAC() { st.MACH = st.MACL = 0; }
void sh_common_execution::MOVT(uint32_t n) { R[n] = T_BIT; }
void sh_common_execution::STSPR(uint32_t n) { R[n] = st.PR; }

// ---- line 4

void sh_common_execution::SHLL(uint32_t n) {
  // T must take the outgoing bit before the shift destroys it; the right shifts do the same with
  // bit 0.
  SET_T(R[n] >> 31);
  R[n] <<= 1;
}
// Shifting left is the same for signed and unsigned values, T included.
void sh_common_execution::SHAL(uint32_t n) { SHLL(n); }
void sh_common_execution::SHLR(uint32_t n) {
  SET_T(R[n] & 1);
  R[n] >>= 1;
}
void sh_common_execution::STSMMACH(uint32_t n) { push(n, st.MACH); }
void sh_common_execution::STCMSR(uint32_t n) {
  push(n, st.SR);
  st.icount -= 1;
}
void sh_common_execution::ROTL(uint32_t n) {
  const uint32_t t = R[n] >> 31;
  R[n] = (R[n] << 1) | t;
  SET_T(t);
}
void sh_common_execution::ROTR(uint32_t n) {
  const uint32_t t = R[n] & 1;
  R[n] = (R[n] >> 1) | (t << 31);
  SET_T(t);
}
void sh_common_execution::LDSMMACH(uint32_t m) { st.MACH = pop(m); }
void sh_common_execution::SHLL2(uint32_t n) { R[n] <<= 2; }
void sh_common_execution::SHLR2(uint32_t n) { R[n] >>= 2; }
void sh_common_execution::LDSMACH(uint32_t m) { st.MACH = R[m]; }
void sh_common_execution::JSR(uint32_t m) {
  st.delay = R[m];
  st.PR = st.PC + 2;
  st.icount -= 1;
}

void sh_common_execution::MAC_W(uint32_t m, uint32_t n) {
  const uint16_t a = read_word(R[n]);
  R[n] += 2;
  const uint16_t b = read_word(R[m]);
  R[m] += 2;
  // The product always fits: the largest, -32768 times -32768, is 0x40000000.
  const int32_t p = int32_t(int16_t(a)) * int32_t(int16_t(b));
  if (!(st.SR & SR_S)) {
    const uint32_t lo = st.MACL + uint32_t(p);
    // Adds the product as a 64-bit number: a negative one contributes an upper half of all ones,
    // plus the carry out of MACL. Adding -1 to a zero accumulator gives 0xFFFFFFFF in both halves.
    st.MACH += (p < 0 ? 0xFFFFFFFFu : 0u) + (lo < uint32_t(p) ? 1u : 0u);
    st.MACL = lo;
  } else {
    const uint32_t old = st.MACL;
    const uint32_t sum = old + uint32_t(p);
    // Signed overflow needs two terms of equal sign and a sum of the other sign. MACL then sticks
    // at the limit on the terms' side: 0x7FFFFFF0 + 0x20 gives 0x7FFFFFFF.
    if (((old ^ uint32_t(p)) & 0x80000000u) == 0 && ((sum ^ old) & 0x80000000u) != 0)
      st.MACL = (old & 0x80000000u) ? 0x80000000u : 0x7FFFFFFFu;
    else
      st.MACL = sum;
  }
  st.icount -= 2;
}

// Made for loops that count down: T is set when the register reaches 0. Starting from 0, the value
// wraps to 0xFFFFFFFF and T is clear.
void sh_common_execution::DT(uint32_t n) {
  R[n] -= 1;
  SET_T(R[n] == 0);
}
void sh_common_execution::CMPPZ(uint32_t n) { SET_T(int32_t(R[n]) >= 0); }
void sh_common_execution::STSMMACL(uint32_t n) { push(n, st.MACL); }
void sh_common_execution::STCMGBR(uint32_t n) {
  push(n, st.GBR);
  st.icount -= 1;
}
void sh_common_execution::CMPPL(uint32_t n) { SET_T(int32_t(R[n]) > 0); }
void sh_common_execution::LDSMMACL(uint32_t m) { st.MACL = pop(m); }
void sh_common_execution::LDCMGBR(uint32_t m) {
  st.GBR = pop(m);
  st.icount -= 2;
}
void sh_common_execution::SHLL8(uint32_t n) { R[n] <<= 8; }
void sh_common_execution::SHLR8(uint32_t n) { R[n] >>= 8; }
void sh_common_execution::LDSMACL(uint32_t m) { st.MACL = R[m]; }
void sh_common_execution::TAS(uint32_t n) {
  // The address is kept so that the read and the write hit the same byte. T tells whether the byte
  // was 0 before bit 7 was set, so a program can claim a lock with it.
  const uint32_t a = R[n];
  const uint8_t v = read_byte(a);
  SET_T(v == 0);
  write_byte(a, uint8_t(v | 0x80));
  st.icount -= 3;
}
void sh_common_execution::LDCGBR(uint32_t m) { st.GBR = R[m]; }
void sh_common_execution::SHAR(uint32_t n) {
  SET_T(R[n] & 1);
  // The signed shift copies bit 31 into the gap, so 0x80000000 becomes 0xC0000000, where SHLR
  // would give 0x40000000.
  R[n] = uint32_t(int32_t(R[n]) >> 1);
}
void sh_common_execution::STSMPR(uint32_t n) { push(n, st.PR); }
void sh_common_execution::STCMVBR(uint32_t n) {
  push(n, st.VBR);
  st.icount -= 1;
}
void sh_common_execution::ROTCL(uint32_t n) {
  // The outgoing bit is held in t because the old T must still enter at the other end; setting T
  // first would feed the new bit back in. This makes a 33-bit rotation through T.
  const uint32_t t = R[n] >> 31;
  R[n] = (R[n] << 1) | T_BIT;
  SET_T(t);
}
void sh_common_execution::ROTCR(uint32_t n) {
  const uint32_t t = R[n] & 1;
  R[n] = (R[n] >> 1) | (T_BIT << 31);
  SET_T(t);
}
void sh_common_execution::LDSMPR(uint32_t m) { st.PR = pop(m); }
void sh_common_execution::LDCMVBR(uint32_t m) {
  st.VBR = pop(m);
  st.icount -= 2;
}
void sh_common_execution::SHLL16(uint32_t n) { R[n] <<= 16; }
void sh_common_execution::SHLR16(uint32_t n) { R[n] >>= 16; }
void sh_common_execution::LDSPR(uint32_t m) { st.PR = R[m]; }
void sh_common_execution::JMP(uint32_t m) {
  st.delay = R[m];
  st.icount -= 1;
}
void sh_common_execution::LDCVBR(uint32_t m) { st.VBR = R[m]; }

// ---- line 2

void sh_common_execution::MOVBS(uint32_t m, uint32_t n) { write_byte(R[n], uint8_t(R[m])); }
void sh_common_execution::MOVWS(uint32_t m, uint32_t n) { write_word(R[n], uint16_t(R[m])); }
void sh_common_execution::MOVLS(uint32_t m, uint32_t n) { write_long(R[n], R[m]); }
void sh_common_execution::MOVBM(uint32_t m, uint32_t n) {
  // The value is taken before the decrement, so when m and n are the same register the old value
  // is stored. MOVWM and MOVLM follow the same rule.
  const uint32_t v = R[m];
  R[n] -= 1;
  write_byte(R[n], uint8_t(v));
}
void sh_common_execution::MOVWM(uint32_t m, uint32_t n) {
  const uint32_t v = R[m];
  R[n] -= 2;
  write_word(R[n], uint16_t(v));
}
void sh_common_execution::MOVLM(uint32_t m, uint32_t n) {
  const uint32_t v = R[m];
  R[n] -= 4;
  write_long(R[n], v);
}
void sh_common_execution::DIV0S(uint32_t m, uint32_t n) {
  const uint32_t q = R[n] >> 31, mm = R[m] >> 31;
  // Q (bit 8) takes the dividend's sign, M (bit 9) the divisor's, and T is set when they differ.
  // DIV1 reads all three, so this or DIV0U has to run before the first step of a division.
  st.SR = (st.SR & ~(SR_M | SR_Q | SR_T)) | (q << 8) | (mm << 9) | (q ^ mm);
}
void sh_common_execution::TST(uint32_t m, uint32_t n) { SET_T((R[n] & R[m]) == 0); }
void sh_common_execution::AND(uint32_t m, uint32_t n) { R[n] &= R[m]; }
void sh_common_execution::XOR(uint32_t m, uint32_t n) { R[n] ^= R[m]; }
void sh_common_execution::OR(uint32_t m, uint32_t n) { R[n] |= R[m]; }
void sh_common_execution::CMPSTR(uint32_t m, uint32_t n) {
  // Equal bytes give a zero byte in the exclusive or, so T is set as soon as one of the four
  // positions matches.
  const uint32_t x = R[n] ^ R[m];
  SET_T((x & 0xFF000000u) == 0 || (x & 0x00FF0000u) == 0 || (x & 0x0000FF00u) == 0 || (x & 0xFFu) == 0);
}
// Takes the middle 32 bits of the pair Rm:Rn: 0x11112222 and 0x33334444 give 0x22223333.
void sh_common_execution::XTRCT(uint32_t m, uint32_t n) { R[n] = (R[m] << 16) | (R[n] >> 16); }
// The first factor is widened to unsigned 32 bits, since two promoted 16-bit values would multiply
// as int and 0xFFFF times 0xFFFF overflows it.
void sh_common_execution::MULU(uint32_t m, uint32_t n) { st.MACL = uint32_t(uint16_t(R[n])) * uint16_t(R[m]); }
void sh_common_execution::MULS(uint32_t m, uint32_t n) {
  st.MACL = uint32_t(int32_t(int16_t(R[n])) * int32_t(int16_t(R[m])));
}

// ---- line 3

void sh_common_execution::CMPEQ(uint32_t m, uint32_t n) { SET_T(R[n] == R[m]); }
void sh_common_execution::CMPHS(uint32_t m, uint32_t n) { SET_T(R[n] >= R[m]); }
void sh_common_execution::CMPGE(uint32_t m, uint32_t n) { SET_T(int32_t(R[n]) >= int32_t(R[m])); }

// One step of non-restoring division.
void sh_common_execution::DIV1(uint32_t m, uint32_t n) {
  const uint32_t q0 = (st.SR >> 8) & 1, mm = (st.SR >> 9) & 1;
  // The dividend is 33 bits wide after the shift: s is its top bit, which no longer fits in Rn,
  // and the old T enters at the bottom.
  const uint32_t s = R[n] >> 31;
  const uint32_t shifted = (R[n] << 1) | T_BIT;
  const uint32_t rm = R[m];
  uint32_t q;
  // Equal Q and M mean subtract the divisor, different ones add it back; a step that went too far
  // is corrected by the next step and not undone.
  if (q0 == mm) {
    const uint32_t r = shifted - rm;
    const uint32_t b = shifted < rm ? 1 : 0;
    R[n] = r;
    // The borrow is combined with the bit shifted out. With Q, M and T at 0, Rn = 0x80000000 and
    // Rm = 1, the 33-bit value is 0x100000000: the low half borrows, s cancels that, so Q is 0, T
    // is 1 and Rn becomes 0xFFFFFFFF.
    q = s == 0 ? b : (b ^ 1);
  } else {
    const uint32_t r = shifted + rm;
    const uint32_t c = r < shifted ? 1 : 0;
    R[n] = r;
    q = s == 0 ? (c ^ 1) : c;
  }
  if (q0 == 1) q ^= 1;  // (1, 0) and (1, 1) are (0, 1) and (0, 0) with Q inverted
  // T is the quotient bit, set when the new Q equals M. The program collects these bits, usually
  // with ROTCL between the steps.
  st.SR = (st.SR & ~(SR_Q | SR_T)) | (q << 8) | (q == mm ? SR_T : 0u);
}

void sh_common_execution::DMULU(uint32_t m, uint32_t n) {
  // One factor is widened first; a 32-bit product would lose the half that belongs in MACH.
  const uint64_t p = uint64_t(R[n]) * R[m];
  st.MACH = uint32_t(p >> 32);
  st.MACL = uint32_t(p);
  st.icount -= 1;
}
void sh_common_execution::CMPHI(uint32_t m, uint32_t n) { SET_T(R[n] > R[m]); }
void sh_common_execution::CMPGT(uint32_t m, uint32_t n) { SET_T(int32_t(R[n]) > int32_t(R[m])); }
void sh_common_execution::SUB(uint32_t m, uint32_t n) { R[n] -= R[m]; }
void sh_common_execution::SUBC(uint32_t m, uint32_t n) {
  const uint32_t a = R[n], d = a - R[m], r = d - T_BIT;
  R[n] = r;
  // The subtraction is done in two stages and either can borrow. With a = 0, Rm = 0 and T = 1, d
  // is 0 and r is 0xFFFFFFFF, so the second test sets T.
  SET_T(a < d || d < r);
}
void sh_common_execution::SUBV(uint32_t m, uint32_t n) {
  const uint32_t a = R[n], b = R[m], r = a - b;
  R[n] = r;
  // Signed overflow happens only when the operands differ in sign and the result's sign differs
  // from a: 0x80000000 - 1 gives 0x7FFFFFFF and sets T.
  SET_T(((a ^ b) & (a ^ r)) >> 31);
}
void sh_common_execution::ADD(uint32_t m, uint32_t n) { R[n] += R[m]; }
void sh_common_execution::DMULS(uint32_t m, uint32_t n) {
  const int64_t p = int64_t(int32_t(R[n])) * int64_t(int32_t(R[m]));
  st.MACH = uint32_t(uint64_t(p) >> 32);
  st.MACL = uint32_t(uint64_t(p));
  st.icount -= 1;
}
void sh_common_execution::ADDC(uint32_t m, uint32_t n) {
  const uint32_t a = R[n], s = a + R[m], r = s + T_BIT;
  R[n] = r;
  // Two stages again, each able to carry. Rn = 0xFFFFFFFF with Rm = 0 and T = 1 carries only in
  // the second.
  SET_T(s < a || r < s);
}
void sh_common_execution::ADDV(uint32_t m, uint32_t n) {
  const uint32_t a = R[n], b = R[m], r = a + b;
  R[n] = r;
  // Overflow shows when the result's sign differs from both operands: 0x7FFFFFFF + 1 sets T.
  SET_T(((a ^ r) & (b ^ r)) >> 31);
}

// ---- line 6

void sh_common_execution::MOVBL(uint32_t m, uint32_t n) { R[n] = sext8(read_byte(R[m])); }
void sh_common_execution::MOVWL(uint32_t m, uint32_t n) { R[n] = sext16(read_word(R[m])); }
void sh_common_execution::MOVLL(uint32_t m, uint32_t n) { R[n] = read_long(R[m]); }
void sh_common_execution::MOV(uint32_t m, uint32_t n) { R[n] = R[m]; }
void sh_common_execution::MOVBP(uint32_t m, uint32_t n) {
  const uint32_t a = R[m];
  const uint32_t v = sext8(read_byte(a));
  // When both registers are the same, the loaded value wins and the increment is dropped. The word
  // and long forms below keep the same rule.
  if (n != m) R[m] = a + 1;
  R[n] = v;
}
void sh_common_execution::MOVWP(uint32_t m, uint32_t n) {
  const uint32_t a = R[m];
  const uint32_t v = sext16(read_word(a));
  if (n != m) R[m] = a + 2;
  R[n] = v;
}
void sh_common_execution::MOVLP(uint32_t m, uint32_t n) {
  const uint32_t a = R[m];
  const uint32_t v = read_long(a);
  if (n != m) R[m] = a + 4;
  R[n] = v;
}
void sh_common_execution::NOT(uint32_t m, uint32_t n) { R[n] = ~R[m]; }
void sh_common_execution::SWAPB(uint32_t m, uint32_t n) {
  const uint32_t v = R[m];
  // Swaps only the two low bytes: 0x11223344 becomes 0x11224433.
  R[n] = (v & 0xFFFF0000u) | ((v & 0xFF) << 8) | ((v >> 8) & 0xFF);
}
void sh_common_execution::SWAPW(uint32_t m, uint32_t n) {
  const uint32_t v = R[m];
  R[n] = (v << 16) | (v >> 16);
}
void sh_common_execution::NEGC(uint32_t m, uint32_t n) {
  const uint32_t v = R[m], t = T_BIT;
  R[n] = 0u - v - t;
  // Subtracting from 0 borrows unless both the value and the incoming borrow are 0. A 64-bit
  // number is negated by clearing T and running this on the low half, then on the high half.
  SET_T(v != 0 || t != 0);
}
void sh_common_execution::NEG(uint32_t m, uint32_t n) { R[n] = 0u - R[m]; }
void sh_common_execution::EXTUB(uint32_t m, uint32_t n) { R[n] = R[m] & 0xFF; }
void sh_common_execution::EXTUW(uint32_t m, uint32_t n) { R[n] = R[m] & 0xFFFF; }
void sh_common_execution::EXTSB(uint32_t m, uint32_t n) { R[n] = sext8(R[m]); }
void sh_common_execution::EXTSW(uint32_t m, uint32_t n) { R[n] = sext16(R[m]); }

// ---- line 8

void sh_common_execution::MOVBS4(uint32_t d, uint32_t n) { write_byte(R[n] + d, uint8_t(R[0])); }
// Displacements count in units of the access size: d = 3 addresses 6 bytes past Rn here, but 3
// bytes past it in the byte form.
void sh_common_execution::MOVWS4(uint32_t d, uint32_t n) { write_word(R[n] + d * 2, uint16_t(R[0])); }
void sh_common_execution::MOVBL4(uint32_t m, uint32_t d) { R[0] = sext8(read_byte(R[m] + d)); }
void sh_common_execution::MOVWL4(uint32_t m, uint32_t d) { R[0] = sext16(read_word(R[m] + d * 2)); }
// The immediate is sign-extended before the compare, so 0xFF matches R0 = 0xFFFFFFFF.
void sh_common_execution::CMPIM(uint32_t i) { SET_T(R[0] == sext8(i)); }
void sh_common_execution::BT(uint32_t d) {
  if (T_BIT) {
    // No delay slot: PC is set at once. At address 0x100 with d = 0xFE, PC is 0x102 and the target
    // 0x102 + 2 - 4 = 0x100, the branch itself. Taken it costs 3 cycles, not taken 1.
    st.PC = st.PC + 2 + sext8(d) * 2;
    st.icount -= 2;
  }
}
void sh_common_execution::BF(uint32_t d) {
  if (!T_BIT) {
    st.PC = st.PC + 2 + sext8(d) * 2;
    st.icount -= 2;
  }
}
void sh_common_execution::BTS(uint32_t d) {
  if (T_BIT) {
    // Unlike BT, the target waits in st.delay while the next instruction runs, and a taken branch
    // costs one cycle less.
    st.delay = st.PC + 2 + sext8(d) * 2;
    st.icount -= 1;
  }
}
void sh_common_execution::BFS(uint32_t d) {
  if (!T_BIT) {
    st.delay = st.PC + 2 + sext8(d) * 2;
    st.icount -= 1;
  }
}

// ---- line C

void sh_common_execution::MOVBSG(uint32_t d) { write_byte(st.GBR + d, uint8_t(R[0])); }
void sh_common_execution::MOVWSG(uint32_t d) { write_word(st.GBR + d * 2, uint16_t(R[0])); }
void sh_common_execution::MOVLSG(uint32_t d) { write_long(st.GBR + d * 4, R[0]); }
void sh_common_execution::MOVBLG(uint32_t d) { R[0] = sext8(read_byte(st.GBR + d)); }
void sh_common_execution::MOVWLG(uint32_t d) { R[0] = sext16(read_word(st.GBR + d * 2)); }
void sh_common_execution::MOVLLG(uint32_t d) { R[0] = read_long(st.GBR + d * 4); }
// The base is rounded down to a multiple of 4 so that it points at aligned longs. At 0x1002 PC + 2
// is 0x1006, rounded to 0x1004, and d = 1 gives 0x1008. MOVLI forms its address the same way.
void sh_common_execution::MOVA(uint32_t d) { R[0] = ((st.PC + 2) & ~3u) + d * 4; }
void sh_common_execution::TSTI(uint32_t i) { SET_T((R[0] & i) == 0); }
// Logical immediates are not sign-extended, so this also clears bits 8-31 of R0.
void sh_common_execution::ANDI(uint32_t i) { R[0] &= i; }
void sh_common_execution::XORI(uint32_t i) { R[0] ^= i; }
void sh_common_execution::ORI(uint32_t i) { R[0] |= i; }
void sh_common_execution::TSTM(uint32_t i) {
  SET_T((read_byte(st.GBR + R[0]) & i) == 0);
  st.icount -= 2;
}
void sh_common_execution::ANDM(uint32_t i) {
  // The address is formed once and serves both the read and the write of the byte; XORM and ORM
  // work alike.
  const uint32_t a = st.GBR + R[0];
  write_byte(a, uint8_t(read_byte(a) & i));
  st.icount -= 2;
}
void sh_common_execution::XORM(uint32_t i) {
  const uint32_t a = st.GBR + R[0];
  write_byte(a, uint8_t(read_byte(a) ^ i));
  st.icount -= 2;
}
void sh_common_execution::ORM(uint32_t i) {
  const uint32_t a = st.GBR + R[0];
  write_byte(a, uint8_t(read_byte(a) | i));
  st.icount -= 2;
}

// ---- the lines decoded in place

void sh_common_execution::MOVLS4(uint32_t m, uint32_t d, uint32_t n) { write_long(R[n] + d * 4, R[m]); }
void sh_common_execution::MOVLL4(uint32_t m, uint32_t d, uint32_t n) { R[n] = read_long(R[m] + d * 4); }
void sh_common_execution::ADDI(uint32_t i, uint32_t n) { R[n] += sext8(i); }
// Word constants need no rounding of the base, unlike the long form in MOVLI.
void sh_common_execution::MOVWI(uint32_t d, uint32_t n) { R[n] = sext16(read_word(st.PC + 2 + d * 2)); }
void sh_common_execution::BRA(uint32_t d) {
  // The 12-bit displacement counts instructions, which gives a reach of -4096 to +4094 bytes from
  // PC + 2.
  st.delay = st.PC + 2 + sext12(d) * 2;
  st.icount -= 1;
}
void sh_common_execution::BSR(uint32_t d) {
  st.PR = st.PC + 2;
  st.delay = st.PC + 2 + sext12(d) * 2;
  st.icount -= 1;
}
void sh_common_execution::MOVLI(uint32_t d, uint32_t n) { R[n] = read_long(((st.PC + 2) & ~3u) + d * 4); }
void sh_common_execution::MOVI(uint32_t i, uint32_t n) { R[n] = sext8(i); }

// ---- decoding
//
// Each line's decoder picks the handler of an opcode; the picks of all
// 65,536 opcodes are made once into a table, so running an instruction is
// one indirect call of a small function that extracts the operand fields.

namespace {

using S = sh_common_execution;
using thunk = void (*)(S&, uint16_t);

// The usual register fields: 0x312C has n = 1 and m = 2.
constexpr uint32_t fn(uint16_t op) { return (op >> 8) & 15; }
constexpr uint32_t fm(uint16_t op) { return (op >> 4) & 15; }

// The handler is a template argument, so each instance is a separate function with the one
// signature the table needs. The t_ templates differ only in which fields they cut out and in what
// order they pass them.
template <void (S::*F)(uint32_t, uint32_t)>
void t_mn(S& c, uint16_t op) {
  (c.*F)(fm(op), fn(op));
}
template <void (S::*F)(uint32_t)>
void t_n(S& c, uint16_t op) {
  (c.*F)(fn(op));
}
template <void (S::*F)()>
void t_0(S& c, uint16_t) {
  (c.*F)();
}
// The byte is passed zero-extended; handlers that need a signed value extend it themselves.
template <void (S::*F)(uint32_t)>
void t_i8(S& c, uint16_t op) {
  (c.*F)(op & 0xFF);
}
// For handlers that take the whole opcode and cut out their own fields.
template <void (S::*F)(uint16_t)>
void t_op(S& c, uint16_t op) {
  (c.*F)(op);
}
// MOV.B/W R0,@(disp,Rn): n in bits 4-7.
template <void (S::*F)(uint32_t, uint32_t)>
void t_d4n(S& c, uint16_t op) {
  (c.*F)(op & 15, fm(op));
}
// MOV.B/W @(disp,Rm),R0.
template <void (S::*F)(uint32_t, uint32_t)>
void t_md4(S& c, uint16_t op) {
  (c.*F)(fm(op), op & 15);
}
template <void (S::*F)(uint32_t, uint32_t)>
void t_i8n(S& c, uint16_t op) {
  (c.*F)(op & 0xFF, fn(op));
}
template <void (S::*F)(uint32_t, uint32_t, uint32_t)>
void t_mdn(S& c, uint16_t op) {
  (c.*F)(fm(op), op & 15, fn(op));
}
template <void (S::*F)(uint32_t)>
void t_d12(S& c, uint16_t op) {
  (c.*F)(op & 0xFFF);
}

constexpr thunk pick_0000(uint16_t op) {
  // Only the low six bits decide. Instructions with two registers are listed four times because
  // bits 4-5 belong to m there, while for the others those bits are part of the operation.
  switch (op & 0x3F) {
    case 0x02: return t_n<&S::STCSR>;
    case 0x03: return t_n<&S::BSRF>;
    case 0x04:
    case 0x14:
    case 0x24:
    case 0x34: return t_mn<&S::MOVBS0>;
    case 0x05:
    case 0x15:
    case 0x25:
    case 0x35: return t_mn<&S::MOVWS0>;
    case 0x06:
    case 0x16:
    case 0x26:
    case 0x36: return t_mn<&S::MOVLS0>;
    case 0x07:
    case 0x17:
    case 0x27:
    case 0x37: return t_mn<&S::MULL>;
    case 0x08: return t_0<&S::CLRT>;
    case 0x09: return t_0<&S::NOP>;
    case 0x0A: return t_n<&S::STSMACH>;
    case 0x0B: return t_0<&S::RTS>;
    case 0x0C:
    case 0x1C:
    case 0x2C:
    case 0x3C: return t_mn<&S::MOVBL0>;
    case 0x0D:
    case 0x1D:
    case 0x2D:
    case 0x3D: return t_mn<&S::MOVWL0>;
    case 0x0E:
    case 0x1E:
    case 0x2E:
    case 0x3E: return t_mn<&S::MOVLL0>;
    case 0x0F:
    case 0x1F:
    case 0x2F:
    case 0x3F: return t_mn<&S::MAC_L>;
    case 0x12: return t_n<&S::STCGBR>;
    case 0x18: return t_0<&S::SETT>;
    case 0x19: return t_0<&S::DIV0U>;
    case 0x1A: return t_n<&S::STSMACL>;
    case 0x1B: return t_0<&S::SLEEP>;
    case 0x22: return t_n<&S::STCVBR>;
    case 0x23: return t_n<&S::BRAF>;
    case 0x28: return t_0<&S::CLRMAC>;
    case 0x29: return t_n<&S::MOVT>;
    case 0x2A: return t_n<&S::STSPR>;
    case 0x2B: return t_0<&S::RTE>;
    default: return t_op<&S::ILLEGAL>;
  }
}

constexpr thunk pick_4000(uint16_t op) {
  switch (op & 0x3F) {
    case 0x00: return t_n<&S::SHLL>;
    case 0x20: return t_n<&S::SHAL>;
    case 0x01: return t_n<&S::SHLR>;
    case 0x02: return t_n<&S::STSMMACH>;
    case 0x03: return t_n<&S::STCMSR>;
    case 0x04: return t_n<&S::ROTL>;
    case 0x05: return t_n<&S::ROTR>;
    case 0x06: return t_n<&S::LDSMMACH>;
    case 0x07: return t_op<&S::LDCMSR>;
    case 0x08: return t_n<&S::SHLL2>;
    case 0x09: return t_n<&S::SHLR2>;
    case 0x0A: return t_n<&S::LDSMACH>;
    case 0x0B: return t_n<&S::JSR>;
    case 0x0E: return t_op<&S::LDCSR>;
    // The one operation of this line that uses m as a second register, hence its four entries.
    case 0x0F:
    case 0x1F:
    case 0x2F:
    case 0x3F: return t_mn<&S::MAC_W>;
    case 0x10: return t_n<&S::DT>;
    case 0x11: return t_n<&S::CMPPZ>;
    case 0x12: return t_n<&S::STSMMACL>;
    case 0x13: return t_n<&S::STCMGBR>;
    case 0x15: return t_n<&S::CMPPL>;
    case 0x16: return t_n<&S::LDSMMACL>;
    case 0x17: return t_n<&S::LDCMGBR>;
    case 0x18: return t_n<&S::SHLL8>;
    case 0x19: return t_n<&S::SHLR8>;
    case 0x1A: return t_n<&S::LDSMACL>;
    case 0x1B: return t_n<&S::TAS>;
    case 0x1E: return t_n<&S::LDCGBR>;
    case 0x21: return t_n<&S::SHAR>;
    case 0x22: return t_n<&S::STSMPR>;
    case 0x23: return t_n<&S::STCMVBR>;
    case 0x24: return t_n<&S::ROTCL>;
    case 0x25: return t_n<&S::ROTCR>;
    case 0x26: return t_n<&S::LDSMPR>;
    case 0x27: return t_n<&S::LDCMVBR>;
    case 0x28: return t_n<&S::SHLL16>;
    case 0x29: return t_n<&S::SHLR16>;
    case 0x2A: return t_n<&S::LDSPR>;
    case 0x2B: return t_n<&S::JMP>;
    case 0x2E: return t_n<&S::LDCVBR>;
    default: return t_op<&S::ILLEGAL>;
  }
}

constexpr thunk pick_0010_table[16] = {t_mn<&S::MOVBS>,  t_mn<&S::MOVWS>, t_mn<&S::MOVLS>, t_op<&S::ILLEGAL>,
                                       t_mn<&S::MOVBM>,  t_mn<&S::MOVWM>, t_mn<&S::MOVLM>, t_mn<&S::DIV0S>,
                                       t_mn<&S::TST>,    t_mn<&S::AND>,   t_mn<&S::XOR>,   t_mn<&S::OR>,
                                       t_mn<&S::CMPSTR>, t_mn<&S::XTRCT>, t_mn<&S::MULU>,  t_mn<&S::MULS>};

constexpr thunk pick_0010(uint16_t op) { return pick_0010_table[op & 15]; }

constexpr thunk pick_0011_table[16] = {t_mn<&S::CMPEQ>, t_op<&S::ILLEGAL>, t_mn<&S::CMPHS>, t_mn<&S::CMPGE>,
                                       t_mn<&S::DIV1>,  t_mn<&S::DMULU>,   t_mn<&S::CMPHI>, t_mn<&S::CMPGT>,
                                       t_mn<&S::SUB>,   t_op<&S::ILLEGAL>, t_mn<&S::SUBC>,  t_mn<&S::SUBV>,
                                       t_mn<&S::ADD>,   t_mn<&S::DMULS>,   t_mn<&S::ADDC>,  t_mn<&S::ADDV>};

constexpr thunk pick_0011(uint16_t op) { return pick_0011_table[op & 15]; }

constexpr thunk pick_0110_table[16] = {t_mn<&S::MOVBL>, t_mn<&S::MOVWL>, t_mn<&S::MOVLL>, t_mn<&S::MOV>,
                                       t_mn<&S::MOVBP>, t_mn<&S::MOVWP>, t_mn<&S::MOVLP>, t_mn<&S::NOT>,
                                       t_mn<&S::SWAPB>, t_mn<&S::SWAPW>, t_mn<&S::NEGC>,  t_mn<&S::NEG>,
                                       t_mn<&S::EXTUB>, t_mn<&S::EXTUW>, t_mn<&S::EXTSB>, t_mn<&S::EXTSW>};

constexpr thunk pick_0110(uint16_t op) { return pick_0110_table[op & 15]; }

constexpr thunk pick_1000(uint16_t op) {
  // Here bits 8-11 name the operation and hold no register, which is why the displacement forms
  // take theirs from bits 4-7.
  switch ((op >> 8) & 15) {
    case 0x0: return t_d4n<&S::MOVBS4>;
    case 0x1: return t_d4n<&S::MOVWS4>;
    case 0x4: return t_md4<&S::MOVBL4>;
    case 0x5: return t_md4<&S::MOVWL4>;
    case 0x8: return t_i8<&S::CMPIM>;
    case 0x9: return t_i8<&S::BT>;
    case 0xB: return t_i8<&S::BF>;
    case 0xD: return t_i8<&S::BTS>;
    case 0xF: return t_i8<&S::BFS>;
    default: return t_op<&S::ILLEGAL>;
  }
}

constexpr thunk pick_1100_table[16] = {t_i8<&S::MOVBSG>, t_i8<&S::MOVWSG>, t_i8<&S::MOVLSG>, t_op<&S::TRAPA>,
                                       t_i8<&S::MOVBLG>, t_i8<&S::MOVWLG>, t_i8<&S::MOVLLG>, t_i8<&S::MOVA>,
                                       t_i8<&S::TSTI>,   t_i8<&S::ANDI>,   t_i8<&S::XORI>,   t_i8<&S::ORI>,
                                       t_i8<&S::TSTM>,   t_i8<&S::ANDM>,   t_i8<&S::XORM>,   t_i8<&S::ORM>};

constexpr thunk pick_1100(uint16_t op) { return pick_1100_table[(op >> 8) & 15]; }

constexpr thunk pick(uint16_t op) {
  switch (op >> 12) {
    case 0x0: return pick_0000(op);
    case 0x1: return t_mdn<&S::MOVLS4>;
    case 0x2: return pick_0010(op);
    case 0x3: return pick_0011(op);
    case 0x4: return pick_4000(op);
    case 0x5: return t_mdn<&S::MOVLL4>;
    case 0x6: return pick_0110(op);
    case 0x7: return t_i8n<&S::ADDI>;
    case 0x8: return pick_1000(op);
    case 0x9: return t_i8n<&S::MOVWI>;
    case 0xA: return t_d12<&S::BRA>;
    case 0xB: return t_d12<&S::BSR>;
    case 0xC: return pick_1100(op);
    case 0xD: return t_i8n<&S::MOVLI>;
    case 0xE: return t_i8n<&S::MOVI>;
    default: return t_op<&S::execute_one_f000>;
  }
}

struct decode_table {
  thunk t[65536];
  constexpr decode_table() : t() {
    // The counter is wider than an opcode on purpose: a 16-bit one would wrap from 65535 to 0 and
    // never end the loop.
    for (uint32_t op = 0; op < 65536; op++) t[op] = pick(uint16_t(op));
  }
};

// Built by the compiler: no start-up order to depend on.
constexpr decode_table the_table;

}  // namespace

// Does neither the PC advance nor the base cycle; run_fetched does both around this call.
void sh_common_execution::execute_one(uint16_t op) { the_table.t[op](*this, op); }

// ---- the CPU frame

namespace {

// Asks the bus for the plain block at `a`; true when it holds the access.
bool take_block(sh2::bus& b, uint32_t a, sh_common_execution::block& into) {
  uint32_t base = 0, size = 0;
  const uint8_t* p = b.plain_block(a, base, size);
  // The limit is three bytes short of the block so that a four-byte read from any accepted address
  // stays inside it. For a size of 0x1000, offset 0xFFC passes and 0xFFD does not. The size test
  // comes first to keep size - 3 from wrapping, and an address below base wraps to a large offset
  // and fails.
  if (!p || size < 4 || a - base >= size - 3) return false;
  into = {p, base, size - 3};
  return true;
}

}  // namespace

uint32_t sh_common_execution::fetch_slow(uint32_t a) {
  // Odd addresses and those without a plain block go to the bus. Otherwise fetch_block is replaced
  // and the fetch is tried again from it.
  if (!(a & 1) && take_block(*mem, a, fetch_block)) return fetch(a);
  return mem->read16(a);
}

uint32_t sh_common_execution::read_slow(uint32_t a, int size) {
  // For sizes 1, 2 and 4, size - 1 masks the bits that must be 0 in an aligned address; a
  // misaligned read goes to the bus.
  if (!(a & uint32_t(size - 1)) && take_block(*mem, a, read_block)) {
    const uint8_t* p = read_block.ptr + (a - read_block.base);
    // Memory is big-endian, so the bytes are joined by hand and the result does not depend on the
    // host.
    return size == 1   ? p[0]
           : size == 2 ? uint32_t(p[0] << 8 | p[1])
                       : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  }
  return size == 1 ? mem->read8(a) : size == 2 ? mem->read16(a) : mem->read32(a);
}

cpu::cpu(sh2::bus& b) : sh_common_execution(b) {
  // 1 marks a free slot: it is odd, so it never equals an even instruction address in run_hooked.
  for (uint32_t& e : pc_hook_table) e = 1;
}

void cpu::execute_one_f000(uint16_t op) { ILLEGAL(op); }

void cpu::RTE() {
  // Pops in the reverse order of take_exception, PC first and then SR. The return goes through
  // st.delay, so the slot instruction already runs with the restored SR.
  st.delay = pop(15);
  st.SR = pop(15) & SR_MASK;
  test_irq = 1;
  st.icount -= 3;
}

void cpu::LDCSR(uint16_t op) {
  st.SR = R[(op >> 8) & 15] & SR_MASK;
  // The new SR may lower the interrupt mask, so a request held back until now has to be looked at
  // again after this instruction.
  test_irq = 1;
}

void cpu::LDCMSR(uint16_t op) {
  st.SR = pop((op >> 8) & 15) & SR_MASK;
  test_irq = 1;
  st.icount -= 2;
}

void cpu::TRAPA(uint16_t op) {
  push(15, st.SR);
  // PC already points past the TRAPA, so the handler returns to the following instruction. Vector
  // 32 is read from VBR + 0x80.
  push(15, st.PC);
  st.PC = read_long(st.VBR + (op & 0xFFu) * 4);
  st.icount -= 7;
}

void cpu::ILLEGAL(uint16_t) {
  push(15, st.SR);
  // Steps back over the advance made by run_fetched: outside a delay slot, the saved address is
  // that of the illegal instruction itself and not the next one.
  push(15, st.PC - 2);
  st.PC = read_long(st.VBR + 4 * 4);
  st.icount -= 5;
}

void cpu::take_exception(uint32_t vector, uint32_t mask_level) {
  // SR is saved before its mask changes, so that RTE brings back the old level. PC is pushed
  // second, as RTE expects.
  push(15, st.SR);
  push(15, st.PC);
  // Raising the mask to the accepted level keeps requests of the same or a lower level out until
  // the handler lowers it or returns.
  st.SR = (st.SR & ~SR_I) | (mask_level << 4);
  st.PC = read_long(st.VBR + vector * 4);
  if (st.sleep_mode == 1) st.sleep_mode = 2;
}

void cpu::sh2_exception(const char*, int level) {
  // Level 16 stands for the NMI: vector 11, taken whatever the mask says, with the mask then set
  // to 15.
  if (level == 16) {
    take_exception(11, 15);
    return;
  }
  // A request must be above the mask: level 5 is refused at mask 5. A refused one is not cleared
  // and stays pending for a later check. Negative levels mean there is nothing to do.
  if (level < 0 || uint32_t(level) <= ((st.SR >> 4) & 15)) return;
  uint32_t vector;
  // On a tie the on-chip request goes before the external one. It is used up here, whereas an
  // external one stays pending until set_input lowers its line.
  if (level == st.internal_irq_level) {
    vector = on_chip_vector();
    st.internal_irq_level = -1;
  } else {
    vector = external_vector(level, mem->irq_vector(level));
  }
  take_exception(vector, uint32_t(level));
}

int cpu::pending_level() const {
  int level = st.internal_irq_level;
  if (st.pending_irq) {
    const int top = 31 - __builtin_clz(st.pending_irq);
    if (top > level) level = top;
  }
  return level;
}

void cpu::check_pending_irq(const char* label) {
  if (st.pending_nmi) {
    sh2_exception(label, 16);
    st.pending_nmi = 0;
    // At most one exception is taken per check; an interrupt waiting behind the NMI stays pending.
    return;
  }
  const int level = pending_level();
  if (level >= 0) sh2_exception(label, level);
}

void cpu::set_input(int line, int state) {
  if (line == 64) {
    // The NMI acts on a change only: holding the line does not raise it again, and it has to
    // return to 0 first.
    if (nmi_line == int8_t(state)) return;
    nmi_line = int8_t(state);
    if (state == 0) return;
    st.pending_nmi = 1;
    // An exception taken between a branch and its slot would leave st.delay set, and the handler's
    // first instruction would be followed by a jump to the old target. So the request is only
    // noted, and run_fetched takes it later.
    if (st.delay || running) {
      // After the slot, or at the next instruction boundary when the line
      // changed inside one of this CPU's own bus accesses.
      test_irq = 1;
    } else {
      sh2_exception("sh2_set_nmi_line", 16);
      st.pending_nmi = 0;
    }
    return;
  }
  if (line < 0 || line > 16) return;  // the interrupt lines are 0-16
  if (irq_lines[line] == int8_t(state)) return;
  irq_lines[line] = int8_t(state);
  if (state == 0) {
    // Lowering the line withdraws a request that was not taken yet.
    st.pending_irq &= ~(1u << line);
    return;
  }
  st.pending_irq |= 1u << line;
  if (st.delay || running) {
    test_irq = 1;
  } else if (st.pending_nmi) {
    // An NMI still waiting goes first; the interrupt keeps its pending bit.
    sh2_exception("sh2_set_nmi_line", 16);
    st.pending_nmi = 0;
  } else {
    sh2_exception("sh2_set_irq_line", pending_level());
  }
}

void cpu::reset() {
  for (uint32_t& r : R) r = 0;
  st.PC = st.PR = st.MACH = st.MACL = st.GBR = st.VBR = st.delay = 0;
  st.pending_irq = st.pending_nmi = 0;
  for (int8_t& l : irq_lines) l = 0;
  st.internal_irq_level = -1;
  // Interrupt mask 15: levels up to 15 stay blocked until the program lowers the mask.
  st.SR = 0xF0;
  st.sleep_mode = 0;
  test_irq = 0;
  internal_irq_vector = 0;
  // A CPU halted by a fatal bus error can run again after a reset.
  stopped = false;
  // The start address and the first stack pointer come from the first two longs of memory, so
  // these reads need the bus to be ready.
  st.PC = read_long(0);
  R[15] = read_long(4);
}

// The rest of an instruction once fetched: PC on (or to the delay slot's
// branch target), the instruction, the interrupt check, its cycle.
inline void cpu::run_fetched(uint32_t pc, uint32_t op) {
  if (st.delay) {
    // PC moves before the instruction runs, so a slot instruction that reads PC sees the branch
    // target. st.delay is cleared first so that a slot does not jump twice; 0 means no branch is
    // waiting.
    st.PC = st.delay;
    st.delay = 0;
  } else {
    st.PC = pc + 2;
  }
  execute_one(uint16_t(op));
  // With a branch waiting the check is put off, and test_irq stays set until the slot is done.
  if (test_irq && !st.delay) {
    check_pending_irq("tarv_sh2_execute");
    test_irq = 0;
  }
  st.icount -= 1;
}

inline void cpu::plain_step() {
  const uint32_t pc = st.PC;
  run_fetched(pc, fetch(pc));
}

// Apart from execute_run: a loop inside the function that calls setjmp
// keeps less in registers.
[[gnu::noinline]] void cpu::run_plain() {
  // The test comes last, so one instruction runs even when icount starts at 0 or below. An
  // instruction may also overdraw the budget, which leaves icount negative.
  do plain_step();
  while (st.icount > 0);
}

void cpu::step() { plain_step(); }
// The caller supplies the address and the word, so nothing is fetched and the old st.PC is not
// used.
void cpu::step(uint32_t pc, uint16_t op) { run_fetched(pc, op); }

// Runs until PC enters the range from base up to base + size or the cycles run out, and returns
// the number of instructions run. The unsigned difference covers both ends in one test. The first
// instruction runs wherever PC is.
uint64_t cpu::run_outside(uint32_t base, uint32_t size) {
  uint64_t n = 0;
  do {
    plain_step();
    n++;
  } while (st.icount > 0 && st.PC - base >= size);
  return n;
}

void cpu::run_hooked() {
  do {
    const uint32_t pc = st.PC;
    const uint16_t op = fetch(pc);
    if (step_hook) step_hook(step_hook_user, *this, pc, op);
    // The table has one address per slot, chosen by bits 1-6 of pc: 0x1006 uses slot 3. Addresses
    // 128 bytes apart share a slot, so the full compare is needed.
    if (pc_hook && pc_hook_table[(pc >> 1) & 63] == pc) pc_hook(pc_hook_user, *this, pc, op);
    run_fetched(pc, op);
  } while (st.icount > 0);
}

void cpu::execute_run() {
  if (stopped) {
    // A stopped CPU gives up its whole slice, so a caller that waits for the cycles to be spent
    // still gets on.
    st.icount = 0;
    return;
  }
  // Keeps the trap of an outer run, so a CPU run from inside another one's bus access puts it back
  // on both ways out.
  std::jmp_buf* const kept = g_tarv_trap;
  std::jmp_buf trap;
  // setjmp returns 0 when the trap is set and nonzero when a longjmp comes back to it. kept is set
  // before and not changed after, so its value is still valid then.
  if (setjmp(trap) != 0) {
    // A fatal error inside a bus access: this CPU stops for good.
    g_tarv_trap = kept;
    running = false;
    stopped = true;
    st.icount = 0;
    return;
  }
  g_tarv_trap = &trap;
  // While this is set, set_input only notes requests, since a bus access in mid-instruction may
  // raise one.
  running = true;
  // Hooks need to see every instruction, so they take precedence over dovivailer.
  if (step_hook || pc_hooks_on)
    run_hooked();
  else if (dovivailer)
    dovivailer->execute(*this);
  else
    run_plain();
  running = false;
  g_tarv_trap = kept;
}

}  // namespace sh2
