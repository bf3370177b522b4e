// A small JSON reader for the releases answer: the whole grammar, strings
// decoded to UTF-8, numbers kept as their text, nesting at most 32 deep.
#pragma once
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace update_check::json {

struct value {
  enum kind_t { null, boolean, number, string, array, object };
  kind_t kind = null;
  bool b = false;
  std::string text;  // a string's characters or a number's text
  std::vector<value> elements;
  std::map<std::string, value> members;  // of equal keys the last stays

  // The object's member of that key; a null value when there is none.
  const value& operator[](const std::string& key) const;
  bool is_true() const { return kind == boolean && b; }
  // The string, or an empty text when this is no string.
  std::string string_or_empty() const { return kind == string ? text : std::string(); }
};

inline constexpr int max_depth = 32;
// More values than this in one text is refused: a hostile answer stays small in memory.
inline constexpr size_t max_values = 100000;

// Parses the whole text into the value (reset to null first); false on a
// syntax error, text after the value, nesting deeper than max_depth or more
// than max_values values.
bool parse(const std::string& text, value& out);

}  // namespace update_check::json
