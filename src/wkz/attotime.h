// Emulated time: whole seconds plus attoseconds (10^-18 s). Times of a
// billion seconds or more mean "never". All arithmetic is in 64-bit integers.
#pragma once
#include <cstdint>

struct attotime {
  static constexpr int64_t per_second = 1000000000000000000ll;
  static constexpr int32_t never_seconds = 1000000000;

  int32_t seconds = 0;
  int64_t attoseconds = 0;  // 0 <= attoseconds < 10^18

  constexpr attotime() = default;
  constexpr attotime(int32_t s, int64_t as) : seconds(s), attoseconds(as) {}

  static const attotime never;
  static const attotime zero;

  constexpr bool is_never() const { return seconds >= never_seconds; }

  // A span of attoseconds (negative spans are not made here).
  static constexpr attotime from_attoseconds(int64_t as) { return attotime(int32_t(as / per_second), as % per_second); }
  // n cycles of a clock: n / clock whole seconds plus (n mod clock) cycles
  // of floor(10^18 / clock) attoseconds each. A clock of 0 gives never.
  static constexpr attotime from_cycles(uint64_t n, uint32_t clock) {
    if (clock == 0) return attotime(never_seconds, 0);
    const uint64_t per = uint64_t(per_second) / clock;
    if (n < clock) return attotime(0, int64_t(n * per));
    const uint64_t s = n / clock;
    if (s >= uint64_t(never_seconds)) return attotime(never_seconds, 0);
    return attotime(int32_t(s), int64_t((n % clock) * per));
  }
  static constexpr attotime from_usec(int64_t us) { return from_attoseconds(us * 1000000000000ll); }
  static constexpr attotime from_msec(int64_t ms) { return from_attoseconds(ms * 1000000000000000ll); }

  friend constexpr attotime operator+(const attotime& a, const attotime& b) {
    if (a.seconds >= never_seconds || b.seconds >= never_seconds) return attotime(never_seconds, 0);
    int64_t as = a.attoseconds + b.attoseconds;
    int64_t carry = 0;
    if (as >= per_second) {
      as -= per_second;
      carry = 1;
    }
    const int64_t s = int64_t(a.seconds) + b.seconds + carry;
    if (s >= never_seconds) return attotime(never_seconds, 0);
    return attotime(int32_t(s), as);
  }
  // a - b with a >= b.
  friend constexpr attotime operator-(const attotime& a, const attotime& b) {
    int64_t as = a.attoseconds - b.attoseconds;
    int32_t s = a.seconds - b.seconds;
    if (as < 0) {
      as += per_second;
      s -= 1;
    }
    return attotime(s, as);
  }
  attotime& operator+=(const attotime& b) { return *this = *this + b; }

  friend constexpr bool operator==(const attotime& a, const attotime& b) {
    return a.seconds == b.seconds && a.attoseconds == b.attoseconds;
  }
  friend constexpr bool operator<(const attotime& a, const attotime& b) {
    return a.seconds < b.seconds || (a.seconds == b.seconds && a.attoseconds < b.attoseconds);
  }
  friend constexpr bool operator>(const attotime& a, const attotime& b) { return b < a; }
  friend constexpr bool operator<=(const attotime& a, const attotime& b) { return !(b < a); }
  friend constexpr bool operator>=(const attotime& a, const attotime& b) { return !(a < b); }
};

inline constexpr attotime attotime::never{attotime::never_seconds, 0};
inline constexpr attotime attotime::zero{0, 0};
