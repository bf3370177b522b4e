// Ranking names of made fighters: the names file and the ranking screen's
// tile overrides.
#include <map>

#include "tesk2/random/random_fixture.h"

using namespace random_test;

namespace {

// Six tile codes a letter of the ranking font (top-left, top-right, ...).
const std::map<char, std::array<uint16_t, 6>>& font() {
  static const std::map<char, std::array<uint16_t, 6>> f = {
      {'A', {0x8300, 0x8301, 0x8307, 0x8308, 0x8310, 0x8310}}, {'D', {0x8302, 0x8301, 0x830A, 0x830A, 0x8311, 0x8312}},
      {'E', {0x8302, 0x8303, 0x8307, 0x830C, 0x8311, 0x8314}}, {'F', {0x8302, 0x8304, 0x8307, 0x830D, 0x8310, 0x8315}},
      {'G', {0x8300, 0x8305, 0x830E, 0x830F, 0x8313, 0x8316}}, {'I', {0x8317, 0x8318, 0x831D, 0x831E, 0x8325, 0x8326}},
      {'J', {0x8315, 0x8306, 0x831F, 0x830A, 0x8313, 0x8312}}, {'K', {0x8306, 0x8306, 0x8320, 0x8321, 0x8310, 0x8310}},
      {'L', {0x8306, 0x8315, 0x830A, 0x8315, 0x8311, 0x8314}}, {'M', {0x8319, 0x831A, 0x830A, 0x830A, 0x8310, 0x8310}},
      {'N', {0x831B, 0x831C, 0x8322, 0x8323, 0x8310, 0x8310}}, {'O', {0x8300, 0x8301, 0x830A, 0x830A, 0x8313, 0x8312}},
      {'T', {0x8327, 0x8328, 0x831D, 0x831E, 0x8331, 0x8332}}, {'Y', {0x8306, 0x8306, 0x833D, 0x833E, 0x8331, 0x8332}},
      {'Z', {0x8337, 0x8338, 0x833F, 0x8340, 0x8349, 0x834A}},
  };
  return f;
}
constexpr uint16_t blank = 0x8315;

void spell(tesk2a& b, int row, int column, const std::string& word) {
  for (size_t i = 0; i < word.size(); ++i)
    for (int c = 0; c < 6; ++c)
      b.tile_ram[size_t(64 * (row + c / 2) + column + 2 * int(i) + c % 2)] = font().at(word[i])[size_t(c)];
}

// The codes the overrides give a letter place, or none when it has none.
std::string painted(const tesk2a& b, int row, int column, int letters) {
  const auto& o = b.pic->tile.substitutions;
  std::string out;
  for (int i = 0; i < letters; ++i) {
    std::array<uint16_t, 6> codes{};
    bool any = false;
    for (int c = 0; c < 6; ++c) {
      const auto f = o.find(uint16_t(64 * (row + c / 2) + column + 2 * i + c % 2));
      any = any || f != o.end();
      codes[size_t(c)] = f != o.end() ? f->second : 0;
    }
    char letter = any ? '?' : '-';
    if (codes == std::array<uint16_t, 6>{blank, blank, blank, blank, blank, blank}) letter = ' ';
    for (const auto& [l, g] : font())
      if (codes == g) letter = l;
    out.push_back(letter);
  }
  return out;
}

// A ranking entry: initials and fighter.
void entry(uint8_t* table, int e, const char* initials, uint8_t fighter) {
  uint8_t* p = table + 16 * e;
  std::memset(p, 0, 16);
  p[0] = uint8_t(e + 1);
  for (int i = 0; i < 3; ++i) p[4 + i] = uint8_t(initials[i]);
  p[10] = fighter;
}

std::string key_of(const uint8_t* p) {
  char t[23];
  for (int i = 0; i < 11; ++i) std::snprintf(t + 2 * i, 3, "%02x", p[i]);
  return std::string(t, 22);
}

}  // namespace

TEST(RandomRanking, TheNamesFile) {
  auto b = fixture_board();
  struct line_case {
    const char* text;
    const char* name;  // the name kept for key 0123456789abcdef012345, "" none
  };
  const line_case cases[] = {
      {"0123456789abcdef012345 TALMAK\n", "TALMAK"},
      {"0123456789abcdef01234 TALMAK\n", ""},     // the space one place early
      {"0123456789abcdef012345 \n", ""},          // too short
      {"0123456789abcdef012345 VIX.JO", "I.JO"},  // V and X have no letter; no last line feed
      {"0123456789abcdef012345 ABCDEFGHIJKLM\n", "ACDEFGHIJK"},
      {"0123456789abcdef012345 vxq\n", ""},  // nothing drawable
      {"0123456789abcdef012345 ONE\n0123456789abcdef012345 TWO\n", "TWO"},
  };
  for (const auto& c : cases) {
    const uint32_t changes = b->rank_changes;
    b->set_ranking_names(c.text);
    EXPECT_EQ(b->rank_changes, changes + 1) << c.text;
    const auto found = b->rank_names.find("0123456789abcdef012345");
    EXPECT_EQ(found == b->rank_names.end() ? std::string() : found->second, c.name) << c.text;
  }
  b->set_ranking_names("ffffffffffffffffffffff ZED\n0123456789abcdef012345 JADE\n");
  EXPECT_EQ(b->ranking_names(), "0123456789abcdef012345 JADE\nffffffffffffffffffffff ZED\n");
  b->set_ranking_names(b->ranking_names());
  EXPECT_EQ(b->rank_names.size(), 2u);
}

TEST(RandomRanking, TheRankingScreen) {
  auto b = fixture_board();
  uint8_t* backup = b->backup_ram.data() + 0x3100;
  entry(backup, 0, "JOE", 12);
  entry(backup, 1, "AMY", 11);
  entry(backup, 2, "TOM", 12);
  b->set_ranking_names(key_of(backup) + " JADE\n" + key_of(backup + 16) + " FLAMINGO\n");
  // Rows of the ranking screen: initials, then the fighter's name.
  spell(*b, 10, 2, "JOE");
  spell(*b, 10, 12, "TALMAK");
  spell(*b, 20, 2, "AMY");
  spell(*b, 20, 12, "YEMO");
  spell(*b, 30, 2, "TOM");
  spell(*b, 30, 12, "TALMAK");  // no name kept for TOM's entry
  b->ranking_frame();
  EXPECT_TRUE(b->rank_overlay_on);
  EXPECT_EQ(painted(*b, 10, 12, 7), "JADE  -");    // two places of TALMAK blanked
  EXPECT_EQ(painted(*b, 20, 12, 9), "FLAMINGO-");  // four places past YEMO painted
  EXPECT_EQ(painted(*b, 30, 12, 6), "------");
  EXPECT_EQ(painted(*b, 10, 2, 3), "---");
  EXPECT_EQ(b->pic->tile.tile_changed[size_t(64 * 10 + 12)], 1);

  // Random fighters active: an entry of a made fighter is learnt and the
  // rest take the slot's made fighter.
  b->set_random_player(1, "*");
  ASSERT_TRUE(b->apply_random_fighters());
  const std::string made = b->randoms().slot_names[12];
  const uint32_t changes = b->rank_changes;
  b->ranking_frame();
  EXPECT_EQ(b->rank_changes, changes + 1);
  EXPECT_EQ(b->rank_names.at(key_of(backup + 32)), made);
  EXPECT_NE(painted(*b, 30, 12, 1), "-");

  // Nothing to paint: the overlay goes once.
  b->set_random_player(1, "");
  ASSERT_TRUE(b->apply_random_fighters());
  b->rank_names.clear();
  b->ranking_frame();
  EXPECT_FALSE(b->rank_overlay_on);
  EXPECT_TRUE(b->pic->tile.substitutions.empty());
}
