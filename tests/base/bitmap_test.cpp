/*
 * Checks that a bitmap copies its own pixels but hands on the same pointer when a wrapped one is
 * moved, and that a rectangle's right and bottom edges belong to it.
 */
#include "base/bitmap.h"

#include <gtest/gtest.h>

TEST(bitmap_rgb32, owns_copies_and_wraps) {
  bitmap_rgb32 a(4, 3);
  EXPECT_EQ(a.pitch, 4);
  a.pix(2, 3) = 0xff112233u;
  bitmap_rgb32 b = a;
  a.pix(2, 3) = 0;
  EXPECT_EQ(b.pix(2, 3), 0xff112233u);
  bitmap_rgb32 c = std::move(b);
  EXPECT_EQ(c.pix(2, 3), 0xff112233u);
  EXPECT_EQ(b.pixels, nullptr);

  uint32_t outside[2 * 8] = {};
  bitmap_rgb32 w;
  w.wrap(outside, 5, 2, 8);
  // Row first, then column: with a pitch of 8 this is 1 * 8 + 4 = 12.
  w.pix(1, 4) = 7;
  EXPECT_EQ(outside[12], 7u);
  bitmap_rgb32 moved = std::move(w);
  EXPECT_EQ(moved.pixels, outside);
}

TEST(rectangle, inclusive_bounds) {
  rectangle r(0, 495, 0, 383);
  EXPECT_EQ(r.width(), 496);
  EXPECT_EQ(r.height(), 384);
  EXPECT_TRUE(r.contains(495, 383));
  EXPECT_FALSE(r.contains(496, 0));
  r &= rectangle(10, 600, -5, 20);
  EXPECT_EQ(r, rectangle(10, 495, 0, 20));
  EXPECT_TRUE(rectangle().empty());
}
