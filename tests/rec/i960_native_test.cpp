// Native code against the interpreter: the same programs on two cores, cut
// into slices at many budgets, must leave identical state, memory and cycle
// counts after every slice.
#include <algorithm>
#include <cstdlib>
#include <random>

#include "i960_twin.h"

using namespace i960_regs;
using A = i960_asm;

namespace {

// Random programs: a main loop of blocks, counted loops, forward branches,
// calls into a chain of functions (deep enough to spill the frame cache), a
// leaf reached by bal and left by bx, and an interrupt handler.
class program_maker {
 public:
  // The seed fixes the sequence of draws, so a failing seed can be replayed with the same build.
  // Adding or removing a draw anywhere changes everything generated after it.
  explicit program_maker(uint32_t seed) : rng_(seed) {}

  // Meant to be called once per object, since the assembler and its labels are kept in a_. The
  // main loop never ends; the slices cut it off.
  std::vector<uint32_t> make(bool fifo) {
    fifo_ = fifo;
    // The two data bases of memory(): g12 points at the pages that go through the bus, g13 at
    // plain memory. The register pools below leave both out, so random code cannot move them.
    a_.ldconst(0x20000, g12);
    a_.ldconst(0x30000, g13);
    for (uint32_t r : {r3, r4, r5, r6, g0, g1, g2, g3, g4}) a_.ldconst(rng_(), r);
    a_.label("main");
    for (int b = 0; b < 6; b++) block(0, 0);
    a_.ctrl("call", "f1");
    a_.ctrl("b", "main");
    for (int f = 1; f <= functions_; f++) {
      a_.label("f" + std::to_string(f));
      // Depth 1 keeps counted loops out of the functions; they get straight runs and forward
      // branches.
      for (int b = 0; b < 2; b++) block(f, 1);
      if (f < functions_) a_.ctrl("call", "f" + std::to_string(f + 1));
      if (pick(3) == 0)
        a_.memb("callx", 0, 12, 0, 0, 0, 0);  // patched below
      else if (pick(3) == 0)
        a_.memb("balx", g14, 12, 0, 0, 0, 0);  // patched below
      else if (pick(2))
        a_.ctrl("bal", "leaf");
      a_.ctrl0("ret");
    }
    a_.label("leaf");
    for (int k = 0; k < 4; k++) simple();
    // Returns through g14, which holds the link from bal or balx. No register pool contains g14,
    // so the random instructions above cannot destroy the return address.
    a_.memb("bx", 0, 4, g14);
    a_.label("callee");
    for (int k = 0; k < 3; k++) simple();
    a_.ctrl0("ret");
    a_.label("irq");
    for (int k = 0; k < 5; k++) simple();
    a_.ctrl0("ret");
    // callx (top byte 0x86) and balx (0x85) were assembled with a zero second word, as the target
    // labels came later. That zero marks the places to fill in.
    std::vector<uint32_t> w = a_.finish();
    // callx targets
    for (size_t i = 0; i + 1 < w.size(); i++)
      if ((w[i] >> 24) == 0x86 && w[i + 1] == 0)
        w[i + 1] = a_.address_of("callee");
      else if ((w[i] >> 24) == 0x85 && w[i + 1] == 0)
        w[i + 1] = a_.address_of("leaf");
    return w;
  }
  // Valid only after make, which places the label.
  uint32_t irq_address() const { return a_.address_of("irq"); }

 private:
  std::mt19937 rng_;
  A a_{i960_twin::CODE};
  int labels_ = 0;
  int functions_ = 6;
  bool fifo_ = false;

  uint32_t pick(uint32_t n) { return rng_() % n; }
  // Leaves out r0 to r2 and g9 to g15, so frame linkage, loop counter, index, data bases and link
  // register are not picked as random destinations.
  uint32_t any_reg() {
    static const uint32_t pool[] = {r3,  r4,  r5, r6, r7, r8, r9, r10, r11, r12, r13,
                                    r14, r15, g0, g1, g2, g3, g4, g5,  g6,  g7,  g8};
    return pool[pick(sizeof pool / sizeof pool[0])];
  }
  // Even registers only, for two-word operands. The highest pair is g6 and g7, which stays clear
  // of the reserved registers; quad_reg keeps to multiples of four in the same way.
  uint32_t pair_reg() {
    static const uint32_t pool[] = {r4, r6, r8, r10, r12, g0, g2, g4, g6};
    return pool[pick(sizeof pool / sizeof pool[0])];
  }
  uint32_t quad_reg() {
    static const uint32_t pool[] = {r4, r8, r12, g0, g4};
    return pool[pick(sizeof pool / sizeof pool[0])];
  }
  // One operand in four is a literal from 0 to 31. Zero is among them, so divisions by zero are
  // also generated and both cores must agree on them.
  A::operand src() { return pick(4) == 0 ? A::lit(pick(32)) : A::operand(any_reg()); }

  void simple() {
    static const char* const ops[] = {
        "and",     "andnot",  "notand",  "xor",      "or",       "nor",     "xnor",    "not",     "ornot",   "notor",
        "nand",    "notbit",  "setbit",  "clrbit",   "alterbit", "addo",    "addi",    "subo",    "subi",    "shro",
        "shri",    "shlo",    "shli",    "rotate",   "shrdi",    "cmpo",    "cmpi",    "concmpo", "concmpi", "cmpinco",
        "cmpinci", "cmpdeco", "cmpdeci", "scanbyte", "chkbit",   "addc",    "subc",    "mov",     "mulo",    "muli",
        "remo",    "remi",    "divo",    "divi",     "modi",     "spanbit", "scanbit", "dmovt",   "modac"};
    // Out of 24 draws, 12 give a register operation, 1 a multi-word move, 1 emul, ediv or a test,
    // and 8 a memory access. Draw 22 reads the FIFO port when fifo_ is set and otherwise joins
    // draw 23 in floating point.
    const uint32_t k = pick(24);
    if (k < 12) {
      const char* op = ops[pick(sizeof ops / sizeof ops[0])];
      A::operand s1 = src(), s2 = src();
      if (std::string(op) == "modac") s1 = A::lit(pick(8));  // keep to the condition code
      // small shift counts most of the time, huge ones sometimes
      a_.reg(op, s1, s2, any_reg());
    } else if (k < 13) {
      static const char* const moves[] = {"movl", "movt", "movq"};
      const uint32_t m = pick(3);
      a_.reg(moves[m], pick(4) == 0 ? A::lit(pick(32)) : A::operand(any_reg()), 0, m == 0 ? pair_reg() : quad_reg());
    } else if (k < 14) {
      const uint32_t t = pick(3);
      if (t == 0) a_.reg("emul", src(), src(), pair_reg());
      if (t == 1) a_.reg("ediv", src(), A::operand(pair_reg()), pair_reg());
      if (t == 2) a_.test(pick(2) ? "teste" : "testno", any_reg());
    } else if (k < 22) {
      memory();
    } else if (k < 23 && fifo_) {
      // A read of the FIFO port stalls while it is empty.
      if (pick(2))
        a_.abs("ld", any_reg(), i960_test_bus::PORT);
      else
        a_.abs("ldl", pair_reg(), i960_test_bus::PORT);
    } else {
      static const char* const fp[] = {"cvtir", "movr", "addr", "mulr", "cmpr", "cvtri"};
      const char* op = fp[pick(6)];
      const std::string o(op);
      if (o == "cvtir" || o == "movr" || o == "cvtri")
        a_.reg(op, A::operand(any_reg()), 0, any_reg());
      else if (o == "cmpr")
        a_.reg(op, A::operand(any_reg()), A::operand(any_reg()), 0);
      else
        a_.reg(op, A::operand(any_reg()), A::operand(any_reg()), any_reg());
    }
  }

  // Offsets are not rounded to the operand size, so misaligned accesses and ones that cross a page
  // occur. Stores land at 0x20000 or above and cannot overwrite the program.
  void memory() {
    static const char* const loads[] = {"ld", "ldob", "ldos", "ldib", "ldis", "ldl", "ldt", "ldq", "lda"};
    static const char* const stores[] = {"st", "stob", "stos", "stib", "stis", "stl", "stt", "stq"};
    const bool store = pick(2);
    const uint32_t n = store ? pick(8) : pick(9);
    const std::string m = store ? stores[n] : loads[n];
    const uint32_t r = m == "ldl" || m == "stl"                                 ? pair_reg()
                       : (m == "ldt" || m == "stt" || m == "ldq" || m == "stq") ? quad_reg()
                                                                                : any_reg();
    const uint32_t base = pick(2) ? g12 : g13;
    switch (pick(6)) {
      case 0: a_.mema(m, r, pick(4096), base); break;
      case 1: a_.memb(m, r, 13, base, 0, 0, pick(0x2000)); break;
      case 2:
        // Masks the index to at most 31. Scaled by up to 8 it adds 248, and the displacement at
        // most 63 more, so the access stays near the base.
        a_.reg("and", A::lit(31), any_reg(), g11);
        a_.memb(m, r, pick(2) ? 7 : 15, base, g11, pick(4), pick(64));
        break;
      case 3: a_.abs(m, r, 0x30000 + pick(0x1000)); break;
      case 4: a_.memb(m, r, 4, base); break;
      default:
        // The form relative to the instruction is kept for loads, because a store through it would
        // hit the program itself.
        if (store)
          a_.mema(m, r, pick(4096), base);
        else
          a_.memb(m, r, 5, 0, 0, 0, uint32_t(-int32_t(pick(256))));  // reads nearby code
        break;
    }
  }

  std::string fresh() { return "L" + std::to_string(labels_++); }

  // A run of instructions with forward branches and, at depth 0, a counted loop.
  void block(int fn, int depth) {
    const int n = 3 + int(pick(6));
    for (int i = 0; i < n; i++) simple();
    // Shapes 0 and 1 branch forward over two instructions, 2 makes a counted loop at depth 0, and
    // the rest add nothing. Forward branches alone cannot hang the program.
    const uint32_t shape = pick(5);
    if (shape == 0) {
      const std::string skip = fresh();
      static const char* const br[] = {"bno", "bg", "be", "bge", "bl", "bne", "ble", "bo"};
      a_.reg("cmpo", src(), A::operand(any_reg()), 0);
      a_.ctrl(br[pick(8)], skip);
      for (int i = 0; i < 2; i++) simple();
      a_.label(skip);
    } else if (shape == 1) {
      const std::string skip = fresh();
      static const char* const cb[] = {"cmpobg", "cmpobe",  "cmpobge", "cmpobl",  "cmpobne", "cmpoble", "cmpibg",
                                       "cmpibe", "cmpibge", "cmpibl",  "cmpibne", "cmpible", "bbc",     "bbs"};
      a_.cobr(cb[pick(14)], src(), any_reg(), skip);
      for (int i = 0; i < 2; i++) simple();
      a_.label(skip);
    } else if (shape == 2 && depth == 0) {
      const std::string head = fresh();
      const uint32_t counter = fn == 0 ? g9 : g10;
      // Starts at 1 to 20 and counts down to zero. Zero must not be a start value, as the first
      // subtraction would wrap round. The body cannot alter the counter, which is in no pool.
      a_.mema("lda", counter, 1 + pick(20));
      a_.label(head);
      for (int i = 0; i < 3; i++) simple();
      a_.reg("subo", A::lit(1), counter, counter);
      a_.cobr("cmpobne", A::lit(0), counter, head);
    }
  }
};

class I960Native : public ::testing::Test {
 protected:
  i960_twin t;
  // These totals run over all programs of a test, so the closing checks speak for the whole set
  // and not for a single seed.
  int deepest = 0, stalls = 0, irqs = 0;
  uint64_t interpreted = 0, cycles = 0;

  void SetUp() override {
    // Counts on the interpreter's core only; the comparison after each slice covers the other one.
    // load resets the cores but does not replace them, so the callback stays.
    t.cpu[0]->irq_acknowledge = [this](int, uint32_t) { irqs++; };
  }

  // Runs `slices` slices with budgets from the generator, comparing after each.
  void run_compared(std::mt19937& rng, int slices, uint32_t irq_at, bool fifo) {
    for (int s = 0; s < slices; s++) {
      const uint32_t kind = rng() % 10;
      // One slice in ten gets 1 to 4 cycles, seven in ten get 1 to 300 and two in ten get 2000, so
      // slices end both inside short sequences and after long runs.
      const int32_t budget = kind == 0 ? 1 + int32_t(rng() % 4) : kind < 8 ? 1 + int32_t(rng() % 300) : 2000;
      t.run(budget);
      cycles += uint32_t(budget - t.cpu[0]->icount);
      deepest = std::max(deepest, t.cpu[0]->frame_depth);
      stalls += t.cpu[0]->stalled ? 1 : 0;
      ASSERT_EQ(t.differences(), "") << "slice " << s << " budget " << budget;
      // Inputs change between slices and on both cores alike. irq_at is just a switch: at 0 the
      // line is left alone and no number is drawn for it.
      if (irq_at && rng() % 7 == 0) t.set_input(0, int(rng() % 2));
      if (fifo && rng() % 5 == 0)
        for (auto& b : t.bus) b.fifo.push_back(uint32_t(s) * 77u);
    }
  }
};

TEST_F(I960Native, RandomProgramsMatchTheInterpreterSliceBySlice) {
  // ZK_REC_SEEDS raises the number of programs for a longer soak by hand.
  const char* more = std::getenv("ZK_REC_SEEDS");
  // Text that is not a number gives 0 programs, and the totals checked at the end then fail. FIFO
  // programs start at seed 3, so a very small count can miss the stalls as well.
  const uint32_t seeds = more ? uint32_t(std::strtoul(more, nullptr, 10)) : 24;
  for (uint32_t seed = 1; seed <= seeds; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    program_maker pm(seed);
    const bool fifo = seed % 3 == 0;
    const std::vector<uint32_t> code = pm.make(fifo);
    ASSERT_TRUE(t.load(code));
    // Interrupt line 0: vector 0x12, priority 2, handled at "irq".
    t.poke(i960_twin::INTTAB + 4 + 4 * 0x12, pm.irq_address());
    // Set after load, whose reset would otherwise replace these values.
    for (auto& c : t.cpu) {
      c->pc = 0x2002;  // priority 0, interrupts on the current stack
      c->icr = 0xFF000012;
    }
    EXPECT_GT(t.stats.inline_count, 0u);
    std::mt19937 rng(seed * 7919u);
    run_compared(rng, 400, 1, fifo);
    if (HasFatalFailure()) return;
    // Programs with FIFO reads are left out of this sum, though their cycles do count. The limit
    // below allows less than one interpreted step per 1000 cycles.
    if (!fifo) interpreted += t.rt->interpreted;
  }
  // The programs did what they are for: deep calls, stalls, interrupts,
  // and almost everything on native code.
  EXPECT_GT(deepest, 4);
  EXPECT_GT(stalls, 0);
  EXPECT_GT(irqs, 0);
  EXPECT_LT(interpreted * 1000, cycles);
  printf("cycles %llu interpreted %llu deepest %d stalls %d irqs %d\n", (unsigned long long)cycles,
         (unsigned long long)interpreted, deepest, stalls, irqs);
}

// Every handler of the register, control and compare-and-branch formats
// (each a function of its own for its opcode and sub-opcode), on operands
// drawn at random, in programs made of nothing but handler calls.
TEST_F(I960Native, EveryDirectHandlerMatchesTheInterpreter) {
  setenv("ZK2_REC_CALLS", "1", 1);
  std::mt19937 rng(4242);
  static const uint32_t regs_pool[] = {r3, r4, r5, r6, r7, r8, r9, r10, r11, r12, r13, r14, r15,
                                       g0, g1, g2, g3, g4, g5, g6, g7,  g8,  g9,  g10, g11};
  auto any_reg = [&] { return regs_pool[rng() % (sizeof regs_pool / sizeof regs_pool[0])]; };
  auto src = [&]() -> A::operand { return rng() % 3 == 0 ? A::lit(rng() % 32) : A::operand(any_reg()); };
  std::vector<uint32_t> words;  // one of each handler, operands random
  for (uint32_t op = 0x58; op <= 0x7F; op++)
    for (uint32_t sub = 0; sub < 16; sub++) {
      // The key has the form reg_word takes, opcode then sub-opcode, while in the instruction word
      // the sub-opcode sits at bit 7. Of the 640 combinations those that do not decode are passed
      // over.
      const uint32_t key = (op << 4) | sub;
      if (!i960rec::decodable((op << 24) | (sub << 7))) continue;
      if (key == 0x660) continue;  // calls: a system call through the table
      words.push_back(A::reg_word(key, src(), src(), A::operand(any_reg())));
    }
  for (uint32_t op : {0x20u, 0x21u, 0x22u, 0x23u, 0x24u, 0x25u, 0x26u, 0x27u})  // test*
    words.push_back((op << 24) | (any_reg() << 19));
  const size_t handled = words.size();
  // Guards against a decodable() that rejects too much, which would leave the test passing on a
  // nearly empty list.
  EXPECT_GE(handled, 100u);
  for (uint32_t seed = 0; seed < 6; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    A a(i960_twin::CODE);
    for (uint32_t r : regs_pool) a.ldconst(rng(), r);
    a.label("loop");
    // The operands were drawn once above; a seed changes the order of the words, the starting
    // register values and the branches between them.
    std::vector<uint32_t> order = words;
    std::shuffle(order.begin(), order.end(), rng);
    for (size_t k = 0; k < order.size(); k++) {
      a.word(order[k]);
      if (k % 9 == 0) {  // a branch or compare-and-branch over the next word now and then
        static const char* const br[] = {"bno", "bg", "be", "bge", "bl", "bne", "ble", "bo"};
        static const char* const cb[] = {"cmpobg", "cmpobe",  "cmpobge", "cmpobl",  "cmpobne", "cmpoble", "cmpibg",
                                         "cmpibe", "cmpibge", "cmpibl",  "cmpibne", "cmpible", "bbc",     "bbs"};
        const std::string skip = "s" + std::to_string(k);
        if (rng() % 2)
          a.ctrl(br[rng() % 8], skip);
        else
          a.cobr(cb[rng() % 14], src(), any_reg(), skip);
        // A taken branch skips this addition, so a branch decided differently on one core shows up
        // in g12.
        a.reg("addo", A::lit(1), g12, g12);
        a.label(skip);
      }
    }
    a.ctrl("b", "loop");
    ASSERT_TRUE(t.load(a.finish()));
    EXPECT_EQ(t.stats.inline_count, 0u);
    std::mt19937 budgets(seed);
    for (int s = 0; s < 60; s++) {
      t.run(1 + int32_t(budgets() % 400));
      ASSERT_EQ(t.differences(), "") << "slice " << s;
      // Two stopped cores would go on comparing equal while testing nothing, so a stop counts as a
      // failure here.
      ASSERT_FALSE(t.cpu[0]->stopped) << "slice " << s;
    }
  }
  unsetenv("ZK2_REC_CALLS");
}

TEST_F(I960Native, HandlerCallsOnlyMatchTheInterpreterToo) {
  setenv("ZK2_REC_CALLS", "1", 1);
  for (uint32_t seed = 100; seed <= 105; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    program_maker pm(seed);
    ASSERT_TRUE(t.load(pm.make(seed % 2 == 0)));
    EXPECT_EQ(t.stats.inline_count, 0u);
    EXPECT_GT(t.stats.instruction_count, 0u);
    std::mt19937 rng(seed);
    // No interrupts in this run, and FIFO input for the even seeds only.
    run_compared(rng, 200, 0, seed % 2 == 0);
    // Leaves the loop instead of returning, so that the variable is still unset below.
    if (HasFatalFailure()) break;
  }
  unsetenv("ZK2_REC_CALLS");
}

}  // namespace
