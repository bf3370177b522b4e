// Pieces of the hardware drawing model that stand on their own.
#pragma once
#include <cstdint>

namespace wkz::pxu1d {

// Position i of P positions spread over a range of D at render scale s > 1.
int64_t scaled_offset(int64_t i, int64_t P, int64_t D, int64_t s);

// Steps a 15-bit colour from a to b over k steps, each 5-bit channel with
// its own error term.
struct gouraud_stepper {
  uint32_t current = 0;
  int32_t whole = 0;
  int32_t inc[3] = {}, adjust[3] = {}, error[3] = {}, unit[3] = {};
  void start(uint32_t a, uint32_t b, int32_t k);
  void step();
};

}  // namespace wkz::pxu1d
