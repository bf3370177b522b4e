// The second board's effects DSP: the plain run on the big-endian sound
// RAM, and where the pipelined run differs from it.
#include <gtest/gtest.h>

#include <vector>

#include "wkz/zavo.h"

namespace {

struct dsp_fixture {
  std::vector<uint8_t> ram = std::vector<uint8_t>(1u << 20);
  wkz_ZAVODSP d;
  dsp_fixture() {
    d.memory = ram.data();
    d.Init();
  }
  void step(int n, uint16_t w0, uint16_t w1, uint16_t w2, uint16_t w3) {
    d.set_program(uint32_t(n) * 4 + 0, w0);
    d.set_program(uint32_t(n) * 4 + 1, w1);
    d.set_program(uint32_t(n) * 4 + 2, w2);
    d.set_program(uint32_t(n) * 4 + 3, w3);
  }
  void put16(uint32_t at, uint16_t v) {
    ram[at] = uint8_t(v >> 8);
    ram[at + 1] = uint8_t(v);
  }
  uint16_t get16(uint32_t at) const { return uint16_t((ram[at] << 8) | ram[at + 1]); }
};

// Field helpers for program words.
constexpr uint16_t W1_IWT = 0x0020;
constexpr uint16_t W2_TABLE = 0x8000, W2_MWT = 0x4000, W2_MRD = 0x2000;
constexpr uint16_t W3_NOFL_PLAIN = 0x8000, W3_NOFL_HW = 0x0100;

TEST(WkzZavoDsp, InitStopsAndKeepsTheMemory) {
  dsp_fixture f;
  EXPECT_TRUE(f.d.stopped);
  EXPECT_EQ(f.d.ring_length, 0x2000u);
  EXPECT_EQ(f.d.memory, f.ram.data());
  // While stopped, the sends pile up and nothing runs.
  f.d.SetSample(10, 3, 1);
  f.d.Step();
  f.d.SetSample(5, 3, 1);
  EXPECT_EQ(f.d.mix_in[3], 15);
  EXPECT_EQ(f.d.ring_pos, 0u);
}

TEST(WkzZavoDsp, PlainRunReadsAndWritesBigEndianRingMemory) {
  dsp_fixture f;
  // Step 1 (odd): read the plain 16-bit word at table address 0x40 of ring
  // base 2; step 2 stores what was read into mem_in[3]; step 3 (odd)
  // writes mem_in[3] back to address 0x41.
  f.d.ring_base = 2;
  f.d.madrs[0] = 0x40;
  f.d.madrs[1] = 0x41;
  f.put16(2 * 8192 + 0x80, 0x8001);
  f.step(0, 0, 0, 0, 0);
  f.step(1, 0, 0, W2_TABLE | W2_MRD, W3_NOFL_PLAIN);
  f.step(2, 0, W1_IWT | 3, 0, 0);
  // B = 0, X = mem_in[3] (input 3), Y = 0: the shifted value written is acc
  // from the previous step, so write only a known value: acc stays 0 here.
  f.step(3, 0, 0, W2_TABLE | W2_MWT | 0x0002, W3_NOFL_PLAIN | (1 << 2));
  f.d.Start();
  f.put16(2 * 8192 + 0x82, 0xFFFF);
  f.d.Step();
  EXPECT_EQ(f.d.mem_in[3], 0x00800100);  // not sign-extended in the plain run
  EXPECT_EQ(f.get16(2 * 8192 + 0x82), 0x0000);
  EXPECT_EQ(f.d.ring_pos, uint32_t(-1));
}

TEST(WkzZavoDsp, EvenStepsReachNoMemoryInThePlainRun) {
  dsp_fixture f;
  f.d.madrs[0] = 0x10;
  f.put16(0x20, 0x1234);
  f.step(0, 0, 0, W2_TABLE | W2_MRD, W3_NOFL_PLAIN);
  f.step(1, 0, W1_IWT | 4, 0, 0);
  f.d.Start();
  f.d.Step();
  EXPECT_EQ(f.d.mem_in[4], 0);
}

TEST(WkzZavoDsp, PipelinedReadComesOneStepLate) {
  dsp_fixture f;
  f.d.madrs[0] = 0x10;
  f.put16(0x20, 0x8001);
  // Step 0 latches the read, step 1 does it, step 2 stores the value.
  f.step(0, 0, 0, W2_TABLE | W2_MRD, W3_NOFL_HW);
  f.step(1, 0, W1_IWT | 5, 0, 0);  // stores mem_value before the access
  f.step(2, 0, W1_IWT | 6, 0, 0);
  f.d.Start();
  f.d.StepHW();
  EXPECT_EQ(f.d.mem_in[5], 0);
  EXPECT_EQ(f.d.mem_in[6], int32_t(0xFF800100));  // sign-extended plain read
}

TEST(WkzZavoDsp, PipelinedRunSeesOnlyTheFirst512KB) {
  dsp_fixture f;
  f.d.ring_base = 63;
  f.d.madrs[0] = 0xFFFF;  // word 0x4EFFF: byte 0x9DFFE
  f.put16(0x9DFFE, 0x1234);
  f.step(0, 0, 0, W2_TABLE | W2_MRD, 0);  // a float read
  f.step(1, 0, 0, 0, 0);
  f.step(2, 0, W1_IWT | 1, 0, 0);
  f.d.Start();
  f.d.StepHW();
  EXPECT_EQ(f.d.mem_in[1], 0x400000);  // the word 0 in the float format
}

TEST(WkzZavoDsp, EmptyProgramStillRunsAStepWhenPipelined) {
  dsp_fixture a, b;
  for (dsp_fixture* f : {&a, &b}) {
    f->d.madrs[0] = 5;
    f->d.Start();
    EXPECT_FALSE(f->d.stopped);
    EXPECT_EQ(f->d.step_count, 0);
  }
  a.d.Step();
  b.d.StepHW();
  EXPECT_EQ(a.d.mem_addr, 0u);  // the plain run did nothing
  EXPECT_EQ(b.d.mem_addr, 5u);  // step 0 latched its address
  EXPECT_EQ(a.d.ring_pos, uint32_t(-1));
  EXPECT_EQ(b.d.ring_pos, uint32_t(-1));
}

TEST(WkzZavoDsp, PipelinedRegistersLastAcrossSamples) {
  // Step 0: acc = X * (y_reg >> 11), then y_reg = the input; step 1 writes
  // acc to effect output 2. The plain run's y_reg is 0 at every sample;
  // the pipelined one still holds the input of the sample before.
  dsp_fixture plain, piped;
  for (dsp_fixture* f : {&plain, &piped}) {
    f->d.mem_in[0] = 0x7FF800;
    f->step(0, 0, 0x8000 | 0x4000, 0x0002 | 0x0008, 0);
    f->step(1, 0, 0, 0x1000 | 0x0200, 0);
    f->d.Start();
  }
  plain.d.Step();
  plain.d.Step();
  piped.d.StepHW();
  piped.d.StepHW();
  EXPECT_EQ(plain.d.effect_out[2], 0);
  EXPECT_EQ(piped.d.effect_out[2], 0x7FF0);
}

TEST(WkzZavoDsp, StartCountsOnlyTheStepsInPlace) {
  dsp_fixture f;
  f.step(5, 0, 0, 0x0002, 0);
  f.d.program[126 * 4] = 0;
  f.d.Start();
  EXPECT_EQ(f.d.step_count, 6);
  f.step(127, 0, 0, 0x0002, 0);  // written after the start word
  EXPECT_EQ(f.d.step_count, 6);
  f.d.Start();
  EXPECT_EQ(f.d.step_count, 128);
}

}  // namespace
