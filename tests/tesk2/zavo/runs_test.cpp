// Each voice played in runs of samples gives the same bits as the plain
// path, which makes every sample voice by voice in turn.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tesk2/zavo/zavo_fixture.h"

namespace {

struct lcg {
  uint32_t s;
  uint32_t next() { return s = s * 1103515245u + 12345u; }
  uint32_t below(uint32_t n) { return (next() >> 8) % n; }
};

struct runs_case {
  const char* name;
  uint32_t wave;   // byte address of the voices' sample data
  uint16_t ring;   // register 0x402: ring base and length
  bool table;      // the program also writes through the address table
  bool dsp;        // an effects program runs
  bool runs_used;  // some batches are made in runs
  bool gains;      // group gains and the compressor on, now and then off
};

// Everything the voices leave behind: samples, slots, the sound stack, the
// effects program's state and the sound RAM.
struct result {
  std::vector<float> samples;
  std::vector<uint32_t> slots;
  std::vector<uint16_t> regs;
  std::vector<uint16_t> ram;
  uint64_t in_runs = 0;
  float compressor = 0.0f;
};

result play(const runs_case& c, bool runs, uint32_t seed) {
  chip_fixture f;
  f.chip->set_voice_runs(runs);
  lcg r{seed};
  for (uint32_t i = 0; i < 0x20000; ++i) f.ram[i] = uint16_t(r.next() >> 9);
  f.w(0x400, 0x000F);
  f.w(0x402, c.ring);
  if (c.gains) {
    f.chip->set_group_gain(0, 0.7f);
    f.chip->set_group_gain(1, 0.45f);
    for (int n = 0; n < 32; ++n) f.chip->set_next_group(n, uint8_t(r.below(2)));
  }
  if (c.dsp) {
    for (int i = 0; i < 64; ++i) f.w(0x700 + 2 * uint32_t(i), uint16_t(r.next() >> 18));
    for (int i = 0; i < 32; ++i) f.w(0x780 + 2 * uint32_t(i), uint16_t(r.next() >> 20));
    for (int i = 0; i < 24 * 4; ++i) {
      uint16_t w = uint16_t(r.next() >> 10);
      if ((i & 3) == 1) w = uint16_t((w & ~0x0FC0) | ((32 + r.below(16)) << 6));  // mixer inputs
      if ((i & 3) == 2) w = uint16_t((w & ~0x8000) | (c.table && i % 16 == 6 ? 0x8000 : 0) | 0x4000);
      f.w(0x800 + 2 * uint32_t(i), w);
    }
    f.w(0xBF0, 0);
  }
  // Sound RAM or silence, every loop mode, both sample widths, LFOs, sample
  // bit control, direct and stack-inhibited voices; some set up afresh in
  // the second round take noise or modulation, which the runs leave to the
  // plain path.
  auto setup = [&](int n, bool odd) {
    const uint32_t start = c.wave + 2 * r.below(512);
    // Each of the LFOs, sample bit control and the direct bit off half the time.
    const bool lfos = r.below(2), bits = r.below(2), direct = r.below(2);
    const uint16_t source = uint16_t(odd && r.below(3) == 0 ? 0x80 : r.below(6) == 0 ? 0x100 : 0);
    f.slot_w(n, 0,
             uint16_t(((start >> 16) & 0xF) | (r.below(4) << 5) | (r.below(2) << 4) | source |
                      (bits ? r.below(4) << 9 : 0)));
    f.slot_w(n, 1, uint16_t(start));
    f.slot_w(n, 2, uint16_t(r.below(300)));
    f.slot_w(n, 3, uint16_t(r.below(600)));
    f.slot_w(n, 4, uint16_t(r.next() >> 16));
    f.slot_w(n, 5, uint16_t(r.next() >> 17));
    f.slot_w(n, 6, uint16_t((r.next() >> 22) & (direct ? 0x3FF : 0x2FF)));
    f.slot_w(n, 7, odd && r.below(2) == 0 ? uint16_t(r.next() >> 16) : 0);
    f.slot_w(n, 8, uint16_t((r.next() >> 16) & 0x7FFF));
    f.slot_w(n, 9, uint16_t((r.next() >> 16) & (lfos ? 0xFFFF : 0xFF18)));
    f.slot_w(n, 10, uint16_t(r.next() >> 25));
    f.slot_w(n, 11, uint16_t(r.next() >> 16));
  };
  result out;
  auto take = [&](uint64_t k) {
    const std::vector<float> s = f.run(k);
    out.samples.insert(out.samples.end(), s.begin(), s.end());
  };
  for (int n = 0; n < 32; ++n) setup(n, false);
  for (int n = 0; n < 32; ++n) f.key(n, f.slot_r(n, 0), true);
  // Batches of every size about the run length, with settings changed
  // between them: keys, pitch, levels, a voice set up afresh.
  const uint64_t sizes[] = {1, 15, 16, 17, 127, 128, 129, 300, 2000, 5, 700, 4000};
  for (int round = 0; round < 3; ++round)
    for (uint64_t k : sizes) {
      take(k);
      const int n = int(r.below(32));
      if (c.gains && r.below(4) == 0) f.chip->set_group_gain(1, r.below(3) == 0 ? 1.0f : 0.3f);
      if (c.gains && r.below(6) == 0) f.chip->set_group_gain(0, r.below(2) == 0 ? 1.0f : 0.6f);
      switch (r.below(5)) {
        case 0: f.key(n, f.slot_r(n, 0), !(f.slot_r(n, 0) & 0x0800)); break;
        case 1: f.slot_w(n, 8, uint16_t((r.next() >> 16) & 0x7FFF)); break;
        case 2: f.slot_w(n, 11, uint16_t(r.next() >> 16)); break;
        case 3: setup(n, round == 1), f.key(n, f.slot_r(n, 0), true); break;
        default: f.slot_w(n, 6, uint16_t(r.next() >> 22)); break;
      }
    }
  for (int n = 0; n < 32; ++n) {
    const zavo::slot& s = f.chip->slot(n);
    out.slots.insert(out.slots.end(), {s.position, s.next_position, uint32_t(s.volume), uint32_t(s.state),
                                       uint32_t(s.active) | uint32_t(s.backwards) << 1, s.plfo.phase, s.alfo.phase});
  }
  for (uint32_t a = 0; a < 0x1000; a += 2)
    if (a < 0x400 || (a >= 0x600 && a < 0x700) || a >= 0xC00) out.regs.push_back(f.r(a));
  out.ram = f.ram;
  out.in_runs = f.chip->samples_in_runs();
  out.compressor = f.chip->compressor_gain();
  return out;
}

}  // namespace

TEST(ZavoRuns, SameBitsAsThePlainPath) {
  const runs_case cases[] = {
      // The ring at 0 (16K words) and the voices well above it.
      {"apart", 0x20000, 0x0080, false, true, true, false},
      {"apart with gains", 0x20000, 0x0080, false, true, true, true},
      // Voices read what the program writes: the runs must be undone.
      {"over the ring", 0x2000, 0x0080, false, true, false, false},
      {"over the ring with gains", 0x2000, 0x0080, false, true, false, true},
      // Writes through the table reach 128 KB above the ring's base.
      {"table writes", 0x18000, 0x0000, true, true, false, false},
      {"table writes apart", 0x30000, 0x0000, true, true, true, false},
      {"no program", 0x2000, 0x0000, false, false, true, false},
      {"no program with gains", 0x2000, 0x0000, false, false, true, true},
  };
  for (const runs_case& c : cases) {
    for (uint32_t seed : {1u, 77u, 4242u}) {
      SCOPED_TRACE(testing::Message() << c.name << " seed " << seed);
      const result plain = play(c, false, seed);
      const result runs = play(c, true, seed);
      EXPECT_EQ(plain.in_runs, 0u);
      if (c.runs_used)
        EXPECT_GT(runs.in_runs, 0u);
      else
        EXPECT_EQ(runs.in_runs, 0u);
      ASSERT_EQ(plain.samples.size(), runs.samples.size());
      EXPECT_EQ(std::memcmp(plain.samples.data(), runs.samples.data(), plain.samples.size() * sizeof(float)), 0);
      EXPECT_EQ(plain.slots, runs.slots);
      EXPECT_EQ(plain.regs, runs.regs);
      EXPECT_TRUE(plain.ram == runs.ram);
      EXPECT_EQ(plain.compressor, runs.compressor);
      bool sound = false;
      for (float x : runs.samples) sound |= x != 0.0f;
      EXPECT_TRUE(sound);
    }
  }
}
