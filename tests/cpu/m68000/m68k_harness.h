// Test machine for the 68000 core: a flat 16 MB bus that logs every access
// and can refuse one, a way to put the core at an instruction boundary, a
// runner for one instruction (with the exception states it hands over to),
// and the resume check: the same case cut after every access, and with each
// access refused once, must end exactly as the uncut run.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "cpu/m68000/m68000.h"

namespace m68k_test {

// Runs the handler of `state` from one of the two tables. The handler is
// copied out first: GCC 12's bounds check reads an uninitialised temporary
// when a member pointer is called straight out of a sized array.
template <size_t N>
inline void call_state(m68000_device& c, const m68000_device::handler (&table)[N], unsigned state) {
  const m68000_device::handler h = table[state];
  (c.*h)();
}

struct access {
  char kind = 'r';  // 'r' read, 'w' write
  int space = 0;    // reads only
  uint32_t address = 0;
  uint16_t data = 0;  // written word, or the word returned
  uint16_t mask = 0;
  uint32_t pc = 0;  // the core's pc during the access
  bool operator==(const access& o) const {
    return kind == o.kind && space == o.space && address == o.address && data == o.data && mask == o.mask && pc == o.pc;
  }
};

inline std::string describe(const access& a) {
  char buf[64];
  if (a.kind == 'r')
    snprintf(buf, sizeof buf, "r%d %06X %04X/%04X", a.space, a.address, a.data, a.mask);
  else
    snprintf(buf, sizeof buf, "w  %06X %04X/%04X", a.address, a.data, a.mask);
  return buf;
}

// Memory is a pattern (fill) under the bytes written; fill gives 0 when empty.
class bus : public m68000_bus {
 public:
  std::unordered_map<uint32_t, uint8_t> bytes;
  std::function<uint8_t(uint32_t)> fill;
  std::vector<access> log;
  m68000_device* cpu = nullptr;
  int refuse_call = -1;  // this call (0 = the first) is refused once
  int calls = 0;
  int wait_cycles = 0;  // charged on every access
  int lost = 0;         // cycles a refusal took from the slice
  // As the boards' buses do: one wait cycle per access, charged once; when
  // it exhausts the budget the access is refused and repeated later.
  bool board_wait = false;
  bool wait_charged = false;

  uint8_t peek(uint32_t a) const {
    a &= 0xFFFFFF;
    auto it = bytes.find(a);
    if (it != bytes.end()) return it->second;
    return fill ? fill(a) : 0;
  }
  void poke(uint32_t a, uint8_t v) { bytes[a & 0xFFFFFF] = v; }
  uint16_t peek16(uint32_t a) const { return uint16_t(peek(a) << 8 | peek(a + 1)); }
  uint32_t peek32(uint32_t a) const { return uint32_t(peek16(a)) << 16 | peek16(a + 2); }
  void poke16(uint32_t a, uint16_t v) {
    poke(a, uint8_t(v >> 8));
    poke(a + 1, uint8_t(v));
  }
  void poke32(uint32_t a, uint32_t v) {
    poke16(a, uint16_t(v >> 16));
    poke16(a + 2, uint16_t(v));
  }

  bool refuse() {
    if (board_wait) {
      if (!wait_charged) {
        wait_charged = true;
        *cpu->icount_ref -= 1;
        if (*cpu->icount_ref <= 0) {
          cpu->bus_retry = 1;
          calls++;
          return true;
        }
      }
      wait_charged = false;
    }
    if (calls++ != refuse_call) return false;
    cpu->bus_retry = 1;
    if (*cpu->icount_ref > 0) {
      lost += *cpu->icount_ref;
      *cpu->icount_ref = 0;
    }
    return true;
  }
  uint16_t read(int space, uint32_t address, uint16_t mem_mask) override {
    EXPECT_EQ(address & 1, 0u);
    EXPECT_EQ(address & ~0xFFFFFFu, 0u);
    if (refuse()) return 0xDEAD;
    *cpu->icount_ref -= wait_cycles;
    uint16_t v;
    if (space == 2)
      v = uint16_t(24 + ((address >> 1) & 7));
    else
      v = peek16(address);
    log.push_back({'r', space, address, v, mem_mask, cpu->pc});
    return v;
  }
  void write(uint32_t address, uint16_t data, uint16_t mem_mask) override {
    EXPECT_EQ(address & 1, 0u);
    if (refuse()) return;
    *cpu->icount_ref -= wait_cycles;
    if (mem_mask & 0xFF00) poke(address, uint8_t(data >> 8));
    if (mem_mask & 0x00FF) poke(address + 1, uint8_t(data));
    log.push_back({'w', 0, address, data, mem_mask, cpu->pc});
  }
  uint16_t read_direct(uint32_t address) override { return peek16(address); }
};

struct machine {
  m68k_test::bus mem;
  m68000_device cpu{mem, 11289600};

  machine() {
    mem.cpu = &cpu;
    cpu.device_start();
    cpu.device_reset();
  }

  // Puts the core at the boundary before the instruction at `address`, as
  // if the previous instruction had just ended there.
  void boundary(uint32_t address) {
    cpu.ird = cpu.ir = mem.peek16(address);
    cpu.irc = cpu.dbin = mem.peek16(address + 2);
    cpu.pc = address + 2;
    cpu.au = address + 4;
    cpu.update_user_super();
    cpu.update_interrupt();
    cpu.set_ftu_const();
    cpu.next_state = (cpu.sr & 0x8000) ? 5 : 0;
    cpu.inst_state = cpu.decode_table[cpu.ird];
    cpu.inst_substate = 0;
  }

  // Writes the words from `address` on.
  void program(uint32_t address, std::initializer_list<uint16_t> words) {
    for (uint16_t w : words) {
      mem.poke16(address, w);
      address += 2;
    }
  }
};

struct run_result {
  int cycles = 0;  // all charged cycles
  int states = 0;  // states started
  int slices = 0;  // slices used
  std::vector<int> state_list;
};

// Runs the state at the boundary and the exception states (0-5, 7) that
// follow it, at most max_states in all; stops before the next
// instruction's state (an instruction, or 6, 8, 9 from its decoding). The first slice has first_budget cycles (0:
// unlimited), later ones are unlimited.
inline run_result run_one(machine& m, int first_budget = 0, int max_states = 3) {
  m68000_device& c = m.cpu;
  run_result r;
  const int32_t big = 1 << 24;
  int32_t slice = first_budget > 0 ? first_budget : big;
  c.icount = slice;
  r.slices = 1;
  for (;;) {
    if (c.inst_substate == 0) {
      // 6, 8 and 9 come from decoding the next opcode: not this instruction's.
      bool next_instruction = c.inst_state >= 10 || c.inst_state == 6 || c.inst_state == 8 || c.inst_state == 9;
      if (r.states > 0 && (next_instruction || r.states >= max_states)) break;
      if (c.icount <= 0) {
        r.cycles += slice - c.icount;
        slice = big;
        c.icount = slice;
        r.slices++;
      }
      if (c.inst_state >= 6) {
        c.curpc = c.pc - 2;
        c.opcode = c.ird;
      }
      r.state_list.push_back(c.inst_state);
      r.states++;
      m68k_test::call_state(c, m68000_device::s_handlers_df, c.inst_state);
    } else {
      if (c.icount <= 0) {
        r.cycles += slice - c.icount;
        slice = big;
        c.icount = slice;
        r.slices++;
      }
      m68k_test::call_state(c, m68000_device::s_handlers_dp, c.inst_state);
    }
    if (c.inst_state == 3) break;  // halted
  }
  r.cycles += slice - c.icount;
  return r;
}

// What a run leaves, for comparing two runs.
struct snapshot {
  uint32_t regs[17];
  uint32_t pc, au, sp_index, next_state, irq_request;
  uint16_t sr, irc, ir, ird, inst_state;
  std::vector<access> log;
  int cycles;
  bool operator==(const snapshot& o) const {
    for (int i = 0; i < 17; i++)
      if (regs[i] != o.regs[i]) return false;
    return pc == o.pc && au == o.au && sp_index == o.sp_index && next_state == o.next_state &&
           irq_request == o.irq_request && sr == o.sr && irc == o.irc && ir == o.ir && ird == o.ird &&
           inst_state == o.inst_state && log == o.log && cycles == o.cycles;
  }
};

inline snapshot take(const machine& m, const run_result& r) {
  snapshot s;
  for (int i = 0; i < 17; i++) s.regs[i] = m.cpu.regs[i];
  s.pc = m.cpu.pc;
  s.au = m.cpu.au;
  s.sp_index = m.cpu.sp_index;
  s.next_state = m.cpu.next_state;
  s.irq_request = m.cpu.irq_request;
  s.sr = m.cpu.sr;
  s.irc = m.cpu.irc;
  s.ir = m.cpu.ir;
  s.ird = m.cpu.ird;
  s.inst_state = m.cpu.inst_state;
  s.log = m.mem.log;
  s.cycles = r.cycles - m.mem.lost;
  return s;
}

inline std::string diff(const snapshot& a, const snapshot& b) {
  std::string d;
  char buf[128];
  for (int i = 0; i < 17; i++)
    if (a.regs[i] != b.regs[i]) {
      snprintf(buf, sizeof buf, " reg%d %08X/%08X", i, a.regs[i], b.regs[i]);
      d += buf;
    }
#define M68K_DIFF(f)                                                          \
  if (a.f != b.f) {                                                           \
    snprintf(buf, sizeof buf, " " #f " %X/%X", unsigned(a.f), unsigned(b.f)); \
    d += buf;                                                                 \
  }
  // clang-format off
  M68K_DIFF(pc) M68K_DIFF(au) M68K_DIFF(sp_index) M68K_DIFF(next_state) M68K_DIFF(irq_request)
  M68K_DIFF(sr) M68K_DIFF(irc) M68K_DIFF(ir) M68K_DIFF(ird) M68K_DIFF(inst_state) M68K_DIFF(cycles)
  // clang-format on
#undef M68K_DIFF
          if (!(a.log == b.log)) {
    d += " trace:";
    size_t n = std::max(a.log.size(), b.log.size());
    for (size_t i = 0; i < n; i++) {
      std::string x = i < a.log.size() ? describe(a.log[i]) : "-";
      std::string y = i < b.log.size() ? describe(b.log[i]) : "-";
      if (x != y) {
        d += " [" + std::to_string(i) + "] " + x + " / " + y;
        break;
      }
    }
  }
  return d;
}

// Sets up one case on a fresh machine (registers, memory, boundary).
using setup_fn = std::function<void(machine&)>;

// The resume property: cut the first slice after every possible number of
// cycles, and refuse each bus call once; every variant must end with the
// registers, access trace and cycle total of the uncut run. Returns the
// uncut run's result.
inline snapshot check_resume(const setup_fn& setup, const std::string& what, int max_states = 3) {
  machine ref;
  setup(ref);
  run_result rr = run_one(ref, 0, max_states);
  snapshot want = take(ref, rr);
  for (int b = 1; b <= rr.cycles + 1; b++) {
    machine m;
    setup(m);
    run_result r = run_one(m, b, max_states);
    snapshot got = take(m, r);
    EXPECT_TRUE(got == want) << what << ": cut after " << b << " cycles:" << diff(want, got);
    if (!(got == want)) break;
  }
  // The same with a bus that adds a wait cycle to every access and refuses
  // the access when that cycle ends the slice.
  {
    machine wref;
    setup(wref);
    wref.mem.board_wait = true;
    run_result wr = run_one(wref, 0, max_states);
    snapshot wwant = take(wref, wr);
    EXPECT_EQ(wwant.cycles, want.cycles + int(want.log.size())) << what << ": wait cycles";
    for (int b = 1; b <= wr.cycles + 1; b++) {
      machine m;
      setup(m);
      m.mem.board_wait = true;
      run_result r = run_one(m, b, max_states);
      snapshot got = take(m, r);
      EXPECT_TRUE(got == wwant) << what << ": with waits, cut after " << b << " cycles:" << diff(wwant, got);
      if (!(got == wwant)) break;
    }
  }
  for (int k = 0; k < int(want.log.size()); k++) {
    for (int b : {0, 1}) {
      machine m;
      setup(m);
      m.mem.refuse_call = k;
      run_result r = run_one(m, b ? 3 : 0, max_states);
      snapshot got = take(m, r);
      EXPECT_TRUE(got == want) << what << ": access " << k << " refused:" << diff(want, got);
      if (!(got == want)) return want;
    }
  }
  return want;
}

// One instruction at 0x1000 with NOPs after it, in supervisor mode with SSP
// 0x8000 and USP 0x7000, and every exception vector on NOPs at 0x2000.
struct insn_machine {
  static constexpr uint32_t at = 0x1000;
  machine m;
  explicit insn_machine(std::initializer_list<uint16_t> words, uint16_t sr = 0x2700) {
    m.program(at, words);
    for (uint32_t a = at + 2 * uint32_t(words.size()); a < at + 40; a += 2) m.mem.poke16(a, 0x4E71);
    m.cpu.regs[16] = 0x8000;
    m.cpu.regs[15] = 0x7000;
    m.cpu.sr = sr;
    m.cpu.update_user_super();
    for (uint32_t v = 8; v < 0x100; v += 4) m.mem.poke32(v, 0x2000);
    m.program(0x2000, {0x4E71, 0x4E71});
  }
  uint32_t& d(int n) { return m.cpu.regs[n]; }
  uint32_t& a(int n) { return m.cpu.regs[n == 7 ? m.cpu.sp_index : 8 + uint32_t(n)]; }
};

}  // namespace m68k_test
