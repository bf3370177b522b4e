/*
 * Decides which version text a build announces and which terms it accepts. online_version gives
 * releases and tagged pre-releases one common text so that they can meet, while other builds keep
 * their own. The remaining functions work on the suffix after "+", which separates random-fighter
 * terms from plain ones.
 */
#include "net/zk2net/versions.h"

#include "tesk2/tesk2a.h"

namespace zk2net {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }
bool small_letter(char c) { return c >= 'a' && c <= 'z'; }
bool hex(char c) { return digit(c) || (c >= 'a' && c <= 'f'); }

// One or more digits from `at`; the position after them, or npos.
size_t digits(const std::string& v, size_t at) {
  size_t i = at;
  while (i < v.size() && digit(v[i])) ++i;
  return i > at ? i : std::string::npos;
}

}  // namespace

std::string online_version(const std::string& v) {
  if (v.empty() || v[0] != 'v') return v;
  size_t at = 1;
  for (int part = 0; part < 3; ++part) {
    at = digits(v, at);
    if (at == std::string::npos) return v;
    if (part < 2) {
      if (at >= v.size() || v[at] != '.') return v;
      ++at;
    }
  }
  if (at == v.size()) return release_online_version;
  const size_t dash = at;
  // A tag has to start with a small letter, so "v1.2.3-5-gabc" already returns unchanged here.
  if (v[dash] != '-' || dash + 1 >= v.size() || !small_letter(v[dash + 1])) return v;
  for (size_t i = dash + 1; i < v.size(); ++i)
    if (!small_letter(v[i]) && !digit(v[i]) && v[i] != '-') return v;
  // A development build: "-<commits>-g<hex>" at the end.
  const size_t g = v.rfind("-g");
  // Requiring "-g" after the first dash keeps a tag such as "v1.2.3-gamma" a pre-release.
  // "v1.2.3-beta-5-gabc" has digits between the last two dashes and hex after the "g", so it is
  // returned unchanged.
  if (g != std::string::npos && g > dash && g + 2 < v.size()) {
    bool all_hex = true;
    for (size_t i = g + 2; i < v.size(); ++i) all_hex = all_hex && hex(v[i]);
    const size_t before = v.rfind('-', g - 1);
    if (all_hex && before != std::string::npos && before + 1 < g) {
      bool count = true;
      for (size_t i = before + 1; i < g; ++i) count = count && digit(v[i]);
      if (count) return v;
    }
  }
  return release_online_version;
}

bool random_version(const std::string& v) {
  const std::string tail = "+random";
  return v.size() >= 8 && v.compare(v.size() - tail.size(), tail.size(), tail) == 0;
}

// Without a "+", find returns npos and substr keeps the whole text.
std::string pool_version(const std::string& v) { return v.substr(0, v.find('+')) + "+mix1"; }

bool terms_of(const std::string& t, const std::string& version, const std::string& random_v, bool& random) {
  random = false;
  // The exact random version is tried first, then the plain base, then the base with "+random"; a
  // refusal leaves `random` false.
  if (t == random_v) {
    random = true;
    return true;
  }
  const std::string base = version.substr(0, version.find('+'));
  if (t == base) return true;
  if (t == base + "+random") {
    random = true;
    return true;
  }
  return false;
}

uint64_t content_hash(const tesk2a& board) { return board.rom_hash; }

}  // namespace zk2net
