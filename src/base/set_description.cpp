/*
 * Parses a small line-based text format into a map of values and a map of tables, keeping line
 * numbers so that messages can point back into the file. `read` loads a file of bounded size and
 * hands its text to `parse`, which takes one line at a time and uses take_field for quoted values
 * and for row fields. A failed parse empties both maps, so a half-read description is never seen,
 * while a `read` that fails earlier leaves the previous contents. Pointers from `find` and
 * `find_table` last no longer than the next parse.
 */
#include "base/set_description.h"

#include <cstdio>

#include "base/files.h"
#include "base/helpers.h"

namespace {

// Counting '\r' as space lets files with CRLF line ends parse like the others.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }
// Capitals aren't key characters. A dot is, so `a.b = 1` before any table and `b = 2` inside [a]
// name the same key and clash.
bool is_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
}

// Reads one field at s[i]; quoted or bare. False with `why` on a bad quote.
bool take_field(const std::string& s, size_t& i, std::string& out, std::string& why) {
  // On success `i` is left just past the field, at a space or the end of the line.
  out.clear();
  // A quote counts only as the first character; later in a bare field quotes, backslashes and '#'
  // are plain text.
  if (s[i] != '"') {
    while (i < s.size() && !is_space(s[i])) out += s[i++];
    return true;
  }
  ++i;
  while (i < s.size()) {
    char c = s[i++];
    if (c == '"') {
      if (i < s.size() && !is_space(s[i])) {
        why = "text right after a closing quote";
        return false;
      }
      return true;
    }
    if (c == '\\') {
      // A backslash as the last character falls through to "quote not closed".
      if (i >= s.size()) break;
      char e = s[i++];
      if (e == '"' || e == '\\') {
        out += e;
      } else if (e == 'x' && i + 1 < s.size() && hex_digit(s[i]) >= 0 && hex_digit(s[i + 1]) >= 0) {
        // \x41 gives 4 * 16 + 1 = 65, 'A'. Any byte can be written this way, even a NUL, which is
        // refused when it stands raw in a line.
        out += char(hex_digit(s[i]) * 16 + hex_digit(s[i + 1]));
        i += 2;
      } else {
        why = "unknown escape in quotes (use \\\" \\\\ or \\xNN)";
        return false;
      }
    } else {
      out += c;
    }
  }
  why = "quote not closed";
  return false;
}

}  // namespace

std::string set_description::where(int line) const { return path_ + " line " + std::to_string(line); }

std::string set_description::shown(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    // Tested between characters, so neither a UTF-8 sequence nor an escape is cut in half; the
    // text may run a few bytes past max_shown.
    if (out.size() >= max_shown) {
      out += "... (" + std::to_string(text.size()) + " bytes)";
      break;
    }
    const uint8_t c = uint8_t(text[i]);
    // the length of a well-formed UTF-8 sequence at i, or 0
    size_t n = 0;
    if (c >= 0x20 && c < 0x7F) {
      n = 1;
    } else if (c >= 0xC2 && c <= 0xF4) {
      const size_t want = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      // The second byte has tighter limits after some first bytes: they shut out overlong forms
      // (E0, F0), surrogates (ED) and code points past U+10FFFF (F4).
      const uint8_t lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
      const uint8_t hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
      n = want;
      for (size_t k = 1; k < want; ++k) {
        // A sequence cut off by the end of the text reads 0 here, which fails the range test.
        const uint8_t t = i + k < text.size() ? uint8_t(text[i + k]) : 0;
        if (t < (k == 1 ? lo : 0x80) || t > (k == 1 ? hi : 0xBF)) n = 0;
      }
      if (n == 2 && c == 0xC2 && uint8_t(text[i + 1]) < 0xA0) n = 0;  // C1 controls
    }
    if (n) {
      out.append(text, i, n);
      i += n;
    } else {
      static const char digits[] = "0123456789ABCDEF";
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 15];
      ++i;
    }
  }
  return out;
}

bool set_description::read(const std::string& path, std::string& error) {
  std::vector<uint8_t> bytes;
  const file_read r = read_regular_file(path, bytes, max_file);
  if (r.status == file_read::not_a_file) {
    error = path + " is " + r.what + ", not a file";
    return false;
  }
  if (!r.ok()) {
    error = "couldn't read " + path;
    return false;
  }
  // A file cut at the limit could still parse, with its last entries lost, so it is refused.
  if (r.cut) {
    error = path + " is too large for a set description";
    return false;
  }
  return parse(std::string(bytes.begin(), bytes.end()), path, error);
}

bool set_description::parse(const std::string& text, const std::string& path, std::string& error) {
  path_ = path;
  values_.clear();
  tables_.clear();
  // Points into tables_; a std::map doesn't move its elements, so it stays valid as more tables
  // are added.
  table* current = nullptr;
  std::string section;
  int line_no = 0;
  size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;  // a UTF-8 byte-order mark
  auto fail = [&](const std::string& why) {
    error = where(line_no) + ": " + why;
    values_.clear();
    tables_.clear();
    return false;
  };
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(pos, nl - pos);
    // After a last line without a newline this is one past the end, which the loop's test allows
    // for.
    pos = nl + 1;
    ++line_no;
    if (line.find('\0') != std::string::npos) return fail("a NUL byte (not a text file)");
    size_t i = 0;
    while (i < line.size() && is_space(line[i])) ++i;
    if (i == line.size() || line[i] == '#') continue;

    if (line[i] == '[') {
      size_t close = line.find(']', i);
      if (close == std::string::npos) return fail("'[' without ']'");
      std::string name = line.substr(i + 1, close - i - 1);
      if (name.empty()) return fail("a table needs a name");
      for (char c : name)
        if (!is_key_char(c)) return fail("bad table name \"" + shown(name) + "\"");
      for (size_t k = close + 1; k < line.size(); ++k)
        if (!is_space(line[k])) return fail("text after the table name");
      if (tables_.count(name)) return fail("table [" + shown(name) + "] given twice");
      section = name;
      current = &tables_[name];
      current->line = line_no;
      continue;
    }

    // key = value?
    size_t k = i;
    while (k < line.size() && is_key_char(line[k])) ++k;
    size_t e = k;
    while (e < line.size() && is_space(line[e])) ++e;
    // Tested before rows, so a row whose second field starts with '=' needs its first field
    // quoted: `"a" = b` is a row of three fields.
    if (k > i && e < line.size() && line[e] == '=') {
      std::string key = line.substr(i, k - i);
      if (!section.empty()) key = section + "." + key;
      size_t v = e + 1;
      while (v < line.size() && is_space(line[v])) ++v;
      std::string val, why;
      if (v < line.size() && line[v] == '"') {
        if (!take_field(line, v, val, why)) return fail(why);
        while (v < line.size() && is_space(line[v])) ++v;
        if (v < line.size() && line[v] != '#') return fail("text after the quoted value");
      } else {
        // A bare value runs to the end of the line, '#' included: `k = a # b` gives "a # b". After
        // a quoted value '#' starts a comment.
        size_t end = line.size();
        while (end > v && is_space(line[end - 1])) --end;
        val = line.substr(v, end - v);
      }
      if (values_.count(key)) return fail("\"" + shown(key) + "\" given twice");
      values_[key] = value{val, line_no};
      continue;
    }

    if (!current) return fail("expected \"key = value\" or a [table] line");
    row r;
    r.line = line_no;
    while (i < line.size()) {
      // Only a '#' at the start of a field begins a comment; `a#b` is one field.
      if (line[i] == '#') break;
      std::string field, why;
      if (!take_field(line, i, field, why)) return fail(why);
      r.fields.push_back(std::move(field));
      while (i < line.size() && is_space(line[i])) ++i;
    }
    current->rows.push_back(std::move(r));
  }
  return true;
}

const set_description::value* set_description::find(const std::string& key) const {
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

const set_description::table* set_description::find_table(const std::string& name) const {
  auto it = tables_.find(name);
  return it == tables_.end() ? nullptr : &it->second;
}

bool set_description::parse_u32(const std::string& t, uint32_t& out) {
  if (t.empty() || t.size() > 12) return false;
  uint64_t v = 0;
  // A bare "0x" takes the decimal branch and fails there on the 'x'.
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    if (t.size() > 10) return false;
    for (size_t i = 2; i < t.size(); ++i) {
      int d = hex_digit(t[i]);
      if (d < 0) return false;
      v = v * 16 + uint64_t(d);
    }
  } else {
    for (char c : t) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + uint64_t(c - '0');
      // Checking after each digit keeps `v` within 32 bits before the next multiplication, so the
      // 64-bit sum can't overflow. `out` is set only on success.
      if (v > 0xFFFFFFFFull) return false;
    }
  }
  out = uint32_t(v);
  return true;
}

bool set_description::parse_hex(const std::string& t, std::vector<uint8_t>& out) {
  out.clear();
  // The first digit of a pair waits in `hi`, -1 when none does. "4F 2A" gives two bytes; "4 F" and
  // "4F2" fail, and empty text gives no bytes and true.
  int hi = -1;
  for (char c : t) {
    if (is_space(c)) {
      if (hi >= 0) return false;
      continue;
    }
    int d = hex_digit(c);
    if (d < 0) return false;
    if (hi < 0) {
      hi = d;
    } else {
      out.push_back(uint8_t(hi * 16 + d));
      hi = -1;
    }
  }
  return hi < 0;
}
