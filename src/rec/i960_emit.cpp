// Translation of the analysed i960 program into one block of x86-64 code
// with sljit. Every decoded instruction gets a label; common instructions are
// written inline, all others call their handler; branches between translated
// instructions jump directly. Native code keeps all i960 state in the device.
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <unordered_map>
#include <vector>

#include "rec/i960rec.h"
#include "rec/jit.h"

namespace i960rec {

namespace {

// The first argument of the native entry, the device, arrives in S0; the second, the code address
// to start at, in S1. Saved registers survive the calls to handlers, while R0 to R3 do not.
constexpr sljit_s32 DEV = SLJIT_S0;
constexpr sljit_s32 R0 = SLJIT_R0, R1 = SLJIT_R1, R2 = SLJIT_R2, R3 = SLJIT_R3;
// The cycle budget lives in a saved register inside native code; it is
// written back to the device at every exit and around every call.
constexpr sljit_s32 CYC = SLJIT_S2;

// The operand pair that sljit functions take: `kind` is a register, a memory form or the immediate
// marker, and `value` is the offset or the constant.
struct operand {
  sljit_s32 kind;
  sljit_sw value;
};

// Used once, in a fixed order: `emit` writes the code into the compiler, the caller generates it,
// and only then can `fill_table` ask the labels for their addresses.
class emitter {
 public:
  emitter(sljit_compiler* c, const program& p, runtime& rt, bool inline_on, void* const* table)
      : c_(c), p_(p), rt_(rt), inline_on_(inline_on), table_(table) {
    i960_device* d = rt.device;
    // Field offsets are counted from `i960_state`, but the code holds a pointer to the device.
    // This is the distance between the two, added in `field`.
    base_ = reinterpret_cast<const char*>(static_cast<const i960_state*>(d)) - reinterpret_cast<const char*>(d);
  }

  uint64_t instructions = 0, inlined = 0;

  bool emit();
  // After generation: the code address of each translated instruction.
  void fill_table(std::vector<void*>& table) const {
    for (const auto& [a, l] : labels_) {
      // The table has one entry for each aligned word below 0x200000, the same limit the
      // dispatcher tests before it indexes. Address 0x1000 is entry 0x400. Entries left null send
      // the dispatcher to the exit.
      if (a >= 0x200000) continue;
      auto it = p_.insns.find(a);
      if (it == p_.insns.end() || it->second.kind == kind_invalid) continue;
      table[a >> 2] = reinterpret_cast<void*>(sljit_get_label_addr(l));
    }
  }

 private:
  sljit_compiler* c_;
  const program& p_;
  runtime& rt_;
  bool inline_on_;
  // The buffer's address is written into the code as a constant, so the table must not be
  // reallocated once the emitter has it.
  void* const* table_;
  sljit_sw base_ = 0;
  std::unordered_map<uint32_t, sljit_label*> labels_;
  // Jumps to i960 addresses whose labels may not exist yet; they are bound after the last
  // instruction has been emitted.
  std::vector<std::pair<sljit_jump*, uint32_t>> pending_;
  sljit_label* exit_ = nullptr;
  sljit_label* dispatch_ = nullptr;
  sljit_jump* continue_ = nullptr;
  // For the head of a spin loop, the stack offset of its flag. The flag is 1 once the head has run
  // since this entry or since the last continued slice.
  std::map<uint32_t, sljit_sw> flags_;
  // The next decoded address in ascending order, which is also the code laid down next. Falling
  // through to it needs no jump.
  uint32_t next_ = 0;
  bool has_next_ = false;
  uint32_t cur_ = 0;  // address of the instruction being emitted
  // An exit written out of line: the values of pip and ip to store before leaving, for a jump
  // taken inside inline code that doesn't store them itself.
  struct stub {
    sljit_jump* jump;
    uint32_t pip, ip;
  };
  std::vector<stub> stubs_;

  sljit_sw field(size_t offset) const { return base_ + sljit_sw(offset); }
  operand f_ip() const { return {SLJIT_MEM1(DEV), field(offsetof(i960_state, ip))}; }
  operand f_pip() const { return {SLJIT_MEM1(DEV), field(offsetof(i960_state, pip))}; }
  operand f_ac() const { return {SLJIT_MEM1(DEV), field(offsetof(i960_state, ac))}; }
  operand f_icount() const { return {SLJIT_MEM1(DEV), field(offsetof(i960_state, icount))}; }
  operand f_stalled() const { return {SLJIT_MEM1(DEV), field(offsetof(i960_state, stalled))}; }
  operand reg(uint32_t n) const {
    // The number is masked, so a run of registers that starts near 31 wraps round to 0.
    return {SLJIT_MEM1(DEV), field(offsetof(i960_state, regs)) + sljit_sw(4 * (n & 31))};
  }
  // The value is passed sign-extended from 32 bits: 0xFFFFFFF8 becomes -8, the form a 32-bit
  // operation takes for its immediate.
  static operand imm(uint32_t v) { return {SLJIT_IMM, sljit_sw(int32_t(v))}; }

  // True exactly for addresses that `emit` gives a translated body. A jump may go into `pending_`
  // only after this test, since the binding looks its label up without a fallback.
  bool good(uint32_t x) const {
    auto it = p_.insns.find(x);
    return it != p_.insns.end() && it->second.kind != kind_invalid && p_.insn_owner.count(x);
  }

  void mov(sljit_s32 op, operand d, operand s) { sljit_emit_op1(c_, op, d.kind, d.value, s.kind, s.value); }
  void mov32(operand d, operand s) { mov(SLJIT_MOV32, d, s); }
  void op2(sljit_s32 op, operand d, operand a, operand b) {
    sljit_emit_op2(c_, op, d.kind, d.value, a.kind, a.value, b.kind, b.value);
  }
  static operand r(sljit_s32 n) { return {n, 0}; }

  void to_exit(sljit_jump* j) { sljit_set_label(j, exit_); }
  // An exit that first stores pip (the current instruction) and ip.
  void to_exit_at(sljit_jump* j, uint32_t ip) { stubs_.push_back({j, cur_, ip}); }
  void store_pip_ip(uint32_t ip) {
    mov32(f_pip(), imm(cur_));
    mov32(f_ip(), imm(ip));
  }
  void store_cycles() { sljit_emit_op1(c_, SLJIT_MOV32, f_icount().kind, f_icount().value, CYC, 0); }
  void load_cycles() { sljit_emit_op1(c_, SLJIT_MOV32, CYC, 0, f_icount().kind, f_icount().value); }
  void jump_exit() { to_exit(sljit_emit_jump(c_, SLJIT_JUMP)); }
  void jump_dispatch() { sljit_set_label(sljit_emit_jump(c_, SLJIT_JUMP), dispatch_); }
  // Continues at x: directly when x is translated, else through the dispatcher.
  void go(uint32_t x) {
    sljit_jump* j = sljit_emit_jump(c_, SLJIT_JUMP);
    if (good(x))
      pending_.push_back({j, x});
    else
      to_exit_at(j, x);  // no native code there: the runtime goes on
  }
  void go_unless_next(uint32_t x) {
    if (!(has_next_ && next_ == x)) go(x);
  }
  // When R0 (the loaded ip) equals x, continue at x.
  void go_if_ip(uint32_t x) {
    sljit_jump* j = sljit_emit_cmp(c_, SLJIT_EQUAL | SLJIT_32, R0, 0, SLJIT_IMM, sljit_sw(int32_t(x)));
    if (good(x))
      pending_.push_back({j, x});
    else
      to_exit_at(j, x);
  }
  // Leaves when the budget is spent (ip and pip already in the device).
  void check_icount() { to_exit(sljit_emit_cmp(c_, SLJIT_SIG_LESS_EQUAL | SLJIT_32, CYC, 0, SLJIT_IMM, 0)); }
  // Charges the cycles of an inline instruction and leaves with ip when the
  // budget is spent.
  void charge_and_check(uint32_t cycles, uint32_t ip) {
    // The subtraction sets the flags, so charging and testing take one arithmetic instruction.
    // With 3 cycles left and a cost of 4 the budget becomes -1 and the code leaves. The
    // instruction's work must be finished by then, because the next slice starts at `ip`.
    op2(SLJIT_SUB32 | SLJIT_SET_SIG_LESS_EQUAL, r(CYC), r(CYC), imm(cycles));
    to_exit_at(sljit_emit_jump(c_, SLJIT_SIG_LESS_EQUAL), ip);
  }
  // Charges without a test; the caller must follow it with `check_icount` once ip and pip are
  // stored.
  void charge(uint32_t cycles) { op2(SLJIT_SUB32, r(CYC), r(CYC), imm(cycles)); }
  // The caller stores pip and ip first, because the handler may read or change them. The contents
  // of R0 to R3 are lost.
  void call_handler(const insn& i) {
    op_handler h = handler_for(i.word);
    // The handler sees the budget only in the device, so it is stored before the call and fetched
    // again afterwards.
    store_cycles();
    sljit_emit_op1(c_, SLJIT_MOV_P, R0, 0, DEV, 0);
    sljit_emit_op1(c_, SLJIT_MOV32, R1, 0, SLJIT_IMM, sljit_sw(int32_t(i.word)));
    sljit_emit_op1(c_, SLJIT_MOV32, R2, 0, SLJIT_IMM, sljit_sw(int32_t(i.length == 8 ? i.word2 : 0)));
    sljit_emit_icall(c_, SLJIT_CALL, SLJIT_ARGS3V(P, 32, 32), SLJIT_IMM, SLJIT_FUNC_ADDR(h));
    load_cycles();
    // A stalled access leaves at once; the runtime retries or ends the slice.
    sljit_emit_op1(c_, SLJIT_MOV32_U8, R0, 0, f_stalled().kind, f_stalled().value);
    to_exit(sljit_emit_cmp(c_, SLJIT_NOT_EQUAL | SLJIT_32, R0, 0, SLJIT_IMM, 0));
  }
  void set_cc_imm(uint32_t cc) {
    // The condition code is the low three bits of `ac`; the other bits must be kept.
    op2(SLJIT_AND32, r(R3), f_ac(), imm(~7u));
    if (cc) op2(SLJIT_OR32, r(R3), r(R3), imm(cc));
    mov32(f_ac(), r(R3));
  }
  // The condition code of comparing R0 (src1) with R1 (src2); keeps R0, R1.
  void compare_to_cc(bool sign) {
    // Builds the code as 1 + equal + 3 * less, without a branch. Comparing 3 with 5 gives 1 + 0 +
    // 3 = 4, 5 with 5 gives 2, and 7 with 5 gives 1. These are the bits that the conditional
    // instructions mask with the low bits of their opcode.
    sljit_emit_op2u(c_, SLJIT_SUB32 | SLJIT_SET_Z, R0, 0, R1, 0);
    sljit_emit_op_flags(c_, SLJIT_MOV32, R2, 0, SLJIT_EQUAL);
    sljit_emit_op2u(c_, SLJIT_SUB32 | (sign ? SLJIT_SET_SIG_LESS : SLJIT_SET_LESS), R0, 0, R1, 0);
    sljit_emit_op_flags(c_, SLJIT_MOV32, R3, 0, sign ? SLJIT_SIG_LESS : SLJIT_LESS);
    op2(SLJIT_ADD32, r(R2), r(R2), imm(1));
    op2(SLJIT_MUL32, r(R3), r(R3), imm(3));
    op2(SLJIT_ADD32, r(R2), r(R2), r(R3));
    op2(SLJIT_AND32, r(R3), f_ac(), imm(~7u));
    op2(SLJIT_OR32, r(R3), r(R3), r(R2));
    mov32(f_ac(), r(R3));
  }

  // A set bit turns the five-bit register field into a literal from 0 to 31. The bit is 11 for the
  // first source, 12 for the second, and 13 in compare-and-branch instructions.
  operand reg_src1(uint32_t w) const { return (w & 0x800) ? imm(w & 31) : reg(w & 31); }
  operand reg_src2(uint32_t w) const { return (w & 0x1000) ? imm((w >> 14) & 31) : reg((w >> 14) & 31); }
  operand cobr_src1(uint32_t w) const { return (w & 0x2000) ? imm((w >> 19) & 31) : reg((w >> 19) & 31); }

  bool emit_address(const insn& i);
  void page_check(const std::array<uint8_t*, runtime::page_count>& table, uint32_t size,
                  std::vector<sljit_jump*>& slow);
  bool inline_plain(const insn& i);
  bool inline_branch(const insn& i);
  bool inline_memory(const insn& i);
  bool inline_multi(const insn& i);
  bool inline_call(const insn& i);
  bool inline_ret(const insn& i);
  void slow_path(std::vector<sljit_jump*>& slow, const insn& i, sljit_jump* done);
  void taken_tail(const insn& i, uint32_t cycles);
  void flow(const insn& i, bool handler);
};

// Leaves the effective address in R1 and may overwrite R0. When it returns false it has emitted
// nothing, so the caller can still fall back to the handler without leaving half an instruction
// behind.
bool emitter::emit_address(const insn& i) {
  const uint32_t w = i.word;
  const operand abase = reg((w >> 14) & 31);
  if (!(w & 0x1000)) {
    if (w & 0x2000)
      op2(SLJIT_ADD32, r(R1), abase, imm(w & 0xFFF));
    else
      mov32(r(R1), imm(w & 0xFFF));
    return true;
  }
  const uint32_t mode = (w >> 10) & 15, scale = (w >> 7) & 7;
  auto indexed = [&] {
    // The index register is multiplied by a power of two: an index of 3 with scale 2 adds 12.
    if (scale)
      op2(SLJIT_SHL32, r(R0), reg(w & 31), imm(scale));
    else
      mov32(r(R0), reg(w & 31));
  };
  switch (mode) {
    case 4: mov32(r(R1), abase); return true;
    // The instruction's own address is known now, so the sum is a constant in the code.
    case 5: mov32(r(R1), imm(i.address + 8 + i.word2)); return true;
    case 7:
      indexed();
      op2(SLJIT_ADD32, r(R1), abase, r(R0));
      return true;
    case 12: mov32(r(R1), imm(i.word2)); return true;
    case 13: op2(SLJIT_ADD32, r(R1), abase, imm(i.word2)); return true;
    case 14:
      indexed();
      op2(SLJIT_ADD32, r(R1), r(R0), imm(i.word2));
      return true;
    case 15:
      indexed();
      op2(SLJIT_ADD32, r(R1), abase, r(R0));
      op2(SLJIT_ADD32, r(R1), r(R1), imm(i.word2));
      return true;
    default: return false;
  }
}

// With the address in R1: host page in R2, offset in R3; slow-path jumps.
void emitter::page_check(const std::array<uint8_t*, runtime::page_count>& table, uint32_t size,
                         std::vector<sljit_jump*>& slow) {
  if (size > 1) {
    // An address that isn't a multiple of the access size takes the slow path; for four bytes the
    // test is on the two lowest bits. Byte accesses need no test.
    sljit_emit_op2u(c_, SLJIT_AND32 | SLJIT_SET_Z, R1, 0, SLJIT_IMM, sljit_sw(size - 1));
    slow.push_back(sljit_emit_jump(c_, SLJIT_NOT_ZERO));
  }
  // Must come before the table is indexed: 0x8000000 is page 0x8000, where this lookup ends.
  slow.push_back(sljit_emit_cmp(c_, SLJIT_GREATER_EQUAL | SLJIT_32, R1, 0, SLJIT_IMM, 0x8000000));
  op2(SLJIT_LSHR32, r(R2), r(R1), imm(12));
  // A 32-bit operation doesn't define the upper half of the host register, so the value is
  // zero-extended before it serves as an index. The offset below is treated the same way.
  sljit_emit_op1(c_, SLJIT_MOV_U32, R2, 0, R2, 0);
  // The table's address is fixed in the code, but its entries are read at run time, so a changed
  // page pointer takes effect at once. The runtime object must stay where it is while the code is
  // in use.
  sljit_emit_op1(c_, SLJIT_MOV_P, R3, 0, SLJIT_IMM, sljit_sw(reinterpret_cast<uintptr_t>(table.data())));
  sljit_emit_op1(c_, SLJIT_MOV_P, R2, 0, SLJIT_MEM2(R3, R2), 3);
  // A null entry marks a page without direct host memory. For address 0x12345 the entry is 0x12
  // and the offset 0x345.
  slow.push_back(sljit_emit_cmp(c_, SLJIT_EQUAL, R2, 0, SLJIT_IMM, 0));
  op2(SLJIT_AND32, r(R3), r(R1), imm(0xFFF));
  sljit_emit_op1(c_, SLJIT_MOV_U32, R3, 0, R3, 0);
}

bool emitter::inline_memory(const insn& i) {
  const uint32_t w = i.word, op = w >> 24;
  const uint32_t rd = (w >> 19) & 31;
  if ((w & 0x1000) && ((w >> 10) & 15) == 6) return false;
  // An extended call is inlined only with a known target; it then works just like the plain call.
  if (op == 0x86) return i.has_target && inline_call(i);
  if (op == 0x84 || op == 0x85) {
    if (!emit_address(i)) return false;
    // The address is already in R1, so writing the link register next can't spoil it, even when
    // the same register is the base.
    mov32(f_pip(), imm(i.address));
    if (op == 0x85) mov32(reg(rd), imm(i.address + i.length));
    // ip is stored although the target may be known, because the dispatcher reads it from the
    // device when it isn't.
    mov32(f_ip(), r(R1));
    charge(op == 0x84 ? 3 : 5);
    check_icount();
    return true;
  }
  // Load address: the computed address is itself the result and memory isn't touched, so no page
  // check is needed.
  if (op == 0x8C) {
    if (!emit_address(i)) return false;
    mov32(reg(rd), r(R1));
    charge_and_check(1, i.address + i.length);
    return true;
  }
  bool load;
  uint32_t size;
  sljit_s32 kind;
  // The signed load kinds extend the sign into the full register: the byte 0xFF becomes 0xFFFFFFFF
  // with opcode 0xC0 and 0x000000FF with 0x80. For stores the sign makes no difference, so the
  // opcode pairs share a case.
  switch (op) {
    case 0x80:
      load = true;
      size = 1;
      kind = SLJIT_MOV32_U8;
      break;
    case 0xC0:
      load = true;
      size = 1;
      kind = SLJIT_MOV32_S8;
      break;
    case 0x88:
      load = true;
      size = 2;
      kind = SLJIT_MOV32_U16;
      break;
    case 0xC8:
      load = true;
      size = 2;
      kind = SLJIT_MOV32_S16;
      break;
    case 0x90:
      load = true;
      size = 4;
      kind = SLJIT_MOV32;
      break;
    case 0x82:
    case 0xC2:
      load = false;
      size = 1;
      kind = SLJIT_MOV32_U8;
      break;
    case 0x8A:
    case 0xCA:
      load = false;
      size = 2;
      kind = SLJIT_MOV32_U16;
      break;
    case 0x92:
      load = false;
      size = 4;
      kind = SLJIT_MOV32;
      break;
    default: return false;
  }
  if (!emit_address(i)) return false;
  std::vector<sljit_jump*> slow;
  // Reads and writes have separate tables, so a page can be read directly while writes to it still
  // go through the handler.
  page_check(load ? rt_.read_pages : rt_.write_pages, size, slow);
  if (load) {
    sljit_emit_op1(c_, kind, R0, 0, SLJIT_MEM2(R2, R3), 0);
    mov32(reg(rd), r(R0));
    charge_and_check(4, i.address + i.length);
  } else {
    mov32(r(R0), reg(rd));
    const sljit_s32 store = size == 1 ? SLJIT_MOV_U8 : size == 2 ? SLJIT_MOV_U16 : SLJIT_MOV32;
    sljit_emit_op1(c_, store, SLJIT_MEM2(R2, R3), 0, R0, 0);
    charge_and_check(2, i.address + i.length);
  }
  // The jump past the slow path is emitted while the argument is evaluated, so it lies before the
  // slow path's label. A statement placed between the two would end up on only one of the paths.
  slow_path(slow, i, sljit_emit_jump(c_, SLJIT_JUMP));
  return true;
}

// Slow path of an inline translation: the handler.
void emitter::slow_path(std::vector<sljit_jump*>& slow, const insn& i, sljit_jump* done) {
  // Jumps may come here only from before the inline code has changed i960 state, because the
  // handler performs the whole instruction from the beginning. Both paths meet at the label after
  // it.
  sljit_label* slow_label = sljit_emit_label(c_);
  for (sljit_jump* j : slow) sljit_set_label(j, slow_label);
  // The inline path leaves pip and ip to its exit stub; the handler needs them in the device.
  store_pip_ip(i.address + i.length);
  call_handler(i);
  check_icount();
  sljit_set_label(done, sljit_emit_label(c_));
}

// ldl, ldt, ldq, stl, stt, stq within one plain page.
bool emitter::inline_multi(const insn& i) {
  const uint32_t w = i.word, op = w >> 24;
  if ((w & 0x1000) && ((w >> 10) & 15) == 6) return false;
  // The number of words moved: two, three or four. Bit 1 of the opcode tells stores from loads.
  const uint32_t n = (op == 0x98 || op == 0x9A) ? 2 : (op == 0xA0 || op == 0xA2) ? 3 : 4;
  const bool store = (op & 2) != 0;
  // The register number is rounded down to an even one for two words and to a multiple of four
  // otherwise: 5 becomes 4.
  const uint32_t first = ((w >> 19) & 31) & (n == 2 ? ~1u : ~3u);
  if (!emit_address(i)) return false;
  std::vector<sljit_jump*> slow;
  page_check(store ? rt_.write_pages : rt_.read_pages, 4, slow);
  // The words must all lie in this page, since the next page's host memory may be somewhere else.
  // For four words 0xFF0 is the last offset allowed, and 0xFF4 goes to the handler.
  slow.push_back(sljit_emit_cmp(c_, SLJIT_GREATER | SLJIT_32, R3, 0, SLJIT_IMM, sljit_sw(0x1000 - 4 * n)));
  sljit_emit_op2(c_, SLJIT_ADD, R2, 0, R2, 0, R3, 0);
  for (uint32_t k = 0; k < n; k++) {
    if (store) {
      mov32(r(R0), reg(first + k));
      sljit_emit_op1(c_, SLJIT_MOV32, SLJIT_MEM1(R2), sljit_sw(4 * k), R0, 0);
    } else {
      sljit_emit_op1(c_, SLJIT_MOV32, R0, 0, SLJIT_MEM1(R2), sljit_sw(4 * k));
      mov32(reg(first + k), r(R0));
    }
  }
  // A four-word load costs 7 cycles and a four-word store 5.
  charge_and_check(store ? n + 1 : n + 3, i.address + i.length);
  slow_path(slow, i, sljit_emit_jump(c_, SLJIT_JUMP));
  return true;
}

// call with a known target while the frame cache has room.
bool emitter::inline_call(const insn& i) {
  if (!i.has_target) return false;
  const sljit_sw fc = field(offsetof(i960_state, frame_cache));
  const sljit_sw fca = field(offsetof(i960_state, frame_cache_addr));
  const operand depth{SLJIT_MEM1(DEV), field(offsetof(i960_state, frame_depth))};
  std::vector<sljit_jump*> slow;
  sljit_emit_op1(c_, SLJIT_MOV_U32, R0, 0, depth.kind, depth.value);
  // The cache holds four frames. With all of them in use the handler takes the call, and nothing
  // has been changed up to this point.
  slow.push_back(sljit_emit_cmp(c_, SLJIT_GREATER_EQUAL | SLJIT_32, R0, 0, SLJIT_IMM, 4));
  // Written before the copy below, so the saved frame contains the return address that
  // `inline_ret` later continues at.
  mov32(reg(i960_cpu_device::R_RIP), imm(i.address + i.length));
  // Sixteen registers of four bytes make 64 bytes for each saved frame, so the depth is shifted
  // left by 6.
  sljit_emit_op2(c_, SLJIT_SHL, R1, 0, R0, 0, SLJIT_IMM, 6);
  sljit_emit_op2(c_, SLJIT_ADD, R1, 0, R1, 0, DEV, 0);
  for (uint32_t k = 0; k < 16; k++) {
    mov32(r(R2), reg(k));
    sljit_emit_op1(c_, SLJIT_MOV32, SLJIT_MEM1(R1), fc + sljit_sw(4 * k), R2, 0);
  }
  // The frame's own address goes into a parallel array, four bytes an entry, with the low six bits
  // cleared.
  op2(SLJIT_AND32, r(R2), reg(i960_cpu_device::R_FP), imm(~63u));
  sljit_emit_op2(c_, SLJIT_SHL, R1, 0, R0, 0, SLJIT_IMM, 2);
  sljit_emit_op2(c_, SLJIT_ADD, R1, 0, R1, 0, DEV, 0);
  sljit_emit_op1(c_, SLJIT_MOV32, SLJIT_MEM1(R1), fca, R2, 0);
  op2(SLJIT_ADD32, depth, r(R0), imm(1));
  // The previous frame pointer takes the old FP, so this must precede the write to FP. Its low
  // three bits are cleared, which marks a plain call; `inline_ret` accepts only that mark.
  op2(SLJIT_AND32, reg(i960_cpu_device::R_PFP), reg(i960_cpu_device::R_FP), imm(~7u));
  // The new frame starts at SP rounded up to 64 bytes, and SP moves 64 bytes beyond it: an SP of
  // 0x1010 gives FP 0x1040 and SP 0x1080.
  op2(SLJIT_ADD32, r(R2), reg(i960_cpu_device::R_SP), imm(63));
  op2(SLJIT_AND32, r(R2), r(R2), imm(~63u));
  mov32(reg(i960_cpu_device::R_FP), r(R2));
  op2(SLJIT_ADD32, reg(i960_cpu_device::R_SP), r(R2), imm(64));
  charge_and_check(9, i.target);
  slow_path(slow, i, sljit_emit_jump(c_, SLJIT_JUMP));
  return true;
}

// ret of a plain call whose frame is in the cache.
bool emitter::inline_ret(const insn& i) {
  const sljit_sw fc = field(offsetof(i960_state, frame_cache));
  const operand depth{SLJIT_MEM1(DEV), field(offsetof(i960_state, frame_depth))};
  std::vector<sljit_jump*> slow;
  // Kept in R0 because the loop below overwrites the local registers, this one included.
  mov32(r(R0), reg(i960_cpu_device::R_PFP));
  sljit_emit_op2u(c_, SLJIT_AND32 | SLJIT_SET_Z, R0, 0, SLJIT_IMM, 7);
  slow.push_back(sljit_emit_jump(c_, SLJIT_NOT_ZERO));
  sljit_emit_op1(c_, SLJIT_MOV_U32, R1, 0, depth.kind, depth.value);
  // The depth is lowered first and compared unsigned, so one test catches both an empty cache (0
  // becomes 0xFFFFFFFF) and a depth above four. The device's depth stays unchanged until the test
  // has passed.
  op2(SLJIT_SUB32, r(R1), r(R1), imm(1));
  slow.push_back(sljit_emit_cmp(c_, SLJIT_GREATER_EQUAL | SLJIT_32, R1, 0, SLJIT_IMM, 4));
  op2(SLJIT_AND32, reg(i960_cpu_device::R_FP), r(R0), imm(~63u));
  mov32(depth, r(R1));
  sljit_emit_op1(c_, SLJIT_MOV_U32, R1, 0, R1, 0);
  sljit_emit_op2(c_, SLJIT_SHL, R1, 0, R1, 0, SLJIT_IMM, 6);
  sljit_emit_op2(c_, SLJIT_ADD, R1, 0, R1, 0, DEV, 0);
  // Restores the caller's sixteen local registers from the slot that `inline_call` filled at the
  // same depth.
  for (uint32_t k = 0; k < 16; k++) {
    sljit_emit_op1(c_, SLJIT_MOV32, R2, 0, SLJIT_MEM1(R1), fc + sljit_sw(4 * k));
    mov32(reg(k), r(R2));
  }
  mov32(f_pip(), imm(i.address));
  // Read only after the restore, as the return address belongs to the caller's frame. The
  // dispatcher then continues from the stored ip.
  mov32(f_ip(), reg(i960_cpu_device::R_RIP));
  charge(7);
  check_icount();
  slow_path(slow, i, sljit_emit_jump(c_, SLJIT_JUMP));
  return true;
}

// Register instructions; the cycles are charged after the operation (nothing
// in between reads them).
bool emitter::inline_plain(const insn& i) {
  const uint32_t w = i.word, op = w >> 24, sub = (w >> 7) & 15;
  const bool lit_dst = (w & 0x2000) != 0;
  const operand dst = reg((w >> 19) & 31);
  if (op >= 0x18 && op <= 0x1F) {
    // faultno..faulto: nothing when the condition fails; a fault stops the
    // CPU in the handler.
    std::vector<sljit_jump*> slow;
    // Opcode 0x18 asks for a condition code of zero, the others for at least one bit in common
    // with the opcode's low three bits. That is why the jump conditions are opposite.
    sljit_emit_op2u(c_, SLJIT_AND32 | SLJIT_SET_Z, f_ac().kind, f_ac().value, SLJIT_IMM, op == 0x18 ? 7 : op & 7);
    slow.push_back(sljit_emit_jump(c_, op == 0x18 ? SLJIT_ZERO : SLJIT_NOT_ZERO));
    charge_and_check(1, i.address + i.length);
    slow_path(slow, i, sljit_emit_jump(c_, SLJIT_JUMP));
    return true;
  }
  if (op >= 0x20 && op <= 0x27) {
    // Writes 1 or 0 by the same rule: opcode 0x22 has mask 2 and yields 1 when the last comparison
    // found its operands equal, while 0x20 yields 1 when no condition bit is set.
    const uint32_t m = op == 0x20 ? 7 : op & 7;
    mov32(r(R0), f_ac());
    sljit_emit_op2u(c_, SLJIT_AND32 | SLJIT_SET_Z, R0, 0, SLJIT_IMM, m);
    sljit_emit_op_flags(c_, SLJIT_MOV32, R1, 0, op == 0x20 ? SLJIT_ZERO : SLJIT_NOT_ZERO);
    mov32(dst, r(R1));
    charge_and_check(1, i.address + i.length);
    return true;
  }
  if (op == 0x58) {
    if (lit_dst || sub == 5) return false;
    // Both sources are read into host registers before the destination is written, so it may be
    // the same register as either of them.
    mov32(r(R0), reg_src1(w));
    mov32(r(R1), reg_src2(w));
    uint32_t cycles = 1;
    switch (sub) {
      case 0:
      case 3:
      case 12:
        cycles = 2;
        // The masked shift uses only the low five bits of the bit number, so 33 selects bit 1.
        op2(SLJIT_MSHL32, r(R2), imm(1), r(R0));
        if (sub == 0) op2(SLJIT_XOR32, r(R1), r(R1), r(R2));
        if (sub == 3) op2(SLJIT_OR32, r(R1), r(R1), r(R2));
        if (sub == 12) {
          op2(SLJIT_XOR32, r(R2), r(R2), imm(~0u));
          op2(SLJIT_AND32, r(R1), r(R1), r(R2));
        }
        break;
      case 1: op2(SLJIT_AND32, r(R1), r(R1), r(R0)); break;
      case 2:
        // An exclusive or with all ones serves as the complement; this case clears in the second
        // source the bits set in the first.
        op2(SLJIT_XOR32, r(R0), r(R0), imm(~0u));
        op2(SLJIT_AND32, r(R1), r(R1), r(R0));
        break;
      case 4:
        op2(SLJIT_XOR32, r(R1), r(R1), imm(~0u));
        op2(SLJIT_AND32, r(R1), r(R1), r(R0));
        break;
      case 6: op2(SLJIT_XOR32, r(R1), r(R1), r(R0)); break;
      case 7: op2(SLJIT_OR32, r(R1), r(R1), r(R0)); break;
      case 8:
        op2(SLJIT_OR32, r(R1), r(R1), r(R0));
        op2(SLJIT_XOR32, r(R1), r(R1), imm(~0u));
        break;
      case 9:
        op2(SLJIT_XOR32, r(R1), r(R1), r(R0));
        op2(SLJIT_XOR32, r(R1), r(R1), imm(~0u));
        break;
      case 10: op2(SLJIT_XOR32, r(R1), r(R0), imm(~0u)); break;
      case 11:
        op2(SLJIT_XOR32, r(R0), r(R0), imm(~0u));
        op2(SLJIT_OR32, r(R1), r(R1), r(R0));
        break;
      case 13:
        op2(SLJIT_XOR32, r(R1), r(R1), imm(~0u));
        op2(SLJIT_OR32, r(R1), r(R1), r(R0));
        break;
      case 14:
        cycles = 2;
        op2(SLJIT_AND32, r(R1), r(R1), r(R0));
        op2(SLJIT_XOR32, r(R1), r(R1), imm(~0u));
        break;
      case 15: {
        // alterbit: set when bit 1 of the condition code is set, else clear
        cycles = 2;
        // The bit's mask stays in R2 for both paths; only the clearing one inverts it.
        op2(SLJIT_MSHL32, r(R2), imm(1), r(R0));
        sljit_emit_op2u(c_, SLJIT_AND32 | SLJIT_SET_Z, f_ac().kind, f_ac().value, SLJIT_IMM, 2);
        sljit_jump* clear = sljit_emit_jump(c_, SLJIT_ZERO);
        op2(SLJIT_OR32, r(R1), r(R1), r(R2));
        sljit_jump* done = sljit_emit_jump(c_, SLJIT_JUMP);
        sljit_set_label(clear, sljit_emit_label(c_));
        op2(SLJIT_XOR32, r(R2), r(R2), imm(~0u));
        op2(SLJIT_AND32, r(R1), r(R1), r(R2));
        sljit_set_label(done, sljit_emit_label(c_));
        break;
      }
      default: return false;
    }
    mov32(dst, r(R1));
    charge_and_check(cycles, i.address + i.length);
    return true;
  }
  if (op == 0x59) {
    if (lit_dst) return false;
    if (sub <= 3) {
      mov32(r(R1), reg_src2(w));
      // The first source is subtracted from the second: 3 and 10 give 7. Signed and unsigned forms
      // share this code, and the result wraps at 32 bits.
      op2(sub <= 1 ? SLJIT_ADD32 : SLJIT_SUB32, r(R1), r(R1), reg_src1(w));
      mov32(dst, r(R1));
      charge_and_check(1, i.address + i.length);
      return true;
    }
    if (sub == 8 || sub == 11 || sub == 12 || sub == 14 || sub == 13) {
      const sljit_s32 shift = sub == 8    ? SLJIT_LSHR32
                              : sub == 11 ? SLJIT_ASHR32
                              : sub == 13 ? SLJIT_ROTL32
                                          : SLJIT_SHL32;
      mov32(r(R1), reg_src2(w));
      // A literal count is at most 31, so it needs no range test.
      if (w & 0x800) {
        op2(shift, r(R1), r(R1), imm(w & 31));
      } else {
        mov32(r(R0), reg(w & 31));
        if (sub == 13) {
          op2(SLJIT_ROTL32, r(R1), r(R1), r(R0));
        } else {
          // The host would use only the low bits of a larger count and turn a shift by 32 into
          // none. Such counts get their result directly: zero, or copies of the sign for the
          // arithmetic right shift, so 0x80000000 shifted by 40 gives 0xFFFFFFFF. The unsigned
          // comparison puts negative counts here too.
          sljit_jump* big = sljit_emit_cmp(c_, SLJIT_GREATER_EQUAL | SLJIT_32, R0, 0, SLJIT_IMM, 32);
          op2(shift, r(R1), r(R1), r(R0));
          sljit_jump* done = sljit_emit_jump(c_, SLJIT_JUMP);
          sljit_set_label(big, sljit_emit_label(c_));
          if (sub == 11)
            op2(SLJIT_ASHR32, r(R1), r(R1), imm(31));
          else
            mov32(r(R1), imm(0));
          sljit_set_label(done, sljit_emit_label(c_));
        }
      }
      mov32(dst, r(R1));
      charge_and_check(1, i.address + i.length);
      return true;
    }
    return false;
  }
  if (op == 0x5A) {
    if (sub <= 1) {
      mov32(r(R0), reg_src1(w));
      mov32(r(R1), reg_src2(w));
      // The odd operation is the signed comparison: 0xFFFFFFFF against 1 gives 4 (less) when
      // signed and 1 (greater) when not.
      compare_to_cc(sub == 1);
      charge_and_check(1, i.address + i.length);
      return true;
    }
    if (sub == 2 || sub == 3) {
      // concmpo, concmpi: only when bit 2 of the condition code is clear
      sljit_emit_op2u(c_, SLJIT_AND32 | SLJIT_SET_Z, f_ac().kind, f_ac().value, SLJIT_IMM, 4);
      sljit_jump* skip = sljit_emit_jump(c_, SLJIT_NOT_ZERO);
      mov32(r(R0), reg_src1(w));
      mov32(r(R1), reg_src2(w));
      // An earlier comparison that set the less bit stays as it is. Otherwise the new code tells
      // only whether the first source is at most the second.
      sljit_emit_op2u(c_, SLJIT_SUB32 | (sub == 3 ? SLJIT_SET_SIG_LESS_EQUAL : SLJIT_SET_LESS_EQUAL), R0, 0, R1, 0);
      sljit_emit_op_flags(c_, SLJIT_MOV32, R2, 0, sub == 3 ? SLJIT_SIG_LESS_EQUAL : SLJIT_LESS_EQUAL);
      op2(SLJIT_ADD32, r(R2), r(R2), imm(1));  // 2 when <=, else 1
      op2(SLJIT_AND32, r(R3), f_ac(), imm(~7u));
      op2(SLJIT_OR32, f_ac(), r(R3), r(R2));
      sljit_set_label(skip, sljit_emit_label(c_));
      charge_and_check(1, i.address + i.length);
      return true;
    }
    if (sub == 14) {
      // chkbit
      mov32(r(R0), reg_src1(w));
      // The new condition code is 2 when the selected bit is set and 0 when it is clear, hence the
      // shift of the 0 or 1 result by one.
      op2(SLJIT_MSHL32, r(R1), imm(1), r(R0));
      sljit_emit_op2u(c_, SLJIT_AND32 | SLJIT_SET_Z, R1, 0, reg_src2(w).kind, reg_src2(w).value);
      sljit_emit_op_flags(c_, SLJIT_MOV32, R2, 0, SLJIT_NOT_ZERO);
      op2(SLJIT_SHL32, r(R2), r(R2), imm(1));
      op2(SLJIT_AND32, r(R3), f_ac(), imm(~7u));
      op2(SLJIT_OR32, f_ac(), r(R3), r(R2));
      charge_and_check(2, i.address + i.length);
      return true;
    }
    if (sub >= 4 && sub <= 7 && !lit_dst) {
      mov32(r(R0), reg_src1(w));
      mov32(r(R1), reg_src2(w));
      // The comparison sees the second source before it is changed; `compare_to_cc` leaves R1
      // intact for the step that follows.
      compare_to_cc(sub & 1);
      op2(sub <= 5 ? SLJIT_ADD32 : SLJIT_SUB32, r(R1), r(R1), imm(1));
      mov32(dst, r(R1));
      charge_and_check(2, i.address + i.length);
      return true;
    }
    return false;
  }
  if (op == 0x5B && (sub == 0 || sub == 2) && !lit_dst) {
    // addc, subc: 33-bit sum with the carry of the condition code; the new
    // condition code is carry out and signed overflow.
    const bool sub_c = sub == 2;
    // Both sources are zero-extended to 64 bits, so the carry out of the 32-bit sum ends up in bit
    // 32 and can be read there.
    sljit_emit_op1(c_, SLJIT_MOV_U32, R0, 0, reg_src1(w).kind, reg_src1(w).value);
    sljit_emit_op1(c_, SLJIT_MOV_U32, R1, 0, reg_src2(w).kind, reg_src2(w).value);
    if (sub_c) {
      // Subtraction is done as s2 + ~s1 + carry. With 5 - 3 and the carry set the sum is 5 +
      // 0xFFFFFFFC + 1 = 0x100000002: result 2, carry out 1. The complement is widened again so
      // that its upper half stays zero.
      op2(SLJIT_XOR32, r(R0), r(R0), imm(~0u));
      sljit_emit_op1(c_, SLJIT_MOV_U32, R0, 0, R0, 0);
    }
    // The incoming carry is bit 1 of the condition code.
    op2(SLJIT_LSHR32, r(R2), f_ac(), imm(1));
    op2(SLJIT_AND32, r(R2), r(R2), imm(1));
    sljit_emit_op1(c_, SLJIT_MOV_U32, R2, 0, R2, 0);
    sljit_emit_op2(c_, SLJIT_ADD, R3, 0, R0, 0, R1, 0);
    sljit_emit_op2(c_, SLJIT_ADD, R3, 0, R3, 0, R2, 0);
    mov32(dst, r(R3));
    if (sub_c) {
      // ((s2 ^ s1) & (s2 ^ d)) >> 31, with R0 = ~s1
      op2(SLJIT_XOR32, r(R0), r(R0), imm(~0u));
      op2(SLJIT_XOR32, r(R0), r(R0), r(R1));
      op2(SLJIT_XOR32, r(R1), r(R1), r(R3));
    } else {
      // ((s2 ^ d) & (s1 ^ d)) >> 31
      op2(SLJIT_XOR32, r(R0), r(R0), r(R3));
      op2(SLJIT_XOR32, r(R1), r(R1), r(R3));
    }
    // The sign bit of this product of differences is set only on signed overflow. It becomes bit 0
    // of the new code, and the carry from bit 32 becomes bit 1.
    op2(SLJIT_AND32, r(R0), r(R0), r(R1));
    op2(SLJIT_LSHR32, r(R0), r(R0), imm(31));
    sljit_emit_op2(c_, SLJIT_LSHR, R3, 0, R3, 0, SLJIT_IMM, 32);
    op2(SLJIT_SHL32, r(R3), r(R3), imm(1));
    op2(SLJIT_OR32, r(R3), r(R3), r(R0));
    op2(SLJIT_AND32, r(R2), f_ac(), imm(~7u));
    op2(SLJIT_OR32, f_ac(), r(R2), r(R3));
    charge_and_check(2, i.address + i.length);
    return true;
  }
  if (op == 0x5C && sub == 12) {
    if (lit_dst) return false;
    mov32(r(R0), reg_src1(w));
    mov32(dst, r(R0));
    charge_and_check(2, i.address + i.length);
    return true;
  }
  if (op >= 0x5D && op <= 0x5F && sub == 12) {
    const uint32_t n = op == 0x5D ? 2 : op == 0x5E ? 3 : 4;
    // The destination is aligned like that of the multi-word loads; the source number is used as
    // it is, and a run past 31 wraps.
    const uint32_t d = ((w >> 19) & 31) & (op == 0x5D ? ~1u : ~3u);
    const uint32_t s = w & 31;
    static const sljit_s32 tmp[4] = {R0, R1, R2, R3};
    // The words are all read before the first is written, so overlapping source and destination
    // ranges still copy correctly. With a literal source each destination register gets the same
    // value.
    for (uint32_t k = 0; k < n; k++) mov32(r(tmp[k]), (w & 0x800) ? imm(s) : reg((s + k) & 31));
    for (uint32_t k = 0; k < n; k++) mov32(reg((d + k) & 31), r(tmp[k]));
    charge_and_check(op == 0x5D ? 2 : op == 0x5E ? 3 : 4, i.address + i.length);
    return true;
  }
  if ((op == 0x70 || op == 0x74) && sub == 1 && !lit_dst) {
    mov32(r(R1), reg_src2(w));
    // The low 32 bits of a product are the same for signed and unsigned factors, so one
    // multiplication serves both opcodes.
    op2(SLJIT_MUL32, r(R1), r(R1), reg_src1(w));
    mov32(dst, r(R1));
    charge_and_check(18, i.address + i.length);
    return true;
  }
  // Nothing has been emitted when this function returns false, so the caller can write the handler
  // call instead.
  return false;
}

// The rest of a taken branch: ip = T, budget test, spin loop, jump.
void emitter::taken_tail(const insn& i, uint32_t cycles) {
  // Zero cycles means that the handler has already charged the branch and the budget was tested.
  if (cycles) charge_and_check(cycles, i.target);
  auto loop = p_.spin_loops.find(i.address);
  auto flag = flags_.find(i.target);
  if (loop != p_.spin_loops.end() && flag != flags_.end() && good(i.target)) {
    // The flag is still 0 when execution entered the loop somewhere behind its head. The skip is
    // only tried after the head has run, so that a whole round has been executed in this slice.
    sljit_jump* no = sljit_emit_cmp(c_, SLJIT_EQUAL, SLJIT_MEM1(SLJIT_SP), flag->second, SLJIT_IMM, 0);
    store_cycles();
    sljit_emit_op1(c_, SLJIT_MOV_P, R0, 0, DEV, 0);
    sljit_emit_op1(c_, SLJIT_MOV32, R1, 0, SLJIT_IMM, sljit_sw(int32_t(loop->second.cycles)));
    // The loop's address is a constant in the code; the runtime keeps the analysed program alive
    // together with the code for this reason.
    sljit_emit_op1(c_, SLJIT_MOV_P, R2, 0, SLJIT_IMM, sljit_sw(reinterpret_cast<uintptr_t>(&loop->second)));
    sljit_emit_icall(c_, SLJIT_CALL, SLJIT_ARGS3V(P, 32, P), SLJIT_IMM, SLJIT_FUNC_ADDR(spin_skip));
    load_cycles();
    sljit_set_label(no, sljit_emit_label(c_));
  }
  go(i.target);
}

// Branches with their own control flow.
bool emitter::inline_branch(const insn& i) {
  const uint32_t w = i.word, op = w >> 24;
  const uint32_t fall = i.address + i.length;
  if (op == 0x08) {
    charge_and_check(1, i.target);
    go(i.target);
    return true;
  }
  if (op == 0x0B) {
    // Branch-and-link leaves its return address in G14 and saves no frame.
    mov32(reg(i960_cpu_device::R_G14), imm(fall));
    charge_and_check(5, i.target);
    go(i.target);
    return true;
  }
  sljit_jump* not_taken = nullptr;
  uint32_t cycles = 1;
  uint32_t cc_taken = 0, cc_not = 0;
  bool set_cc = false;
  if (op >= 0x10 && op <= 0x17) {
    mov32(r(R0), f_ac());
    // Opcode 0x10 branches when no condition bit is set, the others when one of the bits in their
    // low three opcode bits is. The emitted jump is the opposite case, the one that isn't taken.
    sljit_emit_op2u(c_, SLJIT_AND32 | SLJIT_SET_Z, R0, 0, SLJIT_IMM, op == 0x10 ? 7 : op & 7);
    not_taken = sljit_emit_jump(c_, op == 0x10 ? SLJIT_NOT_ZERO : SLJIT_ZERO);
  } else if (op == 0x30 || op == 0x37) {
    // Branch on a single bit: 0x37 is taken when the bit is set, 0x30 when it is clear. Either way
    // the condition code becomes 2 if taken and 0 if not.
    cycles = 4;
    set_cc = true;
    cc_taken = 2;
    if (w & 0x2000)
      mov32(r(R1), imm(1u << ((w >> 19) & 31)));
    else
      op2(SLJIT_MSHL32, r(R1), imm(1), reg((w >> 19) & 31));
    op2(SLJIT_AND32 | SLJIT_SET_Z, r(R1), r(R1), reg((w >> 14) & 31));
    not_taken = sljit_emit_jump(c_, op == 0x37 ? SLJIT_ZERO : SLJIT_NOT_ZERO);
  } else if ((op >= 0x31 && op <= 0x36) || (op >= 0x39 && op <= 0x3E)) {
    cycles = 4;
    const bool sign = op >= 0x39;
    mov32(r(R0), cobr_src1(w));
    mov32(r(R1), reg((w >> 14) & 31));
    compare_to_cc(sign);
    sljit_s32 cond;
    // The low three opcode bits are a mask over the condition code: 1 greater, 2 equal, 4 less. So
    // 3 is greater or equal, 5 is not equal and 6 is less or equal.
    switch (op & 7) {
      case 1: cond = sign ? SLJIT_SIG_GREATER : SLJIT_GREATER; break;
      case 2: cond = SLJIT_EQUAL; break;
      case 3: cond = sign ? SLJIT_SIG_GREATER_EQUAL : SLJIT_GREATER_EQUAL; break;
      case 4: cond = sign ? SLJIT_SIG_LESS : SLJIT_LESS; break;
      case 5: cond = SLJIT_NOT_EQUAL; break;
      default: cond = sign ? SLJIT_SIG_LESS_EQUAL : SLJIT_LESS_EQUAL; break;
    }
    // sljit numbers its conditions in opposite pairs, so flipping the lowest bit negates one. R0
    // and R1 still hold the operands, as `compare_to_cc` keeps them.
    not_taken = sljit_emit_cmp(c_, (cond ^ 1) | SLJIT_32, R0, 0, R1, 0);
  } else {
    return false;
  }
  // Taken (ends in a jump), then not taken (falls into the next instruction).
  if (set_cc) set_cc_imm(cc_taken);
  taken_tail(i, cycles);
  sljit_set_label(not_taken, sljit_emit_label(c_));
  if (set_cc) set_cc_imm(cc_not);
  charge_and_check(cycles, i.address + i.length);
  // This path and the taken one end with their own jumps, so `emit` doesn't call `flow` after an
  // inline branch.
  go_unless_next(fall);
  return true;
}

// Leads from a finished instruction to the next one. `handler` says that the handler did the work
// and ip in the device holds its outcome; inline code may not have stored ip.
void emitter::flow(const insn& i, bool handler) {
  const uint32_t fall = i.address + i.length;
  switch (i.kind) {
    case kind_plain:
      if (handler) {
        // Interrupts taken inside the handler move ip.
        sljit_emit_op1(c_, SLJIT_MOV32, R0, 0, f_ip().kind, f_ip().value);
        sljit_set_label(sljit_emit_cmp(c_, SLJIT_NOT_EQUAL | SLJIT_32, R0, 0, SLJIT_IMM, sljit_sw(int32_t(fall))),
                        dispatch_);
      }
      go_unless_next(fall);
      break;
    case kind_cond_branch: {
      // Conditional branches come here only after their handler, so the stored ip tells which way
      // the branch went.
      sljit_emit_op1(c_, SLJIT_MOV32, R0, 0, f_ip().kind, f_ip().value);
      auto loop = p_.spin_loops.find(i.address);
      auto flag = flags_.find(i.target);
      if (loop != p_.spin_loops.end() && flag != flags_.end() && good(i.target)) {
        sljit_jump* not_t = sljit_emit_cmp(c_, SLJIT_NOT_EQUAL | SLJIT_32, R0, 0, SLJIT_IMM,
                                           sljit_sw(int32_t(i.target)));
        taken_tail(i, 0);
        sljit_set_label(not_t, sljit_emit_label(c_));
      } else {
        go_if_ip(i.target);
      }
      if (!(i.target == fall)) go_unless_next(fall);
      break;
    }
    case kind_jump: go(i.target); break;
    case kind_call:
      if (i.has_target)
        go(i.target);
      else
        jump_dispatch();
      break;
    case kind_indirect_jump: {
      sljit_emit_op1(c_, SLJIT_MOV32, R0, 0, f_ip().kind, f_ip().value);
      auto jt = p_.jump_targets.find(i.address);
      // The targets from the map are compared first and reached by direct jumps; an address not
      // among them goes through the table.
      if (jt != p_.jump_targets.end())
        for (uint32_t t : jt->second)
          if (good(t)) go_if_ip(t);
      jump_dispatch();
      break;
    }
    // Returns can lead anywhere, so they look ip up in the table.
    default: jump_dispatch(); break;
  }
}

bool emitter::emit() {
  for (const auto& [b, loop] : p_.spin_loops) {
    // Loops that share a head share one flag.
    if (!good(loop.head) || flags_.count(loop.head)) continue;
    // The flags must fit into sljit's local stack area, at eight bytes each. Loops beyond that
    // limit still run, only without the skip.
    if ((flags_.size() + 1) * 8 > SLJIT_MAX_LOCAL_SIZE) break;
    const sljit_sw offset = sljit_sw(8 * flags_.size());
    flags_[loop.head] = offset;
  }
  if (sljit_emit_enter(c_, 0, SLJIT_ARGS2V(P, P), 4, 3, sljit_s32(8 * flags_.size())) != SLJIT_SUCCESS) return false;
  // The stack area starts with undefined contents, so the flags are cleared before the jump to the
  // start address.
  for (const auto& f : flags_) sljit_emit_op1(c_, SLJIT_MOV, SLJIT_MEM1(SLJIT_SP), f.second, SLJIT_IMM, 0);
  load_cycles();
  sljit_emit_ijump(c_, SLJIT_JUMP, SLJIT_S1, 0);

  exit_ = sljit_emit_label(c_);
  store_cycles();
  {
    // A spent budget: when the core's owner opens the next slice at once,
    // go on at ip without leaving (as run_slice would).
    sljit_jump* left = sljit_emit_cmp(c_, SLJIT_SIG_GREATER | SLJIT_32, CYC, 0, SLJIT_IMM, 0);
    sljit_emit_op1(c_, SLJIT_MOV_P, R0, 0, DEV, 0);
    sljit_emit_icall(c_, SLJIT_CALL, SLJIT_ARGS1(32, P), SLJIT_IMM, SLJIT_FUNC_ADDR(native_continue));
    sljit_jump* done = sljit_emit_cmp(c_, SLJIT_EQUAL | SLJIT_32, R0, 0, SLJIT_IMM, 0);
    // A new slice starts with the flags at 0, just like a fresh entry, and with the budget read
    // from the device again.
    for (const auto& f : flags_) sljit_emit_op1(c_, SLJIT_MOV, SLJIT_MEM1(SLJIT_SP), f.second, SLJIT_IMM, 0);
    load_cycles();
    continue_ = sljit_emit_jump(c_, SLJIT_JUMP);
    sljit_label* out = sljit_emit_label(c_);
    sljit_set_label(left, out);
    sljit_set_label(done, out);
  }
  sljit_emit_return_void(c_);
  dispatch_ = sljit_emit_label(c_);
  // The exit block comes before the dispatcher, so its jump can be bound only now.
  sljit_set_label(continue_, dispatch_);
  // native_lookup, inline: the table entry for ip, or the exit.
  sljit_emit_op1(c_, SLJIT_MOV_U32, R0, 0, f_ip().kind, f_ip().value);
  to_exit(sljit_emit_cmp(c_, SLJIT_GREATER_EQUAL | SLJIT_32, R0, 0, SLJIT_IMM, 0x200000));
  // A misaligned ip must leave here, because the scaled load below is right only for multiples of
  // four.
  sljit_emit_op2u(c_, SLJIT_AND32 | SLJIT_SET_Z, R0, 0, SLJIT_IMM, 3);
  to_exit(sljit_emit_jump(c_, SLJIT_NOT_ZERO));
  sljit_emit_op1(c_, SLJIT_MOV_P, R1, 0, SLJIT_IMM, sljit_sw(reinterpret_cast<uintptr_t>(table_)));
  // ip already counts four bytes a word and table entries are eight bytes, so a shift by one is
  // enough: ip 0x1000 reads at byte offset 0x2000.
  sljit_emit_op1(c_, SLJIT_MOV_P, R0, 0, SLJIT_MEM2(R1, R0), 1);
  to_exit(sljit_emit_cmp(c_, SLJIT_EQUAL, R0, 0, SLJIT_IMM, 0));
  sljit_emit_ijump(c_, SLJIT_JUMP, R0, 0);

  for (auto it = p_.insns.begin(); it != p_.insns.end(); ++it) {
    const insn& i = it->second;
    if (!p_.insn_owner.count(i.address)) continue;
    auto nx = std::next(it);
    has_next_ = nx != p_.insns.end();
    next_ = has_next_ ? nx->first : 0;
    sljit_label* l = sljit_emit_label(c_);
    labels_[i.address] = l;
    cur_ = i.address;
    if (i.kind == kind_invalid) {
      // Leaves with ip at the word itself, so that execution can go on there outside the native
      // code.
      mov32(f_ip(), imm(i.address));
      jump_exit();
      continue;
    }
    instructions++;
    auto flag = flags_.find(i.address);
    // Placed right after the label, so that each way into the head sets the flag, by falling
    // through or by a jump.
    if (flag != flags_.end()) sljit_emit_op1(c_, SLJIT_MOV, SLJIT_MEM1(SLJIT_SP), flag->second, SLJIT_IMM, 1);
    const uint32_t op = i.word >> 24;
    bool done = false;
    // With inlining off each instruction goes through its handler and still gets its label and its
    // direct jumps.
    if (inline_on_ && op >= 0x08 && op <= 0xCA) {
      if (i.kind == kind_cond_branch || op == 0x08 || op == 0x0B) {
        if (inline_branch(i)) {
          inlined++;
          continue;
        }
      } else if (op == 0x09                                                                           ? inline_call(i)
                 : op == 0x0A                                                                         ? inline_ret(i)
                 : (op == 0x98 || op == 0x9A || op == 0xA0 || op == 0xA2 || op == 0xB0 || op == 0xB2) ? inline_multi(i)
                 : op >= 0x80                                                                         ? inline_memory(i)
                              : inline_plain(i)) {
        inlined++;
        done = true;
      }
    }
    if (!done && !handler_for(i.word)) {
      // Nothing to call (never for a decodable word): the interpreter runs it.
      mov32(f_ip(), imm(i.address));
      jump_exit();
      continue;
    }
    if (!done) {
      // ip is set to the following instruction before the call, so a handler that branches just
      // overwrites it.
      store_pip_ip(i.address + i.length);
      call_handler(i);
      check_icount();
    }
    flow(i, !done);
  }
  // By now each label exists. `good` was tested before a jump was added here, so the lookup finds
  // its entry.
  for (auto& [j, x] : pending_) sljit_set_label(j, labels_.at(x));
  for (const stub& st : stubs_) {
    sljit_set_label(st.jump, sljit_emit_label(c_));
    // `store_pip_ip` takes pip from `cur_`, which must therefore be the instruction that made the
    // stub and not the last one emitted.
    cur_ = st.pip;
    store_pip_ip(st.ip);
    jump_exit();
  }
  return sljit_get_compiler_error(c_) == SLJIT_SUCCESS;
}

}  // namespace

// The runtime is changed only after the code has been generated; on an earlier failure it keeps
// its previous code, table and program. No native code of this runtime may be running, since
// success frees the old block.
bool build_native(runtime& rt, read_fn read, const void* ctx, uint32_t size, const hints& h, native_stats* stats) {
  const auto start = std::chrono::steady_clock::now();
  if (!rt.device || !read) return false;
  std::shared_ptr<const program> prog;
  try {
    prog = std::make_shared<const program>(analyse([read, ctx](uint32_t a) { return read(ctx, a); }, size, h));
  } catch (...) {
    return false;
  }
  sljit_compiler* c = rec::jit_new_compiler();
  if (!c) return false;
  // Setting this environment variable, to whatever value, turns inline translation off.
  const bool inline_on = std::getenv("ZK2_REC_CALLS") == nullptr;
  std::vector<void*> table;
  void* code = nullptr;
  native_stats st;
  try {
    // Sized before the emitter takes the buffer's address. The entries are filled in only after
    // generation, which is early enough because the code reads them when it runs.
    table.assign(runtime::table_size, nullptr);
    emitter e(c, *prog, rt, inline_on, table.data());
    if (e.emit()) code = rec::jit_generate(c);
    if (code) {
      st.instruction_count = e.instructions;
      st.inline_count = e.inlined;
      st.code_bytes = sljit_get_generated_code_size(c);
      e.fill_table(table);
    }
  } catch (...) {
    // The code may exist already when filling the table throws, so it is freed here and the
    // function reports failure.
    if (code) free_native(code);
    code = nullptr;
  }
  sljit_free_compiler(c);
  if (!code) return false;

  free_native(rt.native_code);
  rt.native_code = code;
  rt.native_entry = reinterpret_cast<runtime::entry_fn>(code);
  // Moving the vector hands over its buffer, so the table address built into the code stays valid;
  // a copy would break it.
  rt.native_table = std::move(table);
  // Shared ownership keeps the spin loops alive that the code refers to by address.
  rt.prog = prog;
  rt.read_word = read;
  rt.read_ctx = ctx;
  // The caller may pass the runtime's own hints, in which case there is nothing to copy.
  if (&rt.hints != &h) rt.hints = h;
  rt.rom_size = size;
  st.function_count = prog->functions.size();
  st.build_ms =
      double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count()) /
      1e6;
  rt.enabled_fns = st.function_count;
  rt.enabled_insns = st.instruction_count;
  rt.disabled_insns = 0;
  if (stats) *stats = st;
  return true;
}

}  // namespace i960rec
