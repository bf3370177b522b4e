// Scenery culling on a synthetic program whose block checksums the test
// computes itself.
#include <gtest/gtest.h>
#include <zlib.h>

#include "tesk2/video/culling.h"

namespace {

// Builds a 512 KiB program image with known masks, rows and tables, then checks that
// set_scenery_culling widens them by level, undoes that, and refuses an image it does not
// recognise. SetUp writes the tables into noise and takes the four checksums last, because the
// blocks cover the bytes just written. The tests pass the same rom and saved to successive calls,
// and get reads little-endian values back.
struct CullingTest : ::testing::Test {
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x80000);
  std::vector<uint8_t> saved;
  uint32_t crcs[4];
  void SetUp() override {
    uint32_t x = 1;
    // A fixed seed gives the same noise on every run; the comma keeps both assignments in the loop
    // body.
    for (auto& b : rom) x = x * 1664525u + 1013904223u, b = uint8_t(x >> 24);
    auto put = [&](uint32_t at, uint32_t v, int n) {
      for (int i = 0; i < n; ++i) rom[at + uint32_t(i)] = uint8_t(v >> (8 * i));
    };
    for (int j = 0; j < 8; ++j) put(136744 + 2 * j, 1u << j, 2);
    for (int j = 0; j < 8; ++j) put(194424 + 2 * j, j == 3 ? 0x00FF : 0xFFFF, 2);
    for (int i = 0; i < 16; ++i) rom[134820 + uint32_t(i)] = i == 5;
    for (int q = 0; q < 4; ++q)
      for (int m = 0; m < 32; ++m) rom[136760 + uint32_t(32 * q + m)] = uint8_t(m);
    for (int t = 0; t < 2; ++t)
      for (int c = 0; c < 256; ++c) put((t ? 459864 : 458840) + 4 * uint32_t(c), t == 0 && c == 0 ? 1 : 0, 4);
    // Offset and length: the first block, 132872 to 136888, ends exactly after the four 32-byte
    // rows at 136760.
    const uint32_t blocks[4][2] = {{132872, 4016}, {191524, 4340}, {197416, 192}, {458840, 3072}};
    for (int i = 0; i < 4; ++i) crcs[i] = uint32_t(crc32(0L, rom.data() + blocks[i][0], blocks[i][1]));
  }
  uint32_t get(uint32_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint32_t(rom[at + uint32_t(i)]) << (8 * i);
    return v;
  }
};

TEST_F(CullingTest, LevelsAndRestore) {
  std::vector<uint8_t> shipped = rom;
  int level = -1;
  ASSERT_TRUE(t2_culling::set_scenery_culling(rom, saved, 1, crcs, &level));
  EXPECT_EQ(level, 1);
  // Neighbours wrap around the eight masks: 1 | 2 | 0x80 = 0x83.
  EXPECT_EQ(get(136744, 2), 0x83u);            // masks 7, 0 and 1
  EXPECT_EQ(get(136744 + 2 * 4, 2), 0x38u);    // masks 3, 4 and 5
  EXPECT_EQ(get(194424 + 2 * 2, 2), 0x00FFu);  // AND with mask 3
  EXPECT_EQ(get(194424 + 2 * 6, 2), 0xFFFFu);
  // The single 1 at index 5 spreads two places each way.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(rom[134820 + uint32_t(i)], i >= 3 && i <= 7 ? 1 : 0) << i;
  EXPECT_EQ(get(136312, 4), 0x5C78160Fu);
  EXPECT_EQ(get(192344, 4), 0x0800000Cu);
  EXPECT_EQ(get(459864, 4), 1u);  // table 1 cell 0 sees table 0 cell 0
  EXPECT_EQ(get(458840 + 4 * 17, 4), 0u);
  // Level 5 is clamped to 2, and -1 below to 0, which restores the image.
  ASSERT_TRUE(t2_culling::set_scenery_culling(rom, saved, 5, crcs, &level));
  EXPECT_EQ(level, 2);
  EXPECT_EQ(get(136744, 2), 0xFFu);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(rom[134836 + uint32_t(i)], 1);
  ASSERT_TRUE(t2_culling::set_scenery_culling(rom, saved, -1, crcs, &level));
  EXPECT_EQ(level, 0);
  EXPECT_EQ(rom, shipped);
}

TEST_F(CullingTest, AnotherProgramIsLeftAlone) {
  // One wrong checksum out of four is enough to refuse.
  crcs[2] ^= 1;
  std::vector<uint8_t> before = rom;
  EXPECT_FALSE(t2_culling::set_scenery_culling(rom, saved, 2, crcs));
  EXPECT_EQ(rom, before);
  EXPECT_TRUE(saved.empty());
  // 1000 bytes end before the first block begins.
  std::vector<uint8_t> short_rom(1000);
  EXPECT_FALSE(t2_culling::set_scenery_culling(short_rom, saved, 2, crcs));
}

}  // namespace
