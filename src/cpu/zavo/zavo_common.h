// Building blocks of the ZAVO sound chip that do not depend on the board it sits on:
// the tables built from fixed formulas, the voice record, the pitch step,
// the envelope generator, the loop modes and the 16-bit float format of the
// effects DSP's delay ring. Both boards' copies of the chip build on these.
#pragma once
#include <cmath>
#include <cstdint>

namespace zavo {

// pow of two floats, rounded once to float from the double result: the same
// on every machine, where powf may take another path on another processor.
inline float fpow(float a, float b) { return float(std::pow(double(a), double(b))); }

// 32-bit wrapping arithmetic on signed values (no host overflow).
inline int32_t mul32(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
inline int32_t add32(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t sign24(int32_t v) { return int32_t(uint32_t(v) << 8) >> 8; }
inline int32_t sign13(int32_t v) { return int32_t(uint32_t(v) << 19) >> 19; }

// Float to int with truncation; NaN gives 0 and values beyond the range clamp.
inline int32_t trunc_i32(float f) {
  if (!(f == f)) return 0;
  if (f >= 2147483648.0f) return INT32_MAX;
  if (f <= -2147483648.0f) return INT32_MIN;
  return int32_t(f);
}

// The delay ring's 16-bit float format (sign, 4-bit exponent, 11-bit mantissa).
inline uint16_t fp16_pack(int32_t v) {
  const uint32_t u = uint32_t(v);
  const uint32_t t = u ^ (u << 1);
  // Zero bits of t from bit 23 down to the first 1, at most 12.
  const uint32_t e = uint32_t(__builtin_clz((t << 8) | (1u << 19)));
  const uint32_t m = ((u << (e < 11 ? e : 11)) >> 11) & 0x7FF;
  return uint16_t((e << 11) | (((u >> 23) & 1) << 15) | m);
}

inline int32_t fp16_unpack(uint16_t w) {
  const uint32_t s = (w >> 15) & 1;
  const uint32_t e = (w >> 11) & 0xF;
  const uint32_t m = w & 0x7FF;
  const uint32_t b = e > 11 ? s : 1 - s;
  return sign24(int32_t((s << 23) | (b << 22) | (m << 11))) >> (e < 11 ? e : 11);
}

enum eg_state : int32_t { ATTACK = 0, DECAY1 = 1, DECAY2 = 2, RELEASE = 3 };

// Tables that come from fixed formulas; built once per process.
struct tables {
  int32_t env[1024];     // 3/32 dB steps, entry 1023 = 4096
  int32_t left[65536];   // level and pan, index bits: 0-7 attenuation,
  int32_t right[65536];  // 8-11 pan, 12 pan side, 13-15 level
  int32_t attack[64];    // volume change per sample by rate index
  int32_t decay[64];
  int32_t plfo_scale[8][256];  // by depth, indexed by wave value + 128
  int32_t alfo_scale[8][256];  // by depth, indexed by wave value 0-255
  int32_t lfo_step[32];        // phase step by LFO frequency field
};
const tables& fixed_tables();

// LFO wave shapes; the noise shapes draw from the chip's own noise source.
struct lfo_waves {
  int32_t pitch[4][256];
  int32_t amp[4][256];
  // r(i) gives the noise byte for entry i; called 256 times in order.
  template <typename Draw>
  void build(Draw&& r) {
    for (int i = 0; i < 256; ++i) {
      int32_t n = int32_t(r(i) & 0xFF);
      pitch[0][i] = i < 128 ? i : i - 256;
      amp[0][i] = 255 - i;
      pitch[1][i] = i < 128 ? 127 : -128;
      amp[1][i] = i < 128 ? 255 : 0;
      pitch[2][i] = i < 64 ? 2 * i : i < 128 ? 255 - 2 * i : i < 192 ? 256 - 2 * i : 2 * i - 511;
      amp[2][i] = i < 128 ? 255 - 2 * i : 2 * i - 256;
      pitch[3][i] = 128 - n;
      amp[3][i] = n;
    }
  }
};

struct lfo {
  uint16_t phase = 0;
  int32_t phase_step = 0;
  const int32_t* wave = nullptr;   // 256 entries
  const int32_t* scale = nullptr;  // 256 entries
};

// One voice.
struct slot {
  uint16_t regs[16] = {};
  bool backwards = false;
  bool active = false;
  uint32_t position = 0;       // sample index << 12
  uint32_t next_position = 0;  // position + 4096
  uint32_t step = 0;
  int32_t volume = 0;  // level 0-1023 in bits 16-25
  int32_t state = RELEASE;
  int32_t attack_rate = 0, decay1_rate = 0, decay2_rate = 0, release_rate = 0;
  int32_t decay_level = 0;
  int32_t hold = 0;
  lfo plfo, alfo;
  int32_t number = 0;

  // Register fields.
  bool key_on() const { return regs[0] & 0x0800; }
  int sbctl() const { return (regs[0] >> 9) & 3; }
  int ssctl() const { return (regs[0] >> 7) & 3; }
  int loop_mode() const { return (regs[0] >> 5) & 3; }
  bool pcm8() const { return regs[0] & 0x0010; }
  uint32_t start_address() const { return (uint32_t(regs[0] & 0xF) << 16) | regs[1]; }
  uint32_t loop_start() const { return regs[2]; }
  uint32_t loop_end() const { return regs[3]; }
  int d2r() const { return (regs[4] >> 11) & 0x1F; }
  int d1r() const { return (regs[4] >> 6) & 0x1F; }
  int eghold() const { return (regs[4] >> 5) & 1; }
  int ar() const { return regs[4] & 0x1F; }
  bool loop_link() const { return regs[5] & 0x4000; }
  int krs() const { return (regs[5] >> 10) & 0xF; }
  int dl() const { return (regs[5] >> 5) & 0x1F; }
  int rr() const { return regs[5] & 0x1F; }
  bool stack_inhibit() const { return regs[6] & 0x0200; }
  bool direct() const { return regs[6] & 0x0100; }
  int total_level() const { return regs[6] & 0xFF; }
  int mod_level() const { return (regs[7] >> 12) & 0xF; }
  int mod_x() const { return (regs[7] >> 6) & 0x3F; }
  int mod_y() const { return regs[7] & 0x3F; }
  int octave() const { return int((regs[8] >> 11) & 0xF) - ((regs[8] & 0x4000) ? 16 : 0); }
  int fnumber() const { return regs[8] & 0x3FF; }
  int lfo_freq() const { return (regs[9] >> 10) & 0x1F; }
  int plfo_wave() const { return (regs[9] >> 8) & 3; }
  int plfo_depth() const { return (regs[9] >> 5) & 7; }
  int alfo_wave() const { return (regs[9] >> 3) & 3; }
  int alfo_depth() const { return regs[9] & 7; }
  int dsp_input() const { return (regs[10] >> 3) & 0xF; }
  int dsp_level() const { return regs[10] & 7; }
  int effect_level() const { return (regs[11] >> 5) & 7; }
};

// Playback step from the octave and frequency number.
inline uint32_t pitch_step(const slot& s) {
  int o = s.octave();
  uint32_t f = uint32_t(s.fnumber()) + 1024;
  return o >= -2 ? f << (o + 2) : f >> (-o - 2);
}

// Envelope rates at key-on.
void compute_eg(slot& s, const tables& t);

// LFO set-up: a depth of 0 leaves that LFO as it was; phases are kept.
void lfo_setup(slot& s, const tables& t, const lfo_waves& w);

// One envelope step; returns the level times 4 (0-4092) after the change.
inline int32_t eg_update(slot& s) {
  switch (s.state) {
    case ATTACK:
      s.volume += s.attack_rate;
      if (s.volume >= 0x3FF0000) {
        if (!s.loop_link()) s.state = s.decay1_rate >= 0x4000000 ? DECAY2 : DECAY1;
        s.volume = 0x3FF0000;
      }
      if (s.hold) return 4092;
      break;
    case DECAY1:
      s.volume -= s.decay1_rate;
      if (s.volume < 0) s.volume = 0;
      if ((s.volume >> 21) <= s.decay_level) s.state = DECAY2;
      break;
    case DECAY2:
      if (s.d2r() != 0) {
        s.volume -= s.decay2_rate;
        if (s.volume < 0) s.volume = 0;
      }
      break;
    case RELEASE:
      if (s.release_rate >= s.volume) {
        s.volume = 0;
        s.active = false;
        s.regs[0] &= ~0x0800;
      } else {
        s.volume -= s.release_rate;
      }
      break;
    default: break;
  }
  return (s.volume >> 16) << 2;
}

// One loop pass over position p (sample index << 12), with h = p >> 12.
// Returns the new position; may set `backwards` or stop the slot.
// The loop mode, start and end are given (as the slot's registers hold them).
inline uint32_t loop_pass(slot& s, uint32_t p, int mode, uint32_t ls, uint32_t le) {
  uint32_t h = p >> 12;
  uint32_t LS = ls << 12, LE = le << 12;
  bool negative = (p & 0x80000000u) != 0;
  switch (mode) {
    case 0:
      if (h >= ls && h >= le) {
        s.active = false;
        s.regs[0] &= ~0x0800;
      }
      break;
    case 1:
      if (h >= le) p = p - LE + LS;
      break;
    case 2:
      if (h >= ls && !s.backwards) {
        p = LE - (p - LS);
        s.backwards = true;
      } else if ((h < ls || negative) && s.backwards) {
        p = p + LE - LS;
      }
      break;
    case 3:
      if (h >= le) {
        p = 2 * LE - p;
        s.backwards = true;
      } else if ((h < ls || negative) && s.backwards) {
        p = 2 * LS - p;
        s.backwards = false;
      }
      break;
  }
  return p;
}

inline uint32_t loop_pass(slot& s, uint32_t p) { return loop_pass(s, p, s.loop_mode(), s.loop_start(), s.loop_end()); }

}  // namespace zavo
