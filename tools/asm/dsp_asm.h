// MB86233 instruction encoders for hand-written programs, and a program
// builder with labels for branch targets:
//
//   dsp_asm::program p;
//   p.label("loop");
//   p.emit(dsp_asm::st_int(dsp_asm::IO | 1, 0x10));
//   p.branch(dsp_asm::C_ALWAYS, "loop");
//   std::vector<uint32_t> words = p.finish();
#pragma once
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace dsp_asm {

// Register move numbers.
enum : uint32_t {
  B0 = 0,
  B1 = 1,
  X0 = 2,
  X1 = 3,
  I0 = 5,
  I1 = 6,
  MASK = 10,
  C0 = 12,
  C1 = 13,
  A = 16,
  B = 19,
  D = 25,
  P = 28,
  SHIFT = 31,
  IO = 0x20
};

// ALU + two loads.
inline uint32_t lab(uint32_t alu, uint32_t sub, uint32_t f1, uint32_t f2) {
  return (alu << 21) | (sub << 18) | ((f2 & 0x1FF) << 9) | (f1 & 0x1FF);
}
// ALU + load, store or move.
inline uint32_t ldmv(uint32_t alu, uint32_t t, uint32_t dst, uint32_t src) {
  return (0x07u << 26) | (alu << 21) | (t << 18) | ((dst & 0x1FF) << 9) | (src & 0x1FF);
}
// Register r stored to internal RAM at field f (generator 1).
inline uint32_t st_int(uint32_t r, uint32_t f, uint32_t alu = 0) { return ldmv(alu, 7, (0u << 6) | r, f); }
// Register r stored on the external bus at field f (generator 1).
inline uint32_t st_ext(uint32_t r, uint32_t f, uint32_t alu = 0) { return ldmv(alu, 7, (1u << 6) | r, f); }
// Register r loaded from internal RAM at field f (generator 1).
inline uint32_t ld_int(uint32_t r, uint32_t f, uint32_t alu = 0) { return ldmv(alu, 7, (3u << 6) | r, f); }
// Register r loaded from the external bus at field f (generator 1).
inline uint32_t ld_ext(uint32_t r, uint32_t f, uint32_t alu = 0) { return ldmv(alu, 7, (4u << 6) | r, f); }
// Register r = register s.
inline uint32_t mov(uint32_t r, uint32_t s, uint32_t alu = 0) { return ldmv(alu, 7, (6u << 6) | r, s & 0xFF); }
// ALU op alone.
inline uint32_t alu(uint32_t op) { return (0x0Fu << 26) | (op << 20) | (1u << 17); }
// Clears a (bit 2), b (bit 3), d (bit 4).
inline uint32_t clr(uint32_t bits, uint32_t op = 0) { return (0x0Fu << 26) | (op << 20) | (bits & 0x1C); }
inline uint32_t rep(uint32_t n) { return (0x0Fu << 26) | (2u << 17) | (n & 0xFF); }
inline uint32_t rep_reg(uint32_t r) { return (0x0Fu << 26) | (2u << 17) | 0x8000 | (r & 0xFF); }
inline uint32_t set_mode(uint32_t m) { return (0x0Du << 26) | (5u << 17) | (m & 0xFFFF); }
// Immediate into p (0, low 24 bits), a (1), b (2) or d (3).
inline uint32_t ldimm(uint32_t which, uint32_t v) { return (0x0Eu << 26) | (which << 24) | (v & 0xFFFFFF); }
// Register r = 24-bit immediate, sign-extended.
inline uint32_t ldi(uint32_t r, uint32_t v) { return 0x40000000u | ((r & 0x3F) << 24) | (v & 0xFFFFFF); }

enum : uint32_t { C_ZERO = 0, C_NOT_NEG = 1, C_ZERO_OR_NEG = 2, C_IN10 = 10, C_C0 = 16, C_C1 = 17, C_ALWAYS = 22 };
inline uint32_t br(uint32_t cond, uint32_t sub, uint32_t target, bool when = true) {
  return ((when ? 0x2Fu : 0x3Fu) << 26) | (cond << 20) | (sub << 17) | (target & 0xFFFF);
}
inline uint32_t jmp(uint32_t t) { return br(C_ALWAYS, 0, t); }
inline uint32_t call(uint32_t t) { return br(C_ALWAYS, 2, t); }
inline uint32_t ret() { return br(C_ALWAYS, 5, 0); }
// Branch to itself forever: a program's end.
inline uint32_t halt_at(uint32_t here) { return jmp(here); }

inline uint32_t fbits(float f) {
  uint32_t u;
  __builtin_memcpy(&u, &f, 4);
  return u;
}
inline float bitsf(uint32_t u) {
  float f;
  __builtin_memcpy(&f, &u, 4);
  return f;
}

// Address fields: 0-0x7F direct; `post_x` is the generator's x register,
// then x += step (-16 to 15).
inline uint32_t direct(uint32_t address) { return address & 0x7F; }
inline uint32_t post_x(int step) { return 0x1A0u | (uint32_t(step) & 0x1F); }

class program {
 public:
  uint32_t here() const { return uint32_t(words_.size()); }
  void emit(uint32_t w) { words_.push_back(w); }
  void label(const std::string& name) {
    if (!labels_.emplace(name, here()).second) throw std::runtime_error("dsp_asm: label twice: " + name);
  }
  uint32_t address_of(const std::string& name) const {
    auto it = labels_.find(name);
    if (it == labels_.end()) throw std::runtime_error("dsp_asm: no label " + name);
    return it->second;
  }
  // Branch subtype 0 (jump) or 2 (call) to a label, taken when the
  // condition holds (or, with when = false, when it does not).
  void branch(uint32_t cond, const std::string& target, bool when = true, uint32_t sub = 0) {
    fixups_.push_back({words_.size(), target});
    emit(br(cond, sub, 0, when));
  }
  void call(const std::string& target) { branch(C_ALWAYS, target, true, 2); }
  std::vector<uint32_t> finish() {
    for (const auto& f : fixups_) words_[f.index] |= address_of(f.label) & 0xFFFF;
    fixups_.clear();
    return words_;
  }

 private:
  struct fixup {
    size_t index;
    std::string label;
  };
  std::vector<uint32_t> words_;
  std::map<std::string, uint32_t> labels_;
  std::vector<fixup> fixups_;
};

}  // namespace dsp_asm
