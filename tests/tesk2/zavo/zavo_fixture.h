// A sound chip on a fake host: time is a sample counter the test moves,
// and every host call is recorded.
#pragma once
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "tesk2/zavo/zavo.h"

using u128 = zavo_device::u128;

struct fake_host {
  struct timer_call {
    int index;
    u128 delay, period;
  };
  std::vector<std::pair<int, int>> irqs;  // (level, state)
  std::vector<int> tx;
  std::vector<timer_call> timers;
  uint64_t count = 0;
  bool zero = true;

  zavo_device::host make() {
    zavo_device::host h;
    h.interrupt = [this](int level, int state) { irqs.emplace_back(level, state); };
    h.serial_tx = [this](int level) { tx.push_back(level); };
    h.timer = [this](int i, u128 d, u128 p) { timers.push_back({i, d, p}); };
    h.sample_count = [this] { return count; };
    h.at_time_zero = [this] { return zero; };
    return h;
  }
};

struct chip_fixture {
  static constexpr uint32_t RAM_BYTES = 0x80000;
  std::vector<uint16_t> ram = std::vector<uint16_t>(RAM_BYTES / 2);
  fake_host host;
  std::unique_ptr<zavo_device> chip;

  explicit chip_fixture(uint32_t clock = zavo_device::CLOCK) {
    chip = std::make_unique<zavo_device>(clock, ram.data(), RAM_BYTES, host.make());
  }

  void w(uint32_t byte_address, uint16_t v) { chip->write(byte_address >> 1, v, 0xFFFF); }
  uint16_t r(uint32_t byte_address) { return chip->read(byte_address >> 1); }
  void slot_w(int n, int word, uint16_t v) { w(0x20 * uint32_t(n) + 2 * uint32_t(word), v); }
  uint16_t slot_r(int n, int word) { return r(0x20 * uint32_t(n) + 2 * uint32_t(word)); }

  // Sets word 0 without a key-on pass, then runs one with the given key bit.
  void key(int n, uint16_t word0, bool on) {
    uint16_t v = uint16_t((word0 & ~0x1800) | (on ? 0x0800 : 0));
    slot_w(n, 0, v);
    slot_w(n, 0, uint16_t(v | 0x1000));
  }

  // Makes exactly k more samples and returns them (left, right pairs).
  std::vector<float> run(uint64_t k) {
    if (host.zero) {
      host.zero = false;
      host.count = k - 1;
    } else {
      host.count += k;
    }
    chip->update();
    std::vector<float> out;
    out.swap(chip->sample_buffer());
    return out;
  }

  // Left samples of the next k samples, as integers of the 16-bit scale.
  std::vector<int> run_left(uint64_t k) {
    std::vector<float> s = run(k);
    std::vector<int> out;
    for (size_t i = 0; i < s.size(); i += 2) out.push_back(int(s[i] * 32768.0f));
    return out;
  }
};
