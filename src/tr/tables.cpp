/*
 * Answers text lookups by id and language, and keeps the process-wide current language. The first
 * lookup builds one row of pointers per language: English first, then each translation laid over a
 * copy of it, then the generated pseudo strings. After that a lookup is two array accesses, and
 * the rows are not changed again. The current language is a single atomic byte that the
 * one-argument lookup reads on each call.
 */
#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "tr/data.h"
#include "tr/tr.h"

namespace tr {

namespace {

// The rows must stand in the order of the lang enum, because info() uses the enum value as the
// index.
const lang_info k_langs[LANG_COUNT] = {
    {lang::en, "en", "English", false},
    {lang::ko, "ko", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4", true},
    {lang::ja, "ja", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", true},
    {lang::zh_hans, "zh-Hans", "\xE7\xAE\x80\xE4\xBD\x93\xE4\xB8\xAD\xE6\x96\x87", true},
    {lang::zh_hant, "zh-Hant", "\xE7\xB9\x81\xE9\xAB\x94\xE4\xB8\xAD\xE6\x96\x87", true},
    {lang::es, "es", "Espa\xC3\xB1ol", false},
    {lang::pt_br, "pt-BR", "Portugu\xC3\xAAs (Brasil)", false},
    {lang::fr, "fr",
     "Fran\xC3\xA7"
     "ais",
     false},
    {lang::ru, "ru", "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9", false},
    {lang::de, "de", "Deutsch", false},
    {lang::it, "it", "Italiano", false},
    {lang::pl, "pl", "Polski", false},
    {lang::tr, "tr",
     "T\xC3\xBCrk\xC3\xA7"
     "e",
     false},
    {lang::pseudo, "pseudo", "Pseudo", false},
};

// Every language's text pointers, built once on the first lookup. Members are
// destroyed in reverse order: the pseudo strings first, then rows 13 to 0.
struct language_rows {
  std::array<std::vector<const char*>, LANG_COUNT> row;
  std::vector<std::string> pseudo;

  language_rows() {
    constexpr size_t n = data::COUNT;
    row[0].assign(data::EN, data::EN + n);
    for (size_t l = 1; l < data::LANG_TABLES; ++l) {
      // Starting from the English row means an id that the language's table lacks shows English
      // instead of a null pointer.
      row[l] = row[0];
      if (data::TABLE_COUNT[l] != 0 && data::TABLE[l] != nullptr)
        detail::overlay(row[l].data(), n, data::TABLE[l], data::TABLE_COUNT[l]);
    }
    // Sized once, before any c_str() is taken. Growing the vector later could move the strings and
    // leave row 13 with dangling pointers.
    pseudo.resize(n);
    row[13].resize(n);
    for (size_t i = 0; i < n; ++i) {
      pseudo[i] = tr::pseudo(data::EN[i]);
      row[13][i] = pseudo[i].c_str();
    }
  }
};

// A throwing build (out of memory) leaves nothing behind and is tried again
// on the next lookup; concurrent first lookups wait for the one building.
const language_rows& rows() {
  static const language_rows r;
  return r;
}

std::atomic<uint8_t> g_current{0};

// Guards the array accesses: a value outside the enum, such as 200, becomes 0, which is English.
size_t index_of(lang l) {
  auto v = static_cast<size_t>(l);
  return v < LANG_COUNT ? v : 0;
}

}  // namespace

namespace detail {

void overlay(const char** row, size_t count, const data::entry* table, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const data::entry& e = table[i];
    // Ids beyond the row and null or empty translations are skipped, so the English pointer stays.
    // If an id occurs twice, the later entry wins.
    if (e.id < count && e.text != nullptr && e.text[0] != '\0') row[e.id] = e.text;
  }
}

}  // namespace detail

const char* get(text id, lang l) {
  const std::vector<const char*>& row = rows().row[index_of(l)];
  return id.id < row.size() ? row[id.id] : "";
}

const char* get(text id) { return get(id, current()); }

const char* text::c_str() const { return get(*this); }

const lang_info& info(lang l) { return k_langs[index_of(l)]; }

const char* code(lang l) { return info(l).code; }

// Compares the keys one by one, so the cost grows with the number of texts.
int find(const char* key) {
  if (key == nullptr) return -1;
  for (size_t i = 0; i < data::COUNT; ++i)
    if (std::strcmp(data::KEY[i], key) == 0) return static_cast<int>(i);
  return -1;
}

// The value is stored unchecked, and index_of() maps a bad one to English at lookup. Relaxed order
// is enough because no other data is published with it.
void set(lang l) { g_current.store(static_cast<uint8_t>(l), std::memory_order_relaxed); }

lang current() { return static_cast<lang>(g_current.load(std::memory_order_relaxed)); }

}  // namespace tr
