// The effects DSP's program interpreter, shared by both boards' copies of
// the sound chip: the state, the decoded program and one run per sample.
// Only the delay ring's memory differs between the boards; it comes in as
// a policy with
//   bool fetch(uint64_t byte_offset, uint16_t& word)  (false: outside)
//   void store(uint64_t byte_offset, uint16_t word)    (ignores outside)
#pragma once
#include <cstdint>

#include "cpu/zavo/zavo_common.h"

namespace zavo {

// One program step with its fields taken apart.
struct dsp_step {
  uint8_t tra, twa, ira, iwa, ewa, shift, ysel, coef, masa;
  bool twt, xsel, iwt, table, mwt, mrd, ewt, adrl, frcl, yrl, negb, zero, bsel, nofl, adreb, nxadr;
};

inline dsp_step decode_step(const uint16_t* s) {
  dsp_step d;
  d.tra = uint8_t((s[0] >> 8) & 0x7F);
  d.twt = s[0] & 0x80;
  d.twa = uint8_t(s[0] & 0x7F);
  d.xsel = s[1] & 0x8000;
  d.ysel = uint8_t((s[1] >> 13) & 3);
  d.ira = uint8_t((s[1] >> 6) & 0x3F);
  d.iwt = s[1] & 0x20;
  d.iwa = uint8_t(s[1] & 0x1F);
  d.table = s[2] & 0x8000;
  d.mwt = s[2] & 0x4000;
  d.mrd = s[2] & 0x2000;
  d.ewt = s[2] & 0x1000;
  d.ewa = uint8_t((s[2] >> 8) & 0xF);
  d.adrl = s[2] & 0x80;
  d.frcl = s[2] & 0x40;
  d.shift = uint8_t((s[2] >> 4) & 3);
  d.yrl = s[2] & 0x08;
  d.negb = s[2] & 0x04;
  d.zero = s[2] & 0x02;
  d.bsel = s[2] & 0x01;
  d.nofl = s[3] & 0x8000;
  d.coef = uint8_t((s[3] >> 9) & 0x3F);
  d.masa = uint8_t((s[3] >> 2) & 0x1F);
  d.adreb = s[3] & 0x02;
  d.nxadr = s[3] & 0x01;
  return d;
}

// The adder's B input: the accumulator or the temp word, negated, or zero.
inline int32_t dsp_b(const dsp_step& d, int32_t acc, int32_t t) {
  if (d.zero) return 0;
  const int32_t b = d.bsel ? acc : t;
  return d.negb ? int32_t(0u - uint32_t(b)) : b;
}

// The multiplier's 13-bit Y input by the step's selector.
inline int32_t dsp_y(const dsp_step& d, int32_t frc, const int16_t* coef, int32_t yr) {
  int32_t y;
  switch (d.ysel) {
    case 0: y = frc; break;
    case 1: y = coef[d.coef] >> 3; break;
    case 2: y = yr >> 11; break;
    default: y = (yr >> 4) & 0xFFF; break;
  }
  return sign13(y);
}

// The accumulator through the shifter: saturated to 24 bits (times 1 or 2),
// or wrapped to 24 bits (times 2 or 1).
inline int32_t dsp_shift(int32_t acc, int shift) {
  switch (shift) {
    case 0: return acc < -0x800000 ? -0x800000 : acc > 0x7FFFFF ? 0x7FFFFF : acc;
    case 1: {
      const int64_t v = int64_t(acc) * 2;
      return v < -0x800000 ? -0x800000 : v > 0x7FFFFF ? 0x7FFFFF : int32_t(v);
    }
    case 2: return sign24(int32_t(uint32_t(acc) << 1));
    default: return sign24(acc);
  }
}

struct dsp_state {
  uint32_t ring_base = 0;       // in 8 KB units
  uint32_t ring_length = 8192;  // words
  int16_t coef[64] = {};
  uint16_t madrs[32] = {};
  uint16_t program[128 * 4] = {};  // write through set_program (or start afterwards)
  int32_t temp[128] = {};
  int32_t mem_in[32] = {};
  uint32_t ring_pos = 0;
  int32_t mix_in[16] = {};
  int16_t exts[2] = {};
  int16_t effect_out[16] = {};
  bool stopped = true;
  int32_t step_count = 0;
  dsp_step steps[128] = {};
  bool dirty = true;  // steps[] is out of date

  // Runs from now on, as far as the last step that is not all zero.
  void start() {
    stopped = false;
    step_count = 0;
    dirty = true;
    for (int i = 127; i >= 0; --i) {
      const uint16_t* s = &program[i * 4];
      if (s[0] | s[1] | s[2] | s[3]) {
        step_count = i + 1;
        break;
      }
    }
  }
  void set_program(uint32_t index, uint16_t v) {
    program[index & 511] = v;
    dirty = true;
  }
  void add_to_mix(int32_t sample, int input) { mix_in[input & 15] = add32(mix_in[input & 15], sample); }
  void refresh_steps() {
    if (!dirty) return;
    for (int i = 0; i < 128; ++i) steps[i] = decode_step(&program[i * 4]);
    dirty = false;
  }
};

// One run of the program: registers start at 0, memory is reached on odd
// steps only, an input address above 49 ends the run on the spot.
template <class Mem>
void dsp_run(dsp_state& st, Mem& mem) {
  if (st.stopped) return;
  st.refresh_steps();
  for (int16_t& o : st.effect_out) o = 0;
  int32_t acc = 0, frc = 0, yr = 0, ar = 0, memval = 0;
  const uint32_t pos = st.ring_pos;
  const int32_t n = st.step_count > 128 ? 128 : st.step_count;
  for (int32_t i = 0; i < n; ++i) {
    const dsp_step& d = st.steps[i];  // nothing below writes the decoded steps

    int32_t inputs;
    if (d.ira < 32)
      inputs = st.mem_in[d.ira];
    else if (d.ira < 48)
      inputs = int32_t(uint32_t(st.mix_in[d.ira - 32]) << 4);
    else if (d.ira < 50)
      inputs = int32_t(uint32_t(int32_t(st.exts[d.ira - 48])) << 8);
    else
      return;  // the rest of this sample's program does not run
    inputs = sign24(inputs);

    if (d.iwt) {
      st.mem_in[d.iwa] = memval;
      if (d.ira == d.iwa) inputs = memval;
    }

    const int32_t t = sign24(st.temp[(d.tra + pos) & 127]);
    const int32_t b = dsp_b(d, acc, t);
    const int32_t x = d.xsel ? inputs : t;
    const int32_t y = dsp_y(d, frc, st.coef, yr);
    if (d.yrl) yr = inputs;
    const int32_t shifted = dsp_shift(acc, d.shift);

    if (d.twt) st.temp[(d.twa + pos) & 127] = shifted;

    if (d.frcl) frc = d.shift == 3 ? (shifted & 0xFFF) : int32_t(uint32_t(shifted) >> 11);

    if ((d.mrd || d.mwt) && (i & 1)) {
      uint32_t addr = uint32_t(st.madrs[d.masa]);
      if (d.adreb) addr += uint32_t(ar) & 0xFFF;
      if (d.nxadr) addr += 1;
      if (!d.table)
        addr = (addr + pos) & (st.ring_length - 1);
      else
        addr &= 0xFFFF;
      const uint64_t o = uint64_t(st.ring_base) * 8192 + 2 * uint64_t(addr);
      if (d.mrd) {
        uint16_t w = 0;
        const bool inside = mem.fetch(o, w);
        memval = d.nofl ? (inside ? int32_t(uint32_t(w) << 8) : 0) : fp16_unpack(inside ? w : 0);
      }
      if (d.mwt) mem.store(o, d.nofl ? uint16_t(uint32_t(shifted) >> 8) : fp16_pack(shifted));
    }

    if (d.adrl) ar = d.shift == 3 ? int32_t(uint32_t(shifted) >> 12) : (inputs >> 16);

    if (d.ewt) st.effect_out[d.ewa] = int16_t(uint16_t(uint32_t(st.effect_out[d.ewa]) + uint32_t(shifted >> 8)));

    const int64_t prod = (int64_t(x) * int64_t(y)) >> 12;
    acc = int32_t(uint32_t(b) + uint32_t(uint64_t(prod)));
  }
  st.ring_pos -= 1;
  for (int32_t& m : st.mix_in) m = 0;
}

}  // namespace zavo
