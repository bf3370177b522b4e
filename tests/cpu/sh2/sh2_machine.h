// Test machine for the SH-2: a flat big-endian bus that can log accesses, a
// small cycle scheduler that runs one core in slices up to its timers (the
// executing device the core is attached to), and programs assembled with
// Debian's SH binutils at test time.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cpu/sh2/sh7604.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace sh2_test {

struct access {
  char kind;  // 'r' or 'w'
  uint32_t address;
  uint32_t value;
  int size;
  bool operator==(const access& o) const {
    return kind == o.kind && address == o.address && value == o.value && size == o.size;
  }
};

// Memory in 64 KB pages made on first write; unwritten bytes read 0. The
// on-chip area goes to the CPU's register map when a CPU is given.
class memory_bus : public sh2::sized_bus {
 public:
  std::map<uint32_t, std::vector<uint8_t>> pages;
  std::vector<access> log;
  bool logging = false;
  sh2::sh7604* onchip = nullptr;
  int32_t* icount = nullptr;  // charged `wait` per access when set
  int wait = 0;
  int next_vector = 0;  // what irq_vector answers
  std::vector<int> acknowledged;
  bool plain = false;  // offer the 64 KB pages as plain blocks (reads then skip the log)

  uint8_t peek(uint32_t a) const {
    auto it = pages.find(a >> 16);
    return it == pages.end() ? 0 : it->second[a & 0xFFFF];
  }
  void poke(uint32_t a, uint8_t v) {
    auto& p = pages[a >> 16];
    if (p.empty()) p.resize(0x10000);
    p[a & 0xFFFF] = v;
  }
  uint32_t peek_n(uint32_t a, int size) const {
    uint32_t v = 0;
    for (int k = 0; k < size; k++) v = v << 8 | peek(a + uint32_t(k));
    return v;
  }
  void poke_n(uint32_t a, uint32_t v, int size) {
    for (int k = size - 1; k >= 0; k--, v >>= 8) poke(a + uint32_t(k), uint8_t(v));
  }
  uint16_t peek16(uint32_t a) const { return uint16_t(peek_n(a, 2)); }
  uint32_t peek32(uint32_t a) const { return peek_n(a, 4); }
  void poke16(uint32_t a, uint16_t v) { poke_n(a, v, 2); }
  void poke32(uint32_t a, uint32_t v) { poke_n(a, v, 4); }
  void load(uint32_t a, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); i++) poke(a + uint32_t(i), bytes[i]);
  }

  uint32_t rd(uint32_t a, int size) override {
    if (icount) *icount -= wait;
    const uint32_t v = (onchip && a >= 0xFFFFFE00) ? onchip->internal_read(a, size) : peek_n(a, size);
    if (logging) log.push_back({'r', a, v, size});
    return v;
  }
  void wr(uint32_t a, uint32_t v, int size) override {
    if (icount) *icount -= wait;
    if (logging) log.push_back({'w', a, v, size});
    if (onchip && a >= 0xFFFFFE00)
      onchip->internal_write(a, v, size);
    else
      poke_n(a, v, size);
  }
  int irq_vector(int level) override {
    acknowledged.push_back(level);
    return next_vector;
  }
  const uint8_t* plain_block(uint32_t a, uint32_t& base, uint32_t& size) override {
    if (!plain || a >= 0xFFFF0000) return nullptr;
    auto& p = pages[a >> 16];
    if (p.empty()) p.resize(0x10000);
    base = a & 0xFFFF0000;
    size = 0x10000;
    return p.data();
  }
};

class cycle_link;

class cycle_timer : public exec_timer {
 public:
  cycle_timer(cycle_link& o, std::function<void(int)> f, std::string n)
      : owner(o), callback(std::move(f)), name(std::move(n)) {}
  void adjust_cycles(uint64_t cycles, int p) override;
  void park() override { on = false; }
  bool armed() const override { return on; }
  uint64_t cycles_left() const override;

  cycle_link& owner;
  std::function<void(int)> callback;
  std::string name;
  bool on = false;
  uint64_t expire = 0, order = 0;
  int param = 0;
};

// Runs one core in slices that end at the earliest armed timer; the timers
// due fire between slices, earliest (then first armed) first.
class cycle_link : public exec_link {
 public:
  exec_core* core = nullptr;
  std::string name = ":maincpu";
  uint32_t hz = 28636362;
  uint64_t base = 0;  // cycles before the running slice
  int32_t budget = 0;
  bool in_slice = false;
  bool run_core = true;  // false: time passes without the core
  uint32_t suspended = 0;
  uint64_t arm_count = 0;
  std::vector<std::unique_ptr<cycle_timer>> timers;
  std::vector<std::pair<int, int>> line_changes;

  uint64_t now() const { return in_slice ? base + uint64_t(budget - *core->execute_icount()) : base; }

  std::string tag() const override { return name; }
  uint32_t clock() const override { return hz; }
  uint64_t total_cycles() const override { return now(); }
  exec_timer* timer_alloc(std::function<void(int)> callback, const std::string& n) override {
    timers.push_back(std::make_unique<cycle_timer>(*this, std::move(callback), n));
    return timers.back().get();
  }
  void suspend(uint32_t reasons, bool) override {
    suspended |= reasons;
    abort_slice();
  }
  void resume(uint32_t reasons) override { suspended &= ~reasons; }
  void set_input_synced(int line, int state) override {
    line_changes.push_back({line, state});
    abort_slice();
  }

  // The rest of the running slice is taken away (the core stops at once).
  void abort_slice() {
    if (!in_slice) return;
    int32_t& c = *core->execute_icount();
    if (c > 0) {
      budget -= c;
      c = 0;
    }
  }
  // A timer armed inside a slice to fire before the slice's end ends it.
  void armed_at(uint64_t expire) {
    if (in_slice && expire < base + uint64_t(budget)) abort_slice();
  }

  cycle_timer* next_timer() const {
    cycle_timer* best = nullptr;
    for (const auto& t : timers)
      if (t->on && (!best || t->expire < best->expire || (t->expire == best->expire && t->order < best->order)))
        best = t.get();
    return best;
  }
  void fire_due() {
    while (cycle_timer* t = next_timer()) {
      if (t->expire > base) break;
      t->on = false;
      t->callback(t->param);
    }
  }
  // One slice of `cycles` (cut at the next timer); returns the cycles used.
  int slice(int32_t cycles) {
    fire_due();
    if (cycle_timer* t = next_timer()) cycles = int32_t(std::min<uint64_t>(uint64_t(cycles), t->expire - base));
    if (cycles <= 0) cycles = 1;
    if (!run_core || suspended) {
      base += uint64_t(cycles);
      fire_due();
      return cycles;
    }
    budget = cycles;
    *core->execute_icount() = cycles;
    in_slice = true;
    core->execute_run();
    in_slice = false;
    const int used = budget - *core->execute_icount();
    base += uint64_t(used);
    fire_due();
    return used;
  }
  // Runs until at least `cycles` more cycles have passed.
  void run(uint64_t cycles) {
    const uint64_t end = base + cycles;
    while (base < end) slice(int32_t(std::min<uint64_t>(end - base, 1 << 20)));
  }
};

inline void cycle_timer::adjust_cycles(uint64_t cycles, int p) {
  on = owner.hz != 0;
  expire = owner.now() + cycles;
  param = p;
  order = owner.arm_count++;
  owner.armed_at(expire);
}

inline uint64_t cycle_timer::cycles_left() const {
  const uint64_t n = owner.now();
  return expire > n ? expire - n : 0;
}

// Assembles SH-2 source with Debian's binutils, linked at `origin`; the
// bytes of its .text. Fails the test when the tools are missing.
inline std::vector<uint8_t> assemble(const std::string& source, uint32_t origin = 0x06000000) {
  temp_folder dir;
  put_file(dir / "p.s", "\t.text\n" + source + "\n");
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", origin);
  const std::string at = text;
  const std::vector<std::vector<std::string>> steps = {
      {"sh4-linux-gnu-as", "--isa=sh2", "--big", "-o", dir / "p.o", dir / "p.s"},
      {"sh4-linux-gnu-ld", "-EB", "-Ttext=" + at, "-e", at, "-o", dir / "p.elf", dir / "p.o"},
      {"sh4-linux-gnu-objcopy", "-O", "binary", "-j", ".text", dir / "p.elf", dir / "p.bin"}};
  for (const std::vector<std::string>& step : steps)
    if (run_child(step, {.out = dir / "err"}) != 0) {
      ADD_FAILURE() << step[0] << " (binutils-sh4-linux-gnu) failed:\n" << get_file(dir / "err") << source;
      return {};
    }
  const std::string bin = get_file(dir / "p.bin");
  return std::vector<uint8_t>(bin.begin(), bin.end());
}

// One SH7604 on a memory bus, attached to a cycle scheduler. Programs run
// from 0x06000000 with the vector table at 0 (VBR 0).
struct machine {
  static constexpr uint32_t code = 0x06000000;
  memory_bus mem;
  cycle_link link;
  sh2::sh7604 cpu{mem, 0};

  explicit machine(int cpu_index = 0) : cpu(mem, cpu_index) {
    mem.onchip = &cpu;
    link.core = &cpu;
    cpu.attach(&link);
    cpu.device_start();
  }
  // Assembles `source` at 0x06000000 and resets into it with R15 = 0x06080000.
  void boot(const std::string& source) {
    mem.load(code, assemble(source, code));
    mem.poke32(0, code);
    mem.poke32(4, 0x06080000);
    cpu.device_reset();
  }
  // Points every vector from 4 up at `handler`.
  void vectors_to(uint32_t handler) {
    for (uint32_t v = 4; v < 256; v++) mem.poke32(v * 4, handler);
  }
  // Exactly one instruction (a slice of one cycle); the cycles it took.
  int step() { return link.slice(1); }
  // Instructions until PC reaches `pc` outside a delay slot (at most `limit`).
  void run_to(uint32_t pc, int limit = 100000) {
    for (int i = 0; i < limit; i++) {
      if (cpu.st.PC == pc && cpu.st.delay == 0) return;
      step();
    }
    ADD_FAILURE() << "PC never reached " << std::hex << pc << " (at " << cpu.st.PC << ")";
  }
  // Instructions until the program's closing SLEEP (at most `limit`).
  void finish(int limit = 1000000) {
    for (int i = 0; i < limit; i++) {
      if (cpu.st.sleep_mode == 1) return;
      step();
    }
    ADD_FAILURE() << "the program never reached its SLEEP (at " << std::hex << cpu.st.PC << ")";
  }
  uint32_t& r(int n) { return cpu.st.R[n]; }
};

}  // namespace sh2_test
