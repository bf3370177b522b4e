// Decoding of all 65,536 opcodes, checked against GNU objdump's SH-2
// disassembly (binutils-sh4-linux-gnu): every encoding it knows runs as a
// legal instruction costing the cycles of its mnemonic; every other one is
// illegal, except the aliases of lines 0 and 4, which are decoded by their
// low six bits alone.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <string>

#include "cpu/sh2/sh2_machine.h"
#include "support/child_process.h"

namespace {

constexpr uint32_t pc0 = 0x06000000, base = 0x06001000;

// Counts illegal opcodes and still forwards to the core, so the exception is really taken and its
// cycles, pushes and new PC can be checked along with the count.
struct probe_cpu : sh2::cpu {
  using sh2::cpu::cpu;
  int illegal = 0;
  void ILLEGAL(uint16_t op) override {
    illegal++;
    sh2::cpu::ILLEGAL(op);
  }
};

struct probe {
  // mem comes before c because the CPU is constructed on it.
  sh2_test::memory_bus mem;
  probe_cpu c{mem};
  // Runs one opcode from a fixed state; the cycles it took.
  int run(uint16_t op, bool t) {
    // With R1 to R15 and GBR at base, operands addressed through them land on aligned memory away
    // from the opcode at pc0. R0 is zeroed because the indexed forms add it: @(R0,R2) is then base
    // + 0.
    for (uint32_t& r : c.st.R) r = base;
    c.st.R[0] = 0;
    c.st.SR = t ? 1 : 0;
    c.st.GBR = base;
    c.st.VBR = 0;
    c.st.MACH = c.st.MACL = 0;
    // One probe runs many opcodes in turn, so what a branch or SLEEP left behind has to go: a
    // stale delay would turn the next opcode into a slot instruction, and a stale sleep mode would
    // change what SLEEP does.
    c.st.delay = 0;
    c.st.sleep_mode = 0;
    c.st.PC = pc0;
    c.illegal = 0;
    mem.poke16(pc0, op);
    // A budget of 1 is spent by a single instruction whatever it costs: three cycles leave icount
    // at -2, and 1 - (-2) gives the 3 back.
    c.st.icount = 1;
    c.execute_run();
    return 1 - c.st.icount;
  }
};

// objdump's mnemonic for every opcode ("" where it has none).
std::vector<std::string> objdump_mnemonics() {
  std::vector<std::string> names(65536);
  temp_folder dir;
  std::string bin;
  // Opcode op is stored at byte offset 2 * op, high byte first to match -EB below, so half of a
  // listed address is the opcode: address 0xC0A6 belongs to 0x6053.
  for (uint32_t op = 0; op < 65536; op++) {
    bin += char(op >> 8);
    bin += char(op & 0xFF);
  }
  put_file(dir / "all.bin", bin);
  if (run_child({"sh4-linux-gnu-objdump", "-m", "sh2", "-EB", "-b", "binary", "-D", dir / "all.bin"},
                {.out = dir / "all.txt"}) != 0) {
    ADD_FAILURE() << "sh4-linux-gnu-objdump (binutils-sh4-linux-gnu) failed:\n" << get_file(dir / "all.txt");
    // The empty result makes the caller's size assertion end the test before a name is indexed.
    return {};
  }
  const std::string text = get_file(dir / "all.txt");
  size_t p = 0, found = 0;
  while (p < text.size()) {
    size_t e = text.find('\n', p);
    if (e == std::string::npos) e = text.size();
    const std::string line = text.substr(p, e - p);
    p = e + 1;
    unsigned address = 0;
    // An instruction line has a tab after the address and another before the text. With no tab at
    // all, t1 + 1 wraps to 0 and the second search finds nothing either.
    const size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
    if (t1 == std::string::npos || t2 == std::string::npos || std::sscanf(line.c_str(), " %x:", &address) != 1)
      continue;
    std::string m = line.substr(t2 + 1);
    m = m.substr(0, m.find_first_of("\t "));
    if (address / 2 < 65536) {
      names[address / 2] = m == ".word" ? "" : m;
      found++;
    }
  }
  // A line missed by the parser would leave its name empty and make a legal opcode look unknown,
  // so the lines are counted too.
  EXPECT_EQ(found, 65536u) << "objdump listed " << found << " opcodes";
  return names;
}

// Cycles by mnemonic with T clear (the branches' taken forms differ).
int cycles_of(const std::string& m, bool t) {
  // The values are cycles beyond the first, and a mnemonic not listed costs 1: TRAPA comes to 1 +
  // 7 = 8, MUL.L to 2.
  static const std::map<std::string, int> extra = {
      {"mul.l", 1}, {"dmuls.l", 1}, {"dmulu.l", 1}, {"bra", 1},   {"bsr", 1},   {"braf", 1},
      {"bsrf", 1},  {"jmp", 1},     {"jsr", 1},     {"rts", 1},   {"stc.l", 1}, {"mac.l", 2},
      {"mac.w", 2}, {"ldc.l", 2},   {"sleep", 2},   {"and.b", 2}, {"or.b", 2},  {"xor.b", 2},
      {"tst.b", 2}, {"rte", 3},     {"tas.b", 3},   {"trapa", 7}};
  if (m == "bt") return t ? 3 : 1;
  if (m == "bf") return t ? 1 : 3;
  if (m == "bt.s") return t ? 2 : 1;
  if (m == "bf.s") return t ? 1 : 2;
  auto it = extra.find(m);
  return 1 + (it == extra.end() ? 0 : it->second);
}

TEST(Sh2Decode, EveryOpcodeAgreesWithObjdump) {
  const std::vector<std::string> names = objdump_mnemonics();
  ASSERT_EQ(names.size(), 65536u);
  // Low six bits of lines 0 and 4 that some canonical encoding has.
  std::array<bool, 128> canonical_low{};
  for (uint32_t op = 0; op < 65536; op++) {
    const uint32_t line = op >> 12;
    if (!names[op].empty() && (line == 0 || line == 4)) canonical_low[(line ? 64 : 0) + (op & 0x3F)] = true;
  }
  probe p;
  int known = 0, aliases = 0, illegal = 0, wrong = 0;
  // Twenty failures end the loop so that a general fault does not flood the log; the totals
  // printed below then cover just the opcodes reached.
  for (uint32_t op = 0; op < 65536 && wrong < 20; op++) {
    const std::string& m = names[op];
    const uint32_t line = op >> 12;
    const int cycles = p.run(uint16_t(op), false);
    // Read before the second run further down, which clears the counter.
    const bool legal = p.c.illegal == 0;
    if (!m.empty()) {
      known++;
      if (!legal) {
        ADD_FAILURE() << std::hex << op << " (" << m << ") is illegal here";
        wrong++;
        continue;
      }
      if (cycles != cycles_of(m, false)) {
        ADD_FAILURE() << std::hex << op << " (" << m << ") took " << std::dec << cycles << " cycles, not "
                      << cycles_of(m, false);
        wrong++;
      }
      if ((m[0] == 'b' && (m == "bt" || m == "bf" || m == "bt.s" || m == "bf.s")) &&
          p.run(uint16_t(op), true) != cycles_of(m, true)) {
        ADD_FAILURE() << std::hex << op << " (" << m << ") with T set took the wrong cycles";
        wrong++;
      }
    } else if (legal) {
      aliases++;
      const bool alias = (line == 0 || line == 4) && canonical_low[(line ? 64 : 0) + (op & 0x3F)];
      if (!alias) {
        ADD_FAILURE() << std::hex << op << " runs here but is no SH-2 instruction and no alias";
        wrong++;
      }
    } else {
      illegal++;
      if (cycles != 6) {
        ADD_FAILURE() << std::hex << op << ": an illegal opcode took " << std::dec << cycles << " cycles";
        wrong++;
      }
    }
  }
  std::printf("%d canonical encodings, %d aliases, %d illegal\n", known, aliases, illegal);
  EXPECT_EQ(wrong, 0);
}

// The aliases and illegal encodings the decoding rule gives, by effect.
TEST(Sh2Decode, AliasesAndIllegalEncodings) {
  struct row {
    uint16_t op;
    const char* what;  // "nop", "clrt", "shll r1" or "illegal"
  };
  // 0x0F09 and 0x00C9 keep 9 in their low six bits, as NOP (0x0009) does, and 0x41C0 keeps 0, as
  // SHLL does, with the register still taken from bits 8 to 11.
  const row rows[] = {
      {0x0009, "nop"},     {0x0F09, "nop"},     {0x00C9, "nop"},     {0x0048, "clrt"},    {0x4140, "shll r1"},
      {0x41C0, "shll r1"}, {0x0013, "illegal"}, {0x410C, "illegal"}, {0xF000, "illegal"}, {0xFFFF, "illegal"},
      {0x2123, "illegal"}, {0x3121, "illegal"}, {0x3129, "illegal"}, {0x8200, "illegal"}, {0x0000, "illegal"},
  };
  for (const row& r : rows) {
    probe p;
    p.mem.poke32(4 * 4, 0x06004000);  // the illegal-instruction vector
    // T starts set so that CLRT has something to clear and the pushed SR is 1.
    const int cycles = p.run(r.op, true);
    const std::string what = r.what;
    SCOPED_TRACE(testing::Message() << std::hex << r.op << " as " << what);
    if (what == "illegal") {
      EXPECT_EQ(p.c.illegal, 1);
      EXPECT_EQ(cycles, 6);
      EXPECT_EQ(p.c.st.PC, 0x06004000u);
      EXPECT_EQ(p.c.st.R[15], base - 8);
      EXPECT_EQ(p.mem.peek32(base - 8), pc0) << "the opcode's own address is pushed";
      EXPECT_EQ(p.mem.peek32(base - 4), 1u) << "then SR";
      continue;
    }
    EXPECT_EQ(p.c.illegal, 0);
    EXPECT_EQ(cycles, 1);
    EXPECT_EQ(p.c.st.PC, pc0 + 2);
    // SHLL clears T here because bit 31 of base, 0x06001000, is 0.
    EXPECT_EQ(p.c.st.SR & 1, what == "nop" ? 1u : 0u);
    EXPECT_EQ(p.c.st.R[1], what == "shll r1" ? base << 1 : base);
  }
}

}  // namespace
