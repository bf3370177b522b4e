/*
 * Runs the 68000 as numbered states against a cycle budget. Opcodes map to states through a table
 * built at start; execute_run calls a state's start or resume handler until icount is spent and
 * carries any excess into the next run as overrun. Input lines are reduced to a level and then to
 * irq_request, which names the interrupt state. A bus can cut a state short through abort_access,
 * and do_post_run then gives the budget back. Until device_start has set the handler tables, a run
 * only drops its budget.
 */
#include "cpu/m68000/m68000.h"

#include <array>
#include <csetjmp>
#include <cstdio>

#include "base/tarv.h"

m68000_device::m68000_device(m68000_bus& bus, uint32_t clock_hz)
    : cpu_device(clock_hz, "m68000"), data_space{&bus, 0}, program_space{&bus, 1}, cpu_space{&bus, 2} {}

m68000_device::~m68000_device() = default;

void m68000_device::init_decode_table() {
  build_decode_table(s_packed_decode_table, decode_table);
  stop_state = decode_table[0x4E72];
}

void m68000_device::build_decode_table(const uint16_t (*packed)[3], std::vector<uint16_t>& table) {
  table.assign(65536, 6);
  for (const uint16_t* t = packed[0]; t[1] != 0; t += 3) {
    const uint16_t value = t[0], mask = t[1], state = t[2];
    uint16_t c = 0;
    do {
      uint16_t op = uint16_t(c | value);
      if (table[op] == 6) table[op] = state;
      // Steps through the opcode bits the mask leaves free: filling the mask bits lets the +1
      // carry across them. With mask 0xF1FF, c goes 0, 0x0200, 0x0400 up to 0x0E00, then wraps to
      // 0 and ends the row.
      c = uint16_t(((c | mask) + 1) & ~mask);
    } while (c != 0);
  }
}

void m68000_device::device_start() {
  init_decode_table();
  handlers_df = s_handlers_df;
  handlers_dp = s_handlers_dp;
  for (auto& r : regs) r = 0;
  curpc = pc = au = at = aob = dt = 0;
  irc = ir = ird = opcode = sr = ftu = edb = dbin = dbout = 0;
  alu_out = alu_ccr = alu_hi = access_status = 0;
  bit_number = 0;
  bit_upper = 0;
  alu_ext = movem_mask = new_sr = quotient_word = divisor_abs = 0;
  cond_latch = movem_index = loop_done = 0;
  sp_index = 0;
  overrun = 0;
  irq_lines = irq_level = level7_latch = 0;
  level7_via_line32 = false;
  vector_address = 0;
  error_status = 0;
  irq_request = 0;
  inst_state = inst_substate = 0;
  next_state = 0;
  post_run_reason = post_run_icount = 0;
  state_entries.push_back({-2, "CURPC", &curpc, 4});
  state_entries.push_back({-1, "PC", &pc, 4});
  state_entries.push_back({1, "SR", &sr, 2});
  icount_ref = &icount;
}

void m68000_device::device_reset() {
  stopped = false;
  inst_state = 0;
  inst_substate = 0;
  overrun = 0;
  post_run_reason = 0;
  post_run_icount = 0;
  update_user_super();
}

// Packs the level into bits 24 and up and state 4 into the low half: level 5 over a mask of 3
// gives 0x05000004. A level equal to the mask does not interrupt; a latched 7 ignores the mask.
void m68000_device::update_interrupt() {
  if (level7_latch)
    irq_request = (7u << 24) | 4;
  else if (irq_level > ((sr >> 8) & 7u))
    irq_request = (irq_level << 24) | 4;
  else
    irq_request = 0;
}

void m68000_device::execute_set_input(int line, int state) {
  if (line == 32) {
    level7_via_line32 = true;
    line = 7;
  } else if (line == 7) {
    level7_via_line32 = false;
  }
  if (line < 0 || line > 7) return;
  if (state == 1)
    irq_lines |= 1u << line;
  else
    irq_lines &= ~(1u << line);
  uint32_t level = 0;
  for (uint32_t n = 7; n >= 1; n--) {
    if (irq_lines & (1u << n)) {
      level = n;
      break;
    }
  }
  // Level 7 latches on its rise only, so this must compare with the old irq_level before it is
  // replaced.
  if (level == 7 && irq_level != 7) level7_latch = 1;
  irq_level = level;
  update_interrupt();
}

void m68000_device::set_ftu_const() {
  switch (ird >> 12) {
    case 0x4: ftu = 0x80; break;
    case 0x5:
    case 0xE: {
      // A count field of 0 stands for 8: 0x5048 gives 8, 0x5248 gives 1.
      uint16_t q = (ird >> 9) & 7;
      ftu = q ? q : 8;
      break;
    }
    case 0x6:
    case 0x7: ftu = uint16_t(sext8(uint8_t(ird))); break;
    case 0x8:
    case 0xC: ftu = 0x0F; break;
    default: ftu = 0; break;
  }
}

void m68000_device::start_interrupt_vector_lookup() {
  uint32_t level = (next_state >> 24) & 7;
  if (irq_acknowledge) irq_acknowledge((level == 7 && level7_via_line32) ? 32 : int(level), pc);
  if (level == 7) {
    // Dropping the latch keeps one rise from being taken twice; the request is then worked out
    // again from level and mask alone.
    level7_latch = 0;
    update_interrupt();
  }
}

void m68000_device::end_interrupt_vector_lookup() {
  vector_address = uint32_t(edb & 0xFF) * 4;
  irq_request = 0;
}

// Zeroing icount makes the state's next budget test fail, so it suspends. The count is kept from
// before that access is charged: with 100 left, a bus error resumes with 90. The reason must not
// be 0, which means nothing is pending.
void m68000_device::abort_access(uint32_t reason) {
  post_run_reason = int32_t(reason);
  post_run_icount = icount;
  icount = 0;
}

void m68000_device::do_post_run() {
  if (post_run_reason != 0) {
    icount = post_run_icount;
    post_run_icount = 0;
    if (post_run_reason == 1) {
      inst_state = 1;
      inst_substate = 0;
      icount -= 10;
    }
  }
  post_run_reason = 0;
}

namespace {

constexpr int state_count = int(sizeof m68000_device::s_handlers_df / sizeof m68000_device::s_handlers_df[0]);

// The largest resume point of each state, from the generator's table.
const std::array<uint16_t, state_count>& largest_substates() {
  // Built once, on first use. States without a listed resume point stay at 0 and can only be
  // entered at their start.
  static const std::array<uint16_t, state_count> table = [] {
    std::array<uint16_t, state_count> t{};
    for (const m68000_state_info* s = m68000_device::s_state_info; s->state >= 0; s++)
      if (s->state < state_count && s->max_substate > 0) t[size_t(s->state)] = uint16_t(s->max_substate);
    return t;
  }();
  return table;
}

}  // namespace

bool m68000_device::stop_idle_rest() const {
  // inst_state is STOP's (stop_idle); it decodes STOP again next.
  if (!handlers_df || stopped || instruction_hook || post_run_reason != 0) return false;
  if (ird != 0x4E72 || ir != 0x4E72) return false;
  // Each repeat sets what it set before: the same SR, pc and latches.
  if (!(sr & 0x2000) || sr != uint16_t(dbin & 0xA71F) || pc != au + 2 || curpc != pc - 2 || opcode != ird) return false;
  // irq_request can be 0 while a line is still above the mask, as after
  // end_interrupt_vector_lookup, so latch and level are tested too.
  return next_state == 0 && irq_request == 0 && !level7_latch && irq_level <= ((sr >> 8) & 7u);
}

void m68000_device::idle_run(int32_t n) {
  // execute_run's budget and overrun with a STOP of 4 cycles at a time.
  const int32_t m = n - overrun;
  if (m <= 0) {
    overrun = -m;
  } else {
    // Rounds up to whole STOPs: 10 cycles take 3 repeats, 12 cycles, and leave an overrun of 2.
    const int32_t repeats = (m + 3) / 4;
    overrun = repeats * 4 - m;
  }
  icount = 0;
}

bool m68000_device::resume_point_ok() const {
  // The range test comes first because inst_state indexes the table.
  if (inst_state >= state_count || inst_substate > largest_substates()[inst_state]) return false;
  // The states a finished one may hand over to.
  return uint16_t(next_state) < state_count && uint16_t(irq_request) < state_count;
}

void m68000_device::execute_run() {
  if (!handlers_df || stopped) {
    // not started, or stopped by a fatal error
    icount = 0;
    return;
  }
  if (!resume_point_ok()) {
    // A state from elsewhere that no run of this core can have left: the
    // core stops for good, as after any fatal error.
    std::fprintf(stderr, "fatal: 68000: no state %u with a resume point %u (next %u, interrupt %u)\n",
                 unsigned(inst_state), unsigned(inst_substate), unsigned(uint16_t(next_state)),
                 unsigned(uint16_t(irq_request)));
    stopped = true;
    icount = 0;
    return;
  }
  std::jmp_buf trap;
  std::jmp_buf* saved = g_tarv_trap;
  if (setjmp(trap) != 0) {
    // A fatal error inside a callback: this core stops for good.
    g_tarv_trap = saved;
    stopped = true;
    icount = 0;
    return;
  }
  g_tarv_trap = &trap;

  // Pays back the last run's excess first. A budget of 4 against an overrun of 10 runs nothing and
  // leaves 6 owed.
  int32_t n = icount - overrun;
  icount = n > 0 ? n : 0;
  overrun = n < 0 ? -n : 0;
  for (;;) {
    while (icount > 0) {
      if (inst_substate != 0) {
        (this->*handlers_dp[inst_state])();
      } else {
        // States below 6 are not decoded instructions, so curpc and opcode keep the last
        // instruction's values and the hook is not called.
        if (inst_state >= 6) {
          curpc = pc - 2;
          opcode = ird;
          if (instruction_hook) instruction_hook(curpc);
        }
        (this->*handlers_df[inst_state])();
      }
    }
    // A pending reason means abort_access emptied the budget, so the loop goes on with what
    // do_post_run restores.
    if (post_run_reason == 0) break;
    do_post_run();
  }
  if (icount < 0) {
    overrun = -icount;
    icount = 0;
  }
  g_tarv_trap = saved;
}
