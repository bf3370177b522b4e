// A geometry-like BLQ DSP program (a 4 x 4 matrix times vectors: bus
// loads, products, 48-bit sums, D1 stores, repeats, and a DMA read and
// write per pass) that runs forever, loaded into a DSP with made-up DMA
// reads. Shared by the interpreter's and native code's benchmarks.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "cpu/blqdsp/blqdsp.h"
#include "support/idle_link.h"

namespace blqdsp_bench {

constexpr uint32_t op(uint32_t alu, uint32_t x_load, uint32_t p_ctl, uint32_t x_inc, uint32_t x_bank, uint32_t y_load,
                      uint32_t a_ctl, uint32_t y_inc, uint32_t y_bank, uint32_t d1 = 0) {
  return alu << 26 | x_load << 25 | p_ctl << 23 | x_inc << 22 | x_bank << 20 | y_load << 19 | a_ctl << 17 |
         y_inc << 16 | y_bank << 14 | d1;
}

inline std::vector<uint32_t> program() {
  const uint32_t d1_ct = 1u << 12;  // D1 immediate mode
  return {
      d1_ct | 12u << 8 | 0,                             // CT0 = 0 (the vectors)
      d1_ct | 13u << 8 | 0,                             // CT1 = 0 (the matrix)
      d1_ct | 10u << 8 | 3,                             // LOP = 3: four rows
      op(0, 1, 0, 1, 0, 1, 1, 1, 1),                    // first pair, A cleared
      0xE8000000u,                                      // repeat
      op(6, 1, 2, 1, 0, 1, 2, 1, 1),                    // A = P + A, P = product, next pair
      op(6, 0, 0, 0, 0, 0, 2, 0, 0),                    // the last sum
      3u << 12 | 2u << 8 | 9,                           // D1: ALU to bank 2
      op(1, 0, 0, 0, 0, 0, 0, 0, 0),                    // and
      op(8, 0, 0, 0, 0, 0, 0, 0, 0),                    // shift right
      0xC0000000u | 1u << 15 | 3u << 8 | 4,             // DMA read 4 words into bank 3
      0xC0000000u | 1u << 15 | 1u << 12 | 2u << 8 | 4,  // DMA write 4 words of bank 2
      0xD0000000u,                                      // back to 0
      0,                                                // its slot
  };
}

// The DSP running the program, on an idle executing device.
struct geometry_dsp {
  std::unique_ptr<wkz::blqdsp_port> port = wkz::make_blqdsp();
  idle_link link{wkz::blqdsp_tag, wkz::blqdsp_clock};
  uint16_t fake = 0;

  explicit geometry_dsp(bool native) {
    link.core = &port->device();
    port->device().attach(&link);
    port->start();
    port->set_native(native);
    port->dma_r = [this](uint32_t, uint16_t) -> uint16_t { return fake++; };
    port->dma_w = [](uint32_t, uint16_t, uint16_t) {};
    port->program_control_w(0x8000, 0xFFFF);
    for (uint32_t w : program()) port->program_w(w);
    for (uint32_t i = 0; i < 256; i++) {
      port->ram_address_control_w(i);
      port->ram_address_w(i * 2654435761u >> 12);
    }
    port->program_control_w(0x18000, 0xFFFFFFFF);
  }
};

// Slices of 500 cycles; DSP steps a second and the speed as a multiple of
// real time at 14.318 MHz.
inline void run_geometry(benchmark::State& state, geometry_dsp& d) {
  const uint64_t first = d.port->instructions();
  int64_t cycles = 0;
  for (auto _ : state) cycles += d.link.run(500);
  state.counters["steps_per_s"] = benchmark::Counter(double(d.port->instructions() - first),
                                                     benchmark::Counter::kIsRate);
  state.counters["x_real"] = benchmark::Counter(double(cycles) / 14.318181e6, benchmark::Counter::kIsRate);
}

}  // namespace blqdsp_bench
