// Pieces of the hardware drawing model that stand on their own.
#pragma once
#include <algorithm>
#include <cstdint>

namespace wkz::pxu1d {

// Position i of P positions spread over a range of D at render scale s > 1.
int64_t scaled_offset(int64_t i, int64_t P, int64_t D, int64_t s);

// scaled_offset for i = 0, 1, 2, ... in turn, without dividing each time.
class offset_walk {
 public:
  offset_walk(int64_t P, int64_t D, int64_t s);
  int64_t next();  // the offset of the next position

 private:
  int64_t i_ = 0, P_, D_, s_;
  int kind_ = 0;  // 0 none, 1 the wide range, 2 the narrow one
  int64_t q_ = 0, r_ = 0, den_ = 1, step_q_ = 0, step_r_ = 0;
  bool started_ = false;
};

inline int64_t offset_walk::next() {
  const int64_t i = i_++;
  switch (kind_) {
    case 1: {
      if (i > 0) {
        q_ += step_q_;
        r_ += step_r_;
        if (r_ >= den_) r_ -= den_, ++q_;
      }
      return std::min(D_, q_);
    }
    case 2: {
      // Positive from the first i with 2 i + 1 > s.
      if ((2 * i + 1 - s_) * D_ <= 0) return 0;
      if (!started_) {
        started_ = true;
        const int64_t n = 2 * (2 * i + 1 - s_) * D_ + 2 * (P_ - s_) - 1;
        q_ = n / den_;
        r_ = n % den_;
        step_q_ = (4 * D_) / den_;
        step_r_ = (4 * D_) % den_;
      } else {
        q_ += step_q_;
        r_ += step_r_;
        if (r_ >= den_) r_ -= den_, ++q_;
      }
      return std::min(D_, q_);
    }
    default: return 0;
  }
}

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
