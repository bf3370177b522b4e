// Version texts, match terms, watch blobs and random-fighter codes.
#include <gtest/gtest.h>

#include "net/zk2net/match_blobs.h"
#include "net/zk2net/versions.h"
#include "tesk2/board/board_fixture.h"

using namespace zk2net;

// Pins the strings and byte layouts that describe a match, so that a change to them shows up here.
// Version texts are reduced to what is announced, and terms_of compares such texts to tell whether
// a match is playable and whether it is random. watch_blob appends a short text to a blob, and
// watch_blob_split takes the two apart or refuses. Fighter codes turn into settings and back, and
// start blobs carry the board's backup RAM and EEPROM.
TEST(Versions, OnlineVersion) {
  struct version_case {
    const char* given;
    const char* announced;
  };
  // Plain versions and those with a lower-case suffix share one announced text; a commit count
  // with a -g hash, or a form not recognised, passes through unchanged.
  const version_case cases[] = {
      {"v0.1.26", "v0.1.16"},
      {"v0.1.26-beta", "v0.1.16"},
      {"v12.0.3-rc2", "v0.1.16"},
      {"v0.1.26-rc-g", "v0.1.16"},       // "-g" with nothing after it is no build suffix
      {"v0.1.26-beta-gabc", "v0.1.16"},  // no commit count before "-g"
      {"v0.1.26-beta-3-gabc123", "v0.1.26-beta-3-gabc123"},
      {"v0.1.26-beta-12-g0f", "v0.1.26-beta-12-g0f"},
      {"v0.1.26-Beta", "v0.1.26-Beta"},
      {"v0.1", "v0.1"},
      {"0.1.26", "0.1.26"},
      {"v0.1.26x", "v0.1.26x"},
      {"v0.1.26-", "v0.1.26-"},
      {"v0.1.26-9x", "v0.1.26-9x"},
      {"v0.1.26+random", "v0.1.26+random"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(online_version(c.given), c.announced) << c.given;
}

TEST(Versions, RandomPoolAndTerms) {
  EXPECT_FALSE(random_version("+random"));
  EXPECT_TRUE(random_version("v0.1.16+random"));
  EXPECT_FALSE(random_version("v0.1.16"));
  EXPECT_EQ(pool_version("v0.1.16"), "v0.1.16+mix1");
  EXPECT_EQ(pool_version("v0.1.16+random"), "v0.1.16+mix1");

  struct terms_case {
    const char* terms;
    bool playable, random;
  };
  const terms_case cases[] = {
      {"v0.1.16+random", true, true},
      {"v0.1.16", true, false},
      {"v0.1.17", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    // Starts true, so the rows expecting false show that terms_of clears it even when it refuses
    // the terms.
    bool random = true;
    EXPECT_EQ(terms_of(c.terms, "v0.1.16", "v0.1.16+random", random), c.playable) << c.terms;
    EXPECT_EQ(random, c.random) << c.terms;
  }
  bool random = false;
  EXPECT_TRUE(terms_of("v0.1.16+random", "v0.1.16+x", "something else", random));  // the base with +random
  EXPECT_TRUE(random);
}

TEST(MatchBlobs, WatchBlobs) {
  const std::vector<uint8_t> blob = {'Z', 'K', '2', 'B', 1, 2, 3};
  const std::string text(40, 'q');
  const std::vector<uint8_t> w = watch_blob(blob, text);
  // The text is cut from 40 to 32 characters; the 5 are its length byte and the four-byte mark.
  EXPECT_EQ(w.size(), blob.size() + 32 + 5);
  std::vector<uint8_t> back;
  std::string t;
  ASSERT_TRUE(watch_blob_split(w, back, t));
  EXPECT_EQ(back, blob);
  EXPECT_EQ(t, std::string(32, 'q'));
  ASSERT_TRUE(watch_blob_split(watch_blob(blob, ""), back, t));
  EXPECT_EQ(t, "");

  std::vector<uint8_t> spaced = watch_blob(blob, "S 1");
  EXPECT_FALSE(watch_blob_split(spaced, back, t));
  std::vector<uint8_t> long_length = watch_blob(blob, "R");
  long_length[long_length.size() - 5] = 33;
  EXPECT_FALSE(watch_blob_split(long_length, back, t));
  EXPECT_FALSE(watch_blob_split({'Z', 'K', '2', 'W'}, back, t));
  // The length byte claims 10 characters where only one byte precedes it.
  std::vector<uint8_t> too_short = {'x', 10, 'Z', 'K', '2', 'W'};
  EXPECT_FALSE(watch_blob_split(too_short, back, t));
  EXPECT_TRUE(watch_blob_split({0, 'Z', 'K', '2', 'W'}, back, t));  // an empty blob, no text
  EXPECT_TRUE(back.empty());
}

TEST(MatchBlobs, FighterCodesWithoutMadeFighters) {
  auto b = board_test::make_board(board_test::idle_program());
  std::string setting = "old";
  EXPECT_TRUE(fighter_setting("", *b, setting));
  EXPECT_EQ(setting, "");
  EXPECT_TRUE(fighter_setting("R", *b, setting));
  EXPECT_EQ(setting, "*");
  for (const char* bad : {"S0", "S123456", "S1", "X", "S", "r", "S1x"}) {
    EXPECT_FALSE(fighter_setting(bad, *b, setting)) << bad;
    // "R" left "*" behind, so the first refusal shows that a bad code clears the setting.
    EXPECT_EQ(setting, "") << bad;
  }
  EXPECT_EQ(fighter_words("R", *b), "RANDOM");
  // Only the code's form counts here: fighter_setting refuses S1 on this same board.
  EXPECT_EQ(fighter_words("S7", *b), "SEED 7");
  EXPECT_EQ(fighter_words("X", *b), "");
  EXPECT_EQ(fighter_extra("", *b), "");
  EXPECT_EQ(fighter_extra("*", *b), "R");
  // A setting that names no known fighter is sent as random, like "*".
  EXPECT_EQ(fighter_extra("no such fighter", *b), "R");
}

TEST(MatchBlobs, StartBlobs) {
  auto b = board_test::make_board(board_test::idle_program());
  const size_t s = b->backup_ram.size();
  b->backup_ram[100] = 0x42;
  b->eeprom.data[3] = 0xBEEF;
  const std::vector<uint8_t> plain = start_blob(*b, 11);
  ASSERT_EQ(plain.size(), s + 134);
  EXPECT_EQ(std::string(plain.begin(), plain.begin() + 4), "ZK2B");
  EXPECT_EQ(plain[4 + 100], 0x42);
  // The EEPROM follows the mark and the backup RAM, low byte first, so word 3 starts at byte 6 of
  // it.
  EXPECT_EQ(plain[4 + s + 6], 0xEF);
  EXPECT_EQ(plain[4 + s + 7], 0xBE);
  EXPECT_EQ(plain[132 + s], 11);
  EXPECT_LT(plain[133 + s], 10);

  const std::vector<uint8_t> random = start_blob_random(*b, 0, std::string(40, 'S'), 0x01020304);
  // 134 bytes as in the plain blob, four for the seed (low byte first), a length byte and the text
  // cut to 32.
  ASSERT_EQ(random.size(), s + 139 + 32);
  EXPECT_EQ(std::string(random.begin(), random.begin() + 4), "ZK2C");
  EXPECT_EQ(random[134 + s], 4);
  EXPECT_EQ(random[137 + s], 1);
  EXPECT_EQ(random[138 + s], 32);
}
