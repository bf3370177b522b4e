// Boards on the synthetic set with the made-up fighting game's tables, which
// the random fighters recognise (tools/synthset/fighters.h).
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "synthset/fighters.h"
#include "synthset/synthset.h"
#include "tesk2/random/random_fighters.h"
#include "tesk2/tesk2a.h"

namespace random_test {

inline const romset::result& fixture_set() {
  static const romset::result set = [] {
    synthset::options o;
    o.random_fighters = true;
    return synthset::scene_set(o);
  }();
  return set;
}

// A powered-on board (on the interpreter) whose program the random fighters know.
inline std::unique_ptr<tesk2a> fixture_board() {
  romset::result copy = fixture_set();
  auto b = std::make_unique<tesk2a>(std::move(copy), false);
  b->power_on();
  return b;
}

// The three images random fighters write, for comparisons.
struct images {
  std::vector<uint8_t> program, data, textures;
  explicit images(const tesk2a& b) : program(b.set.regions[0]), data(b.set.regions[1]), textures(b.set.regions[4]) {}
  bool operator==(const images& o) const { return program == o.program && data == o.data && textures == o.textures; }
};

inline uint32_t word_at(const std::vector<uint8_t>& v, uint32_t at) {
  uint32_t x = 0;
  if (at + 4 <= v.size()) std::memcpy(&x, v.data() + at, 4);
  return x;
}

// A game address's word in the live images.
inline uint32_t live(const tesk2a& b, uint32_t a) {
  return a < 0x200000 ? word_at(b.set.regions[0], a) : word_at(b.set.regions[1], a - 0x2000000);
}

}  // namespace random_test
