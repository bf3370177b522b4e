// The generated text tables (tools/trgen/trgen.py over src/tr/texts).
#pragma once

#include <cstddef>
#include <cstdint>

#include "tr/tr.h"

namespace tr::data {

struct entry {
  uint16_t id;
  const char* text;
};

// Tables of languages 0..12; 0 (English) has none.
inline constexpr size_t LANG_TABLES = 13;

extern const char* const KEY[COUNT];
extern const char* const EN[COUNT];
extern const entry* const TABLE[LANG_TABLES];
extern const size_t TABLE_COUNT[LANG_TABLES];

}  // namespace tr::data

namespace tr::detail {

// Puts a table's entries over a row of `count` texts: ids past the row and
// empty texts are skipped, a later entry wins.
void overlay(const char** row, size_t count, const data::entry* table, size_t n);

// The check over any set of tables (tr::check runs it over the shipped ones).
struct tables {
  const char* const* key;
  const char* const* en;
  size_t count;
  const data::entry* const* table;  // LANG_TABLES pointers
  const size_t* table_count;        // LANG_TABLES sizes
};
std::vector<std::string> check(const tables& t);

}  // namespace tr::detail
