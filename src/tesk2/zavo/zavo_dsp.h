// The sound chip's effects processor: a microprogram of up to 128 steps run
// once per output sample over 24-bit fixed point, with a temporary ring, 32
// memory-input registers and a delay ring in sound RAM.
#pragma once
#include <cstdint>

#include "cpu/zavo/zavo_dsp_core.h"

struct ZAVODSP : zavo::dsp_state {
  uint16_t* ram = nullptr;  // sound RAM, host-order words
  uint32_t ram_size = 0;    // bytes

  // Everything but the RAM back to its start: stopped, ring of 8192 words.
  void Init();
  void Start() { start(); }
  // The send level is not used.
  void SetSample(int32_t sample, int input, int /*level*/) { add_to_mix(sample, input); }
  void Step();
};
