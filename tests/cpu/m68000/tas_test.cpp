// TAS: the flags and the byte written back, and the read-modify-write that
// the budget never splits: no stop after the read, and a refused write
// repeats the read. The generic resume check leaves these states to here.
#include <gtest/gtest.h>

#include "cpu/m68000/line45_bench.h"

using namespace m68k_test;

namespace {

TEST(M68kTas, FlagsAndResult) {
  struct row {
    uint8_t byte, written;
    uint16_t ccr;
  } rows[] = {{0x00, 0x80, 0x14}, {0x80, 0x80, 0x18}, {0x7F, 0xFF, 0x10}, {0xFF, 0xFF, 0x18}};
  for (const row& t : rows) {
    for (uint32_t ea : {0x3000u, 0x3001u}) {
      bench b({0x4AD0}, 0x2713);  // TAS (A0); X kept, V and C cleared
      b.a(0) = ea;
      b.m.mem.poke(ea, t.byte);
      b.m.mem.poke(ea ^ 1, 0x5A);
      run_result r = b.run();
      EXPECT_EQ(r.cycles, 14);
      EXPECT_EQ(b.ccr(), t.ccr) << int(t.byte);
      EXPECT_EQ(b.m.mem.peek(ea), t.written);
      EXPECT_EQ(b.m.mem.peek(ea ^ 1), 0x5A);
      ASSERT_EQ(b.kinds(), "rwp");
      uint16_t lane = ea & 1 ? 0x00FF : 0xFF00;
      EXPECT_EQ(b.m.mem.log[0].mask, lane);
      EXPECT_EQ(b.m.mem.log[1].mask, lane);
      EXPECT_EQ(b.m.mem.log[1].data, t.written * 0x0101);
    }
  }
  bench d({0x4AC3});  // TAS D3
  d.d(3) = 0x12345600;
  d.run();
  EXPECT_EQ(d.d(3), 0x12345680u);
  EXPECT_EQ(d.ccr(), 0x04);
}

TEST(M68kTas, AddressSteps) {
  struct row {
    uint16_t op;
    int reg;
    uint32_t after;
  } rows[] = {{0x4ADF, 7, 0x8002}, {0x4AE7, 7, 0x7FFE}, {0x4AD8, 0, 0x3001}, {0x4AE0, 0, 0x2FFF}};
  for (const row& t : rows) {
    bench b({t.op});
    b.a(0) = 0x3000;
    b.run();
    EXPECT_EQ(b.a(t.reg), t.after) << std::hex << t.op;
  }
}

// A budget of 1 still makes the read and the write; the stop comes after
// the write with icount below 0.
TEST(M68kTas, NoStopBetweenReadAndWrite) {
  bench b({0x4AD0});
  b.a(0) = 0x3000;
  b.start();
  b.m.cpu.opcode = b.m.cpu.ird;
  b.m.cpu.icount = 1;
  m68k_test::call_state(b.m.cpu, m68000_device::s_handlers_df, b.m.cpu.inst_state);
  EXPECT_EQ(b.kinds(), "rw");
  EXPECT_EQ(b.m.cpu.icount, 1 - 10);
  EXPECT_EQ(b.m.cpu.inst_substate, 4);
}

// A refused write is seen on the bus as a second read of the byte, then
// the write; the read and the internal step are charged again.
TEST(M68kTas, RefusedWriteRepeatsTheRead) {
  const uint16_t forms[][3] = {{0x4AD0, 0, 0}, {0x4AE8, 0x0010, 0}, {0x4AF9, 0x0000, 0x3000}};
  for (const auto& f : forms) {
    bench b({f[0], f[1], f[2]});
    b.a(0) = 0x3000;
    b.m.mem.poke(0x3000, 0x01);
    b.m.mem.poke(0x3010, 0x01);
    size_t read = f[0] == 0x4AD0 ? 0 : (f[0] == 0x4AE8 ? 1 : 2);
    b.m.mem.refuse_call = int(read + 1);
    run_result r = b.run();
    std::string want = std::string(read, 'p') + "rrwp";
    EXPECT_EQ(b.kinds(), want) << std::hex << f[0];
    EXPECT_EQ(b.m.mem.log[read].address, b.m.mem.log[read + 1].address);
    EXPECT_EQ(r.cycles - b.m.mem.lost, 14 + int(read) * 4 + 6);
    EXPECT_EQ(b.ccr(), 0x00);
    EXPECT_EQ(b.m.mem.peek(b.m.mem.log[read].address), 0x81);
  }
}

// Cut after every cycle, and with the read refused: the same as uncut.
TEST(M68kTas, ResumeWithoutRefusedWrites) {
  const uint16_t ops[][3] = {{0x4AD2, 0, 0},      {0x4ADA, 0, 0},      {0x4AE2, 0, 0},      {0x4AEA, 0x0010, 0},
                             {0x4AF2, 0x1000, 0}, {0x4AF2, 0x1810, 0}, {0x4AF8, 0x3000, 0}, {0x4AF9, 0x0000, 0x3001}};
  for (const auto& op : ops) {
    auto setup = [&](machine& m) {
      m.mem.fill = [](uint32_t a) { return uint8_t(a * 5 + 1); };
      m.program(A, {op[0], op[1], op[2], 0x4E71, 0x4E71});
      m.cpu.regs[1] = 0x11;
      m.cpu.regs[10] = 0x3001;  // A2
      m.cpu.regs[16] = 0x8000;
      m.cpu.sr = 0x2700;
      m.boundary(A);
    };
    machine ref;
    setup(ref);
    run_result rr = run_one(ref, 0, 1);
    snapshot want = take(ref, rr);
    for (int budget = 1; budget <= rr.cycles + 1; budget++) {
      machine m;
      setup(m);
      run_result r = run_one(m, budget, 1);
      snapshot got = take(m, r);
      EXPECT_TRUE(got == want) << std::hex << op[0] << ": cut after " << std::dec << budget << diff(want, got);
    }
    size_t read = (op[0] & 0x38) >= 0x28 ? ((op[0] & 0x3F) == 0x39 ? 2 : 1) : 0;
    machine m;
    setup(m);
    m.mem.refuse_call = int(read);
    run_result r = run_one(m, 0, 1);
    snapshot got = take(m, r);
    EXPECT_TRUE(got == want) << std::hex << op[0] << ": read refused" << diff(want, got);
  }
}

}  // namespace
