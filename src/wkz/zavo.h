// The second board's ZAVO sound chip: 32 voices from the 1 MB big-endian
// sound RAM, the effects DSP (a plain and a pipelined interpreter), and the
// common registers (timers on the board's scheduler, interrupts towards the
// 68000 and the main side, DMA, MIDI queues, the slot monitor). The voice
// side is the one both boards share (src/cpu/zavo).
//
// The chip sits on four small bases of the emulation frame that no other
// device of this board uses: the device (context, tag, clock, timers), its
// sound stream, its view of the sound RAM and its serial line.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "wkz/scheduler.h"
#include "cpu/zavo/zavo_common.h"
#include "cpu/zavo/zavo_dsp_core.h"
#include "cpu/zavo/zavo_mixer.h"

namespace wkz {

// What the chip reaches through its machine configuration: the sound
// chip port's state (zavo_port.h).
struct zavo_context {
  emu::scheduler* scheduler = nullptr;
  std::vector<uint8_t>* sound_ram = nullptr;  // 1 MB, big-endian words
  std::function<uint32_t()> random;
  std::function<void(int count, const float* left, const float* right)> samples_out;
  std::function<void(const char* text)> log;
};

class sound_stream;

class device_t {
 public:
  device_t(zavo_context& context, const char* tag, uint32_t clock) : context_(context), tag_(tag), clock_(clock) {}
  virtual ~device_t() = default;
  virtual void device_start() {}
  virtual void device_reset() {}
  virtual void device_post_load() {}
  virtual void device_clock_changed() {}

  zavo_context& context() const { return context_; }
  const std::string& tag() const { return tag_; }
  uint32_t clock() const { return clock_; }

  // A named timer on the context's scheduler calling member(param).
  template <class T>
  emu::timer* timer_alloc(void (T::*member)(int), const char* name, T* object) {
    return context_.scheduler->timer_alloc([object, member](int p) { (object->*member)(p); }, name);
  }

 protected:
  zavo_context& context_;
  std::string tag_;
  uint32_t clock_;
};

// One stream of samples; brought up to the scheduler's time on demand.
class sound_stream {
 public:
  sound_stream(zavo_context& owner, int /*inputs*/, int outputs, uint32_t rate, std::function<void(sound_stream&)> cb)
      : owner_(owner), outputs_(outputs), rate_(rate), callback_(std::move(cb)), buffers_(size_t(outputs)) {}

  // Makes every sample up to and including the one due now.
  void update();
  uint32_t sample_rate() const { return rate_; }
  void set_sample_rate(uint32_t r) { rate_ = r; }
  int count() const { return count_; }
  float* output(int n) { return buffers_[size_t(n)].data(); }
  uint64_t samples_done() const { return samples_done_; }

 private:
  zavo_context& owner_;
  int outputs_;
  uint32_t rate_;
  std::function<void(sound_stream&)> callback_;
  std::vector<std::vector<float>> buffers_;
  uint64_t samples_done_ = 0;
  int count_ = 0;
  bool busy_ = false;
};

class device_sound_interface {
 public:
  virtual ~device_sound_interface() = default;
  virtual void sound_stream_update(sound_stream& stream) = 0;
  sound_stream* stream_alloc(zavo_context& owner, int inputs, int outputs, uint32_t rate);
  void update_streams() {
    for (auto& s : streams_) s->update();
  }

 private:
  std::vector<std::unique_ptr<sound_stream>> streams_;
};

// The chip's memory: 20 address bits of big-endian words (the sound RAM).
class device_rom_interface {
 public:
  virtual ~device_rom_interface() = default;
  virtual void rom_bank_pre_change() {}
  uint8_t* rom = nullptr;
};

// The serial (MIDI) line; nothing on this board starts a transfer.
class device_serial_interface {
 public:
  virtual ~device_serial_interface() = default;
  virtual void tra_callback() {}
  virtual void tra_complete() {}
  virtual void rcv_complete() {}
};

}  // namespace wkz

// The effects DSP. The plain run is the shared one; the pipelined run keeps
// its registers across samples and accesses memory one step late.
struct wkz_ZAVODSP : zavo::dsp_state {
  uint8_t* memory = nullptr;  // 1 MB sound RAM, big-endian
  int32_t acc = 0, frc = 0, y_reg = 0, adrs = 0, inputs = 0, mem_value = 0;
  uint32_t mem_addr = 0;
  uint8_t read_pending = 0;  // 1 float, 2 plain 16-bit
  uint8_t write_pending = 0;
  uint16_t write_data = 0;

  // Everything but the memory pointer cleared: stopped, ring of 8192 words.
  void Init();
  void Start() { start(); }
  // The send level is not used.
  void SetSample(int32_t sample, int input, int /*level*/) { add_to_mix(sample, input); }
  // One run per output sample, by the interpreter chosen for the process.
  void Step();
  void StepHW();
  // WKZ_ZAVO_DSP_HW set (first character neither the end nor '0'): every
  // run of every DSP is a pipelined one. Read once.
  static bool hw_mode();
};

class wkz_zavo_device : public wkz::device_t,
                        public wkz::device_sound_interface,
                        public wkz::device_rom_interface,
                        public wkz::device_serial_interface {
 public:
  using ZAVO_SLOT = zavo::slot;
  using ZAVO_LFO_t = zavo::lfo;
  static constexpr float FX_ATTACK = zavo::mixer::FX_ATTACK;
  static constexpr float FX_RELEASE = zavo::mixer::FX_RELEASE;

  wkz_zavo_device(wkz::zavo_context& context, const char* tag, wkz::device_t* owner, uint32_t clock);
  ~wkz_zavo_device() override;

  void device_start() override;
  void device_reset() override {}  // the chip keeps its state over a board reset
  void device_post_load() override;
  void device_clock_changed() override;
  void rom_bank_pre_change() override;
  void sound_stream_update(wkz::sound_stream& stream) override;
  void tra_callback() override;
  void tra_complete() override;
  void rcv_complete() override;

  uint16_t read(uint32_t word);
  void write(uint32_t word, uint16_t data, uint16_t mask);
  uint16_t r16(uint32_t offset);
  void w16(uint32_t offset, uint16_t value);

  void set_group_gain(int group, float gain) { mix.set_gain(group & 1, gain); }

  // Callbacks the port installs.
  std::function<void(int slot)> key_on_cb;
  std::function<void(uint32_t level, uint8_t state)> irq_cb;
  std::function<void(int state)> main_irq_cb;
  std::function<void(int level)> serial_tx_cb;

  // State, public for the port and tests.
  zavo::mixer mix;
  ZAVO_SLOT slots[32];
  int16_t stack[128] = {};
  uint8_t stack_index = 0;
  wkz_ZAVODSP dsp;
  wkz::sound_stream* stream = nullptr;
  uint16_t common[24] = {};  // 0x400-0x42F
  uint16_t monitor = 0;
  uint8_t monitor_slot = 0;
  uint8_t midi_out_queue[32] = {}, midi_out_w = 0, midi_out_r = 0;
  uint8_t midi_in_queue[32] = {}, midi_in_w = 0, midi_in_r = 0;
  uint32_t dma_mem_addr = 0;
  uint16_t dma_reg_addr = 0, dma_length = 0;
  bool dma_gate = false, dma_dir = false;
  bool dma_running = false;
  emu::timer* timer[3] = {};
  int32_t timer_prescale[3] = {};
  int32_t timer_count[3] = {};
  int32_t level_timer_a = 0, level_timer_bc = 0, level_midi = 0;
  uint16_t main_enable = 0, main_pending = 0;
  const zavo::tables& tables;
  zavo::lfo_waves waves;

  uint16_t& reg(uint32_t offset) { return common[((offset & 0x3F) >> 1) % 24]; }
  const ZAVO_SLOT& slot(int n) const { return slots[n & 31]; }

  void timerA_cb(int);
  void timerB_cb(int);
  void timerC_cb(int);

 private:
  void init();
  void LFO_Init();
  int32_t UpdateSlot(ZAVO_SLOT& s);
  void DoMasterSamples(wkz::sound_stream& stream);
  void UpdateReg(uint32_t offset);
  void UpdateRegR(uint32_t offset);
  void CheckPendingIRQ();
  void ResetInterrupts(uint16_t value);
  void MainUpdate();
  void timer_write(int n, uint16_t value);
  void timer_fired(int n);
  void exec_dma();
  void midi_out(uint8_t b);
  uint16_t midi_in_read();
  void irq(uint32_t level, uint8_t state) {
    if (irq_cb) irq_cb(level, state);
  }
  void log(const char* text) {
    if (context_.log) context_.log(text);
  }
};
