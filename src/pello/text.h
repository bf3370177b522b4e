// Small helpers of the second game's front end: log lines made printf-style
// and the steady clock in seconds (the clock the board stamps pictures with).
#pragma once
#include <chrono>
#include <cstdio>
#include <string>

namespace pello {

template <class... A>
std::string format(const char* f, A... args) {
  char text[1024];
  std::snprintf(text, sizeof text, f, args...);
  return text;
}

inline double steady_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace pello
