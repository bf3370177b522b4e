// The monotonic clock in milliseconds, as the network code's times are kept.
#pragma once

#include <chrono>

namespace zknet {

inline double steady_ms() {
  return double(
             std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                 .count()) /
         1e6;
}

}  // namespace zknet
