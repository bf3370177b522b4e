// i960 procedure calls through the 4-deep frame cache, returns, interrupts,
// IAC messages and faults.
#include <cstdio>

#include "base/tarv.h"
#include "cpu/i960/i960.h"

namespace {

thread_local std::string t_message;

void log_line(const std::string& text) {
  if (tarv_log_enabled()) std::fputs(text.c_str(), stderr);
}

}  // namespace

// Depths 0 to 3 go to the cache and later frames straight to memory, so the cache keeps the oldest
// four frames, not the newest.
void i960_cpu_device::save_locals() {
  const uint32_t frame = regs[R_FP] & ~63u;
  if (frame_depth >= 0 && frame_depth < 4) {
    for (int i = 0; i < 16; i++) frame_cache[frame_depth][i] = regs[i];
    frame_cache_addr[frame_depth] = frame;
  } else {
    for (uint32_t i = 0; i < 16; i++) data_bus->write_dword(frame + 4 * i, regs[i]);
  }
  if (frame_depth < INT32_MAX) frame_depth++;
}

// The caller must already have set fp to the older frame, because the memory path reads from
// there. Going from depth 5 to 4 reads memory; from 4 to 3 reads frame_cache[3].
void i960_cpu_device::restore_locals() {
  const int32_t old = frame_depth;
  frame_depth = old - 1;
  if (old >= 1 && old <= 4) {
    for (int i = 0; i < 16; i++) regs[i] = frame_cache[old - 1][i];
  } else {
    const uint32_t frame = regs[R_FP];
    for (uint32_t i = 0; i < 16; i++) regs[i] = data_bus->read_dword(frame + 4 * i);
    // At depth 0, as after flushreg, the frame comes from memory and the count must not go
    // negative.
    if (frame_depth < 0) frame_depth = 0;
  }
}

void i960_cpu_device::do_call(uint32_t target, int type, uint32_t stack) {
  icount -= 9;
  // Must precede save_locals, so that the return address is stored with the caller's locals.
  regs[R_RIP] = ip;
  save_locals();
  ip = target;
  regs[R_PFP] = (regs[R_FP] & ~7u) | uint32_t(type);
  const uint32_t base = type == 7 ? stack : regs[R_SP];
  // Rounds up to 64 bytes: sp 0x1044 gives fp 0x1080 and a new sp of 0x10C0.
  regs[R_FP] = (base + 63) & ~63u;
  regs[R_SP] = regs[R_FP] + 64;
}

void i960_cpu_device::do_ret_0() {
  regs[R_FP] = regs[R_PFP] & ~63u;
  restore_locals();
  ip = regs[R_RIP];
}

void i960_cpu_device::do_ret() {
  icount -= 7;
  const uint32_t type = regs[R_PFP] & 7;
  if (type == 0) {
    do_ret_0();
    return;
  }
  if (type == 7) {
    // Interrupt return: the record keeps pc and ac below the frame.
    const uint32_t saved_pc = data_bus->read_dword(regs[R_FP] - 16);
    const uint32_t saved_ac = data_bus->read_dword(regs[R_FP] - 12);
    // Moves fp, so both words of the record have to be read first.
    do_ret_0();
    ac = saved_ac;
    pc = saved_pc;
    // Comes last because it compares levels with the restored pc and may save the restored ip as a
    // new return address.
    check_pending_irqs();
    return;
  }
  t_message = tarv_format("I960: %x: Unsupported return mode %d\n", pip, type);
  tarv_fatal(t_message);
}

void i960_cpu_device::calls(uint32_t n) {
  const uint32_t table = data_bus->read_dword(sat + 152);
  const uint32_t entry = data_bus->read_dword(table + 48 + 4 * n);
  if (entry & 3) {
    t_message = "I960: system calls that jump into supervisor mode aren't yet supported\n";
    tarv_fatal(t_message);
  }
  do_call(entry, 0, regs[R_SP]);
}

void i960_cpu_device::flushreg() {
  if (frame_depth > 4) frame_depth = 4;
  for (int i = 0; i < frame_depth; i++)
    for (uint32_t j = 0; j < 16; j++) data_bus->write_dword(frame_cache_addr[i] + 4 * j, frame_cache[i][j]);
  // With depth 0, later returns reload their locals from the memory just written.
  frame_depth = 0;
}

void i960_cpu_device::take_interrupt(int vector, int level) {
  const uint32_t table = data_bus->read_dword(prcb + 20);
  uint32_t stack = data_bus->read_dword(prcb + 24);
  // Eight words of posted vectors follow the table's first word, so the handler of vector 8 is at
  // table + 36.
  const uint32_t handler = data_bus->read_dword(table + 4 + 4 * uint32_t(vector));
  if (pc & 0x2000) stack = regs[R_SP];
  icount -= 9;
  regs[R_RIP] = ip;
  save_locals();
  ip = handler;
  regs[R_PFP] = regs[R_FP] | 7;
  const uint32_t base = (stack + 63) & ~63u;
  // The 64 bytes skipped make room for the record below fp, which do_ret reads back on a type 7
  // return.
  regs[R_FP] = base + 64;
  regs[R_SP] = regs[R_FP] + 64;
  const uint32_t frame = regs[R_FP];
  data_bus->write_dword(frame - 16, pc);
  data_bus->write_dword(frame - 12, ac);
  data_bus->write_dword(frame - 8, uint32_t(vector) - 8);
  // The old pc is already in the record. Level 20 puts 0x140000 in the priority field; 0x2000
  // makes a nested interrupt continue on the current sp.
  pc = (pc & ~(0x1F0000u | 0x2000u | 0x400u | 0x2u | 0x1u)) | (uint32_t(level & 31) << 16) | 0x2002u;
}

// Takes at most one posted interrupt. The table's first word has a bit per level, and the next
// eight words a byte per level with a bit per vector. Level 31 ignores the current priority.
void i960_cpu_device::check_pending_irqs() {
  const uint32_t table = data_bus->read_dword(prcb + 20);
  const uint32_t current = (pc >> 16) & 31;
  const uint32_t pending = data_bus->read_dword(table);
  int level = -1;
  if (pending & 0x80000000u) {
    level = 31;
  } else {
    for (int l = 30; l >= 1; l--)
      if ((pending & (1u << l)) && uint32_t(l) > current) {
        level = l;
        break;
      }
  }
  if (level < 0) return;
  const uint32_t word_address = table + 4 + 4 * uint32_t(level / 4);
  const uint32_t word = data_bus->read_dword(word_address);
  const uint32_t shift = 8 * uint32_t(level % 4);
  const uint32_t bits = (word >> shift) & 0xFF;
  if (!bits) {
    log_line(tarv_format("i960: ERROR! no vector found for pending level %d\n", level));
    // Left set, this bit could make later checks stop at the same empty level.
    data_bus->write_dword(table, pending & ~(1u << level));
    return;
  }
  // The highest vector wins: level 21 with bits 0x24 gives k = 5, vector 173. __builtin_clz needs
  // the non-zero value ensured above.
  const int k = 31 - __builtin_clz(bits);
  const uint32_t left = word & ~(1u << (shift + uint32_t(k)));
  data_bus->write_dword(word_address, left);
  // The level stays posted while its byte still holds other vectors.
  if (!((left >> shift) & 0xFF)) data_bus->write_dword(table, pending & ~(1u << level));
  take_interrupt(8 * level + k, level);
}

void i960_cpu_device::execute_set_input(int line, int state) {
  if (line < 0 || line > 3) {
    log_line(tarv_format("i960: interrupt line %d in IAC mode, unsupported!\n", line));
    return;
  }
  const int8_t s = state ? 1 : 0;
  // Only changes count, so a line held active raises one interrupt.
  if (s == line_state[line]) return;
  line_state[line] = s;
  const uint32_t table = data_bus->read_dword(prcb + 20);
  const uint32_t v = (icr >> (8 * line)) & 0xFF;
  if (v == 0) {
    log_line(tarv_format("i960: interrupt line %d in IAC mode, unsupported!\n", line));
    return;
  }
  if (!s) return;
  const uint32_t p = v / 8;
  const uint32_t current = (pc >> 16) & 31;
  // Posts to memory when the priority is not above the current one, or when the single immediate
  // slot is taken, which holds back even level 31.
  if ((p != 31 && current >= p) || irq_pending) {
    const uint32_t pend = data_bus->read_dword(table);
    data_bus->write_dword(table, pend | (1u << p));
    // Matches the layout check_pending_irqs reads: vector 173 is bit 13 of word 5, which is bit 5
    // of level 21's byte.
    const uint32_t word_address = table + 4 + 4 * (v / 32);
    const uint32_t word = data_bus->read_dword(word_address);
    data_bus->write_dword(word_address, word | (1u << (v % 32)));
  } else {
    irq_pending = 1;
    irq_vector = int32_t(v);
    irq_priority = int32_t(p);
  }
  if (irq_acknowledge) irq_acknowledge(line, ip);
}

void i960_cpu_device::send_iac(uint32_t address) {
  const uint32_t w0 = data_bus->read_dword(address);
  const uint32_t w1 = data_bus->read_dword(address + 4);
  const uint32_t w2 = data_bus->read_dword(address + 8);
  const uint32_t w3 = data_bus->read_dword(address + 12);
  // The text passed in becomes part of the format string, so it must not contain a percent sign.
  auto log_iac = [&](const char* what) {
    if (!tarv_log_enabled()) return;
    std::string format = std::string("I960: %x: IAC %08x %08x %08x %08x (") + what + ")\n";
    std::fputs(tarv_format(format.c_str(), pip, w0, w1, w2, w3).c_str(), stderr);
  };
  switch (w0 >> 24) {
    case 0x40: log_iac("generate IRQ"); return;
    case 0x41:
      log_iac("test for pending interrupts");
      check_pending_irqs();
      return;
    case 0x80:
      data_bus->write_dword(w1, sat);
      data_bus->write_dword(w1 + 4, prcb);
      return;
    case 0x89: log_iac("invalidate internal instruction cache"); return;
    case 0x8F: log_iac("enable/disable breakpoints"); return;
    case 0x91: log_iac("stop processor"); return;
    case 0x92: log_iac("continue initialization"); return;
    case 0x93:
      // Switches both table bases and jumps, leaving the registers, pc and cached frames as they
      // are.
      sat = w1;
      prcb = w2;
      ip = w3;
      return;
    default: t_message = tarv_format("I960: %x: IAC %08x %08x %08x %08x\n", pip, w0, w1, w2, w3); tarv_fatal(t_message);
  }
}
