// One voice's output sample, shared by both boards' copies of the sound
// chip. The sample memory and the noise source differ between the boards
// and come in as a policy with
//   int32_t byte(uint32_t address)   signed 8-bit sample (20-bit address)
//   int32_t word(uint32_t address)   signed 16-bit sample (even address)
//   int32_t noise()                  the next noise sample
//   void bad_source(const slot&)     source 3 was asked for
#pragma once
#include <cstdint>

#include "cpu/zavo/zavo_common.h"

namespace zavo {

// The step through the pitch LFO: its phase moves on and scales the step.
inline uint32_t lfo_step(lfo& p, uint32_t step) {
  p.phase = uint16_t(p.phase + p.phase_step);
  const int32_t w = p.wave[p.phase >> 8];
  return ((step * uint32_t(p.scale[w + 128])) << 4) >> 12;
}

// The two fetched samples weighted by the position's fraction.
inline int32_t interpolate(uint32_t position, int32_t s1, int32_t s2) {
  const int32_t f = int32_t(position & 0xFFF);
  return ((4096 - f) * s1 + f * s2) >> 12;
}

// One output sample on: the position moves by the step, then both loop
// passes, the next position's seeing the direction the first left. With the
// loop start linked, the attack ends when the position passes it.
inline void advance(slot& s, uint32_t step, bool link, int mode, uint32_t ls, uint32_t le) {
  if (s.backwards)
    s.position -= step;
  else
    s.position += step;
  s.next_position = s.position + 4096;
  if (!s.backwards && link && s.state == ATTACK && (s.position >> 12) >= ls) s.state = DECAY1;
  s.position = loop_pass(s, s.position, mode, ls, le);
  s.next_position = loop_pass(s, s.next_position, mode, ls, le);
}

// Sample bit control, then (unless direct) the amplitude LFO and the
// envelope, whose state is looked at before its step.
inline int32_t shape(slot& s, const tables& t, int32_t v, int sb, bool direct, bool alfo) {
  if (sb & 1) v ^= 0x7FFF;
  if (sb & 2) v = int16_t(uint16_t(v ^ 0x8000));
  if (!direct) {
    if (alfo) {
      s.alfo.phase = uint16_t(s.alfo.phase + s.alfo.phase_step);
      v = int32_t(uint32_t(mul32(v, s.alfo.scale[s.alfo.wave[s.alfo.phase >> 8]])) << 4) >> 12;
    }
    const bool attack = s.state == ATTACK;
    const int32_t e = eg_update(s);
    v = attack ? mul32(v, e) >> 12 : mul32(v, t.env[e >> 2]) >> 12;
  }
  return v;
}

// Plays one sample of slot s: pitch LFO, modulation from the sound stack,
// interpolated fetch, position advance and loops, sample bit control,
// amplitude LFO and envelope, and the slot's own stack entry (stack[pos]).
// All integer arithmetic is 32-bit.
template <class Src>
int32_t slot_sample(slot& s, const tables& t, int16_t* stack, uint32_t pos, Src& src) {
  const int ssctl = s.ssctl();
  if (ssctl == 3) {
    src.bad_source(s);
    return 0;
  }

  const uint32_t step = s.plfo_depth() != 0 ? lfo_step(s.plfo, s.step) : s.step;

  const bool pcm8 = s.pcm8();
  uint32_t a1, a2;
  if (pcm8) {
    a1 = s.position >> 12;
    a2 = s.next_position >> 12;
  } else {
    a1 = (s.position >> 11) & ~1u;
    a2 = (s.next_position >> 11) & ~1u;
  }

  if (s.regs[7] != 0) {
    int32_t m = (int32_t(stack[(pos + uint32_t(s.mod_x())) & 63]) + int32_t(stack[(pos + uint32_t(s.mod_y())) & 63])) /
                2;
    m = int32_t(uint32_t(m) << 10) >> (26 - s.mod_level());
    if (!pcm8) m = int32_t(uint32_t(m) << 1);
    a1 += uint32_t(m);
    a2 += uint32_t(m);
  }

  int32_t v = 0;
  if (ssctl == 1) {
    v = src.noise();
  } else if (ssctl == 0) {
    const uint32_t A = s.start_address();
    int32_t s1, s2;
    if (pcm8) {
      s1 = src.byte((A + a1) & 0xFFFFF) * 256;
      s2 = src.byte((A + a2) & 0xFFFFF) * 256;
    } else {
      s1 = src.word((A + a1) & 0xFFFFE);
      s2 = src.word((A + a2) & 0xFFFFE);
    }
    v = interpolate(s.position, s1, s2);
  }

  advance(s, step, s.loop_link(), s.loop_mode(), s.loop_start(), s.loop_end());
  v = shape(s, t, v, s.sbctl(), s.direct(), s.alfo_depth() != 0);

  if (!s.stack_inhibit()) {
    const int tl = s.direct() ? 0 : s.total_level();
    stack[pos & 63] = int16_t(uint16_t(uint32_t(mul32(v, t.left[0xE000 | tl]) >> 13)));
  }
  return v;
}

}  // namespace zavo

namespace zavo {

// True when the slot's samples depend on its own state alone: it plays
// sound RAM or silence and takes no modulation from the sound stack.
inline bool plays_alone(const slot& s) {
  const int ssctl = s.ssctl();
  return (ssctl == 0 || ssctl == 2) && s.regs[7] == 0;
}

// Up to n samples of an active slot that plays alone, one after another,
// exactly as n calls of slot_sample with stack positions pos, pos + 32, ...
// would make them: out[j] takes sample j. Stops after the sample in which the
// slot stops; returns how many it made. [lo, hi] takes in the lowest and
// highest byte of sound RAM read. PCM8: 8-bit samples; FULL: the LFOs, sample
// bit control, a silent source or the direct bit may be on (else none is).
template <bool PCM8, bool FULL, class Src>
int slot_run_as(slot& s, const tables& t, int16_t* stack, uint32_t pos, int n, const Src& memory, int32_t* out,
                uint32_t& lo, uint32_t& hi) {
  slot l = s;        // local copies, which the stores below cannot reach
  Src src = memory;  // (a slot that plays alone takes no noise)
  const bool ram = !FULL || l.ssctl() == 0;
  const bool plfo = FULL && l.plfo_depth() != 0;
  const int sb = FULL ? l.sbctl() : 0;
  const bool direct = FULL && l.direct();
  const bool alfo = FULL && !direct && l.alfo_depth() != 0;
  const bool to_stack = !l.stack_inhibit();
  const int32_t stack_level = t.left[0xE000 | (direct ? 0 : l.total_level())];
  const uint32_t A = l.start_address();
  const bool link = l.loop_link();
  const int mode = l.loop_mode();
  const uint32_t ls = l.loop_start(), le = l.loop_end();
  uint32_t low = lo, high = hi;
  // The slot's stack entries alternate between pos and pos + 32: only the
  // last value of each is stored, after the run (nothing reads them in it).
  int16_t last[2] = {};
  int made = 0;
  while (made < n) {
    const uint32_t step = plfo ? lfo_step(l.plfo, l.step) : l.step;

    int32_t v = 0;
    if (ram) {
      int32_t s1, s2;
      uint32_t b1, b2;
      if (PCM8) {
        b1 = (A + (l.position >> 12)) & 0xFFFFF;
        b2 = (A + (l.next_position >> 12)) & 0xFFFFF;
        s1 = src.byte(b1) * 256;
        s2 = src.byte(b2) * 256;
      } else {
        b1 = (A + ((l.position >> 11) & ~1u)) & 0xFFFFE;
        b2 = (A + ((l.next_position >> 11) & ~1u)) & 0xFFFFE;
        s1 = src.word(b1);
        s2 = src.word(b2);
      }
      const uint32_t bl = b1 < b2 ? b1 : b2, bh = (b1 < b2 ? b2 : b1) + 1;
      low = bl < low ? bl : low;
      high = bh > high ? bh : high;
      v = interpolate(l.position, s1, s2);
    }

    advance(l, step, link, mode, ls, le);
    v = shape(l, t, v, sb, direct, alfo);

    last[made & 1] = int16_t(uint16_t(uint32_t(mul32(v, stack_level) >> 13)));
    out[made++] = v;
    if (!l.active) break;
  }
  if (to_stack)
    for (int j = made > 2 ? made - 2 : 0; j < made; ++j) stack[(pos + 32 * uint32_t(j)) & 63] = last[j & 1];
  lo = low;
  hi = high;
  s = l;
  return made;
}

template <class Src>
int slot_run(slot& s, const tables& t, int16_t* stack, uint32_t pos, int n, Src& src, int32_t* out, uint32_t& lo,
             uint32_t& hi) {
  const bool full = s.ssctl() != 0 || s.plfo_depth() != 0 || s.sbctl() != 0 || s.direct() || s.alfo_depth() != 0;
  if (s.pcm8())
    return full ? slot_run_as<true, true>(s, t, stack, pos, n, src, out, lo, hi)
                : slot_run_as<true, false>(s, t, stack, pos, n, src, out, lo, hi);
  return full ? slot_run_as<false, true>(s, t, stack, pos, n, src, out, lo, hi)
              : slot_run_as<false, false>(s, t, stack, pos, n, src, out, lo, hi);
}

}  // namespace zavo
