// Small helpers that several layers need: a cycling index, an integer held
// to a range, ASCII lower case, one hexadecimal digit, a file in a folder.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

// v taken round into 0..n-1 (n > 0), for choices that cycle.
inline int wrap(int v, int n) { return ((v % n) + n) % n; }

// v held to lo..hi.
inline int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// s with A-Z made a-z; every other byte as it is.
inline std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return r;
}

// The value of a hexadecimal digit of either case; -1 for any other byte.
inline int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path of `name` in `folder`.
inline std::string join(const std::string& folder, const std::string& name) {
  return (std::filesystem::path(folder) / name).string();
}
