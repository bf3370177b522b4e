// The BLQ DSP check: two DSPs, one on the interpreter and one on native
// code, run the same generated programs from the same random states slice
// by slice, with the same answers from a simulated BLQ; after every slice
// their errors, registers, RAMs, BLQ accesses and instruction counts must
// agree. Every opcode under test sits in the delay slot of a jump.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/check_random.h"
#include "rec/blqdsp/blqdsp_native.h"

namespace wkz {

namespace {

using check_random::mix;
using check_random::xorshift;

// One DSP under test with its simulated BLQ.
struct dsp_side {
  struct access {
    int kind;  // 0 end, 1 read, 2 write
    uint32_t address, value;
    bool operator==(const access&) const = default;
  };
  std::unique_ptr<blqdsp_port> port = make_blqdsp();
  // The reference is bound from `port`, so `port` must stay declared above it; the cast throws if
  // the device is of another type.
  blqdsp_cpu_device& dsp = dynamic_cast<blqdsp_cpu_device&>(port->device());
  std::vector<access> log;
  uint32_t count = 0;

  explicit dsp_side(bool native) {
    dsp.quiet_errors = true;
    port->start();
    // The native maker is registered before native mode is asked for on this port.
    if (native) {
      install_blqdsp_native();
      port->set_native(true);
    }
    // A hash of the call number picks about a third of the END calls and takes the whole budget
    // away there. Both sides get the same cut at the same call, so native code that kept its old
    // budget across the call would run on and differ.
    port->end_w = [this](int state) {
      const uint32_t n = count++;
      log.push_back({0, uint32_t(state), 0});
      if (mix(n, 0x9D329F4u) % 3 == 0) dsp.r.icount = 0;
    };
    // The answer depends on the address and on how many calls came before, so both sides read the
    // same data only while they make the same accesses in the same order. The log word holds the
    // 16 bits returned in its upper half and the mask in its lower half.
    port->dma_r = [this](uint32_t address, uint16_t mask) -> uint16_t {
      const uint32_t h = mix(count++, address * 0x9E3779B1u);
      log.push_back({1, address, h * 65536u + mask});
      return uint16_t(h);
    };
    port->dma_w = [this](uint32_t address, uint16_t data, uint16_t mask) {
      // Writes advance the count too, so an extra or lost write also changes the answers to later
      // reads.
      count++;
      log.push_back({2, address, uint32_t(data) * 65536u + mask});
    };
  }
};

struct dsp_pair {
  dsp_side a{false}, b{true};
  xorshift r;
  explicit dsp_pair(uint64_t seed) : r(seed) {}

  // Runs one case: the state, then `extra` more slices with new budgets.
  // Empty when both sides agree throughout.
  std::string run_case(const blqdsp_state& s, int extra, blqdsp_counts& counts) {
    // Logs and call counts restart with each case, which makes the simulated answers repeat from
    // the start. The instruction totals run on across cases, so only their growth since `before`
    // is compared.
    dsp_side* sides[2] = {&a, &b};
    uint64_t before[2];
    for (int k = 0; k < 2; k++) {
      sides[k]->port->set_state(s);
      sides[k]->log.clear();
      sides[k]->count = 0;
      before[k] = sides[k]->port->instructions();
    }
    for (int i = 0; i <= extra; i++) {
      if (i > 0) {
        const uint32_t x = r.next();
        // Three budgets in four are 1 to 24, to stop often between a jump and its delay slot; the
        // rest are 1 to 300.
        const int32_t budget = (x & 3) != 3 ? int32_t(r.next() % 24 + 1) : int32_t(r.next() % 300 + 1);
        a.dsp.r.icount = b.dsp.r.icount = budget;
      }
      const int32_t budget = a.dsp.r.icount;
      for (dsp_side* side : sides) side->port->device().execute_run();
      const std::string slice = "slice " + std::to_string(i) + ": ";
      const std::string ea = a.port->error(), eb = b.port->error();
      if (ea != eb) return slice + "thrown '" + ea + "' / '" + eb + "'";
      blqdsp_state sa, sb;
      a.port->get_state(sa);
      b.port->get_state(sb);
      const std::string d = sa.diff(sb);
      if (!d.empty()) return slice + d;
      if (!(a.log == b.log)) return slice + "BLQ accesses differ";
      if (a.port->instructions() - before[0] != b.port->instructions() - before[1])
        return slice + "instruction counts differ";
      // The cycles are taken from the interpreter's side: a budget of 20 that ends at 3 adds 17.
      // An END that zeroes the budget makes the unused part count as well.
      counts.cycles += uint64_t(int64_t(budget) - a.dsp.r.icount);
      if (!ea.empty()) break;  // the same error on both sides
    }
    counts.completed++;
    return {};
  }
};

// A random state on `program` (the start is set by the caller).
blqdsp_state random_state(xorshift& r, const uint32_t* program, bool small_data) {
  blqdsp_state s;
  // The order of the random draws from here on is part of the test: moving or adding one changes
  // every later case of the same seed.
  std::memcpy(s.program, program, sizeof s.program);
  s.RA = uint8_t(r.next());
  for (uint8_t& c : s.CT) c = uint8_t(r.next() & 63);
  s.TOP = uint8_t(r.next());
  s.update_mul = uint8_t(r.next() & 1);
  // Three times in four the loop counter is 0 to 3, so that loops run out within a short slice.
  s.LOP = (r.next() & 3) != 3 ? uint16_t(r.next() & 3) : uint16_t(r.next());
  s.flags = r.next() & 0x06FF8000u;
  s.RX = r.next();
  s.RY = r.next();
  s.PL = r.next();
  s.ACL = r.next();
  s.RA0 = r.next();
  s.WA0 = r.next() & 0x3FFFFF;
  s.PH = uint16_t(r.next());
  s.ACH = uint16_t(r.next());
  s.MUL = r.next64();
  s.ALU = r.next64();
  // Half of the states hold an ALU value properly sign-extended from 48 bits, the others have
  // arbitrary bits 48-63.
  if (r.next() & 1) s.ALU = uint64_t(int64_t(s.ALU << 16) >> 16);
  s.dma.src = r.next();
  s.dma.dst = r.next();
  s.dma.add = uint16_t(r.next());
  s.dma.size = uint16_t(r.next());
  s.dma.count = uint16_t(r.next());
  s.dma.update = uint16_t(r.next() & 1);
  s.dma.dir = uint16_t(r.next() & 1);
  // No transfer is under way at the start, because the native runner leaves such a run to the
  // interpreter.
  s.dma.ex = 0;
  const bool mask = small_data && (r.next() & 7) != 7;
  for (uint32_t& d : s.data) d = mask ? r.next() & 511 : r.next();
  return s;
}

void note(blqdsp_counts& counts, const std::string& text) {
  // Every failure is counted, but only the first 20 texts are kept.
  counts.failed++;
  if (counts.messages.size() < 20) counts.messages.push_back(text);
}

}  // namespace

blqdsp_counts blqdsp_check_kind(int kind, unsigned step, int cases, uint64_t seed) {
  // A step of 0 would keep the opcode loop below at its first value for ever.
  if (step == 0) step = 1;
  blqdsp_counts counts;
  auto pair = std::make_unique<dsp_pair>(seed);
  xorshift& r = pair->r;
  // How many values of the stepped opcode field each kind has. For kind 0 it is 2^22 values above
  // 8 random low bits, which together cover all 30 bits below the two top ones.
  static constexpr uint32_t bounds[7] = {4194304, 2048, 1024, 128, 512, 512, 64};
  std::vector<uint32_t> opcodes;
  if (kind < 0 || kind > 6) return counts;
  for (uint32_t k = 0; uint64_t(k) * step < bounds[kind]; k++) {
    const uint32_t ks = k * step;
    const uint32_t x = r.next();
    switch (kind) {
      case 0: opcodes.push_back(ks * 256 + (x % 256)); break;
      case 1: opcodes.push_back(0x80000000u + ks * 0x80000u + (x & 0x7FFFF)); break;
      case 2: {
        const uint32_t x2 = r.next();
        opcodes.push_back(0xC0000000u + ks * 256 + ((x2 & 0xFF) | (x & 0xFFC0000)));
        break;
      }
      case 3: opcodes.push_back(0xD0000000u + ks * 0x80000u + (x & 0xC07FFFF)); break;
      // Only the lowest bit of `ks` is used, and it picks between the two loop forms; an odd step
      // makes it alternate. Kind 5 likewise keeps just that bit, since the fixed top bits cover
      // the rest.
      case 4: opcodes.push_back(0xE0000000u | ((ks & 1) << 27) | (x & 0x7FFFFFF)); break;
      case 5: opcodes.push_back((ks * 0x8000000u + (x & 0x7FFFFFF)) | 0xF0000000u); break;
      default: opcodes.push_back((x & 0x3FFFFFFF) | 0x40000000u); break;
    }
  }
  // Each opcode takes three words, a jump, itself and a random word, so 85 of them fill 255 of the
  // 256 addresses.
  for (size_t first = 0; first < opcodes.size(); first += 85) {
    if (counts.batches % 64 == 63) pair = std::make_unique<dsp_pair>(seed + counts.batches);
    counts.batches++;
    // Bound anew in each batch because the pair may just have been replaced; `r` belongs to the
    // first pair and must not be used in this loop.
    xorshift& g = pair->r;
    uint32_t program[256];
    for (uint32_t& w : program) {
      const uint32_t pick = g.next() % 16, bits = g.next();
      if (pick < 10)
        w = bits & 0x3FFFFFFF;
      else if (pick < 13)
        w = 0x80000000u | (bits & 0x3FFFFFFF);
      else if (pick < 15)
        w = 0xC0000000u | (bits & 0xFFFDF0F);
      else
        w = 0xF0000000u | (bits & 0xFFFFFFF);
    }
    const size_t n = std::min<size_t>(85, opcodes.size() - first);
    for (size_t j = 0; j < n; j++) {
      const uint32_t pick = g.next() % 6, bits = g.next();
      // In order: a plain jump, one with random condition bits, a repeat, a loop bottom, and the
      // load to the jump destination without and with a condition.
      static constexpr uint32_t heads[6] = {0xD0000000u, 0xD0000000u, 0xE8000000u,
                                            0xE0000000u, 0xB0000000u, 0xB2000000u};
      static constexpr uint32_t spans[6] = {0x7FFFF, 0x3FFFFFF, 0x7FFFFFF, 0x7FFFFFF, 0x1FFFFFF, 0x1FFFFFF};
      program[3 * j] = heads[pick] | (bits & spans[pick]);
      program[3 * j + 1] = opcodes[first + j];
    }
    for (size_t j = 0; j < n; j++) {
      for (int c = 0; c < cases; c++) {
        blqdsp_state s = random_state(g, program, kind == 2);
        // The opcode is entered in three ways: directly by PC, through the jump before it with LOP
        // made non-zero so that a loop is taken, or as a slot already pending while PC is random.
        // Slot addresses are 3j + 1, hence not 0, which would mean no slot.
        const int start = c % 3;
        if (start == 0) {
          s.PC = uint8_t(3 * j + 1);
        } else if (start == 1) {
          s.PC = uint8_t(3 * j);
          s.LOP |= 1;
        } else {
          s.PC = uint8_t(g.next());
          s.DELAY = uint8_t(3 * j + 1);
        }
        s.icount = int32_t(g.next() % 24 + 1);
        const int extra = int(g.next() % 3 + 1);
        const std::string text = pair->run_case(s, extra, counts);
        if (text.empty()) {
          counts.passed++;
        } else {
          char head[40];
          std::snprintf(head, sizeof head, "opcode %08X (start %d): ", opcodes[first + j], start);
          note(counts, head + text);
        }
      }
    }
  }
  return counts;
}

bool blqdsp_self_check(std::string& report) {
  // Steps that thin each kind out: 16411 leaves 256 of the 4194304 values of kind 0.
  static constexpr struct {
    int kind;
    unsigned step;
  } rows[7] = {{0, 16411}, {1, 31}, {2, 63}, {3, 7}, {4, 31}, {5, 31}, {6, 16}};
  for (const auto& row : rows) {
    // Three cases give each opcode every way of entry once.
    const blqdsp_counts c = blqdsp_check_kind(row.kind, row.step, 3, uint64_t(row.kind + 7));
    if (c.failed != 0) {
      report = c.messages.empty() ? "a vector differs" : c.messages.front();
      return false;
    }
  }
  return true;
}

void blqdsp_check_state(const blqdsp_state& state, int cycles, uint64_t seed, blqdsp_counts& counts) {
  static std::unique_ptr<dsp_pair> pair;
  static uint64_t calls = 0;
  // The pair is kept between calls and replaced on the 256th call and every 256 after it, so
  // `seed` matters only on a call that makes a pair.
  if (!pair || (calls > 0 && (calls & 0xFF) == 0xFF)) pair = std::make_unique<dsp_pair>(seed);
  calls++;
  blqdsp_state s = state;
  if (s.icount <= 0) s.icount = 1;
  // One extra slice per 40 cycles: 100 cycles give two, so three slices in all.
  const std::string text = pair->run_case(s, cycles > 0 ? cycles / 40 : 0, counts);
  if (text.empty()) {
    counts.passed++;
    return;
  }
  char head[32];
  std::snprintf(head, sizeof head, "PC %02X delay %02X: ", state.PC, state.DELAY);
  note(counts, head + text);
}

}  // namespace wkz
