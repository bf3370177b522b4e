// Cycle cost of every implemented instruction.
#include <cstring>

#include "i960_fixture.h"

using namespace i960_regs;
using A = i960_asm;

namespace {

// Runs each table row as a one-instruction program on a booted cpu and checks the cycles it
// charges. A row's form letter picks the operand layout, the registers are seeded so that divides,
// calls and synchronous moves get usable inputs, and a single step returns the cost. The order
// matters: reset, assemble, load, seed, step. A second test covers ret, which needs a frame to
// return to, and the cycle count left when an instruction costs more than the slice still holds.
struct cost_row {
  const char* m;
  char form;  // r: REG g0,g1,g2   f: REG on singles   l: REG on long reals
              // m: MEMA 0x10(r4) with g2   c: CTRL   b: COBR g0,g1   t: test
  int cycles;
};

const cost_row rows[] = {
    // CTRL and COBR
    {"b", 'c', 1},
    {"call", 'c', 9},
    {"bal", 'c', 5},
    {"bno", 'c', 1},
    {"bg", 'c', 1},
    {"be", 'c', 1},
    {"bge", 'c', 1},
    {"bl", 'c', 1},
    {"bne", 'c', 1},
    {"ble", 'c', 1},
    {"bo", 'c', 1},
    {"faultg", 'c', 1},
    {"faulte", 'c', 1},
    {"faultl", 'c', 1},
    {"testno", 't', 1},
    {"teste", 't', 1},
    {"testo", 't', 1},
    {"bbc", 'b', 4},
    {"bbs", 'b', 4},
    {"cmpobg", 'b', 4},
    {"cmpobe", 'b', 4},
    {"cmpobge", 'b', 4},
    {"cmpobl", 'b', 4},
    {"cmpobne", 'b', 4},
    {"cmpoble", 'b', 4},
    {"cmpibg", 'b', 4},
    {"cmpibe", 'b', 4},
    {"cmpibge", 'b', 4},
    {"cmpibl", 'b', 4},
    {"cmpibne", 'b', 4},
    {"cmpible", 'b', 4},
    // REG integer
    {"notbit", 'r', 2},
    {"and", 'r', 1},
    {"andnot", 'r', 1},
    {"setbit", 'r', 2},
    {"notand", 'r', 1},
    {"xor", 'r', 1},
    {"or", 'r', 1},
    {"nor", 'r', 1},
    {"xnor", 'r', 1},
    {"not", 'r', 1},
    {"ornot", 'r', 1},
    {"clrbit", 'r', 2},
    {"notor", 'r', 1},
    {"nand", 'r', 2},
    {"alterbit", 'r', 2},
    {"addo", 'r', 1},
    {"addi", 'r', 1},
    {"subo", 'r', 1},
    {"subi", 'r', 1},
    {"shro", 'r', 1},
    {"shrdi", 'r', 1},
    {"shri", 'r', 1},
    {"shlo", 'r', 1},
    {"rotate", 'r', 1},
    {"shli", 'r', 1},
    {"cmpo", 'r', 1},
    {"cmpi", 'r', 1},
    {"concmpo", 'r', 1},
    {"concmpi", 'r', 1},
    {"cmpinco", 'r', 2},
    {"cmpinci", 'r', 2},
    {"cmpdeco", 'r', 2},
    {"cmpdeci", 'r', 2},
    {"scanbyte", 'r', 2},
    {"chkbit", 'r', 2},
    {"addc", 'r', 2},
    {"subc", 'r', 2},
    {"mov", 'r', 2},
    {"movl", 'r', 2},
    {"movt", 'r', 3},
    {"movq", 'r', 4},
    {"spanbit", 'r', 10},
    {"scanbit", 'r', 10},
    {"dmovt", 'r', 7},
    {"modac", 'r', 10},
    {"modpc", 'r', 10},
    {"calls", 'r', 9},
    {"flushreg", 'r', 0},
    {"emul", 'r', 37},
    {"ediv", 'r', 37},
    {"mulo", 'r', 18},
    {"remo", 'r', 37},
    {"divo", 'r', 37},
    {"muli", 'r', 18},
    {"remi", 'r', 37},
    {"modi", 'r', 37},
    {"divi", 'r', 37},
    {"synmov", 'r', 6},
    {"synmovq", 'r', 12},
    // MEM
    {"ldob", 'm', 4},
    {"ldib", 'm', 4},
    {"ldos", 'm', 4},
    {"ldis", 'm', 4},
    {"ld", 'm', 4},
    {"ldl", 'm', 5},
    {"ldt", 'm', 6},
    {"ldq", 'm', 7},
    {"stob", 'm', 2},
    {"stib", 'm', 2},
    {"stos", 'm', 2},
    {"stis", 'm', 2},
    {"st", 'm', 2},
    {"stl", 'm', 3},
    {"stt", 'm', 4},
    {"stq", 'm', 5},
    {"bx", 'm', 3},
    {"balx", 'm', 5},
    {"callx", 'm', 9},
    {"lda", 'm', 1},
    // Floating point
    {"cvtir", 'f', 30},
    {"cvtilr", 'f', 30},
    {"scalerl", 'l', 30},
    {"scaler", 'f', 30},
    {"atanr", 'f', 267},
    {"logepr", 'f', 400},
    {"logr", 'f', 438},
    {"remr", 'f', 67},
    {"cmpr", 'f', 10},
    {"sqrtr", 'f', 104},
    {"expr", 'f', 334},
    {"logbnr", 'f', 37},
    {"roundr", 'f', 69},
    {"sinr", 'f', 406},
    {"cosr", 'f', 406},
    {"tanr", 'f', 293},
    {"atanrl", 'l', 350},
    {"logrl", 'l', 438},
    {"cmprl", 'l', 12},
    {"sqrtrl", 'l', 104},
    {"exprl", 'l', 334},
    {"logbnrl", 'l', 37},
    {"roundrl", 'l', 70},
    {"sinrl", 'l', 441},
    {"cosrl", 'l', 441},
    {"tanrl", 'l', 323},
    {"cvtri", 'f', 33},
    {"cvtril", 'f', 35},
    {"cvtzri", 'f', 43},
    {"cvtzril", 'f', 44},
    {"movr", 'f', 5},
    {"movrl", 'l', 6},
    {"movre", 'f', 8},
    {"cpysre", 'l', 8},
    {"divr", 'f', 35},
    {"divrl", 'l', 77},
    {"mulr", 'f', 18},
    {"mulrl", 'l', 36},
    {"subr", 'f', 10},
    {"subrl", 'l', 13},
    {"addr", 'f', 10},
    {"addrl", 'l', 13},
};

class I960Cycles : public i960_fixture {};

TEST_F(I960Cycles, EachInstructionChargesItsCost) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.m);
    // The rows share one cpu, since SetUp runs once per test and not once per row, so each starts
    // from a reset.
    cpu.device_reset();
    A a(CODE);
    // A form letter with no case here would assemble nothing, and the step would then time the
    // closing b instead.
    switch (row.form) {
      case 'c': a.ctrl_disp(row.m, 8); break;
      case 't': a.test(row.m, g2); break;
      // With g0 = 3 and g1 = 0x3000, cmpobe falls through and cmpobne branches, yet both rows
      // expect 4: a compare-and-branch costs the same either way.
      case 'b': a.word(A::cobr_word(A::opcode_of(row.m), g0, g1, 8)); break;
      case 'r': a.reg(row.m, g0, g1, g2); break;
      case 'f': a.reg(row.m, g4, g5, g6); break;
      case 'l': a.reg(row.m, g8, g10, g2); break;
      // The address is 0x3000 + 0x10 = 0x3010, a data address for loads and stores and the jump
      // target for bx, balx and callx.
      case 'm': a.mema(row.m, g2, 0x10, r4); break;
    }
    a.ctrl_disp("b", 0);  // an instruction to follow one that costs nothing
    load(a);
    // As src1 this is the divisor, shift count, bit number or procedure number, so it must not be
    // zero for the divides.
    cpu.regs[g0] = 3;
    cpu.regs[g1] = 0x3000;  // synmov source, a plain number elsewhere
    cpu.regs[r4] = 0x3000;
    cpu.regs[g4] = 0x3F000000;  // 0.5f
    cpu.regs[g5] = 0x40000000;  // 2.0f
    const double half = 0.5, two = 2.0;
    std::memcpy(&cpu.regs[g8], &half, 8);
    std::memcpy(&cpu.regs[g10], &two, 8);
    // modpc writes g2 into the process controls under the mask in g1; feeding it the current value
    // leaves them unchanged.
    if (std::string(row.m) == "modpc") cpu.regs[g2] = cpu.pc;
    // For synmov and synmovq src1 is the destination address. Left at 3 it would point into the
    // boot words.
    if (std::string(row.m).rfind("synmov", 0) == 0) cpu.regs[g0] = 0x3100;
    // Procedure entries start 48 bytes into the table at 4 bytes each, so entry 3 is at +12.
    bus.poke32(SYSPROC + 48 + 12, 0x5000);  // calls 3
    // A zero condition code keeps faultg, faulte and faultl from raising their faults.
    cpu.ac = 0;
    // The slice holds 1 cycle, so emul leaves 1 - 37 = -36 and step returns 37. flushreg leaves it
    // at 1, and the loop goes on to the b.
    const int cost = step();
    ASSERT_FALSE(cpu.stopped);
    EXPECT_EQ(cost, row.cycles == 0 ? 1 : row.cycles);  // a zero cost runs the b after it
  }
}

TEST_F(I960Cycles, ReturnCostsSevenAndSliceOverdraftStays) {
  A a(CODE);
  a.ctrl0("ret");
  load(a);
  // The low bits of pfp hold the return type; zero makes this a plain local return to the frame at
  // 0x4000.
  cpu.regs[pfp] = 0x4000;
  EXPECT_EQ(step(), 7);
  // A slice of 5 cycles ends after the instruction that overdraws it.
  A b(CODE);
  b.reg("mov", A::lit(1), g0);
  b.reg("mov", A::lit(2), g0);
  b.reg("emul", g0, g0, g2);
  b.reg("mov", A::lit(3), g0);
  load(b);
  // The count goes 5, 3, 1, -36: emul starts because 1 is still positive, and the last mov does
  // not run.
  run(5);
  EXPECT_EQ(cpu.icount, 5 - 2 - 2 - 37);
  EXPECT_EQ(cpu.ip, CODE + 12);
}

}  // namespace
