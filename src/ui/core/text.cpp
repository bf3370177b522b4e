/*
 * Decodes and encodes UTF-8, classifies characters for width and line breaking, and cuts or counts
 * strings without splitting a character. Decoding validates its input, while the cutting and
 * counting helpers only look for continuation bytes.
 */
#include "core/internal.h"
#include "ui/text.h"

namespace ui {

// Needs i < s.size(). Malformed input yields U+FFFD and moves i by one byte, so a caller's loop
// always advances.
char32_t utf8_next(std::string_view s, std::size_t& i) {
  unsigned char b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    ++i;
    return b;
  }
  // Lead bytes C0 and C1 could only start overlong forms, so they get length 0, as do stray
  // continuation bytes. F5 and above fall into the three-byte branch and are caught by the next
  // test.
  int len = b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
  if (len == 0 || (b >= 0xF5)) {
    ++i;
    return 0xFFFD;
  }
  if (i + std::size_t(len) > s.size()) {
    ++i;
    return 0xFFFD;
  }
  // Keeps the payload bits of the lead byte. E3 81 82 gives 3, then 0xC1, then 0x3042.
  char32_t c = b & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    unsigned char n = static_cast<unsigned char>(s[i + std::size_t(k)]);
    if ((n & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (n & 0x3F);
  }
  // Rejects overlong forms, surrogates and values above U+10FFFF.
  if ((len == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (len == 4 && (c < 0x10000 || c > 0x10FFFF))) {
    ++i;
    return 0xFFFD;
  }
  i += std::size_t(len);
  return c;
}

void utf8_append(std::string& out, char32_t c) {
  if (c < 0x80)
    out += char(c);
  else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

bool is_wide(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFF00 && c <= 0xFF60);
}

static bool in_list(char32_t c, std::u32string_view list) { return list.find(c) != std::u32string_view::npos; }

// Chinese and Japanese line breaking: what never begins a line (closing
// brackets and quotes, stops and commas, middle dots, iteration marks, the
// long vowel mark, small kana, and the Latin marks that follow a word), and
// what never ends one (opening brackets and quotes).
bool no_break_before(char32_t c) {
  return in_list(c,
                 U"、。，．：；？！‼⁇⁈⁉・…‥）」』】〉》〕］｝〙〗｠〟”’〜゠ゝゞヽヾ々〻ー"
                 U"ぁぃぅぇぉっゃゅょゎゕゖァィゥェォッャュョヮヵヶㇰㇱㇲㇳㇴㇵㇶㇷㇸㇹㇺㇻㇼㇽㇾㇿ"
                 U"｡､｣･％),.:;!?]}%");
}
bool no_break_after(char32_t c) { return in_list(c, U"（「『【〈《〔［｛〘〖｟〝“‘｢([{"); }

// s[n] is the first byte dropped; while it is a continuation byte the cut would split a character,
// so n moves back. One ASCII letter plus a three-byte character, cut at 3 bytes, keeps only the
// letter.
std::string cut_utf8_bytes(const std::string& s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  std::size_t n = max_bytes;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

std::string cut_utf8_chars(const std::string& s, std::size_t max_chars) {
  std::size_t i = 0, count = 0;
  while (i < s.size() && count < max_chars) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    ++count;
  }
  return s.substr(0, i);
}

// Counts the bytes that are not continuation bytes, one per character in valid UTF-8.
std::size_t count_utf8_chars(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace ui
