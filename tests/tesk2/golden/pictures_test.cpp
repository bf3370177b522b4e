// The pictures stay bit-identical: each picture case (render scales, edge
// smoothing, wide pictures, motion smoothing, scrambled 2D RAMs and 3D
// lists) folds its pictures into hashes that must match the checked-in
// ones (picture_hashes.txt, written by tools/boardload/picgold).
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdlib>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>

#include "boardload/pictures.h"

namespace {

const std::map<std::string, uint64_t>& golden() {
  static const std::map<std::string, uint64_t> g = [] {
    std::map<std::string, uint64_t> out;
    const char* src = std::getenv("ZK_SOURCE_DIR");
    std::ifstream in(std::string(src ? src : ".") + "/tests/tesk2/golden/picture_hashes.txt");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream s(line);
      std::string name, hash;
      int frame = 0;
      if (!(s >> name >> frame >> hash)) continue;
      out[name + " " + std::to_string(frame)] = std::stoull(hash, nullptr, 16);
    }
    return out;
  }();
  return g;
}

std::string hex(uint64_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "%016" PRIx64, v);
  return b;
}

}  // namespace

namespace boardload {
void PrintTo(const picture_case& c, std::ostream* os) { *os << c.name; }
}  // namespace boardload

namespace {

class Pictures : public ::testing::TestWithParam<boardload::picture_case> {};

TEST_P(Pictures, MatchTheRecordedHashes) {
  const auto& c = GetParam();
  boardload::picture_reach reach;
  const auto points = boardload::run_pictures(c, &reach);
  ASSERT_EQ(points.size(), size_t(boardload::picture_frames / boardload::picture_every));
  for (const auto& p : points) {
    const std::string key = c.name + " " + std::to_string(p.frame);
    auto it = golden().find(key);
    ASSERT_NE(it, golden().end()) << key << " is not in picture_hashes.txt";
    EXPECT_EQ(hex(p.hash), hex(it->second)) << key;
  }
  // The case draws what it is for.
  EXPECT_GT(reach.with_3d, boardload::picture_frames / 2);
  if (c.aspect > 1.5f) {
    EXPECT_GT(reach.wide, 0);
  }
  if (c.stress == 1) {
    EXPECT_GT(reach.narrow_with_sides, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Pictures, ::testing::ValuesIn(boardload::picture_cases()),
                         [](const ::testing::TestParamInfo<boardload::picture_case>& i) {
                           std::string n = i.param.name;
                           for (char& ch : n)
                             if (ch == '-') ch = '_';
                           return n;
                         });

}  // namespace
