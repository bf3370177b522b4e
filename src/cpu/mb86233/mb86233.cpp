/*
 * Interprets the program of an mb86233_device one instruction word at a time. The top six bits of
 * a word choose its class: the three classes with an ALU operation run through tables of template
 * instances, the others through run_one. step_in fetches a word, finds its function, runs it and
 * settles pc, the repeat count and the cycle budget from the returned code. alu_pre works from the
 * registers as they stand before an instruction's moves, and alu_post_1 or alu_post_2 stores the
 * result later. A bus read may set stall; the instruction is then tried again from its start.
 */
#include "cpu/mb86233/mb86233.h"

#include <array>
#include <bit>
#include <utility>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

// The environment is read once, at the first call; changing the variable later in the same process
// has no effect.
bool log_on() {
  static const bool on = std::getenv("MB86233_LOG") != nullptr;
  return on;
}

void logf(const char* format, ...) {
  if (!log_on()) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

// These reinterpret the bits and do not convert the number: 0x3F800000 becomes 1.0f and back.
// Registers hold raw 32-bit words, so each float operation goes through this pair.
inline float fv(uint32_t v) { return std::bit_cast<float>(v); }
inline uint32_t uv(float v) { return std::bit_cast<uint32_t>(v); }
// The result is in st's own bit positions: 2 for zero, 8 for negative, 0 for a positive value.
// alu_update_st merges it as it is.
inline uint32_t int_flags(uint32_t r) { return r == 0 ? 2u : ((r & 0x80000000u) ? 8u : 0u); }
// The sign is dropped before the zero test, so -0.0 (0x80000000) gives 2 and not 8.
inline uint32_t float_flags(uint32_t r) { return (r & 0x7FFFFFFFu) == 0 ? 2u : ((r & 0x80000000u) ? 8u : 0u); }
// Bits above 23 of the input do not matter, so callers may pass a whole instruction word: a low
// part of 0x800000 becomes 0xFF800000, and 0x7FFFFF stays 0x007FFFFF.
inline uint32_t sext24(uint32_t v) { return (v & 0x800000u) ? (v | 0xFF000000u) : (v & 0xFFFFFFu); }

constexpr int step_done = mb86233_device::step_done;
constexpr int step_stalled = mb86233_device::step_stalled;
constexpr int step_no_repeat = mb86233_device::step_no_repeat;

}  // namespace

// The start value of st has bits 30 and 31 set, which agrees with c0 and c1 being 1. The condition
// inputs, the cycle counts, the memories and the decoded steps are left alone.
void mb86233_device::reset() {
  st = 0xF8000003;
  a = b = d = p = 0;
  alu_mask = alu_set = alu_r1 = 0;
  alu_r2 = 0;
  ppc = pc = 0;
  reg8 = 0;
  b0 = b1 = x0 = x1 = 0;
  i0 = i1 = 0;
  mask = 7;
  mask_exp = 0;
  for (auto& e : pcs) e = 0;
  reg60 = 0;
  mode = 1;
  repeat = 1;
  reg52 = 1;
  c0 = c1 = 1;
  shift = 0;
  stall = false;
}

// Maps a condition number to its index in cond_in. Other numbers give -1, which set_condition
// ignores and condition_input reports as false.
static int condition_slot(int number) {
  switch (number) {
    case 10: return 0;
    case 11: return 1;
    case 12: return 2;
    case 18: return 3;
    default: return -1;
  }
}

void mb86233_device::set_condition(int number, bool value) {
  int s = condition_slot(number);
  if (s >= 0) cond_in[s] = value ? 1 : 0;
}

bool mb86233_device::condition_input(int number) const {
  int s = condition_slot(number);
  return s >= 0 && cond_in[s] != 0;
}

uint32_t mb86233_device::get_exp(uint32_t v) { return (v >> 23) & 0xFF; }
uint32_t mb86233_device::set_exp(uint32_t v, uint32_t e) { return (v & ~0x7F800000u) | ((e & 0xFF) << 23); }
// Gives the fraction with the sign spread over the exponent bits, as a sign-extended 24-bit
// number: 0xC0400000 (-3.0) gives 0xFFC00000. set_mant takes the sign back from bit 23, so the
// pair round-trips and leaves the exponent alone.
uint32_t mb86233_device::get_mant(uint32_t v) { return (v & 0x807FFFFFu) | ((v & 0x80000000u) ? 0x7F800000u : 0u); }
uint32_t mb86233_device::set_mant(uint32_t v, uint32_t m) {
  return (v & 0x7F800000u) | ((m & 0x800000u) << 8) | (m & 0x7FFFFFu);
}

uint32_t mb86233_device::read_reg(uint32_t n) {
  switch (n) {
    case 0: return b0;
    case 1: return b1;
    case 2: return x0;
    case 3: return x1;
    case 12: return c0;
    case 13: return c1;
    case 16: return a;
    case 17: return get_exp(a);
    case 18: return get_mant(a);
    case 19: return b;
    case 20: return get_exp(b);
    case 21: return get_mant(b);
    case 25: return d;
    case 26: return get_exp(d);
    case 27: return get_mant(d);
    case 28: return p;
    case 29: return get_exp(p);
    case 30: return get_mant(p);
    case 31: return shift;
    case 52: return reg52;
    default: break;
  }
  // A port read may set stall, and the value is then meaningless; callers check the flag before
  // they use it or change any state.
  if (n >= 0x20 && n <= 0x2F) return bus->io_read(n & 0xF);
  logf("unimplemented read_reg(%02x) (%x)\n", n, ppc);
  return 0;
}

void mb86233_device::write_reg(uint32_t n, uint32_t v) {
  switch (n) {
    case 0: b0 = uint16_t(v); return;
    case 1: b1 = uint16_t(v); return;
    case 2: x0 = uint16_t(v); return;
    case 3: x1 = uint16_t(v); return;
    case 5: i0 = int16_t(uint16_t(v)); return;
    case 6: i1 = int16_t(uint16_t(v)); return;
    case 8: reg8 = int16_t(uint16_t(v)); return;
    case 10:
      // The mask is always a run of low ones for a circular buffer of 8 to 1024 words: v = 2 gives
      // (8 << 2) - 1 = 31. ea applies it to the index.
      mask_exp = uint8_t(v & 7);
      mask = int16_t((8 << mask_exp) - 1);
      return;
    case 12:
      c0 = uint8_t(v);
      // Bit 30 of st mirrors "c0 is 1" and bit 31 does the same for c1. Conditions 16 and 17 test
      // only these bits, so every write to a counter has to keep them in step.
      st = (st & ~0x40000000u) | (c0 == 1 ? 0x40000000u : 0u);
      return;
    case 13:
      c1 = uint8_t(v);
      st = (st & ~0x80000000u) | (c1 == 1 ? 0x80000000u : 0u);
      return;
    case 15: return;
    case 16: a = v; return;
    case 17: a = set_exp(a, v); return;
    case 18: a = set_mant(a, v); return;
    case 19: b = v; return;
    case 20: b = set_exp(b, v); return;
    case 21: b = set_mant(b, v); return;
    case 25: d = v; return;
    case 26: d = set_exp(d, v); return;
    case 27: d = set_mant(d, v); return;
    case 28: p = v; return;
    case 29: p = set_exp(p, v); return;
    case 30: p = set_mant(p, v); return;
    case 31: shift = uint8_t(v); return;
    case 52: reg52 = uint8_t(v); return;
    case 60: reg60 = int16_t(uint16_t(v)); return;
    default: break;
  }
  if (n >= 0x20 && n <= 0x2F) {
    bus->io_write(n & 0xF, v);
    return;
  }
  logf("unimplemented write_reg(%02x, %08x) (%x)\n", n, v, ppc);
}

// Names the operations whose result is stored before the instruction writes its destination. The
// others are stored at the very end through alu_post_2, which also charges an extra cycle.
bool mb86233_device::alu_early(uint32_t op) {
  return (op >= 1 && op <= 4) || op == 14 || op == 15 || (op >= 22 && op <= 27);
}

void mb86233_device::alu_pre(uint32_t op) {
  // alu_set only ever holds 2 or 8, so the other bits of this mask (5, 7 and 11) are cleared
  // whenever the flags are stored.
  alu_mask = 0x8AA;
  switch (op) {
    case 0: alu_mask = 0; break;
    case 1:
      alu_r1 = a & d;
      alu_set = int_flags(alu_r1);
      break;
    case 2:
      alu_r1 = a | d;
      alu_set = int_flags(alu_r1);
      break;
    case 3:
      alu_r1 = a ^ d;
      alu_set = int_flags(alu_r1);
      break;
    case 4:
      alu_r1 = ~d;
      alu_set = int_flags(alu_r1);
      break;
    // The same subtraction as case 7, but alu_post_2 stores only its flags, which makes this a
    // compare that leaves d alone.
    case 5:
      alu_r1 = uv(fv(d) - fv(a));
      alu_set = float_flags(alu_r1);
      break;
    case 6:
      alu_r1 = uv(fv(d) + fv(a));
      alu_set = float_flags(alu_r1);
      break;
    case 7:
      alu_r1 = uv(fv(d) - fv(a));
      alu_set = float_flags(alu_r1);
      break;
    case 8:
      alu_r1 = uv(fv(a) * fv(b));
      // A zero mask keeps st unchanged; the product goes to p alone.
      alu_mask = 0;
      break;
    case 9:
      // The sum uses the old p while the new product waits in alu_r2. With d = 1, p = 6, a = 2 and
      // b = 5 the instruction ends with d = 7 and p = 10, so a chain of these accumulates each
      // product one instruction late.
      alu_r1 = uv(fv(d) + fv(p));
      alu_r2 = fv(a) * fv(b);
      alu_set = float_flags(alu_r1);
      break;
    case 10:
      alu_r1 = uv(fv(d) - fv(p));
      alu_r2 = fv(a) * fv(b);
      alu_set = float_flags(alu_r1);
      break;
    case 11:
      alu_r1 = d & 0x7FFFFFFFu;
      alu_set = float_flags(alu_r1);
      break;
    case 12:
      alu_r1 = uv(fv(d) + fv(p));
      alu_set = float_flags(alu_r1);
      break;
    case 13:
      alu_r1 = p;
      alu_r2 = fv(a) * fv(b);
      alu_set = float_flags(alu_r1);
      break;
    case 14:
      alu_r1 = uv(float(int32_t(d)));
      alu_set = float_flags(alu_r1);
      break;
    case 15: {
      float x = fv(d), r;
      switch ((mode >> 1) & 3) {
        // Adding the largest float below 0.5 and truncating rounds halves away from zero: 2.5
        // gives 3 and -2.5 gives -3. A plain 0.5 would push 0.49999997 up to 1. Reset leaves mode
        // at 1, which selects this case.
        case 0: r = std::trunc(x + std::copysign(0.49999997f, x)); break;
        case 1: r = std::ceil(x); break;
        case 2: r = std::floor(x); break;
        default: r = std::trunc(x); break;
      }
      // The test is written in the negative so that NaN lands here too. Converting a NaN or an
      // out-of-range float to int32_t is undefined in C++.
      if (!(r >= -2147483648.0f && r < 2147483648.0f))
        alu_r1 = 0x80000000u;
      else
        alu_r1 = uint32_t(int32_t(r));
      alu_set = int_flags(alu_r1);
      break;
    }
    case 16:
      alu_r1 = uv(fv(d) / fv(a));
      alu_set = float_flags(alu_r1);
      break;
    case 17:
      // Either zero gives +0, so a negated zero does not pick up a sign bit.
      alu_r1 = (d & 0x7FFFFFFFu) == 0 ? 0u : (d ^ 0x80000000u);
      alu_set = float_flags(alu_r1);
      break;
    case 19:
      alu_r1 = uv(fv(b) + fv(a));
      alu_set = float_flags(alu_r1);
      break;
    case 20:
      alu_r1 = uv(fv(b) - fv(a));
      alu_set = float_flags(alu_r1);
      break;
    case 22:
      // The count is reduced to 0-31 because C++ leaves larger shifts of a 32-bit value undefined;
      // a shift of 32 therefore acts as 0.
      alu_r1 = d >> (shift & 31);
      alu_set = int_flags(alu_r1);
      break;
    case 23:
    case 25:
      alu_r1 = d << (shift & 31);
      alu_set = int_flags(alu_r1);
      break;
    case 24:
      alu_r1 = uint32_t(int32_t(d) >> (shift & 31));
      alu_set = int_flags(alu_r1);
      break;
    case 26:
      alu_r1 = a + d;
      alu_set = int_flags(alu_r1);
      break;
    case 27:
      alu_r1 = d - a;
      alu_set = int_flags(alu_r1);
      break;
    default: logf("unhandled alu pre %02x\n", op); break;
  }
}

void mb86233_device::alu_update_st() { st = (st & ~alu_mask) | (alu_set & alu_mask); }

void mb86233_device::alu_post_1(uint32_t op) {
  d = alu_r1;
  alu_update_st();
}

void mb86233_device::alu_post_2(uint32_t op) {
  switch (op) {
    case 5: alu_update_st(); break;
    case 8: p = alu_r1; break;
    case 9:
    case 10:
    case 13:
      d = alu_r1;
      p = uv(alu_r2);
      alu_update_st();
      break;
    case 6:
    case 7:
    case 11:
    case 12:
    case 16:
    case 17:
    case 19:
    case 20:
      d = alu_r1;
      alu_update_st();
      break;
    // Operation 0 and the unhandled ones leave here, before the extra cycle is charged and with d,
    // p and st untouched.
    default: return;
  }
  icount -= 1;  // the float unit's second cycle
}

// Bits 7-8 choose the form. 0x05 is plain address 5; 0x85 with base 0x10 and index 2 is 0x17. With
// both bits set, bits 5-6 choose base plus index, index alone, or either with the index wrapped by
// mask: mask 7 turns index 9 into 1. Sums wrap at 16 bits.
uint16_t mb86233_device::ea(uint32_t f, uint16_t base, uint16_t index) const {
  switch ((f >> 7) & 3) {
    case 0: return uint16_t(f & 0x7F);
    case 1:
    case 2: return uint16_t((f & 0x7F) + base + index);
    default:
      switch ((f >> 5) & 3) {
        case 0: return uint16_t(base + index);
        case 1: return index;
        case 2: return uint16_t(base + (uint16_t(mask) & index));
        default: return uint16_t(uint16_t(mask) & index);
      }
  }
}

uint16_t mb86233_device::ea_pre_0(uint32_t f) const { return ea(f, b0, x0); }
uint16_t mb86233_device::ea_pre_1(uint32_t f) const { return ea(f, b1, x1); }

// With bit 7 set the step is the signed 5-bit number in the field itself, so 0x1F means -1;
// otherwise it is the increment register. The ea_post functions apply it only when bit 8 is set,
// so 0x19F uses the address and then steps the index back by one.
static uint16_t post_step(uint32_t f, int16_t inc) {
  if (f & 0x80) return uint16_t((f & 0x10) ? (int32_t(f & 0x1F) - 32) : int32_t(f & 0x1F));
  return uint16_t(inc);
}

void mb86233_device::ea_post_0(uint32_t f) {
  if (f & 0x100) x0 = uint16_t(x0 + post_step(f, i0));
}
void mb86233_device::ea_post_1(uint32_t f) {
  if (f & 0x100) x1 = uint16_t(x1 + post_step(f, i1));
}

void mb86233_device::write_mem_internal_1(uint32_t f, uint32_t value, bool upper) {
  // The address is taken before the index moves, so the step affects the next access and not this
  // one.
  internal_write(uint16_t(ea_pre_1(f) + (upper ? 0x200 : 0)), value);
  ea_post_1(f);
}

void mb86233_device::write_mem_io_1(uint32_t f, uint32_t value) {
  bus->external_write(ea_pre_1(f), value);
  ea_post_1(f);
}

// pc has already moved past the branch when this runs, so the saved value is the return address.
// The stack is four deep: a fifth push drops the oldest entry without notice.
void mb86233_device::pcs_push() {
  pcs[3] = pcs[2];
  pcs[2] = pcs[1];
  pcs[1] = pcs[0];
  pcs[0] = pc;
}

// The bottom entry is not cleared, so popping more often than pushing keeps returning the same
// oldest address.
void mb86233_device::pcs_pop() {
  pc = pcs[0];
  pcs[0] = pcs[1];
  pcs[1] = pcs[2];
  pcs[2] = pcs[3];
}

bool mb86233_device::test_condition(uint32_t c) {
  switch (c) {
    case 0: return (st & 2) != 0;
    case 1: return (st & 8) == 0;
    case 2: return (st & 0xA) != 0;
    case 10: return cond_in[0] != 0;
    case 11: return cond_in[1] != 0;
    case 12: return cond_in[2] != 0;
    case 18: return cond_in[3] != 0;
    // Holds while c0 has not yet reached 1, which is what a branch back to the top of a loop
    // wants.
    case 16: return (st & 0x40000000u) == 0;
    case 17: return (st & 0x80000000u) == 0;
    case 22: return true;
    default: logf("unimplemented condition %x (%x)\n", c, ppc); return false;
  }
}

#define STALL_CHECK()               \
  do {                              \
    if (stall) return step_stalled; \
  } while (0)

// The three instruction classes that carry an ALU operation, one function
// each per ALU operation and sub-operation, so that neither is decoded again
// at run time (flatten: the helpers they call are compiled in).
template <uint32_t ALU, uint32_t SUB>
[[gnu::flatten]] int step_lab(mb86233_device& c, uint32_t op) {
  mb86233_bus& bus = *c.bus;
  bool& stall = c.stall;
  const uint32_t alu = ALU, sub = SUB;
  uint32_t f1 = op & 0x1FF, f2 = (op >> 9) & 0x1FF;
  // Must come before the loads: the operation uses the old a and b while this instruction fetches
  // the pair for the next one.
  c.alu_pre(alu);
  uint32_t v1 = 0, v2 = 0;
  // Sub-operations 0 and 1: internal RAM and the external bus; 3: the lower
  // and the upper internal RAM; 4: the upper and the lower.
  const bool loaded = sub <= 1 || sub == 3 || sub == 4;
  if (loaded) {
    v1 = c.internal_read(uint16_t(c.ea_pre_0(f1) + (sub == 4 ? 0x200 : 0)));
    STALL_CHECK();
    const uint16_t second = c.ea_pre_1(f2);
    v2 = sub <= 1 ? bus.external_read(second) : c.internal_read(uint16_t(second + (sub == 3 ? 0x200 : 0)));
    STALL_CHECK();
  } else {
    logf("unhandled lab subop %x\n", sub);
    logf("%x\n", c.ppc);
  }
  // Nothing but the alu_ scratch values has changed up to here, and a retry computes those again.
  // Stepping the indexes before both reads succeed would make a stalled instruction skip a word.
  if (loaded) {
    c.ea_post_0(f1);
    c.ea_post_1(f2);
    c.a = v1;
    c.b = v2;
  }
  if (mb86233_device::alu_early(alu))
    c.alu_post_1(alu);
  else
    c.alu_post_2(alu);
  return step_done;
}

// The order of writes decides who wins when a move targets d. An early ALU result is stored first,
// so the moved value stays; a late one is stored after the move and replaces it. The source is
// read before either, so storing d to memory writes its old value.
template <uint32_t ALU, uint32_t T>
[[gnu::flatten]] int step_ldmv(mb86233_device& c, uint32_t op) {
  mb86233_bus& bus = *c.bus;
  bool& stall = c.stall;
  const uint32_t alu = ALU, t = T;
  uint32_t dst = (op >> 9) & 0x1FF, src = op & 0x1FF;
  c.alu_pre(alu);
  const bool early = mb86233_device::alu_early(alu);
  auto early_done = [&] {
    if (early) c.alu_post_1(alu);
  };
  uint32_t v;
  switch (t) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5: {
      // From internal RAM (the upper half for 4), the external bus (2) or
      // program RAM (5); to the external bus (0 and 1) or internal RAM (the
      // upper half for 3).
      const uint16_t from = c.ea_pre_0(src);
      v = t == 2   ? bus.external_read(from)
          : t == 5 ? c.program_word(from)
                   : c.internal_read(uint16_t(from + (t == 4 ? 0x200 : 0)));
      STALL_CHECK();
      c.ea_post_0(src);
      early_done();
      if (t <= 1)
        c.write_mem_io_1(dst, v);
      else
        c.write_mem_internal_1(dst, v, t == 3);
      break;
    }
    case 6:
      logf("unhandled ld/mov subop %x (%x)\n", t, c.ppc);
      early_done();
      break;
    default: {
      // For this class the upper field is no address: its top three bits choose the kind of move
      // and its low six a register, while the lower field gives the memory address.
      uint32_t k = (dst >> 6) & 7, r = dst & 0x3F;
      switch (k) {
        case 0:
        case 1:  // register r to internal RAM (0) or the external bus (1)
          v = c.read_reg(r);
          STALL_CHECK();
          early_done();
          if (k == 0)
            c.write_mem_internal_1(src, v, false);
          else
            c.write_mem_io_1(src, v);
          break;
        case 2:
        case 3:
        case 4:
        case 5: {
          // To register r from internal RAM (the upper half for 2), the
          // external bus (4) or program RAM (5, through generator 0).
          const bool program = k == 5;
          const uint16_t from = program ? c.ea_pre_0(src) : c.ea_pre_1(src);
          v = k == 4    ? bus.external_read(from)
              : program ? c.program_word(from)
                        : c.internal_read(uint16_t(from + (k == 2 ? 0x200 : 0)));
          STALL_CHECK();
          if (program)
            c.ea_post_0(src);
          else
            c.ea_post_1(src);
          early_done();
          c.write_reg(r, v);
          break;
        }
        case 6:
          v = c.read_reg(op & 0xFF);
          STALL_CHECK();
          early_done();
          c.write_reg(r, v);
          break;
        default:
          logf("unhandled ld/mov subop 7/%x (%x)\n", k, c.ppc);
          early_done();
          break;
      }
      break;
    }
  }
  if (!early) c.alu_post_2(alu);
  return step_done;
}

template <uint32_t ALU, uint32_t SUB>
[[gnu::flatten]] int step_alu(mb86233_device& c, uint32_t op) {
  bool& stall = c.stall;
  const uint32_t alu = ALU, sub = SUB;
  c.alu_pre(alu);
  switch (sub) {
    case 0:
      // The clears come after alu_pre, so the operation still saw the old values, and an early
      // result stored below replaces a cleared d.
      if (op & 4) c.a = 0;
      if (op & 8) c.b = 0;
      if (op & 16) c.d = 0;
      break;
    case 2: {
      uint32_t n = (op & 0x8000) ? c.read_reg(op & 0xFF) : (op & 0xFF);
      STALL_CHECK();
      // The count applies to the next instruction, which is why step_no_repeat makes step_in skip
      // its own repeat handling; the cycle is charged here instead. A count of 3 runs the next
      // instruction three times, and 0 wraps through 255 and runs it 256 times.
      c.repeat = uint8_t(n);
      c.icount -= 1;
      return step_no_repeat;
    }
    case 1:
    case 3: break;
    default: logf("unimplemented opcode 0f/%x (%x)\n", sub, c.ppc); break;
  }
  if (mb86233_device::alu_early(alu)) c.alu_post_1(alu);
  return step_done;
}

using step_fn = int (*)(mb86233_device&, uint32_t);

// A function template cannot be passed as a template template argument, so each family is wrapped
// in a struct that step_table can take.
template <uint32_t A, uint32_t B>
struct lab_fn {
  static constexpr step_fn fn = step_lab<A, B>;
};
template <uint32_t A, uint32_t B>
struct ldmv_fn {
  static constexpr step_fn fn = step_ldmv<A, B>;
};
template <uint32_t A, uint32_t B>
struct alu_fn {
  static constexpr step_fn fn = step_alu<A, B>;
};
template <template <uint32_t, uint32_t> class F, size_t... I>
constexpr std::array<step_fn, sizeof...(I)> step_table(std::index_sequence<I...>) {
  // The index splits the way the decoders build it: entry 0x2B is operation 5 with sub-operation
  // 3.
  return {F<uint32_t(I >> 3), uint32_t(I & 7)>::fn...};
}
// Indexed by ALU operation << 3 | sub-operation.
constexpr auto lab_steps = step_table<lab_fn>(std::make_index_sequence<256>());
constexpr auto ldmv_steps = step_table<ldmv_fn>(std::make_index_sequence<256>());
constexpr auto alu_steps = step_table<alu_fn>(std::make_index_sequence<256>());

static int run_one(mb86233_device& c, uint32_t op);

namespace {
step_fn step_for(uint32_t op);

// Shared by interpret and step. The hook sees the address before pc moves, and pc is advanced
// before the instruction runs, so branches and pcs_push work from the following address.
[[gnu::always_inline]] inline void step_in(mb86233_device& c, mb86233_device::decoded_step* steps) {
  c.ppc = c.pc;
  if (c.hook) c.hook(c.ppc);
  c.pc = uint16_t(c.pc + 1);
  uint32_t op = c.program_word(c.ppc);
  mb86233_device::decoded_step& d = steps[c.ppc & 0xFFF];
  // Comparing the stored word with the fetched one catches overwritten program words, so the table
  // needs no flush after an upload.
  if (d.op != op || !d.run) d = {op, step_for(op)};
  int r = d.run(c, op);
  if (r == step_stalled) {
    // A stalled try costs one cycle and leaves repeat alone, so the instruction keeps its full
    // number of runs.
    c.pc = c.ppc;
    c.stall = false;
    c.icount -= 1;
    return;
  }
  if (r == step_no_repeat) return;
  if (c.repeat != 1) {
    // Going back to ppc also cancels a jump the instruction made, except on its last run, when
    // repeat is 1.
    c.pc = c.ppc;
    c.repeat = uint8_t(c.repeat - 1);
  }
  c.icount -= 1;
}
}  // namespace

void mb86233_device::execute_run() {
  if (native.engine) {
    native.engine->execute_run(*this);
    return;
  }
  interpret();
}

void mb86233_device::interpret() {
  // Made at the first run. A copy of the device taken after this point points to the same table;
  // the word check in step_in keeps that correct even if their programs differ.
  if (!decoded) decoded = std::make_shared<decoded_step[]>(0x1000);
  decoded_step* const steps = decoded.get();
  while (icount > 0) step_in(*this, steps);
}

void mb86233_device::step() {
  if (!decoded) decoded = std::make_shared<decoded_step[]>(0x1000);
  step_in(*this, decoded.get());
}

mb86233_device::step_fn mb86233_device::step_for(uint32_t op) { return ::step_for(op); }

namespace {

// The function that runs an instruction word.
step_fn step_for(uint32_t op) {
  // The fields sit one bit lower in class 0x0F than in the other two table classes, hence the
  // different shifts.
  switch (op >> 26) {
    case 0x00: return lab_steps[((op >> 21) & 31) << 3 | ((op >> 18) & 7)];
    case 0x07: return ldmv_steps[((op >> 21) & 31) << 3 | ((op >> 18) & 7)];
    case 0x0F: return alu_steps[((op >> 20) & 31) << 3 | ((op >> 17) & 7)];
    default: return run_one;
  }
}

}  // namespace

// One instruction. Reads that may stall are checked before anything after
// them happens, so a stalled instruction can simply run again.
static int run_one(mb86233_device& c, uint32_t op) {
  bool& stall = c.stall;
  switch (op >> 26) {
    case 0x00: return lab_steps[((op >> 21) & 31) << 3 | ((op >> 18) & 7)](c, op);
    case 0x07: return ldmv_steps[((op >> 21) & 31) << 3 | ((op >> 18) & 7)](c, op);
    case 0x0D:
      if (((op >> 17) & 7) == 5)
        c.mode = uint16_t(op & 0xFFFF);
      else
        logf("unimplemented opcode 0d/%x (%x)\n", (op >> 17) & 7, c.ppc);
      return step_done;
    case 0x0E:
      switch ((op >> 24) & 3) {
        // Only the low 24 bits of p are replaced and its top byte stays, whereas a, b and d take a
        // full sign-extended word.
        case 0: c.p = (op & 0xFFFFFFu) | (c.p & 0xFF000000u); break;
        case 1: c.a = sext24(op); break;
        case 2: c.b = sext24(op); break;
        default: c.d = sext24(op); break;
      }
      return step_done;
    case 0x0F: return alu_steps[((op >> 20) & 31) << 3 | ((op >> 17) & 7)](c, op);
    case 0x2F:
    case 0x3F: {
      uint32_t cond = (op >> 20) & 31, s = (op >> 17) & 7;
      uint16_t target = uint16_t(op & 0xFFFF);
      // Tested before the counter is lowered further down, so the branch sees the count as it was
      // on entry.
      bool holds = c.test_condition(cond);
      bool taken = (op >> 26) == 0x2F ? holds : !holds;
      if (taken) {
        auto indirect = [&](uint32_t& out) {
          if (op & 0x4000) {
            out = c.read_reg(op & 0xFF);
          } else {
            uint32_t f = op & 0x1FF;
            out = c.internal_read(c.ea_pre_0(f));
            // On a stall x0 must stay put, or the retry would read the next address.
            if (!stall) c.ea_post_0(f);
          }
        };
        switch (s) {
          case 0: c.pc = target; break;
          case 1: {
            uint32_t to;
            indirect(to);
            STALL_CHECK();
            c.pc = uint16_t(to);
            break;
          }
          case 2:
            c.pcs_push();
            c.pc = target;
            break;
          case 3: {
            uint32_t to;
            indirect(to);
            // The push waits for the stall check, since a retry would otherwise push the return
            // address twice.
            STALL_CHECK();
            c.pcs_push();
            c.pc = uint16_t(to);
            break;
          }
          case 5: c.pcs_pop(); break;
          case 6: {
            uint32_t f = op & 0x1FF;
            uint32_t v = c.internal_read(c.ea_pre_0(f));
            STALL_CHECK();
            c.ea_post_0(f);
            c.write_reg((op >> 9) & 0x1FF, v);
            break;
          }
          default: logf("unimplemented branch subtype %x (%x)\n", s, c.ppc); break;
        }
      }
      // The counter drops whether or not the branch is taken, and stops at 1. With c0 = 3 and a
      // class 0x2F branch on condition 16 closing the loop, the branch is taken at 3 and at 2 and
      // falls through at 1, so the body runs three times.
      if ((s == 0 || s == 1) && (cond == 16 || cond == 17)) {
        if (cond == 16) {
          if (c.c0 != 1) {
            c.c0 = uint8_t(c.c0 - 1);
            if (c.c0 == 1) c.st |= 0x40000000u;
          }
        } else if (c.c1 != 1) {
          c.c1 = uint8_t(c.c1 - 1);
          if (c.c1 == 1) c.st |= 0x80000000u;
        }
      }
      return step_done;
    }
    default:
      if ((op >> 26) >= 0x10 && (op >> 26) <= 0x1F) {
        // The register number takes the low four bits of the class and the two bits below them, so
        // it covers 0-63.
        c.write_reg((op >> 24) & 0x3F, sext24(op));
        return step_done;
      }
      logf("unimplemented opcode type %02x (%x)\n", op >> 26, c.ppc);
      return step_done;
  }
}
