// The picture's geometry: shapes, render scales, window units, the side
// fills' copies; and the GPU start marker's decision.
#include "pello/picture.h"

#include <gtest/gtest.h>

#include "pello/session.h"

using namespace pello;

TEST(PelloPicture, ShapesScalesAndWindowUnits) {
  // Shape 4 is 64:27 whatever the sizes. Shape 0 follows the window within limits: 3000 x 1000
  // (3.0) comes down to 64:27, 1000 x 1000 goes up to 4:3, and a height of 0 gives 16:9.
  EXPECT_FLOAT_EQ(float(shape_aspect(4, 0, 0)), 64.0f / 27.0f);
  EXPECT_DOUBLE_EQ(shape_aspect(0, 3000, 1000), 64.0 / 27.0);
  EXPECT_DOUBLE_EQ(shape_aspect(0, 1000, 1000), 4.0 / 3.0);
  EXPECT_DOUBLE_EQ(shape_aspect(0, 1000, 0), 16.0 / 9.0);
  // The height over 448, rounded up and kept from 1 to 4: 900 is just past 2 x 448 = 896, so it
  // needs 3, and 2000 would round up to 5.
  struct {
    int height, scale;
  } heights[] = {{0, 1}, {448, 1}, {449, 2}, {900, 3}, {2000, 4}};
  for (const auto& h : heights) EXPECT_EQ(scale_for_height(h.height), h.scale) << h.height;
  const int widths[5] = {598, 598, 716, 796, 1062};
  for (int s = 0; s < 5; ++s) EXPECT_EQ(window_unit_width(s), widths[s]) << s;
}

TEST(PelloPicture, TiledSidesRepeatTheCornerWithBandOneHalfATileOver) {
  EXPECT_TRUE(tiled_side_copies(705, 448).empty()) << "705 columns: no side fill";
  EXPECT_TRUE(tiled_side_copies(854, 447).empty());
  EXPECT_TRUE(tiled_side_copies(855, 896).empty()) << "not a whole scale";
  // 16:9 at 2x: w = 796, g = 46, 46 columns on each side.
  const std::vector<side_copy> c = tiled_side_copies(1592, 896);
  ASSERT_FALSE(c.empty());
  float band1_x = -1;
  // The game's 704 columns lie between pixels 92 and 1500. A copy keeps its width, lands in a side
  // and reads from x 92 on, so none takes its pixels from the left side being filled.
  for (const side_copy& s : c) {
    EXPECT_EQ(s.from.y, 0.0f);
    EXPECT_EQ(s.from.h, 224.0f);
    EXPECT_EQ(s.to.w, s.from.w);
    EXPECT_TRUE(s.to.x + s.to.w <= 92.0f || s.to.x >= (46 + 704) * 2.0f) << s.to.x;
    EXPECT_GE(s.from.x, 92.0f) << "copied from the game's own picture";
    // The second band's copy at the left edge. Its column 22 counts from the game's picture: 46
    // columns of side make it 68, and 2x makes that pixel 136.
    if (s.to.y == 224.0f && s.to.x == 0.0f) band1_x = s.from.x;
  }
  // Band 1 starts at p = (-46 - 68) mod 136 = 22.
  EXPECT_EQ(band1_x, float((22 + 46) * 2));
  float left = 0;
  for (const side_copy& s : c)
    if (s.to.y == 0 && s.to.x < 92) left += s.to.w;
  EXPECT_EQ(left, 92.0f);

  const plain_sides p = plain_side_rects(1592, 896);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.pixel.x, 46.0f);
  EXPECT_EQ(p.pixel.y, 760.0f);
  EXPECT_EQ(p.left.w, 92.0f);
  EXPECT_EQ(p.right.x, float((46 + 704) * 2));
  EXPECT_EQ(p.right.w, 92.0f);
}

TEST(PelloPicture, TheGpuStartMarker) {
  const std::string build = "v1 Jan 1 2027 abcdef12";
  struct {
    const char* name;
    bool want, exists;
    std::string content;
    bool try_gpu, skipped;
    const char* line;
  } cases[] = {
      {"no marker", true, false, "", true, false, ""},
      {"this build's marker", true, true, build, false, true, "the last start closed while starting it (m)"},
      {"another build's", true, true, "v0 old", true, false, "Pello: SDL's gpu renderer: v0 old closed"},
      {"an empty marker", true, true, "", true, false, "an older build closed while starting it"},
      {"the GPU not wanted", false, true, build, false, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // skipped is set only when the marker is what stopped the try: with the GPU not wanted, the
    // same marker leaves it false and the line empty.
    const marker_decision d = decide_marker(c.want, c.exists, c.content, build, "m");
    EXPECT_EQ(d.try_gpu, c.try_gpu);
    EXPECT_EQ(d.skipped, c.skipped);
    if (*c.line)
      EXPECT_NE(d.line.find(c.line), std::string::npos) << d.line;
    else
      EXPECT_EQ(d.line, "");
  }
}
