// Milliseconds of the steady clock, for the renderers' timings.
#pragma once
#include <chrono>

namespace wkz {

inline double now_ms() {
  return double(
             std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                 .count()) /
         1e6;
}

}  // namespace wkz
