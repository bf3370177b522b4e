/*
 * Checks the translation tables twice over: the shipped ones must give no findings, then the field
 * parser and the checker run on hand-made input whose findings are known word for word. The
 * fixture holds keys, English texts and one table per language, and its run returns the messages
 * in the order they were found. Languages left empty there report missing texts too, so the tests
 * filter by language prefix or search for single messages.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tr/data.h"
#include "tr/tr.h"

namespace {

using tr::data::entry;

// The shipped tables: every language has every ID, each translation keeps
// the fields of its English text, no ID twice, no empty text.
TEST(TrCheck, ShippedTablesAreComplete) {
  for (const std::string& p : tr::check()) ADD_FAILURE() << p;
  // Index 0 is English, whose texts are in EN, so the count comparison starts at 1.
  for (size_t l = 1; l < tr::data::LANG_TABLES; ++l)
    EXPECT_EQ(tr::data::TABLE_COUNT[l], tr::data::COUNT) << tr::code(static_cast<tr::lang>(l));
}

TEST(TrCheck, EnglishHasEveryKeyOnceAndAText) {
  for (size_t i = 0; i < tr::data::COUNT; ++i) {
    // The assertion has to come first: EXPECT_STRNE counts a null pointer as different from "" and
    // would pass.
    ASSERT_NE(tr::data::EN[i], nullptr);
    EXPECT_STRNE(tr::data::EN[i], "") << tr::data::KEY[i];
  }
}

TEST(TrCheck, Places) {
  using v = std::vector<std::string>;
  EXPECT_EQ(tr::places("{p1} vs {p2}"), (v{"p1", "p2"}));
  EXPECT_EQ(tr::places("{x"), v{});
  EXPECT_EQ(tr::places("{a}{a}"), (v{"a", "a"}));
  // A field runs from an opening brace to the next closing one, so a second opening brace becomes
  // part of the name.
  EXPECT_EQ(tr::places("{a{b}"), v{"a{b"});
  EXPECT_EQ(tr::places("{a} {x {b}"), (v{"a", "x {b"}));
  EXPECT_EQ(tr::places("no fields"), v{});
  EXPECT_EQ(tr::places(nullptr), v{});
}

// A small fixture of three keys and hand-made tables for ko (1), es (5) and fr (7).
struct fixture {
  const char* key[3] = {"ON", "AUTO_N", "PAIR"};
  const char* en[3] = {"On", "Auto ({n})", "{a}, {b}"};
  const entry* table[tr::data::LANG_TABLES] = {};
  size_t count[tr::data::LANG_TABLES] = {};

  // Stores only the pointer, so the caller's array must outlive run().
  void put(tr::lang l, const entry* e, size_t n) {
    table[static_cast<size_t>(l)] = e;
    count[static_cast<size_t>(l)] = n;
  }
  std::vector<std::string> run() { return tr::detail::check({key, en, 3, table, count}); }
};

// Findings of a table other than the one under test.
std::vector<std::string> only(const std::vector<std::string>& all, const std::string& prefix) {
  std::vector<std::string> r;
  for (const auto& s : all)
    if (s.compare(0, prefix.size(), prefix) == 0) r.push_back(s);
  return r;
}

TEST(TrCheck, Findings) {
  using v = std::vector<std::string>;
  struct c {
    std::vector<entry> entries;
    v want;
  };
  // Findings follow the order of the entries, then come the untranslated IDs. An empty or null
  // entry still counts as present. Fields may change order but not number: {b} {a} passes, {a} {a}
  // does not.
  const c cases[] = {
      {{{0, "Ein"}, {1, "Auto ({n})"}, {2, "{b} {a}"}}, {}},
      {{{0, "Ein"}, {1, "Auto ({num})"}, {2, "{a} {b}"}}, {"es: AUTO_N has {num}, English {n}"}},
      {{{0, "Ein"}, {1, "Auto"}, {2, "{a}, {b}"}}, {"es: AUTO_N has no places, English {n}"}},
      {{{0, "Ein {x}"}, {1, "{n}"}, {2, "{a}{b}"}}, {"es: ON has {x}, English none"}},
      {{{0, "Ein"}, {1, "{n}"}, {2, "{a} {a}"}}, {"es: PAIR has {a}{a}, English {a}{b}"}},
      {{{0, "Ein"}, {1, "{n}"}, {1, ""}, {1, "{m}"}},
       {"es: AUTO_N is translated twice", "es: AUTO_N is empty", "es: AUTO_N is translated twice",
        "es: AUTO_N has {m}, English {n}", "es: PAIR isn't translated"}},
      {{{900, "x"}, {0, "Ein"}, {1, "{n}"}, {2, "{a}{b}"}}, {"es: an entry for an ID that isn't in en"}},
      {{{2, nullptr}, {0, "Ein"}, {1, "{n}"}}, {"es: PAIR is empty"}},
      {{}, {"es: ON isn't translated", "es: AUTO_N isn't translated", "es: PAIR isn't translated"}},
  };
  for (const c& t : cases) {
    fixture f;
    f.put(tr::lang::es, t.entries.data(), t.entries.size());
    v got = only(f.run(), "es:");
    EXPECT_EQ(got, t.want) << (t.want.empty() ? "(clean)" : t.want[0]);
  }
}

TEST(TrCheck, OrderOfTablesAndEnglishProblems) {
  fixture f;
  // ID 2 now shares its key with ID 0, so "fr: ON isn't translated" below is about ID 2; fr does
  // have an entry for ID 0. The emptied English text counts as having no fields, hence "English
  // none" for AUTO_N.
  f.key[2] = "ON";
  f.en[1] = "";
  const entry ko[] = {{0, "켜기"}, {1, "{n}"}, {2, "{a}{b}"}};
  const entry fr[] = {{0, "Oui {x}"}, {1, "Auto ({n})"}};
  f.put(tr::lang::ko, ko, 3);
  f.put(tr::lang::fr, fr, 2);
  std::vector<std::string> got = f.run();
  std::vector<std::string> head(got.begin(), got.begin() + 2);
  EXPECT_EQ(head, (std::vector<std::string>{"AUTO_N: no English", "the ID ON is in en twice"}));
  // ko is checked before fr; every table missing from the fixture lists all three keys.
  auto ko_at = std::find(got.begin(), got.end(), "ko: AUTO_N has {n}, English none");
  auto fr_at = std::find(got.begin(), got.end(), "fr: ON has {x}, English none");
  ASSERT_NE(ko_at, got.end());
  ASSERT_NE(fr_at, got.end());
  EXPECT_LT(ko_at, fr_at);
  EXPECT_NE(std::find(got.begin(), got.end(), "fr: ON isn't translated"), got.end());
  EXPECT_NE(std::find(got.begin(), got.end(), "zh-Hans: ON isn't translated"), got.end());
}

}  // namespace
