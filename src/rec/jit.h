// The one place that knows which sljit we build with: creating a compiler,
// generating and freeing code, and the byte-reverse operations.
#pragma once
#include "sljitLir.h"

namespace rec {

#if SLJIT_MAJOR_VERSION > 0 || SLJIT_MINOR_VERSION >= 95
inline sljit_compiler* jit_new_compiler() { return sljit_create_compiler(nullptr); }
inline void* jit_generate(sljit_compiler* c) { return sljit_generate_code(c, 0, nullptr); }
inline void jit_free_code(void* code) { sljit_free_code(code, nullptr); }
// A function's entry with `fscratches` float scratch registers.
inline sljit_s32 jit_enter(sljit_compiler* c, sljit_s32 args, sljit_s32 scratches, sljit_s32 saveds,
                           sljit_s32 fscratches) {
  return sljit_emit_enter(c, 0, args, scratches | SLJIT_ENTER_FLOAT(fscratches), saveds, 0);
}
// reg = the bits of single-precision freg, which is also stored at mem
// (read back from there where sljit has no copy between register kinds).
inline void jit_f32_bits(sljit_compiler* c, sljit_s32 freg, sljit_s32 reg, sljit_s32 mem, sljit_sw memw) {
  (void)mem, (void)memw;
  sljit_emit_fcopy(c, SLJIT_COPY32_FROM_F32, freg, reg);
}
#else
inline sljit_compiler* jit_new_compiler() { return sljit_create_compiler(nullptr, nullptr); }
inline void* jit_generate(sljit_compiler* c) { return sljit_generate_code(c); }
inline void jit_free_code(void* code) { sljit_free_code(code, nullptr); }
inline sljit_s32 jit_enter(sljit_compiler* c, sljit_s32 args, sljit_s32 scratches, sljit_s32 saveds,
                           sljit_s32 fscratches) {
  return sljit_emit_enter(c, 0, args, scratches, saveds, fscratches, 0, 0);
}
inline void jit_f32_bits(sljit_compiler* c, sljit_s32 freg, sljit_s32 reg, sljit_s32 mem, sljit_sw memw) {
  (void)freg;
  sljit_emit_op1(c, SLJIT_MOV32, reg, 0, mem, memw);
}
#endif

#ifdef SLJIT_REV_U32
inline constexpr bool jit_has_rev = true;
#else
inline constexpr bool jit_has_rev = false;
#endif

// Byte swaps in a register: all 32 bits, or the low 16 bits extended with
// zeros or with their sign (from a value whose upper 16 bits are 0 for the
// signed form; the unsigned form ignores them). Where sljit has no REV
// operations they are made of shifts and ors; tmp1 and tmp2 are scratch.
inline void jit_swap32(sljit_compiler* c, sljit_s32 reg, sljit_s32 tmp1, sljit_s32 tmp2) {
#ifdef SLJIT_REV_U32
  (void)tmp1, (void)tmp2;
  sljit_emit_op1(c, SLJIT_REV32, reg, 0, reg, 0);
#else
  sljit_emit_op2(c, SLJIT_SHL32, tmp1, 0, reg, 0, SLJIT_IMM, 24);
  sljit_emit_op2(c, SLJIT_AND32, tmp2, 0, reg, 0, SLJIT_IMM, 0xFF00);
  sljit_emit_op2(c, SLJIT_SHL32, tmp2, 0, tmp2, 0, SLJIT_IMM, 8);
  sljit_emit_op2(c, SLJIT_OR32, tmp1, 0, tmp1, 0, tmp2, 0);
  sljit_emit_op2(c, SLJIT_LSHR32, tmp2, 0, reg, 0, SLJIT_IMM, 8);
  sljit_emit_op2(c, SLJIT_AND32, tmp2, 0, tmp2, 0, SLJIT_IMM, 0xFF00);
  sljit_emit_op2(c, SLJIT_OR32, tmp1, 0, tmp1, 0, tmp2, 0);
  sljit_emit_op2(c, SLJIT_LSHR32, reg, 0, reg, 0, SLJIT_IMM, 24);
  sljit_emit_op2(c, SLJIT_OR32, reg, 0, reg, 0, tmp1, 0);
#endif
}
inline void jit_swap16_u(sljit_compiler* c, sljit_s32 reg, sljit_s32 tmp) {
#ifdef SLJIT_REV_U32
  (void)tmp;
  sljit_emit_op1(c, SLJIT_REV32_U16, reg, 0, reg, 0);
#else
  sljit_emit_op2(c, SLJIT_LSHR32, tmp, 0, reg, 0, SLJIT_IMM, 8);
  sljit_emit_op2(c, SLJIT_AND32, tmp, 0, tmp, 0, SLJIT_IMM, 0xFF);
  sljit_emit_op2(c, SLJIT_AND32, reg, 0, reg, 0, SLJIT_IMM, 0xFF);
  sljit_emit_op2(c, SLJIT_SHL32, reg, 0, reg, 0, SLJIT_IMM, 8);
  sljit_emit_op2(c, SLJIT_OR32, reg, 0, reg, 0, tmp, 0);
#endif
}
inline void jit_swap16_s(sljit_compiler* c, sljit_s32 reg, sljit_s32 tmp) {
#ifdef SLJIT_REV_U32
  (void)tmp;
  sljit_emit_op1(c, SLJIT_REV32_S16, reg, 0, reg, 0);
#else
  sljit_emit_op2(c, SLJIT_LSHR32, tmp, 0, reg, 0, SLJIT_IMM, 8);
  sljit_emit_op2(c, SLJIT_SHL32, reg, 0, reg, 0, SLJIT_IMM, 24);
  sljit_emit_op2(c, SLJIT_ASHR32, reg, 0, reg, 0, SLJIT_IMM, 16);
  sljit_emit_op2(c, SLJIT_OR32, reg, 0, reg, 0, tmp, 0);
#endif
}

// Compiles and runs a tiny function; false when the system gives no
// executable memory (the translators then leave the work to the interpreters).
bool executable_memory_works();

}  // namespace rec
