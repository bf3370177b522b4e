// i960 KA/KB core: state, bus access, the run loop and the integer, control
// and memory instructions. Floating point is in i960_fp.cpp, calls,
// interrupts and IAC messages in i960_calls.cpp.
#include "cpu/i960/i960.h"

#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "base/tarv.h"
#include "cpu/i960/i960dasm.h"

namespace {

// Fatal messages are built here so that no string lives in a frame that the
// trap's longjmp skips.
thread_local std::string t_message;

}  // namespace

// The configuration and the owner device are unnamed and ignored; only the clock and the tag reach
// the base class.
i960_cpu_device::i960_cpu_device(const machine_config*, const char* tag, cpu_device*, uint32_t clock)
    : cpu_device(clock, tag), i960_state{} {}

// Callers rely on this not coming back: set_ri, for one, would go on to write the register after a
// literal destination. The format must take exactly one 32-bit value.
void i960_cpu_device::fatal(const char* format, uint32_t a) {
  t_message = tarv_format(format, a);
  tarv_fatal(t_message);
}

// Does not return, and step_op depends on that: several of its cases end in this call with no
// break and would otherwise run into the next case.
void i960_cpu_device::unhandled(uint32_t op) {
  const uint32_t opcode = op >> 24;
  // The REG bytes with implemented rows name the sub-opcode too.
  static const uint8_t reg_bytes[] = {0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x64, 0x65,
                                      0x66, 0x67, 0x68, 0x69, 0x6C, 0x6D, 0x6E, 0x70, 0x74, 0x78, 0x79};
  bool reg_byte = false;
  for (uint8_t b : reg_bytes) reg_byte |= b == opcode;
  if (reg_byte) {
    char text[48];
    // The text is formatted twice. This pass fills in the opcode and turns each %%x into a %x,
    // which the next line fills with the address and the sub-opcode. Opcode 0x58, sub-opcode 5 at
    // 0x1000 gives "I960: 1000: Unhandled 58.5".
    std::snprintf(text, sizeof text, "I960: %%x: Unhandled %02x.%%x\n", unsigned(opcode));
    t_message = tarv_format(text, pip, (op >> 7) & 15);
  } else {
    t_message = tarv_format("I960: %x: Unhandled %02x\n", pip, opcode);
  }
  tarv_fatal(t_message);
}

// ---------------------------------------------------------------------------
// Life cycle

void i960_cpu_device::device_start() {
  // Instruction and displacement words are read through fetch_bus, operands and the reset record
  // through data_bus. Both must be set before device_reset, which reads memory at once.
  fetch_bus = bus;
  data_bus = bus;
  static const char* const names[32] = {"pfp", "sp",  "rip", "r3",  "r4",  "r5",  "r6",  "r7",  "r8",  "r9", "r10",
                                        "r11", "r12", "r13", "r14", "r15", "g0",  "g1",  "g2",  "g3",  "g4", "g5",
                                        "g6",  "g7",  "g8",  "g9",  "g10", "g11", "g12", "g13", "g14", "fp"};
  // The entries keep the addresses of this object's own fields, so they are valid only as long as
  // the device lives. Indexes 0-31 equal the register number; state_string_export recognises -3.
  state_entries.push_back({32, "sat", &sat, 4});
  state_entries.push_back({33, "prcb", &prcb, 4});
  state_entries.push_back({34, "pc", &pc, 4});
  state_entries.push_back({35, "ac", &ac, 4});
  state_entries.push_back({36, "ip", &ip, 4});
  state_entries.push_back({37, "pip", &pip, 4});
  for (int i = 0; i < 32; i++) state_entries.push_back({i, names[i], &regs[i], 4});
  state_entries.push_back({-1, "GENPC", &ip, 4});
  state_entries.push_back({-2, "CURPC", &ip, 4});
  state_entries.push_back({-3, "GENFLAGS", &ac, 4});
  irq_vector = 0;
  irq_priority = 0;
  for (int i = 0; i < 4; i++) {
    frame_cache_addr[i] = 0;
    fpr[i] = 0.0;
    line_state[i] = 0;
  }
  pip = 0;
  icount_ref = &icount;
}

// Starts the core from the record at address 0: the words at 0, 4 and 12 give sat, prcb and the
// first ip. It needs data_bus, so device_start must have run.
void i960_cpu_device::device_reset() {
  sat = data_bus->read_dword(0);
  prcb = data_bus->read_dword(4);
  ip = data_bus->read_dword(12);
  // Bits 16-20 hold the priority, here 31, so check_immediate_irqs lets nothing but a level 31
  // interrupt through until the program lowers it.
  pc = 0x001F2002;
  ac = 0;
  icr = 0xFF000000;
  irq_pending = 0;
  for (auto& r : regs) r = 0;
  for (auto& f : frame_cache)
    for (auto& r : f) r = 0;
  // This has to follow both the read of prcb, which it uses as a base, and the clearing of the
  // registers, which would wipe it. The stack pointer then starts 64 bytes higher, past room for
  // sixteen 32-bit registers.
  regs[R_FP] = data_bus->read_dword(prcb + 24);
  regs[R_SP] = regs[R_FP] + 64;
  frame_depth = 0;
  // Otherwise the first instruction after the reset would be taken for the rest of an interrupted
  // transfer.
  burst_active = false;
}

space_config_vector i960_cpu_device::memory_space_config() const { return {{0, &program_config}}; }

// Only the flags entry gets a text, chosen by the three condition bits: 2 gives "e", 5 (4 + 1)
// gives "ne". For other entries the text is left as it came.
void i960_cpu_device::state_string_export(const device_state_entry& entry, std::string& text) const {
  static const char* const cc_names[8] = {"no", "g", "e", "ge", "l", "ne", "le", "o"};
  if (entry.index == -3) text = tarv_format("%s", cc_names[ac & 7]);
}

std::unique_ptr<util::disasm_interface> i960_cpu_device::create_disassembler() {
  return std::make_unique<i960_disassembler>();
}

// ---------------------------------------------------------------------------
// Bus access

uint32_t i960_cpu_device::i960_read_dword_unaligned(uint32_t a) {
  // An aligned address takes one bus access, any other takes four byte reads in rising order,
  // lowest byte first: bytes 11 22 33 44 from 0x1001 on give 0x44332211. A stall may be raised
  // within any of them, so callers look at stalled before they use the value.
  if (!(a & 3)) return data_bus->read_dword(a);
  uint32_t b0 = data_bus->read_byte(a);
  uint32_t b1 = data_bus->read_byte(a + 1);
  uint32_t b2 = data_bus->read_byte(a + 2);
  uint32_t b3 = data_bus->read_byte(a + 3);
  return b0 | (b1 << 8) | (b2 << 16) | (b3 << 24);
}

// The flags are asked for before the access itself; multi_load uses them to decide whether its
// address moves on.
uint32_t i960_cpu_device::i960_read_dword_unaligned_flags(uint32_t a, uint16_t& flags) {
  flags = data_bus->flags(a);
  return i960_read_dword_unaligned(a);
}

// Only an odd address is split into bytes; 0x1002 is still a single word access.
uint16_t i960_cpu_device::i960_read_word_unaligned(uint32_t a) {
  if (!(a & 1)) return data_bus->read_word(a);
  uint32_t b0 = data_bus->read_byte(a);
  uint32_t b1 = data_bus->read_byte(a + 1);
  return uint16_t(b0 | (b1 << 8));
}

// The mirror of the unaligned read: the low byte goes to the lowest address, so a value written
// here reads back the same from plain memory.
void i960_cpu_device::i960_write_dword_unaligned(uint32_t a, uint32_t v) {
  if (!(a & 3)) {
    data_bus->write_dword(a, v);
    return;
  }
  data_bus->write_byte(a, uint8_t(v));
  data_bus->write_byte(a + 1, uint8_t(v >> 8));
  data_bus->write_byte(a + 2, uint8_t(v >> 16));
  data_bus->write_byte(a + 3, uint8_t(v >> 24));
}

uint16_t i960_cpu_device::i960_write_dword_unaligned_flags(uint32_t a, uint32_t v) {
  uint16_t flags = data_bus->flags(a);
  i960_write_dword_unaligned(a, v);
  return flags;
}

void i960_cpu_device::i960_write_word_unaligned(uint32_t a, uint16_t v) {
  if (!(a & 1)) {
    data_bus->write_word(a, v);
    return;
  }
  data_bus->write_byte(a, uint8_t(v));
  data_bus->write_byte(a + 1, uint8_t(v >> 8));
}

// ---------------------------------------------------------------------------
// Operands. Register groups wrap at r31 (r31 is followed by r0), so nothing
// past the register file is ever touched.

uint64_t i960_cpu_device::get_2_ri64(uint32_t op) const {
  // Bit 12 marks a literal: the 5-bit field is then the value itself, 0-31, with a high word of 0.
  // Otherwise the named register is the low word and the next one the high word; for r31 the high
  // word comes from r0.
  uint32_t n = (op >> 14) & 31;
  if (op & 0x1000) return n;
  return uint64_t(regs[n]) | (uint64_t(regs[(n + 1) & 31]) << 32);
}

// The destination is the field at bits 19-23. Bit 13 would make it a literal, which cannot be
// written, so that stops the CPU.
void i960_cpu_device::set_ri(uint32_t op, uint32_t v) {
  if (op & 0x2000) fatal("I960: %x: set_ri on literal?\n", pip);
  regs[(op >> 19) & 31] = v;
}

// Unlike set_ri64 this takes the two halves apart; the 64-bit divide uses it to put the remainder
// in the first register and the quotient in the next.
void i960_cpu_device::set_ri2(uint32_t op, uint32_t low, uint32_t high) {
  if (op & 0x2000) fatal("I960: %x: set_ri2 on literal?\n", pip);
  uint32_t n = (op >> 19) & 31;
  regs[n] = low;
  regs[(n + 1) & 31] = high;
}

void i960_cpu_device::set_ri64(uint32_t op, uint64_t v) {
  if (op & 0x2000) fatal("I960: %x: set_ri64 on literal?\n", pip);
  uint32_t n = (op >> 19) & 31;
  regs[n] = uint32_t(v);
  regs[(n + 1) & 31] = uint32_t(v >> 32);
}

// ---------------------------------------------------------------------------
// Branch and condition helpers

void i960_cpu_device::bxx(uint32_t op, uint32_t mask) {
  // One shared bit between mask and condition code is enough: mask 5 branches on code 4 or 1. By
  // now ip is already past the branch word, and the two low bits are dropped to keep it word
  // aligned.
  if (ac & mask) ip = (ip + uint32_t(get_disp(op))) & ~3u;
}

void i960_cpu_device::bxx_s(uint32_t op, uint32_t mask) {
  if (ac & mask) ip = (ip + uint32_t(get_disp_s(op))) & ~3u;
}

// A mask of 0 can never match here, which is why step_op handles opcode 0x20 itself by comparing
// the condition code with 0.
void i960_cpu_device::test(uint32_t op, uint32_t mask) { regs[(op >> 19) & 31] = (ac & mask) ? 1 : 0; }

// No fault is delivered to the emulated program; the core ends on the fatal path instead.
void i960_cpu_device::fault_stop() {
  t_message = "Taking the fault on a FAULT insn not yet supported\n";
  tarv_fatal(t_message);
}

void i960_cpu_device::fxx(uint32_t op, uint32_t mask) {
  if (ac & mask) fault_stop();
}

// ---------------------------------------------------------------------------
// Effective address and multi-word accesses

uint32_t i960_cpu_device::get_ea(uint32_t w) { return ea(w); }

// With bit 12 clear, the address is a 12-bit offset, plus the base register if bit 13 is set. With
// it set, bits 10-13 choose a mode, and modes 5 and 12-15 take a displacement from the next word
// and move ip past it. It must therefore be called exactly once per instruction, and before ip is
// used as a return address.
inline uint32_t i960_cpu_device::ea(uint32_t w) {
  uint32_t abase = regs[(w >> 14) & 31];
  if (!(w & 0x1000)) {
    uint32_t offset = w & 0xFFF;
    return (w & 0x2000) ? abase + offset : offset;
  }
  uint32_t mode = (w >> 10) & 15;
  uint32_t scale = (w >> 7) & 7;
  uint32_t index = regs[w & 31];
  switch (mode) {
    case 4: return abase;
    // The displacement counts from after its own word, since ip is stepped first: an instruction
    // at 0x100 has its displacement at 0x104, and a value of 0x10 gives 0x118.
    case 5: {
      uint32_t disp = fetch_bus->read_dword(ip);
      ip += 4;
      return ip + disp;
    }
    // The index is scaled by a power of two: index 3 with scale 2 adds 12 to the base.
    case 7: return abase + (index << scale);
    case 12: {
      uint32_t disp = fetch_bus->read_dword(ip);
      ip += 4;
      return disp;
    }
    case 13: {
      uint32_t disp = fetch_bus->read_dword(ip);
      ip += 4;
      return abase + disp;
    }
    case 14: {
      uint32_t disp = fetch_bus->read_dword(ip);
      ip += 4;
      return disp + (index << scale);
    }
    case 15: {
      uint32_t disp = fetch_bus->read_dword(ip);
      ip += 4;
      return abase + disp + (index << scale);
    }
    default: t_message = tarv_format("I960: %x: unhandled MEMB mode %x\n", pip, mode); tarv_fatal(t_message);
  }
}

// Records a transfer cut short by a stall. The index is that of the word that did not complete, so
// it will be tried again; reg stays the first register of the group.
void i960_cpu_device::burst_stall_save(uint32_t address, uint32_t reg, int32_t index, int32_t count, bool store) {
  burst_address = address;
  burst_reg = reg;
  burst_index = index;
  burst_count = count;
  burst_store = store;
  burst_active = true;
}

// Reads n words into consecutive registers. With n = 4 from plain memory at 0x1000, a stall on the
// third word saves address 0x1008 and index 2; the first two registers are already loaded, and
// execute_burst_stall_op takes over from there.
void i960_cpu_device::multi_load(uint32_t w, int n, uint32_t base) {
  uint32_t a = get_ea(w);
  for (int k = 0; k < n; k++) {
    uint16_t flags;
    uint32_t v = i960_read_dword_unaligned_flags(a, flags);
    // The value of a stalled read is thrown away, so the register keeps its old content until the
    // read is repeated.
    if (stalled) {
      burst_stall_save(a, base, k, n, false);
      return;
    }
    regs[(base + k) & 31] = v;
    // The address moves on only in plain memory. At a device port all the words are read from the
    // same address.
    if (k + 1 < n && (flags & 1)) a += 4;
  }
}

// Works like multi_load in the other direction; a write that stalls is recorded as not done and
// issued again later.
void i960_cpu_device::multi_store(uint32_t w, int n, uint32_t base) {
  uint32_t a = get_ea(w);
  for (int k = 0; k < n; k++) {
    uint16_t flags = i960_write_dword_unaligned_flags(a, regs[(base + k) & 31]);
    if (stalled) {
      burst_stall_save(a, base, k, n, true);
      return;
    }
    if (k + 1 < n && (flags & 1)) a += 4;
  }
}

// Runs in place of step_op while a burst is pending, with the word fetched for that pass. It
// carries on from the saved index and may stall again, any number of times.
void i960_cpu_device::execute_burst_stall_op(uint32_t w) {
  // The result is dropped, because the address was saved. The call is needed for its effect on ip,
  // which must move past the displacement word in the modes that have one.
  get_ea(w);
  for (int i = burst_index; i < burst_count; i++) {
    // Each attempt costs a cycle, including one that stalls again.
    icount -= 1;
    uint32_t r = (burst_reg + uint32_t(i)) & 31;
    if (burst_store) {
      i960_write_dword_unaligned(burst_address, regs[r]);
    } else {
      uint32_t v = i960_read_dword_unaligned(burst_address);
      if (!stalled) regs[r] = v;
    }
    if (stalled) {
      // Only the index changes; the address, register, count and direction stay valid for the next
      // attempt.
      burst_index = i;
      return;
    }
  }
  // execute_run skips its interrupt check while a burst is pending, so the check is made up for
  // here, once the whole transfer is done.
  burst_active = false;
  check_immediate_irqs();
}

// Takes the recorded immediate interrupt when its priority allows.
void i960_cpu_device::check_immediate_irqs() {
  // The level must be strictly above the priority in pc, except that 31 passes at any priority: at
  // priority 5, level 5 waits and level 6 is taken. One that is not taken stays recorded for a
  // later check.
  if (irq_pending && (irq_priority == 31 || irq_priority > int32_t((pc >> 16) & 31))) {
    take_interrupt(irq_vector, irq_priority);
    irq_pending = 0;
  }
}

// ---------------------------------------------------------------------------
// Instructions

namespace {
// The mask keeps the shift defined, as C++ does not define shifting a 32-bit value by 32 or more;
// 33 therefore selects bit 1.
inline uint32_t bit_of(uint32_t s1) { return 1u << (s1 & 31); }
// __builtin_clz is undefined for 0, so 0 gives -1 for "no bit". For 0x00010000 it counts 15
// leading zeros and gives 16.
inline int msb_index(uint32_t v) { return v ? 31 - __builtin_clz(v) : -1; }
}  // namespace

void i960_cpu_device::execute_op(uint32_t w) { step_op(w); }

// Decodes and runs one instruction. The caller must have moved ip past the word already, as calls,
// links and displacement reads use it as the address of what follows.
inline void i960_cpu_device::step_op(uint32_t w) {
  const uint32_t opcode = w >> 24;
  // A copy from before the instruction: set_cc does not change it. Code that needs the new
  // condition, such as compare-and-branch, has to go through ac.
  const uint32_t cc = ac & 7;
  switch (opcode) {
    // CTRL
    case 0x08:
      icount -= 1;
      ip += uint32_t(get_disp(w));
      return;
    case 0x09: do_call(ip + uint32_t(get_disp(w)), 0, regs[R_SP]); return;
    case 0x0A: do_ret(); return;
    case 0x0B:
      icount -= 5;
      // The link is taken before the displacement is added, so it names the instruction after this
      // one.
      regs[R_G14] = ip;
      ip += uint32_t(get_disp(w));
      return;
    // Code 0 needs its own case: the mask from the low three opcode bits would be 0 and never
    // match. Opcode 0x18 is separate for the same reason.
    case 0x10:
      icount -= 1;
      if (cc == 0) ip += uint32_t(get_disp(w));
      return;
    case 0x11:
    case 0x12:
    case 0x13:
    case 0x14:
    case 0x15:
    case 0x16:
    case 0x17:
      icount -= 1;
      bxx(w, opcode & 7);
      return;
    case 0x18:
      icount -= 1;
      if (cc == 0) fault_stop();
      return;
    case 0x19:
    case 0x1A:
    case 0x1B:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x1F:
      icount -= 1;
      fxx(w, opcode & 7);
      return;

    // COBR
    case 0x20:
      icount -= 1;
      regs[(w >> 19) & 31] = cc == 0 ? 1 : 0;
      return;
    case 0x21:
    case 0x22:
    case 0x23:
    case 0x24:
    case 0x25:
    case 0x26:
    case 0x27:
      icount -= 1;
      test(w, opcode & 7);
      return;
    // Branches when the tested bit is clear, while 0x37 branches when it is set; in both, code 2
    // means taken and 0 not taken. With c1 = 3 and c2 = 8, bit 3 is set, so 0x30 falls through and
    // 0x37 branches.
    case 0x30: {
      icount -= 4;
      uint32_t c1 = get_1_ci(w), c2 = get_2_ci(w);
      if (c2 & bit_of(c1)) {
        set_cc(0);
      } else {
        set_cc(2);
        ip += uint32_t(get_disp_s(w));
      }
      return;
    }
    case 0x37: {
      icount -= 4;
      uint32_t c1 = get_1_ci(w), c2 = get_2_ci(w);
      if (c2 & bit_of(c1)) {
        set_cc(2);
        ip += uint32_t(get_disp_s(w));
      } else {
        set_cc(0);
      }
      return;
    }
    case 0x31:
    case 0x32:
    case 0x33:
    case 0x34:
    case 0x35:
    case 0x36:
      icount -= 4;
      // The compare has to come first, since bxx_s tests the condition code it has just left in
      // ac.
      cmp_u(get_1_ci(w), get_2_ci(w));
      bxx_s(w, opcode & 7);
      return;
    case 0x39:
    case 0x3A:
    case 0x3B:
    case 0x3C:
    case 0x3D:
    case 0x3E:
      icount -= 4;
      cmp_s(int32_t(get_1_ci(w)), int32_t(get_2_ci(w)));
      bxx_s(w, opcode & 7);
      return;

    // REG
    case 0x58: {
      const uint32_t sub = (w >> 7) & 15;
      const uint32_t s1 = get_1_ri(w), s2 = get_2_ri(w);
      switch (sub) {
        case 0:
          icount -= 2;
          set_ri(w, s2 ^ bit_of(s1));
          return;
        case 1:
          icount -= 1;
          set_ri(w, s1 & s2);
          return;
        case 2:
          icount -= 1;
          set_ri(w, s2 & ~s1);
          return;
        case 3:
          icount -= 2;
          set_ri(w, s2 | bit_of(s1));
          return;
        case 4:
          icount -= 1;
          set_ri(w, s1 & ~s2);
          return;
        case 6:
          icount -= 1;
          set_ri(w, s1 ^ s2);
          return;
        case 7:
          icount -= 1;
          set_ri(w, s1 | s2);
          return;
        case 8:
          icount -= 1;
          set_ri(w, ~(s1 | s2));
          return;
        case 9:
          icount -= 1;
          set_ri(w, ~(s1 ^ s2));
          return;
        case 10:
          icount -= 1;
          set_ri(w, ~s1);
          return;
        case 11:
          icount -= 1;
          set_ri(w, s2 | ~s1);
          return;
        case 12:
          icount -= 2;
          set_ri(w, s2 & ~bit_of(s1));
          return;
        case 13:
          icount -= 1;
          set_ri(w, s1 | ~s2);
          return;
        case 14:
          icount -= 2;
          set_ri(w, ~(s1 & s2));
          return;
        case 15:
          icount -= 2;
          // Copies a condition into a bit: the selected bit of s2 is set if the "equal" bit of the
          // condition code is set, and cleared if not.
          set_ri(w, (cc & 2) ? (s2 | bit_of(s1)) : (s2 & ~bit_of(s1)));
          return;
        default: unhandled(w);
      }
    }
    case 0x59: {
      const uint32_t sub = (w >> 7) & 15;
      const uint32_t s1 = get_1_ri(w), s2 = get_2_ri(w);
      switch (sub) {
        case 0:
        case 1:
          icount -= 1;
          set_ri(w, s1 + s2);
          return;
        case 2:
        case 3:
          icount -= 1;
          set_ri(w, s2 - s1);
          return;
        case 8:
          icount -= 1;
          // A count of 32 or more shifts everything out; it is tested because C++ leaves such a
          // shift undefined.
          set_ri(w, s1 < 32 ? s2 >> s1 : 0);
          return;
        // A right shift that rounds towards zero, like a division. A plain shift of -5 by 1 gives
        // -3; as the lost bit was not 0, 1 is added and the result is -2.
        case 10: {
          icount -= 1;
          uint32_t r = 0;
          if (s1 < 32) {
            int32_t v = int32_t(s2);
            r = uint32_t(v >> s1);
            if (v < 0 && (s2 & ((1u << s1) - 1))) r += 1;
          }
          set_ri(w, r);
          return;
        }
        case 11:
          icount -= 1;
          // Counts above 31 act as 31, which leaves only the sign: 0 or -1.
          set_ri(w, uint32_t(int32_t(s2) >> (s1 < 32 ? s1 : 31)));
          return;
        case 12:
        case 14:
          icount -= 1;
          set_ri(w, s1 < 32 ? s2 << s1 : 0);
          return;
        case 13: {
          icount -= 1;
          uint32_t n = s1 & 31;
          // Rotating by 0 is kept apart because s2 >> 32 is undefined. The count wraps, so 33
          // rotates by 1.
          set_ri(w, n ? (s2 << n) | (s2 >> (32 - n)) : s2);
          return;
        }
        default: unhandled(w);
      }
    }
    case 0x5A: {
      const uint32_t sub = (w >> 7) & 15;
      const uint32_t s1 = get_1_ri(w), s2 = get_2_ri(w);
      switch (sub) {
        case 0:
          icount -= 1;
          cmp_u(s1, s2);
          return;
        case 1:
          icount -= 1;
          cmp_s(int32_t(s1), int32_t(s2));
          return;
        case 2:
          icount -= 1;
          // Compares only if the earlier compare did not give "less"; otherwise that earlier
          // result stands.
          if (!(cc & 4)) concmp_u(s1, s2);
          return;
        case 3:
          icount -= 1;
          if (!(cc & 4)) concmp_s(int32_t(s1), int32_t(s2));
          return;
        case 4:
          icount -= 2;
          // The compare uses s2 as it was before the increment. The sum wraps, so 0xFFFFFFFF
          // becomes 0.
          cmp_u(s1, s2);
          set_ri(w, s2 + 1);
          return;
        case 5:
          icount -= 2;
          cmp_s(int32_t(s1), int32_t(s2));
          set_ri(w, s2 + 1);
          return;
        case 6:
          icount -= 2;
          cmp_u(s1, s2);
          set_ri(w, s2 - 1);
          return;
        case 7:
          icount -= 2;
          cmp_s(int32_t(s1), int32_t(s2));
          set_ri(w, s2 - 1);
          return;
        case 12: {
          icount -= 2;
          // Equal bytes become 0 in the exclusive or: 0x11223344 against 0xAA22BBCC match in one
          // byte, in the same position, and give code 2.
          uint32_t x = s1 ^ s2;
          bool any = !(x & 0xFF) || !(x & 0xFF00) || !(x & 0xFF0000) || !(x & 0xFF000000);
          set_cc(any ? 2 : 0);
          return;
        }
        case 14:
          icount -= 2;
          set_cc((s2 & bit_of(s1)) ? 2 : 0);
          return;
        default: unhandled(w);
      }
    }
    case 0x5B: {
      const uint32_t sub = (w >> 7) & 15;
      const uint32_t s1 = get_1_ri(w), s2 = get_2_ri(w);
      // Bit 1 of the condition code is the carry in, and these two operations leave carry in bit 1
      // and signed overflow in bit 0, so that longer numbers can be worked through word by word.
      const uint32_t carry = (cc >> 1) & 1;
      if (sub == 0) {
        icount -= 2;
        uint64_t sum = uint64_t(s1) + s2 + carry;
        uint32_t d = uint32_t(sum);
        // Overflow means that the sign of the result differs from that of both operands:
        // 0x7FFFFFFF + 1 sets it, without a carry, for a code of 1.
        uint32_t v = (((s2 ^ d) & (s1 ^ d)) >> 31) & 1;
        set_ri(w, d);
        set_cc((uint32_t(sum >> 32) << 1) | v);
        return;
      }
      if (sub == 2) {
        icount -= 2;
        // Subtracts by adding the complement, so a carry of 1 means "no borrow". 5 - 3 with carry
        // set is 5 + 0xFFFFFFFC + 1: the result is 2 with a carry out, code 2.
        uint64_t sum = uint64_t(s2) + uint32_t(~s1) + carry;
        uint32_t d = uint32_t(sum);
        uint32_t v = (((s2 ^ s1) & (s2 ^ d)) >> 31) & 1;
        set_ri(w, d);
        set_cc((uint32_t(sum >> 32) << 1) | v);
        return;
      }
      unhandled(w);
    }
    case 0x5C:
      if (((w >> 7) & 15) != 12) unhandled(w);
      icount -= 2;
      set_ri(w, get_1_ri(w));
      return;
    case 0x5D:
    case 0x5E:
    case 0x5F: {
      if (((w >> 7) & 15) != 12) unhandled(w);
      const int n = opcode == 0x5D ? 2 : opcode == 0x5E ? 3 : 4;
      icount -= opcode == 0x5D ? 2 : opcode == 0x5E ? 3 : 4;
      // The destination is rounded down to an even register for a pair and to a multiple of four
      // for three or four words; the source is not rounded.
      const uint32_t dst = ((w >> 19) & 31) & (opcode == 0x5D ? ~1u : ~3u);
      uint32_t v[4];
      const uint32_t src = w & 31;
      // All words are read before one is written, as the groups may overlap: moving r2-r5 to r4-r7
      // directly would overwrite r4 before it was read. A literal source is repeated in every
      // word.
      for (int k = 0; k < n; k++) v[k] = (w & 0x800) ? src : regs[(src + k) & 31];
      for (int k = 0; k < n; k++) regs[(dst + k) & 31] = v[k];
      return;
    }
    case 0x60: {
      const uint32_t sub = (w >> 7) & 15;
      if (sub == 0) {
        icount -= 6;
        uint32_t s1 = get_1_ri(w), s2 = get_2_ri(w);
        uint32_t v = data_bus->read_dword(s2);
        // Leaves before the write and the condition code, so a stalled read has no effect on
        // either.
        if (stalled) return;
        if (s1 == 0xFF000004)
          icr = v;
        else
          data_bus->write_dword(s1, v);
        set_cc(2);
        return;
      }
      if (sub == 2) {
        icount -= 12;
        uint32_t s1 = get_1_ri(w), s2 = get_2_ri(w);
        // This address is not memory: s2 is handed to send_iac instead. Other destinations get a
        // copy of four words, 16 bytes.
        if (s1 == 0xFF000010) {
          send_iac(s2);
        } else {
          for (uint32_t k = 0; k < 4; k++) {
            uint32_t v = data_bus->read_dword(s2 + 4 * k);
            if (stalled) return;
            data_bus->write_dword(s1 + 4 * k, v);
          }
        }
        set_cc(2);
        return;
      }
      unhandled(w);
    }
    case 0x64: {
      const uint32_t sub = (w >> 7) & 15;
      switch (sub) {
        case 0:
        case 1: {
          icount -= 10;
          uint32_t s1 = get_1_ri(w);
          // Sub-opcode 0 looks for the highest clear bit by inverting the word, 1 for the highest
          // set bit: 0xFFFF0000 gives 15 and 31. If there is none, the result is 0xFFFFFFFF with
          // code 0.
          int i = msb_index(sub == 0 ? ~s1 : s1);
          set_cc(0);
          if (i >= 0) {
            set_ri(w, uint32_t(i));
            set_cc(2);
          } else {
            set_ri(w, 0xFFFFFFFF);
          }
          return;
        }
        case 4: {
          icount -= 7;
          uint32_t s1 = get_1_ri(w);
          set_ri(w, s1);
          uint32_t b = s1 & 0xFF;
          // Code 0 means that the low byte is an ASCII digit, "0" to "9". The whole word is copied
          // either way.
          set_cc(b >= 0x30 && b <= 0x39 ? 0 : 2);
          return;
        }
        case 5: {
          icount -= 10;
          uint32_t s1 = get_1_ri(w), s2 = get_2_ri(w);
          // s1 is the mask and s2 the new bits. Both were read above, so the old ac may safely
          // land in either register: ac 5, mask 3 and value 2 leave 6.
          set_ri(w, ac);
          ac = (s2 & s1) | (ac & ~s1);
          return;
        }
        default: unhandled(w);
      }
    }
    case 0x65: {
      if (((w >> 7) & 15) != 5) unhandled(w);
      icount -= 10;
      uint32_t mask = get_2_ri(w);
      // The destination register also supplies the new bits, so it is read before set_ri replaces
      // it with the old pc.
      uint32_t source = regs[(w >> 19) & 31];
      uint32_t old = pc;
      pc = (source & mask) | (pc & ~mask);
      set_ri(w, old);
      // Only a lowered priority can let a waiting interrupt in. The check comes last, so that an
      // interrupt finds the register and pc already updated.
      if (((pc >> 16) & 31) < ((old >> 16) & 31)) check_pending_irqs();
      return;
    }
    case 0x66: {
      const uint32_t sub = (w >> 7) & 15;
      if (sub == 0) {
        calls(get_1_ri(w));
        return;
      }
      if (sub == 13) {
        flushreg();
        return;
      }
      unhandled(w);
    }
    case 0x67: {
      const uint32_t sub = (w >> 7) & 15;
      if (sub == 0) {
        icount -= 37;
        // The cast makes this a full 64-bit product; without it the high word would be lost.
        set_ri64(w, uint64_t(get_1_ri(w)) * get_2_ri(w));
        return;
      }
      if (sub == 1) {
        icount -= 37;
        uint32_t s1 = get_1_ri(w);
        uint64_t dividend = get_2_ri64(w);
        // a zero divisor leaves the dividend's low word as the remainder and 0
        // as the quotient; the program goes on
        if (s1 == 0)
          set_ri2(w, uint32_t(dividend), 0);
        else
          set_ri2(w, uint32_t(dividend % s1), uint32_t(dividend / s1));
        return;
      }
      if (sub >= 4 && sub <= 7) {
        execute_fp(w);
        return;
      }
      unhandled(w);
    }
    case 0x68:
    case 0x69:
    case 0x6C:
    case 0x6D:
    case 0x6E:
    case 0x78:
    case 0x79: execute_fp(w); return;
    case 0x70: {
      const uint32_t sub = (w >> 7) & 15;
      const uint32_t s1 = get_1_ri(w), s2 = get_2_ri(w);
      switch (sub) {
        case 1:
          icount -= 18;
          set_ri(w, s1 * s2);
          return;
        case 8:
          icount -= 37;
          set_ri(w, s1 ? s2 % s1 : s2);  // a zero divisor leaves the dividend
          return;
        case 11:
          icount -= 37;
          set_ri(w, s1 ? s2 / s1 : 0);
          return;
        default: unhandled(w);
      }
    }
    case 0x74: {
      const uint32_t sub = (w >> 7) & 15;
      const uint32_t s1 = get_1_ri(w), s2 = get_2_ri(w);
      // s2 is the dividend and s1 the divisor.
      const int32_t a = int32_t(s2), b = int32_t(s1);
      switch (sub) {
        case 1:
          icount -= 18;
          set_ri(w, s1 * s2);
          return;
        case 8:
        case 9:
        case 11:
          icount -= 37;
          // No fault is delivered: a zero divisor gives a quotient of 0 and a
          // remainder equal to the dividend; -2^31 / -1 wraps to -2^31 with a
          // remainder of 0.
          if (b == 0) {
            set_ri(w, sub == 11 ? 0 : s2);
            return;
          }
          if (sub == 11) {
            set_ri(w, (a == INT32_MIN && b == -1) ? 0x80000000u : uint32_t(a / b));
            return;
          }
          {
            // Dividing by -1 leaves no remainder, and computing it with % would overflow for
            // -2^31.
            int32_t r = b == -1 ? 0 : a % b;
            // Sub-opcode 9 gives a result with the sign of the divisor, 8 one with the sign of the
            // dividend: for -7 and 3 the remainder -1 becomes 2 in 9 and stays -1 in 8.
            if (sub == 9 && r != 0 && ((a < 0) != (b < 0))) r = int32_t(uint32_t(r) + uint32_t(b));
            set_ri(w, uint32_t(r));
          }
          return;
        default: unhandled(w);
      }
    }

    // MEM
    case 0x80: {
      icount -= 4;
      uint32_t v = data_bus->read_byte(ea(w));
      // A stalled load must not touch its register, which may also be the base of the address when
      // the instruction is repeated.
      if (!stalled) regs[(w >> 19) & 31] = v;
      return;
    }
    case 0xC0: {
      icount -= 4;
      // The casts extend the sign: a byte of 0x80 loads as 0xFFFFFF80, where opcode 0x80 gives
      // 0x00000080.
      uint32_t v = uint32_t(int32_t(int8_t(data_bus->read_byte(ea(w)))));
      if (!stalled) regs[(w >> 19) & 31] = v;
      return;
    }
    case 0x88: {
      icount -= 4;
      uint32_t v = i960_read_word_unaligned(ea(w));
      if (!stalled) regs[(w >> 19) & 31] = v;
      return;
    }
    case 0xC8: {
      icount -= 4;
      uint32_t v = uint32_t(int32_t(int16_t(i960_read_word_unaligned(ea(w)))));
      if (!stalled) regs[(w >> 19) & 31] = v;
      return;
    }
    case 0x90: {
      icount -= 4;
      const uint32_t a = ea(w);
      uint32_t v = (a & 3) ? i960_read_dword_unaligned(a) : data_bus->read_dword(a);
      if (!stalled) regs[(w >> 19) & 31] = v;
      return;
    }
    case 0x98:
      icount -= 5;
      multi_load(w, 2, ((w >> 19) & 31) & ~1u);
      return;
    case 0xA0:
      icount -= 6;
      multi_load(w, 3, ((w >> 19) & 31) & ~3u);
      return;
    case 0xB0:
      icount -= 7;
      multi_load(w, 4, ((w >> 19) & 31) & ~3u);
      return;
    // Both opcodes store the same low byte; signedness matters only when loading.
    case 0x82:
    case 0xC2:
      icount -= 2;
      data_bus->write_byte(ea(w), uint8_t(regs[(w >> 19) & 31]));
      return;
    case 0x8A:
    case 0xCA:
      icount -= 2;
      i960_write_word_unaligned(ea(w), uint16_t(regs[(w >> 19) & 31]));
      return;
    case 0x92: {
      icount -= 2;
      const uint32_t a = ea(w);
      if (a & 3)
        i960_write_dword_unaligned(a, regs[(w >> 19) & 31]);
      else
        data_bus->write_dword(a, regs[(w >> 19) & 31]);
      return;
    }
    case 0x9A:
      icount -= 3;
      multi_store(w, 2, ((w >> 19) & 31) & ~1u);
      return;
    case 0xA2:
      icount -= 4;
      multi_store(w, 3, ((w >> 19) & 31) & ~3u);
      return;
    case 0xB2:
      icount -= 5;
      multi_store(w, 4, ((w >> 19) & 31) & ~3u);
      return;
    case 0x84:
      icount -= 3;
      ip = ea(w);
      return;
    case 0x85: {
      icount -= 5;
      // The target is worked out before the link is written: ea may move ip past a displacement
      // word, and the link register may itself be the base or the index.
      const uint32_t target = ea(w);
      regs[(w >> 19) & 31] = ip;
      ip = target;
      return;
    }
    case 0x86: {
      const uint32_t target = ea(w);
      do_call(target, 0, regs[R_SP]);
      return;
    }
    case 0x8C:
      icount -= 1;
      // Stores the address itself and makes no data access, so there is no stall to check for.
      regs[(w >> 19) & 31] = ea(w);
      return;
    default: unhandled(w);
  }
}

// Fixed opcodes: the word's opcode (and REG sub-opcode) bits replaced by
// the constants, so that step_op's decoding folds away.
template <uint32_t OP, uint32_t SUB>
void i960_cpu_device::execute_fixed(uint32_t w) {
  // REG words carry the sub-opcode in bits 7-10, so those are replaced too; other formats use
  // these bits for operands and keep them. OP 0x59 with SUB 2 always reaches the s2 - s1 case,
  // whatever w had there.
  if constexpr (OP >= 0x58 && OP <= 0x7F)
    step_op((w & 0x00FFF87Fu) | (OP << 24) | (SUB << 7));
  else
    step_op((w & 0x00FFFFFFu) | (OP << 24));
}

// The template's body exists only in this file, so each opcode that other files use must be
// instantiated here. The arguments must be constants that match the list below.
#define ZK_FIXED(op, sub) template void i960_cpu_device::execute_fixed<op, sub>(uint32_t);
#define ZK_CTRL(op) ZK_FIXED(op, 0)
#define ZK_REG(op) I960_EACH_SUB(ZK_FIXED, op)
// clang-format off
ZK_CTRL(0x08) ZK_CTRL(0x09) ZK_CTRL(0x0A) ZK_CTRL(0x0B)
ZK_CTRL(0x10) ZK_CTRL(0x11) ZK_CTRL(0x12) ZK_CTRL(0x13) ZK_CTRL(0x14) ZK_CTRL(0x15) ZK_CTRL(0x16) ZK_CTRL(0x17)
ZK_CTRL(0x18) ZK_CTRL(0x19) ZK_CTRL(0x1A) ZK_CTRL(0x1B) ZK_CTRL(0x1C) ZK_CTRL(0x1D) ZK_CTRL(0x1E) ZK_CTRL(0x1F)
ZK_CTRL(0x20) ZK_CTRL(0x21) ZK_CTRL(0x22) ZK_CTRL(0x23) ZK_CTRL(0x24) ZK_CTRL(0x25) ZK_CTRL(0x26) ZK_CTRL(0x27)
ZK_CTRL(0x30) ZK_CTRL(0x31) ZK_CTRL(0x32) ZK_CTRL(0x33) ZK_CTRL(0x34) ZK_CTRL(0x35) ZK_CTRL(0x36) ZK_CTRL(0x37)
ZK_CTRL(0x39) ZK_CTRL(0x3A) ZK_CTRL(0x3B) ZK_CTRL(0x3C) ZK_CTRL(0x3D) ZK_CTRL(0x3E)
ZK_REG(0x58) ZK_REG(0x59) ZK_REG(0x5A) ZK_REG(0x5B) ZK_REG(0x5C) ZK_REG(0x5D) ZK_REG(0x5E) ZK_REG(0x5F)
ZK_REG(0x60) ZK_REG(0x64) ZK_REG(0x65) ZK_REG(0x66) ZK_REG(0x67) ZK_REG(0x70) ZK_REG(0x74)
// clang-format on
#undef ZK_FIXED
#undef ZK_CTRL
#undef ZK_REG

    // The run loop

    void i960_cpu_device::execute_run() {
  // While a burst is pending, interrupts wait: taking one here would put another instruction in
  // front of the rest of the transfer.
  if (!burst_active) check_immediate_irqs();
  do {
    while (icount > 0) {
      // pip keeps the address of the current instruction for messages, since ip moves on during
      // decoding.
      pip = ip;
      if (instruction_hook) instruction_hook(pip);
      uint32_t w = fetch_bus->read_dword(ip);
      ip += 4;
      // Clears what an earlier instruction left, or this one's loads would drop their results.
      stalled = false;
      if (burst_active)
        execute_burst_stall_op(w);
      else
        step_op(w);
    }
  } while (next_slice());
}

// ---------------------------------------------------------------------------
// The board's device

void i960_device::device_reset() {
  // A reset is one way out of the stop that a fatal error causes; power_on_clear is the other
  // here.
  stopped = false;
  i80960kb_device::device_reset();
}

// Native code needs both the runtime and the entry function. The interpreter is called by its
// qualified name, because a virtual call would come back to i960_device::execute_run and never
// end.
void i960_device::run_trapped() {
  if (runtime && native_execute)
    native_execute(*runtime, *this);
  else
    i960_cpu_device::execute_run();
}

// Runs a slice with a trap set, so that a fatal error stops only this CPU. Once stopped, it uses
// up each budget without running anything, until it is reset.
void i960_device::execute_run() {
  if (stopped) {
    icount = 0;
    return;
  }
  // The previous trap is put back on every way out, since this one's buffer dies with the frame.
  // kept is not changed after setjmp, so its value is still reliable after the longjmp.
  std::jmp_buf* const kept = g_tarv_trap;
  std::jmp_buf trap;
  if (setjmp(trap) == 0) {
    g_tarv_trap = &trap;
    try {
      run_trapped();
    } catch (...) {
      g_tarv_trap = kept;  // an exception out of the bus leaves no trap behind
      throw;
    }
    g_tarv_trap = kept;
  } else {
    // Reached by longjmp from a fatal error. The budget is cleared so that the slice counts as
    // finished.
    g_tarv_trap = kept;
    stopped = true;
    icount = 0;
  }
}

// Clears what device_reset leaves alone, such as the saved interrupt vector, the stall flag and
// the frame cache addresses. The registers are not touched.
void i960_device::power_on_clear() {
  stopped = false;
  stalled = false;
  burst_active = false;
  burst_store = false;
  burst_address = burst_reg = 0;
  burst_index = burst_count = 0;
  irq_pending = irq_vector = irq_priority = 0;
  std::memset(frame_cache, 0, sizeof frame_cache);
  std::memset(frame_cache_addr, 0, sizeof frame_cache_addr);
}

// Flattens the state into 32-bit words. The order is the only description of the layout, so a
// reader of the list must change along with it.
void i960_device::state_words(std::vector<uint32_t>& out) const {
  out.clear();
  for (uint32_t r : regs) out.push_back(r);
  for (const auto& f : frame_cache)
    for (uint32_t r : f) out.push_back(r);
  for (uint32_t a : frame_cache_addr) out.push_back(a);
  out.push_back(uint32_t(frame_depth));
  for (double d : fpr) {
    // The bit pattern is kept, low word first, so that even -0.0 and 0.0 remain distinct.
    const uint64_t b = std::bit_cast<uint64_t>(d);
    out.push_back(uint32_t(b));
    out.push_back(uint32_t(b >> 32));
  }
  for (uint32_t v : {sat, prcb, pc, ac, ip, pip, icr}) out.push_back(v);
  out.push_back(uint32_t(irq_pending));
  out.push_back(uint32_t(irq_vector));
  out.push_back(uint32_t(irq_priority));
  // Widened with its sign first, so -1 becomes 0xFFFFFFFF rather than 0xFF.
  for (int8_t s : line_state) out.push_back(uint32_t(int32_t(s)));
  out.push_back(stalled ? 1 : 0);
  out.push_back(burst_address);
  out.push_back(burst_reg);
  out.push_back(uint32_t(burst_index));
  out.push_back(uint32_t(burst_count));
  out.push_back(burst_active ? 1 : 0);
  out.push_back(burst_store ? 1 : 0);
  out.push_back(uint32_t(icount));
}
