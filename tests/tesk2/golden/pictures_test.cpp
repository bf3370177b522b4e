// The pictures stay bit-identical: each picture case (render scales, edge
// smoothing, wide pictures, motion smoothing, scrambled 2D RAMs and 3D
// lists) folds its pictures into hashes that must match the checked-in
// ones (picture_hashes.txt, written by tools/boardload/picgold).
#include <gtest/gtest.h>

#include <map>
#include <ostream>

#include "boardload/boardload.h"
#include "boardload/pictures.h"

namespace {

const std::map<std::string, uint64_t>& golden() {
  static const std::map<std::string, uint64_t> g = [] {
    std::map<std::string, uint64_t> out;
    for (const auto& w : boardload::hash_file("picture_hashes.txt"))
      if (w.size() >= 3) out[w[0] + " " + w[1]] = std::stoull(w[2], nullptr, 16);
    return out;
  }();
  return g;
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
    EXPECT_EQ(boardload::hex64(p.hash), boardload::hex64(it->second)) << key;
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
