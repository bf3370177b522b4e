// The BLQ DSP interpreter and its port.
#include "cpu/blqdsp/blqdsp.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/tarv.h"

namespace {

// Fatal messages are built here so that no string lives in a frame that the
// trap's longjmp skips.
thread_local std::string t_message;

// Flips the sign bit, then subtracts it: with 8 bits, 0xFF becomes 0x7F, and 0x7F - 0x80 is
// 0xFFFFFFFF. Higher bits are masked off first, so a whole opcode can be passed.
inline uint32_t sext(uint32_t v, int bits) {
  const uint32_t sign = 1u << (bits - 1);
  v &= (sign << 1) - 1;
  return (v ^ sign) - sign;
}

// The upper 16 bits for a 48-bit P or A loaded from a 32-bit word, so that the pair keeps its
// sign.
inline uint16_t sign_word(uint32_t v) { return (v & 0x80000000u) ? 0xFFFF : 0; }

constexpr uint32_t flag_taken_by_control = BLQDSP_EXECUTE | (1u << 17) | BLQDSP_ZERO | BLQDSP_SIGN;
// Byte steps of an immediate-count transfer by step code.
constexpr uint32_t dma_steps[8] = {0, 4, 4, 16, 16, 64, 128, 256};

}  // namespace

blqdsp_cpu_device::blqdsp_cpu_device() = default;

// Resets the registers but carries icount and update_mul over. The program and data words and
// instruction_count stay as they are.
void blqdsp_cpu_device::device_start() {
  const int32_t icount = r.icount;
  const uint8_t update_mul = r.update_mul;
  r = blqdsp_registers{};
  r.icount = icount;
  r.update_mul = update_mul;
  program_ram = program;
  data_ram = data;
  stopped = false;
  error_text[0] = 0;
}

// The text is stored first because execute_run keeps a message it finds in error_text. With
// quiet_errors and a trap set, this jumps to the trap and doesn't return; otherwise the message
// goes to tarv_fatal.
void blqdsp_cpu_device::fail(const char* format, unsigned value) {
  std::snprintf(error_text, sizeof error_text, format, value);
  if (quiet_errors && g_tarv_trap) std::longjmp(*g_tarv_trap, 1);
  t_message = error_text;
  tarv_fatal(t_message);
}

// Runs one slice under a trap of its own. The earlier trap is put back on both ways out, since
// `trap` ends with this frame. A stopped DSP just gives up its cycles until device_start or
// set_state clears the flag.
void blqdsp_cpu_device::execute_run() {
  if (stopped) {
    r.icount = 0;
    return;
  }
  std::jmp_buf* const kept = g_tarv_trap;
  std::jmp_buf trap;
  if (setjmp(trap) != 0) {
    // A fatal error (ours, or one inside a callback): the DSP stops.
    g_tarv_trap = kept;
    stopped = true;
    if (!error_text[0]) std::snprintf(error_text, sizeof error_text, "a fatal error in a DMA access");
    r.icount = 0;
    return;
  }
  g_tarv_trap = &trap;
  slice();
  g_tarv_trap = kept;
}

// The cycle test comes last, so one instruction runs even when icount starts at zero or below.
void blqdsp_cpu_device::interpret() {
  do {
    r.update_mul = 0;
    instruction_count++;
    uint32_t op;
    // A jump leaves the address of the next instruction in delay, and that one runs before the
    // target; zero means none is pending. A jump at 10 to 40 sets delay = 11 and pc = 40, so 11
    // runs, then 40.
    if (r.delay) {
      op = program_ram[r.delay];
      r.delay = 0;
    } else {
      op = program_ram[r.pc];
      r.pc = uint8_t(r.pc + 1);
    }
    switch (op >> 30) {
      case 0: op_alu(op); break;
      case 1: fail("blqdsp illegal opcode at 0x%04x\n", r.pc); break;
      case 2: op_move_immediate(op); break;
      default:
        switch ((op >> 28) & 3) {
          case 0: op_dma(op); break;
          case 1: op_jump(op); break;
          case 2: op_loop(op); break;
          default: op_end(op); break;
        }
        break;
    }
    // The product is formed after the instruction, so one that loads RX or RY and also moves MUL
    // to P gets the previous product.
    if (r.update_mul) {
      r.mul = int64_t(r.rx) * int64_t(r.ry);
      r.update_mul = 0;
    }
    // op_dma clears ex before it returns, so this carries on a transfer that set_state loaded half
    // done, one word after each instruction.
    if (r.dma.ex) exec_dma();
  } while (r.icount > 0);
}

// Codes 0 to 3 read a bank at its counter; 4 to 7 also step the counter modulo 64. With ct[1] =
// 63, code 5 reads word 127 and leaves ct[1] at 0. Codes 9 and 10 give ALU bits 0-31 and 16-47.
uint32_t blqdsp_cpu_device::source(uint32_t code) {
  if (code < 4) return data_ram[code * 64 + r.ct[code]];
  if (code < 8) {
    const uint32_t b = code - 4;
    const uint32_t v = data_ram[b * 64 + r.ct[b]];
    r.ct[b] = uint8_t((r.ct[b] + 1) & 63);
    return v;
  }
  if (code == 9) return uint32_t(r.alu);
  if (code == 10) return uint32_t(r.alu >> 16);
  return 0;
}

// A write through a bank steps its counter. Counter loads are cut to 6 bits, which keeps code * 64
// + ct inside the bank's 64 words; unlisted codes drop the value.
void blqdsp_cpu_device::destination(uint32_t code, uint32_t v) {
  switch (code) {
    case 0:
    case 1:
    case 2:
    case 3:
      data_ram[code * 64 + r.ct[code]] = v;
      r.ct[code] = uint8_t((r.ct[code] + 1) & 63);
      break;
    case 4: r.rx = int32_t(v); break;
    case 5:
      r.pl = v;
      r.ph = sign_word(v);
      break;
    case 6: r.ra0 = v; break;
    case 7: r.wa0 = v; break;
    case 10: r.lop = uint16_t(v); break;
    case 11: r.top = uint8_t(v); break;
    case 12:
    case 13:
    case 14:
    case 15: r.ct[code - 12] = uint8_t(v & 63); break;
    default: break;
  }
}

// Bits 19-22 pick the flags and bit 24 the wanted result: code 1 holds on zero with bit 24 set, on
// non-zero with it clear.
bool blqdsp_cpu_device::condition(uint32_t op) const {
  uint32_t v;
  switch ((op >> 19) & 15) {
    case 1: v = (r.flags & BLQDSP_ZERO) != 0; break;
    case 2: v = (r.flags & BLQDSP_SIGN) != 0; break;
    case 3: v = (r.flags & (BLQDSP_ZERO | BLQDSP_SIGN)) != 0; break;
    case 4: v = (r.flags & BLQDSP_CARRY) != 0; break;
    case 8: v = (r.flags & BLQDSP_DMA_BUSY) != 0; break;
    default: v = 0; break;
  }
  return v == ((op >> 24) & 1);
}

// Runs the parallel fields of one word in a fixed order, because later fields see what earlier
// ones did. The ALU uses the old P and A, A control can take the new ALU value, and the D1 bus
// goes last, with the counters already stepped.
void blqdsp_cpu_device::op_alu(uint32_t op) {
  // 1. The ALU, on P and A as they were before this instruction.
  const uint32_t pl = r.pl, acl = r.acl;
  // `changed` lists the flags to clear before `set` goes in, so logic and shift operations leave
  // overflow alone.
  uint32_t res = 0, set = 0, changed = BLQDSP_ZERO | BLQDSP_SIGN | BLQDSP_CARRY;
  bool plain = true;
  switch ((op >> 26) & 15) {
    case 1:
      res = pl & acl;
      set = res == 0 ? BLQDSP_ZERO : 0;
      break;
    case 2:
      res = pl | acl;
      set = int32_t(res) <= 0 ? BLQDSP_ZERO : 0;
      break;
    case 3:
      res = pl ^ acl;
      set = res == 0 ? BLQDSP_ZERO : 0;
      break;
    case 4:
      res = acl + pl;
      changed |= BLQDSP_OVERFLOW;
      set = (res == 0 ? BLQDSP_ZERO : 0) | ((res >> 31) ? BLQDSP_CARRY : 0) |
            ((((acl ^ res) & (pl ^ res)) >> 31) ? BLQDSP_OVERFLOW : 0);
      break;
    case 5:
      res = acl - pl;
      changed |= BLQDSP_OVERFLOW;
      set = (acl == pl ? BLQDSP_ZERO : 0) | ((res >> 31) ? BLQDSP_CARRY : 0) |
            ((((pl ^ res) & (acl ^ pl)) >> 31) ? BLQDSP_OVERFLOW : 0);
      break;
    case 6: {
      // AD2: 48-bit P + A into the whole ALU register.
      const uint64_t a = (uint64_t(int64_t(int16_t(r.ph))) << 32) | pl;
      const uint64_t b = (uint64_t(int64_t(int16_t(r.ach))) << 32) | acl;
      const uint64_t sum = a + b;
      r.alu = sum;
      set = ((sum & 0xFFFFFFFFFFFFull) == 0 ? BLQDSP_ZERO : 0) | (((sum >> 47) & 1) ? BLQDSP_SIGN : 0) |
            (((sum >> 48) & 1) ? BLQDSP_CARRY : 0) | ((((b ^ sum) & (a ^ sum)) >> 47) & 1 ? BLQDSP_OVERFLOW : 0);
      r.flags = (r.flags & ~(changed | BLQDSP_OVERFLOW)) | set;
      // Result and flags are already stored; the 32-bit path below would overwrite them.
      plain = false;
      break;
    }
    case 8:
      res = uint32_t(int32_t(acl) >> 1);
      set = (res == 0 ? BLQDSP_ZERO : 0) | ((acl >> 31) ? BLQDSP_CARRY : 0);
      break;
    case 9:
      res = (acl >> 1) | (acl << 31);
      set = (acl == 0 ? BLQDSP_ZERO : 0) | ((acl & 1) ? BLQDSP_CARRY : 0);
      break;
    case 10:
      res = acl << 1;
      set = (res == 0 ? BLQDSP_ZERO : 0) | ((acl >> 31) ? BLQDSP_CARRY : 0);
      break;
    case 11:
      res = (acl << 1) | (acl >> 31);
      set = (acl == 0 ? BLQDSP_ZERO : 0) | ((acl >> 31) ? BLQDSP_CARRY : 0);
      break;
    case 15:
      // Rotates left by 8; the carry is the bit that lands in bit 0. 0x81000000 becomes 0x00000081
      // with carry set.
      res = (acl << 8) | (acl >> 24);
      set = (acl == 0 ? BLQDSP_ZERO : 0) | (((acl >> 24) & 1) ? BLQDSP_CARRY : 0);
      break;
    default:
      plain = false;  // no operation: ALU and flags stay
      break;
  }
  if (plain) {
    set |= (res >> 31) ? BLQDSP_SIGN : 0;
    r.flags = (r.flags & ~changed) | set;
    // A 32-bit operation keeps ALU bits 32-47, and A control can then move them to ACH.
    r.alu = (r.alu & 0x0000FFFF00000000ull) | res;
  }

  const uint32_t xb = (op >> 20) & 3, yb = (op >> 14) & 3;
  // Both words are fetched before a counter steps, so X and Y on one bank see the same word.
  const uint32_t x_word = data_ram[xb * 64 + r.ct[xb]];
  const uint32_t y_word = data_ram[yb * 64 + r.ct[yb]];
  bool x_read = false, y_read = false;
  // 2. X bus.
  if (op & (1u << 25)) {
    r.rx = int32_t(x_word);
    r.update_mul = 1;
    x_read = true;
  }
  // 3. P control.
  switch ((op >> 23) & 3) {
    case 2:
      r.ph = uint16_t(uint64_t(r.mul) >> 32);
      r.pl = uint32_t(uint64_t(r.mul));
      break;
    case 3:
      r.pl = x_word;
      r.ph = sign_word(x_word);
      x_read = true;
      break;
    default: break;
  }
  // 4. Y bus.
  if (op & (1u << 19)) {
    r.ry = int32_t(y_word);
    r.update_mul = 1;
    y_read = true;
  }
  // 5. A control.
  switch ((op >> 17) & 3) {
    case 1:
      r.ach = 0;
      r.acl = 0;
      break;
    case 2:
      r.ach = uint16_t(r.alu >> 32);
      r.acl = uint32_t(r.alu);
      break;
    case 3:
      r.acl = y_word;
      r.ach = sign_word(y_word);
      y_read = true;
      break;
    default: break;
  }
  // 6. The counters the buses read through, once each.
  uint32_t marked = 0;
  // A counter steps when its bit is set and its bus was read. Marks go by bank, so X and Y both on
  // bank 2 at 5 leave it at 6, not 7.
  if ((op & (1u << 22)) && x_read) marked |= 1u << xb;
  if ((op & (1u << 16)) && y_read) marked |= 1u << yb;
  for (uint32_t b = 0; b < 4; b++)
    if (marked & (1u << b)) r.ct[b] = uint8_t((r.ct[b] + 1) & 63);
  // 7. D1 bus.
  switch ((op >> 12) & 3) {
    case 1: destination((op >> 8) & 15, sext(op, 8)); break;
    case 3: destination((op >> 8) & 15, source(op & 15)); break;
    default: break;
  }
  r.icount -= 1;
}

void blqdsp_cpu_device::op_move_immediate(uint32_t op) {
  uint32_t imm;
  // With bit 25 set, the condition takes up bits 19-24 and leaves 19 bits of value instead of 25.
  // A failed condition still costs its cycle.
  if (op & (1u << 25)) {
    if (!condition(op)) {
      r.icount -= 1;
      return;
    }
    imm = sext(op, 19);
  } else {
    imm = sext(op, 25);
  }
  const uint32_t dest = (op >> 26) & 15;
  if (dest <= 10) {
    destination(dest, imm);
  } else if (dest == 12) {
    // A jump that keeps its return address in TOP.
    r.delay = r.pc;
    // pc is already past this instruction, so TOP gets the delay slot's address, the same one as
    // in delay.
    r.top = r.pc;
    r.pc = uint8_t(op);
  }
  r.icount -= 1;
}

void blqdsp_cpu_device::op_jump(uint32_t op) {
  // Bits 19-25 all clear make the jump unconditional; otherwise condition decides.
  if (!(op & (0x7Fu << 19)) || condition(op)) {
    r.delay = r.pc;
    r.pc = uint8_t(op);
  }
  r.icount -= 1;
}

// With bit 27 set, pc - 1 is this instruction again, so the next one repeats through the delay
// slot. At 10 with LOP = 3, word 11 runs three times as a delay slot and once more when LOP is 0
// and the code falls through. With bit 27 clear, the jump goes to TOP instead.
void blqdsp_cpu_device::op_loop(uint32_t op) {
  if (r.lop) {
    r.lop--;
    r.delay = r.pc;
    r.pc = (op & (1u << 27)) ? uint8_t(r.pc - 1) : r.top;
  }
  r.icount -= 1;
}

// Bit 27 adds the end flag and the callback, which program_control_r takes back. Raising the reset
// line is the counterpart of program_control_w, which lowers it when EXECUTE is set.
void blqdsp_cpu_device::op_end(uint32_t op) {
  if (op & (1u << 27)) {
    r.flags |= BLQDSP_END;
    if (end_callback) end_callback(1);
  }
  r.flags &= ~BLQDSP_EXECUTE;
  if (link) link->set_input_synced(exec_link::reset_line, 1);
  r.icount -= 1;
}

// Moves the whole block at once, between the bus and one data bank, and charges a cycle for each
// word plus one. The r.dma fields are filled in before the loop and count is kept current, so they
// describe the transfer while the callbacks run.
void blqdsp_cpu_device::op_dma(uint32_t op) {
  r.flags |= BLQDSP_DMA_BUSY;
  const uint32_t k = (op >> 15) & 7;
  uint32_t count, step;
  if (op & (1u << 13)) {
    // source may step a counter here. If that is the transfer's own bank, the loop below starts
    // from the stepped value.
    count = source(op & 15) & 0xFFFF;
    step = k ? 4 : 0;
  } else {
    count = op & 0xFF;
    step = dma_steps[k];
  }
  const bool write = (op >> 12) & 1;
  const uint32_t bank = (op >> 8) & 3;
  // RA0 and WA0 count 32-bit words; the bus address is in bytes, cut to 27 bits and a multiple of
  // 4.
  uint32_t address = ((write ? r.wa0 : r.ra0) * 4) & 0x7FFFFFC;
  r.dma.src = write ? bank : address;
  r.dma.dst = write ? address : bank;
  r.dma.add = uint16_t(step);
  r.dma.size = uint16_t(count);
  r.dma.update = (op & (1u << 14)) ? 0 : 1;
  r.dma.dir = write ? 1 : 0;
  r.dma.ex = 1;
  r.dma.count = 0;
  for (uint32_t i = 0; i < count; i++) {
    // The index wraps inside the bank: from counter 62, four words go to 62, 63, 0 and 1.
    const uint32_t index = bank * 64 + ((r.ct[bank] + i) & 63);
    if (!write) {
      const uint32_t hi = dma_read ? dma_read(address, 0xFFFF) : dma_idle;
      const uint32_t lo = dma_read ? dma_read(address + 2, 0xFFFF) : dma_idle;
      data_ram[index] = hi << 16 | lo;
    } else {
      const uint32_t w = data_ram[index];
      if (dma_write) dma_write(address, uint16_t(w >> 16), 0xFFFF);
      if (dma_write) dma_write(address + 2, uint16_t(w), 0xFFFF);
    }
    address += step;
    if (r.dma.update) (write ? r.wa0 : r.ra0) += step / 4;
    r.dma.count = uint16_t(i + 1);
  }
  r.dma.ex = 0;
  r.flags &= ~BLQDSP_DMA_BUSY;
  r.icount -= int32_t(count + 1);
}

// Moves one word of a pending transfer. The address comes from the start address and count, not
// from RA0 or WA0, which are only kept in step. The count is tested after the move, so one word
// moves even when it was already at the size.
void blqdsp_cpu_device::exec_dma() {
  const uint32_t i = r.dma.count;
  if (!r.dma.dir) {
    const uint32_t address = r.dma.src + i * r.dma.add;
    const uint32_t hi = dma_read ? dma_read(address, 0xFFFF) : dma_idle;
    const uint32_t lo = dma_read ? dma_read(address + 2, 0xFFFF) : dma_idle;
    const uint32_t bank = r.dma.dst;
    if (bank == 4) fail("set_dest_dma_mem == 4", 0);
    if (bank < 4) data_ram[bank * 64 + ((r.ct[bank] + i) & 63)] = hi << 16 | lo;
    if (r.dma.update) r.ra0 += r.dma.add / 4;
  } else {
    const uint32_t address = r.dma.dst + i * r.dma.add;
    const uint32_t bank = r.dma.src & 3;
    const uint32_t w = data_ram[bank * 64 + ((r.ct[bank] + i) & 63)];
    if (dma_write) dma_write(address, uint16_t(w >> 16), 0xFFFF);
    if (dma_write) dma_write(address + 2, uint16_t(w), 0xFFFF);
    if (r.dma.update) r.wa0 += r.dma.add / 4;
  }
  r.dma.count = uint16_t(i + 1);
  // A loaded count already at or past the size ends here too.
  if (r.dma.count >= r.dma.size) {
    r.dma.ex = 0;
    r.flags &= ~BLQDSP_DMA_BUSY;
  }
  r.icount -= 1;
}

// Reading has side effects: the end and overflow flags are cleared and the end callback gets 0.
// The value returned uses the flags from before that.
uint32_t blqdsp_cpu_device::program_control_r() {
  const uint32_t f = r.flags;
  r.flags &= ~(BLQDSP_END | BLQDSP_OVERFLOW);
  if (end_callback) end_callback(0);
  return (f & 0x6FF8000u) | uint8_t(r.pc + 1);
}

// Bits outside `mask` keep their present value, with pc standing in the low byte. With pc = 5 and
// mask 0xFFFF, writing 0x8010 sets pc to 0x10; without bit 15, pc stays at 5.
void blqdsp_cpu_device::program_control_w(uint32_t value, uint32_t mask) {
  const uint32_t f = r.flags;
  const uint32_t with_pc = (f & ~0xFFu) | r.pc;
  const uint32_t d = (value & mask) | (with_pc & ~mask);
  r.flags = (f & ~flag_taken_by_control) | (d & flag_taken_by_control);
  if ((value & 0x8000) && (mask & 0xFFFF)) r.pc = uint8_t(d);
  if (link) link->set_input_synced(exec_link::reset_line, (d & BLQDSP_EXECUTE) ? 0 : 1);
}

// Loads the program through pc, which steps after each word and wraps from 255 to 0, so the start
// address has to be set first.
void blqdsp_cpu_device::program_w(uint32_t word) {
  program_ram[r.pc] = word;
  r.pc = uint8_t(r.pc + 1);
}

// The snapshot's fields and the registers they copy.
// clang-format off
#define BLQDSP_STATE_FIELDS(X)                                                                         \
  X(PC, r.pc) X(RA, r.ra) X(CT[0], r.ct[0]) X(CT[1], r.ct[1]) X(CT[2], r.ct[2]) X(CT[3], r.ct[3])   \
  X(DELAY, r.delay) X(TOP, r.top) X(update_mul, r.update_mul) X(LOP, r.lop) X(flags, r.flags)      \
  X(RX, r.rx) X(RY, r.ry) X(PL, r.pl) X(ACL, r.acl) X(RA0, r.ra0) X(WA0, r.wa0) X(PH, r.ph)         \
  X(ACH, r.ach) X(MUL, r.mul) X(ALU, r.alu) X(dma.src, r.dma.src) X(dma.dst, r.dma.dst)            \
  X(dma.add, r.dma.add) X(dma.size, r.dma.size) X(dma.update, r.dma.update) X(dma.ex, r.dma.ex)    \
  X(dma.dir, r.dma.dir) X(dma.count, r.dma.count) X(icount, r.icount)
// clang-format on

void blqdsp_cpu_device::get_state(wkz::blqdsp_state& s) const {
  s = wkz::blqdsp_state{};
#define BLQDSP_GET(field, reg) s.field = decltype(s.field)(reg);
  BLQDSP_STATE_FIELDS(BLQDSP_GET)
#undef BLQDSP_GET
  std::memcpy(s.program, program_ram, sizeof s.program);
  std::memcpy(s.data, data_ram, sizeof s.data);
}

// Also clears a stop, so a DSP halted by an error can run again. Counters are cut to 6 bits
// because they index data_ram unchecked.
void blqdsp_cpu_device::set_state(const wkz::blqdsp_state& s) {
#define BLQDSP_SET(field, reg) reg = decltype(reg)(s.field);
  BLQDSP_STATE_FIELDS(BLQDSP_SET)
#undef BLQDSP_SET
  for (uint8_t& c : r.ct) c &= 63;
  std::memcpy(program_ram, s.program, sizeof s.program);
  std::memcpy(data_ram, s.data, sizeof s.data);
  stopped = false;
  error_text[0] = 0;
}

namespace wkz {

// Lists differing fields as "PC 5/7, LOP 1/2" in hex, this state first; empty when the compared
// fields match. Program words aren't compared, and of the data words only the first difference is
// given.
std::string blqdsp_state::diff(const blqdsp_state& o) const {
  std::string out;
  char item[96];
  auto put = [&](const char* name, unsigned long long a, unsigned long long b) {
    if (a == b) return;
    std::snprintf(item, sizeof item, "%s%s %llX/%llX", out.empty() ? "" : ", ", name, a, b);
    out += item;
  };
  put("PC", PC, o.PC);
  put("RA", RA, o.RA);
  static constexpr const char* ct_names[4] = {"CT0", "CT1", "CT2", "CT3"};
  for (int i = 0; i < 4; i++) put(ct_names[i], CT[i], o.CT[i]);
  put("DELAY", DELAY, o.DELAY);
  put("TOP", TOP, o.TOP);
  put("update_mul", update_mul, o.update_mul);
  put("LOP", LOP, o.LOP);
  put("flags", flags, o.flags);
  put("RX", RX, o.RX);
  put("RY", RY, o.RY);
  put("PL", PL, o.PL);
  put("ACL", ACL, o.ACL);
  put("RA0", RA0, o.RA0);
  put("WA0", WA0, o.WA0);
  put("PH", PH, o.PH);
  put("ACH", ACH, o.ACH);
  put("MUL", MUL, o.MUL);
  put("ALU", ALU, o.ALU);
  put("dma.src", dma.src, o.dma.src);
  put("dma.dst", dma.dst, o.dma.dst);
  put("dma.add", dma.add, o.dma.add);
  put("dma.size", dma.size, o.dma.size);
  put("dma.update", dma.update, o.dma.update);
  put("dma.ex", dma.ex, o.dma.ex);
  put("dma.dir", dma.dir, o.dma.dir);
  put("dma.count", dma.count, o.dma.count);
  // Cast to 32 bits first, so that -1 prints as FFFFFFFF and not as sixteen digits.
  put("icount", uint32_t(icount), uint32_t(o.icount));
  for (int i = 0; i < 256; i++)
    if (data[i] != o.data[i]) {
      std::snprintf(item, sizeof item, "%sdata[%02X] %08X/%08X", out.empty() ? "" : ", ", i, data[i], o.data[i]);
      out += item;
      break;
    }
  return out;
}

namespace {

blqdsp_runner_maker g_runner_maker = nullptr;

// Joins the device and its port in one object. The device's callbacks look up end_w, dma_r and
// dma_w at each call, so these may be set or changed after construction. execute_run reaches
// slice, so a runner works under the same trap as the interpreter.
class blqdsp_impl final : public blqdsp_cpu_device, public blqdsp_port {
 public:
  blqdsp_impl() {
    end_callback = [this](int state) {
      if (end_w) end_w(state);
    };
    dma_read = [this](uint32_t address, uint16_t mask) -> uint16_t { return dma_r ? dma_r(address, mask) : 0; };
    dma_write = [this](uint32_t address, uint16_t value, uint16_t mask) {
      if (dma_w) dma_w(address, value, mask);
    };
  }

  void slice() override {
    if (runner)
      runner->execute_run();
    else
      interpret();
  }

  exec_core& device() override { return *this; }
  void start() override { device_start(); }
  uint32_t program_control_r() override { return blqdsp_cpu_device::program_control_r(); }
  void program_control_w(uint32_t value, uint32_t mask) override { blqdsp_cpu_device::program_control_w(value, mask); }
  void program_w(uint32_t word) override {
    blqdsp_cpu_device::program_w(word);
    if (runner) runner->program_changed();
  }
  void ram_address_control_w(uint32_t value) override { blqdsp_cpu_device::ram_address_control_w(value); }
  uint32_t ram_address_r() override { return blqdsp_cpu_device::ram_address_r(); }
  void ram_address_w(uint32_t value) override { blqdsp_cpu_device::ram_address_w(value); }
  uint64_t instructions() const override { return instruction_count; }
  // Without a maker, or if it returns null, the interpreter stays in use and the result is still
  // true; native() tells which one runs. native_runner has to follow each change of runner, or it
  // would point at a deleted one.
  bool set_native(bool on) override {
    if (!on)
      runner.reset();
    else if (!runner && g_runner_maker)
      runner = g_runner_maker(*this, *this);
    native_runner = runner.get();
    return true;
  }
  bool native() const override { return runner != nullptr; }
  void get_state(blqdsp_state& out) const override { blqdsp_cpu_device::get_state(out); }
  void set_state(const blqdsp_state& in) override {
    // Compared before the base call overwrites program_ram, so the runner is told only of a real
    // change.
    const bool differs = std::memcmp(program_ram, in.program, sizeof in.program) != 0;
    blqdsp_cpu_device::set_state(in);
    if (runner && differs) runner->program_changed();
  }
  const char* error() const override { return error_text; }

  std::unique_ptr<blqdsp_runner> runner;
};

}  // namespace

void set_blqdsp_runner_maker(blqdsp_runner_maker maker) { g_runner_maker = maker; }

std::unique_ptr<blqdsp_port> make_blqdsp() { return std::make_unique<blqdsp_impl>(); }

}  // namespace wkz
