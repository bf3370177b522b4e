/*
 * Turns an English text into a pseudo-translation for spotting untranslated or cramped texts. The
 * result is bracketed, its ASCII letters are swapped for accented ones through the two tables, and
 * it is padded by its length. Named fields in braces pass through untouched, so they can still be
 * filled afterwards.
 */
#include <string>

#include "tr/tr.h"

namespace tr {

namespace {

// Accented look-alikes of the ASCII letters; null keeps the letter.
const char* const k_lower[26] = {
    "\xC3\xA1", nullptr,    "\xC3\xA7", "\xC4\x91", "\xC3\xA9", "\xC6\x92", "\xC4\x9F", "\xC4\xA5", "\xC3\xAD",
    "\xC4\xB5", "\xC4\xB7", "\xC4\xBA", nullptr,    "\xC3\xB1", "\xC3\xB6", nullptr,    nullptr,    "\xC5\x95",
    "\xC5\xA1", "\xC5\xA3", "\xC3\xBC", nullptr,    "\xC5\xB5", nullptr,    "\xC3\xBD", "\xC5\xBE",
};
const char* const k_upper[26] = {
    "\xC3\x81", nullptr,    "\xC3\x87", "\xC4\x90", "\xC3\x89", nullptr,    "\xC4\x9E", "\xC4\xA4", "\xC3\x8D",
    "\xC4\xB4", "\xC4\xB6", "\xC4\xB9", nullptr,    "\xC3\x91", "\xC3\x96", nullptr,    nullptr,    "\xC5\x94",
    "\xC5\xA0", "\xC5\xA2", "\xC3\x9C", nullptr,    "\xC5\xB4", nullptr,    "\xC3\x9D", "\xC5\xBD",
};

}  // namespace

std::string pseudo(const std::string& english) {
  std::string r = "[";
  size_t count = 0;
  const size_t n = english.size();
  for (size_t i = 0; i < n; ++i) {
    const char ch = english[i];
    if (ch == '{') {
      size_t close = english.find('}', i);
      if (close != std::string::npos) {
        // The field is copied whole and adds nothing to the count. A brace that is never closed
        // falls through and is treated as an ordinary character.
        r.append(english, i, close - i + 1);
        i = close;
        continue;
      }
    }
    const auto b = static_cast<unsigned char>(ch);
    const char* sub = nullptr;
    if (b >= 'a' && b <= 'z')
      sub = k_lower[b - 'a'];
    else if (b >= 'A' && b <= 'Z')
      sub = k_upper[b - 'A'];
    if (sub)
      r += sub;
    else
      r += ch;
    // Counts characters, not bytes: UTF-8 continuation bytes (0x80 to 0xBF) and control characters
    // are left out.
    if ((b >= 0x20 && b <= 0x7F) || b >= 0xC0) ++count;
  }
  if (count > 0) {
    r += ' ';
    if (count >= 3) {
      // Padding is 40 percent rounded up, at least 2, and the space added above is one of it. For
      // 10 characters, 49 / 10 gives 4, so three tildes follow.
      size_t extra = (4 * count + 9) / 10;
      if (extra < 2) extra = 2;
      extra -= 1;
      for (size_t k = 1; k <= extra; ++k) r += (k % 5 == 0) ? ' ' : '~';
    }
  }
  r += ']';
  return r;
}

}  // namespace tr
