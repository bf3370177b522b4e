// Widescreen sides: a head-up layer's edge continued into the sides (flat
// for a uniform edge, in phase for a periodic one), sprites kept, lines
// under another layer left alone; the side texture.
#include <gtest/gtest.h>

#include "wkz/video/pxu2_fixture.h"
#include "wkz/video/renderer.h"

namespace {

using namespace wkz;
using namespace wkz_test;

const uint32_t red = rgb8(31, 0, 0), green = rgb8(0, 31, 0), blue = rgb8(0, 0, 31);

// NBG0 (the head-up layer) with character a in even cells and b in odd
// ones across the picture, character 2 (blue) in the cells only the sides
// would show.
pxu2_scene side_scene(uint16_t a, uint16_t b) {
  pxu2_scene s;
  s.nbg(0, 4, 3);
  s.character(1, [](int, int) { return 1; });
  s.character(2, [](int, int) { return 2; });
  s.character(3, [](int, int) { return 3; });
  s.colour(1, 31, 0, 0);
  s.colour(2, 0, 0, 31);
  s.colour(3, 0, 31, 0);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) s.name(4, x, y, (x >= 40) ? 2 : (x & 1) ? b : a);
  s.back(0x20000, 0x0210);  // a dark grey back screen
  return s;
}

struct wide {
  renderer r;
  explicit wide(const frame_packet& p, int hud = 1, bool painter = false, double aspect = 16.0 / 9)
      : r(1, tarv_quirks::all(painter), 1) {
    r.set_aspect(aspect);
    r.set_hud_layers(hud);
    r.apply(p, true);
  }
  // Pixel of picture x (negative in the left side), line y.
  uint32_t at(int x, int y) const { return r.picture()[size_t(y * r.width() + x + 53)]; }
};

TEST(sides, a_uniform_edge_gives_a_flat_fill) {
  for (bool painter : {false, true}) {
    wide w(side_scene(1, 1).p, 1, painter);
    ASSERT_EQ(w.r.width(), 427);
    for (int x : {-53, -20, -1, 320, 350, 373}) EXPECT_EQ(w.at(x, 100), red) << x << " " << painter;
    EXPECT_EQ(w.at(0, 100), red);
  }
}

TEST(sides, a_periodic_edge_continues_in_phase) {
  for (bool painter : {false, true}) {
    wide w(side_scene(1, 3).p, 1, painter);
    for (int x = -53; x < 0; ++x) EXPECT_EQ(w.at(x, 50), ((x >> 3) & 1) ? green : red) << x << " " << painter;
    for (int x = 320; x < 374; ++x) EXPECT_EQ(w.at(x, 50), ((x >> 3) & 1) ? green : red) << x << " " << painter;
  }
}

TEST(sides, sprites_in_the_side_are_kept) {
  pxu2_scene s = side_scene(1, 1);
  s.reg(0x0F0, 0x0007);  // sprite priority register 0 = 7
  s.colour(9, 31, 31, 31);
  vram v;
  v.put(0, cmd{0x0004, 0x00C0, 0x0009, 0, 0, -20, 10, -10, 10, -10, 19, -20, 19});
  pxu1_event e = draw_event(v, 1);
  e.framebuffer = 0;
  s.p.events.push_back(e);
  wide w(s.p);
  EXPECT_EQ(w.at(-15, 15), rgb8(31, 31, 31));
  EXPECT_EQ(w.at(-25, 15), red);
  EXPECT_EQ(w.at(-15, 25), red);
}

TEST(sides, a_line_whose_edge_is_under_another_layer_is_left_alone) {
  pxu2_scene s = side_scene(1, 1);
  s.nbg(1, 6, 5);  // NBG1 above, not a head-up layer, on lines 0-7 only
  s.character(4, [](int, int) { return 4; });
  s.colour(4, 31, 31, 0);
  for (int x = 0; x < 64; ++x) s.name(6, x, 0, 4);
  wide w(s.p);
  EXPECT_EQ(w.at(-30, 3), rgb8(31, 31, 0)) << "NBG1 runs into the side";
  EXPECT_EQ(w.at(-30, 100), red) << "other lines are filled";
  // Without head-up layers NBG0 itself runs into the sides.
  wide none(side_scene(1, 1).p, 0);
  EXPECT_EQ(none.at(-30, 100), blue);
}

TEST(sides, a_window_touching_the_picture_edge_covers_the_side) {
  pxu2_scene s = side_scene(1, 1);
  s.nbg(1, 6, 1);  // NBG1 green under NBG0
  s.fill_names(6, 3);
  s.reg(0x0C0, 0);  // window 0: x 0..100
  s.reg(0x0C4, 200);
  s.reg(0x0C6, 223);
  s.reg(0x0D0, 0x0002);  // NBG0 hidden inside it
  wide w(s.p, 0);
  EXPECT_EQ(w.at(50, 100), green);
  EXPECT_EQ(w.at(-30, 100), green) << "the window reaches across the side";
  EXPECT_EQ(w.at(150, 100), red);
  EXPECT_EQ(w.at(350, 100), blue) << "NBG0's own cells in the right side";
}

TEST(sides, the_side_texture) {
  pxu2_scene s = side_scene(1, 1);
  renderer r(2, tarv_quirks::all(false), 1);
  r.set_aspect(16.0 / 9);
  r.set_hud_layers(1);
  r.set_wings(0);
  r.apply(s.p, true);
  r.apply(s.p, true);
  EXPECT_EQ(r.pxu2().wing_builds, 1);
  for (float v : r.pxu2().wing_tex) ASSERT_EQ(v, 1.0f);
  r.set_wings(2);
  r.apply(s.p, true);
  r.apply(s.p, true);
  EXPECT_EQ(r.pxu2().wing_builds, 2);
  float lo = 2, hi = 0;
  for (float v : r.pxu2().wing_tex) lo = std::min(lo, v), hi = std::max(hi, v);
  EXPECT_LT(lo, 0.95f);
  EXPECT_GT(hi, 1.0f);
  EXPECT_LT(hi, 1.2f);
  renderer narrow(1, tarv_quirks::all(false), 1);
  narrow.set_hud_layers(1);
  narrow.apply(s.p, true);
  EXPECT_EQ(narrow.pxu2().wing_builds, 0) << "no sides at 4:3";
  EXPECT_EQ(narrow.width(), 320);
}

}  // namespace
