// A tiny i960 assembler for tests: encodes CTRL, COBR, REG and MEM
// instructions by mnemonic, with labels for branch targets.
//
//   i960_asm a(0x1000);
//   a.label("loop");
//   a.reg("addo", i960_asm::lit(1), g0, g0);
//   a.cobr("cmpobne", i960_asm::lit(10), g0, "loop");
//   std::vector<uint32_t> words = a.finish();
#pragma once
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace i960_regs {
// The values are the 5-bit numbers used in instruction fields: r0-r15 are 0-15 and g0-g15 are
// 16-31, with fp standing for g15. The enum is unscoped, so a name converts to `uint32_t` and from
// there to an operand.
enum : uint32_t {
  pfp = 0,
  sp = 1,
  rip = 2,
  r3,
  r4,
  r5,
  r6,
  r7,
  r8,
  r9,
  r10,
  r11,
  r12,
  r13,
  r14,
  r15,
  g0 = 16,
  g1,
  g2,
  g3,
  g4,
  g5,
  g6,
  g7,
  g8,
  g9,
  g10,
  g11,
  g12,
  g13,
  g14,
  fp = 31
};
}  // namespace i960_regs

// Instructions are appended in order as 32-bit words. A branch to a label is emitted with a zero
// displacement and a fixup, so it may name a label defined later; finish() fills the gaps.
class i960_asm {
 public:
  // A REG or COBR source: a register, or a literal 0-31 (for floating
  // operands a literal selects fp0-fp3, +0.0 (16) or +1.0 (22)).
  struct operand {
    uint32_t n;
    // Becomes the mode bit of whichever field the operand ends up in, so the same n can mean
    // register 5 or the value 5.
    bool literal;
    // Implicit on purpose of use: a bare number passed as an operand is a register, so 5 means r5,
    // and the value 5 needs lit(5).
    operand(uint32_t reg) : n(reg & 31), literal(false) {}
    // Only five bits are kept, so lit(32) encodes 0; larger constants go through ldconst().
    operand(uint32_t v, bool lit) : n(v & 31), literal(lit) {}
  };
  static operand lit(uint32_t v) { return {v, true}; }
  // Floating register fpN as a REG operand or destination.
  static operand fpr(uint32_t n) { return {n, true}; }
  static constexpr uint32_t LIT_ZERO = 16, LIT_ONE = 22;

  // The origin shifts here() and address_of() but not branch encodings, where it cancels out of
  // the subtraction.
  explicit i960_asm(uint32_t origin = 0) : origin_(origin) {}

  // Byte address of the next word: with origin 0x1000 and three words emitted, 0x100C.
  uint32_t here() const { return origin_ + uint32_t(4 * words_.size()); }
  // A name given twice keeps its last address, and earlier branches to it follow, because they are
  // resolved in finish().
  void label(const std::string& name) { labels_[name] = here(); }
  // Labels outlast finish(), so an address can be looked up after the words are taken.
  uint32_t address_of(const std::string& name) const {
    auto it = labels_.find(name);
    if (it == labels_.end()) throw std::runtime_error("i960_asm: no label " + name);
    return it->second;
  }
  void word(uint32_t w) { words_.push_back(w); }

  // Opcode and REG key (opcode << 4 | sub-opcode) of a mnemonic.
  static uint32_t opcode_of(const std::string& m) {
    // Returns 8 bits for CTRL, COBR and MEM but 12 for REG. The caller must use the emitter that
    // matches the mnemonic's format, since the code doesn't say which it is.
    for (const auto& e : table())
      if (m == e.name) return e.code;
    throw std::runtime_error("i960_asm: unknown mnemonic " + m);
  }

  // CTRL: b, call, bal, bno..bo; displacement to a label.
  void ctrl(const std::string& m, const std::string& target) {
    // Recorded before the push, while the size is still this instruction's own index.
    fixups_.push_back({words_.size(), target, 24});
    words_.push_back(opcode_of(m) << 24);
  }
  // The displacement is in bytes from this instruction's own address. Its low 24 bits all pass
  // through, including the bottom two, which a label fixup leaves at zero.
  void ctrl_disp(const std::string& m, int32_t disp) {
    words_.push_back((opcode_of(m) << 24) | (uint32_t(disp) & 0xFFFFFC) | (uint32_t(disp) & 3));
  }
  // ret, faultno..faulto
  void ctrl0(const std::string& m) { words_.push_back(opcode_of(m) << 24); }

  // COBR: compare-and-branch and bbc/bbs (src1, src2 register, target).
  void cobr(const std::string& m, operand src1, uint32_t src2, const std::string& target) {
    fixups_.push_back({words_.size(), target, 13});
    words_.push_back(cobr_word(opcode_of(m), src1, src2, 0));
  }
  // With op 0x35, literal 10, g0 and displacement -4 this gives 0x35543FFC. Only src1 can be a
  // literal; src2 is a register.
  static uint32_t cobr_word(uint32_t op, operand src1, uint32_t src2, int32_t disp) {
    return (op << 24) | (src1.n << 19) | ((src2 & 31) << 14) | (src1.literal ? 0x2000 : 0) | (uint32_t(disp) & 0x1FFF);
  }
  // testno..testo
  void test(const std::string& m, uint32_t dst) { words_.push_back((opcode_of(m) << 24) | ((dst & 31) << 19)); }

  // REG: three-operand form (unused operands may be left 0).
  void reg(const std::string& m, operand src1, operand src2, operand dst) {
    words_.push_back(reg_word(opcode_of(m), src1, src2, dst));
  }
  // For operations with one source, such as mov. A compare has two sources and no destination, so
  // it needs the three-operand form with dst 0; here its second source would land in the dst
  // field.
  void reg(const std::string& m, operand src1, operand dst) { reg(m, src1, operand(0), dst); }
  // addo of literal 1 and g0 into g0: key 0x590 splits into op 0x59 and sub-opcode 0, giving
  // 0x59840801.
  static uint32_t reg_word(uint32_t key, operand src1, operand src2, operand dst) {
    const uint32_t op = key >> 4, sub = key & 15;
    return (op << 24) | (dst.n << 19) | (src2.n << 14) | (dst.literal ? 0x2000 : 0) | (src2.literal ? 0x1000 : 0) |
           (src1.literal ? 0x800 : 0) | (sub << 7) | src1.n;
  }

  // MEMA: offset 0-4095, optionally plus abase.
  void mema(const std::string& m, uint32_t reg, uint32_t offset) {
    // Offsets are cut to 12 bits, so 0x1000 would encode 0; use memb() or abs() beyond 4095.
    words_.push_back((opcode_of(m) << 24) | ((reg & 31) << 19) | (offset & 0xFFF));
  }
  void mema(const std::string& m, uint32_t reg, uint32_t offset, uint32_t abase) {
    // Bit 13 says that abase takes part. Register number 0 is pfp, a valid base, so the field
    // alone could not tell.
    words_.push_back((opcode_of(m) << 24) | ((reg & 31) << 19) | ((abase & 31) << 14) | 0x2000 | (offset & 0xFFF));
  }
  // MEMB: mode 4 (abase), 5 (ip + disp + 8), 7 (abase + index << scale),
  // 12 (disp), 13 (abase + disp), 14 (disp + index << scale), 15 (all).
  void memb(const std::string& m, uint32_t reg, uint32_t mode, uint32_t abase = 0, uint32_t index = 0,
            uint32_t scale = 0, uint32_t disp = 0) {
    words_.push_back(memb_word(opcode_of(m), reg, mode, abase, index, scale));
    // These modes carry a second word, which here() counts, so later labels stay right.
    if (mode == 5 || mode >= 12) words_.push_back(disp);
  }
  static uint32_t memb_word(uint32_t op, uint32_t reg, uint32_t mode, uint32_t abase, uint32_t index, uint32_t scale) {
    // scale is a shift count, not a factor: 2 multiplies the index by 4. For lda to g0 in mode 12
    // the word is 0x8C803000, with the address following.
    return (op << 24) | ((reg & 31) << 19) | ((abase & 31) << 14) | ((mode & 15) << 10) | ((scale & 7) << 7) |
           (index & 31);
  }
  // The absolute address form (MEMB mode 12), for any 32-bit address.
  void abs(const std::string& m, uint32_t reg, uint32_t address) { memb(m, reg, 12, 0, 0, 0, address); }
  // lda of a 32-bit constant.
  void ldconst(uint32_t value, uint32_t reg) { abs("lda", reg, value); }

  std::vector<uint32_t> finish() {
    for (const auto& f : fixups_) {
      // Displacements count from the branch itself, not from the next instruction.
      const uint32_t at = origin_ + uint32_t(4 * f.index);
      // A branch at 0x1008 to a label at 0x1000 gives -8; the unsigned subtraction wraps and the
      // cast restores the sign.
      const int32_t disp = int32_t(address_of(f.label) - at);
      // The mask keeps a negative displacement's upper bits out of the other fields: -8 becomes
      // 0xFFFFF8 or 0x1FF8. COBR targets must lie within -4096 to 4092 bytes, as the distance
      // isn't checked.
      const uint32_t mask = f.bits == 24 ? 0xFFFFFC : 0x1FFC;
      words_[f.index] |= uint32_t(disp) & mask;
    }
    // Resolved branches are dropped, so more code can be appended and finish() called again.
    fixups_.clear();
    return words_;
  }

 private:
  struct entry {
    const char* name;
    uint32_t code;
  };
  struct fixup {
    // An index rather than a pointer, because words_ may reallocate as it grows.
    size_t index;
    std::string label;
    // Displacement width: 24 for CTRL, 13 for COBR.
    int bits;
  };
  // Built on first use and shared by all assemblers; opcode_of() searches it in order.
  static const std::vector<entry>& table() {
    static const std::vector<entry> t = {
        // CTRL and COBR and MEM: the opcode byte
        {"b", 0x08},
        {"call", 0x09},
        {"ret", 0x0A},
        {"bal", 0x0B},
        {"bno", 0x10},
        {"bg", 0x11},
        {"be", 0x12},
        {"bge", 0x13},
        {"bl", 0x14},
        {"bne", 0x15},
        {"ble", 0x16},
        {"bo", 0x17},
        {"faultno", 0x18},
        {"faultg", 0x19},
        {"faulte", 0x1A},
        {"faultge", 0x1B},
        {"faultl", 0x1C},
        {"faultne", 0x1D},
        {"faultle", 0x1E},
        {"faulto", 0x1F},
        {"testno", 0x20},
        {"testg", 0x21},
        {"teste", 0x22},
        {"testge", 0x23},
        {"testl", 0x24},
        {"testne", 0x25},
        {"testle", 0x26},
        {"testo", 0x27},
        {"bbc", 0x30},
        {"cmpobg", 0x31},
        {"cmpobe", 0x32},
        {"cmpobge", 0x33},
        {"cmpobl", 0x34},
        {"cmpobne", 0x35},
        {"cmpoble", 0x36},
        {"bbs", 0x37},
        {"cmpibno", 0x38},
        {"cmpibg", 0x39},
        {"cmpibe", 0x3A},
        {"cmpibge", 0x3B},
        {"cmpibl", 0x3C},
        {"cmpibne", 0x3D},
        {"cmpible", 0x3E},
        {"cmpibo", 0x3F},
        {"ldob", 0x80},
        {"stob", 0x82},
        {"bx", 0x84},
        {"balx", 0x85},
        {"callx", 0x86},
        {"ldos", 0x88},
        {"stos", 0x8A},
        {"lda", 0x8C},
        {"ld", 0x90},
        {"st", 0x92},
        {"ldl", 0x98},
        {"stl", 0x9A},
        {"ldt", 0xA0},
        {"stt", 0xA2},
        {"ldq", 0xB0},
        {"stq", 0xB2},
        {"ldib", 0xC0},
        {"stib", 0xC2},
        {"ldis", 0xC8},
        {"stis", 0xCA},
        // REG: (opcode << 4) | sub-opcode
        {"notbit", 0x580},
        {"and", 0x581},
        {"andnot", 0x582},
        {"setbit", 0x583},
        {"notand", 0x584},
        {"xor", 0x586},
        {"or", 0x587},
        {"nor", 0x588},
        {"xnor", 0x589},
        {"not", 0x58A},
        {"ornot", 0x58B},
        {"clrbit", 0x58C},
        {"notor", 0x58D},
        {"nand", 0x58E},
        {"alterbit", 0x58F},
        {"addo", 0x590},
        {"addi", 0x591},
        {"subo", 0x592},
        {"subi", 0x593},
        {"shro", 0x598},
        {"shrdi", 0x59A},
        {"shri", 0x59B},
        {"shlo", 0x59C},
        {"rotate", 0x59D},
        {"shli", 0x59E},
        {"cmpo", 0x5A0},
        {"cmpi", 0x5A1},
        {"concmpo", 0x5A2},
        {"concmpi", 0x5A3},
        {"cmpinco", 0x5A4},
        {"cmpinci", 0x5A5},
        {"cmpdeco", 0x5A6},
        {"cmpdeci", 0x5A7},
        {"scanbyte", 0x5AC},
        {"chkbit", 0x5AE},
        {"addc", 0x5B0},
        {"subc", 0x5B2},
        {"mov", 0x5CC},
        {"movl", 0x5DC},
        {"movt", 0x5EC},
        {"movq", 0x5FC},
        {"synmov", 0x600},
        {"synmovq", 0x602},
        {"spanbit", 0x640},
        {"scanbit", 0x641},
        {"dmovt", 0x644},
        {"modac", 0x645},
        {"modpc", 0x655},
        {"calls", 0x660},
        {"flushreg", 0x66D},
        {"emul", 0x670},
        {"ediv", 0x671},
        {"cvtir", 0x674},
        {"cvtilr", 0x675},
        {"scalerl", 0x676},
        {"scaler", 0x677},
        {"atanr", 0x680},
        {"logepr", 0x681},
        {"logr", 0x682},
        {"remr", 0x683},
        {"cmpr", 0x685},
        {"sqrtr", 0x688},
        {"expr", 0x689},
        {"logbnr", 0x68A},
        {"roundr", 0x68B},
        {"sinr", 0x68C},
        {"cosr", 0x68D},
        {"tanr", 0x68E},
        {"atanrl", 0x690},
        {"logrl", 0x692},
        {"cmprl", 0x695},
        {"sqrtrl", 0x698},
        {"exprl", 0x699},
        {"logbnrl", 0x69A},
        {"roundrl", 0x69B},
        {"sinrl", 0x69C},
        {"cosrl", 0x69D},
        {"tanrl", 0x69E},
        {"cvtri", 0x6C0},
        {"cvtril", 0x6C1},
        {"cvtzri", 0x6C2},
        {"cvtzril", 0x6C3},
        {"movr", 0x6C9},
        {"movrl", 0x6D9},
        {"movre", 0x6E1},
        {"cpysre", 0x6E2},
        {"mulo", 0x701},
        {"remo", 0x708},
        {"divo", 0x70B},
        {"muli", 0x741},
        {"remi", 0x748},
        {"modi", 0x749},
        {"divi", 0x74B},
        {"divr", 0x78B},
        {"mulr", 0x78C},
        {"subr", 0x78D},
        {"addr", 0x78F},
        {"divrl", 0x79B},
        {"mulrl", 0x79C},
        {"subrl", 0x79D},
        {"addrl", 0x79F},
    };
    return t;
  }

  uint32_t origin_;
  std::vector<uint32_t> words_;
  // Byte addresses with the origin included, not word indexes.
  std::map<std::string, uint32_t> labels_;
  std::vector<fixup> fixups_;
};
