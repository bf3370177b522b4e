// Every described instruction state, driven by the table the generator
// emits: the access sequence and cycle total it promises, the largest
// substate, and the resume property under cuts and refused accesses.
#include <gtest/gtest.h>

#include <sstream>

#include "cpu/m68000/m68k_harness.h"

using namespace m68k_test;

namespace {

struct fixture {
  uint16_t ext = 0x0100;  // every word after the opcode
  bool odd_areg = false;  // address registers odd
  uint32_t d1 = 5;        // the bit-number register (Dx = D1)
};

// The opcode of a state with Dx/Ax = 1 in bits 11-9 and Dy/Ay = 2 in bits 2-0.
uint16_t opcode_of(const m68000_state_info& s) { return uint16_t(s.value | (0x0202 & ~s.mask)); }

void setup(machine& m, const m68000_state_info& s, const fixture& f) {
  m.mem.fill = [](uint32_t a) { return uint8_t((a * 37 + 11) >> 1); };
  m.mem.poke16(0x1000, opcode_of(s));
  for (int i = 1; i < 8; i++) m.mem.poke16(0x1000 + 2 * i, f.ext);
  for (int i = 0; i < 8; i++) m.cpu.regs[i] = 0x01020300u + uint32_t(i) * 0x11;
  m.cpu.regs[0] = 4;
  m.cpu.regs[1] = f.d1;
  for (int i = 8; i < 15; i++) m.cpu.regs[i] = 0x3000u + uint32_t(i - 8) * 0x100 + (f.odd_areg ? 1 : 0);
  m.cpu.regs[15] = 0x7000;
  m.cpu.regs[16] = 0x8000;
  m.cpu.sr = 0x2700;
  // Vectors of the exceptions an odd address may raise.
  for (uint32_t v = 8; v < 0x30; v += 4) m.mem.poke32(v, 0x2000);
  m.mem.poke16(0x2000, 0x4AFC);
  m.boundary(0x1000);
}

struct token_count {
  std::string kinds;  // p program read, r read, w write
  int cycles = 0;
};

token_count parse_seq(const char* seq) {
  token_count t;
  std::istringstream in(seq);
  std::string tok;
  while (in >> tok) {
    if (tok[0] == '(') continue;  // made only in some cases
    if (tok == "n") {
      t.cycles += 2;
    } else if (tok == "nn") {
      t.cycles += 4;
    } else if (tok == "np") {
      t.kinds += 'p';
      t.cycles += 4;
    } else if (tok == "nr" || tok == "nR" || tok == "nV" || tok == "nv" || tok == "ni") {
      t.kinds += 'r';
      t.cycles += 4;
    } else if (tok == "nw" || tok == "nW" || tok == "ns" || tok == "nS") {
      t.kinds += 'w';
      t.cycles += 4;
    } else {
      ADD_FAILURE() << "unknown token " << tok << " in " << seq;
    }
  }
  return t;
}

std::string kinds_of(const std::vector<m68k_test::access>& log) {
  std::string k;
  for (const auto& a : log) k += a.kind == 'w' ? 'w' : (a.space == 1 && a.mask == 0xFFFF ? 'p' : 'r');
  return k;
}

TEST(M68kStates, SequencesAndCycles) {
  int checked = 0, described = 0;
  for (const m68000_state_info* s = m68000_device::s_state_info; s->state >= 0; s++) {
    if (s->state < 10) continue;
    described++;
    token_count want = parse_seq(s->seq);
    if (s->cycles >= 0) {
      EXPECT_EQ(want.cycles, s->cycles) << s->name << ": the sequence does not add up to the total";
    }
    EXPECT_GE(s->max_substate, int(want.kinds.size()) * 2) << s->name;
    if (s->cycles < 0) continue;  // no default path given
    machine m;
    setup(m, *s, fixture{});
    ASSERT_EQ(m.cpu.inst_state, s->state) << s->name;
    run_result r = run_one(m, 0, 1);
    EXPECT_EQ(kinds_of(m.mem.log), want.kinds) << s->name;
    EXPECT_EQ(r.cycles, s->cycles) << s->name;
    checked++;

    // A resume half called above its largest substate changes nothing.
    machine q;
    setup(q, *s, fixture{});
    q.cpu.opcode = q.cpu.ird;
    q.cpu.inst_substate = uint16_t(s->max_substate + 1);
    q.cpu.icount = 100;
    m68k_test::call_state(q.cpu, m68000_device::s_handlers_dp, s->state);
    EXPECT_EQ(q.cpu.icount, 100) << s->name;
    EXPECT_TRUE(q.mem.log.empty()) << s->name;
  }
  // Every instruction state is described, and all but the 55 whose path
  // depends on their operands (no single total) are run here.
  EXPECT_EQ(described, 1525);
  EXPECT_EQ(checked, 1470);
}

// TAS on memory makes its read again when the bus refuses its write, so a
// refusal adds an access to the trace: tas_test.cpp checks those states.
bool refusal_repeats_read(const std::string& name) { return name.rfind("tas_", 0) == 0 && name != "tas_ds"; }

// Every state cut after every cycle and with each access refused, with
// even and odd address registers, a word and a long index, and bit numbers
// below and above 16.
TEST(M68kStates, ResumeProperty) {
  const fixture variants[] = {
      {0x0100, false, 5},
      {0x0900, false, 21},
      {0x0100, true, 3},
      {0x0101, false, 0xFFFFFFFF},
  };
  for (const m68000_state_info* s = m68000_device::s_state_info; s->state >= 0; s++) {
    if (s->state < 10 || refusal_repeats_read(s->name)) continue;
    for (const fixture& f : variants) {
      check_resume([&](machine& m) { setup(m, *s, f); }, s->name);
      if (HasFailure()) return;
    }
  }
}

// Where a word access is odd, the bus sees nothing of it and the address
// error follows 8 cycles after the access began.
TEST(M68kStates, OddWordAccessMakesNoBusCycle) {
  for (const m68000_state_info* s = m68000_device::s_state_info; s->state >= 0; s++) {
    std::string name = s->name;
    bool word_memory = (name.rfind("ori_w", 0) == 0 || name.rfind("ori_l", 0) == 0 || name.rfind("andi_w", 0) == 0 ||
                        name.rfind("andi_l", 0) == 0) &&
                       (name.find("_ais") != std::string::npos || name.find("_aips") != std::string::npos ||
                        name.find("_pais") != std::string::npos);
    if (!word_memory) continue;
    machine m;
    setup(m, *s, fixture{0x0100, true, 5});
    uint16_t below = m.mem.peek16(0x3200);
    run_result r = run_one(m, 0, 1);
    EXPECT_EQ(m.cpu.inst_state, 2) << name;
    for (const auto& a : m.mem.log) EXPECT_NE(a.space == 0 ? a.kind : 'x', 'r') << name << " read the operand";
    EXPECT_EQ(m.mem.peek16(0x3200), below) << name;
    EXPECT_EQ(m.cpu.aob & 1, 1u) << name;
    (void)r;
  }
}

}  // namespace
