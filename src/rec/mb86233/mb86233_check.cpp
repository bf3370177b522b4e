// The MB86233 check: two devices, one on the interpreter and one on native
// code, run the same generated program from the same random state in
// slices of random lengths, each on a bus of its own that answers alike:
// external and I/O reads stall at chosen tries, external writes steer a
// condition input, some I/O writes end the slice, and every access is
// logged. After every slice the devices, their memories and the logs must
// agree. Now and then a program word changes, as an upload does.
#include <bit>
#include <cstdio>
#include <cstring>

#include "base/check_random.h"
#include "rec/mb86233/mb86233_native.h"

namespace rec {

namespace {

using check_random::mix;
using check_random::xorshift;

// A ring as the board keeps its FIFOs: a power-of-two count of cells that
// grows when full (from 2 here, so that growing comes often).
struct word_ring {
  std::vector<uint32_t> cells;
  uint32_t* data = nullptr;
  size_t head = 0, count = 0, cap = 0, mask = 0;
  word_ring() = default;
  word_ring(const word_ring&) = delete;
  void push(uint32_t v) {
    if (count == cap) {
      std::vector<uint32_t> c(cap ? 2 * cap : 2);
      for (size_t i = 0; i < count; i++) c[i] = data[(head + i) & mask];
      cells.swap(c);
      data = cells.data();
      head = 0;
      cap = cells.size();
      mask = cap - 1;
    }
    data[(head + count) & mask] = v;
    count++;
  }
  uint32_t pop() {
    const uint32_t v = data[head];
    head = (head + 1) & mask;
    count--;
    return v;
  }
  mb86233_ring view() { return {&data, &head, &count, &cap, &mask}; }
  bool operator==(const word_ring& o) const {
    if (head != o.head || count != o.count || cap != o.cap) return false;
    for (size_t i = 0; i < count; i++)
      if (data[(head + i) & mask] != o.data[(head + i) & mask]) return false;
    return true;
  }
};

// A FIFO of the board's link: at most 8 words in the ring, the rest waiting
// behind it, and the two sides' wait lines.
struct word_fifo {
  word_ring main, waiting;
  bool reader_waits = false, writer_waits = false;
  bool operator==(const word_fifo& o) const {
    return main == o.main && waiting == o.waiting && reader_waits == o.reader_waits && writer_waits == o.writer_waits;
  }
  mb86233_fifo_port port(uint32_t n) { return {n, main.view(), waiting.view(), &reader_waits, &writer_waits, 8}; }
};

struct check_bus final : mb86233_bus {
  struct access {
    int kind;  // 0 external read, 1 external write, 2 I/O read, 3 I/O write; FIFO: 4 stall, 5 line, 6 queued
    uint32_t address, value;
    int icount;
    bool operator==(const access&) const = default;
  };
  mb86233_device dsp;
  std::vector<uint32_t> program = std::vector<uint32_t>(4096), low = std::vector<uint32_t>(256),
                        high = std::vector<uint32_t>(512), external = std::vector<uint32_t>(0x10000);
  std::vector<access> log;
  uint32_t tries = 0, salt = 0;
  // With FIFOs: port 1 reads pop `in`, port 2 writes push `out`, as the
  // board's bus does.
  bool fifos = false;
  word_fifo in, out;
  uint64_t bus_fifo_words = 0;  // the words popped and pushed through this bus

  check_bus() {
    dsp.bus = this;
    dsp.program = program.data();
    dsp.ram_low = low.data();
    dsp.ram_high = high.data();
  }
  // A read stalls on about one try in five.
  bool stalls() { return mix(tries++, salt) % 5 == 0; }
  uint32_t program_read(uint32_t a) override { return program[a & 0xFFF]; }
  uint32_t internal_read(uint16_t) override { return 0; }
  void internal_write(uint16_t, uint32_t) override {}
  uint32_t external_read(uint16_t a) override {
    if (stalls()) {
      dsp.stall = true;
      log.push_back({0, a, 0xFFFFFFFFu, dsp.icount});
      return 0;
    }
    log.push_back({0, a, external[a], dsp.icount});
    return external[a];
  }
  void external_write(uint16_t a, uint32_t v) override {
    log.push_back({1, a, v, dsp.icount});
    external[a] = v;
    dsp.set_condition(10, (v & 1) != 0);
  }
  uint32_t io_read(uint32_t port) override {
    if (fifos && port == 1) {
      if (!in.main.count) {
        dsp.stall = true;
        log.push_back({4, port, 0, dsp.icount});
        return 0;
      }
      bus_fifo_words++;
      const uint32_t v = in.main.pop();
      if (in.waiting.count) {
        in.main.push(in.waiting.pop());
        if (!in.waiting.count && in.writer_waits) {
          in.writer_waits = false;
          log.push_back({5, port, 0, dsp.icount});
        }
      }
      return v;
    }
    const uint32_t v = mix(tries, port);
    if (stalls()) {
      dsp.stall = true;
      log.push_back({2, port, 0xFFFFFFFFu, dsp.icount});
      return 0;
    }
    log.push_back({2, port, v, dsp.icount});
    return v;
  }
  void io_write(uint32_t port, uint32_t v) override {
    if (fifos && port == 2) {
      bus_fifo_words++;
      if (out.waiting.count) {
        out.waiting.push(v);
      } else if (out.main.count < 8) {
        out.main.push(v);
        if (out.reader_waits) {
          out.reader_waits = false;
          log.push_back({5, port, v, dsp.icount});
        }
      } else {
        out.waiting.push(v);
        log.push_back({6, port, v, dsp.icount});
      }
      return;
    }
    log.push_back({3, port, v, dsp.icount});
    if (mix(tries++, salt ^ 0x5A5A) % 7 == 0) dsp.icount = 0;  // the slice ends early
  }
};

// Values for registers and RAM: floats of all kinds, small integers and
// addresses, and raw words.
uint32_t value(xorshift& r) {
  switch (r.below(10)) {
    case 0: return r.below(16);
    case 1: return r.below(0x200);
    case 2: {
      static const uint32_t odd[] = {0,           0x80000000u, 0x7F800000u, 0xFF800000u, 0x7FC00000u,
                                     0xFFC00001u, 0x00000001u, 0x807FFFFFu, 0x4F000000u, 0xCF000000u,
                                     0x3F000000u, 0xBFC00000u, 0x40200000u, 0xC0200000u, 0x7F7FFFFFu};
      return odd[r.below(sizeof odd / sizeof odd[0])];
    }
    case 3:
    case 4:
    case 5:
    case 6: {
      const float m = float(int32_t(r.next())) / 2147483648.0f;  // the draws one after the other
      const float f = m * float(1u << r.below(24));
      return std::bit_cast<uint32_t>(f);
    }
    default: return r.next();
  }
}

// Register numbers worth moving: every known one, I/O ports and others.
uint32_t reg_number(xorshift& r) {
  static const uint8_t known[] = {0,  1,  2,  3,  5,  6,  8,  10, 12, 13, 15,   16,   17,   18,   19,  20,
                                  21, 25, 26, 27, 28, 29, 30, 31, 52, 60, 0x20, 0x21, 0x22, 0x23, 0x2F};
  return r.below(8) == 0 ? r.below(64) : known[r.below(sizeof known)];
}

uint32_t field(xorshift& r) {
  // Post-modified and modulo forms often; all four modes.
  return r.below(0x200);
}

// One instruction word of a program of n words.
uint32_t word(xorshift& r, uint32_t n) {
  const uint32_t alu = r.below(32);
  switch (r.below(16)) {
    case 0:
    case 1:
    case 2: {  // ALU and two loads, mostly the known subops
      const uint32_t sub = r.below(4) ? (r.below(2) ? 3 + r.below(2) : r.below(2)) : r.below(8);
      const uint32_t a = field(r);
      return (alu << 21) | (sub << 18) | (a << 9) | field(r);
    }
    case 3:
    case 4:
    case 5:
    case 6: {  // ALU and load, store or move
      const uint32_t t = r.below(3) ? 7 : r.below(8);
      uint32_t dst = field(r);
      if (t == 7) {
        dst = r.below(8) << 6;
        dst |= reg_number(r);
      }
      uint32_t src = field(r);
      if (t == 7 && ((dst >> 6) & 7) == 6) src = reg_number(r);
      return (0x07u << 26) | (alu << 21) | (t << 18) | (dst << 9) | src;
    }
    case 7: {
      const uint32_t high = (r.below(4) ? 5 : r.below(8)) << 17;
      return (0x0Du << 26) | high | (r.next() & 0xFFFF);
    }
    case 8: {
      const uint32_t high = r.below(4) << 24;
      return (0x0Eu << 26) | high | (value(r) & 0xFFFFFF);
    }
    case 9: {  // ALU with clear or repeat
      const uint32_t sub = r.below(3) ? r.below(4) : r.below(8);
      uint32_t low = r.next() & 0xFFFF;
      if (sub == 2) low = r.below(2) ? r.below(5) : (0x8000 | reg_number(r));
      return (0x0Fu << 26) | (r.below(32) << 20) | (sub << 17) | low;
    }
    case 10:
    case 11: {  // register immediates
      const uint32_t reg = reg_number(r);
      const uint32_t v = r.below(2) ? r.below(0x200) : (value(r) & 0xFFFFFF);
      return ((0x10u | (reg >> 4)) << 26) | ((reg & 0xF) << 24) | v;
    }
    case 12:
    case 13:
    case 14: {  // branches, calls, returns, loops
      static const uint8_t conds[] = {0, 1, 2, 10, 11, 12, 16, 17, 18, 22, 22, 22, 5};
      const uint32_t c = conds[r.below(sizeof conds)];
      const uint32_t s = r.below(4) ? (r.below(3) == 0 ? 5 : r.below(3)) : r.below(8);
      uint32_t low = r.below(n);
      if (s == 1 || s == 3) low = r.below(2) ? (0x4000 | reg_number(r)) : field(r);
      if (s == 6) {
        low = reg_number(r) << 9;
        low |= field(r);
      }
      return ((r.below(3) ? 0x2Fu : 0x3Fu) << 26) | (c << 20) | (s << 17) | low;
    }
    default: return r.next();  // anything, undecoded classes included
  }
}

struct check_pair {
  check_bus a, b;
  mb86233_jit jit;
  check_pair(uint32_t salt, bool fifos) {
    a.salt = b.salt = salt;
    b.dsp.native.engine = &jit;
    a.fifos = b.fifos = fifos;
    if (fifos) jit.set_fifo_ports(b.in.port(1), b.out.port(2));
  }
  template <class F>
  void both(F f) {
    f(a);
    f(b);
  }
};

void describe(const check_bus& x, const check_bus& y, std::string& out) {
  const mb86233_device &p = x.dsp, &q = y.dsp;
  char line[200];
  auto field = [&](const char* name, uint64_t u, uint64_t v) {
    if (u == v) return;
    std::snprintf(line, sizeof line, " %s %llx/%llx", name, (unsigned long long)u, (unsigned long long)v);
    out += line;
  };
  field("icount", uint32_t(p.icount), uint32_t(q.icount));
  field("st", p.st, q.st);
  field("a", p.a, q.a);
  field("b", p.b, q.b);
  field("d", p.d, q.d);
  field("p", p.p, q.p);
  field("alu_mask", p.alu_mask, q.alu_mask);
  field("alu_set", p.alu_set, q.alu_set);
  field("alu_r1", p.alu_r1, q.alu_r1);
  field("alu_r2", std::bit_cast<uint32_t>(p.alu_r2), std::bit_cast<uint32_t>(q.alu_r2));
  field("ppc", p.ppc, q.ppc);
  field("pc", p.pc, q.pc);
  field("reg8", uint16_t(p.reg8), uint16_t(q.reg8));
  field("b0", p.b0, q.b0);
  field("b1", p.b1, q.b1);
  field("x0", p.x0, q.x0);
  field("x1", p.x1, q.x1);
  field("i0", uint16_t(p.i0), uint16_t(q.i0));
  field("i1", uint16_t(p.i1), uint16_t(q.i1));
  field("mask", uint16_t(p.mask), uint16_t(q.mask));
  for (int i = 0; i < 4; i++) field("pcs", p.pcs[i], q.pcs[i]);
  field("reg60", uint16_t(p.reg60), uint16_t(q.reg60));
  field("mode", p.mode, q.mode);
  field("repeat", p.repeat, q.repeat);
  field("reg52", p.reg52, q.reg52);
  field("c0", p.c0, q.c0);
  field("c1", p.c1, q.c1);
  field("shift", p.shift, q.shift);
  field("mask_exp", p.mask_exp, q.mask_exp);
  for (int i = 0; i < 4; i++) field("cond_in", p.cond_in[i], q.cond_in[i]);
  field("stall", p.stall, q.stall);
  if (x.low != y.low || x.high != y.high) out += " internal RAM";
  if (!(x.in == y.in) || !(x.out == y.out)) out += " FIFOs";
  if (x.external != y.external) out += " external RAM";
  if (x.log != y.log) {
    std::snprintf(line, sizeof line, " bus log (%zu/%zu accesses)", x.log.size(), y.log.size());
    out += line;
  }
}

}  // namespace

mb86233_counts mb86233_check(int programs, int slices, uint64_t seed) {
  mb86233_counts counts;
  xorshift r(seed);
  for (int n = 0; n < programs; n++) {
    // Every other program on a bus with the board's FIFOs, fed and drained
    // between slices.
    const bool fifos = n & 1;
    check_pair pair(r.next(), fifos);
    const uint32_t size = 16 + r.below(240);
    std::vector<uint32_t> program(4096);
    for (uint32_t i = 0; i < 4096; i++)
      program[i] = i < size ? word(r, size) : ((0x2Fu << 26) | (22u << 20) | r.below(size));  // beyond: jump back
    if (fifos) {
      // Blocks moved through the FIFOs: a repeat over a port 1 read into
      // internal RAM or a port 2 write from it, mostly with no ALU operation.
      xorshift q(seed ^ (uint64_t(n) << 32) ^ 0xB10Cu);
      for (uint32_t i = 0; i + 1 < size; i++) {
        if (q.below(6)) continue;
        const uint32_t count = q.below(8) ? q.below(40) : q.below(256), alu = q.below(4) ? 0 : q.below(32);
        const bool pop = q.below(2), upper = !pop && q.below(3) == 0;
        const uint32_t k = pop ? 0 : upper ? 2 : 3, port = q.below(8) ? (pop ? 0x21 : 0x22) : reg_number(q);
        program[i] = (0x0Fu << 26) | (q.below(32) << 20) | (2u << 17) | count;
        program[i + 1] = (0x07u << 26) | (alu << 21) | (7u << 18) | (k << 15) | ((port & 0x3F) << 9) | field(q);
        i++;
      }
    }
    std::vector<uint32_t> low(256), high(512), external(0x10000);
    for (auto& w : low) w = value(r);
    for (auto& w : high) w = value(r);
    for (auto& w : external) w = value(r);
    mb86233_device start;
    start.reset();
    start.st = r.next();
    start.a = value(r);
    start.b = value(r);
    start.d = value(r);
    start.p = value(r);
    start.b0 = uint16_t(r.below(0x200));
    start.b1 = uint16_t(r.below(0x200));
    start.x0 = uint16_t(r.below(0x200));
    start.x1 = uint16_t(r.below(0x200));
    start.i0 = int16_t(r.below(9)) - 4;
    start.i1 = int16_t(r.below(9)) - 4;
    start.mask_exp = uint8_t(r.below(8));
    start.mask = int16_t((8 << start.mask_exp) - 1);
    for (auto& e : start.pcs) e = uint16_t(r.below(size));
    start.c0 = uint8_t(1 + r.below(6));
    start.c1 = uint8_t(1 + r.below(6));
    start.shift = uint8_t(r.below(40));
    start.mode = uint16_t(r.next());
    start.pc = uint16_t(r.below(size));
    for (auto& c : start.cond_in) c = uint8_t(r.below(2));
    pair.both([&](check_bus& s) {
      s.program = program;
      s.low = low;
      s.high = high;
      s.external = external;
      mb86233_device& d = s.dsp;
      d = start;  // keeps its own native code
      d.bus = &s;
      d.program = s.program.data();
      d.ram_low = s.low.data();
      d.ram_high = s.high.data();
    });
    for (int k = 0; k < slices; k++) {
      if (r.below(40) == 0) {  // a word changes, as an upload changes it
        const uint32_t at = r.below(size), w = word(r, size);
        pair.both([&](check_bus& s) {
          s.program[at] = w;
          s.dsp.program_changed();
        });
      }
      if (fifos) {
        std::vector<uint32_t> words(r.below(12));
        for (auto& w : words) w = value(r);
        const uint32_t taken = r.below(10), lines = r.below(4);
        pair.both([&](check_bus& s) {
          for (uint32_t w : words) {
            if (s.in.waiting.count || s.in.main.count >= 8)
              s.in.waiting.push(w);
            else
              s.in.main.push(w);
          }
          s.in.writer_waits = s.in.waiting.count && (lines & 1);
          for (uint32_t i = 0; i < taken && s.out.main.count; i++) {
            s.out.main.pop();
            if (s.out.waiting.count) s.out.main.push(s.out.waiting.pop());
          }
          s.out.reader_waits = lines == 2;
        });
      }
      const int cycles = 1 + int(r.below(r.below(4) ? 64 : 600));
      pair.both([&](check_bus& s) {
        s.dsp.icount_given = s.dsp.icount = cycles;
        s.dsp.execute_run();
      });
      counts.slices++;
      counts.cycles += uint64_t(cycles);
      std::string diff;
      describe(pair.a, pair.b, diff);
      if (!diff.empty()) {
        counts.failed++;
        if (counts.messages.size() < 10) {
          char head[120];
          std::snprintf(head, sizeof head, "program %d slice %d (%d cycles, ppc %x):", n, k, cycles, pair.a.dsp.ppc);
          counts.messages.push_back(head + diff);
        }
        break;  // the rest of this program would only repeat it
      }
    }
    counts.fifo_words_in_place += pair.a.bus_fifo_words - pair.b.bus_fifo_words;
    counts.native_entries += pair.jit.entries;
    counts.interpreter_steps += pair.jit.steps;
  }
  return counts;
}

}  // namespace rec
