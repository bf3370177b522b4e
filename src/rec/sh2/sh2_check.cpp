// The dovivailer's self-check: random SH-2 programs and states run slice
// by slice on the interpreter and through a Rec; both must end with the
// same registers, the same device accesses and the same WRAM-H. A failing
// slice is replayed to find the first budget and the shortest cut at which
// the two differ, with the instructions the interpreter ran.
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/check_random.h"
#include "rec/sh2/sh2rec.h"

namespace sh2rec {

// ---- the test bus

namespace {

// The mask leaves out bits 29 and 24, so 0x260FE000 reaches the same byte as 0x060FE000. An access
// that would run over the end of the memory counts as a device access.
inline bool wram_span(uint32_t a, int size) {
  return (a & 0xDE000000u) == wram_base && (a & 0xFFFFF) + uint32_t(size) <= wram_size;
}

}  // namespace

uint32_t test_bus::rd(uint32_t a, int size) {
  if (wram_span(a, size)) {
    const uint8_t* p = wram + (a & 0xFFFFF);
    uint32_t v = 0;
    for (int i = 0; i < size; i++) v = v << 8 | p[i];
    return v;
  }
  // Answered before dev is reached, so this read is neither logged nor counted.
  if (size == 1 && a == 0xFFFFFE11u) return 0x12;
  return dev(a, size, false, 0);
}

void test_bus::wr(uint32_t a, uint32_t value, int size) {
  if (!wram_span(a, size)) {
    dev(a, size, true, value);
    return;
  }
  const uint32_t o = a & 0xFFFFF;
  // Stores from the last byte back, taking the low byte of the value first, which leaves it
  // big-endian in memory.
  for (int i = size - 1; i >= 0; i--, value >>= 8) wram[o + uint32_t(i)] = uint8_t(value);
  // Only the native machine's bus is given a Rec by run, so the interpreter's stores don't report
  // changed code.
  if (rec && !rec->code_map.empty()) {
    const auto& map = rec->code_map;
    const uint32_t first = o >> 1, last = (o + uint32_t(size) - 1) >> 1;
    if (map[first] || map[last] || map[first + 1]) rec->code_written(o, size);
  }
  // The lowest offset written since begin; slice uses it to see whether anything below the data
  // area was touched.
  if (o < min) min = o;
}

// A device read depends only on the number of accesses before it, the address and the size, so
// both machines read the same values as long as they make the same accesses in the same order.
uint32_t test_bus::made_up(uint32_t count, uint32_t a, int size) {
  const uint32_t h = check_random::mix(count, a * 0x9E3779B1u);
  return size == 4 ? h : size == 2 ? (h & 0xFFFF) : (h & 0xFF);
}

uint32_t test_bus::dev(uint32_t a, int size, bool write, uint32_t value) {
  if (!write && size == 1 && a == 0xFFFFFE11u) return 0x12;
  if (!write) value = made_up(count, a, size);
  // Writes count too, so one extra or lost write also changes the values read after it.
  count++;
  log.push_back({a, value, uint8_t(size), write});
  return value;
}

// ---- snapshots

// The fields in listing order: name, then where each lives.
// clang-format off
#define SH2_STATE_FIELDS(X)                                                                                   \
  X("R0", R[0], st.R[0]) X("R1", R[1], st.R[1]) X("R2", R[2], st.R[2]) X("R3", R[3], st.R[3])                 \
  X("R4", R[4], st.R[4]) X("R5", R[5], st.R[5]) X("R6", R[6], st.R[6]) X("R7", R[7], st.R[7])                 \
  X("R8", R[8], st.R[8]) X("R9", R[9], st.R[9]) X("R10", R[10], st.R[10]) X("R11", R[11], st.R[11])           \
  X("R12", R[12], st.R[12]) X("R13", R[13], st.R[13]) X("R14", R[14], st.R[14]) X("R15", R[15], st.R[15])     \
  X("PC", PC, st.PC) X("PR", PR, st.PR) X("SR", SR, st.SR) X("GBR", GBR, st.GBR) X("VBR", VBR, st.VBR)        \
  X("MACH", MACH, st.MACH) X("MACL", MACL, st.MACL) X("delay", delay, st.delay)                               \
  X("pending_irq", pending_irq, st.pending_irq) X("pending_nmi", pending_nmi, st.pending_nmi)                 \
  X("test_irq", test_irq, test_irq) X("icount", icount, st.icount)                                           \
  X("internal_irq_level", internal_irq_level, st.internal_irq_level) X("sleep_mode", sleep_mode, st.sleep_mode)
// clang-format on

cpu_state cpu_state::of(const sh2::cpu& c) {
  // The field list expands to one assignment per entry, so a field added there is copied, loaded
  // and reported without further code. test_irq comes from the CPU itself, not from its state
  // record.
  cpu_state s;
#define SH2_GET(name, field, from) s.field = decltype(s.field)(c.from);
  SH2_STATE_FIELDS(SH2_GET)
#undef SH2_GET
  return s;
}

void cpu_state::put(sh2::cpu& c) const {
  // Cleared first so that state outside the field list also starts equal on both machines.
  c.st = sh2::core_state{};
#define SH2_PUT(name, field, into) c.into = decltype(c.into)(field);
  SH2_STATE_FIELDS(SH2_PUT)
#undef SH2_PUT
  c.internal_irq_vector = 64;
}

// Lists the unequal fields as name, this side, other side, in hex, such as "R0 5/7, PC
// 6001002/6001004"; empty when nothing differs.
std::string cpu_state::diff(const cpu_state& o) const {
  std::string out;
  char item[96];
// The cast to 32 bits keeps a negative icount at eight digits: -1 prints as ffffffff.
#define SH2_DIFF(name, field, from)                                                            \
  if (field != o.field) {                                                                      \
    std::snprintf(item, sizeof item, "%s%s %llx/%llx", out.empty() ? "" : ", ", name,          \
                  (unsigned long long)uint32_t(field), (unsigned long long)uint32_t(o.field)); \
    out += item;                                                                               \
  }
  SH2_STATE_FIELDS(SH2_DIFF)
#undef SH2_DIFF
  return out;
}

// ---- the runs

namespace {

constexpr uint32_t block_area = 0x1000, data_area = 0xFD000;
// 30592 blocks of 32 bytes take 0xEF000 bytes, so they end at 0xF0000, below the data area.
// register_draw uses the same 0xEF000 to aim at the blocks.
constexpr unsigned max_blocks = 30592;

using check_random::xorshift;

// Weighted so that many accesses hit something: 45 in 100 values point into the data area, 10 at
// the same bytes through 0x26000000, 15 are small numbers, 10 are near a device address, 8 point
// into the code blocks and 12 are arbitrary. An added or moved draw changes what follows for a
// given seed.
uint32_t register_draw(xorshift& r) {
  static constexpr uint32_t devices[10] = {0x05F80000, 0x05FE0000, 0x05C00000, 0x25FE0000, 0xFFFFFE00,
                                           0x00200000, 0x00100000, 0x40000000, 0x60000000, 0x05A00000};
  const uint32_t d = r.next() % 100;
  if (d < 45) return 0x060FE000 | (r.next() & 0xFFF);
  if (d < 55) return 0x260FE000 | (r.next() & 0xFFF);
  if (d < 70) return r.next() & 0x3F;
  if (d < 80) {
    const uint32_t base = devices[r.next() % 10];
    return base + (r.next() & 0xFF);
  }
  // These let a store overwrite compiled code, which exercises the Rec's code_written path.
  if (d < 88) return 0x06001000 + r.next() % 0xEF000;
  const uint32_t a = r.next();
  return a ^ ((r.next() << 5) & 0xFFFF0000u);
}

// The order of the members matters: the bus takes the memory's address and the CPU takes the bus,
// and members are initialised in the order declared.
struct machine {
  std::vector<uint8_t> ram = std::vector<uint8_t>(wram_size);
  test_bus bus{ram.data()};
  sh2::cpu cpu{bus};
};

// go splits the work into batches, batch fills an image with blocks and compiles it once, and
// slice runs one random state on both machines. The two machines start from the same image and
// state, and only native_ is connected to rec_.
class run {
 public:
  run(vec_kind kind, unsigned first, unsigned count, unsigned stride, int slices, unsigned long long seed, bool verbose)
      : kind_(kind), first_(first), count_(count), stride_(stride), slices_(slices), rng_(seed), verbose_(verbose) {
    native_.bus.rec = &rec_;
    native_.cpu.dovivailer = &rec_;
  }

  vec_result go() {
    // A branch run uses ten blocks per tested opcode, one for each form branch_opcode makes.
    const unsigned blocks = kind_ == vec_kind::ops ? count_ : count_ * 10;
    unsigned g = 0;
    while (g < blocks) {
      const unsigned n = std::min(blocks - g, max_blocks);
      if (!batch(g, n)) break;
      g += n;
    }
    // The result is moved out, so a run object serves for one go.
    return std::move(result_);
  }

 private:
  vec_kind kind_;
  unsigned first_, count_, stride_;
  int slices_;
  xorshift rng_;
  bool verbose_;
  Rec rec_;
  machine interp_, native_;
  // The untouched contents of the current batch, from which both memories are restored between
  // slices.
  std::vector<uint8_t> image_ = std::vector<uint8_t>(wram_size);
  std::vector<uint32_t> entries_;
  vec_result result_;
  // The slice being run.
  cpu_state start_;
  std::vector<int32_t> budgets_;
  uint16_t op0_ = 0, op1_ = 0;

  uint16_t random_opcode() {
    for (;;) {
      const uint16_t op = uint16_t(rng_.next());
      if (!valid(op)) continue;
      // Opcodes from 0x8000 to 0xBFFF hold the branches with a displacement; most draws of them
      // are thrown back so that blocks run on for longer.
      if (op >= 0x8000 && op <= 0xBFFF && !rng_.chance(30)) continue;
      return op;
    }
  }

  uint16_t branch_opcode(unsigned g) {
    const uint32_t rn = (rng_.next() & 15) << 8;
    // Half of the displacements are short: 0xFF8 plus 0 to 15, cut to 12 bits by the caller, gives
    // -8 to 7. A draw of 10 makes 0x1002, which becomes 2.
    auto disp12 = [this] { return rng_.chance(50) ? rng_.next() & 0xFFF : 0xFF8 + (rng_.next() & 15); };
    switch (g % 10) {
      case 0: return uint16_t(0xA000 | (disp12() & 0xFFF));
      case 1: return uint16_t(0xB000 | (disp12() & 0xFFF));
      case 2: return uint16_t(0x8D00 | (rng_.next() & 0xFF));
      case 3: return uint16_t(0x8F00 | (rng_.next() & 0xFF));
      case 4: return uint16_t(0x402B | rn);
      case 5: return uint16_t(0x400B | rn);
      case 6: return 0x000B;
      case 7: return uint16_t(0x0023 | rn);
      case 8: return uint16_t(0x0003 | rn);
      default: return 0x002B;
    }
  }

  bool batch(unsigned g0, unsigned n) {
    // 0xFFFF isn't a valid opcode, so the walk ends when it runs off the blocks.
    std::fill(image_.begin(), image_.end(), 0xFF);
    for (uint32_t o = data_area; o < wram_size; o++) image_[o] = uint8_t(rng_.next());
    entries_.clear();
    for (unsigned i = 0; i < n; i++) {
      const unsigned g = g0 + i;
      uint16_t ops[16];
      for (uint16_t& op : ops) op = random_opcode();
      if (kind_ == vec_kind::ops) {
        ops[0] = uint16_t(first_ + stride_ * g);
      } else {
        // The branch comes first and the opcode under test sits in its slot. With first 17 and
        // stride 512, g = 23 puts 17 + 512 * 2 = 0x0411 behind a BF/S.
        ops[1] = uint16_t(first_ + stride_ * (g / 10));
        ops[0] = branch_opcode(g);
      }
      uint8_t* p = &image_[block_area + 32 * i];
      for (int k = 0; k < 16; k++) {
        p[2 * k] = uint8_t(ops[k] >> 8);
        p[2 * k + 1] = uint8_t(ops[k]);
      }
      entries_.push_back(wram_base + block_area + 32 * i);
    }
    copy_image();
    // Compiled from the native machine's own memory, so copy_image must come first. If it fails,
    // the whole batch counts as failed and go stops.
    if (!rec_.build(native_.ram.data(), entries_.data(), entries_.size())) {
      result_.failed += uint64_t(n) * uint64_t(slices_);
      result_.messages.push_back("no native code could be made");
      return false;
    }
    for (unsigned i = 0; i < n; i++)
      for (int k = 0; k < slices_; k++) slice(i, n);
    return true;
  }

  void make_start(unsigned i, unsigned n) {
    cpu_state s;
    for (uint32_t& r : s.R) r = register_draw(rng_);
    // Usually an aligned stack in the data area, so that pushes and pops don't mostly end in
    // address errors.
    if (rng_.chance(80)) s.R[15] = 0x060FE800 | (rng_.next() & 0x3FC);
    const uint32_t block = wram_base + block_area + 32 * i;
    auto random_block = [this, n] { return wram_base + block_area + 32 * (rng_.next() % n); };
    s.PC = block;
    s.PR = rng_.chance(50) ? random_block() : register_draw(rng_);
    s.SR = rng_.next() & 0x3F3;
    s.GBR = rng_.chance(70) ? 0x060FE000 | (rng_.next() & 0x7FF) : register_draw(rng_);
    s.VBR = rng_.chance(70) ? 0x060FD000 : register_draw(rng_);
    s.MACH = rng_.next();
    s.MACL = rng_.next();
    s.internal_irq_level = uint32_t(-1);
    if (rng_.chance(10)) {
      s.pending_irq = rng_.next() & 0xFFFF;
      if (rng_.chance(30)) s.internal_irq_level = rng_.next() & 15;
      if (rng_.chance(10)) s.pending_nmi = 1;
    }
    // Starts in the middle of a branch: PC is at the slot and the target is still pending.
    if (rng_.chance(5)) {
      s.PC = block + 2;
      s.delay = random_block();
      if (rng_.chance(30)) s.test_irq = 1;
    }
    if (rng_.chance(3)) s.sleep_mode = uint8_t(rng_.next() % 3);
    start_ = s;
    budgets_.assign(rng_.next() % 3 + 1, 0);
    // Up to three budgets, mostly 1 to 48 cycles and otherwise 1 to 4; the short ones make native
    // code stop between a branch and its slot.
    for (int32_t& b : budgets_) b = rng_.chance(70) ? int32_t(1 + rng_.next() % 48) : int32_t(1 + (rng_.next() & 3));
    op0_ = uint16_t(image_[block_area + 32 * i] << 8 | image_[block_area + 32 * i + 1]);
    op1_ = uint16_t(image_[block_area + 32 * i + 2] << 8 | image_[block_area + 32 * i + 3]);
  }

  // Puts both machines in the start state with empty logs. Memory is left alone, so the caller
  // must have restored it.
  void begin() {
    for (machine* m : {&interp_, &native_}) {
      start_.put(m->cpu);
      m->bus.log.clear();
      m->bus.count = 0;
      m->bus.min = 0xFFFFFFFF;
    }
  }
  void run_budget(int32_t budget) {
    for (machine* m : {&interp_, &native_}) {
      // The budget is set, not added, so cycles overrun in one budget don't carry into the next.
      m->cpu.st.icount = budget;
      m->cpu.execute_run();
    }
  }
  // What differs between the two sides after a slice ("" when nothing).
  std::string difference(const std::string& registers) const {
    // Registers come first, then device accesses, then memory; only the first kind of difference
    // is reported.
    if (!registers.empty()) return registers;
    std::string text = log_difference();
    if (!text.empty()) return text;
    const int64_t at = memory_difference();
    if (at < 0) return {};
    char line[64];
    std::snprintf(line, sizeof line, "WRAM-H differs at %05X (%02X/%02X)", unsigned(at), interp_.ram[size_t(at)],
                  native_.ram[size_t(at)]);
    return line;
  }
  // The first offset at which the two memories differ, or -1.
  int64_t memory_difference() const {
    if (std::memcmp(interp_.ram.data(), native_.ram.data(), wram_size) == 0) return -1;
    for (uint32_t o = 0; o < wram_size; o++)
      if (interp_.ram[o] != native_.ram[o]) return o;
    return -1;
  }
  std::string log_difference() const {
    const auto& a = interp_.bus.log;
    const auto& b = native_.bus.log;
    if (a == b) return {};
    // Ends at the first unequal access, or at the shorter length when one log is the start of the
    // other.
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) i++;
    char text[96];
    std::snprintf(text, sizeof text, "device accesses differ at %zu of %zu/%zu", i, a.size(), b.size());
    return text;
  }
  void copy_image() {
    std::memcpy(interp_.ram.data(), image_.data(), wram_size);
    std::memcpy(native_.ram.data(), image_.data(), wram_size);
  }
  // Memory goes back before recheck, which would otherwise look at the bytes the slice left
  // behind.
  void reload() {
    copy_image();
    rec_.recheck();
  }

  void slice(unsigned i, unsigned n) {
    make_start(i, n);
    begin();
    const uint64_t entries_before = rec_.native_entries;
    std::string text;
    // Registers are compared after each budget and the loop stops at the first difference; the
    // logs and the memories are compared once, at the end.
    for (size_t t = 0; t < budgets_.size() && text.empty(); t++) {
      run_budget(budgets_[t]);
      const cpu_state a = cpu_state::of(interp_.cpu), b = cpu_state::of(native_.cpu);
      if (!(a == b)) text = "slice " + std::to_string(t) + ": " + a.diff(b);
    }
    text = difference(text);
    // This, the entry count and changed_count are read before full_report, whose replays change
    // all three.
    const int64_t at = memory_difference();
    if (rec_.native_entries != entries_before) result_.native_slices++;
    const bool code_changed = rec_.changed_count != 0;
    if (text.empty()) {
      result_.passed++;
    } else {
      result_.failed++;
      // Only the first 20 failures are replayed and kept, since a report runs the slice many times
      // over.
      if (result_.messages.size() < 20) {
        const std::string report = full_report(text);
        if (verbose_) std::printf("FAIL %s\n", report.c_str());
        result_.messages.push_back(report);
      }
    }
    // A failure's replays have run the slice again in pieces: start afresh.
    if (!text.empty() || code_changed || at >= 0 || interp_.bus.min < data_area) {
      reload();
      result_.reloads++;
    } else {
      // The cheap restore: the memories agree, the interpreter wrote nothing below the data area
      // and no code changed, so only the data area has to go back.
      std::memcpy(&interp_.ram[data_area], &image_[data_area], wram_size - data_area);
      std::memcpy(&native_.ram[data_area], &image_[data_area], wram_size - data_area);
    }
  }

  struct traced {
    uint32_t pc;
    uint16_t op;
  };
  // Budgets 0 to k - 1 in full, then `cut` cycles of budget k; whether both
  // sides still agree in everything.
  bool replay(size_t k, int32_t cut, std::vector<traced>* trace) {
    // Each replay begins at the untouched image and start_, so its result doesn't depend on the
    // replays before it.
    reload();
    begin();
    for (size_t t = 0; t < k; t++) run_budget(budgets_[t]);
    if (trace) {
      trace->clear();
      interp_.cpu.step_hook = [](void* user, sh2::cpu&, uint32_t pc, uint16_t op) {
        static_cast<std::vector<traced>*>(user)->push_back({pc, op});
      };
      interp_.cpu.step_hook_user = trace;
    }
    run_budget(cut);
    // Taken off again, or later runs would go on writing to the caller's vector.
    interp_.cpu.step_hook = nullptr;
    return cpu_state::of(interp_.cpu) == cpu_state::of(native_.cpu) && interp_.bus.log == native_.bus.log &&
           memory_difference() < 0;
  }

  std::string full_report(const std::string& text) {
    char head[64];
    std::snprintf(head, sizeof head, "op %04X %04X, budgets", op0_, op1_);
    std::string out = head;
    for (int32_t b : budgets_) out += " " + std::to_string(b);
    out += ": " + text;
    // Falls back on the last budget when no replay differs.
    size_t k = budgets_.size() - 1;
    for (size_t t = 0; t < budgets_.size(); t++)
      if (!replay(t, budgets_[t], nullptr)) {
        k = t;
        break;
      }
    std::vector<traced> trace;
    // Cuts grow from one cycle, so the first that differs is the shortest. If none does, the
    // report ends with the slice's own difference.
    for (int32_t cut = 1; cut <= budgets_[k]; cut++) {
      if (replay(k, cut, &trace)) continue;
      out += "; first differs with slice " + std::to_string(k) + " cut to " + std::to_string(cut) + ": " +
             difference(cpu_state::of(interp_.cpu).diff(cpu_state::of(native_.cpu))) + "; the interpreter ran";
      char item[24];
      for (const traced& t : trace) {
        std::snprintf(item, sizeof item, " %08X:%04X", t.pc, t.op);
        out += item;
      }
      break;
    }
    return out;
  }
};

}  // namespace

vec_result run_vectors(vec_kind kind, unsigned first, unsigned count, unsigned stride, int slices,
                       unsigned long long seed, bool verbose) {
  auto r = std::make_unique<run>(kind, first, count, stride, slices, seed, verbose);
  return r->go();
}

bool self_check(std::string& report) {
  // Opcodes 7, 71, 135 and so on up to 65479, a sample across the 16-bit range. The branch run
  // puts 128 opcodes, 512 apart, behind ten branches each. The seeds are fixed, so the programs
  // are the same on every call.
  const vec_result a = run_vectors(vec_kind::ops, 7, 1024, 64, 1, 1, false);
  const vec_result b = run_vectors(vec_kind::branches, 17, 128, 512, 1, 2, false);
  if (a.failed == 0 && b.failed == 0) return true;
  if (!a.messages.empty())
    report = a.messages.front();
  else if (!b.messages.empty())
    report = b.messages.front();
  else
    report = "a vector differs";
  return false;
}

}  // namespace sh2rec
