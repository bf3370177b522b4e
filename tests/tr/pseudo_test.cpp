/*
 * Checks the pseudo language, which wraps a text in brackets, swaps letters for accented ones and
 * adds a tail that grows with the visible length, while {name} places stay as they are. Fixed
 * strings and tail lengths pin the rule down; the last test then holds the whole pseudo row
 * against tr::pseudo of the English table.
 */
#include <gtest/gtest.h>

#include <string>

#include "tr/data.h"
#include "tr/tr.h"

namespace {

// Places are not counted as visible, but an unclosed brace is. "Connection interrupted" has 22
// visible characters: floor(97 / 10) - 1 = 8, written as four tildes, a space and three tildes.
TEST(TrPseudo, Shape) {
  struct c {
    const char* in;
    const char* want;
  };
  const c cases[] = {
      {"", "[]"},
      {"On", "[\xC3\x96\xC3\xB1 ]"},
      {"Off", "[\xC3\x96\xC6\x92\xC6\x92 ~]"},
      {"Back", "[B\xC3\xA1\xC3\xA7\xC4\xB7 ~]"},
      {"Auto ({n})", "[\xC3\x81\xC3\xBC\xC5\xA3\xC3\xB6 ({n}) ~~]"},
      {"{a}", "[{a}]"},
      {"{x", "[{x ]"},
      {"Connection interrupted",
       "[\xC3\x87\xC3\xB6\xC3\xB1\xC3\xB1\xC3\xA9\xC3\xA7\xC5\xA3\xC3\xAD\xC3\xB6\xC3\xB1 "
       "\xC3\xAD\xC3\xB1\xC5\xA3\xC3\xA9\xC5\x95\xC5\x95\xC3\xBCp\xC5\xA3\xC3\xA9\xC4\x91 ~~~~ ~~~]"},
      {"The connection to your opponent was lost.",
       "[\xC5\xA2\xC4\xA5\xC3\xA9 \xC3\xA7\xC3\xB6\xC3\xB1\xC3\xB1\xC3\xA9\xC3\xA7\xC5\xA3\xC3\xAD\xC3\xB6\xC3\xB1 "
       "\xC5\xA3\xC3\xB6 \xC3\xBD\xC3\xB6\xC3\xBC\xC5\x95 \xC3\xB6pp\xC3\xB6\xC3\xB1\xC3\xA9\xC3\xB1\xC5\xA3 "
       "\xC5\xB5\xC3\xA1\xC5\xA1 \xC4\xBA\xC3\xB6\xC5\xA1\xC5\xA3. ~~~~ ~~~~ ~~~~ ~]"},
      {"D\xC3\xA9tail", "[\xC4\x90\xC3\xA9\xC5\xA3\xC3\xA1\xC3\xAD\xC4\xBA ~~]"},
      {"a\nb", "[\xC3\xA1\nb ]"},  // the line feed is not counted
      {"fF",
       "[\xC6\x92"
       "F ]"},  // lower f changes, upper F stays
      {"12345678", "[12345678 ~~~]"},
      {"{a}{b} x", "[{a}{b} x ]"},
  };
  for (const c& t : cases) EXPECT_EQ(tr::pseudo(t.in), t.want) << t.in;
}

TEST(TrPseudo, TailLengths) {
  // c visible characters give " " for 1 and 2, then floor((4c+9)/10) - 1 (at least 1)
  // characters, a space at every fifth.
  const char* tails[] = {"",    " ",    " ",    " ~",   " ~",    " ~",    " ~~",
                         " ~~", " ~~~", " ~~~", " ~~~", " ~~~~", " ~~~~", " ~~~~ "};
  // The index is also the number of dots, which have no accented form and so come back unchanged.
  // For 13 dots the tail is floor(61 / 10) - 1 = 5 characters long, and the fifth is the space
  // that ends the last entry.
  for (size_t c = 0; c < sizeof tails / sizeof tails[0]; ++c) {
    std::string got = tr::pseudo(std::string(c, '.'));
    EXPECT_EQ(got, "[" + std::string(c, '.') + tails[c] + "]") << c;
  }
}

TEST(TrPseudo, RowKeepsEveryField) {
  for (size_t i = 0; i < tr::data::COUNT; ++i) {
    const char* p = tr::get(tr::text(static_cast<uint16_t>(i)), tr::lang::pseudo);
    // A place lost or altered by the accents would never be filled, so the names are compared for
    // each id.
    EXPECT_EQ(tr::places(p), tr::places(tr::data::EN[i])) << tr::data::KEY[i];
    EXPECT_EQ(p, tr::pseudo(tr::data::EN[i]));
  }
}

}  // namespace
