/*
 * Emulates a sound device with 32 voices, an effects program, three timers, a MIDI port and a DMA
 * unit, all driven through one register space. Each outside register access first calls update(),
 * which makes the samples due so far, so a register change never reaches back into earlier sound.
 * Samples come from voices_in_runs where order cannot matter and from plain_samples otherwise, and
 * both append left and right to buffer_. The host's clock calls come in through timer_fired.
 * Timers and MIDI input leave bits in common register 0x420, which CheckPendingIRQ turns into
 * interrupt levels.
 */
#include "tesk2/zavo/zavo.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/tarv.h"
#include "cpu/zavo/zavo_voice.h"

namespace {

// At this scale 64 bits hold only about 18 seconds, which is why timer_setup works out its delay
// in 128 bits.
constexpr uint64_t ATTO = 1000000000000000000ull;
constexpr uint64_t US = 1000000000000ull;  // one microsecond in attoseconds

bool env_begins_with_1(const char* name) {
  const char* v = std::getenv(name);
  return v && v[0] == '1';
}

// The environment is read once, on the first call; changing the variable later has no effect.
bool timer_tarv() {
  static const bool on = env_begins_with_1("ZK2_ZAVO_TIMER_TARV");
  return on;
}

template <typename... A>
void log_line(const char* format, const A&... a) {
  if (!tarv_log_enabled()) return;
  std::string s = tarv_format(format, a...);
  std::fputs(s.c_str(), stderr);
}

}  // namespace

// A null ram gets size 0 whatever ram_bytes says, so the bounds checks against ram_size_ turn
// accesses away.
zavo_device::zavo_device(uint32_t clock, uint16_t* ram, uint32_t ram_bytes, const host& h)
    : host_(h), clock_(clock), ram_(ram), ram_size_(ram ? ram_bytes : 0), t_(zavo::fixed_tables()) {
  madrs_mirror_ = env_begins_with_1("ZK2_ZAVO_MADRS_MIRROR");
  dsp_.ram = ram_;
  dsp_.ram_size = ram_size_;
  init();
}

void zavo_device::init() {
  dsp_.Init();
  in_w_ = in_r_ = out_w_ = out_r_ = 0;
  level_midi_ = level_dma_ = level_cpu_ = level_ta_ = level_tbc_ = 0;
  for (int i = 0; i < 32; ++i) {
    ZAVO_SLOT& s = slots_[i];
    s = ZAVO_SLOT();
    s.number = i;
    s.active = false;
    s.state = zavo::RELEASE;
  }
  LFO_Init();
  // Until a slot's LFO is set up its tables point somewhere harmless.
  for (ZAVO_SLOT& s : slots_) {
    s.plfo.wave = waves_.pitch[0];
    s.plfo.scale = t_.plfo_scale[0];
    s.alfo.wave = waves_.amp[0];
    s.alfo.scale = t_.alfo_scale[0];
  }
  common(0x420) = 0;
  // 0xFFFF marks a timer as expired. Until timer_setup gives it another value, a write to 0x422
  // puts its pending bit back, so after init all three bits (0x1C0) return.
  for (int32_t& c : counter_) c = 0xFFFF;
}

void zavo_device::LFO_Init() {
  waves_.build([this](int) { return (next_noise() >> 16) & 0xFF; });
}

// ---------------------------------------------------------------- access

uint16_t zavo_device::read(uint32_t index) {
  update();
  if (index >= 0x800) return 0;
  return reg_read(index << 1);
}

// The index counts 16-bit words while the register functions take byte addresses. Set bits of the
// mask choose what is replaced: data 0x1234 with mask 0x00FF over 0xABCD stores 0xAB34. The old
// value comes through reg_read, so a register's read action runs on a write as well.
void zavo_device::write(uint32_t index, uint16_t data, uint16_t mask) {
  update();
  if (index >= 0x800) return;
  uint32_t a = index << 1;
  uint16_t old = reg_read(a);
  reg_write(a, uint16_t((data & mask) | (old & ~mask)));
}

uint16_t zavo_device::reg_read(uint32_t a) {
  a &= ~1u;
  if (a >= 0x1000) return 0;
  // Each slot has 32 bytes of registers: address 0x2A is slot 1, word 5.
  if (a < 0x400) return slots_[a >> 5].regs[(a & 0x1F) >> 1];
  if (a < 0x430) {
    common_read_action(a);
    return common(a);
  }
  if (a < 0x600) return 0;
  if (a < 0x700) return uint16_t(stack_[(a - 0x600) >> 1]);
  if (a < 0x780) return uint16_t(dsp_.coef[(a - 0x700) >> 1]);
  if (a < 0x7C0) return dsp_.madrs[(a - 0x780) >> 1];
  if (a < 0x800) return madrs_mirror_ ? dsp_.madrs[(a - 0x7C0) >> 1] : madrs_shadow_[(a - 0x7C0) >> 1];
  if (a < 0xC00) return dsp_.program[(a - 0x800) >> 1];
  // These values are wider than a register, so each takes two words, upper half first: 0xC06 reads
  // the lower half of temp[1]. From 0xC00 up reg_write has no branch, so writes there are dropped.
  auto half = [a](int32_t v) { return uint16_t((a & 2) ? uint32_t(v) : uint32_t(v) >> 16); };
  if (a < 0xE00) return half(dsp_.temp[(a & 0x1FC) >> 2]);
  if (a < 0xE80) return half(dsp_.mem_in[(a & 0x7C) >> 2]);
  if (a < 0xEC0) return half(dsp_.mix_in[(a & 0x3C) >> 2]);
  if (a < 0xEE0) return uint16_t(dsp_.effect_out[(a - 0xEC0) >> 1]);
  tarv_log("ZAVO Reading from EXTS register %08x\n", int32_t(a));
  if (a < 0xEE4) return uint16_t(dsp_.exts[(a - 0xEE0) >> 1]);
  return 0;
}

void zavo_device::reg_write(uint32_t a, uint16_t v) {
  a &= ~1u;
  if (a >= 0x1000) return;
  if (a < 0x400) {
    slots_[a >> 5].regs[(a & 0x1F) >> 1] = v;
    UpdateSlotReg(int(a >> 5), a & 0x1F);
  } else if (a < 0x430) {
    // A write can only add bit 0x20 here; zeros written clear nothing. Pending bits leave 0x420
    // through a write to 0x422.
    if (a == 0x420 || a == 0x42E)
      common(a) |= v & 0x20;
    else
      common(a) = v;
    common_write_action(a, v);
  } else if (a < 0x600) {
  } else if (a < 0x700) {
    stack_[(a - 0x600) >> 1] = int16_t(v);
  } else if (a < 0x780) {
    dsp_.coef[(a - 0x700) >> 1] = int16_t(v);
  } else if (a < 0x7C0) {
    dsp_.madrs[(a - 0x780) >> 1] = v;
  } else if (a < 0x800) {
    madrs_shadow_[(a - 0x7C0) >> 1] = v;
    if (madrs_mirror_) dsp_.madrs[(a - 0x7C0) >> 1] = v;
  } else if (a < 0xC00) {
    dsp_.set_program((a - 0x800) >> 1, v);
    // Writing this one word starts the effects program, whatever the value written.
    if (a == 0xBF0) dsp_.Start();
  }
}

// Refreshes the stored word just before reg_read returns it. Reading 0x404 is not neutral: it
// takes a byte from the MIDI input queue.
void zavo_device::common_read_action(uint32_t a) {
  switch (a) {
    case 0x404: common(a) = midi_in_read(); break;
    case 0x408: common(a) = monitor_; break;
    case 0x42A: common(a) = second_enable_; break;
    case 0x42C: common(a) = second_pending_; break;
    default: break;
  }
}

void zavo_device::common_write_action(uint32_t a, uint16_t v) {
  // With no interrupt callback the timer and interrupt registers are plain storage: values read
  // back, but no timer starts and no level changes.
  if (a >= 0x418 && a <= 0x428 && !host_.interrupt) return;
  switch (a) {
    case 0x400: master_level_ = float(v & 0xF) / 15.0f; break;
    case 0x402:
      // The length runs from 8192 to 65536 in four steps: 0x0185 gives 65536 with base 5.
      dsp_.ring_length = 8192u << ((v >> 7) & 3);
      dsp_.ring_base = v & 0x3F;
      break;
    case 0x406: midi_out_write(uint8_t(v)); break;
    case 0x408: monitor_slot_ = uint8_t(v >> 11); break;
    // The 20-bit memory address is split over two registers, and each write keeps the other's
    // part. 0x3456 here and then 0x2700 to 0x414 give dmea_ 0x23456 and drga_ 0x700.
    case 0x412: dmea_ = (dmea_ & 0xF0000) | (v & 0xFFFE); break;
    case 0x414:
      dmea_ = (dmea_ & 0xFFFE) | (uint32_t(v >> 12) << 16);
      drga_ = v & 0xFFE;
      break;
    case 0x416:
      // Bit 0x1000 runs the whole transfer inside this write, so both addresses have to be set
      // before it. The length is in bytes and even.
      dtlg_ = v & 0xFFE;
      ddir_ = v & 0x2000;
      dgate_ = v & 0x4000;
      // A transfer that writes this register does not start another one.
      if ((v & 0x1000) && !dma_running_) exec_dma();
      break;
    case 0x418:
    case 0x41A:
    case 0x41C: timer_setup(int(a - 0x418) >> 1, v); break;
    case 0x41E: CheckPendingIRQ(); break;
    case 0x420:
      if (common(0x41E) & common(0x420) & 0x20) CheckPendingIRQ();
      break;
    case 0x422: {
      // An expired timer stays pending until its register is written again, so its bit is put back
      // below. That happens after ResetInterrupts has made its check, so this write does not raise
      // the interrupt again for a bit it cleared.
      common(0x420) &= ~v;
      ResetInterrupts(v);
      for (int n = 0; n < 3; ++n)
        if (counter_[n] == 0xFFFF) common(0x420) |= uint16_t(0x40 << n);
      break;
    }
    case 0x424:
    case 0x426:
    case 0x428: update_levels(); break;
    case 0x42A: second_enable_ = v; break;
    case 0x42C:
      if (v & 0x20) second_pending_ |= 0x20;
      break;
    case 0x42E: second_pending_ &= ~common(0x42E); break;
    default: break;
  }
}

// ---------------------------------------------------------------- voices

void zavo_device::set_group_gain(int group, float gain) {
  if (group != 0 && group != 1) return;
  mix_.set_gain(group, gain);
}

void zavo_device::UpdateSlotReg(int n, uint32_t offset) {
  zavo::slot_reg_written(slots_, n, offset, mix_, t_, waves_, [](ZAVO_SLOT&) {});
}

void zavo_device::ram_source::bad_source(const ZAVO_SLOT& v) const {
  tarv_log("ZAVO: Invaild SSCTL setting at slot %02x\n", v.number);
}

int32_t zavo_device::UpdateSlot(ZAVO_SLOT& s) {
  ram_source src{*this};
  return zavo::slot_sample(s, t_, stack_, stack_pos_, src);
}

void zavo_device::DoMasterSamples(int64_t count) {
  const bool out18 = common(0x400) & 0x100;
  buffer_.reserve(buffer_.size() + size_t(count) * 2);
  bool quiet = dsp_.stopped;
  for (int k = 0; k < 32 && quiet; ++k) quiet = !slots_[k].active;
  if (quiet && count > 0) {
    // No voice plays and the effects program is stopped: every sample of
    // the batch is the same (the effect return of the held outputs), and
    // only the slots' stack position and the compressor move on.
    int32_t left = 0, right = 0;
    zavo::effect_return(slots_, dsp_.effect_out, t_, left, right);
    // Each sample moves the position by 32 in a ring of 64, so two samples cancel out and only an
    // odd count shows: 5 samples move it by 32, 4 by nothing.
    stack_pos_ = uint8_t((stack_pos_ + 32 * (count & 1)) & 63);
    if (mix_.gains_in_use)
      for (int64_t n = 0; n < count; ++n) mix_.compress({});
    dsp_.exts[0] = dsp_.exts[1] = 0;
    const float l = zavo::output_sample(left, out18), r = zavo::output_sample(right, out18);
    for (int64_t n = 0; n < count; ++n) {
      buffer_.push_back(l);
      buffer_.push_back(r);
    }
    return;
  }
  // voices_in_runs either makes all n samples or returns false with the voices and the stack as
  // they were, so plain_samples can then make the same n from the same state.
  for (int64_t done = 0; done < count;) {
    const int n = int(count - done < voice_run ? count - done : voice_run);
    // A few samples are cheaper made in turn than set up for runs.
    if (n < 16 || !voice_runs_ || !voices_in_runs(n, out18)) plain_samples(n, out18);
    done += n;
  }
}

// The reference order for one sample: all voices are mixed and sent, the effects program steps,
// and only then are its outputs mixed in. The compressor takes this sample's sums after the
// mixing, so its new gain first counts for the next sample. voices_in_runs has to give the same
// result, so a change here needs its match there.
void zavo_device::plain_samples(int count, bool out18) {
  auto voice = [this](ZAVO_SLOT& s) { return UpdateSlot(s); };
  auto send = [this](int32_t v, int input, int level) { dsp_.SetSample(v, input, level); };
  for (int n = 0; n < count; ++n) {
    int32_t left = 0, right = 0;
    const zavo::mixer::fx_sums fx = mix_.mix_slots(slots_, t_, stack_pos_, voice, send, left, right);
    dsp_.Step();
    if (mix_.gains_in_use) mix_.compress(fx);
    zavo::effect_return(slots_, dsp_.effect_out, t_, left, right);
    dsp_.exts[0] = dsp_.exts[1] = 0;
    buffer_.push_back(zavo::output_sample(left, out18));
    buffer_.push_back(zavo::output_sample(right, out18));
  }
}

// Each voice plays its n samples in one run, into per-sample sums, before
// the effects program runs sample by sample. The sums are wrapping integer
// adds, so their order does not matter. With group gains, the compressor's
// gain for each sample comes first from group 1's sums before the gains
// (which the gain does not change). What order does matter for is left to
// plain_samples: a voice that reads noise or the sound stack, and a voice
// that reads sound RAM the effects program may write in the meantime (found
// after the runs, which are then undone).
bool zavo_device::voices_in_runs(int n, bool out18) {
  for (const ZAVO_SLOT& s : slots_)
    if (s.active && !zavo::plays_alone(s)) return false;

  // Where the effects program may write sound RAM: [wlo, whi).
  uint64_t wlo = 0, whi = 0;
  if (!dsp_.stopped) {
    dsp_.refresh_steps();
    const int32_t steps = dsp_.step_count > 128 ? 128 : dsp_.step_count;
    bool writes = false, table = false;
    for (int32_t i = 1; i < steps; i += 2)
      if (dsp_.steps[i].mwt) {
        writes = true;
        table |= dsp_.steps[i].table;
      }
    if (writes) {
      // The range is in bytes, while ring_length counts words. Base 2 with length 8192 gives
      // [0x4000, 0x8000); a table write widens it to end at 0x24000. The slots and stack are saved
      // only in this branch, because without writes nothing can be undone.
      wlo = uint64_t(dsp_.ring_base) * 8192;
      const uint64_t ring = 2 * uint64_t(dsp_.ring_length);
      whi = wlo + (table && ring < 0x20000 ? 0x20000 : ring);
      std::copy(std::begin(slots_), std::end(slots_), std::begin(saved_slots_));
      std::copy(stack_, stack_ + 64, saved_stack_);
    }
  }

  int32_t xs[32][voice_run];
  int made[32] = {};
  // Start values for an empty range: if no voice reads sound RAM, lo stays above whi and the
  // overlap test below fails.
  uint32_t lo = UINT32_MAX, hi = 0;
  ram_source src{*this};
  for (int k = 0; k < 32; ++k)
    if (slots_[k].active)
      made[k] = zavo::slot_run(slots_[k], t_, stack_, stack_pos_ + uint32_t(k), n, src, xs[k], lo, hi);
  // lo and hi span the reads of all voices together, so voices on either side of the written area
  // count as an overlap too. That costs speed, not correctness.
  if (whi > wlo && lo < whi && hi >= wlo) {
    std::copy(std::begin(saved_slots_), std::end(saved_slots_), std::begin(slots_));
    std::copy(saved_stack_, saved_stack_ + 64, stack_);
    return false;
  }
  // Moved only once the runs are certain to stand, so returning false leaves it untouched.
  stack_pos_ = uint8_t((stack_pos_ + 32 * uint32_t(n)) & 63);
  samples_in_runs_ += uint64_t(n);

  // With gains: group 1's sums before its gain, then the compressor's gain
  // in force at each sample (it follows the sums of the sample before).
  float gain1[voice_run];
  if (mix_.gains_in_use) {
    int32_t fl[voice_run] = {}, fr[voice_run] = {}, fd[voice_run] = {};
    for (int k = 0; k < 32; ++k) {
      if (!made[k] || mix_.group[k] != 1) continue;
      const zavo::slot_levels lv(slots_[k], t_);
      const int32_t ll = lv.left, rl = lv.right, sl = lv.send;
      for (int j = 0; j < made[k]; ++j) {
        fl[j] = zavo::add32(fl[j], zavo::mul32(xs[k][j], ll) >> 12);
        fr[j] = zavo::add32(fr[j], zavo::mul32(xs[k][j], rl) >> 12);
        fd[j] = zavo::add32(fd[j], zavo::mul32(xs[k][j], sl) >> 10);
      }
    }
    for (int j = 0; j < n; ++j) {
      // Stored before compress takes sample j's sums, so those sums first affect sample j + 1, as
      // in plain_samples.
      gain1[j] = mix_.group_gain[1] * mix_.comp_gain;
      mix_.compress({fl[j], fr[j], fd[j]});
    }
  }

  int32_t left[voice_run] = {}, right[voice_run] = {};
  int32_t sends[16][voice_run];
  uint32_t inputs = 0;
  for (int k = 0; k < 32; ++k) {
    if (!made[k]) continue;
    const ZAVO_SLOT& s = slots_[k];
    int32_t* x = xs[k];
    // Gains are applied and truncated to integers before the slot levels multiply in. Swapping the
    // two would round differently.
    if (mix_.gains_in_use) {
      if (mix_.group[k] == 1)
        for (int j = 0; j < made[k]; ++j) x[j] = zavo::trunc_i32(float(x[j]) * gain1[j]);
      else
        for (int j = 0; j < made[k]; ++j) x[j] = zavo::trunc_i32(float(x[j]) * mix_.group_gain[0]);
    }
    const zavo::slot_levels lv(s, t_);
    const int32_t ll = lv.left, rl = lv.right, sl = lv.send;
    const int in = s.dsp_input();
    int32_t* send = sends[in];
    // The sums of an input are cleared when the first voice sends to it. Inputs without a bit in
    // the mask hold garbage and are skipped later.
    if (!(inputs & (1u << in))) {
      inputs |= 1u << in;
      std::fill(send, send + n, 0);
    }
    for (int j = 0; j < made[k]; ++j) {
      send[j] = zavo::add32(send[j], zavo::mul32(x[j], sl) >> 10);
      left[j] = zavo::add32(left[j], zavo::mul32(x[j], ll) >> 12);
      right[j] = zavo::add32(right[j], zavo::mul32(x[j], rl) >> 12);
    }
  }

  // The effect returns that are on, as effect_return finds them.
  struct effect {
    int k;
    int32_t left, right;
  } effects[16];
  int returns = 0;
  for (int k = 0; k < 16; ++k) {
    const uint32_t e = slots_[k].regs[11] & 0xFF;
    // Bits 5 to 7 at zero mean the return is off: 0x1F is skipped, while 0xE0 is kept and looks up
    // entry 0xE000.
    if ((e >> 5) & 7) effects[returns++] = {k, t_.left[e << 8], t_.right[e << 8]};
  }
  for (int j = 0; j < n; ++j) {
    // Visits the set bits from the lowest up, dropping one each turn: 0b10100 gives input 2, then
    // 4.
    for (uint32_t m = inputs; m; m &= m - 1) {
      const int in = std::countr_zero(m);
      dsp_.mix_in[in] = zavo::add32(dsp_.mix_in[in], sends[in][j]);
    }
    dsp_.Step();
    int32_t l = left[j], r = right[j];
    for (int i = 0; i < returns; ++i) {
      const int32_t o = dsp_.effect_out[effects[i].k];
      l = zavo::add32(l, zavo::mul32(o, effects[i].left) >> 12);
      r = zavo::add32(r, zavo::mul32(o, effects[i].right) >> 12);
    }
    dsp_.exts[0] = dsp_.exts[1] = 0;
    buffer_.push_back(zavo::output_sample(l, out18));
    buffer_.push_back(zavo::output_sample(r, out18));
  }
  return true;
}

void zavo_device::update_monitor() { monitor_ = zavo::monitor_word(slots_[monitor_slot_ & 31]); }

// Makes every sample up to and including number due: with 98 made and due at 100 it makes three
// and leaves samples_made_ at 101. When more than max_batch are owed, the oldest are dropped
// unmade. busy_ turns away a nested call while samples are being made.
void zavo_device::update() {
  if (busy_) return;
  if (host_.at_time_zero()) return;
  const uint64_t due = host_.sample_count();
  if (due < samples_made_) return;
  if (due - samples_made_ >= max_batch) samples_made_ = due + 1 - max_batch;
  const int n = int(due + 1 - samples_made_);
  busy_ = true;
  DoMasterSamples(n);
  update_monitor();
  samples_made_ = due + 1;
  busy_ = false;
}

// Counts the samples up to now as made without making them: the voices do not advance and nothing
// enters buffer_.
void zavo_device::skip_to_now() {
  if (!host_.at_time_zero()) samples_made_ = host_.sample_count() + 1;
}

// ---------------------------------------------------------------- interrupts

void zavo_device::update_levels() {
  auto lv = [this](int b) {
    return int32_t(((common(0x424) >> b) & 1) | (((common(0x426) >> b) & 1) << 1) | (((common(0x428) >> b) & 1) << 2));
  };
  level_midi_ = lv(3);
  level_dma_ = lv(4);
  level_cpu_ = lv(5);
  level_ta_ = lv(6);
  level_tbc_ = lv(7);
}

// The MIDI bit is set again for as long as bytes wait in the queue. The order of the tests is the
// priority, regardless of the levels: with 0x48 pending and enabled, the first timer's level goes
// out and MIDI waits. With nothing pending the host is not called at all.
void zavo_device::CheckPendingIRQ() {
  uint16_t& p = common(0x420);
  if (in_w_ != in_r_)
    p |= 8;
  else if (p == 0)
    return;
  const uint16_t ep = common(0x41E) & p;
  if (ep & 0x20)
    irq(level_cpu_, 1);
  else if (ep & 0x40)
    irq(level_ta_, 1);
  else if (ep & 0x180)
    irq(level_tbc_, 1);
  else if (ep & 0x08)
    irq(level_midi_, 1);
  else
    irq(0, 0);
}

// Lowers the levels of the sources named in v; the closing check then raises whatever is still
// pending and enabled.
void zavo_device::ResetInterrupts(uint16_t v) {
  if (v & 0x40) irq(level_ta_, 0);
  if (v & 0x180) irq(level_tbc_, 0);
  if (v & 0x20) {
    common(0x420) &= ~0x20;
    irq(level_cpu_, 0);
  }
  if (v & 0x08) irq(level_midi_, 0);
  CheckPendingIRQ();
}

// ---------------------------------------------------------------- timers

void zavo_device::timer_setup(int n, uint16_t v) {
  const uint32_t pre = (v >> 8) & 7;
  prescale_[n] = 1 << pre;
  counter_[n] = (uint32_t(v) << 8) & 0xFFFF;
  if ((v & 0xFF) == 0xFF) return;
  if (clock_ == 0) return;
  const uint64_t s = (uint64_t(255 - (v & 0xFF)) << pre) + (timer_tarv() ? 0 : 1);
  const uint64_t clocks = s * 512;
  // ATTO / clock_ is truncated, so whole seconds are taken out first; the error stays below clock_
  // attoseconds however long the delay is.
  const uint64_t q = clocks / clock_, r = clocks % clock_;
  const u128 delay = u128(q) * ATTO + u128(r) * (ATTO / clock_);
  host_.timer(n, delay, 0);
}

// The timer does not start again by itself; that takes another write to its register, whose low
// byte now reads 0xFF with the upper byte kept.
void zavo_device::timer_expired(int n) {
  counter_[n] = 0xFFFF;
  common(0x420) |= uint16_t(0x40 << n);
  uint16_t& r = common(0x418 + 2 * uint32_t(n));
  r = uint16_t((r & 0xFF00) | 0xFF);
  CheckPendingIRQ();
  if (n == 0) second_pending_ |= 0x40;
}

void zavo_device::timer_fired(int n) {
  switch (n) {
    case 0:
    case 1:
    case 2: timer_expired(n); break;
    case 3: receive_clock(); break;
    case 4: transmit_clock(); break;
    default: break;
  }
}

// ---------------------------------------------------------------- MIDI port

uint16_t zavo_device::midi_in_read() {
  const uint16_t value = uint16_t((common(0x404) & 0xFF00) | in_fifo_[in_r_]);
  log_line("Read %x from ZAVO MIDI\n", uint32_t(value));
  if (in_w_ != in_r_) in_r_ = (in_r_ + 1) & 31;
  if (in_w_ == in_r_) {
    irq(level_midi_, 0);
    common(0x420) &= ~8;
  }
  return value;
}

void zavo_device::fifo_in(uint8_t b) {
  in_fifo_[in_w_] = b;
  // Equal indices mean empty, so this ring of 32 can show at most 31 waiting bytes.
  in_w_ = (in_w_ + 1) & 31;
  CheckPendingIRQ();
}

void zavo_device::midi_in_byte(uint32_t byte) {
  if (std::getenv("ZK2_SND_LOG")) std::fprintf(stderr, "ZAVO MIDI in %02x\n", unsigned(byte & 0xFF));
  fifo_in(uint8_t(byte));
}

// Watches for the fall from high to low that begins a byte. From then on receive_clock does the
// sampling and this only keeps the current level. The first clock comes 32 microseconds after the
// fall, then one every 16.
void zavo_device::rx_w(int level) {
  rx_line_ = level ? 1 : 0;
  if (rx_sync_) return;
  const bool prev = rx_shift_ & 0x8000;
  rx_shift_ = uint16_t((rx_line_ << 15) | (rx_shift_ >> 1));
  if (rx_waiting_ && rx_line_ == 0 && prev) {
    rx_sync_ = true;
    rx_waiting_ = false;
    rx_bits_ = 0;
    host_.timer(3, 32 * US, 16 * US);
  }
}

void zavo_device::receive_clock() {
  if (!rx_sync_) return;
  const int old = rx_phase_;
  rx_phase_ ^= 1;
  // Every second clock takes a bit, one per 32 microseconds. Starting from phase 0, the first
  // sample falls 48 microseconds after the start edge, in the middle of the first data bit.
  if (!(old == 1 && rx_phase_ == 0)) return;
  rx_shift_ = uint16_t((rx_line_ << 15) | (rx_shift_ >> 1));
  if (++rx_bits_ < 9) return;
  host_.timer(3, 0, 0);
  rx_sync_ = false;
  rx_waiting_ = true;
  // New bits enter at bit 15, so after nine samples the stop bit is there and the data lies in
  // bits 7 to 14, first received lowest.
  const uint8_t b = uint8_t(rx_shift_ >> 7);
  if (std::getenv("ZK2_SND_LOG")) std::fprintf(stderr, "ZAVO MIDI in %02x\n", unsigned(b));
  fifo_in(b);
}

void zavo_device::midi_out_write(uint8_t d) {
  // A byte stays queued until its stop bit has gone out, so equal indices mean the transmitter is
  // idle and must be started here.
  if (out_w_ == out_r_) transmit_register_setup(d);
  out_fifo_[out_w_] = d;
  out_w_ = (out_w_ + 1) & 31;
}

void zavo_device::transmit_register_setup(uint8_t d) {
  host_.timer(4, 16 * US, 16 * US);
  // Bits leave from the lowest up: 0x90 becomes 0x320.
  tx_shift_ = uint16_t(0x200 | (uint32_t(d) << 1));  // start bit 0, data, stop bit 1
  tx_bits_left_ = 10;
}

void zavo_device::transmit_clock() {
  const int old = tx_phase_;
  tx_phase_ ^= 1;
  if (!(old == 0 && tx_phase_ == 1)) return;
  if (tx_bits_left_ > 0) {
    host_.serial_tx(tx_shift_ & 1);
    tx_shift_ >>= 1;
    if (--tx_bits_left_ > 0) return;
    out_r_ = (out_r_ + 1) & 31;
    if (out_w_ != out_r_) {
      // The phase is 1 at this point, so the next byte's start bit comes two clocks later and the
      // stop bit keeps its full 32 microseconds.
      transmit_register_setup(out_fifo_[out_r_]);
      return;
    }
  }
  host_.timer(4, 0, 0);
}

// ---------------------------------------------------------------- DMA

void zavo_device::exec_dma() {
  // Copies registers to sound RAM when ddir_ is set and the other way when it is not; dgate_
  // writes zeros instead. Register accesses go through reg_read and reg_write, so their side
  // effects happen during a transfer too.
  log_line("ZAVO: DMA transfer START\nDMEA: %04x DRGA: %04x DTLG: %04x\nDGATE: %d  DDIR: %d\n", dmea_, uint32_t(drga_),
           uint32_t(dtlg_), int(dgate_), int(ddir_));
  dma_running_ = true;
  // The transfer's shape is fixed at its start, whatever it writes.
  const bool dir = ddir_, gate = dgate_;
  const uint16_t len = dtlg_;
  auto put = [this](uint32_t a, uint16_t v) {
    // Addresses wrap at 20 bits, and a word beyond the end of the RAM is dropped.
    a &= 0xFFFFE;
    if (a + 2 <= ram_size_) ram_[a >> 1] = v;
  };
  if (dir) {
    if (gate) {
      for (uint32_t i = 0; i < len; i += 2) put(dmea_ + i, 0);
      dmea_ = (dmea_ + len) & 0xFFFFF;
    } else {
      for (uint32_t i = 0; i < len; i += 2) {
        const uint16_t v = reg_read(drga_);
        put(dmea_, v);
        dmea_ = (dmea_ + 2) & 0xFFFFF;
        drga_ = uint16_t(drga_ + 2);
      }
    }
  } else {
    // A transfer into the registers can run over the DMA's own, so their words and the transfer's
    // shape are put back afterwards.
    const uint16_t k0 = common(0x412), k1 = common(0x414), k2 = common(0x416);
    for (uint32_t i = 0; i < len; i += 2) {
      const uint16_t v = gate ? 0 : ram_word(dmea_ & 0xFFFFE);
      reg_write(drga_, v);
      if (!gate) dmea_ = (dmea_ + 2) & 0xFFFFF;
      drga_ = uint16_t(drga_ + 2);
    }
    common(0x412) = k0;
    common(0x414) = k1;
    common(0x416) = k2;
    dtlg_ = len;
    ddir_ = dir;
    dgate_ = gate;
  }
  // The start bit reads as 0 once the transfer is over. DMA leaves no bit in 0x420; its interrupt
  // goes straight to the host if enabled.
  common(0x416) &= ~0x1000;
  dma_running_ = false;
  if (common(0x41E) & 0x10) irq(level_dma_, 2);
}
