// The program's JSON reader: a text becomes a tree of values, read with
// operator[] (a missing member reads as null). Lenient where that costs
// nothing: text after the first value is ignored, a repeated key merges into
// the first one, numbers are any run of digits, signs, points and exponents.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zknet::json {

enum : int32_t {
  null_value = 0,
  bool_value = 1,
  number_value = 2,
  string_value = 3,
  array_value = 4,
  object_value = 5
};

struct Value {
  int32_t kind = null_value;
  bool boolean = false;
  double number = 0;
  std::string text;  // a string's bytes; a \u escape of 128 or above gives "?"
  std::vector<Value> items;
  std::map<std::string, Value> members;

  // The member of an object, or the one shared null value.
  const Value& operator[](const std::string& key) const;
};

// Parses the value at the start of the text into out (reset to null first).
// False on a syntax error, nesting deeper than 32, a number that does not
// convert or is not finite, or an unterminated string; out is then unusable.
bool parse(const std::string& text, Value& out);

// The text as a JSON string literal: quotes and backslashes escaped, bytes
// below 32 as \u00XX, all others unchanged.
std::string quote(const std::string& text);

struct Parser {
  const char* pos = nullptr;
  const char* end = nullptr;
  int32_t depth = 0;

  bool value(Value& out);
  bool string(std::string& dst);
  bool literal(const char* word);
};

}  // namespace zknet::json
