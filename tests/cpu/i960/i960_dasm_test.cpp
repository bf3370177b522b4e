// The disassembler's formats, checked on words made by the test assembler.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "cpu/i960/i960.h"
#include "cpu/i960/i960dasm.h"
#include "asm/i960_asm.h"

using namespace i960_regs;
using A = i960_asm;

namespace {

// Checks the text and the result word of the disassembler against tables of encoded instructions.
// Each case gives an address, its words and the expected output; a helper serves those words as
// bytes through the callback the disassembler reads from. Further tests check the lookup tables
// and interface, and feed words from the test assembler back through the disassembler to see that
// both agree on opcodes, operand order and branch targets.
struct dasm_case {
  uint32_t pc;
  std::vector<uint32_t> words;
  const char* text;
  uint32_t result;  // step flags | length
};

std::string disassemble(uint32_t pc, const std::vector<uint32_t>& words, uint32_t& result) {
  i960_disassembler d;
  util::disasm_interface::data_buffer buf;
  // Serves the words in little-endian byte order: with pc = 0x1000, address 0x1005 gives word 1
  // shifted right by 8. The shift uses the address's own low bits, so pc must be a multiple of 4.
  // Reads outside the words return 0.
  buf.byte = [&](uint32_t a) -> uint8_t {
    const uint32_t i = (a - pc) / 4;
    return i < words.size() ? uint8_t(words[i] >> (8 * (a & 3))) : 0;
  };
  std::ostringstream out;
  // The same buffer serves as both opcode and parameter source.
  result = d.disassemble(out, pc, buf, buf);
  return out.str();
}

TEST(I960Disassembler, Formats) {
  // In these results 0x10000000 is always set; calls add 0x40000000, ret adds 0x80000000 and
  // conditional branches add 0x20000000. Branch displacements are signed and count from the
  // instruction itself, so 0x08FFFFF0 at 0x1000 goes to 0xff0. In the COBR case with 0x41 the low
  // bit turns g1 into sf17 and leaves the target at 0x2040. The ip-relative lda counts from the
  // following instruction: 0x1000 + 8 + 0x20 = 0x1028. Rejected words print as "?" with their hex
  // value and a length of 4, even where a second word follows.
  const dasm_case cases[] = {
      {0x1000, {0x08000010}, "b       0x00001010", 0x10000004},
      {0x1000, {0x08FFFFF0}, "b       0x00000ff0", 0x10000004},
      {0x1000, {0x08000011}, "? 08000011", 0x10000004},
      {0x1000, {0x09000100}, "call    0x00001100", 0x50000004},
      {0x1000, {0x0A000000}, "ret", 0x90000004},
      {0x1000, {0x15000008}, "bne     0x00001008", 0x30000004},
      {0x1000, {0x1A000000}, "faulte", 0x10000004},
      {0x1000, {0x00000000}, "? 00000000", 0x10000004},
      {0x2000, {A::cobr_word(0x35, A::lit(5), g1, 0x40)}, "cmpobne 5,g1,0x2040", 0x30000004},
      {0x2000, {A::cobr_word(0x32, r4, g1, 0x41)}, "cmpobe  r4,sf17,0x2040", 0x30000004},
      {0x2000, {A::cobr_word(0x3A, fp, pfp, -8)}, "cmpibe  fp,pfp,0x1ff8", 0x30000004},
      {0x2000, {A::cobr_word(0x37, A::lit(31), sp, 0)}, "bbs     31,sp,0x2000", 0x30000004},
      {0x2000, {A::cobr_word(0x25, g3, 0, 0)}, "testne  g3", 0x10000004},
      {0x1000, {A::reg_word(0x590, g0, g1, g2)}, "addo    g0,g1,g2", 0x10000004},
      {0x1000, {A::reg_word(0x590, A::lit(5), g1, g2)}, "addo    5,g1,g2", 0x10000004},
      {0x1000, {A::reg_word(0x590, r3, g1, g2) | 0x20}, "addo    sf3,g1,g2", 0x10000004},
      {0x1000, {A::reg_word(0x590, A::lit(3), g1, g2) | 0x20}, "? 59944823", 0x10000004},
      {0x1000, {A::reg_word(0x58A, r5, 0, r6)}, "not     r5,r6", 0x10000004},
      {0x1000, {A::reg_word(0x5A0, g0, A::lit(9), 0)}, "cmpo    g0,9", 0x10000004},
      {0x1000, {A::reg_word(0x645, g0, g1, A::lit(5))}, "modac   g0,g1,5", 0x10000004},
      {0x1000, {A::reg_word(0x655, g0, g1, g2)}, "modpc   g0,g1,g2", 0x10000004},
      {0x1000, {A::reg_word(0x655, g0, g1, A::lit(2))}, "? 65146290", 0x10000004},
      {0x1000, {A::reg_word(0x671, g0, g1, g2)}, "ediv    g0,g1,g2", 0x10000004},
      {0x1000, {A::reg_word(0x66D, 0, 0, 0)}, "flushreg", 0x50000004},
      {0x1000, {A::reg_word(0x5B4, 0, 0, 0)}, "intdis  ", 0x10000004},
      {0x1000, {A::reg_word(0x660, A::lit(2), 0, 0)}, "calls   2", 0x50000004},
      {0x1000, {0x58000280}, "? 58000280", 0x10000004},
      {0x1000, {A::reg_word(0x78F, A::fpr(0), A::lit(22), A::fpr(1))}, "addr    fp0,+1.0,fp1", 0x10000004},
      {0x1000, {A::reg_word(0x78F, g0, A::lit(16), g2)}, "addr    g0,+0.0,g2", 0x10000004},
      {0x1000, {A::reg_word(0x6E1, A::lit(22), 0, g4)}, "movre   +1.0,g4", 0x10000004},
      {0x1000, {A::reg_word(0x68F, A::lit(7), 0, 0)}, "classr  ?", 0x10000004},
      {0x1000, {A::reg_word(0x685, g0, A::fpr(3), 0)}, "cmpr    g0,fp3", 0x10000004},
      {0x1000, {A::reg_word(0x671 | 0, g0, g1, A::lit(2))}, "ediv    g0,g1,sf2", 0x10000004},
      {0x1000, {0x92000000 | (g0 << 19) | (g1 << 14) | 0x2000 | 0x10}, "st      g0,0x10(g1)", 0x10000004},
      {0x1000, {0x8C000000 | (r4 << 19) | 0x123}, "lda     0x123,r4", 0x10000004},
      {0x1000, {0x84000000 | 0x44}, "bx      0x44", 0x10000004},
      {0x1000, {A::memb_word(0x90, g0, 12, 0, 0, 0), 0x12345678}, "ld      0x12345678,g0", 0x10000008},
      {0x1000, {A::memb_word(0x90, g0, 6, 0, 0, 0), 0}, "? 90801800", 0x10000004},
      {0x1000, {A::memb_word(0x90, g3, 7, g1, g2, 2)}, "ld      (g1)[g2*4],g3", 0x10000004},
      {0x1000, {A::memb_word(0x90, g3, 7, g1, g2, 0)}, "ld      (g1)[g2],g3", 0x10000004},
      {0x1000, {A::memb_word(0x90, g3, 7, g1, g2, 5)}, "? 909c5e92", 0x10000004},
      {0x1000, {A::memb_word(0x8C, g0, 5, 0, 0, 0), 0x20}, "lda     0x1028,g0", 0x10000008},
      {0x1000, {A::memb_word(0x92, g5, 15, g1, g2, 3), 0x100}, "st      g5,0x100(g1)[g2*8]", 0x10000008},
      {0x1000, {A::memb_word(0x86, 0, 13, fp, 0, 0), 0x40}, "callx   0x40(fp)", 0x50000008},
      {0x1000, {A::memb_word(0x85, g14, 14, 0, r3, 1), 0x7}, "balx    0x7[r3*2],g14", 0x50000008},
      {0x1000, {A::memb_word(0x84, 0, 4, r9, 0, 0)}, "bx      (r9)", 0x10000004},
      {0x1000, {A::memb_word(0x90, g0, 12, 0, 0, 0) | 0x40, 0}, "? 90803040", 0x10000004},
  };
  for (const auto& c : cases) {
    uint32_t result = 0;
    // This call also fills result, so it has to come before the check of the result word.
    EXPECT_EQ(disassemble(c.pc, c.words, result), c.text) << std::hex << c.words[0];
    EXPECT_EQ(result, c.result) << c.text;
  }
}

TEST(I960Disassembler, TablesAndInterface) {
  const auto* m = i960_disassembler::mnemonic();
  // Indexed by kind, so a kind of 5 or more would need a larger array.
  int kinds[5] = {};
  for (int i = 0; i < 256; i++) kinds[m[i].kind]++;
  EXPECT_EQ(kinds[i960_disassembler::REG], 30);
  // A REG entry holds only its opcode byte as text; the mnemonics of that group are in mnem_reg.
  EXPECT_STREQ(m[0x5C].text, "5C");
  EXPECT_STREQ(m[0x62].text, "?");
  int n = 0;
  while (i960_disassembler::mnem_reg[n].key) n++;
  // The count leaves out the closing entry, which is marked by a zero key and checked next.
  EXPECT_EQ(n, 192);
  EXPECT_STREQ(i960_disassembler::mnem_reg[n].text, "ending_code");
  i960_disassembler d;
  EXPECT_EQ(d.opcode_alignment(), 4u);
  util::disasm_interface::data_buffer empty;
  std::ostringstream out;
  // The empty buffer's callbacks have no target, so the first read through one throws.
  EXPECT_THROW(d.disassemble(out, 0, empty, empty), std::bad_function_call);
  // The core hands one out.
  i80960ka_device cpu(nullptr, "ka", nullptr, 25000000);
  EXPECT_NE(cpu.create_disassembler(), nullptr);
}

// Every word the test assembler makes for a mnemonic disassembles to it.
TEST(I960Disassembler, AssemblerRoundTrip) {
  const char* reg3[] = {"addo", "subi", "shlo", "and", "xnor", "mulo", "divi", "remo", "cmpinco", "addc"};
  for (const char* m : reg3) {
    uint32_t result;
    const std::string text = disassemble(0, {A::reg_word(A::opcode_of(m), r3, g7, fp)}, result);
    // Operands start at column 8, so "addo" gets four spaces. The subtraction is unsigned, so a
    // mnemonic longer than 8 characters would wrap it.
    EXPECT_EQ(text, std::string(m) + std::string(8 - std::string(m).size(), ' ') + "r3,g7,fp");
  }
  // Only loads and lda belong here: stores print the register before the address.
  const char* mems[] = {"ldob", "ldos", "ld", "ldl", "ldt", "ldq", "ldib", "ldis", "lda"};
  for (const char* m : mems) {
    uint32_t result;
    A a(0);
    // 0xABC0 does not fit the 12-bit offset of the one-word form, so the assembler has to add a
    // displacement word, giving the length of 8 checked below.
    a.abs(m, g2, 0xABC0);
    const std::string text = disassemble(0, a.finish(), result);
    EXPECT_EQ(text, std::string(m) + std::string(8 - std::string(m).size(), ' ') + "0xabc0,g2");
    // The low 16 bits are the length; the step flags sit above them.
    EXPECT_EQ(result & 0xFFFF, 8u);
  }
  A a(0x100);
  a.label("top");
  a.cobr("cmpible", A::lit(4), g9, "top");
  // This is the second word, at 0x104, so its displacement back to top is -4.
  a.ctrl("bal", "top");
  const auto words = a.finish();
  uint32_t result;
  EXPECT_EQ(disassemble(0x100, {words[0]}, result), "cmpible 4,g9,0x100");
  // Each word is decoded at its own address; passing 0x100 here would shift the target to 0xfc.
  EXPECT_EQ(disassemble(0x104, {words[1]}, result), "bal     0x00000100");
}

}  // namespace
