/*
 * Checks the parser for a line-based text format with key = value pairs, [tables] of rows, quotes
 * and # comments. Most tests parse a literal string and look up the results with find() and
 * find_table(), or compare the error text, which carries the file name and line. The number and
 * hex helpers and the escaping of text for messages are tested on their own. The file tests go
 * through read(), which must turn down an oversized file or a FIFO.
 */
#include "base/set_description.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include "support/temp_folder.h"

namespace {

TEST(SetDescription, KeysTablesAndQuotes) {
  const char* text =
      "# a set\n"
      "set = zk2\n"
      "title =  \"  spaced \\\"title\\\" \\x41 \"  # trailing comment\n"
      "plain = two words  \n"
      "\n"
      "[roms]\n"
      "a.bin 0x1234abcd maincpu 0 0\n"
      "  \"b c.bin\"   89abcdef 1 0x10 0   # a comment\n"
      "rows = 2\n"
      "[sites]\n"
      "[empty-table]\n";
  set_description d;
  std::string error;
  ASSERT_TRUE(d.parse(text, "x.set", error)) << error;
  ASSERT_NE(d.find("set"), nullptr);
  EXPECT_EQ(d.find("set")->text, "zk2");
  EXPECT_EQ(d.find("set")->line, 2);
  // Quotes keep the blanks at both ends, and \x41 becomes A. Unquoted text keeps its inner blanks
  // but loses those at the end.
  EXPECT_EQ(d.find("title")->text, "  spaced \"title\" A ");
  EXPECT_EQ(d.find("plain")->text, "two words");
  EXPECT_EQ(d.find("roms.rows")->text, "2");
  const auto* roms = d.find_table("roms");
  ASSERT_NE(roms, nullptr);
  ASSERT_EQ(roms->rows.size(), 2u);
  EXPECT_EQ(roms->rows[1].fields.size(), 5u);
  EXPECT_EQ(roms->rows[1].fields[0], "b c.bin");
  EXPECT_EQ(roms->rows[1].line, 8);
  // A table without rows is still found. A table that is not in the text gives a null pointer.
  EXPECT_TRUE(d.find_table("sites")->rows.empty());
  EXPECT_EQ(d.find_table("nothing"), nullptr);
}

TEST(SetDescription, ErrorsNameFileAndLine) {
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"a = 1\nrow before table\n", "f.set line 2: expected"},
      {"a = 1\na = 2\n", "f.set line 2: \"a\" given twice"},
      {"[t]\n[t]\n", "f.set line 2: table [t] given twice"},
      {"[t\n", "f.set line 1: '[' without ']'"},
      {"[]\n", "f.set line 1: a table needs a name"},
      {"[T x]\n", "bad table name"},
      {"[t] x\n", "text after the table name"},
      {"\n\nk = \"open\n", "f.set line 3: quote not closed"},
      {"k = \"a\" b\n", "text after the quoted value"},
      {"[t]\n\"a\"b c\n", "f.set line 2: text right after a closing quote"},
      {"k = \"\\q\"\n", "unknown escape"},
  };
  for (const auto& c : cases) {
    set_description d;
    std::string error;
    EXPECT_FALSE(d.parse(c.text, "f.set", error)) << c.text;
    EXPECT_NE(error.find(c.want), std::string::npos) << "got: " << error;
    // A failed parse keeps nothing, even when an earlier line was good, as "a = 1" is in the first
    // two cases.
    EXPECT_TRUE(d.values().empty());
  }
  set_description d;
  std::string error;
  // The length of 8 is needed because a string built from the bare literal would end at the NUL,
  // after "k = a".
  EXPECT_FALSE(d.parse(std::string("k = a\0b\n", 8), "f.set", error));
  EXPECT_NE(error.find("NUL"), std::string::npos);
  EXPECT_FALSE(d.read("/nonexistent/zk2.set", error));
  EXPECT_NE(error.find("/nonexistent/zk2.set"), std::string::npos);
}

TEST(SetDescription, ByteOrderMarkAndCrLf) {
  set_description d;
  std::string error;
  // Left in place, the three mark bytes would become part of the first key, and each '\r' would
  // stick to the last field of its line.
  ASSERT_TRUE(d.parse("\xEF\xBB\xBFset = zk2\r\n[roms]\r\na b\r\n", "f.set", error)) << error;
  EXPECT_EQ(d.find("set")->text, "zk2");
  EXPECT_EQ(d.find_table("roms")->rows[0].fields, (std::vector<std::string>{"a", "b"}));
}

TEST(SetDescription, Numbers) {
  uint32_t v = 0;
  EXPECT_TRUE(set_description::parse_u32("0", v) && v == 0);
  EXPECT_TRUE(set_description::parse_u32("4294967295", v) && v == 0xFFFFFFFFu);
  EXPECT_TRUE(set_description::parse_u32("0xDEADbeef", v) && v == 0xDEADBEEFu);
  // 4294967295 is the largest 32-bit value. One more must be refused, not wrapped to 0.
  EXPECT_FALSE(set_description::parse_u32("4294967296", v));
  EXPECT_FALSE(set_description::parse_u32("0x100000000", v));
  EXPECT_FALSE(set_description::parse_u32("12a", v));
  EXPECT_FALSE(set_description::parse_u32("", v));
  EXPECT_FALSE(set_description::parse_u32("0x", v));
  EXPECT_FALSE(set_description::parse_u32("-1", v));
  std::vector<uint8_t> b;
  EXPECT_TRUE(set_description::parse_hex("00 11 aaBB", b));
  EXPECT_EQ(b, (std::vector<uint8_t>{0x00, 0x11, 0xAA, 0xBB}));
  // Blanks may stand between bytes but not inside one: "0 011" has four digits, yet its first pair
  // is split.
  EXPECT_FALSE(set_description::parse_hex("0 011", b));
  EXPECT_FALSE(set_description::parse_hex("abc", b));
  EXPECT_FALSE(set_description::parse_hex("zz", b));
}

}  // namespace

// The size is checked before the file is read: a description that never
// ends (a pipe fed without end) is refused after the bound, not read whole.
TEST(SetDescription, ALongerFileIsNotReadPastTheBound) {
  temp_folder tmp;
  const std::string path = tmp / "zk2.set";
  {
    // 64 MB of nothing (a sparse file): the bound ends the read.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // 64 << 20 is 67,108,864 bytes, set as the file's length without writing any data.
    ASSERT_EQ(::ftruncate(fd, off_t(64) << 20), 0);
    ::close(fd);
  }
  set_description d;
  std::string error;
  EXPECT_FALSE(d.read(path, error));
  EXPECT_EQ(error, path + " is too large for a set description");
  // A FIFO in its place is said for what it is, at once: no writer is waited for.
  std::filesystem::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // An ordinary blocking open of a FIFO for reading waits for a writer, and none comes here, so
  // the test would hang if read() did that.
  EXPECT_FALSE(d.read(path, error));
  EXPECT_EQ(error, path + " is a FIFO, not a file");
}

// Text of the file in messages: valid UTF-8 as it is, other bytes and the
// control characters in the file's own escape.
TEST(SetDescription, MessagesShowTheTextAsValidUtf8) {
  // Bad sequences are escaped byte by byte. ED A0 80 would decode to U+D800 and F4 90 80 80 to
  // U+110000, neither valid in UTF-8. C2 85 is well formed but is the control U+0085. The literal
  // "a\xFF" "b" is split because b is a hex digit and would be read as part of the escape.
  const struct {
    std::string text, shown;
  } cases[] = {
      {"zk2", "zk2"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAE", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAE"},
      {"a\xFF"
       "b",
       "a\\xFFb"},
      {"\xC3", "\\xC3"},                             // cut short
      {"\xC0\xAF", "\\xC0\\xAF"},                    // overlong
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},           // a surrogate
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
      {"tab\there\x1B[2J", "tab\\x09here\\x1B[2J"},  // control characters
      {"\xC2\x85", "\\xC2\\x85"},                    // a C1 control
  };
  for (const auto& c : cases) EXPECT_EQ(set_description::shown(c.text), c.shown) << c.shown;
  // As an error names it.
  set_description d;
  std::string error;
  // Split for the same reason: d is a hex digit too.
  EXPECT_FALSE(
      d.parse("[b\xFF"
              "d]\n",
              "f.set", error));
  EXPECT_EQ(error, "f.set line 1: bad table name \"b\\xFFd\"");
}
