// Voices, envelopes, LFOs and the mixer, driven by register writes alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tesk2/zavo/zavo_fixture.h"

namespace {

constexpr uint16_t DIRECT = 0x0100;        // word 6: no envelope, no amplitude LFO
constexpr uint16_t NO_KEY_SCALE = 0x3C00;  // word 5: key rate scaling off
constexpr uint16_t FULL_CENTRE = 0xE000;   // word 11: direct level 7, no pan

uint16_t octave_bits(int o) { return uint16_t((o & 0xF) << 11); }

// Sets up slot n on 16-bit samples at byte address `start`.
void voice(chip_fixture& f, int n, uint32_t start, int loop_mode, uint16_t ls, uint16_t le, uint16_t w6 = DIRECT,
           uint16_t w8 = 0) {
  f.slot_w(n, 0, uint16_t(((start >> 16) & 0xF) | (loop_mode << 5)));
  f.slot_w(n, 1, uint16_t(start));
  f.slot_w(n, 2, ls);
  f.slot_w(n, 3, le);
  f.slot_w(n, 5, NO_KEY_SCALE);
  f.slot_w(n, 6, w6);
  f.slot_w(n, 8, w8);
  f.slot_w(n, 11, FULL_CENTRE);
}

void fill(chip_fixture& f, uint32_t start, int count, uint16_t value) {
  for (int i = 0; i < count; ++i) f.ram[start / 2 + i] = value;
}

// Smallest period of out[skip..] found within the sequence, 0 when none.
int period_of(const std::vector<int>& out, size_t skip) {
  for (size_t p = 1; p + skip < out.size() / 2; ++p) {
    bool ok = true;
    for (size_t i = skip; i + p < out.size() && ok; ++i) ok = out[i] == out[i + p];
    if (ok) return int(p);
  }
  return 0;
}

int32_t rate_for_ms(double ms) { return int32_t(1023000.0 / (ms * 44100.0) * 65536.0); }

}  // namespace

TEST(ZavoTables, FixedValues) {
  const zavo::tables& t = zavo::fixed_tables();
  EXPECT_EQ(t.attack[2], 187);
  EXPECT_EQ(t.decay[2], 12);
  EXPECT_EQ(t.attack[0], 0);
  EXPECT_EQ(t.decay[1], 0);
  EXPECT_EQ(t.attack[62], 0x4000000);
  EXPECT_EQ(t.attack[63], 0x4000000);
  EXPECT_EQ(t.env[1023], 4096);
  EXPECT_EQ(t.env[0], 0);
  EXPECT_LT(t.env[1022], t.env[1023]);

  struct level_case {
    int index, left, right;
  } levels[] = {
      {0xE000, 16384, 16384},                        // level 7, centre
      {0xE100, 11598, 16384},                        // pan -3 dB on the left
      {0xF100, 16384, 11598},                        // pan -3 dB on the right
      {0xEF00, 0, 16384},                            // pan bits all set: that side silent
      {0xFF00, 16384, 0},     {0xC000, 8211, 8211},  // level 6: -6 dB
      {0xE010, 8211, 8211},                          // attenuation bit 4: -6 dB
      {0x0000, 0, 0},                                // level 0: silent
  };
  for (const level_case& c : levels) {
    EXPECT_EQ(t.left[c.index], c.left) << std::hex << c.index;
    EXPECT_EQ(t.right[c.index], c.right) << std::hex << c.index;
  }

  for (int f = 0; f < 8; ++f) EXPECT_EQ(t.lfo_step[f], 0) << f;
  EXPECT_EQ(t.lfo_step[8], 1);
  EXPECT_EQ(t.lfo_step[31], 256);
  EXPECT_EQ(t.plfo_scale[7][255], 339);
  EXPECT_EQ(t.plfo_scale[7][0], 192);
  EXPECT_EQ(t.alfo_scale[7][255], 16);
  for (int d = 0; d < 8; ++d) {
    EXPECT_EQ(t.plfo_scale[d][128], 256);
    EXPECT_EQ(t.alfo_scale[d][0], 256);
  }
}

TEST(ZavoTables, LfoWavesAndNoiseDraws) {
  chip_fixture f;
  const zavo::lfo_waves& w = f.chip->waves();
  struct point {
    int wave, i, pitch, amp;
  } points[] = {
      {0, 0, 0, 255},   {0, 127, 127, 128},  {0, 128, -128, 127}, {0, 255, -1, 0},
      {1, 0, 127, 255}, {1, 127, 127, 255},  {1, 128, -128, 0},   {1, 255, -128, 0},
      {2, 0, 0, 255},   {2, 63, 126, 129},   {2, 64, 127, 127},   {2, 127, 1, 1},
      {2, 128, 0, 0},   {2, 191, -126, 126}, {2, 192, -127, 128}, {2, 255, -1, 254},
  };
  for (const point& p : points) {
    EXPECT_EQ(w.pitch[p.wave][p.i], p.pitch) << p.wave << " " << p.i;
    EXPECT_EQ(w.amp[p.wave][p.i], p.amp) << p.wave << " " << p.i;
  }
  // The noise shapes take 256 draws of the generator, in order.
  uint32_t s = 0x9D14ABD7;
  for (int i = 0; i < 256; ++i) {
    s = s * 1664525u + 1013904223u;
    int r = int((s >> 16) & 0xFF);
    ASSERT_EQ(w.amp[3][i], r) << i;
    ASSERT_EQ(w.pitch[3][i], 128 - r) << i;
  }
  EXPECT_EQ(f.chip->noise_state(), s);
}

TEST(ZavoVoice, PitchGivesTheSampleCountPerPeriod) {
  // A 48-sample forward loop holding one spike.
  struct pitch_case {
    int octave, fnumber;
    uint32_t step;
    int period;
  } cases[] = {
      {0, 0, 4096, 48},   {1, 0, 8192, 24},  {2, 0, 16384, 12},         {-1, 0, 2048, 96},          {-2, 0, 1024, 192},
      {0, 512, 6144, 32}, {-3, 0, 512, 384}, {7, 0x3FF, 2047u << 9, 0}, {-8, 0x3FF, 2047u >> 6, 0},
  };
  for (const pitch_case& c : cases) {
    chip_fixture f;
    f.ram[0x1000 / 2] = 0x4000;
    voice(f, 3, 0x1000, 1, 0, 48, DIRECT, uint16_t(octave_bits(c.octave) | c.fnumber));
    f.key(3, f.slot_r(3, 0), true);
    EXPECT_EQ(f.chip->slot(3).step, c.step) << c.octave << " " << c.fnumber;
    if (!c.period) continue;
    std::vector<int> out = f.run_left(uint64_t(c.period) * 4);
    EXPECT_EQ(period_of(out, 0), c.period) << c.octave << " " << c.fnumber;
    EXPECT_EQ(out[0], 0x4000);
  }
}

TEST(ZavoVoice, LoopModes) {
  struct loop_case {
    int mode;
    uint16_t ls, le;
    std::vector<int> samples;  // sample indices played, -1 silence
  } cases[] = {
      {0, 4, 8, {0, 1, 2, 3, 4, 5, 6, -1, -1, -1}},
      {1, 4, 8, {0, 1, 2, 3, 4, 5, 6, 7, 4, 5, 6, 7, 4, 5}},
      // The next position reaches the loop start first and turns the
      // direction one sample early.
      {2, 4, 8, {0, 1, 2, 3, 6, 5, 4, 7, 6, 5, 4, 7, 6, 5}},
      {3, 2, 6, {0, 1, 2, 3, 4, 5, 4, 3, 2, 3, 4, 5, 4, 3, 2, 3, 4, 5, 4, 3}},
  };
  for (const loop_case& c : cases) {
    chip_fixture f;
    for (int i = 0; i < 16; ++i) f.ram[0x2000 / 2 + i] = uint16_t((i + 1) * 256);
    voice(f, 0, 0x2000, c.mode, c.ls, c.le);
    f.key(0, f.slot_r(0, 0), true);
    std::vector<int> out = f.run_left(c.samples.size());
    for (size_t k = 0; k < c.samples.size(); ++k) {
      int want = c.samples[k] < 0 ? 0 : (c.samples[k] + 1) * 256;
      EXPECT_EQ(out[k], want) << "mode " << c.mode << " sample " << k;
    }
    if (c.mode == 0) {
      EXPECT_FALSE(f.chip->slot(0).active);
      EXPECT_EQ(f.slot_r(0, 0) & 0x0800, 0);
    } else {
      EXPECT_TRUE(f.chip->slot(0).active);
    }
  }
}

TEST(ZavoVoice, KeyOnDoesNotRestartASoundingSlot) {
  chip_fixture f;
  for (int i = 0; i < 64; ++i) f.ram[i] = uint16_t((i + 1) * 16);
  voice(f, 5, 0, 1, 0, 64);
  f.key(5, f.slot_r(5, 0), true);
  f.run(10);
  // A second key-on pass while the slot sounds changes nothing.
  f.key(5, f.slot_r(5, 0), true);
  EXPECT_EQ(f.run_left(1)[0], 11 * 16);
  // Key off, then key on in a second write: it starts again.
  f.key(5, f.slot_r(5, 0), false);
  EXPECT_EQ(f.chip->slot(5).state, zavo::RELEASE);
  f.key(5, f.slot_r(5, 0), true);
  EXPECT_EQ(f.run_left(1)[0], 16);
  EXPECT_EQ(f.slot_r(5, 0) & 0x1000, 0);  // key-on execute reads back clear
}

TEST(ZavoEnvelope, AttackTimesFollowTheRateTable) {
  // Attack field -> the table's time for index 2 x field (no key scaling).
  struct attack_case {
    int ar;
    double ms;
  } cases[] = {{10, 380}, {20, 12}, {25, 2.0}};
  for (const attack_case& c : cases) {
    chip_fixture f;
    fill(f, 0, 256, 0x4000);
    voice(f, 1, 0, 1, 0, 256, 0);
    f.slot_w(1, 4, uint16_t((1 << 6) | c.ar));
    f.slot_w(1, 5, uint16_t(NO_KEY_SCALE | (31 << 5)));  // decay level 0
    f.key(1, f.slot_r(1, 0), true);
    const int32_t rate = rate_for_ms(c.ms);
    EXPECT_EQ(f.chip->slot(1).attack_rate, rate);
    const int64_t n = (0x3FF0000 - 0x17F0000 + rate - 1) / rate;  // samples to full level
    f.run(uint64_t(n - 1));
    EXPECT_EQ(f.chip->slot(1).state, zavo::ATTACK) << c.ar;
    EXPECT_EQ(f.chip->slot(1).volume, 0x17F0000 + (n - 1) * rate);
    f.run(1);
    EXPECT_EQ(f.chip->slot(1).state, zavo::DECAY1) << c.ar;
    EXPECT_EQ(f.chip->slot(1).volume, 0x3FF0000);
  }

  // Rate 0 never moves; rate 31 is full at the first sample.
  chip_fixture f;
  voice(f, 0, 0, 1, 0, 16, 0);
  voice(f, 1, 0, 1, 0, 16, 0);
  f.slot_w(1, 4, 31);
  f.key(0, f.slot_r(0, 0), true);
  f.key(1, f.slot_r(1, 0), true);
  f.run(1);
  EXPECT_EQ(f.chip->slot(1).volume, 0x3FF0000);
  f.run(999);
  EXPECT_EQ(f.chip->slot(0).state, zavo::ATTACK);
  EXPECT_EQ(f.chip->slot(0).volume, 0x17F0000);
}

TEST(ZavoEnvelope, DecayHoldAndReleaseTimes) {
  chip_fixture f;
  fill(f, 0, 64, 0x4000);
  voice(f, 2, 0, 1, 0, 64, 0);
  const int d1r = 20, dl = 16, rr = 23;  // decay index 40 (170 ms), release index 46 (57 ms)
  f.slot_w(2, 4, uint16_t((d1r << 6) | 31));
  f.slot_w(2, 5, uint16_t(NO_KEY_SCALE | (dl << 5) | rr));
  f.key(2, f.slot_r(2, 0), true);
  const int32_t d1 = rate_for_ms(170), rel = rate_for_ms(57);
  EXPECT_EQ(f.chip->slot(2).decay1_rate, d1);
  EXPECT_EQ(f.chip->slot(2).release_rate, rel);

  f.run(1);  // attack done at once
  ASSERT_EQ(f.chip->slot(2).state, zavo::DECAY1);
  // Decay 1 ends when the top five level bits reach 31 - field.
  const int32_t below = (31 - dl + 1) << 21;
  const int64_t m = (0x3FF0000 - below) / d1 + 1;
  f.run(uint64_t(m - 1));
  EXPECT_EQ(f.chip->slot(2).state, zavo::DECAY1);
  f.run(1);
  EXPECT_EQ(f.chip->slot(2).state, zavo::DECAY2);
  const int32_t held = f.chip->slot(2).volume;
  EXPECT_EQ(held, 0x3FF0000 - int32_t(m) * d1);
  f.run(500);  // decay-2 rate 0 holds the level
  EXPECT_EQ(f.chip->slot(2).volume, held);

  f.key(2, f.slot_r(2, 0), false);
  const int64_t r = (held + rel - 1) / rel;
  f.run(uint64_t(r - 1));
  EXPECT_TRUE(f.chip->slot(2).active);
  f.run(1);
  EXPECT_FALSE(f.chip->slot(2).active);
  EXPECT_EQ(f.chip->slot(2).volume, 0);
}

TEST(ZavoEnvelope, HoldAndLoopStartLink) {
  // The attack is linear in the level; with hold it is full at once.
  struct hold_case {
    uint16_t w4;
    int first;
  } holds[] = {{0x0001, 16384 * 1532 >> 12}, {0x0021, 16384 * 4092 >> 12}};
  for (const hold_case& c : holds) {
    chip_fixture f;
    fill(f, 0, 16, 0x4000);
    voice(f, 0, 0, 1, 0, 16, 0);
    f.slot_w(0, 4, c.w4);  // attack rate 1: index 2, a very slow attack
    f.key(0, f.slot_r(0, 0), true);
    EXPECT_EQ(f.run_left(1)[0], c.first) << c.w4;
  }

  // With the loop-start link the attack stays at full level until the
  // position reaches the loop start.
  chip_fixture f;
  fill(f, 0, 32, 0x4000);
  voice(f, 0, 0, 1, 10, 32, 0);
  f.slot_w(0, 4, 31);
  f.slot_w(0, 5, uint16_t(0x4000 | NO_KEY_SCALE | (31 << 5)));
  f.key(0, f.slot_r(0, 0), true);
  f.run(9);  // position 9
  EXPECT_EQ(f.chip->slot(0).state, zavo::ATTACK);
  EXPECT_EQ(f.chip->slot(0).volume, 0x3FF0000);
  f.run(1);  // position 10
  EXPECT_EQ(f.chip->slot(0).state, zavo::DECAY1);
}

TEST(ZavoEnvelope, KeyRateScaling) {
  chip_fixture f;
  voice(f, 4, 0, 1, 0, 16, 0, uint16_t(octave_bits(3) | 0x200));
  f.slot_w(4, 4, 10);
  f.slot_w(4, 5, uint16_t((0 << 10) | 5));  // scaling 0: base = octave + fnumber bit 9 = 4
  f.key(4, f.slot_r(4, 0), true);
  const zavo::tables& t = zavo::fixed_tables();
  EXPECT_EQ(f.chip->slot(4).attack_rate, rate_for_ms(190));  // index 24
  EXPECT_EQ(f.chip->slot(4).release_rate, t.decay[4 + 10]);
  // A later write of word 5 sets the release without the scaling.
  f.slot_w(4, 5, uint16_t((0 << 10) | 5));
  EXPECT_EQ(f.chip->slot(4).release_rate, t.decay[10]);
}

TEST(ZavoVoice, AmplitudeAndPitchLfoShapes) {
  chip_fixture f;
  fill(f, 0, 0x8000, 0x4000);
  // Amplitude LFO: square, depth 7 (24 dB), fastest rate: one wave step per sample.
  voice(f, 0, 0, 1, 0, 0x4000, 0);
  f.slot_w(0, 4, 31);
  f.slot_w(0, 9, uint16_t((31 << 10) | (1 << 3) | 7));
  // Pitch LFO on another slot (no sound needed): square, depth 7.
  voice(f, 1, 0, 1, 0, 0xFFFF, DIRECT);
  f.slot_w(1, 11, 0);
  f.slot_w(1, 9, uint16_t((31 << 10) | (1 << 8) | (7 << 5)));
  f.key(0, f.slot_r(0, 0), true);
  f.key(1, f.slot_r(1, 0), true);

  std::vector<int> out = f.run_left(128);
  for (int k = 1; k < 127; ++k) ASSERT_EQ(out[k], 1024) << k;  // wave 255: 16/256
  EXPECT_EQ(out[127], 16384);                                  // wave 0: unity
  // Pitch: scale 339/256 for the first half of the wave, 192/256 after.
  EXPECT_EQ(f.chip->slot(1).position, 127u * 5424 + 3072);
  out = f.run_left(128);
  for (int k = 0; k < 127; ++k) ASSERT_EQ(out[k], 16384) << k;
  EXPECT_EQ(out[127], 1024);
  EXPECT_EQ(f.chip->slot(1).position, 127u * 5424 + 128u * 3072 + 5424);
}

TEST(ZavoVoice, SourcesAndSampleBitControl) {
  struct source_case {
    uint16_t bits;  // word 0 bits 7-10
    int want;       // -1: the noise generator
  } cases[] = {
      {0x000, 0x1234},                    // sound RAM
      {0x200, 0x1234 ^ 0x7FFF},           // non-sign bits inverted
      {0x400, int16_t(0x1234 ^ 0x8000)},  // sign bit inverted
      {0x600, int16_t(0x1234 ^ 0xFFFF)},  // both
      {0x100, 0},                         // silence
      {0x080, -1},                        // noise
  };
  for (const source_case& c : cases) {
    chip_fixture f;
    fill(f, 0x100, 16, 0x1234);
    voice(f, 7, 0x100, 1, 0, 16);
    f.key(7, uint16_t(f.slot_r(7, 0) | c.bits), true);
    uint32_t s = f.chip->noise_state();
    std::vector<int> out = f.run_left(8);
    for (int k = 0; k < 8; ++k) {
      int want = c.want;
      if (want == -1) {
        s = s * 1664525u + 1013904223u;
        want = int32_t(s) >> 16;
      }
      ASSERT_EQ(out[k], want) << std::hex << c.bits << " " << k;
    }
  }

  // Source 3 is silent and does not move.
  chip_fixture f;
  fill(f, 0x100, 16, 0x1234);
  voice(f, 7, 0x100, 1, 0, 16);
  f.key(7, uint16_t(f.slot_r(7, 0) | 0x180), true);
  std::vector<int> out = f.run_left(4);
  EXPECT_EQ(out, std::vector<int>(4, 0));
  EXPECT_EQ(f.chip->slot(7).position, 0u);
}

TEST(ZavoVoice, EightBitSamplesInterpolate) {
  chip_fixture f;
  f.ram[0x300 / 2] = 0x1030;
  f.ram[0x302 / 2] = 0x5090;                             // 0x90 is negative
  voice(f, 9, 0x300, 1, 0, 4, DIRECT, octave_bits(-1));  // half a sample per output
  f.key(9, uint16_t(f.slot_r(9, 0) | 0x10), true);
  std::vector<int> out = f.run_left(8);
  const int b0 = 0x10 << 8, b1 = 0x30 << 8, b2 = 0x50 << 8, b3 = -0x70 << 8;
  std::vector<int> want = {b0, (b0 + b1) / 2, b1, (b1 + b2) / 2, b2, (b2 + b3) >> 1, b3, (b3 + b0) / 2};
  EXPECT_EQ(out, want);
}

TEST(ZavoVoice, ModulationReadsTheSoundStack) {
  // Slot 0 writes twice its sample into its stack entry; slot 1, one entry
  // later in the ring, reads it back as an offset into its own sample.
  chip_fixture f;
  fill(f, 0, 16, 0x0010);                                               // slot 0: constant 16, so its stack entry is 32
  for (int i = 0; i < 64; ++i) f.ram[0x400 / 2 + i] = uint16_t(i * 8);  // slot 1: ramp
  voice(f, 0, 0, 1, 0, 16);
  f.slot_w(0, 11, 0);  // silent in the mix
  voice(f, 1, 0x400, 1, 0, 60);
  f.slot_w(1, 6, DIRECT | 0x200);  // no stack write of its own
  // Both inputs one entry back (offset 63), level 15: m = 32 << 10 >> 11 = 16,
  // doubled for 16-bit data: 32 bytes, that is 16 samples ahead.
  f.slot_w(1, 7, uint16_t((15 << 12) | (63 << 6) | 63));
  f.key(0, f.slot_r(0, 0), true);
  f.key(1, f.slot_r(1, 0), true);
  std::vector<int> out = f.run_left(4);
  EXPECT_EQ(out[0], 16 * 8);
  EXPECT_EQ(out[1], 17 * 8);
  EXPECT_EQ(out[3], 19 * 8);
}

TEST(ZavoMix, PanAndLevel) {
  struct pan_case {
    uint16_t w11;
    uint16_t w6;
    int left, right;
  } cases[] = {
      {0xE000, DIRECT, 16384, 16384}, {0xE100, DIRECT, 11598, 16384},
      {0xF100, DIRECT, 16384, 11598}, {0xEF00, DIRECT, 0, 16384},
      {0xFF00, DIRECT, 16384, 0},     {0xC000, DIRECT, 8211, 8211},
      {0x0000, DIRECT, 0, 0},         {0xE000, DIRECT | 0x10, 16384, 16384},  // direct ignores attenuation
      {0xE000, 0x10, 8211, 8211},  // attenuation -6 dB through a unity envelope
  };
  for (const pan_case& c : cases) {
    chip_fixture f;
    fill(f, 0, 16, 0x4000);
    voice(f, 0, 0, 1, 0, 16, c.w6);
    f.slot_w(0, 4, 31);  // instant attack; decay level 31 holds full level
    f.slot_w(0, 11, c.w11);
    f.key(0, f.slot_r(0, 0), true);
    std::vector<float> s = f.run(3);
    EXPECT_EQ(int(s[4] * 32768.0f), c.left) << std::hex << c.w11 << " " << c.w6;
    EXPECT_EQ(int(s[5] * 32768.0f), c.right) << std::hex << c.w11 << " " << c.w6;
  }
}

TEST(ZavoMix, OutputScaling16And18Bit) {
  chip_fixture f;
  fill(f, 0, 16, 0x4000);
  voice(f, 0, 0, 1, 0, 16);
  voice(f, 1, 0, 1, 0, 16);
  f.key(0, f.slot_r(0, 0), true);
  EXPECT_EQ(f.run(1)[0], 0.5f);  // one voice: 0x10000
  f.key(1, f.slot_r(1, 0), true);
  EXPECT_EQ(f.run(1)[0], 32767.0f / 32768.0f);  // 0x20000 clamps on the 16-bit scale
  f.w(0x400, 0x100);
  EXPECT_EQ(f.run(1)[0], 131071.0f / 131072.0f);
  f.key(1, f.slot_r(1, 0), false);
  f.slot_w(1, 11, 0);
  EXPECT_EQ(f.run(1)[0], 0.5f);

  EXPECT_EQ(f.chip->master_level(), 0.0f);  // silent until the master volume is set
  f.w(0x400, 0x0F);
  EXPECT_EQ(f.chip->master_level(), 1.0f);
  f.w(0x400, 0x07);
  EXPECT_EQ(f.chip->master_level(), 7.0f / 15.0f);
}

TEST(ZavoMix, GroupGainsAndCompressor) {
  auto build = [](chip_fixture& f, int group) {
    fill(f, 0, 16, 0x4000);
    voice(f, 0, 0, 1, 0, 16);
    f.chip->set_next_group(0, uint8_t(group));
    f.key(0, f.slot_r(0, 0), true);
  };

  {  // Gains of 1.0: groups make no difference and the compressor rests.
    chip_fixture f;
    build(f, 1);
    EXPECT_EQ(f.chip->voice_group(0), 1);
    std::vector<int> out = f.run_left(2000);
    EXPECT_EQ(out.back(), 16384);
    EXPECT_EQ(f.chip->compressor_gain(), 1.0f);
  }
  {  // Group 0 is only scaled.
    chip_fixture f;
    build(f, 0);
    f.chip->set_group_gain(0, 0.5f);
    std::vector<int> out = f.run_left(2000);
    EXPECT_EQ(out.front(), 8192);
    EXPECT_EQ(out.back(), 8192);
    EXPECT_EQ(f.chip->compressor_gain(), 1.0f);
  }
  {  // Group 1 feeds the compressor, whose gain applies from the next sample.
    chip_fixture f;
    build(f, 1);
    f.chip->set_group_gain(1, 0.5f);
    std::vector<int> out = f.run_left(1);
    EXPECT_EQ(out[0], 8192);
    // Worked out: both sides 0x10000 before the gain, so power = 0.25 each
    // sample. After one sample the level is still below the knee.
    const float c = zavo_device::FX_ATTACK;
    const float level1 = 0.25f * (1.0f - c);
    ASSERT_LT(level1, 0.0015849f);
    EXPECT_EQ(f.chip->compressor_gain(), 1.0f);
    out = f.run_left(1);
    EXPECT_EQ(out[0], 8192);
    const float level2 = level1 * c + 0.25f * (1.0f - c);
    ASSERT_GT(level2, 0.0015849f);
    const float gain = std::pow(level2 / 0.0015849f, -0.3333333f);
    EXPECT_EQ(f.chip->compressor_gain(), gain);
    out = f.run_left(1);
    EXPECT_EQ(out[0], int(16384.0f * (0.5f * gain)));
    out = f.run_left(4000);
    EXPECT_LT(f.chip->compressor_gain(), 0.6f);
    EXPECT_LT(out.back(), 8192 * 6 / 10);
    // Both gains back at 1.0 reset the compressor.
    f.chip->set_group_gain(1, 1.0f);
    EXPECT_EQ(f.chip->compressor_gain(), 1.0f);
    EXPECT_EQ(f.run_left(1)[0], 16384);
  }
  {  // The group is taken at key-on, not when it is set.
    chip_fixture f;
    build(f, 0);
    f.chip->set_next_group(0, 1);
    EXPECT_EQ(f.chip->voice_group(0), 0);
  }
}

// With no voice playing and the effects program stopped the chip makes its
// silence a batch at a time; the compressor still relaxes sample by sample,
// so one batch and the same samples one at a time leave the same chip.
TEST(ZavoMix, SilenceInOneBatchOrSampleBySample) {
  auto play = [](chip_fixture& f) {
    fill(f, 0, 64, 0x4000);
    voice(f, 0, 0, 1, 0, 64, 0);
    f.slot_w(0, 4, 31);                           // attack at once
    f.slot_w(0, 5, uint16_t(NO_KEY_SCALE | 31));  // the fastest release
    f.chip->set_next_group(0, 1);
    f.chip->set_group_gain(1, 0.5f);
    f.key(0, f.slot_r(0, 0), true);
    f.run(3000);
    f.key(0, f.slot_r(0, 0), false);
    for (int i = 0; i < 100000 && f.chip->slot(0).active; ++i) f.run(1);
  };
  chip_fixture a, b;
  play(a);
  play(b);
  ASSERT_FALSE(a.chip->slot(0).active);
  const float squeezed = a.chip->compressor_gain();
  ASSERT_LT(squeezed, 1.0f);
  const std::vector<float> batch = a.run(777);
  std::vector<float> single;
  for (int i = 0; i < 777; ++i) {
    const std::vector<float> s = b.run(1);
    single.insert(single.end(), s.begin(), s.end());
  }
  EXPECT_EQ(batch, single);
  EXPECT_EQ(batch, std::vector<float>(2 * 777, 0.0f));
  EXPECT_EQ(a.chip->compressor_gain(), b.chip->compressor_gain());
  EXPECT_GT(a.chip->compressor_gain(), squeezed) << "it relaxes through the silence";
  a.key(0, a.slot_r(0, 0), true);
  b.key(0, b.slot_r(0, 0), true);
  EXPECT_EQ(a.run(300), b.run(300)) << "and the voice sounds the same again on both";
}

TEST(ZavoUpdate, SamplesFollowTheHostCount) {
  chip_fixture f;
  f.chip->update();  // at time zero: nothing
  EXPECT_EQ(f.chip->samples_made(), 0u);
  f.host.zero = false;
  f.host.count = 0;
  f.chip->update();
  EXPECT_EQ(f.chip->samples_made(), 1u);
  EXPECT_EQ(f.chip->sample_buffer().size(), 2u);
  f.chip->update();  // same count: nothing more
  EXPECT_EQ(f.chip->samples_made(), 1u);
  f.host.count = 5;
  f.r(0x400);  // register access brings the chip up to date
  EXPECT_EQ(f.chip->samples_made(), 6u);
  EXPECT_EQ(f.chip->sample_buffer().size(), 12u);
}

TEST(ZavoRegisters, MaskedWritesAndAddressMap) {
  chip_fixture f;
  f.chip->write(0x10 * 2 + 3, 0x1234, 0xFFFF);
  f.chip->write(0x10 * 2 + 3, 0xAB00, 0xFF00);
  EXPECT_EQ(f.slot_r(2, 3), 0xAB34);
  f.w(0x600, 0xBEEF);
  EXPECT_EQ(f.r(0x600), 0xBEEF);
  f.w(0x430, 0x1111);
  EXPECT_EQ(f.r(0x430), 0);
  f.w(0x700, 0x8001);
  EXPECT_EQ(f.chip->dsp().coef[0], int16_t(0x8001));
  f.w(0x7C2, 0x4444);  // shadow only, without mirroring
  EXPECT_EQ(f.r(0x7C2), 0x4444);
  EXPECT_EQ(f.chip->dsp().madrs[1], 0);
  f.w(0x420, 0xFFDF);  // only bit 5 is taken
  EXPECT_EQ(f.r(0x420), 0);
  f.w(0xC00, 0x5555);  // read-only areas
  EXPECT_EQ(f.r(0xC00), 0);
  // Indices past the chip's space neither crash nor alias.
  f.chip->write(0x800, 0xFFFF, 0xFFFF);
  f.chip->write(0xFFFFFFFF, 0xFFFF, 0xFFFF);
  EXPECT_EQ(f.chip->read(0x800), 0);
  EXPECT_EQ(f.slot_r(0, 0), 0);
}
