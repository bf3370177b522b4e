#include "net/zknet/refusal_gate.h"

#include <cmath>

namespace zknet {

bool RefusalGate::answer(const std::string& source, double now) {
  if (now - window_start_ >= 1000) {
    window_start_ = now;
    in_window_ = 0;
  }
  for (auto it = answered_.begin(); it != answered_.end();)
    it = now - it->second >= source_ms ? answered_.erase(it) : std::next(it);
  const bool seen = answered_.count(source) != 0;
  if (seen || in_window_ >= per_second) {
    if (held_back_ == 0) held_since_ = now;
    ++held_back_;
    ++held_back_total;
    return false;
  }
  ++in_window_;
  answered_[source] = now;
  return true;
}

std::string RefusalGate::held_back_line(double now) {
  if (held_back_ == 0 || now - held_since_ < summary_ms) return std::string();
  const std::string line = std::to_string(held_back_) + " more hellos turned away in " +
                           std::to_string(int64_t(std::lround((now - held_since_) / 1000))) + " s, not answered";
  held_back_ = 0;
  return line;
}

}  // namespace zknet
