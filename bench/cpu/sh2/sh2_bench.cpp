// SH-2 interpreter speed: two SH7604s run a game-like mix (mixed_loop.s,
// assembled at build time) from their own halves of a shared high work RAM,
// in alternating slices as the board's scheduler gives them, through a bus
// that decodes addresses as the board's does (work RAM first, then the BIOS,
// then the on-chip area). Reported: emulated MHz of both CPUs together and
// their speed as a multiple of real time (two CPUs at 28.636 MHz).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "cpu/sh2/sh7604.h"
#include "support/idle_link.h"

#include "mixed_loop.h"

namespace {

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
    if ((a & 0xDE000000) == 0x06000000) return store_be<T>(&mem.wram_h[a & (0xFFFFF & ~(sizeof(T) - 1))], v);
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


void BM_sh2_two_cpus_mixed_loop(benchmark::State& state) {
  shared_memory mem;
  std::memcpy(&mem.wram_h[0], mixed_loop, sizeof mixed_loop);
  for (uint32_t i = 0x10000; i < 0x30000; i++) mem.wram_h[i] = uint8_t(i * 37 + (i >> 8));
  board_bus bus0(mem), bus1(mem);
  idle_link link0(":maincpu", 28636362), link1(":slave", 28636362);
  sh2::sh7604 master(bus0, 0), slave(bus1, 1);
  sh2::sh7604* cpus[2] = {&master, &slave};
  board_bus* buses[2] = {&bus0, &bus1};
  idle_link* links[2] = {&link0, &link1};
  // The reset vectors in the BIOS.
  store_be<uint32_t>(&mem.bios[0], 0x06000000);
  store_be<uint32_t>(&mem.bios[4], 0x060FFF00);
  for (int i = 0; i < 2; i++) {
    buses[i]->cpu = cpus[i];
    cpus[i]->attach(links[i]);
    cpus[i]->device_start();
    cpus[i]->device_reset();
  }
  slave.st.R[15] = 0x060FE000;

  static bool shown = false;
  if (!shown) {
    shown = true;
    uint64_t n = 0;
    master.step_hook = [](void* u, sh2::cpu&, uint32_t, uint16_t) { ++*static_cast<uint64_t*>(u); };
    master.step_hook_user = &n;
    master.st.icount = 100000;
    master.execute_run();
    master.step_hook = nullptr;
    std::printf("mix: %.2f cycles an instruction\n", (100000.0 - master.st.icount) / double(n));
  }
  const int32_t slice = 900;  // about half a scan line, as the board's two scan timers cut it
  int64_t cycles = 0;
  for (auto _ : state) {
    for (sh2::sh7604* c : cpus) {
      c->st.icount = slice;
      c->execute_run();
      cycles += slice - c->st.icount;
    }
  }
  state.counters["emulated_MHz"] = benchmark::Counter(double(cycles) / 1e6, benchmark::Counter::kIsRate);
  state.counters["x_real_two_cpus"] =
      benchmark::Counter(double(cycles) / 2 / 28.636362e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_sh2_two_cpus_mixed_loop)->MinTime(1.0);

}  // namespace
