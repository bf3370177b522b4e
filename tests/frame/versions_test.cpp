/*
 * Checks the rules for release versions and release pages, mostly through tables of texts with the
 * expected answer. Parsing fills a version with its numbers and its pre-release text, and the
 * ordering cases compare two versions parsed that way. The page cases join a fixed prefix to
 * different tails, so what gets judged is the tail and the repository named in it.
 */
#include "frame/versions.h"

#include <gtest/gtest.h>

using namespace update_check;

namespace {

// ASSERT_TRUE can't be used in a function that returns a value, so a text that doesn't parse is
// reported by name and the comparison still runs.
int order(const char* a, const char* b) {
  version x, y;
  EXPECT_TRUE(parse_version(a, x)) << a;
  EXPECT_TRUE(parse_version(b, y)) << b;
  return compare_versions(x, y);
}

}  // namespace

// The table's limits: one to four numbers of at most nine digits, then an optional suffix that
// starts with a letter. A suffix ending in "-dirty", or in a count and "g" with four or more hex
// digits, is refused: "1.2-a-4-gabcd" fails while "1.2-a-4-gabc", with three digits, passes.
TEST(Versions, Parsing) {
  struct {
    const char* text;
    bool ok;
  } cases[] = {
      {"v1.2.3", true},
      {"1.2", true},
      {"V2.0", true},
      {"v1.2.3-beta2", true},
      {"v1.2.3-rc.1", true},
      {"1.2.3.4", true},
      {"v123456789", true},
      {"1.0-a-b.c", true},
      {"1.0-x-1234", true},
      {"v1.2.3-beta2-4-g09ab12cd", false},
      {"v1.2.3-dirty", false},
      {"1..2", false},
      {"v1.2.3.4.5", false},
      {"v1.2.3-2beta", false},
      {"v", false},
      {"v.1", false},
      {"1.", false},
      {"1.-rc", false},
      {"", false},
      {"v1234567890", false},
      {"1.2-", false},
      {"1.2-a--b", false},
      {"1.2-a_b", false},
      {"1.2 ", false},
      {"1.2-a-dirty", false},
      {"1.2-a-4-gabc", true},
      {"1.2-a-4-gabcd", false},
      {"1.2-4-gabcd", false},
  };
  for (const auto& c : cases) {
    version v;
    EXPECT_EQ(parse_version(c.text, v), c.ok) << c.text;
  }
  version v;
  ASSERT_TRUE(parse_version("v1.20.3-rc.1", v));
  EXPECT_EQ(v.numbers, (std::vector<int64_t>{1, 20, 3}));
  EXPECT_EQ(v.pre, "rc.1");
  EXPECT_FALSE(parse_version("1.2-" + std::string(41, 'a'), v));
  EXPECT_TRUE(parse_version("1.2-" + std::string(40, 'a'), v));
  EXPECT_FALSE(parse_version("1.2-a" + std::string(60, '.'), v));
}

// Missing numbers count as 0, and so does a missing channel number, so "beta" equals "beta0". A
// dotted part that is a number compares by value and ranks below a word: x.2 < x.10 and x.9 < x.a.
TEST(Versions, Order) {
  struct {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"1.2", "1.2.0", 0},
      {"1.10", "1.9", 1},
      {"1.2.0-beta1", "1.2.0-beta2", -1},
      {"1.2.0-beta2", "1.2.0-rc1", -1},
      {"1.2.0-rc1", "1.2.0", -1},
      {"1.2.0-beta", "1.2.0-beta1", -1},
      {"1.2.0-beta", "1.2.0-beta0", 0},
      {"1.2.0-alpha", "1.2.0", -1},
      {"1.2.0-alpha", "1.2.0-alpha.1", -1},
      {"1.2.0-x.2", "1.2.0-x.10", -1},
      {"1.2.0-x.9", "1.2.0-x.a", -1},
      {"1.2.0-x.1234567890", "1.2.0-x.2", 1},  // ten digits: not a number
      {"2.0-rc1", "1.9", 1},
      {"1.2.0-pre-rc2", "1.2.0-pre-beta9", 1},
      {"1.2.0-pre-rc2", "1.2.0-rc2", -1},  // a base below no base
      {"v1.0", "V1.0", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(order(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    // The swapped call must give the exact opposite, so a comparison that favours its first
    // argument fails here.
    EXPECT_EQ(order(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
  }
  EXPECT_TRUE(newer_than("v1.3.0", "v1.2.9"));
  EXPECT_FALSE(newer_than("v1.3.0", "v1.3.0"));
  // An unreadable text on either side gives false, even when the other side is a good version.
  EXPECT_FALSE(newer_than("", "v1.0"));
  EXPECT_FALSE(newer_than("v2", "junk"));
}

// The key is the position where the channel word starts, not a rank: "pre-rc3" gives 4, the length
// of "pre-". At most nine digits may follow the word, and -1 means that there is no such ending.
TEST(Versions, Channels) {
  EXPECT_EQ(version_key("beta"), 0);
  EXPECT_EQ(version_key("beta12"), 0);
  EXPECT_EQ(version_key("pre-rc3"), 4);
  EXPECT_EQ(version_key("rc"), 0);
  EXPECT_EQ(version_key("beta123456789"), 0);
  EXPECT_EQ(version_key("beta1234567890"), -1);
  EXPECT_EQ(version_key("rc.1"), -1);
  EXPECT_EQ(version_key("alpha"), -1);
  EXPECT_EQ(version_key("betax"), -1);
  // Empty text still gives one empty part, and neighbouring dots keep the empty part between them.
  EXPECT_EQ(split_dots(""), (std::vector<std::string>{""}));
  EXPECT_EQ(split_dots("a..b"), (std::vector<std::string>{"a", "", "b"}));
}

TEST(Versions, ReleasePages) {
  const std::string p = release_page_prefix;
  EXPECT_TRUE(release_page_ok(p + "re2-ruzadi/releases/tag/v1.2.3", "re2-ruzadi"));
  // An empty repository name accepts any repository under the prefix; the next check refuses the
  // same page once a name is given.
  EXPECT_TRUE(release_page_ok(p + "other/releases/tag", ""));
  EXPECT_FALSE(release_page_ok(p + "other/releases/tag", "re2-ruzadi"));
  EXPECT_FALSE(release_page_ok(p + "re2-ruzadi/release/tag/v1", "re2-ruzadi"));
  EXPECT_FALSE(release_page_ok(p + "re2-ruzadi/releases", "re2-ruzadi"));
  EXPECT_FALSE(release_page_ok(p + "re2-ruzadi/releases/tag/" + std::string(101, 'a'), "re2-ruzadi"));
  EXPECT_TRUE(release_page_ok(p + "re2-ruzadi/releases/tag/" + std::string(100, 'a'), "re2-ruzadi"));
  EXPECT_FALSE(release_page_ok(p + "re2-ruzadi/releases/../x", "re2-ruzadi"));
  EXPECT_FALSE(release_page_ok(p + "re2-ruzadi/releases/tag/", "re2-ruzadi"));
  EXPECT_FALSE(release_page_ok(p + "re2-ruzadi/releases/t?g", "re2-ruzadi"));
  // The repository name and the tail are right here, so the refusal comes from the start of the
  // address alone.
  EXPECT_FALSE(release_page_ok("https://github.com/someone/re2-ruzadi/releases/tag/v1", "re2-ruzadi"));
  EXPECT_FALSE(release_page_ok(p + "re2-ruzadi/releases/" + std::string(300, 'a'), ""));
  // A plain version asks for the latest release only, while a pre-release asks for a list of ten.
  EXPECT_EQ(releases_address("re2-ruzadi", "v1.2.3").substr(std::string(releases_api_prefix).size()),
            "re2-ruzadi/releases/latest");
  EXPECT_EQ(releases_address("re2-ruzadi", "v1.2.3-beta2").substr(std::string(releases_api_prefix).size()),
            "re2-ruzadi/releases?per_page=10");
  EXPECT_EQ(version_without_v("v1.2"), "1.2");
  EXPECT_EQ(version_without_v("V1.2"), "1.2");
  EXPECT_EQ(version_without_v("1.2"), "1.2");
}
