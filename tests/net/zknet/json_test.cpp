/*
 * Pins down what the JSON reader accepts, what it makes of it, and how quote writes text for it.
 * The tables hold lenient cases too, such as a leading plus sign or text after the value, so a
 * stricter reader would fail here. Values are read back through kind, number, text, items and
 * members, and by key lookup. The number test changes the process's locale and environment and
 * puts the locale back at its end.
 */
#include "net/zknet/json.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "support/child_process.h"
#include "support/temp_folder.h"

using namespace zknet::json;

namespace {

// Builds depth arrays inside one another around inner: nest(2, "1") gives [[1]].
std::string nest(int depth, const std::string& inner) {
  return std::string(size_t(depth), '[') + inner + std::string(size_t(depth), ']');
}

}  // namespace

TEST(Json, WhatParsesAndWhatFails) {
  // The nest rows mark the depth limit: 32 arrays in one another parse, but a number inside the
  // 32nd would be one level more and fails, while inside the 31st it passes.
  struct {
    std::string text;
    bool ok;
    int32_t kind;
  } cases[] = {
      {"", false, 0},
      {" \t\r\n", false, 0},
      {"\f1", false, 0},               // a form feed is no white space
      {"123abc", true, number_value},  // text after the value is never read
      {"[1]x", true, array_value},
      {"truex", true, bool_value},
      {"[truex]", false, 0},
      {"[1,]", false, 0},
      {"{\"a\":1,}", false, 0},
      {"[]", true, array_value},
      {"[ \n ]", true, array_value},
      {"{ }", true, object_value},
      {"{\"a\" 1}", false, 0},
      {"{a:1}", false, 0},
      {"[1 2]", false, 0},
      {"[1", false, 0},
      {"\"abc", false, 0},
      {"\"", false, 0},
      {"\"a\\", false, 0},
      {"\"\\u12\"", false, 0},
      {"\"\\uzzzz\"", false, 0},
      {"null", true, null_value},
      {"nul", false, 0},
      {nest(32, ""), true, array_value},
      {nest(32, "1"), false, 0},
      {nest(31, "1"), true, array_value},
      {"+1", true, number_value},
      {"007", true, number_value},
      {".5", true, number_value},
      {"5.", true, number_value},
      {"1e+2", true, number_value},
      {"-", false, 0},
      {".", false, 0},
      {"1e999", false, 0},
      {"-1e999", false, 0},
      {"0x10", true, number_value},
      {"inf", false, 0},
      {"nan", false, 0},
  };
  for (const auto& c : cases) {
    Value v;
    // Starts from a kind that parse has to overwrite, so a value left untouched can't pass for a
    // fresh null.
    v.kind = string_value;
    const bool ok = parse(c.text, v);
    EXPECT_EQ(ok, c.ok) << c.text;
    if (ok) {
      EXPECT_EQ(v.kind, c.kind) << c.text;
    }
    if (c.text.empty()) {
      EXPECT_EQ(v.kind, null_value) << "out is reset first";
    }
  }
}

TEST(Json, NumbersReadTheSameInAnyLocale) {
  // 0x10 gives 0 because the number ends before the x, and 1e-400, too small for a double, gives 0
  // where 1e999 is refused.
  struct {
    const char* text;
    double value;
  } cases[] = {{"123abc", 123},    {"+1", 1},     {"007", 7},  {".5", 0.5},  {"5.", 5},
               {"-2.5e-1", -0.25}, {"1e+2", 100}, {"0x10", 0}, {"1.5", 1.5}, {"1e-400", 0}};
  const char* saved = std::setlocale(LC_NUMERIC, nullptr);
  // Copied at once, because a later setlocale call may overwrite the string that the pointer
  // refers to.
  const std::string before = saved ? saved : "C";
  // A locale with a decimal comma: the machine's, or one made here.
  temp_folder tmp;
  bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  // localedef compiles the locale into the temporary folder, and LOCPATH makes glibc look there.
  // If that fails too, the numbers are still checked, in the locale at hand.
  if (!comma && run_child({"localedef", "-i", "de_DE", "-f", "UTF-8", tmp / "de_DE.UTF-8"}) == 0) {
    ::setenv("LOCPATH", tmp.path.c_str(), 1);
    comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  }
  if (comma) {
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");
  }
  for (const auto& c : cases) {
    Value v;
    ASSERT_TRUE(parse(c.text, v)) << c.text;
    EXPECT_EQ(v.number, c.value) << c.text << (comma ? " (decimal-comma locale)" : "");
  }
  std::setlocale(LC_NUMERIC, before.c_str());
  ::unsetenv("LOCPATH");

  // A run longer than 32 bytes: its first 32 make the number at top level;
  // inside an array the rest of the run is not a separator.
  const std::string run = "1" + std::string(40, '0');
  Value v;
  ASSERT_TRUE(parse(run, v));
  EXPECT_EQ(v.number, 1e31);
  EXPECT_FALSE(parse("[" + run + "]", v));
  // A run the conversion only partly takes: the rest is left for what follows.
  EXPECT_FALSE(parse("[1e]", v));
  // The number ends before the minus sign, and at top level the rest isn't read.
  ASSERT_TRUE(parse("1-2", v));
  EXPECT_EQ(v.number, 1);
}

TEST(Json, StringsAndEscapes) {
  // Both fields are std::string and not char pointers, so that the rows with a zero byte inside
  // keep their full length.
  struct {
    std::string text;
    std::string want;
  } cases[] = {
      {R"("a\"b\\c\/d")", "a\"b\\c/d"},
      {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
      {R"("\q")", "q"},
      {R"("\u0041")", "A"},
      {R"("\u007f")", "\x7f"},
      // 128 and above: a "?" for each escape, a surrogate pair two.
      {R"("\u0080\u00e9")", "??"},
      {R"("\u20ac")", "?"},
      {R"("\uD83D\uDE00.")", "??."},
      {R"("\ud83d\u0041")", "?A"},
      {R"("\u12zz")", "\x12"},  // the escape always takes four bytes
      {R"("\uFFzz!")", "?!"},
      {std::string("\"a\\u0000b\""), std::string("a\0b", 3)},
      {"\"line\nfeed \xc3\xa9\x01\"", "line\nfeed \xc3\xa9\x01"},
      {std::string("\"z\0ero\"", 7), std::string("z\0ero", 5)},
  };
  for (const auto& c : cases) {
    Value v;
    ASSERT_TRUE(parse(c.text, v)) << c.text;
    EXPECT_EQ(v.kind, string_value);
    EXPECT_EQ(v.text, c.want) << c.text;
  }
}

TEST(Json, MembersRepeatedKeysAndLookups) {
  Value v;
  ASSERT_TRUE(parse(R"({"b":1,"a":"x","c":{"d":[true,false,null]},"a":"y"})", v));
  EXPECT_EQ(v["a"].text, "xy") << "a repeated string appends";
  ASSERT_EQ(v.members.size(), 3u);
  EXPECT_EQ(v.members.begin()->first, "a") << "members come back ordered by key";
  EXPECT_EQ(v["c"]["d"].items.size(), 3u);
  EXPECT_TRUE(v["c"]["d"].items[0].boolean);
  EXPECT_EQ(v["c"]["d"].items[2].kind, null_value);
  // Compares addresses: a missing key, and a lookup in something that is no object (b is a
  // number), both return the same null value, so lookups can be chained without checks.
  EXPECT_EQ(&v["missing"], &v["b"]["also missing"]) << "one shared null";
  EXPECT_EQ(v["missing"].kind, null_value);
  EXPECT_EQ(v["c"]["d"]["x"].kind, null_value) << "no member of an array";

  ASSERT_TRUE(parse(R"({"a":[1],"a":[2]})", v));
  ASSERT_EQ(v["a"].items.size(), 2u);
  EXPECT_EQ(v["a"].items[1].number, 2);
  // A repeated number replaces the first, whereas strings and arrays are joined and objects
  // merged.
  ASSERT_TRUE(parse(R"({"a":1,"a":2})", v));
  EXPECT_EQ(v["a"].number, 2);
  ASSERT_TRUE(parse(R"({"a":{"x":1},"a":{"y":2}})", v));
  EXPECT_EQ(v["a"].members.size(), 2u);
  ASSERT_TRUE(parse(R"({"": 5, "k\u00e9y": 6})", v));
  EXPECT_EQ(v[""].number, 5);
  EXPECT_EQ(v["k?y"].number, 6);
}

TEST(Json, QuoteEscapesWhatTheReaderNeeds) {
  EXPECT_EQ(quote(""), "\"\"");
  EXPECT_EQ(quote("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(quote(std::string("\x01\n\x1f\0", 4)), "\"\\u0001\\u000a\\u001f\\u0000\"");
  // Bytes from 0x7f up pass through unescaped; quotes, backslashes and control characters are what
  // quote changes.
  EXPECT_EQ(quote("\xc3\xa9/\x7f"), "\"\xc3\xa9/\x7f\"");
  // Every text comes back from the reader as it went in.
  std::string all;
  // Takes in every byte value, zero included; the counter is an int because an 8-bit one could
  // never reach 256.
  for (int c = 0; c < 256; ++c) all += char(c);
  Value v;
  ASSERT_TRUE(parse(quote(all), v));
  EXPECT_EQ(v.text, all);
}
