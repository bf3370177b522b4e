// The MB86233's native code. A region is made from an entry address: the
// words reachable from it by falling through and by direct branches, each
// with a label the dispatcher can enter at. The DSP's registers stay in the
// device, but a, b, d, p, st and the ALU's two results and flags live in
// host registers inside the code (loaded at entry and after every call,
// written back before every call and exit);
// the cycle count lives in a host register, is taken after every
// instruction and written back before every call and exit, and the code
// leaves with pc and ppc written when it is spent, at returns, indirect
// branches and region ends. Calls out (the bus, rare operations) see the
// device as the interpreter leaves it at that point.
#include "rec/mb86233/mb86233_native.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "rec/jit.h"

namespace rec {

struct mb86233_jit::region {
  void* code = nullptr;
  void (*fn)(mb86233_device*, void*) = nullptr;
  ~region() {
    if (code) jit_free_code(code);
  }
};

namespace {

constexpr sljit_s32 DEV = SLJIT_S0, LOW = SLJIT_S1, HIGH = SLJIT_S2, R1V = SLJIT_S3, V = SLJIT_S4, COUNT = SLJIT_S5;
constexpr sljit_s32 R0 = SLJIT_R0, R1 = SLJIT_R1, R2 = SLJIT_R2, R3 = SLJIT_R3, SET = SLJIT_R4, ST = SLJIT_R5;
constexpr sljit_s32 F0 = SLJIT_FR0;
// a, b, d, p and the ALU's result 2 inside the code (result 1 in R1V, the
// ALU flags in SET).
constexpr sljit_s32 FA = SLJIT_FR2, FB = SLJIT_FR3, FD = SLJIT_FR4, FP = SLJIT_FR5, FR2 = SLJIT_FR6;
constexpr sljit_s32 M = SLJIT_MEM1(DEV);
constexpr int max_region = 512;

// Calls out of the code.
uint32_t call_external_read(mb86233_device* d, uint32_t a) { return d->bus->external_read(uint16_t(a)); }
void call_external_write(mb86233_device* d, uint32_t a, uint32_t v) { d->bus->external_write(uint16_t(a), v); }
uint32_t call_read_reg(mb86233_device* d, uint32_t n) { return d->read_reg(n); }
void call_write_reg(mb86233_device* d, uint32_t n, uint32_t v) { d->write_reg(n, v); }
// Registers 0x20-0x2F are the I/O ports: read_reg and write_reg go straight
// to the bus for them.
uint32_t call_io_read(mb86233_device* d, uint32_t port) { return d->bus->io_read(port); }
void call_io_write(mb86233_device* d, uint32_t port, uint32_t v) { d->bus->io_write(port, v); }
void call_alu_pre(mb86233_device* d, uint32_t op) { d->alu_pre(op); }
sljit_sw call_step(mb86233_device* d, uint32_t op) { return mb86233_device::step_for(op)(*d, op); }

inline uint32_t sext24(uint32_t v) { return (v & 0x800000u) ? (v | 0xFF000000u) : (v & 0xFFFFFFu); }

// ALU operations by kind.
bool early(uint32_t op) { return mb86233_device::alu_early(op); }
// Completed by alu_post_2 with its extra cycle.
bool second_cycle(uint32_t op) {
  switch (op) {
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 16:
    case 17:
    case 19:
    case 20: return true;
    default: return false;
  }
}
bool alu_known(uint32_t op) { return op <= 17 || op == 19 || op == 20 || (op >= 22 && op <= 27); }

// Register numbers the code reads or writes itself; the rest go through
// read_reg / write_reg.
bool plain_read(uint32_t n) {
  return n <= 3 || n == 12 || n == 13 || n == 16 || n == 19 || n == 25 || n == 28 || n == 31 || n == 52;
}
bool plain_write(uint32_t n) {
  return n <= 3 || n == 5 || n == 6 || n == 8 || n == 12 || n == 13 || n == 15 || n == 16 || n == 19 || n == 25 ||
         n == 28 || n == 31 || n == 52 || n == 60;
}
bool is_port(uint32_t n) { return n >= 0x20 && n <= 0x2F; }
bool may_stall_read(uint32_t n) { return is_port(n); }

bool is_repeat(uint32_t op) { return (op >> 26) == 0x0F && ((op >> 17) & 7) == 2; }

// Words whose code ends in the plain way (their cycles, then the next
// address): they may run repeated.
bool plain_kind(uint32_t op) {
  const uint32_t type = op >> 26;
  switch (type) {
    case 0x00: {
      const uint32_t sub = (op >> 18) & 7;
      return sub != 2 && sub < 5;
    }
    case 0x07: {
      const uint32_t t = (op >> 18) & 7, k = (op >> 15) & 7;
      return t != 6 && !(t == 7 && k == 7);
    }
    case 0x0D: return ((op >> 17) & 7) == 5;
    case 0x0E: return true;
    case 0x0F: {
      const uint32_t sub = (op >> 17) & 7;
      return sub == 0 || sub == 1 || sub == 3;
    }
    default: return type >= 0x10 && type <= 0x1F;
  }
}

enum exit_kind : uint32_t { exit_next, exit_pc_written, exit_stall };

// Exit keys: kind, ppc, pc.
uint64_t exit_key(exit_kind k, uint16_t ppc, uint16_t pc) { return uint64_t(k) << 32 | uint32_t(ppc) << 16 | pc; }

class translator {
 public:
  translator(sljit_compiler* c, mb86233_device& d, const uint32_t* words, const mb86233_fifo_port& pop,
             const mb86233_fifo_port& push)
      : c_(c), d_(d), words_(words), pop_(pop), push_(push) {}

  bool run(uint16_t entry, std::vector<uint16_t>& covered, const std::array<void*, 4096>& taken);
  void* label_address(uint16_t a) const { return reinterpret_cast<void*>(sljit_get_label_addr(labels_.at(a))); }

 private:
  sljit_compiler* c_;
  mb86233_device& d_;
  const uint32_t* words_;
  const mb86233_fifo_port &pop_, &push_;
  std::map<uint16_t, sljit_label*> labels_;
  std::map<uint64_t, std::vector<sljit_jump*>> exits_;
  std::vector<std::pair<sljit_jump*, uint16_t>> links_;

  sljit_sw off(const void* field) const {
    return sljit_sw(reinterpret_cast<const char*>(field) - reinterpret_cast<const char*>(&d_));
  }
  void op1(sljit_s32 op, sljit_s32 dst, sljit_sw dw, sljit_s32 s, sljit_sw sw) {
    sljit_emit_op1(c_, op, dst, dw, s, sw);
  }
  void op2(sljit_s32 op, sljit_s32 dst, sljit_sw dw, sljit_s32 a, sljit_sw aw, sljit_s32 b, sljit_sw bw) {
    sljit_emit_op2(c_, op, dst, dw, a, aw, b, bw);
  }
  sljit_jump* jump() { return sljit_emit_jump(c_, SLJIT_JUMP); }
  sljit_jump* cmp(sljit_s32 type, sljit_s32 a, sljit_sw aw, sljit_s32 b, sljit_sw bw) {
    return sljit_emit_cmp(c_, type, a, aw, b, bw);
  }
  void here(sljit_jump* j) { sljit_set_label(j, sljit_emit_label(c_)); }
  void leave(sljit_jump* j, exit_kind k, uint16_t ppc, uint16_t pc) {
    misfit_ |= unchecked_;
    exits_[exit_key(k, ppc, pc)].push_back(j);
  }
  // To address a: its label in this region, else out with pc = a.
  void go_to(sljit_jump* j, uint16_t from, uint16_t a, const std::vector<uint16_t>& covered) {
    if (std::binary_search(covered.begin(), covered.end(), a))
      links_.push_back({j, a});
    else
      leave(j, exit_next, from, a);
  }

  // pc and ppc as the interpreter has them while instruction `a` runs.
  void mark(uint16_t a) {
    op1(SLJIT_MOV_U16, M, off(&d_.ppc), SLJIT_IMM, a);
    op1(SLJIT_MOV_U16, M, off(&d_.pc), SLJIT_IMM, uint16_t(a + 1));
  }
  // Instruction a after a repeat: its code counts the repeat down.
  bool repeated(uint16_t a) const { return mb86233_repeatable(words_, a); }
  // The plain end of instruction a: its cycles, and again while the
  // repeat count is not 1.
  void finish(uint16_t a, int cost) {
    misfit_ |= unchecked_ && repeated(a);
    if (!repeated(a)) {
      charge(a, uint16_t(a + 1), cost);
      return;
    }
    op1(SLJIT_MOV_U8, R0, 0, M, off(&d_.repeat));
    sljit_jump* once = cmp(SLJIT_EQUAL, R0, 0, SLJIT_IMM, 1);
    op2(SLJIT_SUB32, R0, 0, R0, 0, SLJIT_IMM, 1);
    op1(SLJIT_MOV_U8, M, off(&d_.repeat), R0, 0);
    charge(a, a, cost);
    if (again_)
      sljit_set_label(jump(), again_);
    else
      links_.push_back({jump(), a});
    here(once);
    charge(a, uint16_t(a + 1), cost);
  }
  // The instruction's cycles; out with pc = next when none are left.
  void charge(uint16_t a, uint16_t next, int cost, exit_kind k = exit_next) {
    if (unchecked_) {
      pending_ += cost;
      return;
    }
    op2(SLJIT_SUB32 | SLJIT_SET_SIG_LESS_EQUAL, COUNT, 0, COUNT, 0, SLJIT_IMM, cost);
    leave(sljit_emit_jump(c_, SLJIT_SIG_LESS_EQUAL), k, a, next);
  }
  // Out as a stalled try when the read just made set the stall flag.
  void stall_check(uint16_t a) {
    op1(SLJIT_MOV_U8, R3, 0, M, off(&d_.stall));
    leave(cmp(SLJIT_NOT_EQUAL, R3, 0, SLJIT_IMM, 0), exit_stall, a, a);
  }

  // A call out sees the cycle count and a, b, d and p in the device, and
  // may change them.
  void call(sljit_s32 args, void* fn) {
    misfit_ |= unchecked_;
    op1(SLJIT_MOV32, M, off(&d_.icount), COUNT, 0);
    spill();
    sljit_emit_icall(c_, SLJIT_CALL, args, SLJIT_IMM, SLJIT_FUNC_ADDR(fn));
    op1(SLJIT_MOV32, COUNT, 0, M, off(&d_.icount));
    reload();
  }

  // The float register that holds field f, or 0.
  sljit_s32 held(const void* f) const {
    return f == &d_.a ? FA : f == &d_.b ? FB : f == &d_.d ? FD : f == &d_.p ? FP : 0;
  }
  void reload() {
    for (const uint32_t* f : {&d_.a, &d_.b, &d_.d, &d_.p}) sljit_emit_fop1(c_, SLJIT_MOV_F32, held(f), 0, M, off(f));
    sljit_emit_fop1(c_, SLJIT_MOV_F32, FR2, 0, M, off(&d_.alu_r2));
    op1(SLJIT_MOV32, R1V, 0, M, off(&d_.alu_r1));
    op1(SLJIT_MOV32, SET, 0, M, off(&d_.alu_set));
    op1(SLJIT_MOV32, ST, 0, M, off(&d_.st));
  }
  // The held fields into the device (their registers are the newer copy
  // inside the code).
  void spill() {
    for (const uint32_t* f : {&d_.a, &d_.b, &d_.d, &d_.p}) sljit_emit_fop1(c_, SLJIT_MOV_F32, M, off(f), held(f), 0);
    sljit_emit_fop1(c_, SLJIT_MOV_F32, M, off(&d_.alu_r2), FR2, 0);
    op1(SLJIT_MOV32, M, off(&d_.alu_r1), R1V, 0);
    op1(SLJIT_MOV32, M, off(&d_.alu_set), SET, 0);
    op1(SLJIT_MOV32, M, off(&d_.st), ST, 0);
  }
  // reg = the 32-bit field f.
  void get(sljit_s32 reg, const uint32_t* f) {
    if (const sljit_s32 h = held(f))
      sljit_emit_fcopy(c_, SLJIT_COPY32_FROM_F32, h, reg);
    else
      op1(SLJIT_MOV32, reg, 0, M, off(f));
  }
  // The 32-bit field f = reg.
  void put(const uint32_t* f, sljit_s32 reg) {
    if (const sljit_s32 h = held(f))
      sljit_emit_fcopy(c_, SLJIT_COPY32_TO_F32, h, reg);
    else
      op1(SLJIT_MOV32, M, off(f), reg, 0);
  }
  void put_imm(const uint32_t* f, uint32_t v) {
    op1(SLJIT_MOV32, R0, 0, SLJIT_IMM, sljit_sw(int32_t(v)));
    put(f, R0);
  }
  // Field f as a float operand.
  std::pair<sljit_s32, sljit_sw> fsrc(const uint32_t* f) const {
    if (const sljit_s32 h = held(f)) return {h, 0};
    return {M, off(f)};
  }
  void fload(sljit_s32 freg, const uint32_t* f) {
    const auto [s, sw] = fsrc(f);
    sljit_emit_fop1(c_, SLJIT_MOV_F32, freg, 0, s, sw);
  }
  void fop(sljit_s32 op, sljit_s32 freg, const uint32_t* f) {
    const auto [s, sw] = fsrc(f);
    sljit_emit_fop2(c_, op, freg, 0, freg, 0, s, sw);
  }
  // The float field f = freg.
  void fput(const uint32_t* f, sljit_s32 freg) {
    if (const sljit_s32 h = held(f))
      sljit_emit_fop1(c_, SLJIT_MOV_F32, h, 0, freg, 0);
    else
      sljit_emit_fop1(c_, SLJIT_MOV_F32, M, off(f), freg, 0);
  }

  // The flags of result 1 (an integer or a float) into SET: 2 when zero,
  // else the sign in bit 3. R3 is taken.
  void result(bool is_float) {
    if (skip_flags_) return;
    op2(SLJIT_LSHR32, SET, 0, R1V, 0, SLJIT_IMM, 31);
    op2(SLJIT_SHL32, SET, 0, SET, 0, SLJIT_IMM, 3);
    if (is_float)
      op2(SLJIT_SHL32 | SLJIT_SET_Z, R3, 0, R1V, 0, SLJIT_IMM, 1);
    else
      op2(SLJIT_OR32 | SLJIT_SET_Z, R3, 0, R1V, 0, SLJIT_IMM, 0);
    sljit_emit_select(c_, SLJIT_ZERO | SLJIT_32, SET, SLJIT_IMM, 2, SET);
  }
  // Result 1 = F0's bits.
  void float_result(bool flags = true) {
    sljit_emit_fcopy(c_, SLJIT_COPY32_FROM_F32, F0, R1V);
    if (flags) result(true);
  }
  // F0 = x op y (fields) as result 1.
  void float_op(sljit_s32 op, const uint32_t* x, const uint32_t* y) {
    fload(F0, x);
    fop(op, F0, y);
    float_result();
  }
  void product_r2() {
    fload(FR2, &d_.a);
    fop(SLJIT_MUL_F32, FR2, &d_.b);
  }

  void alu_pre(uint32_t op) {
    if (!alu_known(op) || op == 15) {
      op1(SLJIT_MOV32, R1, 0, SLJIT_IMM, op);
      op1(SLJIT_MOV, R0, 0, DEV, 0);
      call(SLJIT_ARGS2V(P, 32), reinterpret_cast<void*>(&call_alu_pre));
      return;
    }
    if (!skip_mask_) op1(SLJIT_MOV32, M, off(&d_.alu_mask), SLJIT_IMM, (op == 0 || op == 8) ? 0 : 0x8AA);
    // Without an operation, a repeat goes round past the mask it has set.
    if (op == 0) again_ = sljit_emit_label(c_);
    const uint32_t *a = &d_.a, *b = &d_.b, *d = &d_.d, *p = &d_.p;
    auto load = [&](const uint32_t* f) { get(R1V, f); };
    switch (op) {
      case 0: break;
      case 1:
      case 2:
      case 3:
      case 26: {
#ifdef ZK_REC_MUTANT
        const sljit_s32 k = op == 1 ? SLJIT_AND32 : op == 2 ? SLJIT_OR32 : op == 3 ? SLJIT_OR32 : SLJIT_ADD32;
#else
        const sljit_s32 k = op == 1 ? SLJIT_AND32 : op == 2 ? SLJIT_OR32 : op == 3 ? SLJIT_XOR32 : SLJIT_ADD32;
#endif
        load(a);
        get(R0, d);
        op2(k, R1V, 0, R1V, 0, R0, 0);
        result(false);
        break;
      }
      case 4:
        load(d);
        op2(SLJIT_XOR32, R1V, 0, R1V, 0, SLJIT_IMM, -1);
        result(false);
        break;
      case 27:
        load(d);
        get(R0, a);
        op2(SLJIT_SUB32, R1V, 0, R1V, 0, R0, 0);
        result(false);
        break;
      case 22:
      case 23:
      case 24:
      case 25:
        op1(SLJIT_MOV_U8, R1, 0, M, off(&d_.shift));
        op2(SLJIT_AND32, R1, 0, R1, 0, SLJIT_IMM, 31);
        load(d);
        op2(op == 22 ? SLJIT_LSHR32 : op == 24 ? SLJIT_ASHR32 : SLJIT_SHL32, R1V, 0, R1V, 0, R1, 0);
        result(false);
        break;
      case 5:
      case 7: float_op(SLJIT_SUB_F32, d, a); break;
      case 6: float_op(SLJIT_ADD_F32, d, a); break;
      case 8:
        fload(F0, a);
        fop(SLJIT_MUL_F32, F0, b);
        float_result(false);
        break;
      case 9:
      case 10:
        float_op(op == 9 ? SLJIT_ADD_F32 : SLJIT_SUB_F32, d, p);
        product_r2();
        break;
      case 11:
        load(d);
        op2(SLJIT_AND32, R1V, 0, R1V, 0, SLJIT_IMM, 0x7FFFFFFF);
        result(true);
        break;
      case 12: float_op(SLJIT_ADD_F32, d, p); break;
      case 13:
        load(p);
        result(true);
        product_r2();
        break;
      case 14:
        get(R0, d);
        sljit_emit_fop1(c_, SLJIT_CONV_F32_FROM_S32, F0, 0, R0, 0);
        float_result();
        break;
      case 16: float_op(SLJIT_DIV_F32, d, a); break;
      case 17: {
        load(d);
        op2(SLJIT_AND32 | SLJIT_SET_Z, R0, 0, R1V, 0, SLJIT_IMM, 0x7FFFFFFF);
        sljit_jump* zero = sljit_emit_jump(c_, SLJIT_ZERO);
        op2(SLJIT_XOR32, R1V, 0, R1V, 0, SLJIT_IMM, int32_t(0x80000000u));
        sljit_jump* done = jump();
        here(zero);
        op1(SLJIT_MOV32, R1V, 0, SLJIT_IMM, 0);
        here(done);
        result(true);
        break;
      }
      case 19: float_op(SLJIT_ADD_F32, b, a); break;
      case 20: float_op(SLJIT_SUB_F32, b, a); break;
      default: break;
    }
  }
  // st = (st & ~mask) | (set & mask); every operation that gets here has
  // the mask 0x8AA, and its set bits lie inside it.
  void update_st() {
    if (skip_update_) return;
    op2(SLJIT_AND32, ST, 0, ST, 0, SLJIT_IMM, sljit_sw(int32_t(~0x8AAu)));
    op2(SLJIT_OR32, ST, 0, ST, 0, SET, 0);
  }
  void post_1() {
    put(&d_.d, R1V);
    update_st();
  }
  // alu_post_2 without its cycle (counted in the instruction's cost).
  void post_2(uint32_t op) {
    switch (op) {
      case 5: update_st(); break;
      case 8: put(&d_.p, R1V); break;
      case 9:
      case 10:
      case 13:
        put(&d_.d, R1V);
        fput(&d_.p, FR2);
        update_st();
        break;
      case 6:
      case 7:
      case 11:
      case 12:
      case 16:
      case 17:
      case 19:
      case 20: post_1(); break;
      default: break;
    }
  }

  // Address generator g's address for field f (+ offset, 16 bits) into r.
  void address(sljit_s32 r, uint32_t f, int g, uint32_t offset) {
    const uint16_t* base = g ? &d_.b1 : &d_.b0;
    const uint16_t* index = g ? &d_.x1 : &d_.x0;
    switch ((f >> 7) & 3) {
      case 0: op1(SLJIT_MOV32, r, 0, SLJIT_IMM, sljit_sw((f & 0x7F) + offset)); return;
      case 1:
      case 2:
        op1(SLJIT_MOV_U16, r, 0, M, off(base));
        op2(SLJIT_ADD32, r, 0, r, 0, SLJIT_IMM, sljit_sw((f & 0x7F) + offset));
        op2(SLJIT_ADD32, r, 0, r, 0, M, off(index));  // only its low 16 bits count
        break;
      default:
        op1(SLJIT_MOV_U16, r, 0, M, off(index));
        if ((f >> 5) & 2) {
          op1(SLJIT_MOV_U16, R3, 0, M, off(&d_.mask));
          op2(SLJIT_AND32, r, 0, r, 0, R3, 0);
        }
        if (!((f >> 5) & 1)) {
          op1(SLJIT_MOV_U16, R3, 0, M, off(base));
          op2(SLJIT_ADD32, r, 0, r, 0, R3, 0);
        }
        if (offset) op2(SLJIT_ADD32, r, 0, r, 0, SLJIT_IMM, sljit_sw(offset));
        if (((f >> 5) & 1) && !offset) return;  // 16 bits already
        break;
    }
    op2(SLJIT_AND32, r, 0, r, 0, SLJIT_IMM, 0xFFFF);
  }
  static bool constant_address(uint32_t f) { return ((f >> 7) & 3) == 0; }
  void post_modify(uint32_t f, int g) {
    if (!(f & 0x100) || (f & 0x80 && !(f & 0x1F))) return;  // none, or by 0
    const uint16_t* index = g ? &d_.x1 : &d_.x0;
    op1(SLJIT_MOV_U16, R0, 0, M, off(index));
    if (f & 0x80)
      op2(SLJIT_ADD32, R0, 0, R0, 0, SLJIT_IMM, (f & 0x10) ? sljit_sw(int32_t(f & 0x1F) - 32) : sljit_sw(f & 0x1F));
    else
      op2(SLJIT_ADD32, R0, 0, R0, 0, M, off(g ? &d_.i1 : &d_.i0));
    op1(SLJIT_MOV_U16, M, off(index), R0, 0);
  }

  // Internal RAM: the word at generator g's address of f (+ offset) into
  // `to`, or `from` stored there. A constant address is resolved here.
  void internal(bool store, sljit_s32 reg, uint32_t f, int g, uint32_t offset) {
    if (constant_address(f)) {
      const uint32_t a = (f & 0x7F) + offset;
      if (a <= 0xFF || (a >= 0x200 && a <= 0x3FF)) {
        const sljit_s32 mem = SLJIT_MEM1(a <= 0xFF ? LOW : HIGH);
        const sljit_sw at = sljit_sw(4 * (a <= 0xFF ? a : a - 0x200));
        if (store)
          op1(SLJIT_MOV32, mem, at, reg, 0);
        else
          op1(SLJIT_MOV32, reg, 0, mem, at);
      } else if (!store) {
        op1(SLJIT_MOV32, reg, 0, SLJIT_IMM, 0);
      }
      return;
    }
    address(R1, f, g, offset);
    sljit_jump* high = cmp(SLJIT_GREATER_EQUAL, R1, 0, SLJIT_IMM, 0x100);
    if (store)
      op1(SLJIT_MOV32, SLJIT_MEM2(LOW, R1), 2, reg, 0);
    else
      op1(SLJIT_MOV32, reg, 0, SLJIT_MEM2(LOW, R1), 2);
    sljit_jump* done1 = jump();
    here(high);
    op2(SLJIT_SUB32, R1, 0, R1, 0, SLJIT_IMM, 0x200);
    sljit_jump* outside = cmp(SLJIT_GREATER_EQUAL, R1, 0, SLJIT_IMM, 0x200);
    if (store)
      op1(SLJIT_MOV32, SLJIT_MEM2(HIGH, R1), 2, reg, 0);
    else
      op1(SLJIT_MOV32, reg, 0, SLJIT_MEM2(HIGH, R1), 2);
    if (store) {
      here(outside);
    } else {
      sljit_jump* done2 = jump();
      here(outside);
      op1(SLJIT_MOV32, reg, 0, SLJIT_IMM, 0);
      here(done2);
    }
    here(done1);
  }
  // V = the external bus's word at generator g's address of f.
  void external_read(uint16_t pc, uint32_t f, int g) {
    address(R1, f, g, 0);
    op1(SLJIT_MOV, R0, 0, DEV, 0);
    call(SLJIT_ARGS2(32, P, 32), reinterpret_cast<void*>(&call_external_read));
    op1(SLJIT_MOV32, V, 0, R0, 0);
    stall_check(pc);
  }
  // The external bus's write of V at generator 1's address of f.
  void external_write(uint32_t f) {
    address(R1, f, 1, 0);
    op1(SLJIT_MOV32, R2, 0, V, 0);
    op1(SLJIT_MOV, R0, 0, DEV, 0);
    call(SLJIT_ARGS3V(P, 32, 32), reinterpret_cast<void*>(&call_external_write));
  }
  void program_read(uint32_t f) {
    address(R2, f, 0, 0);
    op2(SLJIT_AND32, R2, 0, R2, 0, SLJIT_IMM, 0xFFF);
    op1(SLJIT_MOV_P, R3, 0, M, off(&d_.program));
    op1(SLJIT_MOV32, V, 0, SLJIT_MEM2(R3, R2), 2);
  }

  // V = the word at generator g's address of f (+ offset) from internal
  // RAM, the external bus (which may stall) or program RAM.
  enum source { from_internal, from_external, from_program };
  void load(uint16_t a, source s, uint32_t f, int g, uint32_t offset) {
    if (s == from_external) {
      mark(a);
      external_read(a, f, g);
    } else if (s == from_program) {
      program_read(f);
    } else {
      internal(false, V, f, g, offset);
    }
  }
  // V to internal RAM or the external bus at generator 1's address of f.
  void store(uint16_t a, bool external, uint32_t f, uint32_t offset) {
    if (external) {
      mark(a);
      external_write(f);
    } else {
      internal(true, V, f, 1, offset);
    }
  }

  // V = register n (may leave when an I/O read stalls).
  void read_reg(uint16_t pc, uint32_t n) {
    sljit_jump* done = nullptr;
    if (is_port(n) && pop_.ring.count && (n & 0xF) == pop_.port) {
      std::vector<sljit_jump*> slow;
      ring_pop(slow);
      done = jump();
      for (sljit_jump* j : slow) here(j);
    }
    if (!plain_read(n)) mark(pc);
    if (plain_read(n)) {
      const void* f = nullptr;
      sljit_s32 t = SLJIT_MOV32;
      switch (n) {
        case 0:
          f = &d_.b0;
          t = SLJIT_MOV_U16;
          break;
        case 1:
          f = &d_.b1;
          t = SLJIT_MOV_U16;
          break;
        case 2:
          f = &d_.x0;
          t = SLJIT_MOV_U16;
          break;
        case 3:
          f = &d_.x1;
          t = SLJIT_MOV_U16;
          break;
        case 12:
          f = &d_.c0;
          t = SLJIT_MOV_U8;
          break;
        case 13:
          f = &d_.c1;
          t = SLJIT_MOV_U8;
          break;
        case 16: f = &d_.a; break;
        case 19: f = &d_.b; break;
        case 25: f = &d_.d; break;
        case 28: f = &d_.p; break;
        case 31:
          f = &d_.shift;
          t = SLJIT_MOV_U8;
          break;
        default:
          f = &d_.reg52;
          t = SLJIT_MOV_U8;
          break;
      }
      if (held(f))
        get(V, static_cast<const uint32_t*>(f));
      else
        op1(t, V, 0, M, off(f));
      return;
    }
    op1(SLJIT_MOV32, R1, 0, SLJIT_IMM, is_port(n) ? n & 0xF : n);
    op1(SLJIT_MOV, R0, 0, DEV, 0);
    call(SLJIT_ARGS2(32, P, 32),
         is_port(n) ? reinterpret_cast<void*>(&call_io_read) : reinterpret_cast<void*>(&call_read_reg));
    op1(SLJIT_MOV32, V, 0, R0, 0);
    if (may_stall_read(n)) stall_check(pc);
    if (done) here(done);
  }
  // Register n = V.
  void write_reg(uint16_t pc, uint32_t n) {
    if (is_port(n) && push_.ring.count && (n & 0xF) == push_.port) {
      std::vector<sljit_jump*> slow;
      ring_push(slow);
      sljit_jump* done = jump();
      for (sljit_jump* j : slow) here(j);
      mark(pc);
      port_write(n);
      here(done);
      return;
    }
    if (!plain_write(n)) mark(pc);
    auto to = [&](sljit_s32 t, const void* f) { op1(t, M, off(f), V, 0); };
    switch (n) {
      case 0: to(SLJIT_MOV_U16, &d_.b0); return;
      case 1: to(SLJIT_MOV_U16, &d_.b1); return;
      case 2: to(SLJIT_MOV_U16, &d_.x0); return;
      case 3: to(SLJIT_MOV_U16, &d_.x1); return;
      case 5: to(SLJIT_MOV_U16, &d_.i0); return;
      case 6: to(SLJIT_MOV_U16, &d_.i1); return;
      case 8: to(SLJIT_MOV_U16, &d_.reg8); return;
      case 60: to(SLJIT_MOV_U16, &d_.reg60); return;
      case 15: return;
      case 16: put(&d_.a, V); return;
      case 19: put(&d_.b, V); return;
      case 25: put(&d_.d, V); return;
      case 28: put(&d_.p, V); return;
      case 31: to(SLJIT_MOV_U8, &d_.shift); return;
      case 52: to(SLJIT_MOV_U8, &d_.reg52); return;
      case 12:
      case 13: {
        // The counter, and its st bit = (counter == 1).
        to(SLJIT_MOV_U8, n == 12 ? &d_.c0 : &d_.c1);
        const uint32_t bit = n == 12 ? 0x40000000u : 0x80000000u;
        op2(SLJIT_AND32, ST, 0, ST, 0, SLJIT_IMM, sljit_sw(int32_t(~bit)));
        op2(SLJIT_AND32, R1, 0, V, 0, SLJIT_IMM, 0xFF);
        sljit_jump* other = cmp(SLJIT_NOT_EQUAL, R1, 0, SLJIT_IMM, 1);
        op2(SLJIT_OR32, ST, 0, ST, 0, SLJIT_IMM, sljit_sw(int32_t(bit)));
        here(other);
        return;
      }
      default: port_write(n); return;
    }
  }
  // The bus's write of V to register n.
  void port_write(uint32_t n) {
    op1(SLJIT_MOV32, R2, 0, V, 0);
    op1(SLJIT_MOV32, R1, 0, SLJIT_IMM, is_port(n) ? n & 0xF : n);
    op1(SLJIT_MOV, R0, 0, DEV, 0);
    call(SLJIT_ARGS3V(P, 32, 32),
         is_port(n) ? reinterpret_cast<void*>(&call_io_write) : reinterpret_cast<void*>(&call_write_reg));
  }

  // The usual FIFO pops and pushes in place. The jumps in `slow` are taken
  // with nothing changed where the bus must act. R3 holds the address of
  // the port's ring count, the other fields are reached from there; R0-R2
  // are taken.
  const void* base_ = nullptr;
  void set_base(const void* count) {
    base_ = count;
    op1(SLJIT_MOV, R3, 0, SLJIT_IMM, sljit_sw(reinterpret_cast<uintptr_t>(count)));
  }
  std::pair<sljit_s32, sljit_sw> field(const void* f) const {
    return {SLJIT_MEM1(R3), sljit_sw(reinterpret_cast<const char*>(f) - reinterpret_cast<const char*>(base_))};
  }
  void get_field(sljit_s32 op, sljit_s32 r, const void* f) {
    const auto [m, w] = field(f);
    op1(op, r, 0, m, w);
  }
  void put_field(const void* f, sljit_s32 r) {
    const auto [m, w] = field(f);
    op1(SLJIT_MOV, m, w, r, 0);
  }
  // r = (r + 1) & the ring's mask.
  void step(sljit_s32 r, const mb86233_ring& q) {
    const auto [m, w] = field(q.mask);
    op2(SLJIT_ADD, r, 0, r, 0, SLJIT_IMM, 1);
    op2(SLJIT_AND, r, 0, r, 0, m, w);
  }
  // V = the first word; the first waiting word moves up behind the rest
  // unless it is the last and its writer waits.
  void ring_pop(std::vector<sljit_jump*>& slow) {
    const mb86233_ring &q = pop_.ring, &w = pop_.waiting;
    set_base(q.count);
    get_field(SLJIT_MOV, R0, q.count);
    slow.push_back(cmp(SLJIT_EQUAL, R0, 0, SLJIT_IMM, 0));
    get_field(SLJIT_MOV, R1, w.count);
    sljit_jump* waiting = cmp(SLJIT_NOT_EQUAL, R1, 0, SLJIT_IMM, 0);
    get_field(SLJIT_MOV, R1, q.head);
    get_field(SLJIT_MOV_P, R2, q.data);
    op1(SLJIT_MOV32, V, 0, SLJIT_MEM2(R2, R1), 2);
    step(R1, q);
    put_field(q.head, R1);
    op2(SLJIT_SUB, R0, 0, R0, 0, SLJIT_IMM, 1);
    put_field(q.count, R0);
    sljit_jump* done = jump();
    here(waiting);
    sljit_jump* more = cmp(SLJIT_NOT_EQUAL, R1, 0, SLJIT_IMM, 1);
    get_field(SLJIT_MOV_U8, R2, pop_.writer_waits);
    slow.push_back(cmp(SLJIT_NOT_EQUAL, R2, 0, SLJIT_IMM, 0));
    here(more);
    // The ring's count stays; R0 = the cell the moved word goes to.
    get_field(SLJIT_MOV, R2, q.head);
    get_field(SLJIT_MOV_P, R1, q.data);
    op1(SLJIT_MOV32, V, 0, SLJIT_MEM2(R1, R2), 2);
    op2(SLJIT_ADD, R0, 0, R0, 0, R2, 0);
    {
      const auto [m, mw] = field(q.mask);
      op2(SLJIT_AND, R0, 0, R0, 0, m, mw);
    }
    op2(SLJIT_SHL, R0, 0, R0, 0, SLJIT_IMM, 2);
    op2(SLJIT_ADD, R0, 0, R0, 0, R1, 0);
    step(R2, q);
    put_field(q.head, R2);
    get_field(SLJIT_MOV, R2, w.head);
    get_field(SLJIT_MOV_P, R1, w.data);
    op1(SLJIT_MOV32, R1, 0, SLJIT_MEM2(R1, R2), 2);
    op1(SLJIT_MOV32, SLJIT_MEM1(R0), 0, R1, 0);
    step(R2, w);
    put_field(w.head, R2);
    get_field(SLJIT_MOV, R2, w.count);
    op2(SLJIT_SUB, R2, 0, R2, 0, SLJIT_IMM, 1);
    put_field(w.count, R2);
    here(done);
  }
  // V onto the end, unless words wait, the reader waits, the ring holds its
  // limit or must grow.
  void ring_push(std::vector<sljit_jump*>& slow) {
    const mb86233_ring& q = push_.ring;
    set_base(q.count);
    get_field(SLJIT_MOV, R0, push_.waiting.count);
    slow.push_back(cmp(SLJIT_NOT_EQUAL, R0, 0, SLJIT_IMM, 0));
    get_field(SLJIT_MOV_U8, R0, push_.reader_waits);
    slow.push_back(cmp(SLJIT_NOT_EQUAL, R0, 0, SLJIT_IMM, 0));
    get_field(SLJIT_MOV, R1, q.count);
    slow.push_back(cmp(SLJIT_GREATER_EQUAL, R1, 0, SLJIT_IMM, sljit_sw(push_.limit)));
    get_field(SLJIT_MOV, R0, q.cap);
    slow.push_back(cmp(SLJIT_GREATER_EQUAL, R1, 0, R0, 0));
    get_field(SLJIT_MOV, R2, q.head);
    op2(SLJIT_ADD, R2, 0, R2, 0, R1, 0);
    {
      const auto [m, mw] = field(q.mask);
      op2(SLJIT_AND, R2, 0, R2, 0, m, mw);
    }
    get_field(SLJIT_MOV_P, R0, q.data);
    op1(SLJIT_MOV32, SLJIT_MEM2(R0, R2), 2, V, 0);
    op2(SLJIT_ADD, R1, 0, R1, 0, SLJIT_IMM, 1);
    put_field(q.count, R1);
  }

  // R0 = 1 when condition c holds (c is one the code knows).
  void condition(uint32_t c) {
    auto st_bits = [&](uint32_t bits, bool when_clear) {
      op2(SLJIT_AND32 | SLJIT_SET_Z, R0, 0, ST, 0, SLJIT_IMM, sljit_sw(int32_t(bits)));
      sljit_emit_op_flags(c_, SLJIT_MOV32, R0, 0, when_clear ? SLJIT_ZERO : SLJIT_NOT_ZERO);
    };
    switch (c) {
      case 0: st_bits(2, false); break;
      case 1: st_bits(8, true); break;
      case 2: st_bits(0xA, false); break;
      case 16: st_bits(0x40000000u, true); break;
      case 17: st_bits(0x80000000u, true); break;
      case 22: op1(SLJIT_MOV32, R0, 0, SLJIT_IMM, 1); break;
      default: {
        const int slot = c == 10 ? 0 : c == 11 ? 1 : c == 12 ? 2 : 3;
        op1(SLJIT_MOV_U8, R0, 0, M, off(&d_.cond_in[slot]));
        op2(SLJIT_OR32 | SLJIT_SET_Z, R0, 0, R0, 0, SLJIT_IMM, 0);
        sljit_emit_op_flags(c_, SLJIT_MOV32, R0, 0, SLJIT_NOT_ZERO);
        break;
      }
    }
  }
  static bool condition_known(uint32_t c) {
    return c <= 2 || c == 10 || c == 11 || c == 12 || c == 16 || c == 17 || c == 18 || c == 22;
  }
  // A loop counter's step after a plain or indirect jump on 16 or 17.
  void count_down(uint32_t c) {
    const uint8_t* counter = c == 16 ? &d_.c0 : &d_.c1;
    const uint32_t bit = c == 16 ? 0x40000000u : 0x80000000u;
    op1(SLJIT_MOV_U8, R0, 0, M, off(counter));
    sljit_jump* one = cmp(SLJIT_EQUAL, R0, 0, SLJIT_IMM, 1);
    op2(SLJIT_SUB32, R0, 0, R0, 0, SLJIT_IMM, 1);
    op1(SLJIT_MOV_U8, M, off(counter), R0, 0);
    sljit_jump* still = cmp(SLJIT_NOT_EQUAL, R0, 0, SLJIT_IMM, 1);
    op2(SLJIT_OR32, ST, 0, ST, 0, SLJIT_IMM, sljit_sw(int32_t(bit)));
    here(still);
    here(one);
  }

  // The instruction at a; false when it ends the straight line (its code
  // has left or jumped away).
  bool instruction(uint16_t a, const std::vector<uint16_t>& covered);
  // A run of plain instructions (no call, no way out but their cycles,
  // each going on to the next) is made twice: as it is, and once more
  // without the count's test after each, taken when the count left is
  // more than the run's cycles but the last one's, so that it cannot run
  // out before the end.
  bool plain(uint16_t a) const;
  int cycles(uint16_t a) const;
  void unchecked_run(uint16_t first, uint16_t last, const std::vector<uint16_t>& covered);
  bool unchecked_ = false, misfit_ = false;  // misfit: a run held what it may not
  int pending_ = 0;
  sljit_label* again_ = nullptr;  // where this instruction's repeat goes round
  // Inside such a run only the last ALU mask, flags and st update count
  // (nothing there reads them): the earlier ones are left out.
  bool skip_mask_ = false, skip_flags_ = false, skip_update_ = false;
  void helper(uint16_t a, uint32_t op, bool moves_pc);
  void lab(uint16_t a, uint32_t op);
  void ldmv(uint16_t a, uint32_t op);
  bool branch(uint16_t a, uint32_t op, const std::vector<uint16_t>& covered);
};

// The interpreter's own function for the instruction, with the fetch, the
// last cycle and the stall's exit done here.
void translator::helper(uint16_t a, uint32_t op, bool moves_pc) {
  mark(a);
  op1(SLJIT_MOV32, R1, 0, SLJIT_IMM, sljit_sw(int32_t(op)));
  op1(SLJIT_MOV, R0, 0, DEV, 0);
  call(SLJIT_ARGS2(W, P, 32), reinterpret_cast<void*>(&call_step));
  leave(cmp(SLJIT_EQUAL, R0, 0, SLJIT_IMM, mb86233_device::step_stalled), exit_stall, a, a);
  // A repeat has taken its cycle: the interpreter runs what follows.
  leave(cmp(SLJIT_EQUAL, R0, 0, SLJIT_IMM, mb86233_device::step_no_repeat), exit_pc_written, a, 0);
  charge(a, 0, 1, exit_pc_written);
  if (moves_pc) leave(jump(), exit_pc_written, a, 0);
}

void translator::lab(uint16_t a, uint32_t op) {
  const uint32_t alu = (op >> 21) & 31, sub = (op >> 18) & 7;
  const uint32_t f1 = op & 0x1FF, f2 = (op >> 9) & 0x1FF;
  alu_pre(alu);
  // V = the first value, R2 the second. The internal read has no effects,
  // so the external one (which may stall) can go first.
  if (sub <= 1) {
    mark(a);
    external_read(a, f2, 1);
    op1(SLJIT_MOV32, R2, 0, V, 0);
    internal(false, V, f1, 0, 0);
  } else {
    internal(false, V, f1, 0, sub == 4 ? 0x200 : 0);
    internal(false, R2, f2, 1, sub == 3 ? 0x200 : 0);
  }
  put(&d_.b, R2);  // post-modify leaves R2 alone
  post_modify(f1, 0);
  post_modify(f2, 1);
  put(&d_.a, V);
  if (early(alu))
    post_1();
  else
    post_2(alu);
}

void translator::ldmv(uint16_t a, uint32_t op) {
  const uint32_t alu = (op >> 21) & 31, t = (op >> 18) & 7;
  const uint32_t dst = (op >> 9) & 0x1FF, src = op & 0x1FF;
  alu_pre(alu);
  const bool is_early = early(alu);
  auto early_done = [&] {
    if (is_early) post_1();
  };
  if (t <= 5) {
    load(a, t == 2 ? from_external : t == 5 ? from_program : from_internal, src, 0, t == 4 ? 0x200 : 0);
    post_modify(src, 0);
    early_done();
    store(a, t <= 1, dst, t == 3 ? 0x200 : 0);
    post_modify(dst, 1);
  } else {
    const uint32_t k = (dst >> 6) & 7, r = dst & 0x3F;
    switch (k) {
      case 0:
      case 1:
        read_reg(a, r);
        early_done();
        store(a, k == 1, src, 0);
        post_modify(src, 1);
        break;
      case 2:
      case 3:
      case 4:
      case 5:
        load(a,
             k == 4   ? from_external
             : k == 5 ? from_program
                      : from_internal,
             src, k == 5 ? 0 : 1, k == 2 ? 0x200 : 0);
        post_modify(src, k == 5 ? 0 : 1);
        early_done();
        write_reg(a, r);
        break;
      default:  // 6: register to register
        read_reg(a, op & 0xFF);
        early_done();
        write_reg(a, r);
        break;
    }
  }
  if (!is_early) post_2(alu);
}

bool translator::branch(uint16_t a, uint32_t op, const std::vector<uint16_t>& covered) {
  const uint32_t c = (op >> 20) & 31, s = (op >> 17) & 7;
  const uint16_t target = uint16_t(op & 0xFFFF), next = uint16_t(a + 1);
  if (!condition_known(c) || (s != 0 && s != 2 && s != 5)) {
    helper(a, op, s == 1 || s == 3 || s == 5 || !condition_known(c));
    return s == 6 || s == 4 || s == 7;
  }
  condition(c);
  op1(SLJIT_MOV32, V, 0, R0, 0);
  if ((s == 0) && (c == 16 || c == 17)) count_down(c);
  sljit_jump* not_taken = cmp((op >> 26) == 0x2F ? SLJIT_EQUAL : SLJIT_NOT_EQUAL, V, 0, SLJIT_IMM, 0);
  if (s == 5) {
    // pc = pcs[0]; the stack moves up.
    op1(SLJIT_MOV_U16, R0, 0, M, off(&d_.pcs[0]));
    op1(SLJIT_MOV_U16, M, off(&d_.pc), R0, 0);
    for (int i = 0; i < 3; i++) {
      op1(SLJIT_MOV_U16, R0, 0, M, off(&d_.pcs[i + 1]));
      op1(SLJIT_MOV_U16, M, off(&d_.pcs[i]), R0, 0);
    }
    charge(a, 0, 1, exit_pc_written);
    leave(jump(), exit_pc_written, a, 0);
  } else {
    if (s == 2) {
      for (int i = 3; i > 0; i--) {
        op1(SLJIT_MOV_U16, R0, 0, M, off(&d_.pcs[i - 1]));
        op1(SLJIT_MOV_U16, M, off(&d_.pcs[i]), R0, 0);
      }
      op1(SLJIT_MOV_U16, M, off(&d_.pcs[0]), SLJIT_IMM, next);
    }
    charge(a, target, 1);
    go_to(jump(), a, target, covered);
  }
  here(not_taken);
  charge(a, next, 1);
  return true;
}

bool translator::instruction(uint16_t a, const std::vector<uint16_t>& covered) {
  const uint32_t op = words_[a];
  again_ = nullptr;
  switch (op >> 26) {
    case 0x00: {
      const uint32_t sub = (op >> 18) & 7;
      if (sub == 2 || sub >= 5) {
        helper(a, op, false);
        return true;
      }
      lab(a, op);
      finish(a, second_cycle((op >> 21) & 31) && !early((op >> 21) & 31) ? 2 : 1);
      return true;
    }
    case 0x07: {
      const uint32_t t = (op >> 18) & 7, k = (op >> 15) & 7;
      if (t == 6 || (t == 7 && k == 7)) {
        helper(a, op, false);
        return true;
      }
      ldmv(a, op);
      const uint32_t alu = (op >> 21) & 31;
      finish(a, second_cycle(alu) && !early(alu) ? 2 : 1);
      return true;
    }
    case 0x0D:
      if (((op >> 17) & 7) != 5) {
        helper(a, op, false);
        return true;
      }
      op1(SLJIT_MOV_U16, M, off(&d_.mode), SLJIT_IMM, sljit_sw(op & 0xFFFF));
      break;
    case 0x0E: {
      const uint32_t v = sext24(op);
      switch ((op >> 24) & 3) {
        case 0:
          get(R0, &d_.p);
          op2(SLJIT_AND32, R0, 0, R0, 0, SLJIT_IMM, sljit_sw(int32_t(0xFF000000u)));
          op2(SLJIT_OR32, R0, 0, R0, 0, SLJIT_IMM, sljit_sw(op & 0xFFFFFF));
          put(&d_.p, R0);
          break;
        case 1: put_imm(&d_.a, v); break;
        case 2: put_imm(&d_.b, v); break;
        default: put_imm(&d_.d, v); break;
      }
      break;
    }
    case 0x0F: {
      const uint32_t alu = (op >> 20) & 31, sub = (op >> 17) & 7;
      if (sub >= 4) {
        helper(a, op, false);
        return true;
      }
      alu_pre(alu);
      if (sub == 2) {
        // The count; this word's ALU operation is left undone and it takes
        // its one cycle. What follows runs here only in its repeated form.
        if (op & 0x8000) {
          read_reg(a, op & 0xFF);
        } else {
          op1(SLJIT_MOV32, V, 0, SLJIT_IMM, sljit_sw(op & 0xFF));
        }
        op1(SLJIT_MOV_U8, M, off(&d_.repeat), V, 0);
        charge(a, uint16_t(a + 1), 1);
        if (repeated(uint16_t(a + 1))) return true;
        leave(jump(), exit_next, a, uint16_t(a + 1));
        return false;
      }
      if (sub == 0) {
        if (op & 4) put_imm(&d_.a, 0);
        if (op & 8) put_imm(&d_.b, 0);
        if (op & 16) put_imm(&d_.d, 0);
      }
      if (early(alu)) post_1();
      break;
    }
    case 0x2F:
    case 0x3F: return branch(a, op, covered);
    default:
      if ((op >> 26) >= 0x10 && (op >> 26) <= 0x1F) {
        const uint32_t r = (op >> 24) & 0x3F;
        op1(SLJIT_MOV32, V, 0, SLJIT_IMM, sljit_sw(int32_t(sext24(op))));
        write_reg(a, r);
        break;
      }
      helper(a, op, false);
      return true;
  }
  finish(a, 1);
  return true;
}

// The addresses a region from `entry` covers: reachable by falling through
// and by direct branches, up to max_region, stopping at addresses other
// regions already cover.
std::vector<uint16_t> reach(const uint32_t* words, uint16_t entry, const std::array<void*, 4096>& taken) {
  std::vector<uint16_t> out, work{entry};
  std::vector<bool> seen(0x1000, false);
  seen[entry] = true;
  while (!work.empty() && out.size() < size_t(max_region)) {
    const uint16_t a = work.back();
    work.pop_back();
    out.push_back(a);
    const uint32_t op = words[a];
    auto add = [&](uint32_t to) {
      if (to < 0x1000 && !seen[to] && !taken[to]) {
        seen[to] = true;
        work.push_back(uint16_t(to));
      }
    };
    const uint32_t type = op >> 26;
    if (type == 0x2F || type == 0x3F) {
      const uint32_t s = (op >> 17) & 7;
      if (s == 0 || s == 2) add(op & 0xFFFF);
    }
    add(uint32_t(a) + 1u);
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool translator::plain(uint16_t a) const {
  if (repeated(a)) return false;
  const uint32_t op = words_[a];
  auto alu_plain = [](uint32_t alu) { return alu_known(alu) && alu != 15; };
  switch (op >> 26) {
    case 0x00: {
      const uint32_t sub = (op >> 18) & 7;
      return (sub == 3 || sub == 4) && alu_plain((op >> 21) & 31);
    }
    case 0x07: {
      const uint32_t t = (op >> 18) & 7, dst = (op >> 9) & 0x1FF, k = (dst >> 6) & 7, r = dst & 0x3F;
      if (!alu_plain((op >> 21) & 31)) return false;
      if (t == 3 || t == 4 || t == 5) return true;
      if (t != 7) return false;
      switch (k) {
        case 0: return plain_read(r);
        case 2:
        case 3:
        case 5: return plain_write(r);
        case 6: return plain_read(op & 0xFF) && plain_write(r);
        default: return false;
      }
    }
    case 0x0D: return ((op >> 17) & 7) == 5;
    case 0x0E: return true;
    case 0x0F: {
      const uint32_t sub = (op >> 17) & 7;
      return (sub == 0 || sub == 1 || sub == 3) && alu_plain((op >> 20) & 31);
    }
    default: return (op >> 26) >= 0x10 && (op >> 26) <= 0x1F && plain_write((op >> 24) & 0x3F);
  }
}

int translator::cycles(uint16_t a) const {
  const uint32_t op = words_[a], type = op >> 26;
  if (type != 0x00 && type != 0x07) return 1;
  const uint32_t alu = (op >> 21) & 31;
  return second_cycle(alu) && !early(alu) ? 2 : 1;
}

// A plain instruction's ALU operation, or -1; and whether it sets the
// flags and updates st.
struct alu_use {
  int op = -1;
  bool flags = false, st = false;
};
alu_use alu_of(uint32_t word) {
  alu_use u;
  const uint32_t type = word >> 26;
  if (type != 0x00 && type != 0x07 && type != 0x0F) return u;
  const uint32_t op = type == 0x0F ? (word >> 20) & 31 : (word >> 21) & 31;
  u.op = int(op);
  u.flags = op != 0 && op != 8;
  if (early(op))
    u.st = true;
  else if (type != 0x0F)
    u.st = second_cycle(op) && op != 8;
  return u;
}

void translator::unchecked_run(uint16_t first, uint16_t last, const std::vector<uint16_t>& covered) {
  int total = 0;
  int last_mask = -1, last_flags = -1, last_st = -1;
  for (uint16_t a = first; a <= last; a++) {
    total += cycles(a);
    const alu_use u = alu_of(words_[a]);
    if (u.op >= 0) last_mask = a;
    if (u.flags) last_flags = a;
    if (u.st) last_st = a;
  }
  sljit_jump* checked = cmp(SLJIT_SIG_LESS_EQUAL | SLJIT_32, COUNT, 0, SLJIT_IMM, sljit_sw(total - cycles(last)));
  unchecked_ = true;
  pending_ = 0;
  for (uint16_t a = first; a <= last; a++) {
    skip_mask_ = a != last_mask;
    skip_update_ = a != last_st;
    skip_flags_ = a != last_flags && a != last_st;
    instruction(a, covered);
  }
  unchecked_ = skip_mask_ = skip_update_ = skip_flags_ = false;
  misfit_ |= pending_ != total;
  charge(last, uint16_t(last + 1), total);
  go_to(jump(), last, uint16_t(last + 1), covered);
  here(checked);
}

bool translator::run(uint16_t entry, std::vector<uint16_t>& covered, const std::array<void*, 4096>& taken) {
  covered = reach(words_, entry, taken);
  if (jit_enter(c_, SLJIT_ARGS2V(P, P), 6, 6, 7) != SLJIT_SUCCESS) return false;
  op1(SLJIT_MOV, R0, 0, SLJIT_S1, 0);
  op1(SLJIT_MOV_P, LOW, 0, M, off(&d_.ram_low));
  op1(SLJIT_MOV_P, HIGH, 0, M, off(&d_.ram_high));
  op1(SLJIT_MOV32, COUNT, 0, M, off(&d_.icount));
  reload();
  sljit_emit_ijump(c_, SLJIT_JUMP, R0, 0);
  // Runs are cut into pieces short enough to fit the usual slice's rest.
  constexpr size_t shortest_run = 3, longest_run = 6;
  size_t run_end = 0;  // past the last run made
  for (size_t i = 0; i < covered.size(); i++) {
    const uint16_t a = covered[i];
    labels_[a] = sljit_emit_label(c_);
    if (i >= run_end) {
      size_t j = i;
      while (j < covered.size() && j - i < longest_run && plain(covered[j]) && covered[j] == uint16_t(a + (j - i))) j++;
      if (j - i >= shortest_run) unchecked_run(a, covered[j - 1], covered);
      run_end = std::max(j, i + 1);
    }
    const bool on = instruction(a, covered);
    const bool next_here = i + 1 < covered.size() && covered[i + 1] == uint16_t(a + 1);
    if (on && !next_here) go_to(jump(), a, uint16_t(a + 1), covered);
  }
  for (const auto& [key, jumps] : exits_) {
    sljit_label* l = sljit_emit_label(c_);
    for (sljit_jump* j : jumps) sljit_set_label(j, l);
    const auto kind = exit_kind(key >> 32);
    const uint16_t ppc = uint16_t(key >> 16), pc = uint16_t(key);
    op1(SLJIT_MOV_U16, M, off(&d_.ppc), SLJIT_IMM, ppc);
    if (kind == exit_next) {
      op1(SLJIT_MOV_U16, M, off(&d_.pc), SLJIT_IMM, pc);
    } else if (kind == exit_stall) {
      op1(SLJIT_MOV_U16, M, off(&d_.pc), SLJIT_IMM, pc);
      op1(SLJIT_MOV_U8, M, off(&d_.stall), SLJIT_IMM, 0);
      op2(SLJIT_SUB32, COUNT, 0, COUNT, 0, SLJIT_IMM, 1);
    }
    op1(SLJIT_MOV32, M, off(&d_.icount), COUNT, 0);
    spill();
    sljit_emit_return_void(c_);
  }
  for (const auto& [j, a] : links_) sljit_set_label(j, labels_.at(a));
  return !misfit_ && sljit_get_compiler_error(c_) == SLJIT_SUCCESS;
}

}  // namespace

bool mb86233_repeatable(const uint32_t* words, uint16_t a) {
  return a > 0 && a < 0x1000 && is_repeat(words[a - 1]) && plain_kind(words[a]);
}

mb86233_jit::mb86233_jit() { usable_ = executable_memory_works(); }

namespace {
// A port the code can work in place: every field given, and near its ring
// count (the code reaches them from there).
mb86233_fifo_port usable(const mb86233_fifo_port& p) {
  const void* fields[] = {p.ring.data,   p.ring.head,    p.ring.count,   p.ring.cap,
                          p.ring.mask,   p.waiting.data, p.waiting.head, p.waiting.count,
                          p.waiting.cap, p.waiting.mask, p.reader_waits, p.writer_waits};
  for (const void* f : fields) {
    const intptr_t d = reinterpret_cast<intptr_t>(f) - reinterpret_cast<intptr_t>(p.ring.count);
    if (!f || d < -0x40000000 || d > 0x40000000) return {};
  }
  return p;
}
}  // namespace

void mb86233_jit::set_fifo_ports(const mb86233_fifo_port& pop, const mb86233_fifo_port& push) {
  pop_ = usable(pop);
  push_ = usable(push);
  flush();
}
mb86233_jit::~mb86233_jit() = default;

void mb86233_jit::flush() {
  regions_.clear();
  labels_.fill(nullptr);
  owner_.fill(nullptr);
  failed_.fill(false);
  flushes++;
}

void* mb86233_jit::translate(mb86233_device& d, uint16_t pc) {
  if (failed_[pc]) return nullptr;
  if (regions_.size() >= 256) flush();
  sljit_compiler* c = jit_new_compiler();
  if (!c) {
    failed_[pc] = true;
    return nullptr;
  }
  translator t(c, d, words_.data(), pop_, push_);
  std::vector<uint16_t> covered;
  void* code = t.run(pc, covered, labels_) ? jit_generate(c) : nullptr;
  if (!code) {
    sljit_free_compiler(c);
    failed_[pc] = true;
    return nullptr;
  }
  auto r = std::make_unique<region>();
  r->code = code;
  r->fn = reinterpret_cast<void (*)(mb86233_device*, void*)>(code);
  for (uint16_t a : covered) {
    labels_[a] = t.label_address(a);
    owner_[a] = r.get();
  }
  sljit_free_compiler(c);
  regions_.push_back(std::move(r));
  regions_made++;
  return labels_[pc];
}

void mb86233_jit::execute_run(mb86233_device& d) {
  if (!usable_ || !d.program || !d.ram_low || !d.ram_high) {
    d.interpret();
    return;
  }
  if (stale_ || d.program != program_) {
    if (std::memcmp(words_.data(), d.program, 4096 * sizeof(uint32_t)) != 0) {
      flush();
      std::memcpy(words_.data(), d.program, 4096 * sizeof(uint32_t));
      for (uint16_t a = 0; a < 0x1000; a++) repeatable_[a] = mb86233_repeatable(words_.data(), a);
    }
    program_ = d.program;
    stale_ = false;
  }
  while (d.icount > 0) {
    const uint16_t pc = d.pc;
    if (pc >= 0x1000 || d.hook || (d.repeat != 1 && !repeatable_[pc])) {
      d.step();
      steps++;
      continue;
    }
    void* at = labels_[pc];
    if (!at && !(at = translate(d, pc))) {
      d.step();
      steps++;
      continue;
    }
    entries++;
    owner_[pc]->fn(&d, at);
  }
}

}  // namespace rec
