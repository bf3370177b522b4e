// The first board's ZAVO sound chip: 32 voices from sound RAM with
// envelopes and LFOs, a stereo mixer with two voice groups and an effects
// compressor, the effects DSP, and the control side (timers, interrupts,
// MIDI port, DMA). The chip has no clock of its own: it asks its host how
// many 44,100 Hz samples should exist and makes the missing ones in a batch.
//
// What does not depend on this board (tables, voice record, envelope, loops,
// one voice's sample, the mixing with groups and compressor, the DSP
// interpreter) is shared with the second board's copy of the chip in
// src/cpu/zavo, over memory policies.
#pragma once
#include <bit>
#include <cstdint>
#include <functional>
#include <vector>

#include "cpu/zavo/zavo_common.h"
#include "cpu/zavo/zavo_mixer.h"
#include "tesk2/zavo/zavo_dsp.h"

class zavo_device {
 public:
  using u128 = unsigned __int128;
  using ZAVO_SLOT = zavo::slot;
  using ZAVO_LFO_t = zavo::lfo;

  // What the board gives the chip, in this order.
  struct host {
    // Interrupt line `level` (0-7): state 0 clears, 1 asserts, 2 asserts
    // at the end of a DMA transfer.
    std::function<void(int level, int state)> interrupt;
    // Serial (MIDI) transmit line.
    std::function<void(int level)> serial_tx;
    // Chip timer `index` (0-4) armed with a delay and period in
    // attoseconds; a delay of 0 disarms it.
    std::function<void(int index, u128 delay, u128 period)> timer;
    // Number of the 44,100 Hz sample that is due now.
    std::function<uint64_t()> sample_count;
    // True while the board's time is still exactly zero.
    std::function<bool()> at_time_zero;
  };

  static constexpr uint32_t CLOCK = 22579200;
  // The compressor's per-sample coefficients, 0.99547511 and 0.99990928.
  static constexpr float FX_ATTACK = zavo::mixer::FX_ATTACK;
  static constexpr float FX_RELEASE = zavo::mixer::FX_RELEASE;

  zavo_device(uint32_t clock, uint16_t* ram, uint32_t ram_bytes, const host& h);
  zavo_device(const zavo_device&) = delete;
  zavo_device& operator=(const zavo_device&) = delete;

  // Register access by word index (byte address = index * 2); both bring
  // the chip up to date first.
  uint16_t read(uint32_t index);
  void write(uint32_t index, uint16_t data, uint16_t mask = 0xFFFF);

  // Makes every sample up to and including the host's current count, at
  // most max_batch of them: older ones are skipped.
  void update();
  // Counts every sample up to the host's current count as made, without
  // making them (after the host's time jumped).
  void skip_to_now();
  static constexpr uint64_t max_batch = 44100;  // one second

  void set_group_gain(int group, float gain);
  // The voice group slot `n` takes at its next key-on (0 music, 1 effects).
  void set_next_group(int n, uint8_t group) { mix_.next_group[n & 31] = group; }
  uint8_t next_group(int n) const { return mix_.next_group[n & 31]; }
  uint8_t voice_group(int n) const { return mix_.group[n & 31]; }

  // Output level set by the master volume register; the board scales every
  // sample by it.
  float master_level() const { return master_level_; }
  // Samples not yet taken: left, right for each sample.
  std::vector<float>& sample_buffer() { return buffer_; }

  void timer_fired(int n);
  void rx_w(int level);
  void midi_in_byte(uint32_t byte);

  // Views for the board's diagnostics and for tests.
  const ZAVO_SLOT& slot(int n) const { return slots_[n & 31]; }
  const ZAVODSP& dsp() const { return dsp_; }
  uint64_t samples_made() const { return samples_made_; }
  uint32_t noise_state() const { return noise_; }
  float compressor_gain() const { return mix_.comp_gain; }
  const zavo::lfo_waves& waves() const { return waves_; }

  // Off: every sample is made voice by voice in turn (the plain path the
  // runs of each voice must match; for checks).
  void set_voice_runs(bool on) { voice_runs_ = on; }
  // Samples made with each voice played in runs.
  uint64_t samples_in_runs() const { return samples_in_runs_; }

 private:
  void init();
  void LFO_Init();
  void UpdateSlotReg(int n, uint32_t offset);
  int32_t UpdateSlot(ZAVO_SLOT& s);
  void DoMasterSamples(int64_t count);
  void plain_samples(int count, bool out18);
  bool voices_in_runs(int n, bool out18);
  static constexpr int voice_run = 128;  // samples a voice plays at once
  void update_monitor();

  uint16_t reg_read(uint32_t a);
  void reg_write(uint32_t a, uint16_t v);
  void common_read_action(uint32_t a);
  void common_write_action(uint32_t a, uint16_t v);

  uint16_t& common(uint32_t a) { return common_[(a - 0x400) >> 1]; }
  uint32_t next_noise() { return noise_ = noise_ * 1664525u + 1013904223u; }
  uint16_t ram_word(uint32_t byte) const { return byte + 2 <= ram_size_ ? ram_[byte >> 1] : 0; }

  // Control side.
  void CheckPendingIRQ();
  void ResetInterrupts(uint16_t v);
  void update_levels();
  void timer_setup(int n, uint16_t v);
  void timer_expired(int n);
  uint16_t midi_in_read();
  void midi_out_write(uint8_t d);
  void transmit_register_setup(uint8_t d);
  void receive_clock();
  void transmit_clock();
  void fifo_in(uint8_t b);
  void exec_dma();
  void irq(int level, int state) { host_.interrupt(level, state); }

  host host_;
  std::vector<float> buffer_;
  zavo::mixer mix_;
  uint32_t clock_;
  uint16_t* ram_;
  uint32_t ram_size_;
  float master_level_ = 0.0f;
  uint64_t samples_made_ = 0;
  bool busy_ = false;
  uint32_t noise_ = 0x9D14ABD7;
  uint16_t common_[24] = {};
  ZAVO_SLOT slots_[32];
  int16_t stack_[128] = {};
  uint8_t stack_pos_ = 0;
  uint16_t madrs_shadow_[32] = {};
  bool madrs_mirror_ = false;
  const zavo::tables& t_;
  zavo::lfo_waves waves_;
  ZAVODSP dsp_;
  bool voice_runs_ = true;
  uint64_t samples_in_runs_ = 0;
  ZAVO_SLOT saved_slots_[32];
  int16_t saved_stack_[64] = {};

  // The voices' view of this chip: sound RAM in host-order words, checked
  // against its size, and the chip's own noise generator.
  struct ram_source {
    zavo_device& c;
    const uint16_t* ram;
    uint32_t size;
    explicit ram_source(zavo_device& d) : c(d), ram(d.ram_), size(d.ram_size_) {}
    int32_t byte(uint32_t b) const {
      if (b >= size) return 0;
      const uint16_t w = ram[b >> 1];
      return int8_t(uint8_t((b & 1) ? w : w >> 8));
    }
    int32_t word(uint32_t b) const { return b + 2 <= size ? int16_t(ram[b >> 1]) : 0; }
    int32_t noise() { return int32_t(c.next_noise()) >> 16; }
    void bad_source(const ZAVO_SLOT& v) const;
  };

  // Control state.
  int32_t level_midi_ = 0, level_dma_ = 0, level_cpu_ = 0, level_ta_ = 0, level_tbc_ = 0;
  uint8_t monitor_slot_ = 0;
  uint16_t monitor_ = 0;
  uint8_t out_fifo_[32] = {};
  uint8_t out_w_ = 0, out_r_ = 0;
  uint8_t in_fifo_[32] = {};
  uint8_t in_w_ = 0, in_r_ = 0;
  int32_t prescale_[3] = {1, 1, 1};
  int32_t counter_[3] = {0xFFFF, 0xFFFF, 0xFFFF};
  uint32_t dmea_ = 0;
  uint16_t drga_ = 0, dtlg_ = 0;
  bool dgate_ = false, ddir_ = false;
  bool dma_running_ = false;
  uint16_t second_enable_ = 0, second_pending_ = 0;

  // Serial receive.
  int rx_line_ = 1;
  uint16_t rx_shift_ = 0x8000;
  bool rx_waiting_ = true, rx_sync_ = false;
  int rx_bits_ = 0;
  int rx_phase_ = 0;
  // Serial transmit.
  uint16_t tx_shift_ = 0;
  int tx_bits_left_ = 0;
  int tx_phase_ = 0;
};
