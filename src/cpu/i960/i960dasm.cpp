/*
 * Turns one i960 instruction word into assembly text and a result word that joins flags with the
 * length in bytes. disassemble fetches the words and passes them to text_of, which looks up the
 * top byte in a 256-entry table and hands the word to the decoder for its format. Register-format
 * instructions need a second table, searched by opcode and sub-opcode together. In both tables a
 * signed operand code tells the decoder which operands to print and in what order. Words that fit
 * no valid form end up as a question mark with the raw value.
 */
#include "cpu/i960/i960dasm.h"

#include <array>

#include "base/tarv.h"

const char* const i960_disassembler::regnames[32] = {
    "pfp", "sp", "rip", "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15",
    "g0",  "g1", "g2",  "g3", "g4", "g5", "g6", "g7", "g8", "g9", "g10", "g11", "g12", "g13", "g14", "fp"};

// Indexed by the 5-bit operand field when its literal flag is set on a floating operand: 0 to 3
// are registers, 16 is +0.0 and 22 is +1.0. The other encodings print as a question mark.
const char* const i960_disassembler::fprnames[32] = {"fp0",  "fp1", "fp2", "fp3", "?", "?",    "?", "?", "?", "?", "?",
                                                     "?",    "?",   "?",   "?",   "?", "+0.0", "?", "?", "?", "?", "?",
                                                     "+1.0", "?",   "?",   "?",   "?", "?",    "?", "?", "?", "?"};

// The key is the opcode byte followed by bits 7-10 of the word, so opcode 0x59 with sub-opcode 1
// is 0x591, addi. The last number selects the operand layout in dis_decode_reg: positive codes
// print sources only, or three operands for 3 and 33, while negative ones end with a destination.
// Codes 10, 20, -20 and -30 are the floating counterparts of 1, 2, -2 and -3. The search stops at
// the row with key 0, so that row must stay last.
const i960_disassembler::reg_entry i960_disassembler::mnem_reg[] = {
    {"notbit", 0x580, -3},  {"and", 0x581, -3},      {"andnot", 0x582, -3},   {"setbit", 0x583, -3},
    {"notand", 0x584, -3},  {"xor", 0x586, -3},      {"or", 0x587, -3},       {"nor", 0x588, -3},
    {"xnor", 0x589, -3},    {"not", 0x58A, -2},      {"ornot", 0x58B, -3},    {"clrbit", 0x58C, -3},
    {"notor", 0x58D, -3},   {"nand", 0x58E, -3},     {"alterbit", 0x58F, -3}, {"addo", 0x590, -3},
    {"addi", 0x591, -3},    {"subo", 0x592, -3},     {"subi", 0x593, -3},     {"cmpob", 0x594, 2},
    {"cmpib", 0x595, 2},    {"cmpos", 0x596, 2},     {"cmpis", 0x597, 2},     {"shro", 0x598, -3},
    {"shrdi", 0x59A, -3},   {"shri", 0x59B, -3},     {"shlo", 0x59C, -3},     {"rotate", 0x59D, -3},
    {"shli", 0x59E, -3},    {"cmpo", 0x5A0, 2},      {"cmpi", 0x5A1, 2},      {"concmpo", 0x5A2, 2},
    {"concmpi", 0x5A3, 2},  {"cmpinco", 0x5A4, -3},  {"cmpinci", 0x5A5, -3},  {"cmpdeco", 0x5A6, -3},
    {"cmpdeci", 0x5A7, -3}, {"scanbyte", 0x5AC, 2},  {"bswap", 0x5AD, -2},    {"chkbit", 0x5AE, 2},
    {"addc", 0x5B0, -3},    {"subc", 0x5B2, -3},     {"intdis", 0x5B4, 0},    {"inten", 0x5B5, 0},
    {"mov", 0x5CC, -2},     {"eshro", 0x5D8, -3},    {"movl", 0x5DC, -2},     {"movt", 0x5EC, -2},
    {"movq", 0x5FC, -2},    {"synmov", 0x600, 2},    {"synmovl", 0x601, 2},   {"synmovq", 0x602, 2},
    {"cmpstr", 0x603, 3},   {"movqstr", 0x604, -3},  {"movstr", 0x605, -3},   {"atmod", 0x610, 33},
    {"atadd", 0x612, 33},   {"inspacc", 0x613, -2},  {"ldphy", 0x614, -2},    {"synld", 0x615, -2},
    {"fill", 0x617, 3},     {"sdma", 0x630, 3},      {"udma", 0x631, 0},      {"spanbit", 0x640, -2},
    {"scanbit", 0x641, -2}, {"daddc", 0x642, -3},    {"dsubc", 0x643, -3},    {"dmovt", 0x644, -2},
    {"modac", 0x645, 3},    {"modify", 0x650, 33},   {"extract", 0x651, 33},  {"modtc", 0x654, 33},
    {"modpc", 0x655, 33},   {"receive", 0x656, -2},  {"intctl", 0x658, -2},   {"sysctl", 0x659, 33},
    {"icctl", 0x65B, 33},   {"dcctl", 0x65C, 33},    {"halt", 0x65D, 0},      {"calls", 0x660, 1},
    {"send", 0x662, -3},    {"sendserv", 0x663, 1},  {"resumprcs", 0x664, 1}, {"schedprcs", 0x665, 1},
    {"saveprcs", 0x666, 0}, {"condwait", 0x668, 1},  {"wait", 0x669, 1},      {"signal", 0x66A, 1},
    {"mark", 0x66B, 0},     {"fmark", 0x66C, 0},     {"flushreg", 0x66D, 0},  {"syncf", 0x66F, 0},
    {"emul", 0x670, -3},    {"ediv", 0x671, -3},     {"ldtime", 0x671, -1},   {"cvtir", 0x674, -20},
    {"cvtilr", 0x675, -20}, {"scalerl", 0x676, -30}, {"scaler", 0x677, -30},  {"atanr", 0x680, -30},
    {"logepr", 0x681, -30}, {"logr", 0x682, -30},    {"remr", 0x683, -30},    {"cmpor", 0x684, 20},
    {"cmpr", 0x685, 20},    {"sqrtr", 0x688, -20},   {"expr", 0x689, -20},    {"logbnr", 0x68A, -20},
    {"roundr", 0x68B, -20}, {"sinr", 0x68C, -20},    {"cosr", 0x68D, -20},    {"tanr", 0x68E, -20},
    {"classr", 0x68F, 10},  {"atanrl", 0x690, -30},  {"logeprl", 0x691, -30}, {"logrl", 0x692, -30},
    {"remrl", 0x693, -30},  {"cmporl", 0x694, 20},   {"cmprl", 0x695, 20},    {"sqrtrl", 0x698, -20},
    {"exprl", 0x699, -20},  {"logbnrl", 0x69A, -20}, {"roundrl", 0x69B, -20}, {"sinrl", 0x69C, -20},
    {"cosrl", 0x69D, -20},  {"tanrl", 0x69E, -20},   {"classrl", 0x69F, 10},  {"cvtri", 0x6C0, -20},
    {"cvtril", 0x6C1, -20}, {"cvtzri", 0x6C2, -20},  {"cvtzril", 0x6C3, -20}, {"movr", 0x6C9, -20},
    {"movrl", 0x6D9, -20},  {"movre", 0x6E1, -20},   {"cpysre", 0x6E2, -30},  {"cpyrsre", 0x6E3, -30},
    {"movre", 0x6E9, -20},  {"mulo", 0x701, -3},     {"remo", 0x708, -3},     {"divo", 0x70B, -3},
    {"muli", 0x741, -3},    {"remi", 0x748, -3},     {"modi", 0x749, -3},     {"divi", 0x74B, -3},
    {"addono", 0x780, -3},  {"addino", 0x781, -3},   {"subono", 0x782, -3},   {"subino", 0x783, -3},
    {"selno", 0x784, -3},   {"divr", 0x78B, -30},    {"mulr", 0x78C, -30},    {"subr", 0x78D, -30},
    {"addr", 0x78F, -30},   {"addog", 0x790, -3},    {"addig", 0x791, -3},    {"subog", 0x792, -3},
    {"subig", 0x793, -3},   {"selg", 0x794, -3},     {"divrl", 0x79B, -30},   {"mulrl", 0x79C, -30},
    {"subrl", 0x79D, -30},  {"addrl", 0x79F, -30},   {"addoe", 0x7A0, -3},    {"addie", 0x7A1, -3},
    {"suboe", 0x7A2, -3},   {"subie", 0x7A3, -3},    {"sele", 0x7A4, -3},     {"addoge", 0x7B0, -3},
    {"addige", 0x7B1, -3},  {"suboge", 0x7B2, -3},   {"subige", 0x7B3, -3},   {"selge", 0x7B4, -3},
    {"addol", 0x7C0, -3},   {"addil", 0x7C1, -3},    {"subol", 0x7C2, -3},    {"subil", 0x7C3, -3},
    {"sell", 0x7C4, -3},    {"addone", 0x7D0, -3},   {"addine", 0x7D1, -3},   {"subone", 0x7D2, -3},
    {"subine", 0x7D3, -3},  {"selne", 0x7D4, -3},    {"addole", 0x7E0, -3},   {"addile", 0x7E1, -3},
    {"subole", 0x7E2, -3},  {"subile", 0x7E3, -3},   {"selle", 0x7E4, -3},    {"addoo", 0x7F0, -3},
    {"addio", 0x7F1, -3},   {"suboo", 0x7F2, -3},    {"subio", 0x7F3, -3},    {"selo", 0x7F4, -3},
    {"ending_code", 0, 0},
};

// The table is built on the first call and lives until the program ends, so callers may keep
// references into it.
const i960_disassembler::mnemonic_entry* i960_disassembler::mnemonic() {
  static const std::array<mnemonic_entry, 256> table = [] {
    std::array<mnemonic_entry, 256> t{};
    // Opcodes not set below keep this entry, which text_of prints as an invalid word.
    for (auto& e : t) e = {"?", NONE, 0};
    // For MEM entries the operand code gives the print order: 2 is address then register, -2 is
    // register then address as in stores, and 1 is the address alone.
    auto set = [&](int op, const char* text, uint16_t kind, int8_t operands) { t[op] = {text, kind, operands}; };
    static const char* const conds[8] = {"no", "g", "e", "ge", "l", "ne", "le", "o"};
    static const char* const branches[8] = {"bno", "bg", "be", "bge", "bl", "bne", "ble", "bo"};
    static const char* const faults[8] = {"faultno", "faultg",  "faulte",  "faultge",
                                          "faultl",  "faultne", "faultle", "faulto"};
    static const char* const tests[8] = {"testno", "testg", "teste", "testge", "testl", "testne", "testle", "testo"};
    static const char* const cobr[16] = {"bbc",     "cmpobg",  "cmpobe",  "cmpobge", "cmpobl", "cmpobne",
                                         "cmpoble", "bbs",     "cmpibno", "cmpibg",  "cmpibe", "cmpibge",
                                         "cmpibl",  "cmpibne", "cmpible", "cmpibo"};
    (void)conds;
    set(0x08, "b", CTRL, 1);
    set(0x09, "call", CTRL, 1);
    set(0x0A, "ret", CTRL, 0);
    set(0x0B, "bal", CTRL, 1);
    // The low three bits of these opcodes are the condition, so the order of the names in the
    // arrays is part of the encoding: 0x12 is be, 0x1A is faulte and 0x22 is teste.
    for (int i = 0; i < 8; i++) {
      set(0x10 + i, branches[i], CTRL, 1);
      set(0x18 + i, faults[i], CTRL, 0);
      set(0x20 + i, tests[i], COBR, 1);
    }
    for (int i = 0; i < 16; i++) set(0x30 + i, cobr[i], COBR, 3);
    // Opcode bytes of the register format. The string only supplies the opcode here; the printed
    // mnemonic comes from mnem_reg, since one byte covers up to 16 instructions.
    static const char* const hex[] = {"58", "59", "5A", "5B", "5C", "5D", "5E", "5F", "60", "61",
                                      "63", "64", "65", "66", "67", "68", "69", "6C", "6D", "6E",
                                      "70", "74", "78", "79", "7A", "7B", "7C", "7D", "7E", "7F"};
    for (const char* h : hex) {
      int op = 0;
      // Reads uppercase hexadecimal digits only: "6C" becomes 6 * 16 + 12 = 0x6C.
      for (const char* p = h; *p; p++) op = op * 16 + (*p <= '9' ? *p - '0' : *p - 'A' + 10);
      set(op, h, REG, 0);
    }
    set(0x80, "ldob", MEM, 2);
    set(0x82, "stob", MEM, -2);
    set(0x84, "bx", MEM, 1);
    set(0x85, "balx", MEM, 2);
    set(0x86, "callx", MEM, 1);
    set(0x88, "ldos", MEM, 2);
    set(0x8A, "stos", MEM, -2);
    set(0x8C, "lda", MEM, 2);
    set(0x90, "ld", MEM, 2);
    set(0x92, "st", MEM, -2);
    set(0x98, "ldl", MEM, 2);
    set(0x9A, "stl", MEM, -2);
    set(0xA0, "ldt", MEM, 2);
    set(0xA2, "stt", MEM, -2);
    set(0xAD, "dcinva", MEM, 1);
    set(0xB0, "ldq", MEM, 2);
    set(0xB2, "stq", MEM, -2);
    set(0xC0, "ldib", MEM, 2);
    set(0xC2, "stib", MEM, -2);
    set(0xC8, "ldis", MEM, 2);
    set(0xCA, "stis", MEM, -2);
    return t;
  }();
  return table.data();
}

namespace {

// Sign-extends the low bits_count bits of v and ignores everything above them, so callers can pass
// the whole instruction word. Flipping the sign bit and subtracting its weight does the work: with
// 24 bits, 0xFFFFFC becomes 0x7FFFFC, and minus 0x800000 that is -4.
inline int32_t sext(uint32_t v, int bits_count) {
  const uint32_t m = 1u << (bits_count - 1);
  return int32_t((v & ((m << 1) - 1)) ^ m) - int32_t(m);
}

// Masks the field itself, so callers only have to shift the register number down to bit 0.
std::string name_of(uint32_t field) { return i960_disassembler::regnames[field & 31]; }

}  // namespace

std::string i960_disassembler::dis_decode_invalid(uint32_t w) { return tarv_format("? %08x", w); }

std::string i960_disassembler::dis_decode_ctrl(uint32_t w, uint32_t pc, int operands) {
  const mnemonic_entry& e = mnemonic()[w >> 24];
  // Bit 0 has to be clear in this format, whichever mnemonic it is.
  if (w & 1) return dis_decode_invalid(w);
  // The displacement is relative to the address of the instruction itself, and its two lowest bits
  // are not part of it. With pc = 0x1000 and w = 0x08FFFFFC the displacement is -4 and the target
  // 0x00000ffc. Unsigned arithmetic lets the address wrap.
  if (operands == 1) return tarv_format("%-8s0x%08x", e.text, pc + (uint32_t(sext(w, 24)) & ~3u));
  if (operands == 0) return tarv_format("%s", e.text);
  return dis_decode_invalid(w);
}

std::string i960_disassembler::dis_decode_cobr(uint32_t w, uint32_t pc, int operands) {
  const mnemonic_entry& e = mnemonic()[w >> 24];
  if (operands == 3) {
    // With bit 13 set, the field is itself the operand, a literal from 0 to 31, and not a register
    // number.
    std::string first = (w & 0x2000) ? tarv_format("%d", (w >> 19) & 31) : name_of(w >> 19);
    std::string second = (w & 1) ? tarv_format("sf%d", (w >> 14) & 31) : name_of(w >> 14);
    // Bit 0 of the word is the special-function flag tested just above, so the two low bits are
    // cleared before the 13-bit displacement is added.
    const uint32_t target = pc + (uint32_t(sext(w, 13)) & ~3u);
    return tarv_format("%-8s%s,%s,%s", e.text, first, second, tarv_format("0x%lx", target));
  }
  // The one-operand entries in this format are the test instructions, which name just a register
  // in bits 19-23.
  if (operands == 1) return tarv_format("%-8s%s", e.text, name_of(w >> 19));
  return dis_decode_invalid(w);
}

// Handles the one-word memory format, which text_of selects when bit 12 is clear. The offset is 12
// bits and unsigned, so it reaches from 0 to 0xFFF and is never printed as negative.
std::string i960_disassembler::dis_decode_mema(uint32_t w, int operands) {
  const mnemonic_entry& e = mnemonic()[w >> 24];
  const uint32_t offset = w & 0xFFF;
  const std::string reg = name_of(w >> 19);
  // Bit 13 adds a base register to the offset; without it the offset is the whole address.
  if (w & 0x2000) {
    const std::string abase = name_of(w >> 14);
    switch (operands) {
      case -2: return tarv_format("%-8s%s,0x%lx(%s)", e.text, reg, offset, abase);
      case 2: return tarv_format("%-8s0x%lx(%s),%s", e.text, offset, abase, reg);
      case 1: return tarv_format("%-8s0x%lx(%s)", e.text, offset, abase);
      default: return dis_decode_invalid(w);
    }
  }
  switch (operands) {
    case -2: return tarv_format("%-8s%s,0x%lx", e.text, reg, offset);
    case 2: return tarv_format("%-8s0x%lx,%s", e.text, offset, reg);
    case 1: return tarv_format("%-8s0x%lx", e.text, offset);
    default: return dis_decode_invalid(w);
  }
}

std::string i960_disassembler::dis_decode_memb(uint32_t w, uint32_t pc, uint32_t displacement, int operands,
                                               uint32_t& length) {
  // Set before any check, so that an invalid word also reports 4 bytes and the caller moves on by
  // a single word.
  length = 4;
  const mnemonic_entry& e = mnemonic()[w >> 24];
  const uint32_t scale = (w >> 7) & 7;
  // Bits 5 and 6 have to be zero, and the scale is a power of two from 1 to 16, so codes 5 to 7
  // have no meaning.
  if ((w & 0x60) || scale >= 5) return dis_decode_invalid(w);
  // Bit 12, which selected this decoder, is part of the mode, so only values 4 to 7 and 12 to 15
  // can occur. Of these only 6 is rejected below.
  const uint32_t mode = (w >> 10) & 15;
  const std::string abase = name_of(w >> 14);
  const std::string index = name_of(w);
  const int64_t factor = int64_t(1) << scale;
  std::string address;
  bool has_disp = false;
  switch (mode) {
    case 4: address = tarv_format("(%s)", abase); break;
    case 5:
      // This mode is relative to the end of the instruction, which with its displacement word is 8
      // bytes long.
      address = tarv_format("0x%x", pc + displacement + 8);
      has_disp = true;
      break;
    case 7:
      // A scale code of 0 means a factor of 1, which is left out of the text; code 3, for example,
      // prints as *8.
      address = scale ? tarv_format("(%s)[%s*%ld]", abase, index, factor) : tarv_format("(%s)[%s]", abase, index);
      break;
    case 12:
      address = tarv_format("0x%x", displacement);
      has_disp = true;
      break;
    case 13:
      address = tarv_format("0x%x(%s)", displacement, abase);
      has_disp = true;
      break;
    case 14:
      address = scale ? tarv_format("0x%x[%s*%ld]", displacement, index, factor)
                      : tarv_format("0x%x[%s]", displacement, index);
      has_disp = true;
      break;
    case 15:
      address = scale ? tarv_format("0x%x(%s)[%s*%ld]", displacement, abase, index, factor)
                      : tarv_format("0x%x(%s)[%s]", displacement, abase, index);
      has_disp = true;
      break;
    default: return dis_decode_invalid(w);
  }
  const std::string reg = name_of(w >> 19);
  std::string text;
  switch (operands) {
    case -2: text = tarv_format("%-8s%s,%s", e.text, reg, address); break;
    case 2: text = tarv_format("%-8s%s,%s", e.text, address, reg); break;
    case 1: text = tarv_format("%-8s%s", e.text, address); break;
    default: return dis_decode_invalid(w);
  }
  // Only modes that use the displacement word make the instruction 8 bytes long. This comes after
  // the operand check, so an invalid combination keeps a length of 4.
  if (has_disp) length = 8;
  return text;
}

std::string i960_disassembler::dis_decode_reg(uint32_t w) {
  // Builds the same 12-bit key as in mnem_reg: opcode byte 0x78 with sub-opcode 15 gives 0x78F,
  // addr.
  const uint32_t key = ((w >> 24) << 4) | ((w >> 7) & 15);
  const reg_entry* e = mnem_reg;
  while (e->key && e->key != key) e++;
  if (!e->key) return dis_decode_invalid(w);
  // The lambda below cannot return from the enclosing function, so it records an illegal operand
  // here. The flag is checked once, after the text is built, and the text is then thrown away.
  bool bad = false;
  // A source operand: literal, special-function or register.
  auto source = [&](uint32_t field, bool literal, bool sf, bool floating) -> std::string {
    // The two flags exclude each other, because each gives the same 5-bit field a different
    // meaning.
    if (literal && sf) {
      bad = true;
      return "";
    }
    // The literal flag means different things by operand type: an integer operand is the number 0
    // to 31 itself, while a floating one goes through fprnames, so 22 prints as 22 in one case and
    // +1.0 in the other.
    if (literal) return floating ? std::string(fprnames[field]) : tarv_format("%d", field);
    if (sf) return tarv_format("sf%d", field);
    return regnames[field];
  };
  const uint32_t f1 = w & 31, f2 = (w >> 14) & 31, fd = (w >> 19) & 31;
  // Bits 11, 12 and 13 belong to the first, second and third operand. For the third one the
  // meaning depends on the layout: fp register, special-function register or literal.
  const bool l1 = w & 0x800, l2 = w & 0x1000, ld = w & 0x2000;
  const bool sf1 = w & 0x20, sf2 = w & 0x40;
  auto dest = [&](bool floating) -> std::string {
    // An fp destination also uses fprnames, so a field above 3 prints whatever that table holds
    // and is not rejected.
    if (ld) return floating ? std::string(fprnames[fd]) : tarv_format("sf%d", fd);
    return regnames[fd];
  };
  std::string text;
  switch (e->operands) {
    case 0: text = tarv_format("%-8s", e->text); break;
    case 1: text = tarv_format("%-8s%s", e->text, source(f1, l1, sf1, false)); break;
    case 2: {
      std::string a = source(f1, l1, sf1, false), b = source(f2, l2, sf2, false);
      text = tarv_format("%-8s%s,%s", e->text, a, b);
      break;
    }
    case 3:
    case 33: {
      // Layout 33 accepts only a general register as its third operand, while layout 3 also takes
      // a literal there.
      if (e->operands == 33 && ld) return dis_decode_invalid(w);
      std::string a = source(f1, l1, sf1, false), b = source(f2, l2, sf2, false);
      // In layout 3 the flag turns the field into a decimal literal, unlike in dest, where it
      // selects a special-function register.
      std::string c = ld ? tarv_format("%d", fd) : std::string(regnames[fd]);
      text = tarv_format("%-8s%s,%s,%s", e->text, a, b, c);
      break;
    }
    case -1: text = tarv_format("%-8s%s", e->text, dest(false)); break;
    case -2: {
      std::string a = source(f1, l1, sf1, false);
      text = tarv_format("%-8s%s,%s", e->text, a, dest(false));
      break;
    }
    case -3: {
      std::string a = source(f1, l1, sf1, false), b = source(f2, l2, sf2, false);
      text = tarv_format("%-8s%s,%s,%s", e->text, a, b, dest(false));
      break;
    }
    // From here on the operands are floating, so literals are printed by name.
    case 10: text = tarv_format("%-8s%s", e->text, source(f1, l1, sf1, true)); break;
    case 20: {
      std::string a = source(f1, l1, sf1, true), b = source(f2, l2, sf2, true);
      text = tarv_format("%-8s%s,%s", e->text, a, b);
      break;
    }
    case -20: {
      std::string a = source(f1, l1, sf1, true);
      text = tarv_format("%-8s%s,%s", e->text, a, dest(true));
      break;
    }
    case -30: {
      std::string a = source(f1, l1, sf1, true), b = source(f2, l2, sf2, true);
      text = tarv_format("%-8s%s,%s,%s", e->text, a, b, dest(true));
      break;
    }
    default: return dis_decode_invalid(w);
  }
  if (bad) return dis_decode_invalid(w);
  return text;
}

// Decodes a word that has already been fetched, so it needs no access to memory. w1 matters only
// for the two-word memory format, and result may be null when the caller wants just the text.
std::string i960_disassembler::text_of(uint32_t pc, uint32_t w, uint32_t w1, uint32_t* result) {
  const uint32_t op = w >> 24;
  uint32_t flags;
  // The flags depend on the opcode byte alone, not on whether the word decodes: the calls, the bal
  // forms and the whole 0x66 row share one value, ret has its own, and the conditional branches
  // share another. 0x38 and 0x3F are outside the ranges and get the default.
  if (op == 0x09 || op == 0x0B || op == 0x66 || op == 0x85 || op == 0x86)
    flags = 0x50000000;
  else if (op == 0x0A)
    flags = 0x90000000;
  else if ((op >= 0x10 && op <= 0x17) || (op >= 0x30 && op <= 0x37) || (op >= 0x39 && op <= 0x3E))
    flags = 0x30000000;
  else
    flags = 0x10000000;
  const mnemonic_entry& e = mnemonic()[op];
  // Only dis_decode_memb can change this, through its reference parameter.
  uint32_t length = 4;
  std::string text;
  switch (e.kind) {
    case NONE: text = dis_decode_invalid(w); break;
    case CTRL: text = dis_decode_ctrl(w, pc, e.operands); break;
    case COBR: text = dis_decode_cobr(w, pc, e.operands); break;
    case MEM:
      // Bit 12 separates the two memory formats: set, it means the mode-based form, which may use
      // the displacement in w1.
      text = (w & 0x1000) ? dis_decode_memb(w, pc, w1, e.operands, length) : dis_decode_mema(w, e.operands);
      break;
    case REG: text = dis_decode_reg(w); break;
    default: text = "???"; break;
  }
  // The length is 4 or 8, so it occupies low bits that the flag values leave free.
  if (result) *result = flags | length;
  return text;
}

uint32_t i960_disassembler::disassemble(std::ostream& stream, uint32_t pc, const data_buffer& opcodes,
                                        const data_buffer&) {
  // Assembles a little-endian word from single bytes, so neither the host's byte order nor the
  // alignment of the address matters.
  auto word = [&](uint32_t a) {
    return uint32_t(opcodes.r8(a)) | (uint32_t(opcodes.r8(a + 1)) << 8) | (uint32_t(opcodes.r8(a + 2)) << 16) |
           (uint32_t(opcodes.r8(a + 3)) << 24);
  };
  const uint32_t w = word(pc);
  const mnemonic_entry& e = mnemonic()[w >> 24];
  // The second word is fetched only for the memory format that may have a displacement, so other
  // instructions at the end of the buffer do not cause a read past their own four bytes. Modes
  // without a displacement ignore the value.
  const uint32_t w1 = (e.kind == MEM && (w & 0x1000)) ? word(pc + 4) : 0;
  uint32_t result;
  stream << text_of(pc, w, w1, &result);
  return result;
}
