// Two SH7604s running a game-like mix (mixed_loop.s, assembled at build
// time) from their own halves of a shared high work RAM, in alternating
// slices as the board's scheduler gives them, through a bus that decodes
// addresses as the board's does (work RAM first, then the BIOS, then the
// on-chip area). Shared by the interpreter's and native code's benchmarks.
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "cpu/sh2/sh7604.h"
#include "support/idle_link.h"

namespace sh2_bench {

struct shared_memory {
  std::vector<uint8_t> wram_h = std::vector<uint8_t>(0x100000);
  std::vector<uint8_t> wram_l = std::vector<uint8_t>(0x100000);
  std::vector<uint8_t> bios = std::vector<uint8_t>(0x80000);
};

template <typename T>
T load_be(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (sizeof(T) == 2) return T(__builtin_bswap16(v));
  if constexpr (sizeof(T) == 4) return T(__builtin_bswap32(v));
  return v;
}

template <typename T>
void store_be(uint8_t* p, T v) {
  if constexpr (sizeof(T) == 2) v = T(__builtin_bswap16(v));
  if constexpr (sizeof(T) == 4) v = T(__builtin_bswap32(v));
  std::memcpy(p, &v, sizeof v);
}

class board_bus : public sh2::bus {
 public:
  board_bus(shared_memory& m) : mem(m) {}
  shared_memory& mem;
  sh2::sh7604* cpu = nullptr;
  // Told of every WRAM-H write (offset, size) when set, as the board tells
  // native code.
  std::function<void(uint32_t, int)> wram_written;

  template <typename T>
  T rd(uint32_t a) {
    if ((a & 0xDE000000) == 0x06000000) return load_be<T>(&mem.wram_h[a & (0xFFFFF & ~(sizeof(T) - 1))]);
    if ((a & 0xDFE00000) == 0x00200000) return load_be<T>(&mem.wram_l[a & (0xFFFFF & ~(sizeof(T) - 1))]);
    if ((a & 0xDFF80000) == 0) return load_be<T>(&mem.bios[a & (0x7FFFF & ~(sizeof(T) - 1))]);
    if (a >= 0xFFFFFE00) return T(cpu->internal_read(a, sizeof(T)));
    return 0;
  }
  template <typename T>
  void wr(uint32_t a, T v) {
    if ((a & 0xDE000000) == 0x06000000) {
      const uint32_t o = a & (0xFFFFF & ~(sizeof(T) - 1));
      store_be<T>(&mem.wram_h[o], v);
      if (wram_written) wram_written(o, int(sizeof(T)));
      return;
    }
    if ((a & 0xDFE00000) == 0x00200000) return store_be<T>(&mem.wram_l[a & (0xFFFFF & ~(sizeof(T) - 1))], v);
    if (a >= 0xFFFFFE00) cpu->internal_write(a, v, sizeof(T));
  }
  uint8_t read8(uint32_t a) override { return rd<uint8_t>(a); }
  uint16_t read16(uint32_t a) override { return rd<uint16_t>(a); }
  uint32_t read32(uint32_t a) override { return rd<uint32_t>(a); }
  void write8(uint32_t a, uint8_t v) override { wr(a, v); }
  void write16(uint32_t a, uint16_t v) override { wr(a, v); }
  void write32(uint32_t a, uint32_t v) override { wr(a, v); }
  int irq_vector(int) override { return 0; }
  const uint8_t* plain_block(uint32_t a, uint32_t& base, uint32_t& size) override {
    if ((a & 0xDE000000) == 0x06000000) {
      base = a & ~0xFFFFFu;
      size = 0x100000;
      return mem.wram_h.data();
    }
    return nullptr;
  }
};

// Both CPUs reset into the mix at 0x06000000 (the slave with its own stack).
struct two_cpus {
  shared_memory mem;
  board_bus bus0{mem}, bus1{mem};
  idle_link link0{":maincpu", 28636362}, link1{":slave", 28636362};
  sh2::sh7604 master{bus0, 0}, slave{bus1, 1};
  sh2::sh7604* cpus[2] = {&master, &slave};

  two_cpus(const uint8_t* program, size_t size) {
    std::memcpy(&mem.wram_h[0], program, size);
    for (uint32_t i = 0x10000; i < 0x30000; i++) mem.wram_h[i] = uint8_t(i * 37 + (i >> 8));
    store_be<uint32_t>(&mem.bios[0], 0x06000000);
    store_be<uint32_t>(&mem.bios[4], 0x060FFF00);
    board_bus* buses[2] = {&bus0, &bus1};
    idle_link* links[2] = {&link0, &link1};
    for (int i = 0; i < 2; i++) {
      buses[i]->cpu = cpus[i];
      cpus[i]->attach(links[i]);
      cpus[i]->device_start();
      cpus[i]->device_reset();
    }
    slave.st.R[15] = 0x060FE000;
  }
  // One slice of each CPU; the cycles both used.
  int64_t run(int32_t slice) {
    int64_t cycles = 0;
    for (sh2::sh7604* c : cpus) {
      c->st.icount = slice;
      c->execute_run();
      cycles += slice - c->st.icount;
    }
    return cycles;
  }
};

// About half a scan line, as the board's two scan timers cut it.
inline constexpr int32_t board_slice = 900;

}  // namespace sh2_bench
