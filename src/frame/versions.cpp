/*
 * Turns version texts such as "v1.2.3-rc1" into numbers and a pre-release part, orders them, and
 * checks or builds the addresses used to look for releases. parse_version refuses malformed text
 * before anything is compared; compare_versions then weighs the numbers, the pre-release without
 * its channel, the presence of a channel, its name and its number, in that order. newer_than joins
 * both steps, and releases_address uses the same channel test to choose its query.
 */
#include "frame/versions.h"

#include <cstdlib>
#include <cstring>

namespace update_check {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Keeps empty parts, so "a--b" split at '-' gives "a", "" and "b"; prerelease_ok and
// release_page_ok rely on that to refuse doubled or trailing separators.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(sep, start);
    if (at == std::string::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

bool all_digits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!is_digit(c)) return false;
  return true;
}

bool prerelease_ok(const std::string& pre) {
  if (pre.empty() || pre.size() > 40 || !is_letter(pre[0])) return false;
  for (char c : pre)
    if (!is_letter(c) && !is_digit(c) && c != '-' && c != '.') return false;
  std::vector<std::string> parts = split(pre, '-');
  for (const std::string& p : parts)
    if (p.empty() || p == "dirty") return false;
  // Refuses the tail that git describe adds after a tag: in "rc1-3-g1a2b" the last part is 'g'
  // with at least four hex digits and the part before it is all digits. Both must hold, so
  // "fix-g1a2b" passes.
  if (parts.size() >= 2) {
    const std::string& last = parts.back();
    bool described = last.size() >= 5 && last[0] == 'g';
    for (size_t i = 1; described && i < last.size(); ++i) described = is_hex(last[i]);
    if (described && all_digits(parts[parts.size() - 2])) return false;
  }
  return true;
}

// The channel's number (0 when it has none).
int64_t channel_number(const std::string& channel) {
  // Both calls pass a channel that version_key accepted, so at most nine digits follow the name
  // and n can't overflow.
  size_t name = channel.compare(0, 4, "beta") == 0 ? 4 : 2;
  int64_t n = 0;
  for (size_t i = name; i < channel.size(); ++i) n = n * 10 + (channel[i] - '0');
  return n;
}

}  // namespace

// A false result may leave numbers or pre partly filled, so out must not be used then.
bool parse_version(const std::string& text, version& out) {
  out.numbers.clear();
  out.pre.clear();
  if (text.empty() || text.size() > 64) return false;
  size_t i = 0;
  if (text[0] == 'v' || text[0] == 'V') {
    i = 1;
    if (i == text.size()) return false;
  }
  for (;;) {
    if (i >= text.size() || !is_digit(text[i])) return false;
    int64_t n = 0;
    int digits = 0;
    while (i < text.size() && is_digit(text[i])) {
      if (++digits > 9) return false;
      n = n * 10 + (text[i] - '0');
      ++i;
    }
    out.numbers.push_back(n);
    if (out.numbers.size() > 4) return false;
    if (i == text.size()) return true;
    if (text[i] == '.') {
      ++i;
      if (i == text.size()) return false;
      continue;
    }
    break;
  }
  if (text[i] != '-') return false;
  out.pre = text.substr(i + 1);
  return prerelease_ok(out.pre);
}

int version_key(const std::string& pre) {
  size_t dash = pre.rfind('-');
  size_t at = dash == std::string::npos ? 0 : dash + 1;
  std::string last = pre.substr(at);
  auto digits_after = [&](size_t n) {
    for (size_t i = n; i < last.size(); ++i)
      if (!is_digit(last[i])) return false;
    return true;
  };
  // At most nine digits may follow the name, hence 13 for "beta" and 11 for "rc". In "fix-rc12"
  // the last dash is at 3, so the result is 4; a bare "beta3" gives 0.
  if (last.compare(0, 4, "beta") == 0 && last.size() >= 4 && last.size() <= 13 && digits_after(4)) return int(at);
  if (last.compare(0, 2, "rc") == 0 && last.size() >= 2 && last.size() <= 11 && digits_after(2)) return int(at);
  return -1;
}

std::vector<std::string> split_dots(const std::string& text) { return split(text, '.'); }

// A release (empty text) ranks above its pre-releases. Otherwise parts are compared in turn:
// numbers by value, so "a.9" is below "a.10", numbers below words, and on a tie the text with
// fewer parts is lower.
int compare_prerelease(const std::string& a, const std::string& b) {
  if (a.empty() && b.empty()) return 0;
  if (a.empty()) return 1;
  if (b.empty()) return -1;
  std::vector<std::string> pa = split_dots(a), pb = split_dots(b);
  size_t n = pa.size() < pb.size() ? pa.size() : pb.size();
  auto numeric = [](const std::string& s) { return s.size() >= 1 && s.size() <= 9 && all_digits(s); };
  for (size_t i = 0; i < n; ++i) {
    bool na = numeric(pa[i]), nb = numeric(pb[i]);
    if (na && nb) {
      long long x = std::atoll(pa[i].c_str()), y = std::atoll(pb[i].c_str());
      if (x != y) return x < y ? -1 : 1;
    } else if (na != nb) {
      return na ? -1 : 1;
    } else {
      int c = pa[i].compare(pb[i]);
      if (c != 0) return c < 0 ? -1 : 1;
    }
  }
  if (pa.size() != pb.size()) return pa.size() < pb.size() ? -1 : 1;
  return 0;
}

int compare_versions(const version& a, const version& b) {
  size_t n = a.numbers.size() > b.numbers.size() ? a.numbers.size() : b.numbers.size();
  // Missing numbers count as 0, so "1.2" equals "1.2.0".
  for (size_t i = 0; i < n; ++i) {
    int64_t x = i < a.numbers.size() ? a.numbers[i] : 0;
    int64_t y = i < b.numbers.size() ? b.numbers[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  int ka = version_key(a.pre), kb = version_key(b.pre);
  auto base = [](const std::string& pre, int key) {
    // Cuts off the channel and the dash before it: "fix-rc2" with key 4 leaves "fix", and key 0
    // leaves nothing.
    if (key < 0) return pre;
    return key == 0 ? std::string() : pre.substr(0, size_t(key) - 1);
  };
  int c = compare_prerelease(base(a.pre, ka), base(b.pre, kb));
  if (c != 0) return c;
  // With equal bases the side without a channel is higher: "1.2.0-fix" is above "1.2.0-fix-rc1".
  if ((ka < 0) != (kb < 0)) return ka < 0 ? 1 : -1;
  if (ka >= 0) {
    std::string ca = a.pre.substr(size_t(ka)), cb = b.pre.substr(size_t(kb));
    std::string na = ca.compare(0, 4, "beta") == 0 ? "beta" : "rc";
    std::string nb = cb.compare(0, 4, "beta") == 0 ? "beta" : "rc";
    if (na != nb) return na < nb ? -1 : 1;
    int64_t x = channel_number(ca), y = channel_number(cb);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

bool newer_than(const std::string& text, const std::string& other) {
  version a, b;
  return parse_version(text, a) && parse_version(other, b) && compare_versions(a, b) > 0;
}

bool release_page_ok(const std::string& address, const std::string& repository_name) {
  const size_t prefix = std::strlen(release_page_prefix);
  if (address.size() > 300 || address.compare(0, prefix, release_page_prefix) != 0) return false;
  std::vector<std::string> parts = split(address.substr(prefix), '/');
  // The path needs a name, "releases" and at least one part more, as in
  // "re2-ruzadi/releases/tag/v1.2".
  if (parts.size() < 3) return false;
  if (!repository_name.empty() && parts[0] != repository_name) return false;
  if (parts[1] != "releases") return false;
  for (const std::string& p : parts) {
    if (p.empty() || p.size() > 100 || p == "." || p == "..") return false;
    for (char c : p)
      if (!is_letter(c) && !is_digit(c) && c != '+' && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

std::string releases_address(const std::string& repository_name, const std::string& version_text) {
  std::string address = std::string(releases_api_prefix) + repository_name;
  version v;
  // GitHub's latest release leaves out pre-releases, so a beta or rc build asks for the list
  // instead.
  if (parse_version(version_text, v) && version_key(v.pre) >= 0) return address + "/releases?per_page=10";
  return address + "/releases/latest";
}

}  // namespace update_check

std::string version_without_v(const std::string& text) {
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) return text.substr(1);
  return text;
}
