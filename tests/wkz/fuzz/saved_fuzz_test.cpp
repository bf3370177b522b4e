// Random mutations of the saved-data fuzz target's inputs, run briefly.
#include <gtest/gtest.h>

#include <random>

#include "wkz/fuzz/saved_fuzz.h"
#include "wkzset/wkzset.h"

namespace {

TEST(WkzSavedFuzz, DescriptionsAndImages) {
  // The fixed seed makes each run draw the same inputs, so the i printed on failure finds the
  // input again.
  std::mt19937 rng(27);
  const std::string good = wkzset::make().description;
  std::vector<uint8_t> image = wkzset::eeprom_image();
  image.resize(wkz::board::nvram_size);
  for (int i = 0; i < 400; ++i) {
    std::vector<uint8_t> in;
    if (i % 2 == 0) {
      in.push_back(0);
      std::string text = good;
      // The bound is drawn anew on each pass, which gives at most three edits and sometimes none.
      for (int k = 0; k < int(rng() % 4); ++k) {
        const size_t at = rng() % text.size();
        switch (rng() % 3) {
          case 0: text.erase(at, rng() % 12); break;
          case 1: text.insert(at, 1, char(" \n#[]=\"0x9azq"[rng() % 13])); break;
          default: text[at] = char(rng()); break;
        }
      }
      in.insert(in.end(), text.begin(), text.end());
    } else {
      in.push_back(1);
      std::vector<uint8_t> im = image;
      // About a third of the images are cut to a shorter length, possibly zero, which the board
      // must refuse.
      if (rng() % 3 == 0) im.resize(rng() % im.size());
      // The XOR value lies in 1 to 255, so a flip never leaves its byte as it was.
      for (int k = 0; k < int(rng() % 3); ++k)
        if (!im.empty()) im[rng() % im.size()] ^= uint8_t(1 + rng() % 255);
      in.insert(in.end(), im.begin(), im.end());
    }
    EXPECT_EQ(wkz_saved_fuzz::run_one(in.data(), in.size()), "") << i;
  }
}

}  // namespace
