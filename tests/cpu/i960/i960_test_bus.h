// A RAM-backed tarv_bus32 for i960 tests, with an optional FIFO port that
// stalls the core when it runs empty (as the board's FIFO does), and access
// counters.
#pragma once
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "cpu/common/tarv_bus32.h"
#include "cpu/i960/i960.h"

class i960_test_bus : public tarv_bus32 {
 public:
  // RAM of `size` bytes (a power of two) at address 0, mirrored above.
  explicit i960_test_bus(uint32_t size = 1u << 20) : ram(size, 0), mask(size - 1) {}

  // The port address: reads pop the FIFO, writes push to `port_out`.
  static constexpr uint32_t PORT = 0x80000000u;

  std::vector<uint8_t> ram;
  uint32_t mask;
  std::deque<uint32_t> fifo;
  std::vector<uint32_t> port_out;
  i960_cpu_device* cpu = nullptr;  // stalled on an empty FIFO when set
  uint64_t byte_reads = 0, word_reads = 0, dword_reads = 0;
  uint64_t byte_writes = 0, word_writes = 0, dword_writes = 0, flag_calls = 0;

  void reset_counts() {
    byte_reads = word_reads = dword_reads = byte_writes = word_writes = dword_writes = flag_calls = 0;
  }

  uint32_t peek32(uint32_t a) const {
    uint32_t v;
    std::memcpy(&v, &ram[a & mask & ~3u], 4);
    return v;
  }
  void poke32(uint32_t a, uint32_t v) { std::memcpy(&ram[a & mask & ~3u], &v, 4); }
  void load(uint32_t a, const std::vector<uint32_t>& words) {
    for (size_t i = 0; i < words.size(); i++) poke32(a + uint32_t(4 * i), words[i]);
  }

  uint8_t read_byte(uint32_t a) override {
    byte_reads++;
    if (a >= PORT) return uint8_t(pop());
    return ram[a & mask];
  }
  uint16_t read_word(uint32_t a) override {
    word_reads++;
    if (a >= PORT) return uint16_t(pop());
    uint16_t v;
    std::memcpy(&v, &ram[a & mask & ~1u], 2);
    return v;
  }
  uint32_t read_dword(uint32_t a) override {
    dword_reads++;
    if (a >= PORT) return pop();
    return peek32(a);
  }
  void write_byte(uint32_t a, uint8_t v) override {
    byte_writes++;
    if (a >= PORT) {
      port_out.push_back(v);
      return;
    }
    ram[a & mask] = v;
  }
  void write_word(uint32_t a, uint16_t v) override {
    word_writes++;
    if (a >= PORT) {
      port_out.push_back(v);
      return;
    }
    std::memcpy(&ram[a & mask & ~1u], &v, 2);
  }
  void write_dword(uint32_t a, uint32_t v) override {
    dword_writes++;
    if (a >= PORT) {
      port_out.push_back(v);
      return;
    }
    poke32(a, v);
  }
  uint16_t flags(uint32_t a) override {
    flag_calls++;
    return a >= PORT ? 0 : 1;
  }

 private:
  uint32_t pop() {
    if (fifo.empty()) {
      if (cpu) {
        cpu->stalled = true;
        cpu->ip = cpu->pip;
      }
      return 0;
    }
    uint32_t v = fifo.front();
    fifo.pop_front();
    return v;
  }
};
