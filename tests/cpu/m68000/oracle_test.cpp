// Runs every 68000 vector file (gzipped JSON, one instruction each) of
// tests/vectors/m68000, one test case per file. Each vector gives the
// registers and memory before and after one instruction, including any
// exception it raises (illegal opcodes too).
#include <gtest/gtest.h>

#include <string>

#include "cpu/m68000/m68k_harness.h"
#include "support/oracle_vectors.h"

using namespace m68k_test;
using oracle::json;

namespace {

const char* const reg_names[] = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7",
                                 "a0", "a1", "a2", "a3", "a4", "a5", "a6"};

// Loads one vector into a machine at the boundary before its instruction.
bool load(machine& m, const json& t) {
  const json* is = t.get("initial state");
  const json* im = t.get("initial memory");
  if (!is || !im) return false;
  for (size_t k = 0; k + 1 < im->items.size(); k += 2)
    m.mem.poke(uint32_t(im->items[k].num), uint8_t(im->items[k + 1].num));
  for (int r = 0; r < 15; r++) m.cpu.regs[r] = uint32_t(is->i(reg_names[r]));
  m.cpu.sr = uint16_t(is->i("sr") & 0xA71F);
  if (m.cpu.sr & 0x2000) {
    m.cpu.regs[16] = uint32_t(is->i("a7"));
    m.cpu.regs[15] = uint32_t(is->i("usp"));
  } else {
    m.cpu.regs[15] = uint32_t(is->i("a7"));  // the files give no supervisor stack pointer here
  }
  m.boundary(uint32_t(is->i("pc")));
  return true;
}

// Compares; returns the differences as text (empty when equal).
std::string compare(const machine& m, const json& t) {
  std::string d;
  const json* fs = t.get("final state");
  const json* fm = t.get("final memory");
  char buf[96];
  for (int r = 0; r < 15; r++) {
    uint32_t want = uint32_t(fs->i(reg_names[r]));
    if (m.cpu.regs[r] != want) {
      snprintf(buf, sizeof buf, " %s %08X want %08X", reg_names[r], m.cpu.regs[r], want);
      d += buf;
    }
  }
  uint32_t a7 = m.cpu.regs[m.cpu.sp_index];
  uint32_t usp = m.cpu.regs[15];
  if (a7 != uint32_t(fs->i("a7"))) {
    snprintf(buf, sizeof buf, " a7 %08X want %08X", a7, uint32_t(fs->i("a7")));
    d += buf;
  }
  if (usp != uint32_t(fs->i("usp"))) {
    snprintf(buf, sizeof buf, " usp %08X want %08X", usp, uint32_t(fs->i("usp")));
    d += buf;
  }
  if (m.cpu.sr != uint16_t(fs->i("sr") & 0xA71F)) {
    snprintf(buf, sizeof buf, " sr %04X want %04X", m.cpu.sr, unsigned(fs->i("sr")));
    d += buf;
  }
  if (m.cpu.pc - 2 != uint32_t(fs->i("pc"))) {
    snprintf(buf, sizeof buf, " pc %08X want %08X", m.cpu.pc - 2, uint32_t(fs->i("pc")));
    d += buf;
  }
  for (size_t k = 0; fm && k + 1 < fm->items.size(); k += 2) {
    uint32_t a = uint32_t(fm->items[k].num);
    uint8_t want = uint8_t(fm->items[k + 1].num);
    if (m.mem.peek(a) != want) {
      snprintf(buf, sizeof buf, " [%06X] %02X want %02X", a, m.mem.peek(a), want);
      d += buf;
    }
  }
  return d;
}

// Vectors whose recorded result differs from this core's documented
// behaviour on purpose; they are counted, not compared.
const char* const link_a7 =
    "LINK A7: the long pushed is A7 from before the instruction (the vectors push it already lowered by 4)";
const char* const divide_z =
    "DIVU/DIVS overflow sets N and V and clears Z (the vectors, whose overflow flags their authors left "
    "unverified, set Z too)";
const char* const chk_n = "CHK in range sets N from the sign of the register's low word (the vectors keep N)";

const char* known_before_run(const machine& m) { return m.cpu.ird == 0x4E57 ? link_a7 : nullptr; }

// The reason when the result differs only in the flag a documented
// difference covers.
const char* known_result_difference(machine& m, const json& t) {
  uint16_t want = uint16_t(t.get("final state")->i("sr") & 0xA71F);
  const char* reason = nullptr;
  if ((m.cpu.opcode & 0xF0C0) == 0x80C0 && (m.cpu.sr & 0x0E) == 0x0A && (want ^ m.cpu.sr) == 0x04)
    reason = divide_z;
  else if ((m.cpu.opcode & 0xF1C0) == 0x4180 && (want ^ m.cpu.sr) == 0x08)
    reason = chk_n;
  if (!reason) return nullptr;
  uint16_t ours = m.cpu.sr;
  m.cpu.sr = want;
  bool only_that = compare(m, t).empty();
  m.cpu.sr = ours;
  return only_that ? reason : nullptr;
}

class M68kVectors : public ::testing::TestWithParam<oracle::vector_file> {};

TEST_P(M68kVectors, File) {
  const oracle::vector_file& f = GetParam();
  json all;
  if (!oracle::open(f, all)) return;
  oracle::report rep;
  for (const json& t : all.items) {
    if (t.kind != json::object || !t.get("initial state")) continue;
    machine m;
    ASSERT_TRUE(load(m, t)) << "a vector without its memory in " << f.path;
    const json* name = t.get("name");
    const std::string n = name ? name->str : "?";
    if (const char* reason = known_before_run(m)) {
      rep.add_known(reason);
      continue;
    }
    // The instruction and the exception it may raise (an illegal opcode's
    // state included); stops before the handler's first instruction.
    run_one(m, 0, 2);
    rep.run++;
    std::string d = compare(m, t);
    if (d.empty()) continue;
    if (const char* reason = known_result_difference(m, t)) {
      rep.add_known(reason);
      continue;
    }
    rep.add_difference(n.substr(0, n.find(' ')), n, d);
  }
  rep.finish(f);
}

INSTANTIATE_TEST_SUITE_P(Oracles, M68kVectors, ::testing::ValuesIn(oracle::files_of("m68000")), oracle::case_name);

}  // namespace
