// The head-up overlay: the game's places found in the tile map, streaks and
// the rewritten name plates.
#include <gtest/gtest.h>

#include "tesk2/video/hud.h"
#include "tesk2/video/video_fixture.h"

namespace {

struct HudTest : ::testing::Test {
  fake_board board;
  vexos24_tile tile;
  std::vector<uint32_t> pens = std::vector<uint32_t>(8192, 0xFF4080C0u);
  bitmap_rgb32 top{496, 388};

  void SetUp() override {
    tile.tile_ram = board.tile_ram.data();
    tile.char_ram = board.char_ram.data();
    tile.char_words = board.char_ram.size();
    tile.pens = pens.data();
    centre_box(true);
  }
  uint16_t& at(int row, int col) { return board.tile_ram[size_t(row * 64 + col)]; }
  void centre_box(bool on) {
    for (int row = 6; row <= 7; ++row)
      for (int c : {22, 23, 24, 25, 36, 37, 38, 39}) at(row, c) = on ? uint16_t(100 + c) : 0;
  }
  void champion(int start) {
    const uint16_t chars[8] = {2364, 2373, 2331, 2380, 2366, 2305, 2331, 2381};
    for (int k = 0; k < 8; ++k) at(1, start + k) = chars[k];
  }
  void plate(int first, int last, uint32_t colour = 0xFF404040u) {
    for (int y = 48; y <= 63; ++y)
      for (int x = first; x <= last; ++x) top.pix(y, x) = colour;
  }
};

TEST_F(HudTest, PlacesInTheTileMap) {
  champion(3);
  at(2, 11) = 5;  // something after it; then two blank columns end it
  at(1, 14) = 5;
  int a = -1, b = -1;
  ASSERT_TRUE(t2hud::champion_at(tile, 0, a, b));
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 11);
  EXPECT_FALSE(t2hud::champion_at(tile, 1, a, b));
  at(2, 40) = 7;
  at(1, 45) = 7;
  ASSERT_TRUE(t2hud::challenger_at(tile, 1, a, b));
  EXPECT_EQ(a, 40);
  EXPECT_EQ(b, 45);
  EXPECT_FALSE(t2hud::challenger_at(tile, 0, a, b));
  at(1, 58) = 9;
  ASSERT_TRUE(t2hud::streak_place(tile, 1, 3, a, b));  // columns 57..59
  EXPECT_EQ(a, 58);
  EXPECT_EQ(b, 58);
  EXPECT_FALSE(t2hud::streak_place(tile, 1, 0, a, b));
  centre_box(false);
  EXPECT_FALSE(t2hud::champion_at(tile, 0, a, b));
  EXPECT_FALSE(t2hud::streak_place(tile, 1, 3, a, b));
  EXPECT_FALSE(t2hud::draw(tile, top, 0, "A", "B", nullptr, nullptr, nullptr));
}

TEST_F(HudTest, StreaksEndAtColumn479OnTheRight) {
  auto rightmost = [&](int row0, int row1, bool fill_only) {
    int r = -1;
    for (int y = row0; y <= row1; ++y)
      for (int x = 0; x < top.width; ++x) {
        uint32_t p = top.pix(y, x);
        if (p && (!fill_only || p != 0xFF000000u)) r = std::max(r, x);
      }
    return r;
  };
  // With the game's glyph tiles loaded.
  for (uint16_t c : {0x91D, 0x91E, 0x91F, 0x920})
    for (int w = 0; w < 16; ++w) board.char_ram[size_t(c) * 16 + w] = 0xFFFF;
  ASSERT_TRUE(t2hud::draw_streak(tile, top, 0, 1, "12"));
  EXPECT_EQ(rightmost(8, 23, false), 479);
  EXPECT_EQ(top.pix(8, 464), 0xFF4080C0u);
  // A character without a glyph tile: the built-in font at row 11.
  top.fill(0);
  ASSERT_TRUE(t2hud::draw_streak(tile, top, 0, 1, "1?"));
  EXPECT_EQ(rightmost(11, 20, true), 479);
  EXPECT_EQ(rightmost(8, 10, true), -1);
  EXPECT_FALSE(t2hud::draw_streak(tile, top, 0, 0, ""));
}

TEST_F(HudTest, BuiltInFontColours) {
  int x = 10;
  t2hud::draw_text(top, "A b", x, 20);
  EXPECT_EQ(x, 10 + 8 + 4 + 8);
  EXPECT_EQ(top.pix(20, 11), 0xFFB8B8B8u);  // top-left corner of A
  EXPECT_EQ(top.pix(21, 10), 0xFFB8B8B8u);  // row 1 col 0: nothing above or left
  EXPECT_EQ(top.pix(21, 11), 0xFFB88200u);  // set on its right
  EXPECT_EQ(top.pix(21, 12), 0xFFA03A00u);
  EXPECT_EQ(top.pix(20, 10), 0xFF000000u);  // outline
  EXPECT_EQ(top.pix(25, 22), 0u);           // lower case: no glyph
}

TEST_F(HudTest, PlatesTextAndFlags) {
  int at4[4];
  // Too narrow a plate is left alone; an empty text leaves the plate too.
  plate(20, 30);
  bitmap_rgb32 before = top;
  EXPECT_TRUE(t2hud::draw(tile, top, 0, "ABC", "", nullptr, nullptr, at4));
  EXPECT_EQ(std::memcmp(before.pixels, top.pixels, size_t(top.width) * top.height * 4), 0);
  top.fill(0);
  plate(20, 59);
  before = top;
  EXPECT_TRUE(t2hud::draw(tile, top, 0, "", "", nullptr, nullptr, at4));
  EXPECT_EQ(std::memcmp(before.pixels, top.pixels, size_t(top.width) * top.height * 4), 0);
  // Text on a wide plate: cap 1, gap 3.
  EXPECT_TRUE(t2hud::draw(tile, top, 0, "AB", "", nullptr, nullptr, at4));
  EXPECT_EQ(top.pix(51, 25), 0xFFB8B8B8u);
  EXPECT_EQ(at4[0], -1);
  // Flags: fits with gap 3, with gap 2, or not at all (left of the centre
  // box at 8 x 22 - 3 = 173).
  t2hud::Flag flag{9, 6, std::vector<uint32_t>(54, 0xFF00FF00u)};
  struct cas {
    int letters;
    int flag_x;
  };
  for (cas c : {cas{15, 24}, cas{17, 23}, cas{19, -1}}) {
    SCOPED_TRACE(c.letters);
    top.fill(0);
    plate(20, 59);
    EXPECT_TRUE(t2hud::draw(tile, top, 0, std::string(size_t(c.letters), 'M'), "", &flag, nullptr, at4));
    EXPECT_EQ(at4[0], c.flag_x);
    if (c.flag_x >= 0) {
      EXPECT_EQ(at4[1], 48);
      EXPECT_EQ(top.pix(51 + 2, c.flag_x), 0xFF00FF00u);
    }
  }
}

}  // namespace
