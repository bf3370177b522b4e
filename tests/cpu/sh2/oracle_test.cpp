// Runs every SH-2 vector file (gzipped JSON) of tests/vectors/sh2, one test
// case per file, on a bare core: one instruction per vector, two for the
// delayed-branch class (the branch and its slot), 65 for the division class;
// each vector once through the bus and once with plain-memory reads.
// Compared: R0-R15, GBR, MACH, MACL, PR, PC, SR masked with 0x3F3, and the
// memory: the listed changes, and nothing else.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "cpu/sh2/sh2.h"
#include "cpu/sh2/sh2_machine.h"
#include "support/oracle_vectors.h"

using oracle::json;

namespace {

const char* const reg_names[] = {"r0", "r1", "r2",  "r3",  "r4",  "r5",  "r6",  "r7",
                                 "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15"};

int instructions_of(const std::string& cls) {
  if (cls == "delay") return 2;
  if (cls == "div32") return 65;
  return 1;
}

std::string compare(const sh2::cpu& c, const sh2_test::memory_bus& mem, const std::map<uint32_t, uint8_t>& before,
                    const json& t) {
  std::string d;
  char buf[96];
  const json* fs = t.get("final state");
  auto check = [&](const char* name, uint32_t got, uint32_t want) {
    if (got == want) return;
    snprintf(buf, sizeof buf, " %s %08X want %08X", name, got, want);
    d += buf;
  };
  for (int r = 0; r < 16; r++) check(reg_names[r], c.st.R[r], uint32_t(fs->i(reg_names[r])));
  check("gbr", c.st.GBR, uint32_t(fs->i("gbr")));
  check("mach", c.st.MACH, uint32_t(fs->i("mach")));
  check("macl", c.st.MACL, uint32_t(fs->i("macl")));
  check("pr", c.st.PR, uint32_t(fs->i("pr")));
  check("pc", c.st.PC, uint32_t(fs->i("pc")));
  check("sr", c.st.SR & sh2::SR_MASK, uint32_t(fs->i("sr")) & sh2::SR_MASK);
  if (c.st.delay) check("delay", c.st.delay, 0);
  // Every byte the vector says changed, and nothing else.
  std::map<uint32_t, uint8_t> want;
  const json* fm = t.get("final memory");
  for (size_t k = 0; fm && k + 1 < fm->items.size(); k += 2)
    want[uint32_t(fm->items[k].num)] = uint8_t(fm->items[k + 1].num);
  std::map<uint32_t, bool> touched;
  for (const auto& w : want) touched[w.first] = true;
  for (const sh2_test::access& a : mem.log)
    if (a.kind == 'w')
      for (int k = 0; k < a.size; k++) touched[a.address + uint32_t(k)] = true;
  for (const auto& tb : touched) {
    const uint32_t a = tb.first;
    auto w = want.find(a);
    auto b = before.find(a);
    const uint8_t expect = w != want.end() ? w->second : (b != before.end() ? b->second : 0);
    if (mem.peek(a) != expect) {
      snprintf(buf, sizeof buf, " [%08X] %02X want %02X", a, mem.peek(a), expect);
      d += buf;
    }
  }
  return d;
}

class Sh2Vectors : public ::testing::TestWithParam<oracle::vector_file> {};

TEST_P(Sh2Vectors, File) {
  const oracle::vector_file& f = GetParam();
  json all;
  if (!oracle::open(f, all)) return;
  oracle::report rep;
  for (const json& t : all.items) {
    const json* is = t.get("initial state");
    const json* im = t.get("initial memory");
    const json* name = t.get("name");
    if (t.kind != json::object || !is || !im || !name || !t.get("final state")) continue;
    const std::string n = name->str;
    const std::string cls = n.substr(0, n.find(' '));

    // Each vector twice: every read through the bus, then with the memory
    // offered as plain blocks that reads take directly.
    for (bool plain : {false, true}) {
      sh2_test::memory_bus mem;
      mem.plain = plain;
      std::map<uint32_t, uint8_t> before;
      for (size_t k = 0; k + 1 < im->items.size(); k += 2) {
        const uint32_t a = uint32_t(im->items[k].num);
        before[a] = uint8_t(im->items[k + 1].num);
        mem.poke(a, before[a]);
      }
      sh2::cpu c(mem);
      for (int r = 0; r < 16; r++) c.st.R[r] = uint32_t(is->i(reg_names[r]));
      c.st.SR = uint32_t(is->i("sr")) & sh2::SR_MASK;
      c.st.GBR = uint32_t(is->i("gbr"));
      c.st.VBR = uint32_t(is->i("vbr"));
      c.st.MACH = uint32_t(is->i("mach"));
      c.st.MACL = uint32_t(is->i("macl"));
      c.st.PR = uint32_t(is->i("pr"));
      c.st.PC = uint32_t(is->i("pc"));
      c.st.internal_irq_level = -1;
      mem.logging = true;
      for (int i = instructions_of(cls); i > 0; i--) {
        c.st.icount = 1;
        c.execute_run();
      }
      rep.run += plain ? 0 : 1;
      const std::string d = compare(c, mem, before, t);
      if (!d.empty()) rep.add_difference(cls, n + (plain ? " (plain reads)" : ""), d);
    }
  }
  rep.finish(f);
}

INSTANTIATE_TEST_SUITE_P(Oracles, Sh2Vectors, ::testing::ValuesIn(oracle::files_of("sh2")), oracle::case_name);

}  // namespace
