/*
 * Reads JSON text into a tree of Values by recursive descent and writes strings as JSON literals.
 * parse clears the output and points a Parser at the text; value then looks at the first byte that
 * isn't blank, calls itself for array items and members, and leaves the rest to string and
 * literal. They share one position, which moves forward through the text. A failure passes
 * straight up and leaves the tree partly filled.
 */
#include "net/zknet/json.h"

#include <locale.h>
#if defined(__APPLE__)
#include <xlocale.h>
#endif

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/helpers.h"

namespace zknet::json {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool number_byte(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'; }

// The leading hexadecimal digits of the four bytes at p; -1 when there is none.
long hex4(const char* p) {
  // Starting at -1 tells no digits from a real zero: "0000" gives 0, "zzzz" gives -1, and "41zz"
  // stops early with 0x41.
  long v = -1;
  for (int i = 0; i < 4; ++i) {
    const int d = hex_digit(p[i]);
    if (d < 0) break;
    v = (v < 0 ? 0 : v << 4) | d;
  }
  return v;
}

// Numbers read the same whatever the program's locale says.
locale_t c_locale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
  return c;
}

}  // namespace

const Value& Value::operator[](const std::string& key) const {
  // One static null for all misses, so the reference stays valid and a chain such as v["a"]["b"]
  // works when "a" is missing.
  static const Value none;
  if (kind != object_value) return none;
  const auto it = members.find(key);
  return it == members.end() ? none : it->second;
}

bool Parser::literal(const char* word) {
  const size_t n = std::strlen(word);
  // The length is compared first, so memcmp can't read past the end of the text.
  if (size_t(end - pos) < n || std::memcmp(pos, word, n) != 0) return false;
  pos += n;
  return true;
}

bool Parser::string(std::string& dst) {
  if (pos >= end || *pos != '"') return false;
  ++pos;
  if (pos >= end) return false;
  while (pos < end) {
    const char c = *pos++;
    if (c == '"') return true;
    if (c != '\\') {
      dst += c;
      continue;
    }
    if (pos >= end) return false;
    const char e = *pos++;
    switch (e) {
      case 'b': dst += '\b'; break;
      case 'f': dst += '\f'; break;
      case 'n': dst += '\n'; break;
      case 'r': dst += '\r'; break;
      case 't': dst += '\t'; break;
      case 'u': {
        // A code of 128 or above becomes "?": the texts the program reads
        // are ASCII wherever it uses them.
        if (end - pos < 4) return false;
        const long code = hex4(pos);
        if (code < 0) return false;
        pos += 4;
        dst += code < 0x80 ? char(code) : '?';
        break;
      }
      // Covers the escaped quote, backslash and slash, which stand for themselves, as does any
      // other byte here.
      default: dst += e; break;
    }
  }
  return false;
}

bool Parser::value(Value& out) {
  // The outermost value sees 0, so 31 is the 32nd level and the next one is refused; this bounds
  // the recursion on the stack.
  const int32_t d = depth++;
  if (d > 31) return false;
  // Takes the level back on every return below, so values side by side don't add up as nesting.
  struct leave {
    int32_t& depth;
    ~leave() { --depth; }
  } on_return{depth};

  while (pos < end && blank(*pos)) ++pos;
  if (pos >= end) return false;
  const auto skip = [this] {
    while (pos < end && blank(*pos)) ++pos;
  };
  switch (*pos) {
    case '"': out.kind = string_value; return string(out.text);
    case '[':
      out.kind = array_value;
      ++pos;
      skip();
      if (pos < end && *pos == ']') {
        ++pos;
        return true;
      }
      for (;;) {
        out.items.emplace_back();
        // The reference to the last item holds during the call, because the nested value adds only
        // to its own items. After a comma a value must follow, so "[1,]" fails.
        if (!value(out.items.back())) return false;
        skip();
        if (pos >= end) return false;
        const char c = *pos++;
        if (c == ']') return true;
        if (c != ',') return false;
      }
    case '{':
      out.kind = object_value;
      ++pos;
      skip();
      if (pos < end && *pos == '}') {
        ++pos;
        return true;
      }
      for (;;) {
        skip();
        std::string key;
        if (!string(key)) return false;
        skip();
        if (pos >= end || *pos++ != ':') return false;
        // A repeated key finds the Value already there and parses into it.
        if (!value(out.members[key])) return false;
        skip();
        if (pos >= end) return false;
        const char c = *pos++;
        if (c == '}') return true;
        if (c != ',') return false;
      }
    default: break;
  }
  if (literal("true")) {
    out.kind = bool_value;
    out.boolean = true;
    return true;
  }
  if (literal("false")) {
    out.kind = bool_value;
    out.boolean = false;
    return true;
  }
  if (literal("null")) {
    out.kind = null_value;
    return true;
  }
  // Copied out to have a terminating zero for strtod_l. Only number bytes get in, so words such as
  // "inf" and hexadecimal forms never reach it.
  char run[33];
  size_t n = 0;
  while (n < 32 && pos + n < end && number_byte(pos[n])) {
    run[n] = pos[n];
    ++n;
  }
  if (n == 0) return false;
  run[n] = 0;
  char* stop = run;
  out.number = strtod_l(run, &stop, c_locale());
  // "1e999" overflows to infinity and is refused here.
  if (stop == run || !std::isfinite(out.number)) return false;
  out.kind = number_value;
  // Moves only past what was converted: "1-2" gives 1 and leaves "-2" for the caller, which in an
  // array is then an error.
  pos += stop - run;
  return true;
}

bool parse(const std::string& text, Value& out) {
  out = Value();
  Parser p;
  p.pos = text.data();
  p.end = text.data() + text.size();
  return p.value(out);
}

std::string quote(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      // The cast matters where char is signed: bytes from 128 up would be negative and be escaped
      // as if below 32.
      out += c;
    } else if (static_cast<unsigned char>(c) < 32) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(static_cast<unsigned char>(c)));
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace zknet::json
