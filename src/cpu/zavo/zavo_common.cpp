/*
 * Computes the chip's constant tables once per process and turns a slot's register fields into the
 * working values its envelope and LFOs run on. The tables convert times, decibels, cents and hertz
 * into fixed-point numbers for a 44100 Hz sample rate. Key-on calls compute_eg and then lfo_setup:
 * the first copies rates into the slot, the second stores pointers into the shared tables, which
 * must therefore outlive the slot.
 */
#include "cpu/zavo/zavo_common.h"

#include <cmath>
#include <memory>

namespace zavo {

namespace {

// Entry 0 belongs to rate index 2, and the last to index 61; build() fills in the other indices
// itself.
const double attack_ms[60] = {8100, 6900, 6000, 4800, 4000, 3400, 3000, 2400, 2000, 1700, 1500, 1200, 1000, 860,  760,
                              600,  500,  430,  380,  300,  250,  220,  190,  150,  130,  110,  95,   76,   63,   55,
                              47,   38,   31,   27,   24,   19,   15,   13,   12,   9.4,  7.9,  6.8,  6.0,  4.7,  3.8,
                              3.4,  3.0,  2.4,  2.0,  1.8,  1.6,  1.3,  1.1,  0.93, 0.85, 0.65, 0.53, 0.44, 0.40, 0.35};

const double decay_ms[62] = {
    118200, 101300, 88600, 70900, 59100, 50700, 44300, 35500, 29600, 25300, 22200, 17700, 14800, 12700, 11100, 8900,
    7400,   6300,   5500,  4400,  3700,  3200,  2800,  2200,  1800,  1600,  1400,  1100,  920,   790,   690,   550,
    460,    390,    340,   270,   230,   200,   170,   140,   110,   98,    85,    68,    57,    49,    43,    34,
    28,     25,     22,    18,    14,    12,    11,    8.5,   7.1,   6.1,   5.4,   4.3,   3.6,   3.1};

const float lfo_hz[32] = {0.17f, 0.19f, 0.23f, 0.27f, 0.34f, 0.39f, 0.45f, 0.55f, 0.68f, 0.78f, 0.92f,
                          1.1f,  1.39f, 1.6f,  1.87f, 2.27f, 2.87f, 3.31f, 3.92f, 4.79f, 6.15f, 7.18f,
                          8.6f,  10.8f, 14.4f, 17.2f, 21.5f, 28.7f, 43.1f, 57.4f, 86.1f, 172.3f};

const float pitch_cents[8] = {0.0f, 7.0f, 13.5f, 27.0f, 55.0f, 112.0f, 230.0f, 494.0f};
const float amp_db[8] = {0.0f, 0.4f, 0.8f, 1.5f, 3.0f, 6.0f, 12.0f, 24.0f};

// Change per sample, with 16 fraction bits, that covers the 1023 level steps in ms milliseconds:
// 1000 ms gives 1520.
int32_t rate(double ms) { return int32_t(1023000.0 / (ms * 44100.0) * 65536.0); }

void build(tables& t) {
  for (int i = 0; i < 1024; ++i) {
    // Entry 1023 is 0 dB; entry 959 is -6 dB and holds 2052.
    float db = float(3 * i - 3069) / 32.0f;
    t.env[i] = int32_t(fpow(10.0f, db / 20.0f) * 4096.0f);
  }

  static const float att_db[8] = {-0.4f, -0.8f, -1.5f, -3.0f, -6.0f, -12.0f, -24.0f, -48.0f};
  static const float pan_db[4] = {-3.0f, -6.0f, -12.0f, -24.0f};
  static const float send_db[8] = {0.0f, -36.0f, -30.0f, -24.0f, -18.0f, -12.0f, -6.0f, 0.0f};
  for (int j = 0; j < 65536; ++j) {
    float db = 0.0f;
    for (int b = 0; b < 8; ++b)
      if (j & (1 << b)) db += att_db[b];
    float a = fpow(10.0f, db / 20.0f);
    float p;
    // Pan 15 is full silence on the panned side, not the sum of its four bits.
    if (((j >> 8) & 0xF) == 0xF) {
      p = 0.0f;
    } else {
      float pdb = 0.0f;
      for (int b = 0; b < 4; ++b)
        if (j & (0x100 << b)) pdb += pan_db[b];
      p = 4.0f * fpow(10.0f, pdb / 20.0f);
    }
    int level = (j >> 13) & 7;
    float s = level == 0 ? 0.0f : fpow(10.0f, send_db[level] / 20.0f);
    bool side = j & 0x1000;
    // Bit 12 chooses which side the pan attenuates; the other stays at 4.0. Index 0xE000 gives
    // 16384 on both sides.
    t.left[j] = int32_t((side ? 4.0f : p) * a * s * 4096.0f);
    t.right[j] = int32_t((side ? p : 4.0f) * a * s * 4096.0f);
  }

  t.attack[0] = t.attack[1] = t.decay[0] = t.decay[1] = 0;
  for (int i = 2; i < 64; ++i) {
    // The top two indices add more than the whole level range, so the attack ends in one step.
    t.attack[i] = i < 62 ? rate(attack_ms[i - 2]) : 0x4000000;
    t.decay[i] = rate(decay_ms[i - 2]);
  }

  for (int d = 0; d < 8; ++d) {
    for (int k = -128; k < 128; ++k) {
      float x = (float(k) * pitch_cents[d] / 128.0f) / 1200.0f;
      // 256 means unchanged pitch; depth 7 at wave value -128 is -494 cents and gives 192.
      t.plfo_scale[d][k + 128] = int32_t(fpow(2.0f, x) * 256.0f);
    }
    for (int k = 0; k < 256; ++k) {
      float x = (-amp_db[d] * float(k) / 256.0f) / 20.0f;
      t.alfo_scale[d][k] = int32_t(fpow(10.0f, x) * 256.0f);
    }
  }

  // The step is in 1/256 of a wave entry per sample: 172.3 Hz gives 256, one entry each sample.
  for (int f = 0; f < 32; ++f) t.lfo_step[f] = int32_t(lfo_hz[f] * 256.0f / 44100.0f * 256.0f);
}

}  // namespace

const tables& fixed_tables() {
  static const std::unique_ptr<tables> t = [] {
    auto p = std::make_unique<tables>();
    build(*p);
    return p;
  }();
  return *t;
}

void compute_eg(slot& s, const tables& t) {
  // A krs of 15 turns key scaling off. Otherwise octave -2, krs 3 and fnumber 0x200 give -2 + 6 +
  // 1 = 5, and an ar of 31 then makes 67, clamped to 63.
  int r = s.krs() == 15 ? 0 : s.octave() + 2 * s.krs() + ((s.fnumber() >> 9) & 1);
  auto index = [r](int field) {
    int i = r + 2 * field;
    return i < 0 ? 0 : i > 63 ? 63 : i;
  };
  s.attack_rate = t.attack[index(s.ar())];
  s.decay1_rate = t.decay[index(s.d1r())];
  s.decay2_rate = t.decay[index(s.d2r())];
  s.release_rate = t.decay[index(s.rr())];
  // Compared with the top 5 bits of the volume, so dl 0 ends the first decay at once.
  s.decay_level = 31 - s.dl();
  s.hold = s.eghold();
  // The attack starts from level 383, not from 0.
  s.volume = 0x17F0000;
}

void lfo_setup(slot& s, const tables& t, const lfo_waves& w) {
  int32_t step = t.lfo_step[s.lfo_freq()];
  if (s.plfo_depth() != 0) {
    s.plfo.phase_step = step;
    s.plfo.wave = w.pitch[s.plfo_wave()];
    s.plfo.scale = t.plfo_scale[s.plfo_depth()];
  }
  if (s.alfo_depth() != 0) {
    s.alfo.phase_step = step;
    s.alfo.wave = w.amp[s.alfo_wave()];
    s.alfo.scale = t.alfo_scale[s.alfo_depth()];
  }
}

}  // namespace zavo
