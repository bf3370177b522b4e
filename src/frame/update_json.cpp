/*
 * Parses JSON text into a tree of values by recursive descent. One reader walks the text with a
 * single shared position: item looks at the next character, picks the kind of value and calls
 * itself for members and elements. Any helper that returns false ends the whole parse, so the
 * position it leaves behind no longer matters. The caller receives the tree only when the entire
 * text was valid.
 */
#include "frame/update_json.h"

#include <cstdint>

namespace update_check::json {

namespace {

// Refers to the text without copying it, so the text must outlive the reader. The position never
// passes the text's size, and values counts the whole tree, not one level.
struct reader {
  const std::string& s;
  size_t i = 0;
  size_t values = 0;

  bool end() const { return i >= s.size(); }
  void blanks() {
    while (!end() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  }
  bool word(const char* w) {
    size_t n = 0;
    while (w[n]) ++n;
    // The position moves only on a full match, so item can try one word after another from the
    // same place. Near the end of the text the comparison is merely shorter and fails.
    if (s.compare(i, n, w) != 0) return false;
    i += n;
    return true;
  }
  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  bool hex4(uint32_t& u) {
    // Can't wrap around, because the position is at most the size.
    if (s.size() - i < 4) return false;
    u = 0;
    for (int k = 0; k < 4; ++k) {
      const int h = hex(s[i++]);
      if (h < 0) return false;
      u = u << 4 | uint32_t(h);
    }
    return true;
  }
  // Writes one code point as one to four bytes: 0xE9 becomes C3 A9.
  static void utf8(uint32_t c, std::string& out) {
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | c >> 6);
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | c >> 12);
      out += char(0x80 | (c >> 6 & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | c >> 18);
      out += char(0x80 | (c >> 12 & 0x3F));
      out += char(0x80 | (c >> 6 & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }

  // Expects the position on the opening quote and appends the decoded text to out.
  bool string(std::string& out) {
    ++i;  // the opening quote
    while (!end()) {
      // Unsigned, so that bytes of 0x80 and above aren't taken for control characters; they are
      // copied as they are.
      const unsigned char c = static_cast<unsigned char>(s[i++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') {
        out += char(c);
        continue;
      }
      if (end()) return false;
      switch (s[i++]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t u = 0;
          if (!hex4(u)) return false;
          if (u >= 0xD800 && u < 0xDC00) {
            uint32_t low = 0;
            if (!word("\\u") || !hex4(low) || low < 0xDC00 || low >= 0xE000) return false;
            // Joins a surrogate pair into one code point: D83D and DE00 give 0x10000 + 0xF400 +
            // 0x200 = 0x1F600. Half a pair on its own is refused.
            u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
          } else if (u >= 0xDC00 && u < 0xE000) {
            return false;
          }
          utf8(u, out);
          break;
        }
        default: return false;
      }
    }
    return false;
  }

  bool digits() {
    const size_t from = i;
    while (!end() && s[i] >= '0' && s[i] <= '9') ++i;
    return i > from;
  }
  bool number(std::string& out) {
    const size_t from = i;
    if (s[i] == '-') ++i;
    if (end()) return false;
    // A leading zero must stand alone: of "012" only "0" is taken, and the digits left over make
    // the caller fail.
    if (s[i] == '0') {
      ++i;
    } else if (!digits()) {
      return false;
    }
    if (!end() && s[i] == '.') {
      ++i;
      if (!digits()) return false;
    }
    if (!end() && (s[i] == 'e' || s[i] == 'E')) {
      ++i;
      if (!end() && (s[i] == '+' || s[i] == '-')) ++i;
      if (!digits()) return false;
    }
    // The number is kept as written, so no precision or range is lost here.
    out = s.substr(from, i - from);
    return true;
  }

  bool item(value& v, int depth) {
    blanks();
    // Counted before anything is built, so a text of very many small values stops at the limit.
    if (end() || ++values > max_values) return false;
    const char c = s[i];
    if (c == '{' || c == '[') {
      // Bounds the recursion, and with it the stack, on deeply nested text. The outermost value
      // has depth 0.
      if (depth >= max_depth) return false;
      ++i;
      const bool obj = c == '{';
      v.kind = obj ? value::object : value::array;
      blanks();
      if (!end() && s[i] == (obj ? '}' : ']')) {
        ++i;
        return true;
      }
      for (;;) {
        if (obj) {
          blanks();
          std::string key;
          // Also refuses a comma before the closing brace, since a quote must follow each comma.
          if (end() || s[i] != '"' || !string(key)) return false;
          blanks();
          if (end() || s[i] != ':') return false;
          ++i;
          value member;
          if (!item(member, depth + 1)) return false;
          // For a repeated key the last value replaces the earlier one.
          v.members[key] = std::move(member);
        } else {
          v.elements.emplace_back();
          // The reference to the last element stays valid during the call, which adds only to that
          // element's own children.
          if (!item(v.elements.back(), depth + 1)) return false;
        }
        blanks();
        if (end()) return false;
        if (s[i] == ',') {
          ++i;
          continue;
        }
        if (s[i] != (obj ? '}' : ']')) return false;
        ++i;
        return true;
      }
    }
    if (c == '"') {
      v.kind = value::string;
      return string(v.text);
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      v.kind = value::number;
      return number(v.text);
    }
    if (word("true")) {
      v.kind = value::boolean;
      v.b = true;
      return true;
    }
    if (word("false")) {
      v.kind = value::boolean;
      return true;
    }
    // The last possibility, so any unknown character fails here too. A null leaves the value as it
    // was constructed.
    return word("null");
  }
};

}  // namespace

const value& value::operator[](const std::string& key) const {
  // One shared empty value stands for every missing member, so lookups can be chained without
  // checking each step.
  static const value none;
  if (kind != object) return none;
  auto it = members.find(key);
  return it == members.end() ? none : it->second;
}

bool parse(const std::string& text, value& out) {
  // Cleared first, so a failed parse doesn't leave an earlier result in place.
  out = value();
  reader r{text};
  value v;
  if (!r.item(v, 0)) return false;
  r.blanks();
  // Anything but blanks after the value makes the whole text invalid.
  if (!r.end()) return false;
  out = std::move(v);
  return true;
}

}  // namespace update_check::json
