// The BLQ DSP's native code. Every program address gets a block for its
// word as an ordinary instruction, and every word after a jump, a loop or
// a load to the jump destination a second block as a pending delay slot.
// Blocks follow one another in address order; known jump targets are direct
// branches, TOP goes through the dispatch on PC. Only the budget and the
// count of instructions run live in host registers; every register of the
// DSP is read and written in the device at once.
#include "rec/blqdsp/blqdsp_native.h"

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "rec/jit.h"

namespace wkz {

namespace {

// The first three arrive as the arguments of the entry. All five are saved registers, so they
// survive the calls to the DMA and END routines, while the scratch registers below do not.
constexpr sljit_s32 REGS = SLJIT_S0, DATA = SLJIT_S1, TABLE = SLJIT_S2, BUDGET = SLJIT_S3, DONE = SLJIT_S4;
constexpr sljit_s32 R0 = SLJIT_R0, R1 = SLJIT_R1, R2 = SLJIT_R2, R3 = SLJIT_R3, XW = SLJIT_R4, YW = SLJIT_R5;

#define OFF(f) sljit_sw(offsetof(blqdsp_registers, f))
constexpr sljit_sw off_pc = OFF(pc), off_delay = OFF(delay), off_top = OFF(top), off_ct = OFF(ct), off_lop = OFF(lop),
                   off_ph = OFF(ph), off_ach = OFF(ach), off_flags = OFF(flags), off_rx = OFF(rx), off_ry = OFF(ry),
                   off_pl = OFF(pl), off_acl = OFF(acl), off_ra0 = OFF(ra0), off_wa0 = OFF(wa0), off_mul = OFF(mul),
                   off_alu = OFF(alu), off_icount = OFF(icount);
#undef OFF

// Plain functions, because the generated code needs an address it can call with the device as an
// ordinary argument.
void call_dma(blqdsp_cpu_device* d, uint32_t op) { d->op_dma(op); }
void call_end(blqdsp_cpu_device* d, uint32_t op) { d->op_end(op); }

inline uint32_t sext(uint32_t v, int bits) {
  const uint32_t sign = 1u << (bits - 1);
  // With 8 bits, 0x80 becomes 0 after the XOR and 0xFFFFFF80 after the subtraction, while 0x7F
  // stays 0x7F.
  v &= (sign << 1) - 1;
  return (v ^ sign) - sign;
}

// A jump, a loop, or a load immediate to the jump destination 12: the word
// after it may run as a delay slot.
bool has_slot_after(uint32_t w) {
  const uint32_t top = w >> 28;
  // Conditional jumps count whether or not they are taken, since that is known only at run time.
  // 0xB0000005 passes by the last test: its top bits are 10 and its destination field is 12.
  return top == 0xD || top == 0xE || ((w >> 30) == 2 && ((w >> 26) & 15) == 12);
}

// The exits: what a stub writes before it leaves.
struct exit_code {
  // `pc_written` says that the device's PC is already right and the stub must leave it alone.
  // `hand_over` makes the entry return 1, so that the interpreter goes on from the state left
  // behind.
  uint8_t pc = 0, delay = 0;
  bool pc_written = false, hand_over = false;
  uint32_t key() const {
    // The packing is undone by hand where the stubs are emitted, so both places must change
    // together. A hand-over at address 5 outside a slot gives 0x20005.
    return uint32_t(pc) | uint32_t(delay) << 8 | uint32_t(pc_written) << 16 | uint32_t(hand_over) << 17;
  }
};

// Turns one program of 256 words into one piece of code. Jumps are collected while the blocks are
// emitted and get their labels at the end of `run`, because many lead to blocks that don't exist
// yet.
class translator {
 public:
  translator(sljit_compiler* c, blqdsp_cpu_device& dsp, const uint32_t* words) : c_(c), dsp_(dsp), words_(words) {}

  bool run();
  // Label addresses exist only once the code has been generated, and the labels go away with the
  // compiler, so this belongs between those two steps. Addresses without a delay block get null,
  // which the entry tests for.
  void fill(std::array<void*, 512>& tables) const {
    for (int a = 0; a < 256; a++) {
      tables[size_t(a)] = reinterpret_cast<void*>(sljit_get_label_addr(blocks_[a]));
      tables[size_t(256 + a)] = delay_blocks_[a] ? reinterpret_cast<void*>(sljit_get_label_addr(delay_blocks_[a]))
                                                 : nullptr;
    }
  }

 private:
  sljit_compiler* c_;
  blqdsp_cpu_device& dsp_;
  const uint32_t* words_;
  sljit_label* blocks_[256] = {};
  sljit_label* delay_blocks_[256] = {};
  // Exits that leave the same state share one stub.
  std::map<uint32_t, std::vector<sljit_jump*>> stubs_;
  // Jumps to the ordinary block of a known address, to be joined when all the blocks are there.
  std::vector<std::pair<sljit_jump*, int>> links_;
  std::vector<sljit_jump*> to_dispatch_;

  static constexpr sljit_s32 M = SLJIT_MEM1(REGS);

  void op1(sljit_s32 op, sljit_s32 d, sljit_sw dw, sljit_s32 s, sljit_sw sw) { sljit_emit_op1(c_, op, d, dw, s, sw); }
  void op2(sljit_s32 op, sljit_s32 d, sljit_sw dw, sljit_s32 a, sljit_sw aw, sljit_s32 b, sljit_sw bw) {
    sljit_emit_op2(c_, op, d, dw, a, aw, b, bw);
  }
  sljit_jump* jump() { return sljit_emit_jump(c_, SLJIT_JUMP); }
  void here(sljit_jump* j) { sljit_set_label(j, sljit_emit_label(c_)); }
  void leave(sljit_jump* j, exit_code e) { stubs_[e.key()].push_back(j); }
  void go_to(int a) { links_.push_back({jump(), a & 255}); }
  // The instruction's cost and count; the jump taken when the budget is spent.
  sljit_jump* charge() {
    // The count comes first because the branch uses the flags of the subtraction, which an
    // operation in between could destroy.
    op2(SLJIT_ADD, DONE, 0, DONE, 0, SLJIT_IMM, 1);
    op2(SLJIT_SUB32 | SLJIT_SET_SIG_LESS_EQUAL, BUDGET, 0, BUDGET, 0, SLJIT_IMM, 1);
    return sljit_emit_jump(c_, SLJIT_SIG_LESS_EQUAL);
  }
  // Tests the budget without charging, for places where other code comes between the charge and
  // the branch or where a called routine has changed the budget.
  sljit_jump* spent() { return sljit_emit_cmp(c_, SLJIT_SIG_LESS_EQUAL | SLJIT_32, BUDGET, 0, SLJIT_IMM, 0); }
  // Budget and count into the device (before calls and at the exits).
  void write_back() {
    // DONE is added to the device's total and then cleared, so a second write-back in the same run
    // adds only what came after the first. The total's address is built into the code, which ties
    // the code to this device.
    op1(SLJIT_MOV32, M, off_icount, BUDGET, 0);
    op2(SLJIT_ADD, SLJIT_MEM0(), sljit_sw(&dsp_.instruction_count), SLJIT_MEM0(), sljit_sw(&dsp_.instruction_count),
        DONE, 0);
    op1(SLJIT_MOV, DONE, 0, SLJIT_IMM, 0);
  }
  // The end of an instruction: leave when the budget is spent.
  void end_check(int a, bool slot) {
    // In a slot the jump has already stored its target in PC, so PC is left as it is. Otherwise it
    // is the next address, and 255 wraps to 0.
    exit_code e;
    if (slot)
      e.pc_written = true;
    else
      e.pc = uint8_t(a + 1);
    leave(charge(), e);
  }
  void hand_over(int a, bool slot) {
    // The word at `a` is neither run nor charged here. The state is left so that the interpreter
    // starts with it, as the pending slot or at PC.
    exit_code e;
    e.hand_over = true;
    if (slot) {
      e.pc_written = true;
      e.delay = uint8_t(a);
    } else {
      e.pc = uint8_t(a);
    }
    leave(jump(), e);
  }

  // r = data RAM bank b at CTb (CTb unchanged).
  void bank_word(sljit_s32 r, uint32_t b) {
    // Each bank has 64 words: bank 2 with a counter of 5 reads word 133. R0 is overwritten.
    op1(SLJIT_MOV_U8, R0, 0, M, off_ct + sljit_sw(b));
    if (b) op2(SLJIT_ADD, R0, 0, R0, 0, SLJIT_IMM, sljit_sw(b * 64));
    op1(SLJIT_MOV32, r, 0, SLJIT_MEM2(DATA, R0), 2);
  }
  void bump_counter(uint32_t b) {
    op1(SLJIT_MOV_U8, R0, 0, M, off_ct + sljit_sw(b));
    op2(SLJIT_ADD32, R0, 0, R0, 0, SLJIT_IMM, 1);
    // The counters have 6 bits, so 63 steps to 0.
    op2(SLJIT_AND32, R0, 0, R0, 0, SLJIT_IMM, 63);
    op1(SLJIT_MOV_U8, M, off_ct + sljit_sw(b), R0, 0);
  }
  // r = the value of a source code (MC codes step their counter).
  void source(sljit_s32 r, uint32_t code) {
    // Codes 0-3 read a bank, 4-7 read it and then step its counter. Code 9 is the low 32 bits of
    // ALU, code 10 its bits 16-47, and the remaining codes give 0.
    if (code < 8) {
      bank_word(r, code & 3);
      if (code >= 4) bump_counter(code - 4);
    } else if (code == 9) {
      op1(SLJIT_MOV32, r, 0, M, off_alu);
    } else if (code == 10) {
      op1(SLJIT_MOV, r, 0, M, off_alu);
      op2(SLJIT_LSHR, r, 0, r, 0, SLJIT_IMM, 16);
    } else {
      op1(SLJIT_MOV32, r, 0, SLJIT_IMM, 0);
    }
  }
  // A destination written with the register value `r` (or the constant `v`
  // when r is SLJIT_IMM).
  void destination(uint32_t code, sljit_s32 r, uint32_t v) {
    // R0 and R1 serve as scratch below, so a value in a register must be in neither; the caller
    // uses R2.
    const sljit_sw rw = r == SLJIT_IMM ? sljit_sw(int32_t(v)) : 0;
    switch (code) {
      case 0:
      case 1:
      case 2:
      case 3:
        // The word goes where the counter points now, and the counter steps afterwards; R0 keeps
        // the old counter while R1 holds the address.
        op1(SLJIT_MOV_U8, R0, 0, M, off_ct + sljit_sw(code));
        op2(SLJIT_ADD, R1, 0, R0, 0, SLJIT_IMM, sljit_sw(code * 64));
        op1(SLJIT_MOV32, SLJIT_MEM2(DATA, R1), 2, r, rw);
        op2(SLJIT_ADD32, R0, 0, R0, 0, SLJIT_IMM, 1);
        op2(SLJIT_AND32, R0, 0, R0, 0, SLJIT_IMM, 63);
        op1(SLJIT_MOV_U8, M, off_ct + sljit_sw(code), R0, 0);
        break;
      case 4: op1(SLJIT_MOV32, M, off_rx, r, rw); break;
      case 5:
        op1(SLJIT_MOV32, M, off_pl, r, rw);
        // Loading P with 32 bits extends the sign into PH: 0xFFFFFF80 gives PH 0xFFFF.
        sign_word(off_ph, r, v);
        break;
      case 6: op1(SLJIT_MOV32, M, off_ra0, r, rw); break;
      case 7: op1(SLJIT_MOV32, M, off_wa0, r, rw); break;
      case 10: op1(SLJIT_MOV_U16, M, off_lop, r, rw); break;
      case 11: op1(SLJIT_MOV_U8, M, off_top, r, rw); break;
      case 12:
      case 13:
      case 14:
      case 15:
        // Counters are cut to 6 bits here because bank addresses are formed from them without a
        // further check.
        if (r == SLJIT_IMM) {
          op1(SLJIT_MOV_U8, M, off_ct + sljit_sw(code - 12), SLJIT_IMM, sljit_sw(v & 63));
        } else {
          op2(SLJIT_AND32, R0, 0, r, 0, SLJIT_IMM, 63);
          op1(SLJIT_MOV_U8, M, off_ct + sljit_sw(code - 12), R0, 0);
        }
        break;
      default: break;
    }
  }
  // The 16-bit sign word of a 32-bit value into `field`.
  void sign_word(sljit_sw field, sljit_s32 r, uint32_t v) {
    if (r == SLJIT_IMM) {
      op1(SLJIT_MOV_U16, M, field, SLJIT_IMM, (v & 0x80000000u) ? 0xFFFF : 0);
      return;
    }
    op2(SLJIT_ASHR32, R0, 0, r, 0, SLJIT_IMM, 31);
    op1(SLJIT_MOV_U16, M, field, R0, 0);
  }

  // A jump taken when the condition of `w` does not hold; null when it
  // always holds. `never` is set when it never holds.
  sljit_jump* unless_condition(uint32_t w, bool& never) {
    // Null is returned for "always" as well as for "never", so callers must look at `never` before
    // they emit the conditional part.
    never = false;
    const uint32_t sense = (w >> 24) & 1;
    uint32_t mask;
    switch ((w >> 19) & 15) {
      case 1: mask = BLQDSP_ZERO; break;
      case 2: mask = BLQDSP_SIGN; break;
      case 3: mask = BLQDSP_ZERO | BLQDSP_SIGN; break;
      case 4: mask = BLQDSP_CARRY; break;
      case 8: mask = BLQDSP_DMA_BUSY; break;
      default: never = sense != 0; return nullptr;
    }
    // With `sense` set, one of the masked flags must be on, and the jump away is taken when all
    // are clear. Without it, all must be off: zero and sign together then mean a result above 0.
    sljit_emit_op2u(c_, SLJIT_AND32 | SLJIT_SET_Z, M, off_flags, SLJIT_IMM, sljit_sw(mask));
    return sljit_emit_jump(c_, sense ? SLJIT_ZERO : SLJIT_NOT_ZERO);
  }

  void alu(uint32_t w);
  void operation(uint32_t w);
  void instruction(int a, bool slot);
  void taken(int a, int target);
  void call(int a, bool slot, uint32_t w, void (*fn)(blqdsp_cpu_device*, uint32_t));
};

void translator::alu(uint32_t w) {
  // Code 6 works on 48 bits and is finished here on its own; the others work on the low 32 bits.
  const uint32_t code = (w >> 26) & 15;
  if (code == 6) {
    // AD2: a = P, b = A, both sign-extended from 48 bits.
    op1(SLJIT_MOV_S16, R0, 0, M, off_ph);
    op2(SLJIT_SHL, R0, 0, R0, 0, SLJIT_IMM, 32);
    // The low half must be loaded without sign, or a set bit 31 would spill over the high half in
    // the OR.
    op1(SLJIT_MOV_U32, R1, 0, M, off_pl);
    op2(SLJIT_OR, R0, 0, R0, 0, R1, 0);
    op1(SLJIT_MOV_S16, R1, 0, M, off_ach);
    op2(SLJIT_SHL, R1, 0, R1, 0, SLJIT_IMM, 32);
    op1(SLJIT_MOV_U32, R2, 0, M, off_acl);
    op2(SLJIT_OR, R1, 0, R1, 0, R2, 0);
    op2(SLJIT_ADD, R2, 0, R0, 0, R1, 0);
    op1(SLJIT_MOV, M, off_alu, R2, 0);
    // zero: bits 0-47 of the sum; sign: bit 47; carry: bit 48; overflow:
    // bit 47 of (b ^ sum) & (a ^ sum).
    op2(SLJIT_SHL, R3, 0, R2, 0, SLJIT_IMM, 16);
    // The shift has dropped bits 48-63, so this compares just the 48-bit result with 0.
    sljit_emit_op2u(c_, SLJIT_SUB | SLJIT_SET_Z, R3, 0, SLJIT_IMM, 0);
    sljit_emit_op_flags(c_, SLJIT_MOV32, R3, 0, SLJIT_ZERO);
    op2(SLJIT_SHL32, R3, 0, R3, 0, SLJIT_IMM, 21);
    // Each shift takes a bit of the sum to its place in the flags: 25 moves bit 47 to 22, and 28
    // moves bit 48 to 20 or, further down, bit 47 to 19.
    op2(SLJIT_LSHR, XW, 0, R2, 0, SLJIT_IMM, 47 - 22);
    op2(SLJIT_AND32, XW, 0, XW, 0, SLJIT_IMM, BLQDSP_SIGN);
    op2(SLJIT_OR32, R3, 0, R3, 0, XW, 0);
    op2(SLJIT_LSHR, XW, 0, R2, 0, SLJIT_IMM, 48 - 20);
    op2(SLJIT_AND32, XW, 0, XW, 0, SLJIT_IMM, BLQDSP_CARRY);
    op2(SLJIT_OR32, R3, 0, R3, 0, XW, 0);
    op2(SLJIT_XOR, R1, 0, R1, 0, R2, 0);
    op2(SLJIT_XOR, R0, 0, R0, 0, R2, 0);
    op2(SLJIT_AND, R0, 0, R0, 0, R1, 0);
    op2(SLJIT_LSHR, R0, 0, R0, 0, SLJIT_IMM, 47 - 19);
    op2(SLJIT_AND32, R0, 0, R0, 0, SLJIT_IMM, BLQDSP_OVERFLOW);
    op2(SLJIT_OR32, R3, 0, R3, 0, R0, 0);
    // These four flags are replaced and the others kept.
    op2(SLJIT_AND32, R0, 0, M, off_flags, SLJIT_IMM,
        sljit_sw(int32_t(~(BLQDSP_ZERO | BLQDSP_SIGN | BLQDSP_CARRY | BLQDSP_OVERFLOW))));
    op2(SLJIT_OR32, M, off_flags, R0, 0, R3, 0);
    return;
  }
  // Codes without an operation leave before anything is emitted, so ALU and the flags keep their
  // values.
  switch (code) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 8:
    case 9:
    case 10:
    case 11:
    case 15: break;
    default: return;  // no operation
  }
  // R0 = ACL, R1 = PL, R2 = the result, R3 = the flags set.
  op1(SLJIT_MOV32, R0, 0, M, off_acl);
  op1(SLJIT_MOV32, R1, 0, M, off_pl);
  // The flags to be replaced. Overflow joins them just for add and subtract; the logic, shift and
  // rotate codes leave it as it was.
  uint32_t changed = BLQDSP_ZERO | BLQDSP_SIGN | BLQDSP_CARRY;
  // The zero flag from comparing `r` with 0 under `cond`.
  auto zero_if = [this](sljit_s32 r, sljit_s32 cond) {
    // This starts R3 afresh, so it must come before any `flag_bit`, which adds to R3.
    sljit_emit_op2u(c_, SLJIT_SUB32 | (cond == SLJIT_ZERO ? SLJIT_SET_Z : SLJIT_SET_SIG_LESS_EQUAL), r, 0, SLJIT_IMM,
                    0);
    sljit_emit_op_flags(c_, SLJIT_MOV32, R3, 0, cond);
    op2(SLJIT_SHL32, R3, 0, R3, 0, SLJIT_IMM, 21);
  };
  // R3 |= bit `from` of `r`, moved to flag bit `to`.
  auto flag_bit = [this](sljit_s32 r, int from, int to) {
    // From bit 31 to 20 is a right shift by 11, from bit 0 to 20 a left shift by 20. XW is free
    // for this because the X bus is read only after the ALU part.
    if (from > to)
      op2(SLJIT_LSHR32, XW, 0, r, 0, SLJIT_IMM, from - to);
    else
      op2(SLJIT_SHL32, XW, 0, r, 0, SLJIT_IMM, to - from);
    op2(SLJIT_AND32, XW, 0, XW, 0, SLJIT_IMM, sljit_sw(1u << to));
    op2(SLJIT_OR32, R3, 0, R3, 0, XW, 0);
  };
  switch (code) {
    case 1:
      op2(SLJIT_AND32, R2, 0, R1, 0, R0, 0);
      zero_if(R2, SLJIT_ZERO);
      break;
    case 2: op2(SLJIT_OR32, R2, 0, R1, 0, R0, 0);
#ifdef ZK_REC_MUTANT
      zero_if(R2, SLJIT_ZERO);  // deliberately wrong: zero only on 0, not on negative results
#else
      // OR sets the zero flag on negative results too: 0x80000000 turns on both zero and sign.
      zero_if(R2, SLJIT_SIG_LESS_EQUAL);
#endif
      break;
    case 3:
      op2(SLJIT_XOR32, R2, 0, R1, 0, R0, 0);
      zero_if(R2, SLJIT_ZERO);
      break;
    case 4:
      changed |= BLQDSP_OVERFLOW;
      op2(SLJIT_ADD32, R2, 0, R0, 0, R1, 0);
      zero_if(R2, SLJIT_ZERO);
      flag_bit(R2, 31, 20);
      // overflow: bit 31 of (ACL ^ r) & (PL ^ r)
      op2(SLJIT_XOR32, R0, 0, R0, 0, R2, 0);
      // With 0x7FFFFFFF + 1 the result is 0x80000000. It differs from both operands in bit 31, so
      // the AND keeps that bit and overflow is set.
      op2(SLJIT_XOR32, R1, 0, R1, 0, R2, 0);
      op2(SLJIT_AND32, R0, 0, R0, 0, R1, 0);
      flag_bit(R0, 31, 19);
      break;
    case 5:
      changed |= BLQDSP_OVERFLOW;
      op2(SLJIT_SUB32, R2, 0, R0, 0, R1, 0);
      zero_if(R2, SLJIT_ZERO);
      flag_bit(R2, 31, 20);
      // overflow: bit 31 of (PL ^ r) & (ACL ^ PL)
      op2(SLJIT_XOR32, R0, 0, R0, 0, R1, 0);
      op2(SLJIT_XOR32, R1, 0, R1, 0, R2, 0);
      op2(SLJIT_AND32, R0, 0, R0, 0, R1, 0);
      flag_bit(R0, 31, 19);
      break;
    case 8:
      op2(SLJIT_ASHR32, R2, 0, R0, 0, SLJIT_IMM, 1);
      zero_if(R2, SLJIT_ZERO);
      flag_bit(R0, 31, 20);
      break;
    case 9:
      op2(SLJIT_LSHR32, R2, 0, R0, 0, SLJIT_IMM, 1);
      op2(SLJIT_SHL32, R1, 0, R0, 0, SLJIT_IMM, 31);
      op2(SLJIT_OR32, R2, 0, R2, 0, R1, 0);
      // The zero test can use the unrotated value, as a rotation gives 0 only from 0. Bit 0, which
      // wraps round to bit 31, is the carry.
      zero_if(R0, SLJIT_ZERO);
      flag_bit(R0, 0, 20);
      break;
    case 10:
      op2(SLJIT_SHL32, R2, 0, R0, 0, SLJIT_IMM, 1);
      zero_if(R2, SLJIT_ZERO);
      flag_bit(R0, 31, 20);
      break;
    case 11:
      op2(SLJIT_SHL32, R2, 0, R0, 0, SLJIT_IMM, 1);
      op2(SLJIT_LSHR32, R1, 0, R0, 0, SLJIT_IMM, 31);
      op2(SLJIT_OR32, R2, 0, R2, 0, R1, 0);
      zero_if(R0, SLJIT_ZERO);
      flag_bit(R0, 31, 20);
      break;
    default:  // 15
      op2(SLJIT_SHL32, R2, 0, R0, 0, SLJIT_IMM, 8);
      op2(SLJIT_LSHR32, R1, 0, R0, 0, SLJIT_IMM, 24);
      op2(SLJIT_OR32, R2, 0, R2, 0, R1, 0);
      zero_if(R0, SLJIT_ZERO);
      // Bit 24 is the one that lands in bit 0: 0x01000002 becomes 0x00000201 with carry set.
      flag_bit(R0, 24, 20);
      break;
  }
  flag_bit(R2, 31, 22);  // sign
  op2(SLJIT_AND32, R0, 0, M, off_flags, SLJIT_IMM, sljit_sw(int32_t(~changed)));
  op2(SLJIT_OR32, M, off_flags, R0, 0, R3, 0);
  // ALU = old bits 32-47, then the result.
  op1(SLJIT_MOV, R0, 0, M, off_alu);
  op1(SLJIT_MOV, R1, 0, SLJIT_IMM, sljit_sw(0x0000FFFF00000000ll));
  op2(SLJIT_AND, R0, 0, R0, 0, R1, 0);
  // The upper half of a register is undefined after a 32-bit operation, so it is cleared before
  // the OR; otherwise it could disturb the kept bits 32-47.
  op1(SLJIT_MOV_U32, R2, 0, R2, 0);
  op2(SLJIT_OR, M, off_alu, R0, 0, R2, 0);
}

void translator::operation(uint32_t w) {
  // The ALU goes first because it needs P and A as they were before this word's moves, and because
  // the move of ALU to A further down takes the new result.
  alu(w);
  const uint32_t xb = (w >> 20) & 3, yb = (w >> 14) & 3, p_ctl = (w >> 23) & 3, a_ctl = (w >> 17) & 3;
  const bool x_load = w & (1u << 25), y_load = w & (1u << 19);
  // A bank is read when RX or RY is loaded from it, and also when P or A takes the bus value
  // directly.
  const bool x_read = x_load || p_ctl == 3, y_read = y_load || a_ctl == 3;
  // Both buses read with the counters as they were.
  if (x_read) bank_word(XW, xb);
  if (y_read) bank_word(YW, yb);
  if (x_load) op1(SLJIT_MOV32, M, off_rx, XW, 0);
  // P gets the product of an earlier word here, since this word's own multiplication is emitted
  // last.
  if (p_ctl == 2) {
    op1(SLJIT_MOV, R0, 0, M, off_mul);
    op1(SLJIT_MOV32, M, off_pl, R0, 0);
    op2(SLJIT_LSHR, R0, 0, R0, 0, SLJIT_IMM, 32);
    op1(SLJIT_MOV_U16, M, off_ph, R0, 0);
  } else if (p_ctl == 3) {
    op1(SLJIT_MOV32, M, off_pl, XW, 0);
    sign_word(off_ph, XW, 0);
  }
  if (y_load) op1(SLJIT_MOV32, M, off_ry, YW, 0);
  if (a_ctl == 1) {
    op1(SLJIT_MOV_U16, M, off_ach, SLJIT_IMM, 0);
    op1(SLJIT_MOV32, M, off_acl, SLJIT_IMM, 0);
  } else if (a_ctl == 2) {
    op1(SLJIT_MOV, R0, 0, M, off_alu);
    op1(SLJIT_MOV32, M, off_acl, R0, 0);
    op2(SLJIT_LSHR, R0, 0, R0, 0, SLJIT_IMM, 32);
    op1(SLJIT_MOV_U16, M, off_ach, R0, 0);
  } else if (a_ctl == 3) {
    op1(SLJIT_MOV32, M, off_acl, YW, 0);
    sign_word(off_ach, YW, 0);
  }
  // Collected as a mask so that two buses on the same bank step its counter once, not twice.
  uint32_t marked = 0;
  if ((w & (1u << 22)) && x_read) marked |= 1u << xb;
  if ((w & (1u << 16)) && y_read) marked |= 1u << yb;
  for (uint32_t b = 0; b < 4; b++)
    if (marked & (1u << b)) bump_counter(b);
  // This move comes after the steps and sees the new counters. With CT0 at 10 and an X read that
  // steps it, a write to bank 0 goes to word 11 and leaves CT0 at 12; a write to CT0 itself
  // overrides the step.
  switch ((w >> 12) & 3) {
    case 1: destination((w >> 8) & 15, SLJIT_IMM, sext(w, 8)); break;
    case 3:
      source(R2, w & 15);
      destination((w >> 8) & 15, R2, 0);
      break;
    default: break;
  }
  // RX and RY are read back from the device, so the product includes what this word has just
  // loaded, even an RX written by the move above. It is a signed 32 by 32 bit product with 64
  // bits.
  if (x_load || y_load) {
    op1(SLJIT_MOV_S32, R0, 0, M, off_rx);
    op1(SLJIT_MOV_S32, R1, 0, M, off_ry);
    op2(SLJIT_MUL, R0, 0, R0, 0, R1, 0);
    op1(SLJIT_MOV, M, off_mul, R0, 0);
  }
}

// DMA and END: the interpreter's routine, called with the state in place.
void translator::call(int a, bool slot, uint32_t w, void (*fn)(blqdsp_cpu_device*, uint32_t)) {
  // The routine finds PC at the following word, or at the jump's target when this is a slot.
  if (!slot) op1(SLJIT_MOV_U8, M, off_pc, SLJIT_IMM, sljit_sw((a + 1) & 255));
  op1(SLJIT_MOV_U8, M, off_delay, SLJIT_IMM, 0);
  op2(SLJIT_ADD, DONE, 0, DONE, 0, SLJIT_IMM, 1);
  // The routine works on the device's own budget and count, so both must be there before the call.
  // Only the count is raised here; the budget is loaded again afterwards with whatever the routine
  // has made of it.
  write_back();
  op1(SLJIT_MOV_P, R0, 0, SLJIT_IMM, sljit_sw(&dsp_));
  op1(SLJIT_MOV32, R1, 0, SLJIT_IMM, sljit_sw(int32_t(w)));
  sljit_emit_icall(c_, SLJIT_CALL, SLJIT_ARGS2V(P, 32), SLJIT_IMM, sljit_sw(fn));
  op1(SLJIT_MOV32, BUDGET, 0, M, off_icount);
  exit_code e;
  if (slot)
    e.pc_written = true;
  else
    e.pc = uint8_t(a + 1);
  leave(spent(), e);
}

// A taken jump at `a` (its own cost charged here) to `target`, or to TOP
// when target is -1; then its delay slot, unless a is the last address.
void translator::taken(int a, int target) {
  const bool runtime_top = target < 0;
  op2(SLJIT_ADD, DONE, 0, DONE, 0, SLJIT_IMM, 1);
  op2(SLJIT_SUB32, BUDGET, 0, BUDGET, 0, SLJIT_IMM, 1);
  // Address 255 has no word after it, so no slot runs and the exit leaves the delay field at 0,
  // which means none pending.
  const bool has_slot = a != 255;
  exit_code e;
  e.delay = has_slot ? uint8_t(a + 1) : 0;
  if (runtime_top) {
    // TOP is read before the slot runs, so a slot that changes TOP doesn't alter where this jump
    // goes.
    op1(SLJIT_MOV_U8, R0, 0, M, off_top);
    op1(SLJIT_MOV_U8, M, off_pc, R0, 0);
    e.pc_written = true;
  } else {
    e.pc = uint8_t(target);
  }
  // The slice may end between the jump and its slot. A jump at 10 to 40 then leaves PC 40 and
  // delay 11, and the next run starts in the delay block of 11.
  leave(spent(), e);
  if (!runtime_top) op1(SLJIT_MOV_U8, M, off_pc, SLJIT_IMM, sljit_sw(target));
  // The slot is emitted a second time in line. PC must hold the target before it, because the
  // slot's own exits leave PC alone.
  if (has_slot) instruction(a + 1, true);
  if (runtime_top)
    to_dispatch_.push_back(jump());
  else
    go_to(target);
}

void translator::instruction(int a, bool slot) {
  const uint32_t w = words_[a];
  switch (w >> 30) {
    case 0:
      operation(w);
      end_check(a, slot);
      return;
    case 1: hand_over(a, slot); return;
    case 2: {
      const uint32_t dest = (w >> 26) & 15;
      // A jump inside a slot goes to the interpreter, which also keeps `taken` and this method
      // from nesting without end.
      if (dest == 12 && slot) {
        hand_over(a, slot);
        return;
      }
      bool never = false;
      sljit_jump* skip = (w & (1u << 25)) ? unless_condition(w, never) : nullptr;
      if (dest == 12) {
        // A jump that keeps its return address in TOP.
        if (!never) {
          op1(SLJIT_MOV_U8, M, off_top, SLJIT_IMM, sljit_sw((a + 1) & 255));
          taken(a, int(w & 0xFF));
        }
        // The path not taken is charged here, as `taken` charges just its own path. A jump without
        // a condition needs no such path.
        if (never || skip) {
          if (skip) here(skip);
          end_check(a, slot);
        }
        return;
      }
      // With a condition, bits 19-25 are in use and 19 bits are left for the value, otherwise 25.
      // Codes above 10 write nothing here but still cost one, so the counter codes of
      // `destination` are not reached from this load.
      if (!never && dest <= 10) destination(dest, SLJIT_IMM, (w & (1u << 25)) ? sext(w, 19) : sext(w, 25));
      if (skip) here(skip);
      end_check(a, slot);
      return;
    }
    default:
      switch ((w >> 28) & 3) {
        case 0: call(a, slot, w, &call_dma); return;
        case 1: {
          if (slot) {
            hand_over(a, slot);
            return;
          }
          bool never = false;
          sljit_jump* skip = (w & (0x7Fu << 19)) ? unless_condition(w, never) : nullptr;
          if (!never) taken(a, int(w & 0xFF));
          if (never || skip) {
            if (skip) here(skip);
            end_check(a, slot);
          }
          return;
        }
        case 2: {
          if (slot) {
            hand_over(a, slot);
            return;
          }
          op1(SLJIT_MOV_U16, R0, 0, M, off_lop);
          // A loop counter of 0 goes on to the next word; otherwise it is lowered before the jump.
          // A repeat at 20 with LOP 2 runs word 21 twice in the slot and once more on the way out,
          // three times in all, if that word leaves LOP alone.
          sljit_jump* zero = sljit_emit_cmp(c_, SLJIT_EQUAL | SLJIT_32, R0, 0, SLJIT_IMM, 0);
          op2(SLJIT_SUB32, R0, 0, R0, 0, SLJIT_IMM, 1);
          op1(SLJIT_MOV_U16, M, off_lop, R0, 0);
          if (w & (1u << 27))
            taken(a, a);  // repeat: the next word once more, then this one
          else
            taken(a, -1);  // loop bottom: back to TOP
          here(zero);
          end_check(a, slot);
          return;
        }
        default: call(a, slot, w, &call_end); return;
      }
  }
}

bool translator::run() {
  // Six scratch and five saved registers are reserved, exactly those named at the top; a further
  // one must be added here too.
  if (sljit_emit_enter(c_, 0, SLJIT_ARGS3(W, P, P, P), 6, 5, 0) != SLJIT_SUCCESS) return false;
  op1(SLJIT_MOV32, BUDGET, 0, M, off_icount);
  op1(SLJIT_MOV, DONE, 0, SLJIT_IMM, 0);
  // A pending slot has to run before the word at PC. Delay 11 looks up entry 267, in the second
  // half of the table.
  op1(SLJIT_MOV_U8, R0, 0, M, off_delay);
  sljit_jump* no_delay = sljit_emit_cmp(c_, SLJIT_EQUAL | SLJIT_32, R0, 0, SLJIT_IMM, 0);
  op2(SLJIT_ADD, R1, 0, TABLE, 0, SLJIT_IMM, 256 * sljit_sw(sizeof(void*)));
  op1(SLJIT_MOV_P, R1, 0, SLJIT_MEM2(R1, R0), 3);
  sljit_jump* none = sljit_emit_cmp(c_, SLJIT_EQUAL, R1, 0, SLJIT_IMM, 0);
  sljit_emit_ijump(c_, SLJIT_JUMP, R1, 0);
  here(none);
  // No block was made for this slot address, so the interpreter takes over. Nothing has changed
  // yet, hence no write-back.
  sljit_emit_return(c_, SLJIT_MOV, SLJIT_IMM, 1);
  // The dispatch on PC.
  sljit_label* dispatch = sljit_emit_label(c_);
  sljit_set_label(no_delay, dispatch);
  op1(SLJIT_MOV_U8, R0, 0, M, off_pc);
  op1(SLJIT_MOV_P, R1, 0, SLJIT_MEM2(TABLE, R0), 3);
  sljit_emit_ijump(c_, SLJIT_JUMP, R1, 0);

  // Blocks run on into the next by position alone, so nothing may be emitted between them; address
  // 255 goes on to 0 by the jump after the loop.
  for (int a = 0; a < 256; a++) {
    blocks_[a] = sljit_emit_label(c_);
    instruction(a, false);
  }
  go_to(0);
  for (int a = 0; a < 255; a++) {
    if (!has_slot_after(words_[a])) continue;
    delay_blocks_[a + 1] = sljit_emit_label(c_);
    op1(SLJIT_MOV_U8, M, off_delay, SLJIT_IMM, 0);
    // Here the jump itself ran in an earlier slice and its target is known only from PC, so the
    // way on is the dispatch.
    instruction(a + 1, true);
    to_dispatch_.push_back(jump());
  }
  // The two exits, and the stubs that lead there.
  sljit_label* exits[2];
  // The value returned is the index: 0 when the budget is spent, 1 when the interpreter must go
  // on.
  for (int k = 0; k < 2; k++) {
    exits[k] = sljit_emit_label(c_);
    write_back();
    sljit_emit_return(c_, SLJIT_MOV, SLJIT_IMM, k);
  }
  for (const auto& [key, jumps] : stubs_) {
    sljit_label* l = sljit_emit_label(c_);
    for (sljit_jump* j : jumps) sljit_set_label(j, l);
    if (!(key & (1u << 16))) op1(SLJIT_MOV_U8, M, off_pc, SLJIT_IMM, sljit_sw(key & 0xFF));
    op1(SLJIT_MOV_U8, M, off_delay, SLJIT_IMM, sljit_sw((key >> 8) & 0xFF));
    sljit_set_label(jump(), exits[(key >> 17) & 1]);
  }
  for (sljit_jump* j : to_dispatch_) sljit_set_label(j, dispatch);
  for (const auto& [j, a] : links_) sljit_set_label(j, blocks_[a]);
  // The compiler keeps its first error and ignores later calls, so one test at the end covers all
  // that was emitted.
  return sljit_get_compiler_error(c_) == SLJIT_SUCCESS;
}

std::unique_ptr<blqdsp_runner> make_runner(blqdsp_cpu_device& dsp, const blqdsp_port& port) {
  return std::make_unique<blqdsp_native>(dsp, port);
}

}  // namespace

void install_blqdsp_native() { set_blqdsp_runner_maker(&make_runner); }

blqdsp_program::~blqdsp_program() {
  // A program that couldn't be translated has no code to free.
  if (code) rec::jit_free_code(code);
}

uint64_t blqdsp_hash(const uint32_t* words) {
  uint64_t h = 0x14650FB0739D0383ull;
  // The multiplication after each word makes the order of the words count. Equal hashes are no
  // proof of equal programs, so the lookup compares the words as well.
  for (int i = 0; i < 256; i++) h = (h ^ uint64_t(words[i])) * 0x100000001B3ull;
  return h;
}

bool blqdsp_translate(blqdsp_cpu_device& dsp, blqdsp_program& p) {
  sljit_compiler* c = rec::jit_new_compiler();
  if (!c) return false;
  translator t(c, dsp, p.words);
  void* code = t.run() ? rec::jit_generate(c) : nullptr;
  // The tables must be filled before the compiler is freed, and only when there is code.
  if (code) t.fill(p.tables);
  sljit_free_compiler(c);
  if (!code) return false;
  p.code = code;
  p.entry = reinterpret_cast<intptr_t (*)(blqdsp_registers*, uint32_t*, void* const*)>(code);
  return true;
}

blqdsp_native::blqdsp_native(blqdsp_cpu_device& dsp, const blqdsp_port& port) : dsp_(dsp), port_(port) {}

blqdsp_native::~blqdsp_native() {
  if (port_.report_stats && std::getenv("WKZ_REC_STATS"))
    std::fprintf(stderr,
                 "BLQ DSP native code: %llu programs made (%.1f ms), %llu found again; %llu runs, %llu handed to the "
                 "interpreter part-way\n",
                 (unsigned long long)made, ms, (unsigned long long)found_again, (unsigned long long)runs,
                 (unsigned long long)handed);
}

blqdsp_program* blqdsp_native::find_or_translate() {
  const uint32_t* words = dsp_.program_ram;
  const uint64_t hash = blqdsp_hash(words);
  clock++;
  // A program that failed to translate stays in the list without an entry, so it is found again
  // and interpreted rather than translated anew each time.
  for (const auto& p : programs)
    if (p->hash == hash && std::memcmp(p->words, words, sizeof p->words) == 0) {
      p->stamp = clock;
      found_again++;
      return p->entry ? p.get() : nullptr;
    }
  auto p = std::make_unique<blqdsp_program>();
  std::memcpy(p->words, words, sizeof p->words);
  p->hash = hash;
  p->stamp = clock;
  const auto t0 = std::chrono::steady_clock::now();
  if (!blqdsp_translate(dsp_, *p))
    std::fputs(
        "BLQ DSP native code: a program couldn't be translated (no executable memory?): it runs on the "
        "interpreter\n",
        stderr);
  made++;
  ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  // The program used longest ago makes room. The returned pointer stays good until a later call
  // here, since programs are dropped nowhere else and the caller replaces its pointer with the
  // result.
  if (programs.size() >= cache_size) {
    size_t oldest = 0;
    for (size_t i = 1; i < programs.size(); i++)
      if (programs[i]->stamp < programs[oldest]->stamp) oldest = i;
    programs.erase(programs.begin() + std::ptrdiff_t(oldest));
  }
  programs.push_back(std::move(p));
  blqdsp_program* added = programs.back().get();
  return added->entry ? added : nullptr;
}

void blqdsp_native::execute_run() {
  // A transfer in progress is left to the interpreter. `stale` stays set meanwhile, so the program
  // is looked up at the next run that can be native.
  if (dsp_.r.dma.ex) {
    dsp_.interpret();
    return;
  }
  if (stale) {
    current = find_or_translate();
    stale = false;
  }
  if (!current) {
    dsp_.interpret();
    return;
  }
  runs++;
  dsp_.r.update_mul = 0;
  // On 1 the device holds the exact state before the word that native code doesn't run, along with
  // the remaining budget, so the interpreter just continues the same slice.
  if (current->entry(&dsp_.r, dsp_.data_ram, current->tables.data()) == 0) return;
  handed++;
  dsp_.interpret();
}

}  // namespace wkz
