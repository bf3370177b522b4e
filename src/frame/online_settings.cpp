/*
 * Reduces typed text to a permitted character set. One shared pass folds the case, drops other
 * characters and caps the length; names and rooms are then trimmed of spaces, addresses are not.
 */
#include "frame/online_settings.h"

#include <cctype>
#include <cstring>

namespace online_menu {

namespace {

std::string clean(const std::string& text, const char* allowed, size_t most, bool upper) {
  std::string out;
  for (char c : text) {
    char k = char(upper ? std::toupper((unsigned char)c) : std::tolower((unsigned char)c));
    // strchr also finds the terminating zero, so a NUL needs its own test.
    if (k == 0 || !std::strchr(allowed, k)) continue;
    if (out.size() >= most) break;
    out += k;
  }
  return out;
}

std::string trim_blanks(std::string s) {
  size_t b = s.find_first_not_of(' ');
  // Text of blanks alone has no first character to cut from, and substr at npos would throw.
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

}  // namespace

// The first `most` accepted characters, then the blanks around them trimmed.
std::string clean_name(const std::string& text) {
  return trim_blanks(clean(text, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .-!?", 10, true));
}

std::string clean_room(const std::string& text) {
  return trim_blanks(clean(text, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .-!?'", 16, true));
}

std::string clean_address(const std::string& text) {
  return clean(text, "0123456789.:abcdefghijklmnopqrstuvwxyz-[]", 64, false);
}

}  // namespace online_menu
