/*
 * Runs short assembled programs on the DSP core and checks registers, flags, cycle counts and bus
 * traffic. The fixture joins the core to a bus made of plain arrays, with a FIFO for input and a
 * list for output. A test loads instruction words, sets registers directly or by instructions,
 * then runs a number of cycles or until pc rests on a branch to itself. Tests that try several
 * cases call SetUp again between them, which resets the core but leaves the bus contents in place.
 */
#include "cpu/mb86233/mb86233.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <vector>

#include "asm/dsp_asm.h"

using namespace dsp_asm;

namespace {

struct test_bus : mb86233_bus {
  // Needed because the bus reports an empty FIFO by setting the stall flag of the core itself.
  mb86233_device* dsp = nullptr;
  std::vector<uint32_t> program = std::vector<uint32_t>(4096, 0);
  std::vector<uint32_t> ram = std::vector<uint32_t>(0x400, 0);
  std::vector<uint32_t> ext = std::vector<uint32_t>(0x10000, 0);
  std::deque<uint32_t> in;
  std::vector<uint32_t> out;
  int stalls = 0;

  uint32_t program_read(uint32_t a) override { return program[a & 0xFFF]; }
  // Internal RAM has 0x400 words; beyond them reads give 0 and writes are dropped.
  uint32_t internal_read(uint16_t a) override { return a < 0x400 ? ram[a] : 0; }
  void internal_write(uint16_t a, uint32_t v) override {
    if (a < 0x400) ram[a] = v;
  }
  uint32_t external_read(uint16_t a) override { return ext[a]; }
  void external_write(uint16_t a, uint32_t v) override { ext[a] = v; }
  // With the FIFO empty the 0 returned is no data: stall makes the core keep its pc and issue the
  // same read again, and stalls counts those tries.
  uint32_t io_read(uint32_t port) override {
    if (port != 1) return 0;
    if (in.empty()) {
      dsp->stall = true;
      ++stalls;
      return 0;
    }
    uint32_t v = in.front();
    in.pop_front();
    return v;
  }
  void io_write(uint32_t port, uint32_t v) override {
    if (port == 2) out.push_back(v);
  }
};

struct Dsp : ::testing::Test {
  test_bus bus;
  mb86233_device dsp;
  void SetUp() override {
    bus.dsp = &dsp;
    dsp.bus = &bus;
    dsp.reset();
  }
  void load(std::initializer_list<uint32_t> words, uint32_t at = 0) {
    for (uint32_t w : words) bus.program[at++] = w;
  }
  // Runs `cycles` cycles; returns how many ran.
  int run(int cycles) {
    // Both counters start equal, so their difference is the time used. It can exceed the request,
    // since an instruction that has begun is finished: a budget of 1 on a 2-cycle ALU op returns
    // 2.
    dsp.icount_given = dsp.icount = cycles;
    dsp.execute_run();
    return dsp.icount_given - dsp.icount;
  }
  // Runs until pc reaches `stop` (a self-branch), at most `limit` cycles.
  void run_to(uint16_t stop, int limit = 10000) {
    while (limit-- > 0 && !(dsp.pc == stop && bus.program[stop] == jmp(stop))) run(1);
    // Reached also when the limit runs out, and then it fails. ASSERT leaves only this helper, so
    // the calling test goes on with its own checks.
    ASSERT_EQ(dsp.pc, stop);
  }
};

TEST_F(Dsp, ResetValues) {
  EXPECT_EQ(dsp.st, 0xF8000003u);
  EXPECT_EQ(dsp.mode, 1);
  EXPECT_EQ(dsp.mask, 7);
  EXPECT_EQ(dsp.c0, 1);
  EXPECT_EQ(dsp.repeat, 1);
  dsp.cond_in[0] = 1;
  dsp.reset();
  EXPECT_EQ(dsp.cond_in[0], 1) << "condition inputs survive a reset";
}

// Each row: ALU op on a, b, d, p; the d, p and flag bits (1 zero, 3 negative) after it.
struct alu_case {
  uint32_t op;
  uint32_t a, b, d, p;
  uint32_t d_out, p_out, flags;
  int cycles;
};

TEST_F(Dsp, AluTable) {
  const uint32_t one = fbits(1.0f), two = fbits(2.0f), three = fbits(3.0f);
  // Ops that both add and multiply use the old p for the sum. In row 9, d = 1 + 2 = 3 while p
  // becomes 2 * 3 = 6. Row 13 moves the old p, -1, to d and puts 2 * 2 in p. Compare, op 5, sets
  // flags from d - a: 1 - 2 is negative, and d stays 1. The 0x80000000 rows show that negative
  // zero comes out of ops 11 and 17 as plain zero.
  const alu_case cases[] = {
      {1, 0xF0F0, 0, 0xFF00, 0, 0xF000, 0, 0, 1},
      {2, 0x0F, 0, 0xF0, 0, 0xFF, 0, 0, 1},
      {3, 0x1234, 0, 0x1234, 0, 0, 0, 2, 1},
      {4, 0, 0, 0, 0, 0xFFFFFFFF, 0, 8, 1},
      {5, one, 0, one, 0, one, 0, 2, 2},  // compare: d unchanged, zero flag
      {5, two, 0, one, 0, one, 0, 8, 2},
      {6, one, 0, two, 0, three, 0, 0, 2},
      {7, three, 0, one, 0, fbits(-2.0f), 0, 8, 2},
      {8, two, three, 0, 7, 0, fbits(6.0f), 0xA, 2},  // no flags
      {9, two, three, one, two, three, fbits(6.0f), 0, 2},
      {10, two, three, one, one, fbits(0.0f), fbits(6.0f), 2, 2},
      {11, 0, 0, fbits(-2.0f), 0, two, 0, 0, 2},
      {11, 0, 0, 0x80000000, 0, 0, 0, 2, 2},
      {12, 0, 0, one, two, three, two, 0, 2},
      {13, two, two, 5, fbits(-1.0f), fbits(-1.0f), fbits(4.0f), 8, 2},
      {14, 0, 0, uint32_t(-3), 0, fbits(-3.0f), 0, 8, 1},
      {16, two, 0, fbits(3.0f), 0, fbits(1.5f), 0, 0, 2},
      {17, 0, 0, one, 0, fbits(-1.0f), 0, 8, 2},
      {17, 0, 0, 0x80000000, 0, 0, 0, 2, 2},
      {19, one, two, 0, 0, three, 0, 0, 2},
      {20, one, two, 0, 0, one, 0, 0, 2},
      {26, 5, 0, uint32_t(-5), 0, 0, 0, 2, 1},
      {27, 5, 0, 3, 0, uint32_t(-2), 0, 8, 1},
      {0, 1, 2, 3, 4, 3, 4, 0xA, 1},  // no op: flags kept from before
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "alu op " << c.op << " d " << std::hex << c.d);
    SetUp();
    dsp.a = c.a, dsp.b = c.b, dsp.d = c.d, dsp.p = c.p;
    dsp.st = 0xA;  // both flags set before, so each row shows what it changes
    load({ldmv(c.op, 6, 0, 0)});
    EXPECT_EQ(run(1 + 0), c.cycles);  // a 1-cycle budget still finishes the op
    EXPECT_EQ(dsp.d, c.d_out);
    // p is compared for ops 8, 9, 10 and 13 only, the ones that load it with a product; p_out in
    // other rows is not looked at.
    if (c.op >= 8 && c.op <= 13 && c.op != 11 && c.op != 12) {
      EXPECT_EQ(dsp.p, c.p_out);
    }
    EXPECT_EQ(dsp.st & 0xA, c.flags);
  }
}

TEST_F(Dsp, Shifts) {
  // Op 24 copies the sign bit down, so 0x80000000 by 4 gives 0xF8000000, where op 22 shifts in
  // zeros and gives 0x08000000.
  const struct {
    uint32_t op, d, shift, out;
  } cases[] = {
      {22, 0x80000000, 4, 0x08000000},
      {23, 0x1, 31, 0x80000000},
      {25, 0x3, 33, 0x6},  // shift & 31
      {24, 0x80000000, 4, 0xF8000000},
  };
  for (const auto& c : cases) {
    SetUp();
    dsp.d = c.d;
    dsp.shift = uint8_t(c.shift);
    load({alu(c.op)});
    run(1);
    EXPECT_EQ(dsp.d, c.out) << "op " << c.op;
  }
}

TEST_F(Dsp, FloatToIntRounding) {
  // The rounding choice sits one bit up in the mode value, hence the shifts. 0 rounds to nearest
  // with halves away from zero, 1 takes 2.1 up to 3, 2 takes -2.1 down to -3, 3 drops the
  // fraction. 0.49999997 catches rounding done by adding 0.5, as that sum becomes 1.0 in single
  // precision. NaN and values too large for a signed word give 0x80000000.
  const struct {
    uint32_t mode;
    float in;
    uint32_t out;
  } cases[] = {
      {0, 2.5f, 3},
      {0, -2.5f, uint32_t(-3)},
      {0, 2.4f, 2},
      {0, 0.49999997f, 0},
      {1 << 1, 2.1f, 3},
      {2 << 1, -2.1f, uint32_t(-3)},
      {3 << 1, -2.7f, uint32_t(-2)},
      {3 << 1, 3.0e9f, 0x80000000},
      {3 << 1, -2147483648.0f, 0x80000000},
      {3 << 1, 2147483648.0f, 0x80000000},
      {3 << 1, NAN, 0x80000000},
  };
  for (const auto& c : cases) {
    SetUp();
    load({set_mode(c.mode), alu(15)});
    dsp.d = fbits(c.in);
    run(2);
    EXPECT_EQ(dsp.d, c.out) << "mode " << c.mode << " value " << c.in;
  }
}

TEST_F(Dsp, TwoLoadsAluSeesOldRegisters) {
  bus.ram[3] = fbits(5.0f);
  bus.ext[7] = fbits(9.0f);
  dsp.a = fbits(1.0f);
  dsp.d = fbits(2.0f);
  load({lab(6, 0, 3, 7)});
  run(1);
  // The sum is old a plus old d, 1 + 2; had the load come first it would be 5 + 2.
  EXPECT_EQ(dsp.d, fbits(3.0f));
  EXPECT_EQ(dsp.a, fbits(5.0f));
  EXPECT_EQ(dsp.b, fbits(9.0f));

  // Subops 3 and 4 reach RAM B (0x200 up) through the second or first field.
  SetUp();
  // Subop 3 adds 0x200 to the second field, so b comes from 0x202. Subop 4 adds it to the first,
  // so a comes from 0x201 and b from plain address 2.
  bus.ram[1] = 11, bus.ram[0x202] = 22, bus.ram[0x201] = 33, bus.ram[2] = 44;
  load({lab(0, 3, 1, 2), lab(0, 4, 1, 2)});
  run(1);
  EXPECT_EQ(dsp.a, 11u);
  EXPECT_EQ(dsp.b, 22u);
  run(1);
  EXPECT_EQ(dsp.a, 33u);
  EXPECT_EQ(dsp.b, 44u);
}

TEST_F(Dsp, AddressGenerators) {
  dsp.b0 = 0x10, dsp.x0 = 0x25, dsp.i0 = -2;
  dsp.write_reg(MASK, 1);  // mask 15
  EXPECT_EQ(dsp.mask, 15);
  // Bits 8-7 of the field choose the form, and in form 11 bits 6-5 choose the variant and the low
  // five bits are a signed step. 0x1DF is form 11, variant 2, step -1: the address is 0x10 + (15 &
  // 0x25) = 0x15 and x goes from 0x25 to 0x24.
  const struct {
    uint32_t field;
    uint16_t addr, x_after;
  } cases[] = {
      {0x005, 0x05, 0x25},             // direct
      {0x083, 0x10 + 0x25 + 3, 0x25},  // 01: base + index + offset, no step
      {0x103, 0x10 + 0x25 + 3, 0x23},  // 10: same, x += i
      {0x180, 0x35, 0x25 + 0},         // 11/0: b + x, x += sign-extended 0
      {0x1A1, 0x25, 0x26},             // 11/1: x, x += 1
      {0x1DF, 0x10 + 5, 0x24},         // 11/2: b + (mask & x), x += -1
      {0x1E2, 5, 0x27},                // 11/3: mask & x, x += 2
      {0x1F0, 5, 0x25 - 16},           // 11/3 with step -16
  };
  for (const auto& c : cases) {
    dsp.x0 = 0x25;
    // ea_pre_0 gives the address from x0 before the step and ea_post_0 makes the step, so they
    // must be called in this order.
    EXPECT_EQ(dsp.ea_pre_0(c.field), c.addr) << std::hex << c.field;
    dsp.ea_post_0(c.field);
    EXPECT_EQ(dsp.x0, c.x_after) << std::hex << c.field;
  }
}

TEST_F(Dsp, RepeatStoresAtConsecutiveAddresses) {
  // Each pass stores at x1 + 4 and then adds i1, so three passes fill 4, 5 and 6 and leave x1 at
  // 3; word 7 shows there was no fourth.
  load({ldi(X1, 0), ldi(I1, 1), ldi(D, 77), rep(3), st_int(D, 0x100 | 4), jmp(5)});
  run_to(5);
  EXPECT_EQ(bus.ram[4], 77u);
  EXPECT_EQ(bus.ram[5], 77u);
  EXPECT_EQ(bus.ram[6], 77u);
  EXPECT_EQ(bus.ram[7], 0u);
  EXPECT_EQ(dsp.x1, 3);

  // A count of 0 repeats 256 times.
  SetUp();
  load({ldi(X1, 0), ldi(I1, 1), rep(0), st_int(D, 0x100), jmp(4)});
  run_to(4, 2000);
  EXPECT_EQ(dsp.x1, 256);
}

TEST_F(Dsp, CallsAndReturns) {
  // 0: call 10; 1: d = 1; 2: halt. 10: call 20; 11: ret. 20: ret.
  load({call(10), ldi(D, 1), jmp(2)});
  load({call(20), ret()}, 10);
  load({ret()}, 20);
  run_to(2);
  EXPECT_EQ(dsp.d, 1u);

  // Five nested calls: the oldest return address is lost (the stack is four deep).
  SetUp();
  // Each block calls the next one, 10 further on, and the word after every call is a ret, so the
  // returns walk back through 141, 131 and so on.
  for (uint32_t i = 0; i < 5; ++i) load({call(100 + 10 * (i + 1))}, 100 + 10 * i);
  load({ret()}, 150);
  for (uint32_t i = 0; i < 5; ++i) load({ret()}, 100 + 10 * i + 1);
  load({call(100), ldi(D, 5), jmp(2)});
  int limit = 100;
  std::vector<uint16_t> pcs;
  while (limit-- > 0) {
    run(1);
    pcs.push_back(dsp.pc);
  }
  // The returns go 141, 131, 121, 111, then 111 again (pcs 3 stays), never reaching 1.
  EXPECT_EQ(dsp.d, 0u);
  EXPECT_EQ(dsp.pcs[3], 111);
}

TEST_F(Dsp, CounterLoop) {
  // d = 0, a = 1, c0 = 4; loop: d = a + d; branch back while c0 != 1.
  load({ldi(D, 0), ldi(A, 1), ldi(C0, 4), alu(26), br(C_C0, 0, 3), jmp(5)});
  EXPECT_NE(dsp.st & 0x40000000u, 0u);
  // Three cycles run the three immediate loads; with c0 at 4, the status bit that marks c0 == 1
  // must have dropped.
  run(3);
  EXPECT_EQ(dsp.st & 0x40000000u, 0u);
  run_to(5);
  // The branch tests c0 before lowering it: it is taken at 4, 3 and 2 and falls through at 1, so
  // the addition runs four times and c0 stays at 1.
  EXPECT_EQ(dsp.d, 4u) << "the body runs once plus three taken branches";
  EXPECT_EQ(dsp.c0, 1);
  EXPECT_NE(dsp.st & 0x40000000u, 0u);

  SetUp();
  dsp.write_reg(C0, 5);
  EXPECT_EQ(dsp.st & 0x40000000u, 0u);
  dsp.write_reg(C0, 1);
  EXPECT_NE(dsp.st & 0x40000000u, 0u);
  dsp.write_reg(C1, 2);
  EXPECT_EQ(dsp.st & 0x80000000u, 0u);
}

TEST_F(Dsp, ConditionalBranches) {
  // A branch is taken when the condition equals `when`. With no flags set, C_ZERO_OR_NEG is false,
  // so when = false takes it. Condition 30 counts as false.
  const struct {
    uint32_t st;
    uint32_t cond;
    bool when;
    bool taken;
  } cases[] = {
      {0x2, C_ZERO, true, true},     {0x0, C_ZERO, true, false},       {0x8, C_NOT_NEG, true, false},
      {0x0, C_NOT_NEG, true, true},  {0x8, C_ZERO_OR_NEG, true, true}, {0x0, C_ZERO_OR_NEG, false, true},
      {0x0, C_ALWAYS, false, false}, {0x0, 30, true, false},
  };
  for (const auto& c : cases) {
    SetUp();
    dsp.st = c.st;
    load({br(c.cond, 0, 50, c.when)});
    run(1);
    EXPECT_EQ(dsp.pc, c.taken ? 50 : 1) << "cond " << c.cond;
  }
  SetUp();
  dsp.set_condition(10, true);
  load({br(C_IN10, 0, 40)});
  run(1);
  EXPECT_EQ(dsp.pc, 40);
  // Indirect forms: through a register and through internal RAM.
  SetUp();
  bus.ram[9] = 300;
  load({ldi(B0, 0x55), br(C_ALWAYS, 1, 0, true) | 0x4000 | B0});
  run(2);
  EXPECT_EQ(dsp.pc, 0x55);
  SetUp();
  bus.ram[9] = 300;
  load({br(C_ALWAYS, 3, 9)});
  run(1);
  EXPECT_EQ(dsp.pc, 300);
  // Subtype 3 is a call: it pushes the address of the next instruction, here 1.
  EXPECT_EQ(dsp.pcs[0], 1);
  // Subtype 6 loads a register from internal RAM.
  SetUp();
  bus.ram[9] = 0x1234;
  load({br(C_ALWAYS, 6, 9) | (X1 << 9)});
  run(1);
  EXPECT_EQ(dsp.x1, 0x1234);
}

TEST_F(Dsp, ImmediatesAndRegisterViews) {
  load({ldimm(1, 0x800000), ldimm(3, 0x123), ldimm(0, 0xABCDEF), ldi(SHIFT, 0x1F)});
  dsp.p = 0x11000000;
  run(4);
  // The 24-bit immediate is sign-extended for a, so 0x800000 becomes 0xFF800000. For p only the
  // low 24 bits are replaced and the top byte 0x11 stays.
  EXPECT_EQ(dsp.a, 0xFF800000u);
  EXPECT_EQ(dsp.d, 0x123u);
  EXPECT_EQ(dsp.p, 0x11ABCDEFu);
  EXPECT_EQ(dsp.shift, 0x1F);

  dsp.a = fbits(-1.5f);
  // Registers 17 and 18 are views of the float in a: the biased exponent, and the sign extended
  // above the 23 fraction bits. Writing one leaves the other part alone: exponent 128 turns -1.5
  // into -3.0, and then a positive fraction of .5 gives 3.0.
  EXPECT_EQ(dsp.read_reg(17), 127u);
  EXPECT_EQ(dsp.read_reg(18), 0xFFC00000u);
  dsp.write_reg(17, 128);
  EXPECT_EQ(dsp.a, fbits(-3.0f));
  dsp.write_reg(18, 0x400000);  // sign 0, fraction .5
  EXPECT_EQ(dsp.a, fbits(3.0f));
  EXPECT_EQ(dsp.read_reg(0x3F), 0u);
}

TEST_F(Dsp, StalledReadRepeatsOneCyclePerTry) {
  // d = io port 1 (FIFO), then d is written to port 2.
  load({mov(D, IO | 1), mov(IO | 2, D), jmp(2)});
  // Every failed try costs one cycle and leaves pc at 0, so five cycles make five stalls. The read
  // completes once a word arrives.
  EXPECT_EQ(run(5), 5);
  EXPECT_EQ(dsp.pc, 0);
  EXPECT_EQ(bus.stalls, 5);
  bus.in.push_back(42);
  run_to(2);
  ASSERT_EQ(bus.out.size(), 1u);
  EXPECT_EQ(bus.out[0], 42u);
}

TEST_F(Dsp, StoresToExternalBus) {
  load({ldi(D, 0x55), st_ext(D, 0x20), ld_ext(A, 0x20), jmp(3)});
  run_to(3);
  EXPECT_EQ(bus.ext[0x20], 0x55u);
  EXPECT_EQ(dsp.a, 0x55u);
}

TEST_F(Dsp, UndecodedOpsDoNothing) {
  load({0x3000'0000u, 0x0D00'0000u, (0x0Fu << 26) | (5u << 17), jmp(3)});
  // Reaching 3 shows that each of the three words just moves pc on, and st still has its reset
  // value.
  run_to(3);
  EXPECT_EQ(dsp.st, 0xF8000003u);
}

}  // namespace
