/*
 * Compares the translation tables with English and returns the problems as text messages, an empty
 * list meaning that none were found. Both texts of a pair go through the same placeholder scan and
 * the sorted names are compared, so a translation may reorder its places but not drop, add or
 * rename one. A problem is recorded and the scan goes on, so one run covers all the languages.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tr/data.h"
#include "tr/tr.h"

namespace tr {

std::vector<std::string> places(const char* text) {
  std::vector<std::string> names;
  if (text == nullptr) return names;
  const char* open = std::strchr(text, '{');
  while (open != nullptr) {
    const char* close = std::strchr(open, '}');
    // An unmatched "{" ends the scan: "{a} and {b" gives just "a".
    if (close == nullptr) break;
    names.emplace_back(open + 1, close);
    open = std::strchr(close + 1, '{');
  }
  return names;
}

namespace detail {

namespace {

std::string braces(const std::vector<std::string>& names, const char* if_none) {
  if (names.empty()) return if_none;
  std::string s;
  for (const std::string& n : names) s += "{" + n + "}";
  return s;
}

}  // namespace

std::vector<std::string> check(const tables& t) {
  std::vector<std::string> out;
  for (size_t i = 0; i < t.count; ++i) {
    const char* k = t.key[i];
    for (size_t j = 0; j < i; ++j) {
      if (std::strcmp(t.key[j], k) == 0) {
        out.push_back(std::string("the ID ") + k + " is in en twice");
        // Stopping at the first earlier match gives one message per repeat: an ID present three
        // times is reported twice.
        break;
      }
    }
    if (t.en[i] == nullptr || t.en[i][0] == '\0') out.push_back(std::string(k) + ": no English");
  }
  for (size_t l = 1; l < data::LANG_TABLES; ++l) {
    const std::string name = code(static_cast<lang>(l));
    std::vector<unsigned> count(t.count, 0);
    const data::entry* table = t.table[l];
    const size_t n = table ? t.table_count[l] : 0;
    for (size_t e = 0; e < n; ++e) {
      const data::entry& en = table[e];
      // Must come before the lookups below, which index key, en and count by this id.
      if (en.id >= t.count) {
        out.push_back(name + ": an entry for an ID that isn't in en");
        continue;
      }
      const std::string k = t.key[en.id];
      if (count[en.id] > 0) out.push_back(name + ": " + k + " is translated twice");
      // Counted before the empty check, so that an empty entry isn't also reported as
      // untranslated.
      ++count[en.id];
      if (en.text == nullptr || en.text[0] == '\0') {
        out.push_back(name + ": " + k + " is empty");
        continue;
      }
      std::vector<std::string> mine = places(en.text), theirs = places(t.en[en.id]);
      std::sort(mine.begin(), mine.end());
      std::sort(theirs.begin(), theirs.end());
      if (mine != theirs)
        out.push_back(name + ": " + k + " has " + braces(mine, "no places") + ", English " + braces(theirs, "none"));
    }
    for (size_t i = 0; i < t.count; ++i)
      if (count[i] == 0) out.push_back(name + ": " + t.key[i] + " isn't translated");
  }
  return out;
}

}  // namespace detail

std::vector<std::string> check() {
  return detail::check({data::KEY, data::EN, data::COUNT, data::TABLE, data::TABLE_COUNT});
}

}  // namespace tr
