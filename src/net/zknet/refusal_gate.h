// What a host that waits for anyone does with the hellos it turns away. Its
// port is open to the whole network, so a flood of wrong hellos (from one
// sender or from many ports) must neither fill the log nor be answered
// without end: a source is answered, and the refusal logged, at most once a
// second (a real guest ends at its first refusal, and one that was lost is
// answered again a second later); all sources together at most
// `per_second` times a second; the rest is only counted, in one line every
// `summary_ms` while any were held back.
#pragma once
#include <cstdint>
#include <map>
#include <string>

namespace zknet {

class RefusalGate {
 public:
  static constexpr int per_second = 4;
  static constexpr double source_ms = 1000;
  static constexpr double summary_ms = 10000;

  // A hello from `source` (its address, no port; "" when the link can't
  // tell) is turned away at `now` (ms): true when it is answered and said.
  bool answer(const std::string& source, double now);
  // The line that counts the refusals held back since the last one ("1234
  // more hellos turned away in 10 s, not answered"), when it is due; "".
  std::string held_back_line(double now);

  uint64_t held_back_total = 0;

 private:
  double window_start_ = -1e300;
  int in_window_ = 0;
  std::map<std::string, double> answered_;  // source: when, within the last source_ms
  uint64_t held_back_ = 0;
  double held_since_ = 0;
};

}  // namespace zknet
