// Intel 80960 KA/KB interpreter core.
//
// Register groups that run past r31 (a pair at r31, movq from g14, ...) wrap
// to r0, so nothing outside the register file is touched. Integer division
// by zero and -2^31 / -1 give fixed results (a zero quotient, the dividend as
// the remainder; -2^31 wraps) and the program goes on: nothing here can trap
// the host.
//
// The whole processor state lives in the standard-layout record i960_state,
// which the core derives from, so native code can reach every field at a
// fixed offset (offsetof(i960_state, ...)).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "cpu/common/cpu_device.h"
#include "cpu/common/tarv_bus32.h"

struct i960_state {
  // A multi-word load or store that stalled part-way.
  uint32_t burst_address;  // address of the word at which it stopped
  uint32_t burst_reg;      // first register of the group
  int32_t burst_index;     // next word to transfer
  int32_t burst_count;     // words in the group (2, 3 or 4)
  bool burst_active;
  bool burst_store;
  // Set by the bus during an access that cannot complete now.
  bool stalled;
  // r0-r15 locals (r0 pfp, r1 sp, r2 rip), r16-r31 globals g0-g15 (g15 fp).
  uint32_t regs[32];
  uint32_t frame_cache[4][16];
  uint32_t frame_cache_addr[4];
  int32_t frame_depth;
  double fpr[4];
  uint32_t sat, prcb, pc, ac, ip, pip;
  uint32_t icr;  // byte n: vector of input line n (0: none)
  int32_t irq_pending, irq_vector, irq_priority;
  int8_t line_state[4];
  int32_t icount;
};
static_assert(std::is_standard_layout_v<i960_state>);

class i960_cpu_device : public cpu_device, public i960_state {
 public:
  // Register numbers.
  enum : int { R_PFP = 0, R_SP = 1, R_RIP = 2, R_G0 = 16, R_G14 = 30, R_FP = 31 };

  i960_cpu_device(const machine_config* config, const char* tag, cpu_device* owner, uint32_t clock);

  void device_start() override;
  void device_reset() override;
  void execute_run() override;
  void execute_set_input(int line, int state) override;
  space_config_vector memory_space_config() const override;
  void state_string_export(const device_state_entry& entry, std::string& text) const override;
  std::unique_ptr<util::disasm_interface> create_disassembler() override;

  // One instruction; ip already points past w.
  void execute_op(uint32_t w);
  // The same for an instruction whose opcode OP (and, in the REG format,
  // sub-opcode SUB) is fixed when the code is compiled: the interpreter's
  // own steps without its decoding (for native code's handlers). The
  // floating-point rows have execute_fp_fixed.
  template <uint32_t OP, uint32_t SUB>
  void execute_fixed(uint32_t w);
  template <uint32_t OP, uint32_t SUB>
  void execute_fp_fixed(uint32_t w);
// X(op, sub) for the 16 sub-opcodes of a REG row (the fixed opcodes' instances).
// clang-format off
#define I960_EACH_SUB(X, op) \
  X(op, 0) X(op, 1) X(op, 2) X(op, 3) X(op, 4) X(op, 5) X(op, 6) X(op, 7) \
  X(op, 8) X(op, 9) X(op, 10) X(op, 11) X(op, 12) X(op, 13) X(op, 14) X(op, 15)
  // clang-format on
  // Finishes the recorded multi-word access (w is the instruction fetched again).
  void execute_burst_stall_op(uint32_t w);
  // Effective address of a MEM instruction; steps ip over a displacement word.
  uint32_t get_ea(uint32_t w);
  void burst_stall_save(uint32_t address, uint32_t reg, int32_t index, int32_t count, bool store);

  // Bus helpers.
  uint32_t i960_read_dword_unaligned(uint32_t a);
  uint32_t i960_read_dword_unaligned_flags(uint32_t a, uint16_t& flags);
  uint16_t i960_read_word_unaligned(uint32_t a);
  void i960_write_dword_unaligned(uint32_t a, uint32_t v);
  uint16_t i960_write_dword_unaligned_flags(uint32_t a, uint32_t v);
  void i960_write_word_unaligned(uint32_t a, uint16_t v);

  // Operand access (the instruction word is the only decoding input).
  uint32_t get_1_ri(uint32_t op) const { return (op & 0x800) ? (op & 31) : regs[op & 31]; }
  uint32_t get_2_ri(uint32_t op) const { return (op & 0x1000) ? ((op >> 14) & 31) : regs[(op >> 14) & 31]; }
  uint64_t get_2_ri64(uint32_t op) const;
  void set_ri(uint32_t op, uint32_t v);
  void set_ri2(uint32_t op, uint32_t low, uint32_t high);
  void set_ri64(uint32_t op, uint64_t v);
  double get_1_rif(uint32_t op) const;
  double get_2_rif(uint32_t op) const;
  double get_1_rifl(uint32_t op) const;
  double get_2_rifl(uint32_t op) const;
  void set_rif(uint32_t op, double x);
  void set_rifl(uint32_t op, double x);
  uint32_t get_1_ci(uint32_t op) const { return (op & 0x2000) ? ((op >> 19) & 31) : regs[(op >> 19) & 31]; }
  uint32_t get_2_ci(uint32_t op) const { return regs[(op >> 14) & 31]; }
  static int32_t get_disp(uint32_t op) { return int32_t(((op & 0xFFFFFF) ^ 0x800000) - 0x800000) - 4; }
  static int32_t get_disp_s(uint32_t op) { return int32_t(((op & 0x1FFF) ^ 0x1000) - 0x1000) - 4; }

  // Condition-code helpers shared with native code.
  void set_cc(uint32_t cc) { ac = (ac & ~7u) | cc; }
  void cmp_s(int32_t a, int32_t b) { set_cc(a < b ? 4 : a == b ? 2 : 1); }
  void cmp_u(uint32_t a, uint32_t b) { set_cc(a < b ? 4 : a == b ? 2 : 1); }
  void concmp_s(int32_t a, int32_t b) { set_cc(a <= b ? 2 : 1); }
  void concmp_u(uint32_t a, uint32_t b) { set_cc(a <= b ? 2 : 1); }
  void cmp_d(double a, double b);
  void bxx(uint32_t op, uint32_t mask);
  void bxx_s(uint32_t op, uint32_t mask);
  void test(uint32_t op, uint32_t mask);
  void fxx(uint32_t op, uint32_t mask);
  double round_to_int(double x) const;

  // Calls, returns, interrupts, IAC messages.
  void do_call(uint32_t target, int type, uint32_t stack);
  void do_ret();
  void do_ret_0();
  void take_interrupt(int vector, int level);
  void check_pending_irqs();
  void check_immediate_irqs();
  void send_iac(uint32_t address);
  void flushreg();
  void calls(uint32_t n);

  // Called between instructions when a slice's budget is spent: true when
  // the owner has given the core a new slice to run at once (budget set),
  // without leaving execute_run. Empty: the slice ends.
  bool (*slice_over)(void* owner) = nullptr;
  void* slice_over_owner = nullptr;
  bool next_slice() { return slice_over && slice_over(slice_over_owner); }

  // Floating point: the REG bytes 67 (4-7), 68, 69, 6C, 6D, 6E, 78, 79.
  void execute_fp(uint32_t op);

  // 80-bit extended reals: significand and the sign/exponent word.
  struct extended {
    uint64_t significand;
    uint16_t sign_exp;
  };
  static extended to_extended(double x);
  static double from_extended(const extended& e);

 protected:
  [[noreturn]] void unhandled(uint32_t op);
  [[noreturn]] void fault_stop();
  [[gnu::always_inline]] inline void step_op(uint32_t w);
  [[gnu::always_inline]] inline void step_fp(uint32_t w);
  [[gnu::always_inline]] inline uint32_t ea(uint32_t w);
  [[noreturn]] void fatal(const char* format, uint32_t a);
  void save_locals();
  void restore_locals();
  void multi_load(uint32_t w, int n, uint32_t base);
  void multi_store(uint32_t w, int n, uint32_t base);

  tarv_bus32* fetch_bus = nullptr;
  tarv_bus32* data_bus = nullptr;
  address_space_config program_config{"program", 32, 32};
};

class i80960ka_device : public i960_cpu_device {
 public:
  i80960ka_device(const machine_config* config, const char* tag, cpu_device* owner, uint32_t clock)
      : i960_cpu_device(config, tag, owner, clock) {}
};

class i80960kb_device : public i960_cpu_device {
 public:
  i80960kb_device(const machine_config* config, const char* tag, cpu_device* owner, uint32_t clock)
      : i960_cpu_device(config, tag, owner, clock) {}
};

namespace i960rec {
struct runtime;
}

// The board's i960: every slice runs under a trap so that a fatal error stops
// this CPU for good (until the next reset); with a native runtime installed
// the slice is handed to it.
class i960_device : public i80960kb_device {
 public:
  i960_device(const machine_config* config, const char* tag, cpu_device* owner, uint32_t clock)
      : i80960kb_device(config, tag, owner, clock) {}

  void device_reset() override;
  void execute_run() override;
  // The run without the trap and the stopped check.
  void run_trapped();
  // The whole state as 131 words.
  void state_words(std::vector<uint32_t>& out) const;
  // For the board's power-on: clears stopped, the stalled multi-word access,
  // the recorded immediate interrupt and the frame cache with its addresses.
  void power_on_clear();

  // Set when a fatal error ended a run; cleared by device_reset.
  bool stopped = false;
  // Native runtime, not owned; null runs the interpreter.
  i960rec::runtime* runtime = nullptr;
  // Runs one slice of native code; installed by the native runtime's library.
  static inline void (*native_execute)(i960rec::runtime&, i960_device&) = nullptr;
};
