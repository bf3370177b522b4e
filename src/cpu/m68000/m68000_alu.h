// The add and subtract passes of the 68000's arithmetic unit. One pass works
// on 8 or 16 bits: a byte operation is one 8-bit pass, a word one 16-bit
// pass, a long the low words first (alu_sub16 / alu_add16) and then the high
// words with the carry of the first pass (alu_subc16 / alu_addc16).
//
// a is the source, b the destination; both arrive zero-extended (0-255 for
// the 8-bit passes, 0-65535 for the 16-bit ones). A pass leaves the low 16
// bits of the 32-bit result in alu_out and X N Z V C in alu_ccr (X = C, all
// other bits 0); it never touches sr. The carry passes take their carry in
// from bit 0 of alu_ccr as the pass before left it.
//
// The flag merges the handlers apply afterwards:
//   SUB/ADD, one pass or the low pass:  sr = (sr & ~0x1F) | alu_ccr
//   SUB/ADD, high pass of a long:       sr = (alu_ccr & 0x1B) | (sr & (alu_ccr | 0xFFE0) & 0xFFE4)
//   CMP, one pass or the low pass:      sr = (sr & ~0x0F) | (alu_ccr & 0x0F)
//   CMP, high pass of a long:           sr = (alu_ccr & 0x0B) | (sr & (alu_ccr | 0xFFF0) & 0xFFF4)
// (the high-pass merges keep Z only when both halves were 0).
#pragma once
#include "cpu/m68000/m68000.h"

namespace m68000_alu_detail {

// Flags of a pass of width w (8 or 16) from its 32-bit result r; v holds the
// overflow term, whose bit w-1 is V.
template <unsigned W>
constexpr uint16_t flags_of(uint32_t r, uint32_t v) {
  constexpr uint32_t sign = 1u << (W - 1);
  constexpr uint32_t low = (1u << W) - 1;
  uint32_t c = (r >> W) & 1;
  return uint16_t((c ? 0x11 : 0) | ((r & sign) ? 0x08 : 0) | ((r & low) == 0 ? 0x04 : 0) | ((v & sign) ? 0x02 : 0));
}

template <unsigned W>
constexpr uint16_t sub_flags(uint32_t a, uint32_t b, uint32_t r) {
  return flags_of<W>(r, (b & ~a & ~r) | (~b & a & r));
}

template <unsigned W>
constexpr uint16_t add_flags(uint32_t a, uint32_t b, uint32_t r) {
  return flags_of<W>(r, (a & b & ~r) | (~a & ~b & r));
}

}  // namespace m68000_alu_detail

inline void m68000_device::alu_sub8(uint32_t a, uint32_t b) {
  uint32_t r = b - a;
  alu_out = uint16_t(r);
  alu_ccr = m68000_alu_detail::sub_flags<8>(a, b, r);
}

inline void m68000_device::alu_sub16(uint32_t a, uint32_t b) {
  uint32_t r = b - a;
  alu_out = uint16_t(r);
  alu_ccr = m68000_alu_detail::sub_flags<16>(a, b, r);
}

inline void m68000_device::alu_subc16(uint32_t a, uint32_t b) {
  uint32_t r = b - a - (alu_ccr & 1u);
  alu_out = uint16_t(r);
  alu_ccr = m68000_alu_detail::sub_flags<16>(a, b, r);
}

inline void m68000_device::alu_add8(uint32_t a, uint32_t b) {
  uint32_t r = b + a;
  alu_out = uint16_t(r);
  alu_ccr = m68000_alu_detail::add_flags<8>(a, b, r);
}

inline void m68000_device::alu_add16(uint32_t a, uint32_t b) {
  uint32_t r = b + a;
  alu_out = uint16_t(r);
  alu_ccr = m68000_alu_detail::add_flags<16>(a, b, r);
}

inline void m68000_device::alu_addc16(uint32_t a, uint32_t b) {
  uint32_t r = b + a + (alu_ccr & 1u);
  alu_out = uint16_t(r);
  alu_ccr = m68000_alu_detail::add_flags<16>(a, b, r);
}
