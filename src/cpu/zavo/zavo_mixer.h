// The ZAVO's voice side that both boards' copies of the chip share: the
// slot register effects and key-on rule, the per-sample mixing of the 32
// slots with the two voice groups and their gains, the compressor on group
// 1, the effect return and the output scaling. What differs between the
// boards (sample memory, noise, the key-on signal, the DSP and its external
// inputs, where the samples go) comes in as callables.
#pragma once
#include <bit>
#include <cstdint>

#include "cpu/zavo/zavo_common.h"

namespace zavo {

// A slot's direct levels (left, right) and its send level into the DSP, as
// the mix takes them from the tables.
struct slot_levels {
  int32_t left, right, send;
  slot_levels(const slot& s, const tables& t) {
    const uint32_t tl = s.direct() ? 0 : uint32_t(s.total_level());
    const uint32_t I = (s.regs[11] & 0xFF00u) | tl;
    const uint32_t S = ((uint32_t(s.dsp_level()) << 13) & 0xFFFF) | tl;
    left = t.left[I];
    right = t.right[I];
    send = t.left[S];
  }
};

// Group gains and the compressor's state.
struct mixer {
  // The compressor's per-sample coefficients, 0.99547511 and 0.99990928.
  static constexpr float FX_ATTACK = std::bit_cast<float>(0x3F7ED775u);
  static constexpr float FX_RELEASE = std::bit_cast<float>(0x3F7FFA0Eu);

  float group_gain[2] = {1.0f, 1.0f};
  bool gains_in_use = false;  // some gain is not 1.0
  float comp_level = 0.0f;
  float comp_gain = 1.0f;
  uint8_t group[32] = {};       // group at the slot's last key-on
  uint8_t next_group[32] = {};  // group the slot takes at its next key-on

  // Group 0 or 1; with both gains at 1.0 the compressor starts afresh.
  void set_gain(int g, float gain) {
    group_gain[g & 1] = gain;
    gains_in_use = !(group_gain[0] == 1.0f && group_gain[1] == 1.0f);
    if (!gains_in_use) {
      comp_level = 0.0f;
      comp_gain = 1.0f;
    }
  }

  // What group 1 sent this sample, before its gain: the compressor's input.
  struct fx_sums {
    int32_t left = 0, right = 0, dsp = 0;
  };

  // One sample of the 32 slots: each active slot's sample (voice(slot&)),
  // scaled by its group's gain when gains are in use, into the DSP's mixer
  // input (send(value, input, level)) and the direct outputs. The stack
  // position advances once per slot, active or not.
  template <class Voice, class Send>
  fx_sums mix_slots(slot* slots, const tables& t, uint8_t& stack_pos, Voice&& voice, Send&& send, int32_t& left,
                    int32_t& right) {
    fx_sums fx;
    for (int k = 0; k < 32; ++k) {
      slot& s = slots[k];
      if (s.active) {
        int32_t x = voice(s);
        const uint32_t tl = s.direct() ? 0 : uint32_t(s.total_level());
        const uint32_t I = (s.regs[11] & 0xFF00u) | tl;
        const uint32_t S = ((uint32_t(s.dsp_level()) << 13) & 0xFFFF) | tl;
        if (gains_in_use) {
          if (group[k] == 1) {
            fx.left = add32(fx.left, mul32(x, t.left[I]) >> 12);
            fx.right = add32(fx.right, mul32(x, t.right[I]) >> 12);
            fx.dsp = add32(fx.dsp, mul32(x, t.left[S]) >> 10);
            x = trunc_i32(float(x) * (group_gain[1] * comp_gain));
          } else {
            x = trunc_i32(float(x) * group_gain[0]);
          }
        }
        send(mul32(x, t.left[S]) >> 10, s.dsp_input(), s.dsp_level());
        left = add32(left, mul32(x, t.left[I]) >> 12);
        right = add32(right, mul32(x, t.right[I]) >> 12);
      }
      stack_pos = uint8_t((stack_pos + 1) & 63);
    }
    return fx;
  }

  // The compressor of group 1, after the sample's DSP run; the new gain
  // applies from the next sample.
  void compress(const fx_sums& fx) {
    const float eL = float(fx.left >> 2) * (1.0f / 32768.0f);
    const float eR = float(fx.right >> 2) * (1.0f / 32768.0f);
    const float eD = float(fx.dsp) * (1.0f / 131072.0f);
    const float power = 0.5f * (eL * eL + eR * eR) + 0.3f * (eD * eD);
    const float c = power > comp_level ? FX_ATTACK : FX_RELEASE;
    comp_level = comp_level * c + power * (1.0f - c);
    comp_gain = comp_level > 0.0015849f ? fpow(comp_level / 0.0015849f, -0.3333333f) : 1.0f;
  }
};

// The DSP's 16 outputs back into the mix, each by slot k's effect level
// and pan (word 11, bits 0-7), when that level is not 0.
inline void effect_return(const slot* slots, const int16_t* effect_out, const tables& t, int32_t& left,
                          int32_t& right) {
  for (int k = 0; k < 16; ++k) {
    const uint32_t e = slots[k].regs[11] & 0xFF;
    if ((e >> 5) & 7) {
      const int32_t o = effect_out[k];
      left = add32(left, mul32(o, t.left[e << 8]) >> 12);
      right = add32(right, mul32(o, t.right[e << 8]) >> 12);
    }
  }
}

// One output side as a float: 18-bit scaling, or 16-bit from the sum >> 2.
inline float output_sample(int32_t v, bool out18) {
  if (out18) return float(v < -0x20000 ? -0x20000 : v > 0x1FFFF ? 0x1FFFF : v) * (1.0f / 131072.0f);
  const int32_t w = v >> 2;
  return float(w < -0x8000 ? -0x8000 : w > 0x7FFF ? 0x7FFF : w) * (1.0f / 32768.0f);
}

// The monitor word of a slot: play position bits 12-15 in bits 7-10, the
// envelope state in bits 5-6, 31 - the top 5 bits of the level in bits 0-4.
inline uint16_t monitor_word(const slot& s) {
  return uint16_t((((s.position >> 24) & 0xF) << 7) | ((uint32_t(s.state) & 3) << 5) |
                  (31 - ((s.volume >> 21) & 0x1F)));
}

// Key-on: the slot takes its next group, on_start(slot) runs (the board's
// key-on signal, if any), then the slot starts from its first sample.
template <class OnStart>
void start_slot(slot& s, mixer& m, const tables& t, const lfo_waves& w, OnStart&& on_start) {
  m.group[s.number & 31] = m.next_group[s.number & 31];
  on_start(s);
  s.active = true;
  s.position = 0;
  s.next_position = 4096;
  s.step = pitch_step(s);
  compute_eg(s, t);
  s.volume = 0x17F0000;
  s.state = ATTACK;
  s.backwards = false;
  lfo_setup(s, t, w);
}

// What a write of word `offset` (byte offset in the slot) of slot n does
// after the word is stored. A key-execute write starts every keyed slot in
// release and releases every slot whose key is off; a slot keyed and
// playing is not restarted.
template <class OnStart>
void slot_reg_written(slot* slots, int n, uint32_t offset, mixer& m, const tables& t, const lfo_waves& w,
                      OnStart&& on_start) {
  slot& s = slots[n & 31];
  switch (offset & 0x1E) {
    case 0x00:
      if (s.regs[0] & 0x1000) {
        for (int k = 0; k < 32; ++k) {
          slot& o = slots[k];
          if (o.key_on() && o.state == RELEASE) start_slot(o, m, t, w, on_start);
          if (!o.key_on()) o.state = RELEASE;
        }
        s.regs[0] &= ~0x1000;
      }
      break;
    case 0x0A:
      s.release_rate = t.decay[2 * s.rr()];
      s.decay_level = 31 - s.dl();
      break;
    case 0x10: s.step = pitch_step(s); break;
    case 0x12: lfo_setup(s, t, w); break;
    default: break;
  }
}

}  // namespace zavo
