/*
 * Checks that code generated at run time can be executed, then builds a one-instruction byte swap
 * with sljit and calls it.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "rec/jit.h"

TEST(sljit, compiles_and_runs) { EXPECT_TRUE(rec::executable_memory_works()); }

TEST(sljit, byte_reverse) {
  ASSERT_TRUE(rec::jit_has_rev);
  sljit_compiler* c = rec::jit_new_compiler();
  ASSERT_NE(c, nullptr);
  // One 32-bit argument, which arrives in S0, and a 32-bit result.
  sljit_emit_enter(c, 0, SLJIT_ARGS1(32, 32), 1, 1, 0);
  sljit_emit_op1(c, SLJIT_REV_U32, SLJIT_R0, 0, SLJIT_S0, 0);
  sljit_emit_return(c, SLJIT_MOV32, SLJIT_R0, 0);
  void* code = rec::jit_generate(c);
  sljit_free_compiler(c);
  ASSERT_NE(code, nullptr);
  auto f = reinterpret_cast<sljit_u32 (*)(sljit_u32)>(code);
  EXPECT_EQ(f(0x11223344u), 0x44332211u);
  rec::jit_free_code(code);
}
