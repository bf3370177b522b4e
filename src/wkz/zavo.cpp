/*
 * Emulates a 32-voice sound chip with its effect DSP, timers, MIDI queues and DMA. Sound is
 * rendered on demand: read and write call update_streams first, so samples already due are made
 * with the old register values. For each sample the voices are mixed and feed the DSP, the DSP
 * takes a step, and its outputs are added to the result. Registers go through r16 and w16, which
 * hand the common ones to UpdateRegR and UpdateReg for their side effects; DMA uses the same pair.
 * Timers and MIDI report through the pending word at 0x420 and CheckPendingIRQ.
 */
#include "wkz/zavo.h"

#include <cstdlib>

#include "cpu/zavo/zavo_voice.h"

namespace wkz {

// ---------------------------------------------------------------- frame

void sound_stream::update() {
  // busy_ keeps out a nested call made while the callback renders.
  if (rate_ == 0 || busy_ || !owner_.scheduler) return;
  const attotime t = owner_.scheduler->time();
  if (t == attotime::zero) return;
  // Needs 128 bits: close to 10^18 attoseconds times a rate of 44100 is far beyond 64 bits.
  const unsigned __int128 frac = (unsigned __int128)uint64_t(t.attoseconds) * rate_ / uint64_t(attotime::per_second);
  // The index of the sample that starts at or just before the current time. At 44100 Hz and
  // exactly 1 second it is 44100, so samples 0 to 44100 are due, 44101 in all.
  const uint32_t due = uint32_t(uint64_t(uint32_t(t.seconds)) * rate_ + uint64_t(frac));
  const uint32_t n = due - uint32_t(samples_done_);
  // Unsigned arithmetic turns "nothing due" into a huge number: a second call at the same moment
  // gives 44100 - 44101 = 0xFFFFFFFF.
  if (n > 0x7FFFFFFEu) return;  // already past due
  const uint32_t count = n + 1;
  busy_ = true;
  // Cleared first, so an output that the callback does not write is silent.
  for (auto& b : buffers_) b.assign(count, 0.0f);
  count_ = int(count);
  if (callback_) callback_(*this);
  if (owner_.samples_out && outputs_ >= 2) owner_.samples_out(int(count), buffers_[0].data(), buffers_[1].data());
  samples_done_ += count;
  busy_ = false;
}

// The stream belongs to streams_. It is allocated on its own, so the returned pointer stays good
// when the vector grows.
sound_stream* device_sound_interface::stream_alloc(zavo_context& owner, int inputs, int outputs, uint32_t rate) {
  streams_.push_back(std::make_unique<sound_stream>(owner, inputs, outputs, rate,
                                                    [this](sound_stream& s) { sound_stream_update(s); }));
  return streams_.back().get();
}

}  // namespace wkz

// ---------------------------------------------------------------- the chip

wkz_zavo_device::wkz_zavo_device(wkz::zavo_context& context, const char* tag, wkz::device_t*, uint32_t clock)
    : wkz::device_t(context, tag, clock), tables(zavo::fixed_tables()) {
  // Points into the context's sound RAM without owning it; that vector must not be reallocated
  // while the device lives.
  rom = context.sound_ram ? context.sound_ram->data() : nullptr;
}

wkz_zavo_device::~wkz_zavo_device() = default;

void wkz_zavo_device::device_start() {
  init();
  // One sample for every 512 clocks: 22579200 Hz gives 44100.
  stream = stream_alloc(context_, 2, 2, clock_ >> 9);
}

void wkz_zavo_device::init() {
  dsp.Init();
  level_timer_a = level_timer_bc = level_midi = 0;
  midi_in_w = midi_in_r = midi_out_w = midi_out_r = 0;
  dsp.memory = rom;
  timer[0] = timer_alloc(&wkz_zavo_device::timerA_cb, "zavo_device::timerA_cb", this);
  timer[1] = timer_alloc(&wkz_zavo_device::timerB_cb, "zavo_device::timerB_cb", this);
  timer[2] = timer_alloc(&wkz_zavo_device::timerC_cb, "zavo_device::timerC_cb", this);
  for (int i = 0; i < 32; ++i) {
    slots[i] = ZAVO_SLOT();
    slots[i].number = i;
    slots[i].active = false;
    slots[i].state = zavo::RELEASE;
  }
  LFO_Init();
  // Until a slot's LFO is set up its tables point somewhere harmless.
  for (ZAVO_SLOT& s : slots) {
    s.plfo.wave = waves.pitch[0];
    s.plfo.scale = tables.plfo_scale[0];
    s.alfo.wave = waves.amp[0];
    s.alfo.scale = tables.alfo_scale[0];
  }
  reg(0x420) = 0;
  // 0xFFFF marks a timer as run out; timer_fired sets it and ResetInterrupts tests it.
  for (int32_t& c : timer_count) c = 0xFFFF;
}

void wkz_zavo_device::LFO_Init() {
  waves.build([this](int) { return context_.random ? context_.random() & 0xFF : 0u; });
}

void wkz_zavo_device::device_post_load() {
  // The slots' LFOs hold pointers into the wave and scale tables, so they are set up again after a
  // load.
  for (ZAVO_SLOT& s : slots) zavo::lfo_setup(s, tables, waves);
}

void wkz_zavo_device::device_clock_changed() {
  if (stream && (clock_ >> 9) != stream->sample_rate()) {
    log("stream sample rate change");
    stream->set_sample_rate(clock_ >> 9);
  }
}

void wkz_zavo_device::rom_bank_pre_change() { update_streams(); }

void wkz_zavo_device::sound_stream_update(wkz::sound_stream& s) {
  DoMasterSamples(s);
  monitor = zavo::monitor_word(slots[monitor_slot & 31]);
}

// ---------------------------------------------------------------- access

uint16_t wkz_zavo_device::read(uint32_t word) {
  update_streams();
  return r16(word * 2);
}

void wkz_zavo_device::write(uint32_t word, uint16_t data, uint16_t mask) {
  update_streams();
  const uint32_t a = word * 2;
  // A byte write keeps the other half: 0x1234 written with 0xAB00 under mask 0xFF00 becomes
  // 0xAB34.
  w16(a, uint16_t((data & mask) | (r16(a) & ~mask)));
}

// Decodes the 4 KB register map; the mask repeats it above that and drops the low address bit.
// Gaps read as 0.
uint16_t wkz_zavo_device::r16(uint32_t a) {
  a &= 0xFFE;
  // Each slot takes 32 bytes: address 0x46 is slot 2, word 3.
  if (a < 0x400) return slots[a >> 5].regs[(a & 0x1F) >> 1];
  if (a < 0x430) {
    UpdateRegR(a);
    return reg(a);
  }
  if (a < 0x600) return 0;
  if (a < 0x700) return uint16_t(stack[(a - 0x600) >> 1]);
  if (a < 0x780) return uint16_t(dsp.coef[(a - 0x700) >> 1]);
  // The range has room for 64 words, so the 32 registers appear twice.
  if (a < 0x800) return dsp.madrs[((a - 0x780) >> 1) & 31];
  if (a < 0xC00) return dsp.program[(a - 0x800) >> 1];
  // A 32-bit value spans two words, with the high half at the lower address.
  auto half = [a](int32_t v) { return uint16_t((a & 2) ? uint32_t(v) : uint32_t(v) >> 16); };
  if (a < 0xE00) return half(dsp.temp[(a - 0xC00) >> 2]);
  if (a < 0xE80) return half(dsp.mem_in[(a - 0xE00) >> 2]);
  if (a < 0xEC0) return half(dsp.mix_in[(a - 0xE80) >> 2]);
  if (a < 0xEE0) return uint16_t(dsp.effect_out[(a - 0xEC0) >> 1]);
  if (a < 0xEE4) return uint16_t(dsp.exts[(a - 0xEE0) >> 1]);
  return 0;
}

// The write side of the map. Ranges from 0xC00 up, the DSP's working values, can be read but not
// written.
void wkz_zavo_device::w16(uint32_t a, uint16_t v) {
  a &= 0xFFE;
  if (a < 0x400) {
    slots[a >> 5].regs[(a & 0x1F) >> 1] = v;
    zavo::slot_reg_written(slots, int(a >> 5), a & 0x1F, mix, tables, waves, [this](ZAVO_SLOT& s) {
      if (key_on_cb) key_on_cb(s.number);
    });
  } else if (a < 0x430) {
    reg(a) = v;
    UpdateReg(a);
  } else if (a < 0x600) {
  } else if (a < 0x700) {
    stack[(a - 0x600) >> 1] = int16_t(v);
  } else if (a < 0x780) {
    dsp.coef[(a - 0x700) >> 1] = int16_t(v);
  } else if (a < 0x800) {
    dsp.madrs[((a - 0x780) >> 1) & 31] = v;
  } else if (a < 0xC00) {
    dsp.set_program((a - 0x800) >> 1, v);
    // 0xBF0 is program word 504, the first word of step 126. Writing it starts the DSP; writes to
    // other program words only store.
    if (a == 0xBF0) dsp.Start();
  }
}

// ---------------------------------------------------------------- voices

int32_t wkz_zavo_device::UpdateSlot(ZAVO_SLOT& s) {
  // The voices' view of this board: the big-endian sound RAM, masked to 20
  // bits, and the board's random source; a skipped slot is not logged.
  struct source {
    wkz_zavo_device& c;
    int32_t byte(uint32_t b) const { return c.rom ? int8_t(c.rom[b & 0xFFFFF]) : 0; }
    int32_t word(uint32_t b) const {
      if (!c.rom) return 0;
      // Clears the low bit, so that a word at the top of the RAM does not read past it.
      b &= 0xFFFFE;
      return int16_t(uint16_t((c.rom[b] << 8) | c.rom[b + 1]));
    }
    int32_t noise() { return c.context_.random ? int16_t(uint16_t(c.context_.random())) : 0; }
    void bad_source(const ZAVO_SLOT&) const {}
  } src{*this};
  return zavo::slot_sample(s, tables, stack, stack_index, src);
}

void wkz_zavo_device::DoMasterSamples(wkz::sound_stream& st) {
  // Read once for the whole batch, which is enough because a write to 0x400 first renders what is
  // due.
  const bool out18 = reg(0x400) & 0x100;
  float* outl = st.output(0);
  float* outr = st.output(1);
  auto voice = [this](ZAVO_SLOT& s) { return UpdateSlot(s); };
  auto send = [this](int32_t v, int input, int level) { dsp.SetSample(v, input, level); };
  for (int n = 0; n < st.count(); ++n) {
    int32_t left = 0, right = 0;
    const zavo::mixer::fx_sums fx = mix.mix_slots(slots, tables, stack_index, voice, send, left, right);
    // Must come after the voices have sent their samples and before effect_return reads
    // effect_out, or the effects would lag by a sample.
    dsp.Step();
    if (mix.gains_in_use) mix.compress(fx);
    zavo::effect_return(slots, dsp.effect_out, tables, left, right);
    // The external inputs are cleared only under a slot that returns them.
    if (slots[16].effect_level() != 0) dsp.exts[0] = 0;
    if (slots[17].effect_level() != 0) dsp.exts[1] = 0;
    outl[n] = zavo::output_sample(left, out18);
    outr[n] = zavo::output_sample(right, out18);
  }
}

// ---------------------------------------------------------------- common registers

void wkz_zavo_device::UpdateRegR(uint32_t a) {
  switch (a & 0x3F) {
    case 0x04: reg(a) = midi_in_read(); break;
    case 0x08: reg(a) = monitor; break;
    case 0x2A: reg(a) = main_enable; break;
    case 0x2C: reg(a) = main_pending; break;
    default: break;
  }
}

// Acts on a value that w16 has already stored.
void wkz_zavo_device::UpdateReg(uint32_t a) {
  const uint32_t o = a & 0x3F;
  const uint16_t v = reg(a);
  // Without an interrupt callback, the timer and interrupt registers only hold their values.
  if (o >= 0x18 && o <= 0x28 && !irq_cb) return;
  switch (o) {
    case 0x02:
      // 0x2000, 0x4000, 0x8000 or 0x10000 words. The length must be a power of two, because StepHW
      // wraps with ring_length - 1.
      dsp.ring_length = 0x2000u << ((v >> 7) & 3);
      dsp.ring_base = v & 0x3F;
      break;
    case 0x06: midi_out(uint8_t(v)); break;
    case 0x08: monitor_slot = uint8_t(v >> 11); break;
    // The 20-bit address is split over two registers: 0x1230 here and 0x5400 in the next give
    // memory address 0x51230 and register address 0x400.
    case 0x12: dma_mem_addr = (dma_mem_addr & 0xF0000) | (v & 0xFFFE); break;
    case 0x14:
      dma_mem_addr = (dma_mem_addr & 0xFFFE) | (uint32_t(v & 0xF000) << 4);
      dma_reg_addr = v & 0xFFE;
      break;
    case 0x16:
      dma_length = v & 0xFFE;
      dma_gate = v & 0x4000;
      dma_dir = v & 0x2000;
      // A transfer that writes this register does not start another.
      if ((v & 0x1000) && !dma_running) exec_dma();
      break;
    case 0x18:
    case 0x1A:
    case 0x1C: timer_write(int(o - 0x18) >> 1, v); break;
    case 0x1E: CheckPendingIRQ(); break;
    case 0x22: ResetInterrupts(v); break;
    case 0x24:
    case 0x26:
    case 0x28: {
      // Collects bit `b` of three registers into a level from 0 to 7: set in 0x424 and 0x428 but
      // not in 0x426, it gives 5.
      auto lv = [this](int b) {
        return int32_t(((reg(0x424) >> b) & 1) | (((reg(0x426) >> b) & 1) << 1) | (((reg(0x428) >> b) & 1) << 2));
      };
      level_timer_a = lv(6);
      // Timers B and C share one level.
      level_timer_bc = lv(7);
      level_midi = lv(3);
      break;
    }
    case 0x2A:
      main_enable = v;
      MainUpdate();
      break;
    case 0x2C:
      // Bit 5 is the one request that can be raised by writing here.
      if (v & 0x20) {
        main_pending |= 0x20;
        MainUpdate();
      }
      break;
    case 0x2E:
      // Bits written as 1 are cleared, the others stay.
      main_pending &= uint16_t(~v);
      MainUpdate();
      break;
    default: break;
  }
}

// Raises one level at most, in the fixed order timer A, timer B, timer C, MIDI input. A MIDI queue
// that still holds bytes sets its pending bit again, so clearing the bit alone does not silence
// it.
void wkz_zavo_device::CheckPendingIRQ() {
  uint16_t& pending = reg(0x420);
  if (midi_in_w != midi_in_r)
    pending |= 0x08;
  else if (pending == 0)
    return;
  const uint16_t ep = pending & reg(0x41E);
  if (ep & 0x40)
    irq(uint32_t(level_timer_a), 1);
  else if (ep & 0x80)
    irq(uint32_t(level_timer_bc), 1);
  else if (ep & 0x100)
    irq(uint32_t(level_timer_bc), 1);
  else if (ep & 0x08)
    irq(uint32_t(level_midi), 1);
  else
    irq(0, 0);
}

// Clears the chosen bits and their lines, then looks for another request to raise. Timers that
// have run out get their pending bits back after that check, so these raise no line until the next
// one.
void wkz_zavo_device::ResetInterrupts(uint16_t v) {
  reg(0x420) &= uint16_t(~v);
  if (v & 0x40) irq(uint32_t(level_timer_a), 0);
  if (v & 0x180) irq(uint32_t(level_timer_bc), 0);
  if (v & 0x08) irq(uint32_t(level_midi), 0);
  CheckPendingIRQ();
  for (int n = 0; n < 3; ++n)
    if (timer_count[n] == 0xFFFF) reg(0x420) |= uint16_t(0x40 << n);
}

void wkz_zavo_device::MainUpdate() {
  if (main_irq_cb) main_irq_cb((main_pending & main_enable) ? 1 : 0);
}

// Sets a timer to run out after 255 - c samples, each lengthened by the prescaler 2^p. With v =
// 0x00F0 and a clock of 22579200 Hz, 15 cycles are left: r is 1505280, and 512 periods of that
// rate take about 340 microseconds.
void wkz_zavo_device::timer_write(int n, uint16_t v) {
  const uint32_t p = (v >> 8) & 7, c = v & 0xFF;
  timer_prescale[n] = 1 << p;
  timer_count[n] = int32_t(c << 8);
  // A count of 0xFF leaves nothing to wait for, and the division below would be by zero.
  if (c == 0xFF) return;
  const uint32_t cycles = 255 - c;
  const uint32_t f = clock_ >> p;
  // Otherwise r would be 0 and the next division would fail.
  if (f < cycles) return;
  const uint64_t r = f / cycles;
  const int64_t per = attotime::per_second / int64_t(r);
  attotime delay;
  // At 512 or less the delay is a second or longer, so whole seconds are split off: r = 256 gives
  // 2 seconds and no remainder.
  if (r < 513)
    delay = attotime(int32_t(512 / r), int64_t(512 % r) * per);
  else
    delay = attotime(0, per * 512);
  // Fires once; the program must write the count again for another run.
  timer[n]->adjust(delay, 0, attotime::never);
}

void wkz_zavo_device::timer_fired(int n) {
  timer_count[n] = 0xFFFF;
  reg(0x420) |= uint16_t(0x40 << n);
  // The count byte reads as 0xFF after expiry, while the prescaler in the high byte is kept.
  uint16_t& w = reg(0x418 + 2 * uint32_t(n));
  w = uint16_t((w & 0xFF00) | 0xFF);
  CheckPendingIRQ();
  // Timer A also raises a request on the main side; the other two do not.
  if (n == 0) {
    main_pending |= 0x40;
    MainUpdate();
  }
}

void wkz_zavo_device::timerA_cb(int) { timer_fired(0); }
void wkz_zavo_device::timerB_cb(int) { timer_fired(1); }
void wkz_zavo_device::timerC_cb(int) { timer_fired(2); }

// Copies the whole block at once, through r16 and w16, so the registers touched have their usual
// side effects. dma_running stops a transfer that writes 0x416 from starting another inside
// itself.
void wkz_zavo_device::exec_dma() {
  dma_running = true;
  uint8_t* ram = rom;
  if (!dma_dir) {
    // The transfer may write over its own control registers, so their values are kept and put back
    // afterwards.
    const uint16_t k0 = reg(0x412), k1 = reg(0x414), k2 = reg(0x416);
    for (uint32_t i = 0; i < dma_length; i += 2) {
      // With the gate set, zeros are written and the memory address stays where it is.
      if (dma_gate) {
        w16(dma_reg_addr, 0);
      } else {
        const uint32_t m = dma_mem_addr & 0xFFFFE;
        w16(dma_reg_addr, ram ? uint16_t((ram[m] << 8) | ram[m + 1]) : 0);
        dma_mem_addr = (dma_mem_addr + 2) & 0xFFFFF;
      }
      dma_reg_addr = uint16_t(dma_reg_addr + 2);
    }
    reg(0x412) = k0;
    reg(0x414) = k1;
    reg(0x416) = k2;
  } else {
    for (uint32_t i = 0; i < dma_length; i += 2) {
      const uint32_t m = dma_mem_addr & 0xFFFFE;
      uint16_t w = 0;
      // With the gate set, RAM is filled with zeros and no register is read.
      if (!dma_gate) {
        w = r16(dma_reg_addr);
        dma_reg_addr = uint16_t(dma_reg_addr + 2);
      }
      if (ram) {
        ram[m] = uint8_t(w >> 8);
        ram[m + 1] = uint8_t(w);
      }
      dma_mem_addr = (dma_mem_addr + 2) & 0xFFFFF;
    }
  }
  // Clears the start bit, so a program that polls it sees the transfer as done.
  reg(0x416) &= ~0x1000;
  dma_running = false;
  // Signalled directly on its level, without a bit in the pending word.
  if (reg(0x41E) & 0x10) {
    const uint32_t level = ((reg(0x424) >> 4) & 1) | (((reg(0x426) >> 4) & 1) << 1) | (((reg(0x428) >> 4) & 1) << 2);
    irq(level, 2);
  }
}

// Queues a byte in a ring of 32. Equal indices mean empty, so at most 31 waiting bytes can be told
// apart from none.
void wkz_zavo_device::midi_out(uint8_t b) {
  const bool was_empty = midi_out_w == midi_out_r;
  midi_out_queue[midi_out_w] = b;
  midi_out_w = (midi_out_w + 1) & 31;
  if (was_empty) log("ZAVO MIDI out");
}

// Returns the byte at the read index even when the queue is empty, and then the index stays put.
// Taking the last byte drops the MIDI line and its pending bit.
uint16_t wkz_zavo_device::midi_in_read() {
  const uint16_t v = uint16_t((reg(0x404) & 0xFF00) | midi_in_queue[midi_in_r]);
  if (midi_in_w != midi_in_r) midi_in_r = (midi_in_r + 1) & 31;
  if (midi_in_w == midi_in_r) {
    irq(uint32_t(level_midi), 0);
    reg(0x420) &= ~0x08;
  }
  return v;
}

void wkz_zavo_device::tra_callback() {
  if (serial_tx_cb) serial_tx_cb(1);
}

void wkz_zavo_device::tra_complete() {
  midi_out_r = (midi_out_r + 1) & 31;
  if (midi_out_w != midi_out_r) log("ZAVO MIDI out");
}

void wkz_zavo_device::rcv_complete() {
  midi_in_queue[midi_in_w] = 0;
  midi_in_w = (midi_in_w + 1) & 31;
  CheckPendingIRQ();
}

// ---------------------------------------------------------------- the DSP

namespace {

// The plain run's view of the sound RAM: big-endian words, byte offsets
// masked to the 1 MB.
struct big_endian_ram {
  uint8_t* m;
  bool fetch(uint64_t o, uint16_t& w) const {
    if (!m) return false;
    const uint32_t b = uint32_t(o) & 0xFFFFE;
    w = uint16_t((m[b] << 8) | m[b + 1]);
    return true;
  }
  void store(uint64_t o, uint16_t w) {
    if (!m) return;
    const uint32_t b = uint32_t(o) & 0xFFFFE;
    m[b] = uint8_t(w >> 8);
    m[b + 1] = uint8_t(w);
  }
};

// Sign-extends the low `bits` bits by moving their top bit to bit 31 and back: 0xFFF with 12 bits
// gives -1. Going left as unsigned avoids overflow of a signed value.
int32_t sext(int32_t v, int bits) { return int32_t(uint32_t(v) << (32 - bits)) >> (32 - bits); }

}  // namespace

// Resets all DSP state except the pointer to the sound RAM.
void wkz_ZAVODSP::Init() {
  uint8_t* m = memory;
  *this = wkz_ZAVODSP();
  memory = m;
}

bool wkz_ZAVODSP::hw_mode() {
  // The environment is looked up once, at the first call; later changes have no effect.
  static const bool on = [] {
    const char* v = std::getenv("WKZ_ZAVO_DSP_HW");
    return v && v[0] != '\0' && v[0] != '0';
  }();
  return on;
}

void wkz_ZAVODSP::Step() {
  if (stopped) return;
  if (hw_mode()) {
    StepHW();
    return;
  }
  big_endian_ram mem{memory};
  zavo::dsp_run(*this, mem);
}

// Runs the program once for one output sample, with one pass of the loop per step. Several values
// are used before they are replaced within a step, so the order of the statements sets how many
// steps later a result can be seen.
void wkz_ZAVODSP::StepHW() {
  refresh_steps();
  // step_count is itself the last step to run, limited to the 128 steps that exist.
  const int32_t last = step_count < 127 ? step_count : 127;
  for (int32_t i = 0; i <= last; ++i) {
    const zavo::dsp_step d = steps[i];
    const bool nofl = program[i * 4 + 3] & 0x100;
    const uint32_t r = ring_pos;

    // Sources are scaled to 24 bits: a 20-bit mix input is shifted up by 4 and an external one by
    // 8. Numbers from 50 up leave the previous value in place.
    if (d.ira < 32)
      inputs = zavo::sign24(mem_in[d.ira]);
    else if (d.ira < 48)
      inputs = int32_t(uint32_t(mix_in[d.ira - 32]) << 12) >> 8;
    else if (d.ira < 50)
      inputs = int32_t(uint32_t(int32_t(exts[d.ira - 48])) << 8);

    // ring_pos falls by one per sample, so a value written at address n is found at n + 1 in the
    // next sample.
    const int32_t t = zavo::sign24(temp[(d.tra + r) & 127]);
    const int32_t b = zavo::dsp_b(d, acc, t);
    const int32_t x = d.xsel ? inputs : t;
    const int32_t y = zavo::dsp_y(d, frc, coef, y_reg);
    // Latched after `y` was chosen, so the new value counts from the next step.
    if (d.yrl) y_reg = inputs;
    // Uses the accumulator left by the previous step; this step's product is added below.
    const int32_t shifted = zavo::dsp_shift(acc, d.shift);

    const int64_t prod = (int64_t(x) * int64_t(y)) >> 12;
    acc = sext(int32_t(uint32_t(b) + uint32_t(uint64_t(prod))), 26);

    if (d.twt) temp[(d.twa + r) & 127] = shifted;
    if (d.frcl) frc = d.shift == 3 ? (shifted & 0xFFF) : ((shifted >> 11) & 0x1FFF);
    if (d.ewt) effect_out[d.ewa] = int16_t(uint16_t(uint32_t(shifted >> 8)));
    // Runs before the pending read is completed, so data asked for in step k can be stored from
    // step k + 2 on.
    if (d.iwt) mem_in[d.iwa] = mem_value;

    // The access latched by an earlier step, at byte 2 * mem_addr; only the
    // first 512 KB of sound RAM are reached.
    const uint32_t byte = 2 * mem_addr;
    if (read_pending) {
      const uint16_t w = (memory && byte <= 0x7FFFF) ? uint16_t((memory[byte] << 8) | memory[byte + 1]) : 0;
      // A value of 2 marks a read without floating point, which takes the word as the top 16 of 24
      // bits; 1 unpacks it.
      mem_value = read_pending == 2 ? int32_t(uint32_t(int32_t(int16_t(w))) << 8) : zavo::fp16_unpack(w);
      read_pending = 0;
    } else if (write_pending) {
      if (memory && byte <= 0x7FFFF) {
        memory[byte] = uint8_t(write_data >> 8);
        memory[byte + 1] = uint8_t(write_data);
      }
      write_pending = 0;
    }

    uint32_t a = uint32_t(madrs[d.masa]) + (d.nxadr ? 1u : 0u) + (d.adreb ? uint32_t(sext(adrs, 12)) : 0u);
    a &= 0xFFFF;
    // Table accesses keep their address; the others move with ring_pos and wrap within the ring.
    if (!d.table) a = (a + r) & (ring_length - 1);
    mem_addr = (ring_base * 4096 + a) & 0x7FFFF;

    // Only latched here; the next step does the access, which for the last step is the first one
    // of the following sample.
    if (d.mrd) read_pending = uint8_t(1 + (nofl ? 1 : 0));
    if (d.mwt) {
      write_pending = 1;
      write_data = nofl ? uint16_t(uint32_t(shifted) >> 8) : zavo::fp16_pack(shifted);
    }
    if (d.adrl) adrs = int32_t((d.shift == 3 ? uint32_t(shifted) >> 12 : uint32_t(inputs) >> 16) & 0xFFF);
  }
  ring_pos -= 1;
  // The inputs are emptied for the sends of the next sample.
  for (int32_t& m : mix_in) m = 0;
}
