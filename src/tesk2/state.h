// Byte writer and fail-soft reader of the board's save-state blobs. All
// values are little-endian; a time is two u64, low word first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

namespace t2 {

// Where a region or section starts in a blob (for diagnostics).
struct StateSection {
  const char* name;
  uint64_t offset;
};

struct StateWriter {
  std::vector<uint8_t>& out;
  std::vector<StateSection>* sections = nullptr;

  template <typename T>
  void value(T v) {
    static_assert(sizeof(T) <= 8);
    uint8_t b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));  // the host is little-endian
    out.insert(out.end(), b, b + sizeof(T));
  }
  void flag(bool v) { out.push_back(v ? 1 : 0); }
  void time(unsigned __int128 t) {
    value(uint64_t(t));
    value(uint64_t(t >> 64));
  }
  void bytes(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  }
  template <typename C>
  void vec32(const C& v) {
    value(uint64_t(v.size()));
    for (auto x : v) value(uint32_t(x));
  }
  template <typename C>
  void deque32(const C& v) {
    vec32(v);
  }
  void section(const char* name) {
    if (sections) sections->push_back({name, uint64_t(out.size())});
  }
};

// Every read first checks `ok`; a short read or a bad value clears it,
// leaves the destination unchanged and does not move `cur`. `why` names the
// first field that failed.
struct StateReader {
  bool ok = true;
  const uint8_t* cur = nullptr;
  const uint8_t* end = nullptr;
  const char* why = nullptr;
  const char* field = "";  // the field being read, for `why`

  StateReader(const uint8_t* begin, const uint8_t* stop) : cur(begin), end(stop) {}

  size_t left() const { return size_t(end - cur); }
  void fail(const char* what) {
    if (ok) why = what;
    ok = false;
  }
  bool need(size_t n) {
    if (!ok) return false;
    if (left() < n) {
      fail(field);
      return false;
    }
    return true;
  }
  template <typename T>
  bool value(T& v) {
    if (!need(sizeof(T))) return false;
    std::memcpy(&v, cur, sizeof(T));
    cur += sizeof(T);
    return true;
  }
  // A byte that must be 0 or 1; a value above 1 fails and stores false.
  bool flag(bool& v) {
    if (!need(1)) return false;
    const uint8_t b = *cur;
    if (b > 1) {
      v = false;
      fail(field);
      return false;
    }
    cur += 1;
    v = b != 0;
    return true;
  }
  bool time(unsigned __int128& t) {
    if (!need(16)) return false;
    uint64_t lo, hi;
    std::memcpy(&lo, cur, 8);
    std::memcpy(&hi, cur + 8, 8);
    cur += 16;
    t = (unsigned __int128)hi << 64 | lo;
    return true;
  }
  bool bytes(void* p, size_t n) {
    if (!need(n)) return false;
    std::memcpy(p, cur, n);
    cur += n;
    return true;
  }
  // A value in [lo, hi]; out of range fails and leaves v unchanged.
  template <typename T, typename R>
  bool ranged(T& v, R lo, R hi) {
    const uint8_t* at = cur;
    T x{};
    if (!value(x)) return false;
    if (x < T(lo) || x > T(hi)) {
      cur = at;
      fail(field);
      return false;
    }
    v = x;
    return true;
  }
  template <typename C>
  bool vec32(C& v) {
    const uint8_t* at = cur;
    uint64_t n = 0;
    if (!value(n)) return false;
    if (n > left() / 4) {
      cur = at;
      fail(field);
      return false;
    }
    v.resize(size_t(n));
    for (auto& x : v) {
      uint32_t w;
      std::memcpy(&w, cur, 4);
      cur += 4;
      x = static_cast<typename C::value_type>(w);
    }
    return true;
  }
  template <typename C>
  bool deque32(C& v) {
    return vec32(v);
  }
};

}  // namespace t2
