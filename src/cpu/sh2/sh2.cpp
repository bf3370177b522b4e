// The SH-2 instruction set and CPU frame. Every instruction costs 1 cycle,
// charged by the loop, plus the extra its handler takes from icount.
#include "cpu/sh2/sh2.h"

#include <csetjmp>

#include "base/tarv.h"

namespace sh2 {

namespace {

inline uint32_t sext8(uint32_t v) { return uint32_t(int32_t(int8_t(uint8_t(v)))); }
inline uint32_t sext12(uint32_t v) { return (v & 0x800) ? (v | 0xFFFFF000u) : (v & 0xFFF); }
inline uint32_t sext16(uint32_t v) { return uint32_t(int32_t(int16_t(uint16_t(v)))); }

}  // namespace

#define R st.R
#define T_BIT (st.SR & SR_T)
#define SET_T(c) (st.SR = (st.SR & ~SR_T) | ((c) ? SR_T : 0u))

// ---- line 0

void sh_common_execution::STCSR(uint32_t n) { R[n] = st.SR; }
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

void sh_common_execution::MAC_L(uint32_t m, uint32_t n) {
  const uint32_t a = read_long(R[n]);
  R[n] += 4;
  const uint32_t b = read_long(R[m]);
  R[m] += 4;
  const uint64_t p = uint64_t(int64_t(int32_t(a)) * int64_t(int32_t(b)));
  const uint32_t lo = uint32_t(p), hi = uint32_t(p >> 32);
  const uint32_t sum = st.MACL + lo;
  const uint32_t c = sum < lo ? 1 : 0;
  if (!(st.SR & SR_S)) {
    st.MACH = st.MACH + hi + c;
    st.MACL = sum;
  } else {
    // A 48-bit accumulator: the upper part is MACH's low 16 bits, signed.
    const int64_t u = int64_t(int16_t(uint16_t(st.MACH))) + int64_t(int32_t(hi)) + c;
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
  SET_T(R[n] >> 31);
  R[n] <<= 1;
}
void sh_common_execution::SHAL(uint32_t n) { SHLL(n); }
void sh_common_execution::SHLR(uint32_t n) {
  SET_T(R[n] & 1);
  R[n] >>= 1;
}
void sh_common_execution::STSMMACH(uint32_t n) {
  R[n] -= 4;
  write_long(R[n], st.MACH);
}
void sh_common_execution::STCMSR(uint32_t n) {
  R[n] -= 4;
  write_long(R[n], st.SR);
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
void sh_common_execution::LDSMMACH(uint32_t m) {
  st.MACH = read_long(R[m]);
  R[m] += 4;
}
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
  const int32_t p = int32_t(int16_t(a)) * int32_t(int16_t(b));
  if (!(st.SR & SR_S)) {
    const uint32_t lo = st.MACL + uint32_t(p);
    st.MACH += (p < 0 ? 0xFFFFFFFFu : 0u) + (lo < uint32_t(p) ? 1u : 0u);
    st.MACL = lo;
  } else {
    const uint32_t old = st.MACL;
    const uint32_t sum = old + uint32_t(p);
    if (((old ^ uint32_t(p)) & 0x80000000u) == 0 && ((sum ^ old) & 0x80000000u) != 0)
      st.MACL = (old & 0x80000000u) ? 0x80000000u : 0x7FFFFFFFu;
    else
      st.MACL = sum;
  }
  st.icount -= 2;
}

void sh_common_execution::DT(uint32_t n) {
  R[n] -= 1;
  SET_T(R[n] == 0);
}
void sh_common_execution::CMPPZ(uint32_t n) { SET_T(int32_t(R[n]) >= 0); }
void sh_common_execution::STSMMACL(uint32_t n) {
  R[n] -= 4;
  write_long(R[n], st.MACL);
}
void sh_common_execution::STCMGBR(uint32_t n) {
  R[n] -= 4;
  write_long(R[n], st.GBR);
  st.icount -= 1;
}
void sh_common_execution::CMPPL(uint32_t n) { SET_T(int32_t(R[n]) > 0); }
void sh_common_execution::LDSMMACL(uint32_t m) {
  st.MACL = read_long(R[m]);
  R[m] += 4;
}
void sh_common_execution::LDCMGBR(uint32_t m) {
  st.GBR = read_long(R[m]);
  R[m] += 4;
  st.icount -= 2;
}
void sh_common_execution::SHLL8(uint32_t n) { R[n] <<= 8; }
void sh_common_execution::SHLR8(uint32_t n) { R[n] >>= 8; }
void sh_common_execution::LDSMACL(uint32_t m) { st.MACL = R[m]; }
void sh_common_execution::TAS(uint32_t n) {
  const uint32_t a = R[n];
  const uint8_t v = read_byte(a);
  SET_T(v == 0);
  write_byte(a, uint8_t(v | 0x80));
  st.icount -= 3;
}
void sh_common_execution::LDCGBR(uint32_t m) { st.GBR = R[m]; }
void sh_common_execution::SHAR(uint32_t n) {
  SET_T(R[n] & 1);
  R[n] = uint32_t(int32_t(R[n]) >> 1);
}
void sh_common_execution::STSMPR(uint32_t n) {
  R[n] -= 4;
  write_long(R[n], st.PR);
}
void sh_common_execution::STCMVBR(uint32_t n) {
  R[n] -= 4;
  write_long(R[n], st.VBR);
  st.icount -= 1;
}
void sh_common_execution::ROTCL(uint32_t n) {
  const uint32_t t = R[n] >> 31;
  R[n] = (R[n] << 1) | T_BIT;
  SET_T(t);
}
void sh_common_execution::ROTCR(uint32_t n) {
  const uint32_t t = R[n] & 1;
  R[n] = (R[n] >> 1) | (T_BIT << 31);
  SET_T(t);
}
void sh_common_execution::LDSMPR(uint32_t m) {
  st.PR = read_long(R[m]);
  R[m] += 4;
}
void sh_common_execution::LDCMVBR(uint32_t m) {
  st.VBR = read_long(R[m]);
  R[m] += 4;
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
  st.SR = (st.SR & ~(SR_M | SR_Q | SR_T)) | (q << 8) | (mm << 9) | (q ^ mm);
}
void sh_common_execution::TST(uint32_t m, uint32_t n) { SET_T((R[n] & R[m]) == 0); }
void sh_common_execution::AND(uint32_t m, uint32_t n) { R[n] &= R[m]; }
void sh_common_execution::XOR(uint32_t m, uint32_t n) { R[n] ^= R[m]; }
void sh_common_execution::OR(uint32_t m, uint32_t n) { R[n] |= R[m]; }
void sh_common_execution::CMPSTR(uint32_t m, uint32_t n) {
  const uint32_t x = R[n] ^ R[m];
  SET_T((x & 0xFF000000u) == 0 || (x & 0x00FF0000u) == 0 || (x & 0x0000FF00u) == 0 || (x & 0xFFu) == 0);
}
void sh_common_execution::XTRCT(uint32_t m, uint32_t n) { R[n] = (R[m] << 16) | (R[n] >> 16); }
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
  const uint32_t s = R[n] >> 31;
  const uint32_t shifted = (R[n] << 1) | T_BIT;
  const uint32_t rm = R[m];
  uint32_t q;
  if (q0 == mm) {
    const uint32_t r = shifted - rm;
    const uint32_t b = shifted < rm ? 1 : 0;
    R[n] = r;
    q = s == 0 ? b : (b ^ 1);
  } else {
    const uint32_t r = shifted + rm;
    const uint32_t c = r < shifted ? 1 : 0;
    R[n] = r;
    q = s == 0 ? (c ^ 1) : c;
  }
  if (q0 == 1) q ^= 1;  // (1, 0) and (1, 1) are (0, 1) and (0, 0) with Q inverted
  st.SR = (st.SR & ~(SR_Q | SR_T)) | (q << 8) | (q == mm ? SR_T : 0u);
}

void sh_common_execution::DMULU(uint32_t m, uint32_t n) {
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
  SET_T(a < d || d < r);
}
void sh_common_execution::SUBV(uint32_t m, uint32_t n) {
  const uint32_t a = R[n], b = R[m], r = a - b;
  R[n] = r;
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
  SET_T(s < a || r < s);
}
void sh_common_execution::ADDV(uint32_t m, uint32_t n) {
  const uint32_t a = R[n], b = R[m], r = a + b;
  R[n] = r;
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
  R[n] = (v & 0xFFFF0000u) | ((v & 0xFF) << 8) | ((v >> 8) & 0xFF);
}
void sh_common_execution::SWAPW(uint32_t m, uint32_t n) {
  const uint32_t v = R[m];
  R[n] = (v << 16) | (v >> 16);
}
void sh_common_execution::NEGC(uint32_t m, uint32_t n) {
  const uint32_t v = R[m], t = T_BIT;
  R[n] = 0u - v - t;
  SET_T(v != 0 || t != 0);
}
void sh_common_execution::NEG(uint32_t m, uint32_t n) { R[n] = 0u - R[m]; }
void sh_common_execution::EXTUB(uint32_t m, uint32_t n) { R[n] = R[m] & 0xFF; }
void sh_common_execution::EXTUW(uint32_t m, uint32_t n) { R[n] = R[m] & 0xFFFF; }
void sh_common_execution::EXTSB(uint32_t m, uint32_t n) { R[n] = sext8(R[m]); }
void sh_common_execution::EXTSW(uint32_t m, uint32_t n) { R[n] = sext16(R[m]); }

// ---- line 8

void sh_common_execution::MOVBS4(uint32_t d, uint32_t n) { write_byte(R[n] + d, uint8_t(R[0])); }
void sh_common_execution::MOVWS4(uint32_t d, uint32_t n) { write_word(R[n] + d * 2, uint16_t(R[0])); }
void sh_common_execution::MOVBL4(uint32_t m, uint32_t d) { R[0] = sext8(read_byte(R[m] + d)); }
void sh_common_execution::MOVWL4(uint32_t m, uint32_t d) { R[0] = sext16(read_word(R[m] + d * 2)); }
void sh_common_execution::CMPIM(uint32_t i) { SET_T(R[0] == sext8(i)); }
void sh_common_execution::BT(uint32_t d) {
  if (T_BIT) {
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
void sh_common_execution::MOVA(uint32_t d) { R[0] = ((st.PC + 2) & ~3u) + d * 4; }
void sh_common_execution::TSTI(uint32_t i) { SET_T((R[0] & i) == 0); }
void sh_common_execution::ANDI(uint32_t i) { R[0] &= i; }
void sh_common_execution::XORI(uint32_t i) { R[0] ^= i; }
void sh_common_execution::ORI(uint32_t i) { R[0] |= i; }
void sh_common_execution::TSTM(uint32_t i) {
  SET_T((read_byte(st.GBR + R[0]) & i) == 0);
  st.icount -= 2;
}
void sh_common_execution::ANDM(uint32_t i) {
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
void sh_common_execution::MOVWI(uint32_t d, uint32_t n) { R[n] = sext16(read_word(st.PC + 2 + d * 2)); }
void sh_common_execution::BRA(uint32_t d) {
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

void sh_common_execution::execute_one_0000(uint16_t op) {
  const uint32_t n = (op >> 8) & 15, m = (op >> 4) & 15;
  switch (op & 0x3F) {
    case 0x02: STCSR(n); break;
    case 0x03: BSRF(n); break;
    case 0x04: case 0x14: case 0x24: case 0x34: MOVBS0(m, n); break;
    case 0x05: case 0x15: case 0x25: case 0x35: MOVWS0(m, n); break;
    case 0x06: case 0x16: case 0x26: case 0x36: MOVLS0(m, n); break;
    case 0x07: case 0x17: case 0x27: case 0x37: MULL(m, n); break;
    case 0x08: CLRT(); break;
    case 0x09: NOP(); break;
    case 0x0A: STSMACH(n); break;
    case 0x0B: RTS(); break;
    case 0x0C: case 0x1C: case 0x2C: case 0x3C: MOVBL0(m, n); break;
    case 0x0D: case 0x1D: case 0x2D: case 0x3D: MOVWL0(m, n); break;
    case 0x0E: case 0x1E: case 0x2E: case 0x3E: MOVLL0(m, n); break;
    case 0x0F: case 0x1F: case 0x2F: case 0x3F: MAC_L(m, n); break;
    case 0x12: STCGBR(n); break;
    case 0x18: SETT(); break;
    case 0x19: DIV0U(); break;
    case 0x1A: STSMACL(n); break;
    case 0x1B: SLEEP(); break;
    case 0x22: STCVBR(n); break;
    case 0x23: BRAF(n); break;
    case 0x28: CLRMAC(); break;
    case 0x29: MOVT(n); break;
    case 0x2A: STSPR(n); break;
    case 0x2B: RTE(); break;
    default: ILLEGAL(op); break;
  }
}

void sh_common_execution::execute_one_4000(uint16_t op) {
  const uint32_t n = (op >> 8) & 15, m = (op >> 4) & 15;
  switch (op & 0x3F) {
    case 0x00: SHLL(n); break;
    case 0x20: SHAL(n); break;
    case 0x01: SHLR(n); break;
    case 0x02: STSMMACH(n); break;
    case 0x03: STCMSR(n); break;
    case 0x04: ROTL(n); break;
    case 0x05: ROTR(n); break;
    case 0x06: LDSMMACH(n); break;
    case 0x07: LDCMSR(op); break;
    case 0x08: SHLL2(n); break;
    case 0x09: SHLR2(n); break;
    case 0x0A: LDSMACH(n); break;
    case 0x0B: JSR(n); break;
    case 0x0E: LDCSR(op); break;
    case 0x0F: case 0x1F: case 0x2F: case 0x3F: MAC_W(m, n); break;
    case 0x10: DT(n); break;
    case 0x11: CMPPZ(n); break;
    case 0x12: STSMMACL(n); break;
    case 0x13: STCMGBR(n); break;
    case 0x15: CMPPL(n); break;
    case 0x16: LDSMMACL(n); break;
    case 0x17: LDCMGBR(n); break;
    case 0x18: SHLL8(n); break;
    case 0x19: SHLR8(n); break;
    case 0x1A: LDSMACL(n); break;
    case 0x1B: TAS(n); break;
    case 0x1E: LDCGBR(n); break;
    case 0x21: SHAR(n); break;
    case 0x22: STSMPR(n); break;
    case 0x23: STCMVBR(n); break;
    case 0x24: ROTCL(n); break;
    case 0x25: ROTCR(n); break;
    case 0x26: LDSMPR(n); break;
    case 0x27: LDCMVBR(n); break;
    case 0x28: SHLL16(n); break;
    case 0x29: SHLR16(n); break;
    case 0x2A: LDSPR(n); break;
    case 0x2B: JMP(n); break;
    case 0x2E: LDCVBR(n); break;
    default: ILLEGAL(op); break;
  }
}

void sh_common_execution::op0010(uint16_t op) {
  const uint32_t n = (op >> 8) & 15, m = (op >> 4) & 15;
  switch (op & 15) {
    case 0x0: MOVBS(m, n); break;
    case 0x1: MOVWS(m, n); break;
    case 0x2: MOVLS(m, n); break;
    case 0x3: ILLEGAL(op); break;
    case 0x4: MOVBM(m, n); break;
    case 0x5: MOVWM(m, n); break;
    case 0x6: MOVLM(m, n); break;
    case 0x7: DIV0S(m, n); break;
    case 0x8: TST(m, n); break;
    case 0x9: AND(m, n); break;
    case 0xA: XOR(m, n); break;
    case 0xB: OR(m, n); break;
    case 0xC: CMPSTR(m, n); break;
    case 0xD: XTRCT(m, n); break;
    case 0xE: MULU(m, n); break;
    default: MULS(m, n); break;
  }
}

void sh_common_execution::op0011(uint16_t op) {
  const uint32_t n = (op >> 8) & 15, m = (op >> 4) & 15;
  switch (op & 15) {
    case 0x0: CMPEQ(m, n); break;
    case 0x2: CMPHS(m, n); break;
    case 0x3: CMPGE(m, n); break;
    case 0x4: DIV1(m, n); break;
    case 0x5: DMULU(m, n); break;
    case 0x6: CMPHI(m, n); break;
    case 0x7: CMPGT(m, n); break;
    case 0x8: SUB(m, n); break;
    case 0xA: SUBC(m, n); break;
    case 0xB: SUBV(m, n); break;
    case 0xC: ADD(m, n); break;
    case 0xD: DMULS(m, n); break;
    case 0xE: ADDC(m, n); break;
    case 0xF: ADDV(m, n); break;
    default: ILLEGAL(op); break;
  }
}

void sh_common_execution::op0110(uint16_t op) {
  const uint32_t n = (op >> 8) & 15, m = (op >> 4) & 15;
  switch (op & 15) {
    case 0x0: MOVBL(m, n); break;
    case 0x1: MOVWL(m, n); break;
    case 0x2: MOVLL(m, n); break;
    case 0x3: MOV(m, n); break;
    case 0x4: MOVBP(m, n); break;
    case 0x5: MOVWP(m, n); break;
    case 0x6: MOVLP(m, n); break;
    case 0x7: NOT(m, n); break;
    case 0x8: SWAPB(m, n); break;
    case 0x9: SWAPW(m, n); break;
    case 0xA: NEGC(m, n); break;
    case 0xB: NEG(m, n); break;
    case 0xC: EXTUB(m, n); break;
    case 0xD: EXTUW(m, n); break;
    case 0xE: EXTSB(m, n); break;
    default: EXTSW(m, n); break;
  }
}

void sh_common_execution::op1000(uint16_t op) {
  const uint32_t m = (op >> 4) & 15, d4 = op & 15, d8 = op & 0xFF;
  switch ((op >> 8) & 15) {
    case 0x0: MOVBS4(d4, m); break;
    case 0x1: MOVWS4(d4, m); break;
    case 0x4: MOVBL4(m, d4); break;
    case 0x5: MOVWL4(m, d4); break;
    case 0x8: CMPIM(d8); break;
    case 0x9: BT(d8); break;
    case 0xB: BF(d8); break;
    case 0xD: BTS(d8); break;
    case 0xF: BFS(d8); break;
    default: ILLEGAL(op); break;
  }
}

void sh_common_execution::op1100(uint16_t op) {
  const uint32_t i = op & 0xFF;
  switch ((op >> 8) & 15) {
    case 0x0: MOVBSG(i); break;
    case 0x1: MOVWSG(i); break;
    case 0x2: MOVLSG(i); break;
    case 0x3: TRAPA(op); break;
    case 0x4: MOVBLG(i); break;
    case 0x5: MOVWLG(i); break;
    case 0x6: MOVLLG(i); break;
    case 0x7: MOVA(i); break;
    case 0x8: TSTI(i); break;
    case 0x9: ANDI(i); break;
    case 0xA: XORI(i); break;
    case 0xB: ORI(i); break;
    case 0xC: TSTM(i); break;
    case 0xD: ANDM(i); break;
    case 0xE: XORM(i); break;
    default: ORM(i); break;
  }
}

void sh_common_execution::execute_one(uint16_t op) {
  const uint32_t n = (op >> 8) & 15, m = (op >> 4) & 15;
  switch (op >> 12) {
    case 0x0: execute_one_0000(op); break;
    case 0x1: MOVLS4(m, op & 15, n); break;
    case 0x2: op0010(op); break;
    case 0x3: op0011(op); break;
    case 0x4: execute_one_4000(op); break;
    case 0x5: MOVLL4(m, op & 15, n); break;
    case 0x6: op0110(op); break;
    case 0x7: ADDI(op & 0xFF, n); break;
    case 0x8: op1000(op); break;
    case 0x9: MOVWI(op & 0xFF, n); break;
    case 0xA: BRA(op & 0xFFF); break;
    case 0xB: BSR(op & 0xFFF); break;
    case 0xC: op1100(op); break;
    case 0xD: MOVLI(op & 0xFF, n); break;
    case 0xE: MOVI(op & 0xFF, n); break;
    default: execute_one_f000(op); break;
  }
}

// ---- the CPU frame

cpu::cpu(sh2::bus& b) : sh_common_execution(b) {
  for (uint32_t& e : pc_hook_table) e = 1;
}

void cpu::execute_one_f000(uint16_t op) { ILLEGAL(op); }

void cpu::RTE() {
  st.delay = read_long(R[15]);
  R[15] += 4;
  st.SR = read_long(R[15]) & SR_MASK;
  R[15] += 4;
  test_irq = 1;
  st.icount -= 3;
}

void cpu::LDCSR(uint16_t op) {
  st.SR = R[(op >> 8) & 15] & SR_MASK;
  test_irq = 1;
}

void cpu::LDCMSR(uint16_t op) {
  const uint32_t m = (op >> 8) & 15;
  st.SR = read_long(R[m]) & SR_MASK;
  R[m] += 4;
  test_irq = 1;
  st.icount -= 2;
}

void cpu::TRAPA(uint16_t op) {
  R[15] -= 4;
  write_long(R[15], st.SR);
  R[15] -= 4;
  write_long(R[15], st.PC);
  st.PC = read_long(st.VBR + (op & 0xFFu) * 4);
  st.icount -= 7;
}

void cpu::ILLEGAL(uint16_t) {
  R[15] -= 4;
  write_long(R[15], st.SR);
  R[15] -= 4;
  write_long(R[15], st.PC - 2);
  st.PC = read_long(st.VBR + 4 * 4);
  st.icount -= 5;
}

void cpu::take_exception(uint32_t vector, uint32_t mask_level) {
  R[15] -= 4;
  write_long(R[15], st.SR);
  R[15] -= 4;
  write_long(R[15], st.PC);
  st.SR = (st.SR & ~SR_I) | (mask_level << 4);
  st.PC = read_long(st.VBR + vector * 4);
  if (st.sleep_mode == 1) st.sleep_mode = 2;
}

void cpu::sh2_exception(const char*, int level) {
  if (level == 16) {
    take_exception(11, 15);
    return;
  }
  if (level < 0 || uint32_t(level) <= ((st.SR >> 4) & 15)) return;
  uint32_t vector;
  if (level == st.internal_irq_level) {
    vector = internal_irq_vector;
    st.internal_irq_level = -1;
  } else {
    mem->irq_vector(level);
    vector = 64 + uint32_t(level) / 2;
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
    return;
  }
  const int level = pending_level();
  if (level >= 0) sh2_exception(label, level);
}

void cpu::set_input(int line, int state) {
  if (line == 64) {
    if (nmi_line == int8_t(state)) return;
    nmi_line = int8_t(state);
    if (state == 0) return;
    st.pending_nmi = 1;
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
    st.pending_irq &= ~(1u << line);
    return;
  }
  st.pending_irq |= 1u << line;
  if (st.delay || running) {
    test_irq = 1;
  } else if (st.pending_nmi) {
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
  st.SR = 0xF0;
  st.sleep_mode = 0;
  test_irq = 0;
  internal_irq_vector = 0;
  stopped = false;
  st.PC = read_long(0);
  R[15] = read_long(4);
}

void cpu::run_plain() {
  do {
    const uint32_t pc = st.PC;
    const uint16_t op = fetch(pc);
    if (st.delay) {
      st.PC = st.delay;
      st.delay = 0;
    } else {
      st.PC = pc + 2;
    }
    execute_one(op);
    if (test_irq && !st.delay) {
      check_pending_irq("tarv_sh2_execute");
      test_irq = 0;
    }
    st.icount -= 1;
  } while (st.icount > 0);
}

void cpu::run_hooked() {
  do {
    const uint32_t pc = st.PC;
    const uint16_t op = fetch(pc);
    if (step_hook) step_hook(step_hook_user, *this, pc, op);
    if (pc_hook && pc_hook_table[(pc >> 1) & 63] == pc) pc_hook(pc_hook_user, *this, pc, op);
    if (st.delay) {
      st.PC = st.delay;
      st.delay = 0;
    } else {
      st.PC = pc + 2;
    }
    execute_one(op);
    if (test_irq && !st.delay) {
      check_pending_irq("tarv_sh2_execute");
      test_irq = 0;
    }
    st.icount -= 1;
  } while (st.icount > 0);
}

void cpu::execute_run() {
  if (stopped) {
    st.icount = 0;
    return;
  }
  std::jmp_buf* const kept = g_tarv_trap;
  std::jmp_buf trap;
  if (setjmp(trap) != 0) {
    // A fatal error inside a bus access: this CPU stops for good.
    g_tarv_trap = kept;
    running = false;
    stopped = true;
    st.icount = 0;
    return;
  }
  g_tarv_trap = &trap;
  running = true;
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
