/*
 * Generates, runs and frees one small function through the jit.h wrappers to learn whether
 * generated code can run.
 */
#include "rec/jit.h"

namespace rec {

bool executable_memory_works() {
  sljit_compiler* c = jit_new_compiler();
  if (!c) return false;
  // long f(long a, long b) { return a * 3 + b; }
  sljit_emit_enter(c, 0, SLJIT_ARGS2(W, W, W), 2, 2, 0);
  sljit_emit_op2(c, SLJIT_MUL, SLJIT_R0, 0, SLJIT_S0, 0, SLJIT_IMM, 3);
  sljit_emit_op2(c, SLJIT_ADD, SLJIT_R0, 0, SLJIT_R0, 0, SLJIT_S1, 0);
  sljit_emit_return(c, SLJIT_MOV, SLJIT_R0, 0);
  void* code = jit_generate(c);
  sljit_free_compiler(c);
  if (!code) return false;
  auto f = reinterpret_cast<sljit_sw (*)(sljit_sw, sljit_sw)>(code);
  // Tries both signs: 5 * 3 + 2 = 17 and -4 * 3 + 1 = -11.
  bool ok = f(5, 2) == 17 && f(-4, 1) == -11;
  jit_free_code(code);
  return ok;
}

}  // namespace rec
