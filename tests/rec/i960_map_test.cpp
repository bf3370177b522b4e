// The code map text, its reader and writer, the program analysis and the
// handler table.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/tarv.h"
#include "asm/i960_asm.h"
#include "rec/i960_analyse.h"
#include "rec/i960rec.h"
#include "support/temp_folder.h"

using namespace i960_regs;
using A = i960_asm;
using i960rec::hints;

namespace {

// A statement's keyword must start the line and match in full, so "  entry 500" and "entryx 600"
// are ignored. Numbers are hexadecimal with or without 0x, and words after a complete statement do
// no harm.
TEST(I960Map, StatementsAndTheLinesThatAreIgnored) {
  hints h;
  const char* lines[] = {
      "# comment entry 10",
      "",
      "entry 0x1b0",
      "entry 1b0",
      "entry   200 trailing words",
      "thunk 9444",
      "edge 100 104",
      "edge 100 108",
      "edge 100 104",
      "edge 300",
      "pc 100 5",
      "pc 0x100 7",
      "pc 200",
      "bogus 400",
      "  entry 500",
      "entryx 600",
  };
  for (const char* l : lines) h.parse_line(l);
  EXPECT_EQ(h.entries, (std::set<uint32_t>{0x1b0, 0x200}));
  EXPECT_EQ(h.thunks, (std::set<uint32_t>{0x9444}));
  // Checked before the indexing below, which would itself add a missing key. "edge 300" has no
  // target and leaves no entry.
  EXPECT_EQ(h.edges.size(), 1u);
  EXPECT_EQ(h.edges[0x100], (std::set<uint32_t>{0x104, 0x108}));
  // Counts for one address add up, 5 + 7 = 12; "pc 200" has no count and is dropped.
  EXPECT_EQ(h.counts, (std::map<uint32_t, uint64_t>{{0x100, 12}}));
}

TEST(I960Map, TextWithoutFinalNewlineAndTheBuiltInMap) {
  hints h;
  h.parse("entry 10\nentry 20\n\nentry 30");
  EXPECT_EQ(h.entries, (std::set<uint32_t>{0x10, 0x20, 0x30}));

  hints b;
  b.parse(i960rec::zk2_map_text);
  // These figures pin the built-in map, so a regenerated map with other thunks needs them changed.
  EXPECT_EQ(b.thunks.size(), 21u);
  EXPECT_EQ(*b.thunks.begin(), 0x93c4u);
  EXPECT_TRUE(b.thunks.count(0x9408) && b.thunks.count(0x9444) && b.thunks.count(0x4ec00) && b.thunks.count(0x502a4));
  EXPECT_TRUE(b.entries.count(0xb0));
  EXPECT_TRUE(b.edges[0x6cab4].count(0x6cb04));
  EXPECT_TRUE(b.counts.empty());
  // The text has to begin with the header, not just contain it.
  EXPECT_EQ(std::string(i960rec::zk2_map_text).rfind(i960rec::map_header, 0), 0u);
}

TEST(I960Map, FileReadingSplitsLongLines) {
  temp_folder tmp;
  hints h;
  EXPECT_FALSE(h.read(tmp / "missing.map"));
  // 300 characters: the second piece starts at character 255 and is a
  // statement of its own.
  std::string line = "# " + std::string(253, 'x') + "entry 44";
  // The "# " and 253 x's make 255 characters, one full piece; the 8 left over are "entry 44". Were
  // the line read whole, it would all be a comment and 0x44 would be missing below.
  ASSERT_EQ(line.size(), 263u);
  put_file(tmp / "a.map", line + "\nentry 10\nthunk 20");
  ASSERT_TRUE(h.read(tmp / "a.map"));
  EXPECT_EQ(h.entries, (std::set<uint32_t>{0x10, 0x44}));
  EXPECT_EQ(h.thunks, (std::set<uint32_t>{0x20}));
}

// A program in a word vector at 0; read(12) is the reset ip.
struct rom {
  // 0x400 words, 4096 bytes, all zero until put() fills some in.
  std::vector<uint32_t> words = std::vector<uint32_t>(0x400, 0);
  // The address is in bytes and a multiple of 4; the words must fit, as nothing here grows the
  // vector.
  void put(uint32_t at, const std::vector<uint32_t>& w) {
    for (size_t i = 0; i < w.size(); i++) words[at / 4 + i] = w[i];
  }
  i960rec::word_reader reader() const {
    // The reader holds a pointer to this rom, so the rom must outlive it. Reads past the end give
    // 0.
    return [this](uint32_t a) { return a + 4 <= words.size() * 4 ? words[a / 4] : 0; };
  }
  uint32_t size() const { return uint32_t(words.size() * 4); }
};

// The code lies at 0x100: the call of the thunk, its data word at 0x104, "after" at 0x108, the
// indirect jump at 0x10C, then "f" at 0x110. That is why the address of "f" less 4 names the jump
// in the checks.
TEST(I960Analyse, ThunksIndirectJumpsEdgesAndOwners) {
  rom r;
  A a(0x100);
  a.ctrl("call", "thunk");
  a.word(0x12345678);  // inline data after the thunk call
  a.label("after");
  a.ctrl("call", "f");
  a.memb("bx", 0, 4, g3);  // indirect
  a.label("f");
  a.reg("addo", A::lit(1), g0, g0);
  a.label("shared");
  a.ctrl0("ret");
  a.label("thunk");
  a.ctrl0("ret");
  a.label("target");
  a.ctrl("b", "shared");
  r.put(0x100, a.finish());
  r.words[3] = 0x100;

  hints h;
  // Knowing the callee as a thunk keeps the analysis from decoding the word after the call. The
  // code beyond that word is then reached only because "after" is given as an entry.
  h.thunks = {a.address_of("thunk")};
  h.entries = {a.address_of("after")};
  i960rec::program p = i960rec::analyse(r.reader(), r.size(), h);
  EXPECT_FALSE(p.insns.count(0x104));  // the data word
  // Nothing but the indirect jump leads to "target", and without an edge its destination is
  // unknown.
  EXPECT_FALSE(p.insns.count(a.address_of("target")));
  EXPECT_EQ(p.insns.at(a.address_of("f") - 4).kind, i960rec::kind_indirect_jump);

  h.edges[a.address_of("f") - 4] = {a.address_of("target")};
  // Edges on a plain call, not an indirect jump. They are here to show that write_map leaves them
  // out.
  h.edges[a.address_of("after")] = {a.address_of("after") + 4, a.address_of("thunk")};
  p = i960rec::analyse(r.reader(), r.size(), h);
  EXPECT_EQ(p.jump_targets.at(a.address_of("f") - 4), std::vector<uint32_t>{a.address_of("target")});
  EXPECT_TRUE(p.insns.count(a.address_of("target")));
  for (const auto& [addr, i] : p.insns) EXPECT_TRUE(p.insn_owner.count(addr)) << std::hex << addr;
  // "shared" is reached from f (an entry) before the jump target's function.
  EXPECT_EQ(p.functions[p.insn_owner.at(a.address_of("shared"))].entry, a.address_of("f"));

  // The map written from it reads back to the same facts.
  temp_folder tmp;
  i960rec::write_map(p, h, tmp / "out.map");
  hints back;
  ASSERT_TRUE(back.read(tmp / "out.map"));
  EXPECT_EQ(back.thunks, h.thunks);
  // The written map lists the entry of each function the analysis found, not just the one given in
  // the hints.
  std::set<uint32_t> entries;
  for (const auto& f : p.functions) entries.insert(f.entry);
  EXPECT_EQ(back.entries, entries);
  EXPECT_EQ(back.edges.size(), 1u);  // only the indirect jump's edges
  EXPECT_EQ(back.edges.at(a.address_of("f") - 4), h.edges.at(a.address_of("f") - 4));
  // For a path ending in .cpp the same map is written as C++ source, in a raw string literal.
  i960rec::write_map(p, h, tmp / "map.cpp");
  const std::string src = get_file(tmp / "map.cpp");
  EXPECT_NE(src.find("zk2_map_text = R\"MAP(# Zorvak"), std::string::npos);
  EXPECT_NE(src.find(")MAP\";\n"), std::string::npos);
  i960rec::write_map(p, h, tmp / "no/such/dir.map");  // nothing happens
}

// The first case is a loop that polls a fixed address and counts as a spin loop. Each of the
// others changes one thing about it, and that alone must rule it out.
TEST(I960Analyse, SpinLoopsAndCutInstructions) {
  struct {
    const char* what;
    bool store, reg_load, bno;
    size_t loops;
  } cases[] = {{"ld abs, cmpo, bne", false, false, false, 1},
               {"with a store", true, false, false, 0},
               {"register-based load", false, true, false, 0},
               {"closed by bno", false, false, true, 0}};
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    rom r;
    A a(0x100);
    a.label("head");
    if (c.reg_load)
      a.mema("ld", g0, 0x10, g1);
    else
      a.abs("ld", g0, 0x4000);
    if (c.store) a.abs("st", g0, 0x4004);
    a.reg("cmpo", A::lit(0), g0, 0);
    a.ctrl(c.bno ? "bno" : "bne", "head");
    a.ctrl0("ret");
    r.put(0x100, a.finish());
    r.words[3] = 0x100;
    i960rec::program p = i960rec::analyse(r.reader(), r.size(), {});
    ASSERT_EQ(p.spin_loops.size(), c.loops);
    if (c.loops) {
      const auto& l = p.spin_loops.begin()->second;
      // The head is the address the branch goes back to; the 6 cycles cover one turn of load,
      // compare and branch, and 0x4000 is the polled word.
      EXPECT_EQ(l.head, 0x100u);
      EXPECT_EQ(l.cycles, 6u);
      EXPECT_EQ(l.addresses, std::vector<uint32_t>{0x4000});
    }
  }
  // A two-word instruction whose second word is past the end.
  rom r;
  // The reset ip is the last word, at 0xFFC. Mode 12 takes a displacement from a second word,
  // which would be at 0x1000, just past the end, so the instruction is invalid and not completed
  // with a 0.
  r.words[3] = r.size() - 4;
  r.words.back() = A::memb_word(0x90, g0, 12, 0, 0, 0);
  i960rec::program p = i960rec::analyse(r.reader(), r.size(), {});
  EXPECT_EQ(p.insns.at(r.size() - 4).kind, i960rec::kind_invalid);
  // An empty reader is not caught beforehand: the exception of the empty std::function comes out
  // of analyse().
  EXPECT_THROW(i960rec::analyse(i960rec::word_reader(), 16, {}), std::bad_function_call);
}

TEST(I960Handlers, TableLookup) {
  // The two words differ only in bits 7 to 10, which do not select the handler for this opcode;
  // for 0x90 the same holds of bits 7 to 11.
  EXPECT_EQ(i960rec::handler_for(0x08000000), i960rec::handler_for(0x08000780));
  EXPECT_EQ(i960rec::handler_for(0x90000000), i960rec::handler_for(0x90000F80));
  EXPECT_NE(i960rec::handler_for(0x5A000600), nullptr);  // scanbyte
  // Null is how the table marks a word without an instruction, so callers have to check for it.
  for (uint32_t w : {0x38000000u, 0x61000000u, 0x00000000u, 0x3F000000u}) EXPECT_EQ(i960rec::handler_for(w), nullptr);
  int filled = 0;
  for (auto& row : i960rec::op_handlers)
    for (auto h : row) filled += h != nullptr;
  // Pins the size of the table: a handler added or lost by accident shows up here.
  EXPECT_EQ(filled, 414);
}

// The message names the top byte and bits 7 to 10: 0x58000280 gives 58, and 0x280 >> 7 = 5, so
// "58.5". The address is pip, 0x1000, not the ip already moved on to 0x1004.
TEST(I960Handlers, StubsAndTheExtendedRowStopTheCpu) {
  struct {
    uint32_t word;
    const char* message;
  } cases[] = {{0x58000280, "I960: 1000: Unhandled 58.5\n"}, {0x6E000180, "I960: 1000: Unhandled 6e.3\n"}};
  for (auto c : cases) {
    i960_device cpu(nullptr, "maincpu", nullptr, 25000000);
    cpu.pip = 0x1000;
    cpu.ip = 0x1004;
    std::jmp_buf trap;
    // Set before setjmp and not changed after it, so its value is still defined after the jump
    // back.
    std::jmp_buf* kept = g_tarv_trap;
    testing::internal::CaptureStderr();
    // The first return is 0 and runs the handler. The fatal stop jumps back here with another
    // value, which skips the ADD_FAILURE; that line is reached only if the handler returns.
    if (setjmp(trap) == 0) {
      g_tarv_trap = &trap;
      i960rec::handler_for(c.word)(&cpu, c.word, 0);
      ADD_FAILURE() << "no stop";
    }
    // Restored on both ways out, since trap dies with this turn of the loop and a later stop must
    // not jump to it.
    g_tarv_trap = kept;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("fatal: ") + c.message);
  }
}

}  // namespace
