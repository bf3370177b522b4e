// The effects DSP: microprograms with outputs worked out by hand, the
// delay ring's 16-bit float format, and the DSP inside the chip.
#include <gtest/gtest.h>

#include <vector>

#include "tesk2/zavo/zavo_fixture.h"

namespace {

// One program step by field.
struct op {
  int tra = 0, twa = 0, ira = 0, iwa = 0, ewa = 0, shift = 0, coef = 0, masa = 0, ysel = 0;
  bool twt = false, xsel = false, iwt = false, table = false, mwt = false, mrd = false, ewt = false;
  bool adrl = false, frcl = false, yrl = false, negb = false, zero = false, bsel = false;
  bool nofl = false, adreb = false, nxadr = false;

  void put(uint16_t* w) const {
    w[0] = uint16_t((tra << 8) | (twt << 7) | twa);
    w[1] = uint16_t((xsel << 15) | (ysel << 13) | (ira << 6) | (iwt << 5) | iwa);
    w[2] = uint16_t((table << 15) | (mwt << 14) | (mrd << 13) | (ewt << 12) | (ewa << 8) | (adrl << 7) | (frcl << 6) |
                    (shift << 4) | (yrl << 3) | (negb << 2) | (zero << 1) | int(bsel));
    w[3] = uint16_t((nofl << 15) | (coef << 9) | (masa << 2) | (adreb << 1) | int(nxadr));
  }
};

struct dsp_fixture {
  std::vector<uint16_t> ram = std::vector<uint16_t>(0x40000);
  ZAVODSP dsp;
  dsp_fixture() {
    dsp.ram = ram.data();
    dsp.ram_size = uint32_t(ram.size() * 2);
    dsp.Init();
  }
  void load(const std::vector<op>& ops) {
    for (size_t i = 0; i < ops.size(); ++i) ops[i].put(&dsp.program[i * 4]);
    dsp.Start();
  }
};

// X = a mixer input times 0.5, into ACC.
op half_of_mix(int input) {
  op o;
  o.ira = 32 + input;
  o.xsel = true;
  o.ysel = 1;
  o.coef = 0;
  o.zero = true;
  return o;
}

}  // namespace

TEST(ZavoDsp, StepCountFromTheLastNonEmptyStep) {
  dsp_fixture f;
  f.dsp.Start();
  EXPECT_EQ(f.dsp.step_count, 0);
  EXPECT_FALSE(f.dsp.stopped);
  f.dsp.program[0] = 1;
  f.dsp.Start();
  EXPECT_EQ(f.dsp.step_count, 1);
  f.dsp.program[5 * 4 + 3] = 0x8000;
  f.dsp.Start();
  EXPECT_EQ(f.dsp.step_count, 6);

  // An empty program still clears the outputs and inputs and turns the ring.
  dsp_fixture g;
  g.dsp.Start();
  g.dsp.effect_out[2] = 5;
  g.dsp.SetSample(100, 3, 7);
  g.dsp.Step();
  EXPECT_EQ(g.dsp.effect_out[2], 0);
  EXPECT_EQ(g.dsp.mix_in[3], 0);
  EXPECT_EQ(g.dsp.ring_pos, 0xFFFFFFFFu);

  // Stopped: nothing happens and the sends pile up.
  dsp_fixture h;
  h.dsp.SetSample(100, 3, 7);
  h.dsp.Step();
  h.dsp.SetSample(50, 3, 7);
  EXPECT_EQ(h.dsp.mix_in[3], 150);
  EXPECT_EQ(h.dsp.ring_pos, 0u);
}

TEST(ZavoDsp, Float16Packing) {
  struct vec {
    int32_t v;
    uint16_t w;
  } vectors[] = {{0, 0x6000}, {-1, 0xE7FF}, {0x10000, 0x3000}, {-0x10000, 0xB800}};
  for (const vec& c : vectors) {
    EXPECT_EQ(zavo::fp16_pack(c.v), c.w) << c.v;
    EXPECT_EQ(zavo::fp16_unpack(c.w), c.v) << c.v;
  }
  EXPECT_EQ(zavo::fp16_unpack(0x0000), 0x400000);

  // Round trip: 11 mantissa bits after the run of sign bits survive; the
  // bits below are cut off towards minus infinity.
  for (int32_t v = -0x800000; v < 0x800000; v += 997) {
    int run = 0;  // bits below bit 23 equal to the sign, at most 12
    while (run < 12 && (((v >> (22 - run)) & 1) == ((v >> 23) & 1))) ++run;
    int lost = run >= 11 ? 0 : 11 - run;
    int32_t want = (v >> lost) * (1 << lost);
    ASSERT_EQ(zavo::fp16_unpack(zavo::fp16_pack(v)), want) << v;
  }
}

TEST(ZavoDsp, MixProgram) {
  dsp_fixture f;
  // ACC = in0 / 2; ACC += in1 / 4; out3 += ACC >> 8; out0 from step 0 alone.
  op s0 = half_of_mix(0);
  op s1;
  s1.ira = 33;
  s1.xsel = true;
  s1.ysel = 1;
  s1.coef = 1;
  s1.bsel = true;
  s1.ewt = true;  // ACC of step 0 goes to output 0
  s1.ewa = 0;
  op s2;
  s2.ewt = true;
  s2.ewa = 3;
  f.dsp.coef[0] = 0x4000;  // 2048 / 4096
  f.dsp.coef[1] = 0x2000;  // 1024 / 4096
  f.load({s0, s1, s2});
  ASSERT_EQ(f.dsp.step_count, 3);

  f.dsp.SetSample(1000, 0, 7);
  f.dsp.Step();
  // in0 1000 -> input 16000 -> ACC 8000 -> 8000 >> 8 = 31; in1 0 adds nothing.
  EXPECT_EQ(f.dsp.effect_out[0], 31);
  EXPECT_EQ(f.dsp.effect_out[3], 31);
  EXPECT_EQ(f.dsp.mix_in[0], 0);

  f.dsp.SetSample(0x1000, 0, 7);
  f.dsp.SetSample(0x800, 1, 7);
  f.dsp.SetSample(0x800, 1, 7);  // sends add up: in1 = 0x1000
  f.dsp.Step();
  // 0x10000 / 2 + 0x10000 / 4 = 0xC000 -> 0xC0
  EXPECT_EQ(f.dsp.effect_out[0], 0x80);
  EXPECT_EQ(f.dsp.effect_out[3], 0xC0);

  f.dsp.SetSample(-2000, 0, 7);
  f.dsp.Step();
  EXPECT_EQ(f.dsp.effect_out[0], -63);  // -16000 >> 8
}

namespace {

// in0 / 2, doubled with saturation, into the ring; read back D samples
// later, halved and doubled again, to output 0.
std::vector<op> delay_program(bool plain) {
  op s0 = half_of_mix(0);
  op s1;
  s1.shift = 1;
  s1.mwt = true;
  s1.masa = 0;
  s1.nofl = plain;
  op s2;  // an empty step: memory is only reached on odd steps
  op s3;
  s3.mrd = true;
  s3.masa = 1;
  s3.nofl = plain;
  op s4;
  s4.iwt = true;
  s4.iwa = 0;
  s4.ira = 0;
  s4.xsel = true;
  s4.ysel = 1;
  s4.coef = 0;
  s4.zero = true;
  op s5;
  s5.shift = 1;
  s5.ewt = true;
  s5.ewa = 0;
  return {s0, s1, s2, s3, s4, s5};
}

}  // namespace

TEST(ZavoDsp, DelayLineThroughSoundRam) {
  struct delay_case {
    bool plain;
    int32_t in;
    uint32_t ring_base;
    uint16_t stored;
    int out;
  } cases[] = {
      {true, 0x1000, 0, 0x0100, 256},   // plain words: 0x10000 >> 8
      {false, 0x1000, 2, 0x3000, 256},  // float: exponent 6, mantissa 0
      {false, -0x1000, 1, 0xB800, -256},
  };
  const uint16_t D = 3;
  for (const delay_case& c : cases) {
    dsp_fixture f;
    f.dsp.coef[0] = 0x4000;
    f.dsp.madrs[1] = D;
    f.dsp.ring_base = c.ring_base;
    if (!c.plain)  // the floating format reads an empty ring as 0x400000
      for (uint32_t i = 0; i < 8192; ++i) f.ram[c.ring_base * 4096 + i] = 0x6000;
    f.load(delay_program(c.plain));
    for (int n = 0; n < 8; ++n) {
      if (n == 0) f.dsp.SetSample(c.in, 0, 7);
      f.dsp.Step();
      EXPECT_EQ(f.dsp.effect_out[0], n == D ? c.out : 0) << c.plain << " sample " << n;
      if (n == 0) {
        EXPECT_EQ(f.ram[c.ring_base * 4096], c.stored);
      }
    }
  }
}

TEST(ZavoDsp, ShiftModes) {
  const int32_t big = 0x7FFFFF + int32_t((int64_t(0x7FFFFF) * 4095) >> 12);  // beyond 24 bits
  struct shift_case {
    int32_t temp;  // B from the temporary
    bool add_big;  // plus 0x7FFFFF * 4095 / 4096
    int mode;
    int32_t want;
  } cases[] = {
      {0x400000, false, 0, 0x400000},   {0x400000, false, 1, 0x7FFFFF},       {0x400000, false, 2, -0x800000},
      {0x400000, false, 3, 0x400000},   {-0x400000, false, 0, -0x400000},     {-0x400000, false, 1, -0x800000},
      {-0x400000, false, 2, -0x800000}, {0x300000, false, 1, 0x600000},       {0x500000, false, 2, -0x600000},
      {0x7FFFFF, true, 0, 0x7FFFFF},    {0x7FFFFF, true, 3, big - 0x1000000},
  };
  for (const shift_case& c : cases) {
    dsp_fixture f;
    f.dsp.temp[0] = c.temp & 0xFFFFFF;
    f.dsp.mem_in[0] = 0x7FFFFF;
    f.dsp.coef[0] = 0x7FF8;  // 4095
    op s0;                   // ACC = temp[0] (+ mem_in[0] * coef)
    if (c.add_big) {
      s0.xsel = true;
      s0.ysel = 1;
    }
    op s1;
    s1.shift = c.mode;
    s1.twt = true;
    s1.twa = 1;
    f.load({s0, s1});
    f.dsp.Step();
    EXPECT_EQ(f.dsp.temp[1], c.want) << std::hex << c.temp << " mode " << c.mode;
  }
}

TEST(ZavoDsp, MemoryOnlyOnOddSteps) {
  for (int at : {0, 1}) {
    dsp_fixture f;
    f.ram[10] = 0x1234;
    f.dsp.madrs[0] = 10;
    op rd;
    rd.mrd = true;
    rd.table = true;  // the address as it is, no ring position
    rd.nofl = true;
    op keep;
    keep.iwt = true;
    keep.iwa = 5;
    std::vector<op> prog;
    if (at == 1) prog.push_back(op());
    prog.push_back(rd);
    prog.push_back(keep);
    f.load(prog);
    f.dsp.Step();
    EXPECT_EQ(f.dsp.mem_in[5], at == 1 ? 0x123400 : 0) << at;
  }
}

TEST(ZavoDsp, InputAddressPast49EndsTheSample) {
  dsp_fixture f;
  f.dsp.coef[0] = 0x4000;
  op s1;
  s1.ewt = true;
  op stop;
  stop.ira = 50;
  op late;  // never reached
  late.ewt = true;
  late.ewa = 1;
  f.load({half_of_mix(0), s1, stop, late});
  f.dsp.SetSample(0x1000, 0, 7);
  f.dsp.Step();
  EXPECT_EQ(f.dsp.effect_out[0], 0x80);
  EXPECT_EQ(f.dsp.effect_out[1], 0);
  EXPECT_EQ(f.dsp.ring_pos, 0u);
  EXPECT_EQ(f.dsp.mix_in[0], 0x1000);
}

TEST(ZavoDsp, InsideTheChip) {
  // Slot 0 sends to DSP input 2; the program halves it into output 0,
  // which comes back through slot 0's effect level and pan.
  chip_fixture f;
  for (int i = 0; i < 16; ++i) f.ram[i] = 0x4000;
  f.w(0x700, 0x4000);
  uint16_t w[4];
  op s0 = half_of_mix(2);
  s0.put(w);
  for (int k = 0; k < 4; ++k) f.w(0x800 + 2 * uint32_t(k), w[k]);
  op s1;
  s1.ewt = true;
  s1.put(w);
  for (int k = 0; k < 4; ++k) f.w(0x808 + 2 * uint32_t(k), w[k]);
  EXPECT_TRUE(f.chip->dsp().stopped);
  f.w(0xBF0, 0);  // starts it
  EXPECT_FALSE(f.chip->dsp().stopped);
  EXPECT_EQ(f.chip->dsp().step_count, 2);

  f.slot_w(0, 0, 0x0020);
  f.slot_w(0, 3, 16);
  f.slot_w(0, 5, 0x3C00);
  f.slot_w(0, 6, 0x0100);
  f.slot_w(0, 10, uint16_t((2 << 3) | 7));  // input 2, send level 7
  f.slot_w(0, 11, 0x00E0);                  // no direct output; effect level 7
  f.key(0, f.slot_r(0, 0), true);
  std::vector<float> s = f.run(2);
  // send 0x4000 * 16384 >> 10 = 0x40000; input 0x400000; ACC 0x200000;
  // output 0x2000; back: 0x2000 * 16384 >> 12 >> 2 = 0x2000.
  EXPECT_EQ(s[0], 0.25f);
  EXPECT_EQ(s[1], 0.25f);
  EXPECT_EQ(f.r(0xEC0), 0x2000);
  EXPECT_EQ(f.r(0xC00 + 4 * 0), 0);

  // Program words written after 0xBF0 are not counted until it is rewritten.
  op s127;
  s127.ewt = true;
  s127.put(w);
  f.w(0x800 + 8 * 127 + 4, w[2]);
  EXPECT_EQ(f.chip->dsp().step_count, 2);
  f.w(0xBF0, 0);
  EXPECT_EQ(f.chip->dsp().step_count, 128);
}

TEST(ZavoDsp, YSelectsFractionAndAddressRegisters) {
  // Y from the Y register: step 0 loads it, step 1 multiplies 0x1000 by it.
  struct y_case {
    int32_t v;
    int ysel;
    int32_t want;
  } ys[] = {
      {0x123456, 2, 0x246},
      {0x123456, 3, 0x345},
      {-0x100000, 2, -512},
      {-0x100000, 3, 0},
  };
  for (const y_case& c : ys) {
    dsp_fixture f;
    f.dsp.mem_in[0] = c.v;
    f.dsp.mem_in[1] = 0x1000;
    op load;
    load.yrl = true;
    op mul;
    mul.ira = 1;
    mul.xsel = true;
    mul.ysel = c.ysel;
    mul.zero = true;
    op keep;
    keep.shift = 3;
    keep.twt = true;
    keep.twa = 5;
    f.load({load, mul, keep});
    f.dsp.Step();
    EXPECT_EQ(f.dsp.temp[5], c.want) << std::hex << c.v << " " << c.ysel;
  }

  // Y from the fraction register, loaded from the shifted accumulator.
  struct frc_case {
    int32_t t;
    int mode;
    int32_t want;
  } frcs[] = {
      {0x123456, 0, 0x246},
      {0x123456, 3, 0x456},
      {-0x1000, 0, -2},
      {-0x1000, 3, 0},
  };
  for (const frc_case& c : frcs) {
    dsp_fixture f;
    f.dsp.temp[0] = c.t & 0xFFFFFF;
    f.dsp.mem_in[1] = 0x1000;
    op acc;  // ACC = temp[0]
    op frc;
    frc.shift = c.mode;
    frc.frcl = true;
    op mul;
    mul.ira = 1;
    mul.xsel = true;
    mul.zero = true;
    op keep;
    keep.shift = 3;
    keep.twt = true;
    keep.twa = 5;
    f.load({acc, frc, mul, keep});
    f.dsp.Step();
    EXPECT_EQ(f.dsp.temp[5], c.want) << std::hex << c.t << " mode " << c.mode;
  }

  // The address register offsets a table read: 100 + (AR & 0xFFF) + 1.
  struct ar_case {
    int32_t v;
    uint32_t word;
  } ars[] = {{0x30000, 104}, {-0x10000, 100 + 0xFFF + 1}};
  for (const ar_case& c : ars) {
    dsp_fixture f;
    f.ram[c.word] = 0x0042;
    f.dsp.mem_in[0] = c.v;
    f.dsp.madrs[0] = 100;
    op load;
    load.adrl = true;
    op rd;
    rd.mrd = true;
    rd.table = true;
    rd.nofl = true;
    rd.adreb = true;
    rd.nxadr = true;
    op keep;
    keep.iwt = true;
    keep.iwa = 5;
    f.load({load, rd, keep});
    f.dsp.Step();
    EXPECT_EQ(f.dsp.mem_in[5], 0x4200) << std::hex << c.v;
  }
}

TEST(ZavoDsp, RingBeyondTheRamIsNotTouched) {
  for (bool plain : {true, false}) {
    dsp_fixture f;
    f.dsp.ram_size = 0x2000;  // the ring at base 1 starts at the RAM's end
    f.dsp.ring_base = 1;
    f.dsp.temp[0] = 0x1234;
    op acc;  // ACC = temp[0]
    op wr;
    wr.mwt = true;
    wr.mrd = true;
    wr.nofl = plain;
    op keep;
    keep.iwt = true;
    keep.iwa = 5;
    f.load({acc, wr, keep});
    f.dsp.Step();
    EXPECT_EQ(f.dsp.mem_in[5], plain ? 0 : 0x400000) << plain;
    EXPECT_EQ(f.ram[0x2000 / 2], 0) << plain;
  }
}
