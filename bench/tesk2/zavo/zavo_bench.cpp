// Sample generation speed with every slot playing and a full DSP program,
// reported as a multiple of real time (44,100 samples a second).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "tesk2/zavo/zavo.h"

namespace {

// Measures how fast the sound chip makes samples with 32 slots set up and, if asked for, 128 DSP
// steps. The chip is programmed through register writes, then the loop moves a sample counter on
// and calls update(), which learns the new time through a host callback. The sample RAM is filled
// from this generator with a fixed seed, so every run plays the same data.
struct lcg {
  uint32_t s;
  uint16_t word() { return uint16_t((s = s * 1103515245u + 12345u) >> 12); }
};

void BM_ZavoAllSlotsAndDsp(benchmark::State& state) {
  std::vector<uint16_t> ram(0x40000);
  lcg r{7};
  for (auto& w : ram) w = r.word();
  uint64_t count = 0;
  zavo_device::host h;
  h.interrupt = [](int, int) {};
  h.serial_tx = [](int) {};
  h.timer = [](int, zavo_device::u128, zavo_device::u128) {};
  // The callback reads the local counter by reference, so raising count is what moves the chip's
  // time.
  h.sample_count = [&count] { return count; };
  h.at_time_zero = [] { return false; };
  // The size is in bytes: 0x40000 words of 16 bits are 0x80000.
  zavo_device chip(zavo_device::CLOCK, ram.data(), uint32_t(ram.size() * 2), h);
  const bool gains = state.range(0) != 0;
  if (gains) {
    chip.set_group_gain(0, 0.7f);
    chip.set_group_gain(1, 0.9f);
  }

  // Takes byte addresses, as the register offsets below are written, and halves them into word
  // indexes.
  auto w = [&chip](uint32_t a, uint16_t v) { chip.write(a >> 1, v, 0xFFFF); };
  w(0x400, 0x000F);
  // 128 steps that each read an input, multiply, and touch the delay ring.
  for (int i = 0; i < 64; ++i) w(0x700 + 2 * uint32_t(i), uint16_t(0x1000 + i * 64));
  for (int i = 0; i < 32; ++i) w(0x780 + 2 * uint32_t(i), uint16_t(i * 200));
  for (int s = 0; s < 128 && state.range(1); ++s) {
    const uint32_t a = 0x800 + 8 * uint32_t(s);
    w(a + 0, uint16_t(((s & 127) << 8) | 0x80 | ((s * 3) & 127)));
    w(a + 2, uint16_t(0x8000 | (1 << 13) | ((32 + (s & 15)) << 6)));
    w(a + 4, uint16_t((s & 1 ? 0x6000 : 0) | 0x1000 | ((s & 15) << 8) | 0x01));
    w(a + 6, uint16_t(((s & 63) << 9) | ((s & 31) << 2)));
  }
  // This address lies within the step area (0x800 + 8 * 126 = 0xBF0), so it must be written after
  // the loop that fills it.
  if (state.range(1)) w(0xBF0, 0x0000);  // start the DSP with all 128 steps
  for (int n = 0; n < 32; ++n) {
    // Even slots go to group 0 and odd ones to group 1, so both gains set above come into use.
    chip.set_next_group(n, uint8_t(n & 1));
    const uint32_t b = 0x20 * uint32_t(n);
    w(b + 0x00, uint16_t(0x0020 | (n & 0x10) | (n & 7)));  // forward loop, 8 or 16 bit
    w(b + 0x02, uint16_t(n * 0x800));
    w(b + 0x04, 100);
    w(b + 0x06, 4000);
    w(b + 0x08, 0x001F);
    w(b + 0x0A, 0x3C00);
    w(b + 0x0C, 0x0008);
    w(b + 0x0E, n % 4 == 0 ? 0x8041 : 0);
    w(b + 0x10, uint16_t(((n % 3) << 11) | (n * 31)));
    w(b + 0x12, uint16_t((20 << 10) | (2 << 8) | (3 << 5) | (2 << 3) | 2));
    w(b + 0x14, uint16_t(((n & 15) << 3) | 5));
    w(b + 0x16, uint16_t(0xC000 | ((n & 31) << 8) | 0xA0 | (n & 31)));
  }
  // Writes each slot's first word again, now with the bits 0x1800, after all the slots have their
  // other registers.
  for (int n = 0; n < 32; ++n) w(0x20 * uint32_t(n), uint16_t(0x1800 | 0x0020 | (n & 0x10) | (n & 7)));

  const uint64_t batch = 882;  // 20 ms
  uint64_t made = 0;
  for (auto _ : state) {
    // The count must go up before update(), or the chip would see no time to fill.
    count += batch;
    chip.update();
    made += batch;
    benchmark::DoNotOptimize(chip.sample_buffer().data());
    // Emptied each time, so the buffer doesn't grow with the number of iterations.
    chip.sample_buffer().clear();
  }
  int active = 0;
  // Shows whether the load held to the end: slots that stopped on the way would make the figure
  // look better than it is.
  for (int n = 0; n < 32; ++n) active += chip.slot(n).active;
  state.counters["active_slots"] = active;
  state.counters["dsp_steps"] = chip.dsp().step_count;
  // 44,100 samples made in one second give 1.0.
  state.counters["x_realtime"] = benchmark::Counter(double(made) / 44100.0, benchmark::Counter::kIsRate);
  state.SetItemsProcessed(int64_t(made));
}

}  // namespace

// The figure asked for is gains:0/dsp:1; the others show the parts.
BENCHMARK(BM_ZavoAllSlotsAndDsp)->Args({0, 1})->Args({1, 1})->Args({0, 0})->ArgNames({"gains", "dsp"});
