// Emulation helpers shared by the emulated devices: a printf-like formatter
// over tagged arguments, one log switch, and the fatal error that stops only
// the CPU that was running.
#pragma once
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

struct tarv_fmt {
  struct arg {
    uint32_t kind = 0;  // 0 signed, 1 unsigned, 2 real, 3 text
    int64_t s = 0;
    uint64_t u = 0;
    double r = 0;
    const char* text = "";

    arg() = default;
    template <typename T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
    arg(T v) : kind(0), s(int64_t(v)), u(uint64_t(int64_t(v))) {}
    template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_signed_v<T>, int> = 0>
    arg(T v) : kind(1), s(int64_t(uint64_t(v))), u(uint64_t(v)) {}
    arg(float v) : kind(2), r(v) {}
    arg(double v) : kind(2), r(v) {}
    arg(const char* t) : kind(3), text(t ? t : "") {}
    arg(const std::string& t) : kind(3), text(t.c_str()) {}
  };

  // Formats `format` with `count` arguments; missing ones read as arg().
  static std::string format(const char* format, const arg* args, size_t count);
};

// Formats with the arguments given in place.
template <typename... A>
std::string tarv_format(const char* format, const A&... a) {
  if constexpr (sizeof...(A) == 0) {
    return tarv_fmt::format(format, nullptr, 0);
  } else {
    const tarv_fmt::arg args[] = {tarv_fmt::arg(a)..., tarv_fmt::arg()};
    return tarv_fmt::format(format, args, sizeof...(A));
  }
}

// The running CPU's trap. A CPU's run saves the old value, points it at a
// jump buffer of its own and restores the old value when it returns.
//
// tarv_fatal leaves by longjmp: no object with a non-trivial destructor may
// live in any frame between the setjmp of a CPU's run and the tarv_fatal
// call, since those frames are jumped over without being unwound.
extern thread_local std::jmp_buf* g_tarv_trap;

// True when TARV_LOG is set in the environment (read once).
bool tarv_log_enabled();

// Prints "fatal: <message>" and jumps to this thread's trap, or throws
// std::runtime_error when no trap is set.
[[noreturn]] void tarv_fatal(const std::string& message);

// When the log switch is on, writes `format` with one signed value to stderr.
void tarv_log(const char* format, const int32_t& value);
