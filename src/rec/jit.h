// The one place that knows which sljit we build with: creating a compiler,
// generating and freeing code, and the byte-reverse operations.
#pragma once
#include "sljitLir.h"

namespace rec {

#if SLJIT_MAJOR_VERSION > 0 || SLJIT_MINOR_VERSION >= 95
inline sljit_compiler* jit_new_compiler() { return sljit_create_compiler(nullptr); }
inline void* jit_generate(sljit_compiler* c) { return sljit_generate_code(c, 0, nullptr); }
inline void jit_free_code(void* code) { sljit_free_code(code, nullptr); }
#else
inline sljit_compiler* jit_new_compiler() { return sljit_create_compiler(nullptr, nullptr); }
inline void* jit_generate(sljit_compiler* c) { return sljit_generate_code(c); }
inline void jit_free_code(void* code) { sljit_free_code(code, nullptr); }
#endif

#ifdef SLJIT_REV_U32
inline constexpr bool jit_has_rev = true;
#else
inline constexpr bool jit_has_rev = false;
#endif

// Compiles and runs a tiny function; false when the system gives no
// executable memory (the translators then leave the work to the interpreters).
bool executable_memory_works();

}  // namespace rec
