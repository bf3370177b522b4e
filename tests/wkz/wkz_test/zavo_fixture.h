// The second board's sound chip on a scheduler of its own, with the
// board's random source, and what it signals.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "wkz/scheduler.h"
#include "wkz/zavo.h"
#include "wkz/zavo_port.h"

namespace wkz_test {

struct zavo_fixture {
  emu::scheduler s;
  std::vector<uint8_t> ram = std::vector<uint8_t>(1u << 20);
  uint32_t seed = 0x9D14ABD7;
  wkz::zavo_port port{s, ram, [this] { return next_random(); }};
  std::vector<float> left, right;
  std::vector<std::pair<uint32_t, int>> irqs;
  std::vector<int> main_irqs, key_ons;
  emu::timer* tick = nullptr;
  bool ticked = false;

  uint32_t next_random() {
    seed = seed * 1664525u + 1013904223u;
    return (seed << 16) | (seed >> 16);
  }

  explicit zavo_fixture(bool start = true) {
    port.sound_out = [this](int n, const float* l, const float* r) {
      left.insert(left.end(), l, l + n);
      right.insert(right.end(), r, r + n);
    };
    port.irq_out = [this](uint32_t level, uint8_t state) { irqs.emplace_back(level, state); };
    port.main_irq_out = [this](int state) { main_irqs.push_back(state); };
    port.key_on_out = [this](int slot) { key_ons.push_back(slot); };
    tick = s.timer_alloc([this](int) { ticked = true; }, "tick");
    if (start) port.device_start();
  }
  wkz_zavo_device& chip() { return port.chip(); }

  // Moves the board's time on by dt (the chip's own timers fire on the way).
  void advance(const attotime& dt) {
    ticked = false;
    tick->adjust(dt);
    while (!ticked) s.timeslice();
  }
  // Enough time for n more samples to be due, then brings the stream up.
  void samples(int n) {
    advance(attotime::from_attoseconds(int64_t(n) * (attotime::per_second / 44100)));
    port.update_stream();
  }
  void w(uint32_t offset, uint16_t v, uint16_t mask = 0xFFFF) { port.write(offset >> 1, v, mask); }
  uint16_t r(uint32_t offset) { return port.read(offset >> 1); }
  void slot_w(int slot, int word, uint16_t v) { w(uint32_t(slot) * 32 + uint32_t(word) * 2, v); }
  void put16(uint32_t at, uint16_t v) {
    ram[at] = uint8_t(v >> 8);
    ram[at + 1] = uint8_t(v);
  }
  uint16_t get16(uint32_t at) const { return uint16_t((ram[at] << 8) | ram[at + 1]); }
};

}  // namespace wkz_test
