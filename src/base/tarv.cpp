/*
 * Formats text from tagged arguments, writes log lines when the environment asks for them, and
 * ends a run on a fatal error. The formatter rebuilds each conversion and passes it to snprintf
 * with a value it has converted to the matching type, so a format that disagrees with its
 * arguments doesn't make snprintf read a wrong type.
 */
#include "base/tarv.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

thread_local std::jmp_buf* g_tarv_trap = nullptr;

namespace {

bool is_flag(char c) { return c == ' ' || c == '#' || c == '+' || c == '-' || c == '0'; }
bool is_length(char c) { return c == 'h' || c == 'l' || c == 'L' || c == 'q' || c == 'j' || c == 'z' || c == 't'; }

// A '*' in the width or precision would make snprintf read an argument we
// never pass: drop it (the width or precision it stood for is then absent).
std::string without_stars(const std::string& spec) {
  std::string out;
  out.reserve(spec.size());
  for (char c : spec)
    if (c != '*') out += c;
  return out;
}

int64_t real_to_i64(double r) {
  if (!(r == r)) return 0;
  // The literal rounds to 2^63 as a double, the first value that doesn't fit; converting it
  // directly would be undefined.
  if (r >= 9223372036854775807.0) return INT64_MAX;
  if (r <= -9223372036854775808.0) return INT64_MIN;
  return int64_t(r);
}

uint64_t real_to_u64(double r) {
  // Negative values go through the signed conversion and keep their bit pattern: -1.0 gives all
  // ones.
  if (!(r == r) || r <= -1.0) return r <= -1.0 ? uint64_t(real_to_i64(r)) : 0;
  if (r >= 18446744073709551615.0) return UINT64_MAX;
  return uint64_t(r);
}

}  // namespace

std::string tarv_fmt::format(const char* format, const arg* args, size_t count) {
  std::string out;
  if (!format) return out;
  static const arg none;
  size_t used = 0;
  const char* p = format;
  // Holds one conversion's output, cut at 255 characters; text outside conversions has no such
  // limit.
  char buf[256];
  while (*p) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    if (p[1] == '%') {
      out += '%';
      p += 2;
      continue;
    }
    std::string spec = "%";
    ++p;
    while (*p && is_flag(*p)) spec += *p++;
    while (*p && ((*p >= '0' && *p <= '9') || *p == '.' || *p == '*')) spec += *p++;
    while (*p && is_length(*p)) ++p;
    // Length modifiers were skipped above because integers are passed as 64 bits with "ll". A
    // format that ends inside a conversion counts as 'd'.
    char conv = 'd';
    if (*p) conv = *p++;
    const arg& a = used < count ? args[used] : none;
    ++used;
    spec = without_stars(spec);
    buf[0] = 0;
    switch (conv) {
      case 'd':
      case 'i': {
        long long v = a.kind == 2 ? real_to_i64(a.r) : a.s;
        std::snprintf(buf, sizeof buf, (spec + "lld").c_str(), v);
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        unsigned long long v;
        // A negative value that fits 32 bits is shown as 32 bits: -1 with %x gives ffffffff, not
        // sixteen digits.
        if (a.kind == 0)
          v = (a.s < 0 && a.s >= -2147483648LL) ? uint64_t(uint32_t(int32_t(a.s))) : uint64_t(a.s);
        else if (a.kind == 2)
          v = real_to_u64(a.r);
        else
          v = a.u;
        std::snprintf(buf, sizeof buf, (spec + "ll" + conv).c_str(), v);
        break;
      }
      case 'a':
      case 'A':
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G': {
        double v = a.kind == 2 ? a.r : a.kind == 0 ? double(a.s) : double(a.u);
        std::snprintf(buf, sizeof buf, (spec + conv).c_str(), v);
        break;
      }
      case 'c': std::snprintf(buf, sizeof buf, (spec + "c").c_str(), int(a.s)); break;
      case 's':
        // Only a text argument is used as a pointer; others print as a plain integer, without
        // width or flags.
        if (a.kind == 3)
          std::snprintf(buf, sizeof buf, (spec + "s").c_str(), a.text ? a.text : "");
        else
          std::snprintf(buf, sizeof buf, "%lld", (long long)a.s);
        break;
      case 'p': std::snprintf(buf, sizeof buf, "%llx", (unsigned long long)a.u); break;
      default:
        buf[0] = conv;
        buf[1] = 0;
        break;
    }
    out += buf;
  }
  return out;
}

bool tarv_log_enabled() {
  static const bool on = std::getenv("TARV_LOG") != nullptr;
  return on;
}

void tarv_fatal(const std::string& message) {
  bool newline = message.empty() || message.back() != '\n';
  std::fprintf(stderr, "fatal: %s%s", message.c_str(), newline ? "\n" : "");
  // A trap takes precedence over the exception; its setjmp returns 1.
  if (std::jmp_buf* trap = g_tarv_trap) std::longjmp(*trap, 1);
  throw std::runtime_error(message);
}

void tarv_log(const char* format, const int32_t& value) {
  // Leaving here spares the formatting when the log is off.
  if (!tarv_log_enabled()) return;
  tarv_fmt::arg a(value);
  std::string s = tarv_fmt::format(format, &a, 1);
  std::fputs(s.c_str(), stderr);
}
