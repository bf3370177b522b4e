// Motorola 68000, exact to the bus cycle. Every instruction and exception is
// a numbered state run by a start half (_df) and a resume half (_dp); a time
// slice may end after any bus access and the next one continues there.
//
// The handlers are generated at build time by tools/m68kgen from the step
// lists in tools/m68kgen/groups; this header declares them through
// m68000_handlers.inc in the build folder.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "cpu/common/cpu_device.h"

// The bus a board gives the core. Addresses are 24 bits with bit 0 clear;
// mem_mask 0xFFFF is a word, 0xFF00 the even byte, 0x00FF the odd byte.
// A bus may lower the core's counter (icount_ref) for wait cycles; when it
// cannot finish an access within the budget it sets the core's bus_retry,
// leaves the counter at 0 or below and returns: the access is repeated in
// the next slice.
class m68000_bus {
 public:
  virtual ~m68000_bus() = default;
  // space: 0 data, 1 program, 2 CPU space (interrupt acknowledge).
  virtual uint16_t read(int space, uint32_t address, uint16_t mem_mask) = 0;
  virtual void write(uint32_t address, uint16_t data, uint16_t mem_mask) = 0;
  // A word without waits and without the retry protocol (the core never calls it).
  virtual uint16_t read_direct(uint32_t address) = 0;
};

// One bus seen through one space number.
struct m68000_space {
  m68000_bus* bus;
  int space;
};

// What the generator knows of each described state (for tests and tools).
struct m68000_state_info {
  int state;
  const char* name;
  const char* form;
  uint16_t value, mask;
  int cycles;       // total with a bus that adds no wait, -1 when not given
  const char* seq;  // access sequence in the np/nr/nw/... notation
  int max_substate;
};

class m68000_device : public cpu_device {
 public:
  using handler = void (m68000_device::*)();

  m68000_device(m68000_bus& bus, uint32_t clock);
  ~m68000_device() override;

  void device_start() override;
  void device_reset() override;
  uint32_t max_instruction_cycles() const override { return 158; }
  void execute_run() override;
  void execute_set_input(int line, int state) override;

  void init_decode_table();
  // Fills a 65,536-entry table from {value, mask, state} rows ended by a
  // mask of 0; every opcode starts as 6 and the first row to match keeps it.
  static void build_decode_table(const uint16_t (*packed)[3], std::vector<uint16_t>& table);
  void update_user_super() { sp_index = (sr & 0x2000) ? 16 : 15; }
  void update_interrupt();
  void set_ftu_const();
  void start_interrupt_vector_lookup();
  void end_interrupt_vector_lookup();
  // Called by a bus during an access: the running state suspends right
  // after it and the loop acts on the reason (1: bus error).
  void abort_access(uint32_t reason);
  void do_post_run();

  // ---- the frame's fields
  m68000_space data_space, program_space, cpu_space;
  std::vector<uint16_t> decode_table;
  const handler* handlers_df = nullptr;
  const handler* handlers_dp = nullptr;
  std::function<void(int)> reset_output;
  uint32_t curpc = 0;
  int32_t overrun = 0;
  int32_t post_run_reason = 0, post_run_icount = 0;
  uint32_t irq_lines = 0, irq_level = 0;
  uint32_t level7_latch = 0;
  bool level7_via_line32 = false;
  uint32_t vector_address = 0;
  uint16_t error_status = 0;
  // Set when a fatal error left a run, or a run found a state it cannot
  // resume: the core runs no more until device_reset.
  bool stopped = false;
  // Whether inst_state, inst_substate and the states queued in next_state
  // and irq_request are in the state table (checked at every run).
  bool resume_point_ok() const;
  bool stop_idle_rest() const;
  // True while the core only repeats a STOP that nothing wakes (no
  // interrupt above the mask, no hook): a run then counts cycles and
  // nothing else, and idle_run(n) does what execute_run would for n.
  bool stop_idle() const {
    return inst_state == stop_state && inst_substate == 0 && next_state == 0 && irq_request == 0 && stop_idle_rest();
  }
  void idle_run(int32_t n);
  uint16_t stop_state = 0xFFFF;  // STOP's state in the decode table

  // ---- the fields the handlers share
  uint32_t regs[17] = {};  // D0-D7, A0-A6, USP, SSP
  uint32_t sp_index = 15;
  uint32_t pc = 0, au = 0, at = 0, aob = 0, dt = 0;
  uint16_t irc = 0, ir = 0, ird = 0, opcode = 0, sr = 0, ftu = 0;
  uint16_t edb = 0, dbin = 0, dbout = 0;
  uint16_t alu_out = 0, alu_ccr = 0, alu_hi = 0;
  uint16_t access_status = 0;
  uint8_t bit_number = 0;
  uint32_t bit_upper = 0;
  // Latches of the later instruction groups (MOVEM, RTE, MULU/DIVU, the
  // shifts, the conditions), kept here so every group shares one list.
  uint16_t alu_ext = 0;
  uint32_t cond_latch = 0;
  uint16_t movem_mask = 0;
  uint32_t movem_index = 0;
  uint16_t new_sr = 0;
  uint16_t quotient_word = 0, divisor_abs = 0;
  uint32_t loop_done = 0;
  int32_t icount = 0;
  uint16_t inst_state = 0, inst_substate = 0;
  uint32_t next_state = 0, irq_request = 0;

  static const handler s_handlers_df[1535];
  static const handler s_handlers_dp[1535];
  static const uint16_t s_packed_decode_table[][3];
  // Ends with an entry whose state is -1.
  static const m68000_state_info s_state_info[];

  // ---- the handlers (generated)
#include "m68000_handlers.inc"

  // ---- small helpers the generated steps use
  uint32_t& dx() { return regs[(opcode >> 9) & 7]; }
  uint32_t& dy() { return regs[opcode & 7]; }
  uint32_t areg(unsigned r) const { return r == 7 ? sp_index : r + 8; }
  uint32_t& ax() { return regs[areg((opcode >> 9) & 7)]; }
  uint32_t& ay() { return regs[areg(opcode & 7)]; }
  uint32_t& ssp() { return regs[16]; }
  // Address step of (An)+ and -(An) for a byte: 2 through A7.
  uint32_t byte_step_y() const { return (opcode & 7) == 7 ? 2 : 1; }
  // d8(An,Xn) and d8(PC,Xn): displacement plus index from an extension word.
  uint32_t index_of(uint16_t ext) const {
    uint32_t x = regs[(ext & 0x8000) ? areg((ext >> 12) & 7) : ((ext >> 12) & 7)];
    if (!(ext & 0x0800)) x = sext16(uint16_t(x));
    return sext8(uint8_t(ext)) + x;
  }
  static uint32_t sext8(uint8_t v) { return uint32_t(int32_t(int8_t(v))); }
  static uint32_t sext16(uint16_t v) { return uint32_t(int32_t(int16_t(v))); }

  // Flags of the logical operations: N and Z from the result, V and C clear.
  void logic_flags_b(uint32_t v) { set_nz((v & 0x80) != 0, (v & 0xFF) == 0); }
  void logic_flags_w(uint32_t v) { set_nz((v & 0x8000) != 0, (v & 0xFFFF) == 0); }
  // Second pass of a long: N from the high word, Z kept only if it is 0 too.
  void logic_flags_hi(uint32_t hi) { set_nz((hi & 0x8000) != 0, (sr & 4) && (hi & 0xFFFF) == 0); }
  void set_nz(bool n, bool z) {
    alu_ccr = uint16_t((sr & 0x10) | (n ? 8 : 0) | (z ? 4 : 0));
    sr = uint16_t((sr & ~0x0F) | (alu_ccr & 0x0F));
  }
  void set_z(bool z) { sr = uint16_t((sr & ~4) | (z ? 4 : 0)); }
  // The add and subtract passes (m68000_alu.h): b - a or b + a (with the C
  // of alu_ccr for the c forms), into alu_out and alu_ccr only.
  void alu_sub8(uint32_t a, uint32_t b);
  void alu_sub16(uint32_t a, uint32_t b);
  void alu_subc16(uint32_t a, uint32_t b);
  void alu_add8(uint32_t a, uint32_t b);
  void alu_add16(uint32_t a, uint32_t b);
  void alu_addc16(uint32_t a, uint32_t b);
  // A write of the whole SR.
  void write_sr(uint16_t v) {
    sr = uint16_t(v & 0xA71F);
    update_user_super();
    update_interrupt();
  }

  // One bus access at aob. A word access at an odd address makes no bus
  // cycle: the state raises an address error after the budget test.
  void read_word(const m68000_space& s) {
    if (!(aob & 1)) edb = s.bus->read(s.space, aob & 0xFFFFFE, 0xFFFF);
  }
  void read_byte(const m68000_space& s) {
    uint16_t v = s.bus->read(s.space, aob & 0xFFFFFE, (aob & 1) ? 0x00FF : 0xFF00);
    edb = (aob & 1) ? uint16_t(v & 0xFF) : uint16_t(v >> 8);
  }
  void write_word() {
    if (!(aob & 1)) data_space.bus->write(aob & 0xFFFFFE, dbout, 0xFFFF);
  }
  void write_byte() { data_space.bus->write(aob & 0xFFFFFE, dbout, (aob & 1) ? 0x00FF : 0xFF00); }
  // Budget test after an access: charges 4; when the budget is spent,
  // records where to continue (refused: repeat, else: after) and says stop.
  bool stop_after(uint16_t refused, uint16_t done) {
    int32_t c = icount;
    icount = c - 4;
    if (c - 4 > 0) return false;
    if (bus_retry) {
      bus_retry = 0;
      icount = c;
      inst_substate = refused;
    } else {
      inst_substate = done;
    }
    return true;
  }
  // Odd-address test of a word access. The reset, bus-error and
  // address-error sequences halt instead (their accesses carry 0x20).
  bool odd_fault(bool halt) {
    if (!(aob & 1)) return false;
    icount -= 4;
    inst_state = halt ? 3 : 2;
    inst_substate = 0;
    return true;
  }
  // The end of a state: choose the next one.
  void finish(bool ftu_const, bool trace) {
    if (ftu_const) set_ftu_const();
    inst_state = next_state ? uint16_t(next_state) : decode_table[ird];
    // An interrupt taken here clears T itself; the trace request would
    // overwrite its level, so it is made only for the other states.
    if (trace && (sr & 0x8000) && inst_state != 4) next_state = 5;
    inst_substate = 0;
  }
};

#include "cpu/m68000/m68000_alu.h"
