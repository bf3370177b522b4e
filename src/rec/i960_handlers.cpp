// The handlers that native code calls for the instructions it doesn't
// translate inline. Register, control and compare-and-branch instructions run
// the interpreter's own code for the word (ip is already past it, as the
// interpreter expects); the memory instructions take their displacement from
// the translation and go straight to plain host pages where they can.
//
// Handlers are called from generated code, which no exception may cross: a
// C++ exception from a bus is turned into a fatal error of the CPU.
#include <cstdio>
#include <cstring>
#include <exception>
#include <array>
#include <mutex>
#include <string>
#include <utility>

#include "base/tarv.h"
#include "rec/i960rec.h"

namespace i960rec {

// Decodes memory operands, moves data and runs single instructions for native code through a table
// of function pointers. A row is an instruction's top byte; the column is bits 7-10 for opcodes
// 0x58-0x7F and 0 for the rest, and handler_for fills the table on first use. Memory handlers work
// out an address with ea, then try the port ranges (word-sized accesses), the host page tables and
// the bus in that order. A bus that can't answer yet sets d->stalled, which loads and multi-word
// moves check before they commit a result. Failures are formatted into per-thread text and leave
// through stop, which doesn't return.
op_handler op_handlers[256][16];

// Rethrows the exception being handled to find its type, so it must be called inside a catch: a
// bare throw with none active ends the process. snprintf cuts a long message to fit size.
void describe_exception(char* text, size_t size, const char* where) noexcept {
  try {
    throw;
  } catch (const std::exception& e) {
    std::snprintf(text, size, "I960: exception %s: %s\n", where, e.what());
  } catch (...) {
    std::snprintf(text, size, "I960: exception %s\n", where);
  }
}

namespace {

// Per thread rather than on the stack: tarv_fatal leaves by longjmp, which would skip the
// destructor of a local string.
thread_local std::string t_message;
thread_local char t_text[160];

[[noreturn]] void stop(const char* text) {
  t_message = text;
  tarv_fatal(t_message);
}

template <typename F>
inline void guarded(F&& f) noexcept {
  bool failed = false;
  try {
    f();
  } catch (...) {
    describe_exception(t_text, sizeof t_text, "in native code");
    failed = true;
  }
  // Called only once the catch block has closed, so the exception object is already released when
  // stop jumps away.
  if (failed) stop(t_text);
}

void op_unhandled(i960_device* d, uint32_t w, uint32_t);

// One instruction of a fixed opcode (and REG sub-opcode): the
// interpreter's steps for it, without its decoding.
template <uint32_t OP, uint32_t SUB>
void op_fixed(i960_device* d, uint32_t w, uint32_t) {
  guarded([&] { d->execute_fixed<OP, SUB>(w); });
}
template <uint32_t OP, uint32_t SUB>
void op_fixed_fp(i960_device* d, uint32_t w, uint32_t) {
  guarded([&] { d->execute_fp_fixed<OP, SUB>(w); });
}
// call and ret: do_call and do_ret, which charge their cycles.
void op_call(i960_device* d, uint32_t w, uint32_t w2) { op_fixed<0x09, 0>(d, w, w2); }
void op_ret(i960_device* d, uint32_t w, uint32_t w2) { op_fixed<0x0A, 0>(d, w, w2); }

// The floating-point columns: rows 0x68, 0x69, 0x6C, 0x6D, 0x78, 0x79 and
// columns 4-7 of row 0x67 (the others there are emul and ediv).
template <uint32_t OP, uint32_t C>
op_handler fixed_entry() {
  constexpr bool fp = OP == 0x68 || OP == 0x69 || OP == 0x6C || OP == 0x6D || OP == 0x78 || OP == 0x79 ||
                      (OP == 0x67 && C >= 4 && C <= 7);
  // The branch not taken is discarded at compile time, so each pair of opcode and column
  // instantiates just one of the two templates.
  if constexpr (fp)
    return op_fixed_fp<OP, C>;
  else
    return op_fixed<OP, C>;
}
template <uint32_t OP, size_t... C>
std::array<op_handler, 16> fixed_row(std::index_sequence<C...>) {
  return {fixed_entry<OP, uint32_t(C)>()...};
}
template <uint32_t OP>
void fill_row() {
  const std::array<op_handler, 16> row = fixed_row<OP>(std::make_index_sequence<16>());
  for (uint32_t c = 0; c < 16; c++) {
    // A sample word with all other fields zero, enough to ask whether the column exists: OP 0x59
    // with c = 2 gives 0x59000100. Columns that don't decode get op_unhandled, so no entry of a
    // filled row is null.
    const uint32_t w = (OP << 24) | (c << 7);
    op_handlers[OP][c] = decodable(w) ? row[c] : op_unhandled;
  }
}
template <uint32_t... OP>
void fill_ctrl(std::integer_sequence<uint32_t, OP...>) {
  ((op_handlers[OP][0] = op_fixed<OP, 0>), ...);
}

void op_interpret(i960_device* d, uint32_t w, uint32_t) {
  const uint32_t c = (w >> 7) & 15;
  // The mask clears the opcode byte and bits 7-10, then both are put back. For a 0x6E word, the
  // one row that uses this handler, the result equals w.
  guarded([&] { d->execute_op((w & 0xFFF87Fu) | 0x6E000000u | (c << 7)); });
}

void op_unhandled(i960_device* d, uint32_t w, uint32_t) {
  std::snprintf(t_text, sizeof t_text, "I960: %x: Unhandled %02x.%x\n", unsigned(d->pip), unsigned(w >> 24),
                unsigned((w >> 7) & 15));
  stop(t_text);
}

// Computes the effective address. With bit 12 clear it is a 12-bit offset, added to the base
// register if bit 13 is set. Otherwise bits 10-13 hold a mode: low bits 0x1D03 mean mode 7, index
// register 3 shifted left by 2, so a base of 0x1000 and an index of 5 give 0x1014.
inline uint32_t ea(i960_device* d, uint32_t w, uint32_t disp) {
  const uint32_t abase = d->regs[(w >> 14) & 31];
  if (!(w & 0x1000)) return (w & 0x2000) ? abase + (w & 0xFFF) : (w & 0xFFF);
  const uint32_t mode = (w >> 10) & 15;
  const uint32_t indexed = d->regs[w & 31] << ((w >> 7) & 7);
  switch (mode) {
    case 4: return abase;
    // Relative to the next instruction, as ip has already moved past this one and its displacement
    // word.
    case 5: return d->ip + disp;
    case 7: return abase + indexed;
    case 12: return disp;
    case 13: return abase + disp;
    case 14: return disp + indexed;
    case 15: return abase + disp + indexed;
    // Bit 12 is also bit 2 of the mode, so modes 0-3 and 8-11 can't get here; only mode 6 does.
    default:
      std::snprintf(t_text, sizeof t_text, "I960: %x: unhandled MEMB mode %x\n", unsigned(d->pip), unsigned(mode));
      stop(t_text);
  }
}

using page_table = std::array<uint8_t*, runtime::page_count>;

// The limit keeps the index inside the table: 0x7FFFFFF >> 12 is 0x7FFF, the last of its 0x8000
// entries. Null sends the caller to the bus.
inline uint8_t* page(const page_table& table, uint32_t a) { return a <= 0x7FFFFFFu ? table[a >> 12] : nullptr; }

template <typename T>
inline T host_read(const uint8_t* p, uint32_t a) {
  T v;
  // Callers pass aligned addresses only, so the value can't run over the end of its 4 KB page.
  std::memcpy(&v, p + (a & 0xFFF), sizeof v);
  return v;
}
template <typename T>
inline void host_write(uint8_t* p, uint32_t a, T v) {
  std::memcpy(p + (a & 0xFFF), &v, sizeof v);
}

uint32_t read8(i960_device* d, uint32_t a) {
  if (uint8_t* p = page(d->runtime->read_pages, a)) return p[a & 0xFFF];
  return d->bus->read_byte(a);
}
uint32_t read16(i960_device* d, uint32_t a) {
  // An odd address goes to the bus byte by byte even where a host page exists, since its two bytes
  // may lie in different pages. Separate statements fix the order of the bus reads.
  if (a & 1) {
    uint32_t b0 = d->bus->read_byte(a);
    uint32_t b1 = d->bus->read_byte(a + 1);
    return (b0 | (b1 << 8)) & 0xFFFF;
  }
  if (uint8_t* p = page(d->runtime->read_pages, a)) return host_read<uint16_t>(p, a);
  return d->bus->read_word(a);
}
uint32_t read32(i960_device* d, uint32_t a) {
  if (a & 3) {
    uint32_t b0 = d->bus->read_byte(a);
    uint32_t b1 = d->bus->read_byte(a + 1);
    uint32_t b2 = d->bus->read_byte(a + 2);
    uint32_t b3 = d->bus->read_byte(a + 3);
    // Lowest address in the lowest bits: bytes 78 56 34 12 (hex) give 0x12345678.
    return b0 | (b1 << 8) | (b2 << 16) | (b3 << 24);
  }
  if (uint8_t* p = page(d->runtime->read_pages, a)) return host_read<uint32_t>(p, a);
  return d->bus->read_dword(a);
}
void write8(i960_device* d, uint32_t a, uint32_t v) {
  // Uses the write table, not the read one: a page mapped without write access is null here, so
  // its writes still reach the bus.
  if (uint8_t* p = page(d->runtime->write_pages, a))
    p[a & 0xFFF] = uint8_t(v);
  else
    d->bus->write_byte(a, uint8_t(v));
}
void write16(i960_device* d, uint32_t a, uint32_t v) {
  if (a & 1) {
    d->bus->write_byte(a, uint8_t(v));
    d->bus->write_byte(a + 1, uint8_t(v >> 8));
  } else if (uint8_t* p = page(d->runtime->write_pages, a)) {
    host_write<uint16_t>(p, a, uint16_t(v));
  } else {
    d->bus->write_word(a, uint16_t(v));
  }
}
void write32(i960_device* d, uint32_t a, uint32_t v) {
  // Split like the unaligned read, low byte first, and never written straight to a host page.
  if (a & 3) {
    d->bus->write_byte(a, uint8_t(v));
    d->bus->write_byte(a + 1, uint8_t(v >> 8));
    d->bus->write_byte(a + 2, uint8_t(v >> 16));
    d->bus->write_byte(a + 3, uint8_t(v >> 24));
  } else if (uint8_t* p = page(d->runtime->write_pages, a)) {
    host_write<uint32_t>(p, a, v);
  } else {
    d->bus->write_dword(a, v);
  }
}

enum access { u8, s8, u16, s16, w32 };

template <access K>
void op_load(i960_device* d, uint32_t w, uint32_t disp) {
  guarded([&] {
    // Charged before the access, so bus code that looks at icount sees the cost included, and a
    // stalled try is charged too.
    d->icount -= 4;
    const uint32_t a = ea(d, w, disp);
    uint32_t v;
    if constexpr (K == u8) v = read8(d, a);
    // Widened through the signed type: byte 0x80 becomes 0xFFFFFF80, where the u8 form gives
    // 0x00000080.
    if constexpr (K == s8) v = uint32_t(int32_t(int8_t(read8(d, a))));
    if constexpr (K == u16) v = read16(d, a);
    if constexpr (K == s16) v = uint32_t(int32_t(int16_t(read16(d, a))));
    if constexpr (K == w32) {
      if (const auto* port = d->runtime->port_at(a)) {
        // The port returns how many words it moved; anything but 1 means a stall, and the register
        // keeps its old value.
        if (port->load(port->ctx, a, &v, 1) == 1) d->regs[(w >> 19) & 31] = v;
        return;
      }
      v = read32(d, a);
    }
    // After a stall v is not real data, so the destination must stay untouched.
    if (!d->stalled) d->regs[(w >> 19) & 31] = v;
  });
}

template <access K>
void op_store(i960_device* d, uint32_t w, uint32_t disp) {
  guarded([&] {
    d->icount -= 2;
    const uint32_t a = ea(d, w, disp);
    const uint32_t v = d->regs[(w >> 19) & 31];
    if constexpr (K == u8) write8(d, a, v);
    if constexpr (K == u16) write16(d, a, v);
    if constexpr (K == w32) {
      if (const auto* port = d->runtime->port_at(a))
        port->store(port->ctx, a, &v, 1);
      else
        write32(d, a, v);
    }
  });
}

// The address of word `done` of a multi-word access from `a`, as the bus's
// flags step it.
uint32_t port_address(i960_device* d, uint32_t a, int done) {
  // Asks the flags again at each new address. From 0x100 with two words done the result is 0x108
  // if bit 0 is set both times, and 0x100 if it is clear, as when every word goes to the same
  // address.
  for (int k = 0; k < done; ++k)
    if (d->bus->flags(a) & 1) a += 4;
  return a;
}

template <int N, bool Store>
void op_multi(i960_device* d, uint32_t w, uint32_t disp) {
  guarded([&] {
    d->icount -= Store ? N + 1 : N + 3;
    // Rounds the register number down to an even one for two words and to a multiple of 4 for
    // three or four: field 7 gives 6 or 4. The group therefore can't run past register 31.
    const uint32_t first = ((w >> 19) & 31) & (N == 2 ? ~1u : ~3u);
    uint32_t a = ea(d, w, disp);
    if (const auto* port = d->runtime->port_at(a)) {
      const int done = Store ? port->store(port->ctx, a, &d->regs[first], N)
                             : port->load(port->ctx, a, &d->regs[first], N);
      // Words before `done` have already moved, so the saved address and index name the first one
      // still to do.
      if (d->stalled) d->burst_stall_save(port_address(d, a, done), first, done, N, Store);
      return;
    }
    const auto& table = Store ? d->runtime->write_pages : d->runtime->read_pages;
    for (int k = 0; k < N; k++) {
      // Plain memory always steps to the next word; only the bus can hold the address still.
      uint32_t flags = 1;
      uint32_t v = 0;
      uint8_t* p = (a & 3) ? nullptr : page(table, a);
      if (p) {
        if (Store)
          host_write<uint32_t>(p, a, d->regs[first + k]);
        else
          v = host_read<uint32_t>(p, a);
      } else {
        flags = d->bus->flags(a);
        if (Store)
          write32(d, a, d->regs[first + k]);
        else
          v = (a & 3) ? read32(d, a) : d->bus->read_dword(a);
      }
      // Must come before the register write and the address step: a and k then still describe the
      // word that stalled, and its register isn't overwritten with a meaningless value.
      if (d->stalled) {
        d->burst_stall_save(a, first, k, N, Store);
        return;
      }
      if (!Store) d->regs[first + k] = v;
      if (flags & 1) a += 4;
    }
  });
}

void op_bx(i960_device* d, uint32_t w, uint32_t disp) {
  guarded([&] {
    d->icount -= 3;
    d->ip = ea(d, w, disp);
  });
}
void op_balx(i960_device* d, uint32_t w, uint32_t disp) {
  guarded([&] {
    d->icount -= 5;
    // The target is computed before the link register is written, because that register may also
    // be the base or index, and before ip changes, because mode 5 reads it.
    const uint32_t t = ea(d, w, disp);
    d->regs[(w >> 19) & 31] = d->ip;
    d->ip = t;
  });
}
void op_callx(i960_device* d, uint32_t w, uint32_t disp) {
  // No cycles are taken here, since do_call charges its own.
  guarded([&] { d->do_call(ea(d, w, disp), 0, d->regs[i960_cpu_device::R_SP]); });
}
void op_lda(i960_device* d, uint32_t w, uint32_t disp) {
  guarded([&] {
    d->icount -= 1;
    // Stores the address itself; memory is not touched.
    d->regs[(w >> 19) & 31] = ea(d, w, disp);
  });
}

}  // namespace

void fill_op_handlers() {
  auto ctrl = [](uint32_t op, op_handler h) { op_handlers[op][0] = h; };
  // Leaves out 0x09 and 0x0A, which get their named handlers below. Entries that nothing fills
  // stay null from static initialization.
  fill_ctrl(
      std::integer_sequence<uint32_t, 0x08, 0x0B, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A,
                            0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x30, 0x31,
                            0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E>());
  ctrl(0x09, op_call);
  ctrl(0x0A, op_ret);
  fill_row<0x58>(), fill_row<0x59>(), fill_row<0x5A>(), fill_row<0x5B>(), fill_row<0x5C>(), fill_row<0x5D>();
  fill_row<0x5E>(), fill_row<0x5F>(), fill_row<0x60>(), fill_row<0x64>(), fill_row<0x65>(), fill_row<0x66>();
  fill_row<0x67>(), fill_row<0x68>(), fill_row<0x69>(), fill_row<0x6C>(), fill_row<0x6D>(), fill_row<0x70>();
  fill_row<0x74>(), fill_row<0x78>(), fill_row<0x79>();
  for (uint32_t c = 0; c < 16; c++) op_handlers[0x6E][c] = op_interpret;
  ctrl(0x80, op_load<u8>);
  ctrl(0xC0, op_load<s8>);
  ctrl(0x88, op_load<u16>);
  ctrl(0xC8, op_load<s16>);
  ctrl(0x90, op_load<w32>);
  ctrl(0x82, op_store<u8>);
  // Shares the handler of 0x82: a store keeps just the low byte, so signedness makes no
  // difference. 0xCA and 0x8A pair up the same way.
  ctrl(0xC2, op_store<u8>);
  ctrl(0x8A, op_store<u16>);
  ctrl(0xCA, op_store<u16>);
  ctrl(0x92, op_store<w32>);
  ctrl(0x98, op_multi<2, false>);
  ctrl(0xA0, op_multi<3, false>);
  ctrl(0xB0, op_multi<4, false>);
  ctrl(0x9A, op_multi<2, true>);
  ctrl(0xA2, op_multi<3, true>);
  ctrl(0xB2, op_multi<4, true>);
  ctrl(0x84, op_bx);
  ctrl(0x85, op_balx);
  ctrl(0x86, op_callx);
  ctrl(0x8C, op_lda);
}

op_handler handler_for(uint32_t word) {
  // call_once makes the first lookup safe from several threads at once, and later callers find the
  // table complete.
  static std::once_flag once;
  std::call_once(once, fill_op_handlers);
  const uint32_t row = word >> 24;
  // The signed compare takes in only 0x58-0x7F, as words from 0x80000000 up are negative:
  // 0x59000100 gives column 2, while a 0x90 load gives 0 whatever its bits 7-10 hold. The result
  // is null for an opcode without a handler.
  const uint32_t column = int32_t(word) > 0x57FFFFFF ? (word >> 7) & 15 : 0;
  return op_handlers[row][column];
}

}  // namespace i960rec
