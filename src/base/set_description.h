// Set description files: small text files that carry what identifies the
// user's copy of a game (file names, CRC-32s, constants), read at run time.
//
//   # comment
//   key = value
//   [table]
//   field field "field with spaces" ...
//   key = value          (a key inside a table is stored as "table.key")
//
// Values and fields may be quoted; inside quotes \" \\ and \xNN work.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class set_description {
 public:
  struct value {
    std::string text;
    int line = 0;
  };
  struct row {
    std::vector<std::string> fields;
    int line = 0;
  };
  struct table {
    std::vector<row> rows;
    int line = 0;
  };

  static constexpr size_t max_file = 1u << 20;

  // Reads and parses a file; on failure `error` names the file (and line).
  bool read(const std::string& path, std::string& error);
  // Parses text; `path` is only used in messages.
  bool parse(const std::string& text, const std::string& path, std::string& error);

  const std::string& path() const { return path_; }
  const value* find(const std::string& key) const;
  const table* find_table(const std::string& name) const;
  const std::map<std::string, value>& values() const { return values_; }

  // "<path> line <n>" for messages.
  std::string where(int line) const;
  // Text of the file as messages show it: valid UTF-8 as it is, any other
  // byte and the control characters as \xNN, the file's own escape; a text
  // longer than about max_shown bytes is cut, with its length said.
  static std::string shown(const std::string& text);
  static constexpr size_t max_shown = 64;

  // Number in decimal or with a 0x prefix, 32 bits; false on anything else.
  static bool parse_u32(const std::string& text, uint32_t& out);
  // Hex digits (spaces allowed between byte pairs) into bytes.
  static bool parse_hex(const std::string& text, std::vector<uint8_t>& out);

 private:
  std::string path_;
  std::map<std::string, value> values_;
  std::map<std::string, table> tables_;
};
