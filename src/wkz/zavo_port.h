// The board's handle on its ZAVO sound chip: owns the chip, hands it the
// board's scheduler, sound RAM and random source, turns its signals into
// four plain callbacks and hands each batch of samples out as floats at
// 44,100 Hz.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "wkz/scheduler.h"

class wkz_zavo_device;

namespace wkz {

class zavo_port {
 public:
  static constexpr uint32_t clock = 22579200;

  zavo_port(emu::scheduler& scheduler, std::vector<uint8_t>& sound_ram, std::function<uint32_t()> random);
  ~zavo_port();
  zavo_port(const zavo_port&) = delete;
  zavo_port& operator=(const zavo_port&) = delete;

  void device_start();
  void device_reset();
  uint16_t read(unsigned word);
  void write(unsigned word, uint16_t data, uint16_t mask);
  uint64_t samples_made() const;
  void update_stream();
  void set_next_group(int slot, int group);
  int next_group(int slot) const;
  int slot_group(int slot) const;
  void set_group_gain(int group, float gain);

  // The chip itself, for the board's diagnostics and tests.
  wkz_zavo_device& chip();

  std::function<void(uint32_t level, uint8_t state)> irq_out;
  std::function<void(int state)> main_irq_out;
  std::function<void(int count, const float* left, const float* right)> sound_out;
  std::function<void(int slot)> key_on_out;
  std::vector<std::string> messages;

 private:
  struct state_t;
  std::unique_ptr<state_t> state;
};

}  // namespace wkz
