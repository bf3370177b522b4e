// Recognising the program, the reading and writing rules, and putting the
// game back exactly.
#include <random>

#include "tesk2/random/random_fixture.h"

using namespace random_test;
using rf = random_fighters;

namespace {

// Checks which program images the random fighters accept, how they read, parse and rewrite the
// game, and that switching off restores it. put_word edits an image directly and without a bounds
// check: addresses below 0x200000 go to region 0, the rest to region 1 less 0x2000000. read32 and
// worn_ops work on copies taken by snapshot(), so they miss such an edit until the next snapshot.
// The pokes change the live images and keep the replaced values for off(). The last two tests
// cover forgetting the snapshot and telling native code of changed instructions.
void put_word(romset::result& s, uint32_t a, uint32_t v) {
  std::vector<uint8_t>& r = a < 0x200000 ? s.regions[0] : s.regions[1];
  std::memcpy(r.data() + (a < 0x200000 ? a : a - 0x2000000), &v, 4);
}

}  // namespace

// Each row changes its own copy of the fixture set and builds a new board from it, so no row sees
// another's edit. The list of names must be empty exactly when the program is refused.
TEST(RandomRecognition, EveryCheckCounts) {
  struct change_case {
    const char* what;
    std::function<void(romset::result&)> change;
    bool available;
  };
  const change_case cases[] = {
      {"as laid", [](romset::result&) {}, true},
      {"a table byte", [](romset::result& s) { s.regions[1][0x1CC04] ^= 1; }, false},
      {"an instruction the rewrites expect", [](romset::result& s) { put_word(s, 0x784, 0x316BA015); }, false},
      {"the last byte of the free area", [](romset::result& s) { s.regions[0][0x1FEEFF] = 1; }, false},
      {"the byte after the free area", [](romset::result& s) { s.regions[0][0x1FEF00] = 1; }, true},
      {"the block table fingerprint", [](romset::result& s) { put_word(s, 0x2300008, 0x02300424); }, false},
      {"slot 12's worn list", [](romset::result& s) { put_word(s, 0x658D4, 0x66000); }, false},
      {"voice half table 0", [](romset::result& s) { put_word(s, 0x201E498, 0x201E900); }, false},
      {"voice half table 9", [](romset::result& s) { put_word(s, 0x201E4BC, 0x201E900); }, false},
      {"the code beside the branch", [](romset::result& s) { put_word(s, 0x6DAF0, 0); }, false},
      {"a short texture region", [](romset::result& s) { s.regions[4].resize(0xFFFFFE); }, false},
      {"a short data region", [](romset::result& s) { s.regions[1].resize(0x23FFFFC); }, false},
      {"a short program region", [](romset::result& s) { s.regions[0].resize(0x1FFFFC); }, false},
      {"a head table out of place",
       [](romset::result& s) {
         // This is one word past 0x200640C, which the next row uses and which is accepted, so the
         // two rows pin the limit between them.
         put_word(s, 0x200629C, 0x2006410);
         fighters_fixture::forge_crc(s.regions[0], s.regions[1]);
       },
       false},
      {"a head table at the last place",
       [](romset::result& s) {
         put_word(s, 0x200629C, 0x200640C);
         fighters_fixture::forge_crc(s.regions[0], s.regions[1]);
       },
       true},
      {"a worn list that does not parse", [](romset::result& s) { put_word(s, 0x66000 + 0x200 * 3, 6); }, false},
      {"a worn list too long",
       [](romset::result& s) {
         // Fourteen steps of code 1, nine words or 36 bytes each, then the 0 that ends a list.
         // worn_ops itself takes up to 999 steps, so its own step count is not what refuses this
         // list.
         for (uint32_t i = 0; i < 14; ++i) put_word(s, 0x78000 + 36 * i, 1);
         put_word(s, 0x78000 + 36 * 14, 0);
         // The list pointers are one word a slot: slot 3's is at 0x658A4 + 12 = 0x658B0, and slot
         // 12's, changed in a row above, at 0x658D4.
         put_word(s, 0x658A4 + 4 * 3, 0x78000);
       },
       false},
  };
  for (const auto& c : cases) {
    romset::result s = fixture_set();
    c.change(s);
    tesk2a b(std::move(s), false);
    EXPECT_EQ(b.randoms().available, c.available) << c.what;
    EXPECT_EQ(b.random_fighter_names().empty(), !c.available) << c.what;
  }
}

// Nothing here takes a new snapshot, so read32 and read8 keep to the first copy while live32 and
// live8 follow the edits.
TEST(RandomRecognition, ReadingGoesThroughTheCopies) {
  auto b = fixture_board();
  rf& r = b->randoms();
  ASSERT_TRUE(r.available);
  for (int k = 0; k < 13; ++k) EXPECT_EQ(r.move_lists[k].size(), 22u);
  const uint32_t shipped = r.read32(0x200620C);
  b->set.regions[1][0x620C] ^= 0xFF;  // the live image changes; the copy does not
  EXPECT_EQ(r.read32(0x200620C), shipped);
  EXPECT_NE(r.live32(0x200620C), shipped);
  b->set.regions[0][0x90000] = 0x5A;  // past the program copy: reads as 0
  EXPECT_EQ(r.read8(0x90000), 0);
  EXPECT_EQ(r.live8(0x90000), 0x5A);
  EXPECT_EQ(r.read32(0x201FFFE), 0u);  // would run past the data copy
  // The four bytes start two below the data base 0x2000000, so this read would straddle the gap
  // and the data copy. It gives 0, not half a word.
  EXPECT_EQ(r.read32(0x1FFFFFE), 0u);
}

TEST(RandomRecognition, WornLists) {
  auto b = fixture_board();
  rf& r = b->randoms();
  // Lays the words over zeroed memory, so a list without its own ending is closed by the zero
  // after it. The snapshot must follow the writes, because worn_ops reads the copy.
  auto list = [&](const std::vector<uint32_t>& words) {
    std::memset(b->set.regions[0].data() + 0x78000, 0, 0x8000);
    for (size_t i = 0; i < words.size(); ++i) put_word(b->set, 0x78000 + 4 * uint32_t(i), words[i]);
    r.snapshot();
    std::vector<rf::worn_op> ops;
    // make_pair takes ops by reference and copies it only after worn_ops has returned, so the pair
    // holds the filled list.
    return std::make_pair(r.worn_ops(0x78000, ops), ops);
  };
  std::vector<uint32_t> threes;
  for (int i = 0; i < 999; ++i) threes.insert(threes.end(), {3, 0, 0});
  const auto long_list = list(threes);
  EXPECT_TRUE(long_list.first);  // 999 steps before the end
  EXPECT_EQ(long_list.second.size(), 999u);
  threes.insert(threes.end(), {3, 0, 0});
  EXPECT_FALSE(list(threes).first);                 // 1000: too many
  EXPECT_FALSE(list({4, 1, 0, 0, 0, 0, 0}).first);  // a model of -1
  EXPECT_FALSE(list({7}).first);
  // Code 4 takes six words, code 5 seventeen and code 1 nine, before the final 0. The second step
  // therefore starts at word 6, byte 24; a wrong width would read an operand as a code.
  std::vector<uint32_t> words = {4, 0, 9, 0, 0, 0, 5};  // code 4 names model 9, code 5 wears it
  words.resize(words.size() + 16, 0);
  words.push_back(1);
  words.resize(words.size() + 8, 0);
  words.push_back(0);
  const auto dressed = list(words);
  ASSERT_TRUE(dressed.first);
  ASSERT_EQ(dressed.second.size(), 3u);
  EXPECT_EQ(dressed.second[0].model, 9);
  EXPECT_EQ(dressed.second[1].model, 9);
  EXPECT_EQ(dressed.second[2].model, -1);
  EXPECT_EQ(dressed.second[1].address, 0x78000u + 24);
  // Both operands of this 3 lie from 0x80000 on. Reads there give 0, which would pass for operands
  // and an ending, so the refusal has to come from the address.
  put_word(b->set, 0x7FFFC, 3);  // the list would go on past the program copy
  r.snapshot();
  std::vector<rf::worn_op> ops;
  EXPECT_FALSE(r.worn_ops(0x7FFFC, ops));
}

// Any writes into the images, then off: every byte as shipped.
TEST(RandomRecognition, OffPutsEveryByteBack) {
  auto b = fixture_board();
  rf& r = b->randoms();
  const images shipped(*b);
  std::mt19937 g(1234);
  // Four windows, two in the program and two in the data. Thousands of unaligned writes into so
  // little space overlap, so off() must go back to a byte's first value and not its previous one.
  const uint32_t bases[4] = {0x1C0000, 0x2006200, 0x61C00, 0x2101000};
  for (int i = 0; i < 5000; ++i) {
    const uint32_t a = bases[g() % 4] + g() % 0x400;
    switch (g() % 4) {
      case 0: r.poke8(a, uint8_t(g())); break;
      case 1: r.poke16(a, uint16_t(g())); break;
      case 2: r.poke32(a, g()); break;
      default: r.set_word(0x100000 + g() % 0x2000, uint16_t(g())); break;
    }
  }
  // Writing a byte's present value records nothing; a second change keeps the first value.
  const size_t kept = r.rewrites.size();
  r.poke32(0x61CFC, r.live32(0x61CFC));
  EXPECT_EQ(r.rewrites.size(), kept);
  // This address is outside the windows above, so the first poke here is the one that records the
  // shipped 0.
  r.poke8(0x1C3000, 1);
  r.poke8(0x1C3000, 2);
  EXPECT_EQ(r.rewrites.at(0x1C3000), 0);
  // Without this, the comparison after off() would also pass if no write had landed.
  EXPECT_FALSE(images(*b) == shipped);
  r.off();
  EXPECT_TRUE(r.rewrites.empty());
  EXPECT_TRUE(r.word_rewrites.empty());
  EXPECT_TRUE(images(*b) == shipped);
}

TEST(RandomRecognition, ForgetTakesTheSnapshotAgain) {
  auto b = fixture_board();
  b->set_random_player(0, "*");
  ASSERT_TRUE(b->apply_random_fighters());
  ASSERT_TRUE(b->random_fighters_on());
  b->random_fighters_forget();
  EXPECT_FALSE(b->random_fighters_on());
  EXPECT_EQ(b->randoms().mode[0], 0);
  // The next use looks at the program again.
  b->random_fighters_forget();
  // 0x784 holds an instruction that recognition checks. The second forget is needed because the
  // randoms() call above had already accepted the unchanged program.
  put_word(b->set, 0x784, 0);
  EXPECT_FALSE(b->randoms().available);
  EXPECT_TRUE(b->random_fighter_names().empty());
}

// Native code is told of the rewritten instructions when they change, and
// only then.
TEST(RandomRecognition, TheNativeCodeHearsOfRewrites) {
  romset::result s = fixture_set();
  tesk2a b(std::move(s), true);
  b.power_on();
  ASSERT_TRUE(b.has_native());
  std::vector<std::pair<uint32_t, uint32_t>> told;
  b.code_change_tap = [&](uint32_t a, uint32_t n) { told.push_back({a, n}); };
  b.set_random_player(0, "*");
  ASSERT_TRUE(b.apply_random_fighters());
  ASSERT_EQ(told.size(), 15u);
  EXPECT_EQ(told[0], (std::pair<uint32_t, uint32_t>{0x3B38C, 8}));
  EXPECT_EQ(told[14], (std::pair<uint32_t, uint32_t>{0x6DAE8, 8}));
  // Opcode 0x08 branches relative to its own address: 0x6DAEC + 0x155D14 = 0x1C3800, inside the
  // free area.
  EXPECT_EQ(live(b, 0x6DAEC), 0x08155D14u);
  told.clear();
  b.set_random_player(0, "");
  ASSERT_TRUE(b.apply_random_fighters());
  EXPECT_EQ(told.size(), 15u);
  EXPECT_EQ(live(b, 0x6DAEC), 0x596C581Fu);
  told.clear();
  b.randoms().off();  // nothing left to put back
  EXPECT_TRUE(told.empty());
  for (int i = 0; i < 30; ++i) b.run_frame();  // the game's own code still runs
  EXPECT_FALSE(b.cpu.stopped);
}
