// Random handshakes around the KO test into the fuzz target's rules, run
// briefly: hellos whose test text is whole, damaged, cut or followed by
// junk, and welcomes as sent or changed.
#include <gtest/gtest.h>

#include <random>

#include "net/zk2net/ko_handshake_fuzz.h"

TEST(KoHandshakeFuzz, HellosAndWelcomes) {
  // As scripts/fuzz seeds it: a whole text with both switches runs the KO,
  // the older hello none; both welcomes taken.
  for (const std::string& seed : {std::string("\3\x0c\0\x0aKO1@0-1200", 14), std::string("\3\0", 2)}) {
    ko_handshake_fuzz::outcome o;
    ASSERT_EQ(ko_handshake_fuzz::run_one(reinterpret_cast<const uint8_t*>(seed.data()), seed.size(), &o), "");
    EXPECT_EQ(o.on, seed.size() > 2);
    EXPECT_TRUE(o.taken);
  }
  const std::string texts[] = {"KO2@0-9", "KO1@60-4294967295", "KO2@00-9", "\x01KO1@0-9", "KO1@0-9 ", "KO3@0-9", ""};
  std::mt19937 rng(60);
  int on = 0, changed_taken = 0;
  for (int i = 0; i < 2000; ++i) {
    const std::string& text = texts[rng() % std::size(texts)];
    std::vector<uint8_t> tail = {0, uint8_t(text.size())};  // an empty extra, then the test text
    tail.insert(tail.end(), text.begin(), text.end());
    switch (rng() % 6) {
      case 0: tail[rng() % tail.size()] ^= uint8_t(1 + rng() % 255); break;
      case 1: tail.resize(rng() % tail.size()); break;
      case 2: tail.push_back(uint8_t(rng())); break;
      default: break;
    }
    const uint8_t flags = uint8_t(rng() % 8);
    std::vector<uint8_t> in = {flags, uint8_t(tail.size())};
    in.insert(in.end(), tail.begin(), tail.end());
    for (int k = int(rng() % 3); k > 0; --k) {
      in.push_back(uint8_t(rng()));
      in.push_back(uint8_t(rng() % 4 == 0 ? 0 : rng()));
    }
    ko_handshake_fuzz::outcome o;
    ASSERT_EQ(ko_handshake_fuzz::run_one(in.data(), in.size(), &o), "") << "input " << i;
    on += o.on;
    changed_taken += (flags & 4) && o.taken;
  }
  EXPECT_GT(on, 100);
  EXPECT_GT(changed_taken, 100);
}
