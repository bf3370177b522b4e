// The SH-2 dovivailer's code generator: one native function over every
// compiled halfword, each one an entry point. Registers stay in the core
// state record; cycles are charged after every instruction and the code
// leaves as soon as the budget is used up. Control follows the program's
// own branches as direct jumps; register branches look their target up.
//
// Host registers for the whole function: the core state record, the Rec,
// the register-branch target, the effective address and the value of the
// current access, and the WRAM-H bytes. The budget lives in a scratch
// register between calls: it is written back before every call (which may
// take wait cycles from it) and at every exit, and read again after.
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <map>
#include <unordered_map>

#include "rec/jit.h"
#include "rec/sh2/sh2rec.h"

namespace sh2rec {

namespace {

// Saved registers keep their values over calls; the function's three arguments arrive in S0, S1
// and S2. S2 therefore holds the entry address when the function starts and becomes TGT
// afterwards, and run overwrites S1 with the Rec.
constexpr sljit_s32 ST = SLJIT_S0, REC = SLJIT_S1, TGT = SLJIT_S2, EA = SLJIT_S3, VAL = SLJIT_S4, RAM = SLJIT_S5;
// Scratch registers are lost in a call, CYC among them, which is why call_out wraps calls in sync
// and reload.
constexpr sljit_s32 R0 = SLJIT_R0, R1 = SLJIT_R1, R2 = SLJIT_R2, R3 = SLJIT_R3, CYC = SLJIT_R4;

// With the variable set, each instruction becomes an interpreter step, which separates faults in
// the native forms from faults in the control flow around them. It is read once, at the first
// call.
bool calls_mode() {
  static const bool on = std::getenv("WKZ_REC_CALLS") != nullptr;
  return on;
}

// Where the CPU keeps its state record and test_irq (the class is not
// standard-layout): their offsets in the CPU.
struct cpu_offsets {
  sljit_sw st, test_irq;
};
const cpu_offsets& offsets() {
  static const cpu_offsets offset = [] {
    // The CPU's constructor needs a bus; this one only lets the throwaway CPU exist while its
    // addresses are measured.
    struct no_bus final : sh2::bus {
      uint8_t read8(uint32_t) override { return 0; }
      uint16_t read16(uint32_t) override { return 0; }
      uint32_t read32(uint32_t) override { return 0; }
      void write8(uint32_t, uint8_t) override {}
      void write16(uint32_t, uint16_t) override {}
      void write32(uint32_t, uint32_t) override {}
      int irq_vector(int) override { return 0; }
    } b;
    sh2::cpu c(b);
    const char* base = reinterpret_cast<const char*>(&c);
    return cpu_offsets{sljit_sw(reinterpret_cast<const char*>(&c.st) - base),
                       sljit_sw(reinterpret_cast<const char*>(&c.test_irq) - base)};
  }();
  return offset;
}

// Native code addresses the state as ST plus one of these offsets.
constexpr sljit_sw off_R = offsetof(sh2::core_state, R);
constexpr sljit_sw off_PC = offsetof(sh2::core_state, PC);
constexpr sljit_sw off_PR = offsetof(sh2::core_state, PR);
constexpr sljit_sw off_SR = offsetof(sh2::core_state, SR);
constexpr sljit_sw off_MACH = offsetof(sh2::core_state, MACH);
constexpr sljit_sw off_MACL = offsetof(sh2::core_state, MACL);
constexpr sljit_sw off_GBR = offsetof(sh2::core_state, GBR);
constexpr sljit_sw off_VBR = offsetof(sh2::core_state, VBR);
constexpr sljit_sw off_icount = offsetof(sh2::core_state, icount);
constexpr sljit_sw off_delay = offsetof(sh2::core_state, delay);

// ---- functions native code calls

uint32_t rd8(sh2::cpu* c, uint32_t a) { return uint32_t(int32_t(int8_t(c->read_byte(a)))); }
// Byte and word reads come back sign-extended to 32 bits, as the SH-2 loads them, so the slow path
// delivers the same R0 as load_from.
uint32_t rd16(sh2::cpu* c, uint32_t a) { return uint32_t(int32_t(int16_t(c->read_word(a)))); }
uint32_t rd32(sh2::cpu* c, uint32_t a) { return c->read_long(a); }
void wr8(sh2::cpu* c, uint32_t a, uint32_t v) { c->write_byte(a, uint8_t(v)); }
void wr16(sh2::cpu* c, uint32_t a, uint32_t v) { c->write_word(a, uint16_t(v)); }
void wr32(sh2::cpu* c, uint32_t a, uint32_t v) { c->write_long(a, v); }
// Runs the opcode's handler alone. Nothing after it checks PC, interrupts or the leave flag, so
// decode may choose it only for instructions that work on registers.
void handler(sh2::cpu* c, uint32_t op) { c->execute_one(uint16_t(op)); }
void written(Rec* r, uint32_t offset, uint32_t size) { r->code_written(offset, int(size)); }
void skip(sh2::core_state* st, wait_loop* loop, Rec* r) { skip_rounds(*st, *loop, *r); }

// ---- which plain instructions have a native form

enum class kind : uint8_t {
  none,     // the interpreter step
  handler,  // a direct call of the interpreter's handler
  nop,
  clrt,
  sett,
  clrmac,
  div0u,
  movt,
  get,  // Rn = a control register
  put,  // a control register = Rm
  mov,
  mov_imm,
  add,
  sub,
  and_,
  or_,
  xor_,
  add_imm,
  and_imm,
  or_imm,
  xor_imm,
  not_,
  neg,
  extub,
  extuw,
  extsb,
  extsw,
  swapb,
  swapw,
  xtrct,
  shll,
  shlr,
  shar,
  rotl,
  rotr,
  shl_n,
  shr_n,
  dt,
  tst,
  tst_imm,
  cmp,
  cmp_imm,
  cmp_zero,
  mull,
  mulu,
  muls,
  dmulu,
  dmuls,
  mova,
  load,
  store,
};

// post_inc loads a general register and pop a control register, both raising the base after the
// read. pre_dec lowers the base before the store. constant is a PC-relative address worked out
// while compiling.
enum class ea : uint8_t { reg, reg_disp, reg_r0, gbr_disp, post_inc, pop, pre_dec, constant };

// Loads: n the destination, m the base; stores: n the base, m the value.
struct plan {
  kind k = kind::none;
  uint8_t n = 0, m = 0;
  // For get and put it holds the control register's offset in the state record instead.
  uint32_t imm = 0;  // immediate, displacement in bytes, shift, or constant address
  // Bytes per access: 1, 2 or 4.
  uint8_t size = 0;
  ea mode = ea::reg;
  sljit_sw field = -1;  // the control register a load fills or a store takes, or -1
  sljit_s32 cond = 0;   // the comparison's condition
  int extra = 0;        // cycles beyond 1
};

plan make(kind k, uint32_t n = 0, uint32_t m = 0, uint32_t imm = 0) {
  plan p;
  p.k = k;
  p.n = uint8_t(n);
  p.m = uint8_t(m);
  p.imm = imm;
  return p;
}
// Takes n and m in the plan's order, so the base is m for a load and n for a store.
plan mem(kind k, ea mode, uint32_t size, uint32_t n, uint32_t m, uint32_t disp = 0, sljit_sw field = -1,
         int extra = 0) {
  plan p = make(k, n, m, disp);
  p.mode = mode;
  p.size = uint8_t(size);
  p.field = field;
  p.extra = extra;
  return p;
}
plan compare(uint32_t n, uint32_t m, sljit_s32 cond) {
  plan p = make(kind::cmp, n, m);
  p.cond = cond;
  return p;
}

inline uint32_t sext8(uint32_t v) { return uint32_t(int32_t(int8_t(uint8_t(v)))); }

// The native form of a plain instruction at `a` (none: the interpreter step).
plan decode(uint16_t op, uint32_t a, bool in_slot) {
  // Works from the opcode and its address alone. An empty plan sends the instruction to the
  // interpreter, so leaving a case out costs speed and not correctness.
  const uint32_t n = (op >> 8) & 15, m = (op >> 4) & 15, low = op & 15, low6 = op & 0x3F, i8 = op & 0xFF;
  static constexpr uint32_t sizes[3] = {1, 2, 4};
  switch (op >> 12) {
    case 0x0:
      // First the opcodes fixed in their low six bits, then by low nibble those whose bits 4 to 7
      // name Rm.
      switch (low6) {
        case 0x02: return make(kind::get, n, 0, off_SR);
        case 0x12: return make(kind::get, n, 0, off_GBR);
        case 0x22: return make(kind::get, n, 0, off_VBR);
        case 0x0A: return make(kind::get, n, 0, off_MACH);
        case 0x1A: return make(kind::get, n, 0, off_MACL);
        case 0x2A: return make(kind::get, n, 0, off_PR);
        case 0x08: return make(kind::clrt);
        case 0x09: return make(kind::nop);
        case 0x18: return make(kind::sett);
        case 0x19: return make(kind::div0u);
        case 0x28: return make(kind::clrmac);
        case 0x29: return make(kind::movt, n);
        default: break;
      }
      switch (low) {
        case 4:
        case 5:
        case 6: return mem(kind::store, ea::reg_r0, sizes[low - 4], n, m);
        // The multiplies to 32 bits and beyond are charged 2 cycles, the 16-bit ones 1.
        case 7: {
          plan p = make(kind::mull, n, m);
          p.extra = 1;
          return p;
        }
        case 0xC:
        case 0xD:
        case 0xE: return mem(kind::load, ea::reg_r0, sizes[low - 0xC], n, m);
        default: return {};
      }
    // 0x1235 stores R3 at R2 + 5 * 4 = R2 + 20.
    case 0x1: return mem(kind::store, ea::reg_disp, 4, n, m, (op & 15) * 4);
    case 0x2:
      switch (low) {
        case 0:
        case 1:
        case 2: return mem(kind::store, ea::reg, sizes[low], n, m);
        case 4:
        case 5:
        case 6: return mem(kind::store, ea::pre_dec, sizes[low - 4], n, m);
        case 8: return make(kind::tst, n, m);
        case 9: return make(kind::and_, n, m);
        case 0xA: return make(kind::xor_, n, m);
        case 0xB: return make(kind::or_, n, m);
        case 0xD: return make(kind::xtrct, n, m);
        case 0xE: return make(kind::mulu, n, m);
        case 0xF: return make(kind::muls, n, m);
        case 7:
        case 0xC: return make(kind::handler);  // DIV0S, CMP/STR
        default: return {};
      }
    case 0x3:
      switch (low) {
        // Conditions read as Rn against Rm: equal, then unsigned and signed "at least", then
        // unsigned and signed "greater".
        case 0: return compare(n, m, SLJIT_EQUAL);
        case 2: return compare(n, m, SLJIT_GREATER_EQUAL);
        case 3: return compare(n, m, SLJIT_SIG_GREATER_EQUAL);
        case 6: return compare(n, m, SLJIT_GREATER);
#ifdef ZK_REC_MUTANT
        case 7:  // deliberately wrong: CMP/GT set on equal (unless the stray store is the mistake asked for)
          return compare(n, m, std::getenv("ZK_REC_MUTANT_STRAY") ? SLJIT_SIG_GREATER : SLJIT_SIG_GREATER_EQUAL);
#else
        case 7: return compare(n, m, SLJIT_SIG_GREATER);
#endif
        case 8: return make(kind::sub, n, m);
        case 0xC: return make(kind::add, n, m);
        case 5:
        case 0xD: {
          plan p = make(low == 5 ? kind::dmulu : kind::dmuls, n, m);
          p.extra = 1;
          return p;
        }
        case 4:
        case 0xA:
        case 0xB:
        case 0xE:
        case 0xF: return make(kind::handler);  // DIV1, SUBC, SUBV, ADDC, ADDV
        default: return {};
      }
    case 0x4:
      switch (low6) {
        // SHLL and SHAL do the same thing, so they share one form.
        case 0x00:
        case 0x20: return make(kind::shll, n);
        case 0x01: return make(kind::shlr, n);
        case 0x21: return make(kind::shar, n);
        case 0x04: return make(kind::rotl, n);
        case 0x05: return make(kind::rotr, n);
        case 0x24:
        case 0x25: return make(kind::handler);  // ROTCL, ROTCR
        case 0x08: return make(kind::shl_n, n, 0, 2);
        case 0x18: return make(kind::shl_n, n, 0, 8);
        case 0x28: return make(kind::shl_n, n, 0, 16);
        case 0x09: return make(kind::shr_n, n, 0, 2);
        case 0x19: return make(kind::shr_n, n, 0, 8);
        case 0x29: return make(kind::shr_n, n, 0, 16);
        case 0x10: return make(kind::dt, n);
        case 0x11: {
          plan p = make(kind::cmp_zero, n);
          p.cond = SLJIT_SIG_GREATER_EQUAL;
          return p;
        }
        case 0x15: {
          plan p = make(kind::cmp_zero, n);
          p.cond = SLJIT_SIG_GREATER;
          return p;
        }
        // For these stores m is unused, because the field names the value. The control registers
        // SR, GBR and VBR cost a cycle more than MACH, MACL and PR.
        case 0x02: return mem(kind::store, ea::pre_dec, 4, n, 0, 0, off_MACH);
        case 0x12: return mem(kind::store, ea::pre_dec, 4, n, 0, 0, off_MACL);
        case 0x22: return mem(kind::store, ea::pre_dec, 4, n, 0, 0, off_PR);
        case 0x03: return mem(kind::store, ea::pre_dec, 4, n, 0, 0, off_SR, 1);
        case 0x13: return mem(kind::store, ea::pre_dec, 4, n, 0, 0, off_GBR, 1);
        case 0x23: return mem(kind::store, ea::pre_dec, 4, n, 0, 0, off_VBR, 1);
        // Bits 8 to 11 name the base here, so n goes in as m; the destination is the field.
        case 0x06: return mem(kind::load, ea::pop, 4, 0, n, 0, off_MACH);
        case 0x16: return mem(kind::load, ea::pop, 4, 0, n, 0, off_MACL);
        case 0x26: return mem(kind::load, ea::pop, 4, 0, n, 0, off_PR);
        case 0x17: return mem(kind::load, ea::pop, 4, 0, n, 0, off_GBR, 2);
        case 0x27: return mem(kind::load, ea::pop, 4, 0, n, 0, off_VBR, 2);
        case 0x0A: return make(kind::put, 0, n, off_MACH);
        case 0x1A: return make(kind::put, 0, n, off_MACL);
        case 0x2A: return make(kind::put, 0, n, off_PR);
        case 0x1E: return make(kind::put, 0, n, off_GBR);
        case 0x2E: return make(kind::put, 0, n, off_VBR);
        default: return {};  // LDC to SR, TAS, MAC.W, the branches
      }
    case 0x5: return mem(kind::load, ea::reg_disp, 4, n, m, (op & 15) * 4);
    case 0x6:
      switch (low) {
        case 0:
        case 1:
        case 2: return mem(kind::load, ea::reg, sizes[low], n, m);
        case 3: return make(kind::mov, n, m);
        case 4:
        case 5:
        case 6: return mem(kind::load, ea::post_inc, sizes[low - 4], n, m);
        case 7: return make(kind::not_, n, m);
        case 8: return make(kind::swapb, n, m);
        case 9: return make(kind::swapw, n, m);
        case 0xA: return make(kind::handler);  // NEGC
        case 0xB: return make(kind::neg, n, m);
        case 0xC: return make(kind::extub, n, m);
        case 0xD: return make(kind::extuw, n, m);
        case 0xE: return make(kind::extsb, n, m);
        default: return make(kind::extsw, n, m);
      }
    case 0x7: return make(kind::add_imm, n, 0, sext8(i8));
    case 0x8:
      switch (n) {
        // Here bits 8 to 11 choose the operation, the base is in bits 4 to 7 and the value is in
        // R0.
        case 0: return mem(kind::store, ea::reg_disp, 1, m, 0, op & 15);
        case 1: return mem(kind::store, ea::reg_disp, 2, m, 0, (op & 15) * 2);
        case 4: return mem(kind::load, ea::reg_disp, 1, 0, m, op & 15);
        case 5: return mem(kind::load, ea::reg_disp, 2, 0, m, (op & 15) * 2);
        case 8: return make(kind::cmp_imm, 0, 0, sext8(i8));
        default: return {};
      }
    case 0x9:
      // In a slot the PC that the displacement counts from belongs to the branch, not to this
      // address, so the interpreter takes it. The same goes for MOVA and the long load below.
      if (in_slot) return {};
      // 0x9103 at 0x06001000 loads R1 from 0x06001000 + 4 + 6 = 0x0600100A.
      return mem(kind::load, ea::constant, 2, n, 0, a + 4 + 2 * i8);
    case 0xC:
      switch (n) {
        case 0:
        case 1:
        // The 8-bit displacement counts in units of the access size and isn't sign-extended.
        case 2: return mem(kind::store, ea::gbr_disp, sizes[n], 0, 0, i8 * sizes[n]);
        case 4:
        case 5:
        case 6: return mem(kind::load, ea::gbr_disp, sizes[n - 4], 0, 0, i8 * sizes[n - 4]);
        case 7:
          if (in_slot) return {};
          // The address is rounded down to a long first: at 0x06001002 with displacement 1 the
          // result is 0x06001000 + 4 + 4 = 0x06001008.
          return make(kind::mova, 0, 0, (a & ~3u) + 4 + 4 * i8);
        case 8: return make(kind::tst_imm, 0, 0, i8);
        case 9: return make(kind::and_imm, 0, 0, i8);
        case 0xA: return make(kind::xor_imm, 0, 0, i8);
        case 0xB: return make(kind::or_imm, 0, 0, i8);
        default: return {};  // TRAPA, the byte operations on @(R0,GBR)
      }
    case 0xD:
      if (in_slot) return {};
      return mem(kind::load, ea::constant, 4, n, 0, (a & ~3u) + 4 + 4 * i8);
    case 0xE: return make(kind::mov_imm, n, 0, sext8(i8));
    default: return {};
  }
}

// sljit numbers a condition and its opposite as a pair and names the flag after the even one, so
// the low bit is dropped. Equality has its own flag.
inline sljit_s32 flag_for(sljit_s32 cond) { return cond == SLJIT_EQUAL ? SLJIT_SET_Z : SLJIT_SET(cond & ~1); }

// One instruction being emitted.
struct insn {
  // The instruction's own address; in a slot, the slot's.
  uint32_t a = 0;
  bool in_slot = false;
  bool reg_target = false;  // in a slot: the target is in TGT
  uint32_t target = 0;      // in a slot: the constant target
  // Cycles beyond 1, filled in by native_plain and read by the caller when it charges the
  // instruction.
  int extra = 0;
};

// Emits the function in one pass over the ascending offsets. Jumps whose destination isn't known
// yet are collected in lists, rare paths are queued as closures, and run binds the lot at the end.
// The image, the code map, the entry table and the loops are built into the code by address, so
// they must stay where they are for as long as it runs.
class emitter {
 public:
  emitter(sljit_compiler* c, Rec& rec, const std::vector<uint32_t>& code, uint8_t* image, const uint8_t* map,
          std::vector<wait_loop>& loops, void* const* table)
      : c_(c), rec_(rec), code_(code), image_(image), map_(map), table_(table), labels_(halfwords, nullptr) {
    for (size_t i = 0; i < loops.size(); i++) {
      // Pointers to the elements, which the hooks compile in as addresses: the vector mustn't grow
      // or move afterwards.
      by_start_[loops[i].start - wram_base] = &loops[i];
      by_test_[loops[i].test - wram_base] = &loops[i];
      by_branch_[loops[i].branch - wram_base] = &loops[i];
    }
  }

  size_t native = 0;

  bool run();
  // Label addresses exist only once sljit has generated the code, so this has to wait until then.
  void fill(std::vector<void*>& entries) const {
    for (uint32_t o : code_) entries[o >> 1] = reinterpret_cast<void*>(sljit_get_label_addr(labels_[o >> 1]));
  }

 private:
  sljit_compiler* c_;
  Rec& rec_;
  const std::vector<uint32_t>& code_;
  uint8_t* image_;
  const uint8_t* map_;
  void* const* table_;
  // One per halfword, set as run reaches it; null where nothing is compiled.
  std::vector<sljit_label*> labels_;
  std::unordered_map<uint32_t, wait_loop*> by_start_, by_test_, by_branch_;
  int64_t next_ = -1;  // the offset emitted next
#ifdef ZK_REC_MUTANT
  const bool stray_store_ = std::getenv("ZK_REC_MUTANT_STRAY") != nullptr;
#endif
  // Jumps to the two common points: the function's exit, and the lookup of PC's entry.
  std::vector<sljit_jump*> to_return_, to_dispatch_;
  // Jumps to other compiled instructions, with the target's offset; forward targets have no label
  // yet.
  std::vector<std::pair<sljit_jump*, uint32_t>> links_;
  // Exits by pending delay (high half) and PC (low half), so exits that leave the same state share
  // one stub.
  std::map<uint64_t, std::vector<sljit_jump*>> stubs_;
  // Code for the rare paths, emitted after the main line so that the common case runs straight
  // through.
  std::vector<std::function<void()>> deferred_;
  sljit_label* return_ = nullptr;

  uint16_t word(uint32_t o) const { return uint16_t(image_[o] << 8 | image_[o + 1]); }
  bool compiled(uint32_t address) const {
    // An address below wram_base wraps to a huge offset, so the one size test covers both ends.
    const uint32_t o = address - wram_base;
    return !(address & 1) && o < wram_size && map_[o >> 1];
  }

  // ---- operands and small operations
  static sljit_sw reg(uint32_t n) { return off_R + sljit_sw(4 * n); }
  void mov32(sljit_s32 d, sljit_sw dw, sljit_s32 s, sljit_sw sw) { sljit_emit_op1(c_, SLJIT_MOV32, d, dw, s, sw); }
  void op2(sljit_s32 op, sljit_s32 d, sljit_sw dw, sljit_s32 a, sljit_sw aw, sljit_s32 b, sljit_sw bw) {
    sljit_emit_op2(c_, op, d, dw, a, aw, b, bw);
  }
  // The value passes through int32_t because sljit takes a signed machine word as its immediate.
  void state_imm(sljit_sw field, uint32_t v) { mov32(SLJIT_MEM1(ST), field, SLJIT_IMM, sljit_sw(int32_t(v))); }
  void call(sljit_s32 types, void* fn) { sljit_emit_icall(c_, SLJIT_CALL, types, SLJIT_IMM, sljit_sw(fn)); }
  template <typename F>
  void call(sljit_s32 types, F* fn) {
    call(types, reinterpret_cast<void*>(fn));
  }
  sljit_jump* cmp_state(sljit_s32 type, sljit_sw field, sljit_s32 b, sljit_sw bw) {
    return sljit_emit_cmp(c_, type | SLJIT_32, SLJIT_MEM1(ST), field, b, bw);
  }
  sljit_jump* jump() { return sljit_emit_jump(c_, SLJIT_JUMP); }
  void here(sljit_jump* j) { sljit_set_label(j, sljit_emit_label(c_)); }
  // The budget less `cycles`; the jump taken when it is used up.
  sljit_jump* charge(int cycles) {
    // The instruction is finished before this test, so a budget of 1 still runs a one-cycle
    // instruction and then leaves with 0.
    op2(SLJIT_SUB32 | SLJIT_SET_SIG_LESS_EQUAL, CYC, 0, CYC, 0, SLJIT_IMM, cycles);
    return sljit_emit_jump(c_, SLJIT_SIG_LESS_EQUAL);
  }
  void charge_only(int cycles) { op2(SLJIT_SUB32, CYC, 0, CYC, 0, SLJIT_IMM, cycles); }
  sljit_jump* budget_spent() { return sljit_emit_cmp(c_, SLJIT_SIG_LESS_EQUAL | SLJIT_32, CYC, 0, SLJIT_IMM, 0); }
  // Calls may take cycles from the stored budget, so what reload brings back can be lower than
  // what sync wrote.
  void sync() { mov32(SLJIT_MEM1(ST), off_icount, CYC, 0); }
  void reload() { mov32(CYC, 0, SLJIT_MEM1(ST), off_icount); }
  // Distance from the start of the Rec, for use with REC as the base.
  sljit_sw rec_field(const void* member) const {
    return sljit_sw(reinterpret_cast<const char*>(member) - reinterpret_cast<const char*>(&rec_));
  }
  sljit_jump* must_leave() {
    // Uses R2 so that R0, which may hold a value just loaded, survives.
    sljit_emit_op1(c_, SLJIT_MOV_U8, R2, 0, SLJIT_MEM1(REC), rec_field(&rec_.leave));
    return sljit_emit_cmp(c_, SLJIT_NOT_EQUAL | SLJIT_32, R2, 0, SLJIT_IMM, 0);
  }
  // R0 = the running CPU (its state record is ST).
  void cpu_to_r0() { op2(SLJIT_SUB, R0, 0, ST, 0, SLJIT_IMM, offsets().st); }
  // A call of a function (the budget written back first, read again after).
  template <typename F>
  void call_out(sljit_s32 types, F* fn) {
    // The order is fixed: the callee must find the current budget, and CYC is lost once the call
    // is made.
    sync();
    call(types, fn);
    reload();
  }
  // T = the condition of the flags just set; R0 must hold SR with T cleared.
  void t_from_flags(sljit_s32 cond) {
    // The caller runs sr_without_t before the instruction that sets the flags, because that AND
    // would destroy them; plain moves in between leave them alone.
    sljit_emit_op_flags(c_, SLJIT_OR32, R0, 0, cond);
    mov32(SLJIT_MEM1(ST), off_SR, R0, 0);
  }
  void sr_without_t() { op2(SLJIT_AND32, R0, 0, SLJIT_MEM1(ST), off_SR, SLJIT_IMM, ~1); }
  // T = the low bit of `r` (0 or 1).
  void t_from_reg(sljit_s32 r) {
    // Uses R0 for SR, so the bit has to be in another register.
    sr_without_t();
    op2(SLJIT_OR32, R0, 0, R0, 0, r, 0);
    mov32(SLJIT_MEM1(ST), off_SR, R0, 0);
  }

  // ---- leaving and going on
  void leave(sljit_jump* j, uint32_t pc, uint32_t delay) { stubs_[uint64_t(delay) << 32 | pc].push_back(j); }
  // Native instructions don't keep PC up to date. When the address isn't compiled the exit stub
  // stores it; otherwise control goes there directly.
  void go_on(uint32_t address, bool fall_through) {
    if (!compiled(address)) {
      leave(jump(), address, 0);
      return;
    }
    const uint32_t o = address - wram_base;
    // No jump is needed when the target is the instruction emitted next. Out-of-line code passes
    // false, since nothing it wants follows it.
    if (fall_through && next_ == int64_t(o)) return;
    links_.push_back({jump(), o});
  }
  // Like go_on, but PC already holds the address.
  void go_on_or_return(uint32_t address) {
    if (!compiled(address)) {
      // PC is already right, so the plain exit will do and no stub is made.
      to_return_.push_back(jump());
      return;
    }
    const uint32_t o = address - wram_base;
    if (next_ == int64_t(o)) return;
    links_.push_back({jump(), o});
  }

  // ---- the interpreter step
  void step_call(uint32_t a, uint16_t op) {
    cpu_to_r0();
    // The address goes along because the state's PC may be out of date at this point.
    sljit_emit_op1(c_, SLJIT_MOV32, R1, 0, SLJIT_IMM, sljit_sw(int32_t(a)));
    sljit_emit_op1(c_, SLJIT_MOV32, R2, 0, SLJIT_IMM, sljit_sw(op));
    call_out(SLJIT_ARGS3V(P, 32, 32), &sh2rec::step);
  }
  // After a step: leave when the budget is spent, a delay is pending or the
  // Rec asks to leave; else go on at `expected` when PC is there, or dispatch.
  void step_check(const uint32_t* expected) {
    // These three must come before any going on: with the budget gone, a delay pending or a leave
    // asked for, the next native instruction mustn't start.
    to_return_.push_back(budget_spent());
    to_return_.push_back(cmp_state(SLJIT_NOT_EQUAL, off_delay, SLJIT_IMM, 0));
    to_return_.push_back(must_leave());
    // After an interpreted slot the next address isn't one fixed value, so PC is looked up.
    if (!expected) {
      to_dispatch_.push_back(jump());
      return;
    }
    // The step may have taken an exception, so PC is compared before the code runs on.
    to_dispatch_.push_back(cmp_state(SLJIT_NOT_EQUAL, off_PC, SLJIT_IMM, sljit_sw(int32_t(*expected))));
    go_on_or_return(*expected);
  }
  void step_at(uint32_t a, uint16_t op) {
    step_call(a, op);
    const uint32_t e = a + 2;
    step_check(&e);
  }

  // ---- memory accesses
  // After a call of the CPU's access: when it took an exception, raised an
  // interrupt request or switched an island off, the instruction ends and
  // native code leaves to the interpreter.
  std::vector<sljit_jump*> unusual(const insn& x) {
    // Compares PC with the value set_pc_for_slow stored before the call, so a difference means the
    // access moved it. In the slot of a register branch that value is only known at run time, in
    // TGT.
    std::vector<sljit_jump*> j;
    if (x.in_slot && x.reg_target)
      j.push_back(sljit_emit_cmp(c_, SLJIT_NOT_EQUAL | SLJIT_32, SLJIT_MEM1(ST), off_PC, TGT, 0));
    else
      j.push_back(cmp_state(SLJIT_NOT_EQUAL, off_PC, SLJIT_IMM, sljit_sw(int32_t(expected_pc(x)))));
    // test_irq lies outside the state record, so its distance from ST is the difference of the two
    // offsets.
    j.push_back(sljit_emit_cmp(c_, SLJIT_NOT_EQUAL | SLJIT_32, SLJIT_MEM1(ST), offsets().test_irq - offsets().st,
                               SLJIT_IMM, 0));
    j.push_back(must_leave());
    return j;
  }
  static uint32_t expected_pc(const insn& x) { return x.in_slot ? x.target : x.a + 2; }
  // Must run before the CPU's access, which may need a true PC for an exception and which unusual
  // checks against it.
  void set_pc_for_slow(const insn& x) {
    if (x.in_slot && x.reg_target)
      mov32(SLJIT_MEM1(ST), off_PC, TGT, 0);
    else
      state_imm(off_PC, expected_pc(x));
  }
  // The instruction's end after an unusual access: its remaining work, its
  // cycles, then the return point.
  void leave_unusual(std::vector<sljit_jump*> jumps, std::function<void()> rest, int cycles) {
    // The jumps share one label. PC isn't written here: it holds the next address or wherever the
    // exception sent it.
    deferred_.push_back([this, jumps = std::move(jumps), rest = std::move(rest), cycles] {
      sljit_label* l = sljit_emit_label(c_);
      for (sljit_jump* j : jumps) sljit_set_label(j, l);
      if (rest) rest();
      charge_only(cycles);
      to_return_.push_back(jump());
    });
  }

  // EA = the access's address; `base` is the register it starts from.
  void address(const plan& p, uint32_t base) {
    switch (p.mode) {
      case ea::reg:
      case ea::post_inc:
      case ea::pop: mov32(EA, 0, SLJIT_MEM1(ST), reg(base)); break;
      case ea::reg_disp: op2(SLJIT_ADD32, EA, 0, SLJIT_MEM1(ST), reg(base), SLJIT_IMM, sljit_sw(p.imm)); break;
      case ea::reg_r0: op2(SLJIT_ADD32, EA, 0, SLJIT_MEM1(ST), reg(base), SLJIT_MEM1(ST), reg(0)); break;
      case ea::gbr_disp: op2(SLJIT_ADD32, EA, 0, SLJIT_MEM1(ST), off_GBR, SLJIT_IMM, sljit_sw(p.imm)); break;
      case ea::pre_dec:
        // The base is lowered in the state before the access, so it stays lowered whatever the
        // access does.
        op2(SLJIT_SUB32, SLJIT_MEM1(ST), reg(base), SLJIT_MEM1(ST), reg(base), SLJIT_IMM, p.size);
        mov32(EA, 0, SLJIT_MEM1(ST), reg(base));
        break;
      case ea::constant: mov32(EA, 0, SLJIT_IMM, sljit_sw(int32_t(p.imm))); break;
    }
  }
  // Jumps when EA is not a WRAM-H access of the size; else R1 = the offset.
  // (EA ^ 0x06000000) has none of the bits 0xDE000000 | (size - 1) set
  // exactly when EA passes the WRAM-H test.
  sljit_jump* wram_test(uint32_t size) {
    // For a long access at 0x260FE002 the XOR gives 0x200FE002, and the mask 0xDE000003 leaves 2,
    // so it takes the slow path. A word access there leaves 0 and goes on with offset 0xFE002.
    op2(SLJIT_XOR32, R1, 0, EA, 0, SLJIT_IMM, sljit_sw(wram_base));
    sljit_emit_op2u(c_, SLJIT_AND32 | SLJIT_SET_Z, R1, 0, SLJIT_IMM, sljit_sw(int32_t((size - 1) | 0xDE000000u)));
    sljit_jump* slow = sljit_emit_jump(c_, SLJIT_NOT_ZERO);
    // Comes after the jump is taken, so the slow path can't count on R1 and uses EA.
    op2(SLJIT_AND32, R1, 0, R1, 0, SLJIT_IMM, 0xFFFFF);
    return slow;
  }
  // R0 = the big-endian value at RAM + `base`/`index`, extended as the SH-2 does.
  void load_from(sljit_s32 mode, sljit_sw w, uint32_t size) {
    if (size == 1) {
      sljit_emit_op1(c_, SLJIT_MOV32_S8, R0, 0, mode, w);
    } else if (size == 2) {
      // Memory is in big-endian order and the host's is little-endian, so words and longs are
      // swapped; R2 and R3 are overwritten.
      sljit_emit_op1(c_, SLJIT_MOV32_U16, R0, 0, mode, w);
      rec::jit_swap16_s(c_, R0, R2);
    } else {
      mov32(R0, 0, mode, w);
      rec::jit_swap32(c_, R0, R2, R3);
    }
  }
  // Leaves the value in R0, as load_from does, so the two paths can meet again.
  void slow_read(const insn& x, uint32_t size) {
    set_pc_for_slow(x);
    cpu_to_r0();
    mov32(R1, 0, EA, 0);
    call_out(SLJIT_ARGS2(32, P, 32), size == 1 ? &rd8 : size == 2 ? &rd16 : &rd32);
  }

  void load(insn& x, const plan& p) {
    x.extra = p.extra;
    // What follows the read: the value (in R0) to its place, the increment.
    auto rest = [this, p] {
      // With the same register as base and destination the loaded value wins, so the increment is
      // left out.
      if (p.mode == ea::post_inc && p.n != p.m) op2(SLJIT_ADD32, SLJIT_MEM1(ST), reg(p.m), EA, 0, SLJIT_IMM, p.size);
      if (p.mode == ea::pop) op2(SLJIT_ADD32, SLJIT_MEM1(ST), reg(p.m), SLJIT_MEM1(ST), reg(p.m), SLJIT_IMM, 4);
      mov32(SLJIT_MEM1(ST), p.field >= 0 ? p.field : reg(p.n), R0, 0);
    };
    if (p.mode == ea::constant) {
      // The address is known while compiling, so no test is emitted and the bytes are read
      // straight from a fixed offset. The read itself still happens at run time, so changed data
      // is seen.
      if (in_wram(p.imm, p.size)) {
        load_from(SLJIT_MEM1(RAM), sljit_sw(p.imm & 0xFFFFF), p.size);
        rest();
        return;
      }
      address(p, p.m);
      // A constant outside WRAM-H takes the CPU's access on each run, so that path is emitted in
      // line.
      slow_read(x, p.size);
      leave_unusual(unusual(x), rest, 1 + p.extra);
      rest();
      return;
    }
    address(p, p.m);
    sljit_jump* slow = wram_test(p.size);
    load_from(SLJIT_MEM2(RAM, R1), 0, p.size);
    // Fast and slow path meet here with the value in R0, and the closure's work follows once for
    // both. An unusual access doesn't come back, so leave_unusual emits that work again.
    sljit_label* join = sljit_emit_label(c_);
    // Everything is captured by copy: the closure runs long after the caller's insn and plan are
    // gone.
    deferred_.push_back([this, slow, join, x, p, rest] {
      here(slow);
      slow_read(x, p.size);
      leave_unusual(unusual(x), rest, 1 + p.extra);
      sljit_set_label(jump(), join);
    });
    rest();
  }

  void store(insn& x, const plan& p) {
    x.extra = p.extra;
    // The value first (for @-Rn, before the decrement); the base is Rn.
    mov32(VAL, 0, SLJIT_MEM1(ST), p.field >= 0 ? p.field : reg(p.m));
    address(p, p.n);
    sljit_jump* slow = wram_test(p.size);
    // The swaps work on a copy in R0 and use only R2 and R3, so R1 still holds the offset for the
    // code check below.
    if (p.size == 1) {
      sljit_emit_op1(c_, SLJIT_MOV32_U8, SLJIT_MEM2(RAM, R1), 0, VAL, 0);
    } else if (p.size == 2) {
      mov32(R0, 0, VAL, 0);
      rec::jit_swap16_u(c_, R0, R2);
      sljit_emit_op1(c_, SLJIT_MOV32_U16, SLJIT_MEM2(RAM, R1), 0, R0, 0);
    } else {
      mov32(R0, 0, VAL, 0);
      rec::jit_swap32(c_, R0, R2, R3);
      mov32(SLJIT_MEM2(RAM, R1), 0, R0, 0);
#ifdef ZK_REC_MUTANT
      if (stray_store_) mov32(SLJIT_MEM1(RAM), 0x80000, R0, 0);  // deliberately wrong: a second store
#endif
    }
    // Compiled code there: tell the Rec.
    op2(SLJIT_LSHR32, R2, 0, R1, 0, SLJIT_IMM, 1);
    // The map has one byte per halfword. A long store covers two, so it reads both at once as 16
    // bits: offset 0x1000 tests entries 0x800 and 0x801.
    sljit_emit_op1(c_, SLJIT_MOV_P, R3, 0, SLJIT_IMM, sljit_sw(map_));
    sljit_emit_op1(c_, p.size == 4 ? SLJIT_MOV32_U16 : SLJIT_MOV32_U8, R0, 0, SLJIT_MEM2(R3, R2), 0);
    sljit_jump* code = sljit_emit_cmp(c_, SLJIT_NOT_EQUAL | SLJIT_32, R0, 0, SLJIT_IMM, 0);
    // The slow path rejoins behind the code check, since it doesn't pass through it.
    sljit_label* join = sljit_emit_label(c_);
    const uint32_t size = p.size;
    // When that switched an island off, the instruction ends and native
    // code leaves.
    deferred_.push_back([this, code, join, size, x, extra = p.extra] {
      here(code);
      // R1 still holds the offset from the main path, so only the Rec and the size are filled in.
      sljit_emit_op1(c_, SLJIT_MOV_P, R0, 0, REC, 0);
      sljit_emit_op1(c_, SLJIT_MOV32, R2, 0, SLJIT_IMM, sljit_sw(size));
      call_out(SLJIT_ARGS3V(P, 32, 32), &written);
      sljit_jump* off = must_leave();
      sljit_set_label(jump(), join);
      here(off);
      // The store has been made, so the instruction is charged and PC moved past it; running it
      // again would repeat the write.
      charge_only(1 + extra);
      set_pc_for_slow(x);
      to_return_.push_back(jump());
    });
    deferred_.push_back([this, slow, join, x, size, extra = p.extra] {
      here(slow);
      set_pc_for_slow(x);
      cpu_to_r0();
      mov32(R1, 0, EA, 0);
      mov32(R2, 0, VAL, 0);
      call_out(SLJIT_ARGS3V(P, 32, 32), size == 1 ? &wr8 : size == 2 ? &wr16 : &wr32);
      // A store has nothing left to do after its access, so there is no remaining work to pass on.
      leave_unusual(unusual(x), nullptr, 1 + extra);
      sljit_set_label(jump(), join);
    });
  }

  // ---- plain instructions
  void native_plain(insn& x, const plan& p, uint16_t op);

  // Placed at the loop's first instruction: notes the clock, so that skip_hook can tell whether it
  // is still the same when the branch back is reached.
  void start_hook(wait_loop* l) {
    sljit_emit_op1(c_, SLJIT_MOV, R0, 0, SLJIT_MEM1(REC), rec_field(&rec_.stamp_clock));
    sljit_emit_op1(c_, SLJIT_MOV, SLJIT_MEM0(), sljit_sw(&l->stamp), R0, 0);
  }
  void skip_hook(wait_loop* l) {
    sljit_emit_op1(c_, SLJIT_MOV, R0, 0, SLJIT_MEM0(), sljit_sw(&l->stamp));
    // A stamp that doesn't match the clock means this round can't be skipped, and the branch just
    // goes on.
    sljit_jump* stale = sljit_emit_cmp(c_, SLJIT_NOT_EQUAL, R0, 0, SLJIT_MEM1(REC), rec_field(&rec_.stamp_clock));
    sljit_emit_op1(c_, SLJIT_MOV_P, R0, 0, ST, 0);
    sljit_emit_op1(c_, SLJIT_MOV_P, R1, 0, SLJIT_IMM, sljit_sw(l));
    sljit_emit_op1(c_, SLJIT_MOV_P, R2, 0, REC, 0);
    // Goes through call_out because skipping rounds spends cycles, and CYC must pick up the
    // reduced budget.
    call_out(SLJIT_ARGS3V(P, P, P), &skip);
    here(stale);
  }
  // Jumps to the entry of the address in `r` (R3 or a saved register), or
  // to the return point when there is none (an island that is off has none).
  void dispatch_from(sljit_s32 r) {
    // Callers store PC first, because both ways out of here go to the plain return point.
    op2(SLJIT_SUB32, R0, 0, r, 0, SLJIT_IMM, sljit_sw(wram_base));
    // One test for two things: the offset lies beyond the 1 MB, or the address is odd.
    sljit_emit_op2u(c_, SLJIT_AND32 | SLJIT_SET_Z, R0, 0, SLJIT_IMM, sljit_sw(int32_t(0xFFF00001u)));
    to_return_.push_back(sljit_emit_jump(c_, SLJIT_NOT_ZERO));
    sljit_emit_op1(c_, SLJIT_MOV_P, R1, 0, SLJIT_IMM, sljit_sw(table_));
    // R0 is a byte offset, two per halfword, and the scale of 4 makes that 8 bytes per table
    // entry: offset 0x1000 reads at 0x4000, which is entry 0x800.
    sljit_emit_op1(c_, SLJIT_MOV_P, R0, 0, SLJIT_MEM2(R1, R0), 2);
    to_return_.push_back(sljit_emit_cmp(c_, SLJIT_EQUAL, R0, 0, SLJIT_IMM, 0));
    sljit_emit_ijump(c_, SLJIT_JUMP, R0, 0);
  }
  wait_loop* loop_at(const std::unordered_map<uint32_t, wait_loop*>& index, uint32_t o) const {
    auto it = index.find(o);
    return it == index.end() ? nullptr : it->second;
  }

  void instruction(uint32_t o);
  void conditional(uint32_t o, uint16_t op);
  void delayed_branch(uint32_t o, uint16_t op);
  void slot(uint32_t s, uint32_t target);
  void register_slot(uint32_t s);
};

// Emits the instruction's work on the state record but not its cycles or the way on, which are the
// caller's. x.extra tells the caller what to charge on top.
void emitter::native_plain(insn& x, const plan& p, uint16_t op) {
  const sljit_sw rn = reg(p.n), rm = reg(p.m);
  const sljit_s32 M = SLJIT_MEM1(ST);
  switch (p.k) {
    case kind::none: break;
    case kind::handler:
      cpu_to_r0();
      sljit_emit_op1(c_, SLJIT_MOV32, R1, 0, SLJIT_IMM, sljit_sw(op));
      call_out(SLJIT_ARGS2V(P, 32), &handler);
      break;
    case kind::nop: break;
    case kind::clrt: op2(SLJIT_AND32, M, off_SR, M, off_SR, SLJIT_IMM, ~1); break;
    case kind::sett: op2(SLJIT_OR32, M, off_SR, M, off_SR, SLJIT_IMM, 1); break;
    case kind::clrmac:
      state_imm(off_MACH, 0);
      state_imm(off_MACL, 0);
      break;
    // Clears M, Q and T, bits 9, 8 and 0, in one AND.
    case kind::div0u: op2(SLJIT_AND32, M, off_SR, M, off_SR, SLJIT_IMM, sljit_sw(int32_t(0xFFFFFCFEu))); break;
    case kind::movt: op2(SLJIT_AND32, M, rn, M, off_SR, SLJIT_IMM, 1); break;
    // A move within the state record; the plan's imm is the control register's offset.
    case kind::get: mov32(M, rn, M, sljit_sw(p.imm)); break;
    case kind::put: mov32(M, sljit_sw(p.imm), M, rm); break;
    case kind::mov: mov32(M, rn, M, rm); break;
    case kind::mov_imm: state_imm(rn, p.imm); break;
    case kind::add: op2(SLJIT_ADD32, M, rn, M, rn, M, rm); break;
    case kind::sub: op2(SLJIT_SUB32, M, rn, M, rn, M, rm); break;
    case kind::and_: op2(SLJIT_AND32, M, rn, M, rn, M, rm); break;
    case kind::or_: op2(SLJIT_OR32, M, rn, M, rn, M, rm); break;
    case kind::xor_: op2(SLJIT_XOR32, M, rn, M, rn, M, rm); break;
    case kind::add_imm: op2(SLJIT_ADD32, M, rn, M, rn, SLJIT_IMM, sljit_sw(int32_t(p.imm))); break;
    // The immediate isn't sign-extended, so AND also clears the upper 24 bits of R0.
    case kind::and_imm: op2(SLJIT_AND32, M, reg(0), M, reg(0), SLJIT_IMM, sljit_sw(p.imm)); break;
    case kind::or_imm: op2(SLJIT_OR32, M, reg(0), M, reg(0), SLJIT_IMM, sljit_sw(p.imm)); break;
    case kind::xor_imm: op2(SLJIT_XOR32, M, reg(0), M, reg(0), SLJIT_IMM, sljit_sw(p.imm)); break;
    case kind::not_: op2(SLJIT_XOR32, M, rn, M, rm, SLJIT_IMM, -1); break;
    case kind::neg: op2(SLJIT_SUB32, M, rn, SLJIT_IMM, 0, M, rm); break;
    case kind::extub:
    case kind::extuw:
    case kind::extsb:
    case kind::extsw: {
      // The low byte or word of Rm (little-endian in the record), extended.
      const sljit_s32 ext = p.k == kind::extub   ? SLJIT_MOV32_U8
                            : p.k == kind::extuw ? SLJIT_MOV32_U16
                            : p.k == kind::extsb ? SLJIT_MOV32_S8
                                                 : SLJIT_MOV32_S16;
      sljit_emit_op1(c_, ext, R0, 0, M, rm);
      mov32(M, rn, R0, 0);
      break;
    }
    case kind::swapb:
      mov32(R1, 0, M, rm);
      // The upper half is kept and the low two bytes change places: 0x12345678 becomes 0x12347856.
      op2(SLJIT_AND32, R0, 0, R1, 0, SLJIT_IMM, sljit_sw(int32_t(0xFFFF0000u)));
      rec::jit_swap16_u(c_, R1, R2);
      op2(SLJIT_OR32, M, rn, R0, 0, R1, 0);
      break;
    case kind::swapw:
      mov32(R1, 0, M, rm);
      // 0x12345678 becomes 0x56781234.
      op2(SLJIT_SHL32, R0, 0, R1, 0, SLJIT_IMM, 16);
      op2(SLJIT_LSHR32, R1, 0, R1, 0, SLJIT_IMM, 16);
      op2(SLJIT_OR32, M, rn, R0, 0, R1, 0);
      break;
    case kind::xtrct:
      // The middle of the pair Rm:Rn. Rm 0x11112222 and Rn 0x33334444 give 0x22223333.
      op2(SLJIT_SHL32, R0, 0, M, rm, SLJIT_IMM, 16);
      op2(SLJIT_LSHR32, R1, 0, M, rn, SLJIT_IMM, 16);
      op2(SLJIT_OR32, M, rn, R0, 0, R1, 0);
      break;
    case kind::shll:
      mov32(R1, 0, M, rn);
      // The bit shifted out is kept in R2, since t_from_reg needs R0 and Rn is overwritten next.
      op2(SLJIT_LSHR32, R2, 0, R1, 0, SLJIT_IMM, 31);
      op2(SLJIT_SHL32, M, rn, R1, 0, SLJIT_IMM, 1);
      t_from_reg(R2);
      break;
    case kind::shlr:
    case kind::shar:
      mov32(R1, 0, M, rn);
      op2(SLJIT_AND32, R2, 0, R1, 0, SLJIT_IMM, 1);
      // SHLR brings in a 0 at the top and SHAR repeats the sign bit; T is the old low bit for
      // both.
      op2(p.k == kind::shlr ? SLJIT_LSHR32 : SLJIT_ASHR32, M, rn, R1, 0, SLJIT_IMM, 1);
      t_from_reg(R2);
      break;
    case kind::rotl:
      mov32(R1, 0, M, rn);
      // The top bit becomes both the new low bit and T: 0x80000001 turns into 3 with T set.
      op2(SLJIT_LSHR32, R2, 0, R1, 0, SLJIT_IMM, 31);
      op2(SLJIT_SHL32, R1, 0, R1, 0, SLJIT_IMM, 1);
      op2(SLJIT_OR32, M, rn, R1, 0, R2, 0);
      t_from_reg(R2);
      break;
    case kind::rotr:
      mov32(R1, 0, M, rn);
      op2(SLJIT_AND32, R2, 0, R1, 0, SLJIT_IMM, 1);
      op2(SLJIT_LSHR32, R1, 0, R1, 0, SLJIT_IMM, 1);
      // The low bit moves to the top and into T: 1 turns into 0x80000000 with T set.
      op2(SLJIT_SHL32, R3, 0, R2, 0, SLJIT_IMM, 31);
      op2(SLJIT_OR32, M, rn, R1, 0, R3, 0);
      t_from_reg(R2);
      break;
    case kind::shl_n: op2(SLJIT_SHL32, M, rn, M, rn, SLJIT_IMM, sljit_sw(p.imm)); break;
    case kind::shr_n: op2(SLJIT_LSHR32, M, rn, M, rn, SLJIT_IMM, sljit_sw(p.imm)); break;
    case kind::dt:
      sr_without_t();
      // T is set only when the count reaches 0, so 1 gives T and 0 wraps to 0xFFFFFFFF without it.
      op2(SLJIT_SUB32 | SLJIT_SET_Z, M, rn, M, rn, SLJIT_IMM, 1);
      t_from_flags(SLJIT_ZERO);
      break;
    case kind::tst:
      sr_without_t();
      mov32(R1, 0, M, rn);
      sljit_emit_op2u(c_, SLJIT_AND32 | SLJIT_SET_Z, R1, 0, M, rm);
      t_from_flags(SLJIT_ZERO);
      break;
    case kind::tst_imm:
      sr_without_t();
      sljit_emit_op2u(c_, SLJIT_AND32 | SLJIT_SET_Z, M, reg(0), SLJIT_IMM, sljit_sw(p.imm));
      t_from_flags(SLJIT_ZERO);
      break;
    case kind::cmp:
      sr_without_t();
      mov32(R1, 0, M, rn);
      // Subtracts for the flags alone; Rn stays as it is.
      sljit_emit_op2u(c_, SLJIT_SUB32 | flag_for(p.cond), R1, 0, M, rm);
      t_from_flags(p.cond);
      break;
    case kind::cmp_imm:
      sr_without_t();
      sljit_emit_op2u(c_, SLJIT_SUB32 | SLJIT_SET_Z, M, reg(0), SLJIT_IMM, sljit_sw(int32_t(p.imm)));
      t_from_flags(SLJIT_EQUAL);
      break;
    case kind::cmp_zero:
      sr_without_t();
      sljit_emit_op2u(c_, SLJIT_SUB32 | flag_for(p.cond), M, rn, SLJIT_IMM, 0);
      t_from_flags(p.cond);
      break;
    case kind::mull:
    case kind::mulu:
    case kind::muls:
    case kind::dmulu:
    case kind::dmuls: {
      // Both operands extended as the instruction reads them; the 64-bit
      // products fill MACH too.
      const bool wide = p.k == kind::dmulu || p.k == kind::dmuls;
      // For the 64-bit products both operands are widened to 64 bits first, so signed and unsigned
      // differ only in this move.
      const sljit_s32 ext = p.k == kind::mull    ? SLJIT_MOV32
                            : p.k == kind::mulu  ? SLJIT_MOV32_U16
                            : p.k == kind::muls  ? SLJIT_MOV32_S16
                            : p.k == kind::dmulu ? SLJIT_MOV_U32
                                                 : SLJIT_MOV_S32;
      sljit_emit_op1(c_, ext, R0, 0, M, rn);
      sljit_emit_op1(c_, ext, R1, 0, M, rm);
      op2(wide ? SLJIT_MUL : SLJIT_MUL32, R0, 0, R0, 0, R1, 0);
      mov32(M, off_MACL, R0, 0);
      if (wide) {
        // The upper half follows MACL. For 0xFFFFFFFF times 2, DMULU leaves 1 in MACH and DMULS,
        // which reads it as -1, leaves 0xFFFFFFFF.
        op2(SLJIT_LSHR, R0, 0, R0, 0, SLJIT_IMM, 32);
        mov32(M, off_MACH, R0, 0);
      }
      x.extra = p.extra;
      break;
    }
    case kind::mova: state_imm(reg(0), p.imm); break;
    case kind::load: load(x, p); break;
    case kind::store: store(x, p); break;
  }
}

// Chooses the form for one compiled halfword. Each form ends by going on or leaving, so nothing
// runs into the next label by accident.
void emitter::instruction(uint32_t o) {
  const uint32_t a = wram_base + o;
  const uint16_t op = word(o);
  if (calls_mode()) {
    step_at(a, op);
    return;
  }
  const flow_kind f = flow(op);
  if (f == flow_kind::conditional) {
    conditional(o, op);
    return;
  }
  if (delayed(f)) {
    // RTE, and a branch whose slot would lie outside WRAM-H, run on the interpreter.
    if ((f == flow_kind::ret && (op & 0x3F) == 0x2B) || o + 4 > wram_size)
      step_at(a, op);
    else
      delayed_branch(o, op);
    return;
  }
  // SLEEP and TRAPA aren't plain, so they get the empty plan and an interpreter step.
  const plan p = f == flow_kind::plain ? decode(op, a, false) : plan{};
  if (p.k == kind::none) {
    step_at(a, op);
    return;
  }
  native++;
  insn x;
  x.a = a;
  native_plain(x, p, op);
  // The next address is fixed here, so leaving needs only a stub that stores a + 2.
  leave(charge(1 + x.extra), a + 2, 0);
  go_on(a + 2, true);
}

void emitter::conditional(uint32_t o, uint16_t op) {
  const uint32_t a = wram_base + o;
  // 0x8BFC at 0x06001000 branches to 0x06001000 + 4 - 8 = 0x06000FFC.
  const uint32_t t = a + 4 + uint32_t(2 * int32_t(int8_t(uint8_t(op))));
  const bool on_true = ((op >> 8) & 15) == 0x9;
  native++;
  // Tests T in the stored SR without changing it; BT leaves the line when it is set, BF when it is
  // clear.
  sljit_emit_op2u(c_, SLJIT_AND32 | SLJIT_SET_Z, SLJIT_MEM1(ST), off_SR, SLJIT_IMM, 1);
  sljit_jump* taken = sljit_emit_jump(c_, on_true ? SLJIT_NOT_ZERO : SLJIT_ZERO);
  // The taken path out of line, the fall-through straight on.
  deferred_.push_back([this, taken, o, t] {
    here(taken);
    // A taken branch costs 3 cycles and an untaken one 1. The loop hook comes after the budget
    // test, so rounds are skipped only while budget is left.
    leave(charge(3), t, 0);
    if (wait_loop* l = loop_at(by_branch_, o)) skip_hook(l);
    go_on(t, false);
  });
  if (wait_loop* l = loop_at(by_test_, o))
    sljit_emit_op1(c_, SLJIT_MOV, SLJIT_MEM0(), sljit_sw(&l->stamp), SLJIT_IMM, 0);
  // In a wait loop, not taking the test's branch first overwrites the stamp with 0, so it no
  // longer holds what start_hook stored.
  leave(charge(1), a + 2, 0);
  go_on(a + 2, true);
}

// Branch and slot are emitted together, yet the slot also has its own label as an ordinary
// instruction. When the budget ends between them, the state left is PC at the slot with the target
// in delay, from which the interpreter can finish the branch.
void emitter::delayed_branch(uint32_t o, uint16_t op) {
  const uint32_t a = wram_base + o, s = a + 2;
  const flow_kind f = flow(op);
  const uint32_t m = (op >> 8) & 15;
  native++;
  switch (f) {
    case flow_kind::conditional_delayed: {
      const uint32_t t = a + 4 + uint32_t(2 * int32_t(int8_t(uint8_t(op))));
      sljit_emit_op2u(c_, SLJIT_AND32 | SLJIT_SET_Z, SLJIT_MEM1(ST), off_SR, SLJIT_IMM, 1);
      sljit_jump* taken = sljit_emit_jump(c_, ((op >> 8) & 15) == 0xD ? SLJIT_NOT_ZERO : SLJIT_ZERO);
      deferred_.push_back([this, taken, s, t] {
        here(taken);
        leave(charge(2), s, t);
        slot(s, t);
      });
      // Untaken, the slot is simply the next instruction, so the code goes on into its ordinary
      // form.
      leave(charge(1), s, 0);
      go_on(s, true);
      return;
    }
    case flow_kind::jump:
    case flow_kind::call: {
      const uint32_t t = a + 4 + uint32_t(2 * (int32_t(uint32_t(op & 0xFFF) << 20) >> 20));
      if (f == flow_kind::jump) {
        if (wait_loop* l = loop_at(by_branch_, o)) skip_hook(l);
      } else {
        // PR is set before the slot runs, so a slot that reads PR sees the return address.
        state_imm(off_PR, a + 4);
      }
      leave(charge(2), s, t);
      slot(s, t);
      return;
    }
    case flow_kind::register_jump:
    case flow_kind::register_call:
      if ((op >> 12) == 4) {  // JMP, JSR
        // The target is taken before the slot, which may change Rm. It sits in a saved register
        // and so survives calls made in the slot.
        mov32(TGT, 0, SLJIT_MEM1(ST), reg(m));
        if (f == flow_kind::register_call) state_imm(off_PR, a + 4);
      } else {  // BRAF, BSRF
        if (f == flow_kind::register_call) state_imm(off_PR, a + 4);
        // The register is an offset from the branch's address plus 4, which is also the return
        // address BSRF stores.
        op2(SLJIT_ADD32, TGT, 0, SLJIT_MEM1(ST), reg(m), SLJIT_IMM, sljit_sw(int32_t(a + 4)));
      }
      register_slot(s);
      return;
    default:  // RTS
      // Read before the slot, which may load PR anew.
      mov32(TGT, 0, SLJIT_MEM1(ST), off_PR);
      register_slot(s);
      return;
  }
}

// The slot of a branch to a constant target (its cycles already charged).
void emitter::slot(uint32_t s, uint32_t t) {
  const uint16_t op = word(s - wram_base);
  const plan p = flow(op) == flow_kind::plain ? decode(op, s, true) : plan{};
  if (p.k == kind::none) {
    // The interpreter finishes the branch itself: it finds the target in delay, so where to go on
    // is then read from PC.
    state_imm(off_delay, t);
    step_call(s, op);
    step_check(nullptr);
    return;
  }
  native++;
  // The insn tells the slow accesses that the PC to expect is the branch's target, not the address
  // after the slot.
  insn x;
  x.a = s;
  x.in_slot = true;
  x.target = t;
  native_plain(x, p, op);
  leave(charge(1 + x.extra), t, 0);
  go_on(t, true);
}

// The slot of a register branch: the target is in TGT, the branch's cycles
// are charged here.
void emitter::register_slot(uint32_t s) {
  charge_only(2);
  // Tested before the budget, because a delay of 0 in the state means that no branch is pending.
  sljit_jump* none = sljit_emit_cmp(c_, SLJIT_EQUAL | SLJIT_32, TGT, 0, SLJIT_IMM, 0);
  sljit_jump* spent = budget_spent();
  // The stubs hold constant targets only, so this exit stores TGT itself.
  deferred_.push_back([this, spent, s] {
    here(spent);
    state_imm(off_PC, s);
    mov32(SLJIT_MEM1(ST), off_delay, TGT, 0);
    to_return_.push_back(jump());
  });
  const uint16_t op = word(s - wram_base);
  const plan p = flow(op) == flow_kind::plain ? decode(op, s, true) : plan{};
  if (p.k == kind::none) {
    mov32(SLJIT_MEM1(ST), off_delay, TGT, 0);
    step_call(s, op);
    step_check(nullptr);
  } else {
    native++;
    insn x;
    x.a = s;
    x.in_slot = true;
    x.reg_target = true;
    native_plain(x, p, op);
    charge_only(1 + x.extra);
    // PC is stored before the budget test and the lookup, since both may end at the return point,
    // which doesn't write it.
    mov32(SLJIT_MEM1(ST), off_PC, TGT, 0);
    to_return_.push_back(budget_spent());
    dispatch_from(TGT);
  }
  // A target of 0 is no branch: the slot runs as an ordinary instruction.
  here(none);
  // The branch's 2 cycles are already charged, so only the budget is tested before the slot's
  // ordinary form is entered.
  leave(budget_spent(), s, 0);
  go_on(s, false);
}

bool emitter::run() {
  // Called with (state, CPU, entry); the CPU is found from the state.
  if (sljit_emit_enter(c_, 0, SLJIT_ARGS3V(P, P, P), 5, 6, 0) != SLJIT_SUCCESS) return false;
  // The second argument, the CPU, isn't needed, so its register is free to hold the Rec.
  sljit_emit_op1(c_, SLJIT_MOV_P, RAM, 0, SLJIT_IMM, sljit_sw(image_));
  sljit_emit_op1(c_, SLJIT_MOV_P, REC, 0, SLJIT_IMM, sljit_sw(&rec_));
  reload();
  // The third argument is the native address of the entry wanted; one prologue serves all the
  // entry points.
  sljit_emit_ijump(c_, SLJIT_JUMP, TGT, 0);
  for (size_t i = 0; i < code_.size(); i++) {
    const uint32_t o = code_[i];
    next_ = i + 1 < code_.size() ? int64_t(code_[i + 1]) : -1;
    // The label comes before the loop hook, so the hook also runs for jumps and for entries from
    // outside.
    labels_[o >> 1] = sljit_emit_label(c_);
    if (wait_loop* l = loop_at(by_start_, o)) start_hook(l);
    instruction(o);
  }
  // From here on nothing follows in program order. Queued closures ask for a fall-through too, and
  // -1 makes them jump.
  next_ = -1;
  // The return point.
  return_ = sljit_emit_label(c_);
  // All exits pass here, so the budget is written back in one place.
  sync();
  sljit_emit_return_void(c_);
  // The dispatch point: the entry of PC, or the return point.
  sljit_label* dispatch = sljit_emit_label(c_);
  // R3 is used because dispatch_from overwrites R0 and R1.
  mov32(R3, 0, SLJIT_MEM1(ST), off_PC);
  dispatch_from(R3);
  // The paths out of line (each may add more), then the exit stubs.
  for (size_t i = 0; i < deferred_.size(); i++) {
    // Moved out first: running it may add closures, and the growing vector would move the one
    // being run. The loop counts by index for the same reason.
    auto f = std::move(deferred_[i]);
    f();
  }
  // Only now is the map of exits complete, since the closures add to it.
  for (const auto& [key, jumps] : stubs_) {
    sljit_label* l = sljit_emit_label(c_);
    for (sljit_jump* j : jumps) sljit_set_label(j, l);
    state_imm(off_PC, uint32_t(key));
    // Key 0x0600200006001002 stores PC 0x06001002 and delay 0x06002000. A high half of 0 leaves
    // delay as it is.
    if (key >> 32) state_imm(off_delay, uint32_t(key >> 32));
    to_return_.push_back(jump());
  }
  for (sljit_jump* j : to_return_) sljit_set_label(j, return_);
  for (sljit_jump* j : to_dispatch_) sljit_set_label(j, dispatch);
  // Last of all, when each compiled halfword has its label.
  for (const auto& [j, o] : links_) sljit_set_label(j, labels_[o >> 1]);
  return sljit_get_compiler_error(c_) == SLJIT_SUCCESS;
}

}  // namespace

bool generate(Rec& rec, const std::vector<uint32_t>& code, uint8_t* image, const uint8_t* code_map,
              std::vector<wait_loop>& loops, std::vector<void*>& entries, gen_result& out) {
  sljit_compiler* c = rec::jit_new_compiler();
  if (!c) return false;
  // Sized before the emitter takes its address, which is built into the code. A later resize would
  // leave native code reading freed memory.
  entries.assign(halfwords, nullptr);
  emitter e(c, rec, code, image, code_map, loops, entries.data());
  // On failure the entries stay null and out isn't touched, so no caller is led to code that
  // doesn't exist.
  void* generated = e.run() ? rec::jit_generate(c) : nullptr;
  if (generated) {
    out.code = generated;
    out.bytes = sljit_get_generated_code_size(c);
    out.native = e.native;
    // Needs the compiler's labels, so it comes before the compiler is freed; the generated code
    // outlives it and is released by free_code.
    e.fill(entries);
  }
  sljit_free_compiler(c);
  return generated != nullptr;
}

void free_code(void* code) {
  if (code) rec::jit_free_code(code);
}

}  // namespace sh2rec
