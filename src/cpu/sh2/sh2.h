// Hitachi SH-2 interpreter: the instruction set (sh_common_execution) and the
// CPU frame around it (cpu): the core state record, memory access through an
// abstract bus, the execution loop with delay slots and interrupt checks,
// debugging hooks, the native-code hook, the interrupt and NMI inputs,
// exception entry, reset and sleep. sh7604.h adds the on-chip modules.
//
// Nothing here can trap the host or fail: illegal opcodes take the
// illegal-instruction exception, unmapped addresses are the bus's business.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace sh2 {

// The memory bus of one SH-2. Values travel in the SH-2's big-endian order,
// already assembled; alignment is the bus's business. A bus may take wait
// cycles from the calling CPU's icount during an access.
class bus {
 public:
  virtual ~bus() = default;
  virtual uint8_t read8(uint32_t address) = 0;
  virtual uint16_t read16(uint32_t address) = 0;
  virtual uint32_t read32(uint32_t address) = 0;
  virtual void write8(uint32_t address, uint8_t value) = 0;
  virtual void write16(uint32_t address, uint16_t value) = 0;
  virtual void write32(uint32_t address, uint32_t value) = 0;
  // The vector the device interrupting at `level` supplies; called once for
  // each accepted external interrupt, so it also serves as the acknowledge.
  virtual int irq_vector(int level) = 0;
  // Optional: plain memory that the CPU may read at `address` (fetches and
  // data reads) without calling the read operations: reads there have no
  // side effect and cost no wait. Returns its bytes (big-endian, live, valid
  // for the bus's life) and the address range [base, base + size) they
  // hold; null when every read at that address must go through the bus.
  virtual const uint8_t* plain_block(uint32_t address, uint32_t& base, uint32_t& size) { return nullptr; }
};

// A bus whose accesses of every size go through one read and one write
// (1, 2 or 4 bytes; values right-aligned).
class sized_bus : public bus {
 public:
  virtual uint32_t rd(uint32_t address, int size) = 0;
  virtual void wr(uint32_t address, uint32_t value, int size) = 0;
  uint8_t read8(uint32_t a) override { return uint8_t(rd(a, 1)); }
  uint16_t read16(uint32_t a) override { return uint16_t(rd(a, 2)); }
  uint32_t read32(uint32_t a) override { return rd(a, 4); }
  void write8(uint32_t a, uint8_t v) override { wr(a, v, 1); }
  void write16(uint32_t a, uint16_t v) override { wr(a, v, 2); }
  void write32(uint32_t a, uint32_t v) override { wr(a, v, 4); }
};

// The register record that the interpreter and native code share. Native
// code reaches its fields at fixed offsets (offsetof).
struct core_state {
  uint32_t PC, PR, SR, MACH, MACL;
  uint32_t R[16];
  uint32_t pending_irq;        // bit n set while interrupt line n is asserted
  uint32_t pending_nmi;        // 0 or 1
  int32_t internal_irq_level;  // the on-chip request's priority; -1 none
  int32_t icount;              // cycles left in the running slice
  uint8_t sleep_mode;          // 0 awake, 1 asleep, 2 woken
  uint32_t GBR, VBR;
  uint32_t delay;  // target of a pending delayed branch; 0 none
};
static_assert(std::is_standard_layout_v<core_state>);

class cpu;

// Runs whole slices of a CPU in native code instead of the interpreter loop.
class dovivailer {
 public:
  virtual ~dovivailer() = default;
  virtual void execute(cpu& c) = 0;
};

// Called before an instruction with (user, CPU, its address, its opcode).
using hook_fn = void (*)(void* user, cpu& c, uint32_t pc, uint16_t opcode);

// SR bits.
inline constexpr uint32_t SR_T = 0x001, SR_S = 0x002, SR_I = 0x0F0, SR_Q = 0x100, SR_M = 0x200, SR_MASK = 0x3F3;

// The instruction set. Every handler works on the state record directly;
// the group decoders run the common ones in place.
class sh_common_execution {
 public:
  explicit sh_common_execution(sh2::bus& b) : mem(&b) {}
  virtual ~sh_common_execution() = default;
  sh_common_execution(const sh_common_execution&) = delete;
  sh_common_execution& operator=(const sh_common_execution&) = delete;

  core_state st{};
  // Set when pending interrupts must be looked at after this instruction.
  uint32_t test_irq = 0;
  // Applied to addresses below 0x10000000 and in 0x20000000-0x2FFFFFFF.
  uint32_t address_mask = 0xC7FFFFFF;
  sh2::bus* mem;

  // Data accesses, with the address folding of the data side. Aligned reads
  // inside the last plain block the bus offered take the bytes directly.
  uint32_t data_address(uint32_t a) const { return (a & 0xD0000000) ? a : (a & address_mask); }
  uint8_t read_byte(uint32_t a) {
    a = data_address(a);
    const uint32_t offset = a - read_block.base;
    return offset < read_block.size ? read_block.ptr[offset] : uint8_t(read_slow(a, 1));
  }
  uint16_t read_word(uint32_t a) {
    a = data_address(a);
    const uint32_t offset = a - read_block.base;
    if (offset < read_block.size && !(a & 1)) return uint16_t(read_block.ptr[offset] << 8 | read_block.ptr[offset + 1]);
    return uint16_t(read_slow(a, 2));
  }
  uint32_t read_long(uint32_t a) {
    a = data_address(a);
    const uint32_t offset = a - read_block.base;
    if (offset < read_block.size && !(a & 3)) {
      const uint8_t* p = read_block.ptr + offset;
      return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    return read_slow(a, 4);
  }
  void write_byte(uint32_t a, uint8_t v) { mem->write8(data_address(a), v); }
  void write_word(uint32_t a, uint16_t v) { mem->write16(data_address(a), v); }
  void write_long(uint32_t a, uint32_t v) { mem->write32(data_address(a), v); }
  // Instruction fetches fold every address up to 0x3FFFFFFF.
  uint16_t fetch(uint32_t pc) {
    const uint32_t a = pc <= 0x3FFFFFFF ? (pc & address_mask) : pc;
    const uint32_t offset = a - fetch_block.base;
    if (offset < fetch_block.size && !(a & 1))
      return uint16_t(fetch_block.ptr[offset] << 8 | fetch_block.ptr[offset + 1]);
    return uint16_t(fetch_slow(a));
  }

  // A plain block the bus offered: size is 3 short of it, so that every
  // access of up to 4 bytes at an offset below size lies inside.
  struct block {
    const uint8_t* ptr = nullptr;
    uint32_t base = 0, size = 0;
  };
  block fetch_block, read_block;
  uint32_t read_slow(uint32_t a, int size);
  uint32_t fetch_slow(uint32_t a);

  // The free-running timer's capture input (the SH7604 has one).
  virtual void set_frt_input(int level) {}

  // Executes one instruction. PC already holds the next instruction's
  // address (or the branch target when this one runs in a delay slot).
  void execute_one(uint16_t op);

  // Line 0xF; the other lines are decoded once, into execute_one's table.
  virtual void execute_one_f000(uint16_t op) = 0;

  // A long onto the stack of register n (decremented first), and off the
  // stack of register m (incremented after).
  void push(uint32_t n, uint32_t v) {
    st.R[n] -= 4;
    write_long(st.R[n], v);
  }
  uint32_t pop(uint32_t m) {
    const uint32_t v = read_long(st.R[m]);
    st.R[m] += 4;
    return v;
  }

  // The instructions that need the exception machinery (cpu has them).
  virtual void RTE() = 0;
  virtual void LDCSR(uint16_t op) = 0;
  virtual void LDCMSR(uint16_t op) = 0;
  virtual void TRAPA(uint16_t op) = 0;
  virtual void ILLEGAL(uint16_t op) = 0;

  // ---- the handlers (m, n: register numbers; d: displacement; i: immediate)
  // line 0
  void STCSR(uint32_t n);
  void BSRF(uint32_t m);
  void MOVBS0(uint32_t m, uint32_t n);
  void MOVWS0(uint32_t m, uint32_t n);
  void MOVLS0(uint32_t m, uint32_t n);
  void MULL(uint32_t m, uint32_t n);
  void CLRT();
  void NOP();
  void STSMACH(uint32_t n);
  void RTS();
  void MOVBL0(uint32_t m, uint32_t n);
  void MOVWL0(uint32_t m, uint32_t n);
  void MOVLL0(uint32_t m, uint32_t n);
  void MAC_L(uint32_t m, uint32_t n);
  void STCGBR(uint32_t n);
  void SETT();
  void DIV0U();
  void STSMACL(uint32_t n);
  void SLEEP();
  void STCVBR(uint32_t n);
  void BRAF(uint32_t m);
  void CLRMAC();
  void MOVT(uint32_t n);
  void STSPR(uint32_t n);
  // line 4 (for the loads, m is the register in bits 8-11)
  void SHLL(uint32_t n);
  void SHAL(uint32_t n);
  void SHLR(uint32_t n);
  void STSMMACH(uint32_t n);
  void STCMSR(uint32_t n);
  void ROTL(uint32_t n);
  void ROTR(uint32_t n);
  void LDSMMACH(uint32_t m);
  void SHLL2(uint32_t n);
  void SHLR2(uint32_t n);
  void LDSMACH(uint32_t m);
  void JSR(uint32_t m);
  void MAC_W(uint32_t m, uint32_t n);
  void DT(uint32_t n);
  void CMPPZ(uint32_t n);
  void STSMMACL(uint32_t n);
  void STCMGBR(uint32_t n);
  void CMPPL(uint32_t n);
  void LDSMMACL(uint32_t m);
  void LDCMGBR(uint32_t m);
  void SHLL8(uint32_t n);
  void SHLR8(uint32_t n);
  void LDSMACL(uint32_t m);
  void TAS(uint32_t n);
  void LDCGBR(uint32_t m);
  void SHAR(uint32_t n);
  void STSMPR(uint32_t n);
  void STCMVBR(uint32_t n);
  void ROTCL(uint32_t n);
  void ROTCR(uint32_t n);
  void LDSMPR(uint32_t m);
  void LDCMVBR(uint32_t m);
  void SHLL16(uint32_t n);
  void SHLR16(uint32_t n);
  void LDSPR(uint32_t m);
  void JMP(uint32_t m);
  void LDCVBR(uint32_t m);
  // line 2
  void MOVBS(uint32_t m, uint32_t n);
  void MOVWS(uint32_t m, uint32_t n);
  void MOVLS(uint32_t m, uint32_t n);
  void MOVBM(uint32_t m, uint32_t n);
  void MOVWM(uint32_t m, uint32_t n);
  void MOVLM(uint32_t m, uint32_t n);
  void DIV0S(uint32_t m, uint32_t n);
  void TST(uint32_t m, uint32_t n);
  void AND(uint32_t m, uint32_t n);
  void XOR(uint32_t m, uint32_t n);
  void OR(uint32_t m, uint32_t n);
  void CMPSTR(uint32_t m, uint32_t n);
  void XTRCT(uint32_t m, uint32_t n);
  void MULU(uint32_t m, uint32_t n);
  void MULS(uint32_t m, uint32_t n);
  // line 3
  void CMPEQ(uint32_t m, uint32_t n);
  void CMPHS(uint32_t m, uint32_t n);
  void CMPGE(uint32_t m, uint32_t n);
  void DIV1(uint32_t m, uint32_t n);
  void DMULU(uint32_t m, uint32_t n);
  void CMPHI(uint32_t m, uint32_t n);
  void CMPGT(uint32_t m, uint32_t n);
  void SUB(uint32_t m, uint32_t n);
  void SUBC(uint32_t m, uint32_t n);
  void SUBV(uint32_t m, uint32_t n);
  void ADD(uint32_t m, uint32_t n);
  void DMULS(uint32_t m, uint32_t n);
  void ADDC(uint32_t m, uint32_t n);
  void ADDV(uint32_t m, uint32_t n);
  // line 6
  void MOVBL(uint32_t m, uint32_t n);
  void MOVWL(uint32_t m, uint32_t n);
  void MOVLL(uint32_t m, uint32_t n);
  void MOV(uint32_t m, uint32_t n);
  void MOVBP(uint32_t m, uint32_t n);
  void MOVWP(uint32_t m, uint32_t n);
  void MOVLP(uint32_t m, uint32_t n);
  void NOT(uint32_t m, uint32_t n);
  void SWAPB(uint32_t m, uint32_t n);
  void SWAPW(uint32_t m, uint32_t n);
  void NEGC(uint32_t m, uint32_t n);
  void NEG(uint32_t m, uint32_t n);
  void EXTUB(uint32_t m, uint32_t n);
  void EXTUW(uint32_t m, uint32_t n);
  void EXTSB(uint32_t m, uint32_t n);
  void EXTSW(uint32_t m, uint32_t n);
  // line 8 (MOVBS4/MOVWS4: n in bits 4-7)
  void MOVBS4(uint32_t d, uint32_t n);
  void MOVWS4(uint32_t d, uint32_t n);
  void MOVBL4(uint32_t m, uint32_t d);
  void MOVWL4(uint32_t m, uint32_t d);
  void CMPIM(uint32_t i);
  void BT(uint32_t d);
  void BF(uint32_t d);
  void BTS(uint32_t d);
  void BFS(uint32_t d);
  // line C
  void MOVBSG(uint32_t d);
  void MOVWSG(uint32_t d);
  void MOVLSG(uint32_t d);
  void MOVBLG(uint32_t d);
  void MOVWLG(uint32_t d);
  void MOVLLG(uint32_t d);
  void MOVA(uint32_t d);
  void TSTI(uint32_t i);
  void ANDI(uint32_t i);
  void XORI(uint32_t i);
  void ORI(uint32_t i);
  void TSTM(uint32_t i);
  void ANDM(uint32_t i);
  void XORM(uint32_t i);
  void ORM(uint32_t i);
  // the lines decoded in place
  void MOVLS4(uint32_t m, uint32_t d, uint32_t n);
  void MOVLL4(uint32_t m, uint32_t d, uint32_t n);
  void ADDI(uint32_t i, uint32_t n);
  void MOVWI(uint32_t d, uint32_t n);
  void BRA(uint32_t d);
  void BSR(uint32_t d);
  void MOVLI(uint32_t d, uint32_t n);
  void MOVI(uint32_t i, uint32_t n);
};

// The CPU frame: exception entry, interrupt inputs, the execution loop.
class cpu : public sh_common_execution {
 public:
  explicit cpu(sh2::bus& b);

  // Native code for whole slices, or null.
  sh2::dovivailer* dovivailer = nullptr;
  // Called before every instruction while set (the result is not used).
  hook_fn step_hook = nullptr;
  void* step_hook_user = nullptr;
  // Called before an instruction whose address is in pc_hook_table: slot
  // (PC >> 1) & 63 holds one address; an empty slot holds 1.
  hook_fn pc_hook = nullptr;
  void* pc_hook_user = nullptr;
  uint32_t pc_hook_table[64];
  bool pc_hooks_on = false;
  // The vector of the on-chip request for this class's exception entry.
  uint32_t internal_irq_vector = 0;
  // The last levels given to the NMI line (64) and to lines 0-16.
  int8_t nmi_line = 0;
  int8_t irq_lines[17] = {};
  // Set inside execute_run: a line raised then (from within a bus access)
  // is only made pending and taken at the next instruction boundary.
  bool running = false;
  // Set when a fatal error stopped this CPU: it runs no more.
  bool stopped = false;

  // Runs one slice; st.icount holds the budget.
  void execute_run();
  // One instruction as the interpreter's loop runs it (for a dovivailer);
  // the second form with its opcode, fetched at `pc`, already known.
  void step();
  void step(uint32_t pc, uint16_t op);
  // The interpreter's loop, for a dovivailer: at least one instruction, then
  // on while budget is left and the PC lies outside [base, base + size).
  // The instructions it ran.
  uint64_t run_outside(uint32_t base, uint32_t size);
  // An input line changed: 64 is the NMI, n below 17 interrupt level n.
  void set_input(int line, int state);
  // Accepts an interrupt of `level` (16: the NMI) unless masked. The label
  // names the requesting site and has no effect.
  virtual void sh2_exception(const char* label, int level);
  // The loop's check of pending interrupts (the caller clears test_irq).
  void check_pending_irq(const char* label);
  // Power-on reset: PC and R15 from addresses 0 and 4.
  void reset();

  void execute_one_f000(uint16_t op) override;
  void RTE() override;
  void LDCSR(uint16_t op) override;
  void LDCMSR(uint16_t op) override;
  void TRAPA(uint16_t op) override;
  void ILLEGAL(uint16_t op) override;

 protected:
  // Pushes SR and PC, sets the mask and jumps through the vector.
  void take_exception(uint32_t vector, uint32_t mask_level);
  // The vectors of an accepted interrupt: the on-chip request's, and an
  // external one's given what the bus's acknowledge supplied (here the
  // auto-vector 64 + level / 2).
  virtual uint32_t on_chip_vector() const { return internal_irq_vector; }
  virtual uint32_t external_vector(int level, int supplied) const { return 64 + uint32_t(level) / 2; }
  // The highest level asking: external lines and the on-chip request.
  int pending_level() const;

 private:
  void run_fetched(uint32_t pc, uint32_t op);
  void plain_step();
  void run_plain();
  void run_hooked();
};

}  // namespace sh2
