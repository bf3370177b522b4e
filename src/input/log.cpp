/*
 * Formats printf-style log lines of any length and passes them to the installed sink, or to
 * standard error when none is set.
 */
#include "input/log.h"

#include <cstdarg>
#include <cstdio>

namespace {
std::function<void(const std::string&)>& sink() {
  static std::function<void(const std::string&)> s;
  return s;
}
}  // namespace

void input_log(const char* fmt, ...) {
  char small[512];
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  // The first vsnprintf uses up ap, so the second pass, for texts of 512 bytes or more, needs its
  // own copy.
  va_copy(ap2, ap);
  int n = std::vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  std::string text;
  if (n < 0) {
    va_end(ap2);
    return;
  }
  if (static_cast<size_t>(n) < sizeof small) {
    text.assign(small, static_cast<size_t>(n));
  } else {
    text.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), fmt, ap2);
    text.resize(static_cast<size_t>(n));
  }
  va_end(ap2);
  if (sink())
    sink()(text);
  else
    std::fputs(text.c_str(), stderr);
}

void set_input_log_sink(std::function<void(const std::string&)> s) { sink() = std::move(s); }
