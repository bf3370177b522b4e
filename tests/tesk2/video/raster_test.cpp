// The CPU rasteriser: coverage, ownership, translucency and texel fetches.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "tesk2/video/video_fixture.h"

namespace {

using drawn = tesk2_video::drawn_poly;

struct RasterTest : ::testing::Test {
  fake_board board;
  std::unique_ptr<tesk2_video> video = make_video(board);
  bitmap_rgb32 target{512, 512};

  drawn flat(std::vector<std::pair<float, float>> pts, uint32_t colour = 0xFF112233u) {
    drawn d;
    d.count = uint8_t(pts.size());
    for (size_t k = 0; k < pts.size(); ++k) d.verts[k].x = pts[k].first, d.verts[k].y = pts[k].second;
    d.mode = 0;
    d.window[0] = 0, d.window[1] = 495, d.window[2] = 0, d.window[3] = 383;
    d.min_y = 1e9f, d.max_y = -1e9f;
    for (auto& p : pts) d.min_y = std::min(d.min_y, p.second), d.max_y = std::max(d.max_y, p.second);
    d.extra.video = video.get();
    d.extra.fixed_colour = colour;
    return d;
  }
  void clear() {
    target.fill(0);
    std::fill(video->renderer->coverage.begin(), video->renderer->coverage.end(), 0);
  }
  void draw(const drawn& d, int scale = 1) {
    video->renderer->target = &target;
    video->renderer->draw(d, scale, rectangle(0, 511, 0, 511));
    video->renderer->target = &video->renderer->own_picture;
  }
  // Draws a list in rows (the raster pass's way, with its cache) and
  // polygon by polygon; the count of pixels that differ, and of those drawn.
  int rows_differ(const std::vector<drawn>& list, int& drawn_pixels) {
    auto& r = *video->renderer;
    bitmap_rgb32 rows_drawn(512, 512);
    r.target = &rows_drawn;
    r.draw_rows(list, 1, 496, 0, 384);
    clear();
    for (const drawn& d : list) draw(d);
    r.target = &r.own_picture;
    int differ = 0;
    drawn_pixels = 0;
    for (int y = 0; y < 384; ++y)
      for (int x = 0; x < 496; ++x) {
        differ += rows_drawn.pix(y, x) != target.pix(y, x);
        drawn_pixels += target.pix(y, x) != 0;
      }
    return differ;
  }
  // The texture sheets and the luma RAM filled from a xorshift generator.
  static uint32_t xorshift(uint32_t& g) {
    g ^= g << 13, g ^= g >> 17, g ^= g << 5;
    return g;
  }
  void scramble(uint32_t& g) {
    for (auto& w : board.tex0) w = xorshift(g);
    for (auto& w : board.tex1) w = xorshift(g);
    for (auto& b : board.luma) b = uint8_t(xorshift(g));
  }
  std::set<std::pair<int, int>> covered(uint32_t colour = 0) {
    std::set<std::pair<int, int>> s;
    for (int y = 0; y < 512; ++y)
      for (int x = 0; x < 512; ++x)
        if (target.pix(y, x) && (!colour || target.pix(y, x) == colour)) s.insert({x, y});
    return s;
  }
};

TEST_F(RasterTest, CoverageOfSmallPolygonsAtScalesOneAndTwo) {
  // A 4 x 4 square covers exactly its 16 pixels.
  clear();
  draw(flat({{2, 3}, {6, 3}, {6, 7}, {2, 7}}));
  auto sq = covered();
  EXPECT_EQ(sq.size(), 16u);
  EXPECT_TRUE(sq.count({2, 3}) && sq.count({5, 6}) && !sq.count({6, 6}) && !sq.count({5, 7}));
  // Right triangle (0,0) (8,0) (0,8): row y spans [0, 7 - y), 28 pixels.
  clear();
  draw(flat({{0, 0}, {8, 0}, {0, 8}}));
  auto tri = covered();
  EXPECT_EQ(tri.size(), 28u);
  for (int y = 0; y < 8; ++y) {
    EXPECT_TRUE(y == 7 || tri.count({6 - y, y})) << y;
    EXPECT_FALSE(tri.count({7 - y, y})) << y;
  }
  // At scale 2 each covers exactly what the polygon scaled by 2 covers.
  for (auto pts : {std::vector<std::pair<float, float>>{{2, 3}, {6, 3}, {6, 7}, {2, 7}},
                   std::vector<std::pair<float, float>>{{0, 0}, {8, 0}, {0, 8}},
                   std::vector<std::pair<float, float>>{{1.3f, 2.7f}, {9.1f, 4.2f}, {5.5f, 11.9f}},
                   std::vector<std::pair<float, float>>{
                       {3.2f, 1.1f}, {12.7f, 2.4f}, {14.1f, 9.9f}, {6.6f, 13.3f}, {1.9f, 8.0f}}}) {
    clear();
    draw(flat(pts), 2);
    auto s2 = covered();
    std::vector<std::pair<float, float>> scaled;
    for (auto& p : pts) scaled.push_back({p.first * 2, p.second * 2});
    clear();
    draw(flat(scaled), 1);
    EXPECT_EQ(s2, covered());
    // As many pixels as the scaled polygon's area, give or take a sixth
    // of its edge length: no row drawn twice or left out.
    double area = 0, perimeter = 0;
    for (size_t i = 0; i < scaled.size(); ++i) {
      const auto& a = scaled[i];
      const auto& b = scaled[(i + 1) % scaled.size()];
      area += double(a.first) * b.second - double(b.first) * a.second;
      perimeter += std::hypot(double(b.first) - a.first, double(b.second) - a.second);
    }
    EXPECT_NEAR(double(s2.size()), std::fabs(area) / 2, perimeter / 6) << pts.size() << " corners";
  }
}

TEST_F(RasterTest, WindowClipAtScaleTwo) {
  clear();
  drawn d = flat({{0, 0}, {20, 0}, {20, 4}, {0, 4}});
  d.window[1] = 5;  // max x 5 at scale 1: 2 x (5 + 1) - 1 = 11 at scale 2
  draw(d, 2);
  int maxx = -1;
  for (auto& p : covered()) maxx = std::max(maxx, p.first);
  EXPECT_EQ(maxx, 11);
}

TEST_F(RasterTest, FrontToBackOwnershipModeOneAndChecker) {
  clear();
  draw(flat({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 0xFF0000FFu));
  draw(flat({{5, 5}, {15, 5}, {15, 15}, {5, 15}}, 0xFF00FF00u));
  EXPECT_EQ(target.pix(7, 7), 0xFF0000FFu);  // the first keeps it
  EXPECT_EQ(target.pix(12, 12), 0xFF00FF00u);
  // Mode 1 draws nothing and leaves the pixels free for what follows.
  clear();
  drawn inv = flat({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  inv.mode = 1;
  draw(inv);
  EXPECT_TRUE(covered().empty());
  draw(flat({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 0xFF00FF00u));
  EXPECT_EQ(covered().size(), 100u);
  // Checker: only x xor y odd.
  clear();
  drawn ch = flat({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  ch.extra.checker = 1;
  draw(ch);
  auto s = covered();
  EXPECT_EQ(s.size(), 50u);
  for (auto& p : s) EXPECT_EQ((p.first ^ p.second) & 1, 1);
}

TEST_F(RasterTest, DegenerateAndNonFinitePolygonsDrawNothing) {
  float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const std::vector<std::vector<std::pair<float, float>>> shapes = {
      {{0, 5}, {10, 5}, {20, 5}},                                                // all y equal
      {{0, 0}, {10, 10}},                                                        // 2 vertices
      {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 4}, {3, 6}, {2, 7}, {1, 8}, {0, 9}},  // 9
      {{nan, 0}, {10, 0}, {0, 10}},
      {{0, 0}, {inf, 0}, {0, 10}},
  };
  for (auto& sh : shapes) {
    clear();
    drawn d = flat({{0, 0}, {1, 0}, {0, 1}});
    d.count = uint8_t(sh.size());
    for (size_t k = 0; k < sh.size() && k < 8; ++k) d.verts[k].x = sh[k].first, d.verts[k].y = sh[k].second;
    d.min_y = -inf, d.max_y = inf;
    draw(d);
    EXPECT_TRUE(covered().empty()) << sh.size();
  }
  // Huge but finite coordinates stay inside the clip.
  clear();
  draw(flat({{-1e30f, -1e30f}, {1e30f, -1e30f}, {0, 1e30f}}));
  EXPECT_EQ(covered().size(), size_t(496 * 384));
  // prepare marks a polygon with a NaN coordinate as unbounded.
  tesk2_video::polygon p;
  p.v[0][0] = nan;
  drawn out;
  video->renderer->prepare(&p, rectangle(0, 495, 0, 383), out);
  EXPECT_EQ(out.min_y, -inf);
  EXPECT_EQ(out.max_y, inf);
}

TEST(RasterHelpers, ConversionsOfNonFiniteValues) {
  float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(t2r::round_coordinate(2.5f), 2);
  EXPECT_EQ(t2r::round_coordinate(2.51f), 3);
  EXPECT_EQ(t2r::round_coordinate(-2.5f), -3);
  EXPECT_EQ(t2r::round_coordinate(3e9f), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(t2r::round_coordinate(-3e9f), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(t2r::round_coordinate(nan), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(t2r::to_int(nan), 0);
  EXPECT_EQ(t2r::to_int(inf), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(t2r::to_int(-inf), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(t2r::to_int(-7.9f), -7);
  EXPECT_EQ(t2r::fast_log2(1.0f), 0);
  EXPECT_EQ(t2r::fast_log2(2.0f), 256);
  EXPECT_EQ(t2r::fast_log2(-4.0f), 0);
  EXPECT_EQ(t2r::fast_log2(1.5f), int(std::floor(256 * std::log2(1.5))));
  EXPECT_EQ(t2r::lerp(0x10, 0x30, 0x80), 0x20u);
  EXPECT_EQ(t2r::lerp(0x50, 0x10, 0x40), 0x40u);
}

// Texel fetches on tiny textures at (texx, texy) = (0, 0).
struct TexelTest : RasterTest {
  t2_poly_extra_data e;
  void SetUp() override {
    e.video = video.get();
    e.sheet0 = board.tex0.data();
    e.sheet1 = board.tex1.data();
    e.texw = e.texh = 32;
    e.wrapx = e.wrapy = 1;
  }
  static int32_t at(int texel) { return texel * 256 + 128; }  // centre of a texel
};

TEST_F(TexelTest, BilinearAndWrap) {
  fake_board::put_texel(board.tex0, 0, 0, 1);
  fake_board::put_texel(board.tex0, 1, 0, 3);
  fake_board::put_texel(board.tex0, 0, 1, 5);
  fake_board::put_texel(board.tex0, 1, 1, 7);
  EXPECT_EQ(t2r::texel(e, 1.0f, at(0), at(0), false), 0x10u);
  EXPECT_EQ(t2r::texel(e, 1.0f, at(1), at(1), false), 0x70u);
  EXPECT_EQ(t2r::texel(e, 1.0f, at(0) + 0x80, at(0), false), 0x20u);
  EXPECT_EQ(t2r::texel(e, 1.0f, at(0) + 0x80, at(0) + 0x80, false), 0x40u);
  // Column 31 next to column 0: wrapping blends, clamping keeps the last.
  fake_board::put_texel(board.tex0, 31, 0, 5);
  fake_board::put_texel(board.tex0, 30, 0, 9);
  EXPECT_EQ(t2r::texel(e, 1.0f, at(31) + 0x40, at(0), false), 0x40u);  // 0x50 toward 0x10
  e.wrapx = 0;
  EXPECT_EQ(t2r::texel(e, 1.0f, at(31) + 0x40, at(0), false), 0x50u);
  EXPECT_EQ(t2r::texel(e, 1.0f, at(31) + 0x90, at(0), false), 0x10u);  // past the half: texel 0 alone
  // Mirroring: the second repetition runs backwards.
  e.wrapx = 1;
  e.mirrorx = 1;
  EXPECT_EQ(t2r::texel(e, 1.0f, 32 * 256 + at(31), at(0), false), 0x10u);
}

TEST_F(TexelTest, MipLevelsAndMicrotexture) {
  // Level 0 all 2, level 1 (second sheet at 1024, 512) all 6.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) fake_board::put_texel(board.tex0, x, y, 2);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) fake_board::put_texel(board.tex1, 1024 + x, 512 + y, 6);
  e.texlod = 0;
  EXPECT_EQ(t2r::texel(e, 1.0f, at(3), at(3), false), 0x20u);  // mml 0: level 0 alone
  e.texlod = -64;                                              // mml 64: half way to level 1
  EXPECT_EQ(t2r::texel(e, 1.0f, at(3), at(3), false), 0x40u);
  e.texlod = -128;  // level 1 exactly
  EXPECT_EQ(t2r::texel(e, 1.0f, at(3), at(3), false), 0x60u);
  e.texlod = -128 * 20;  // clamped to the last level (log2 32 - 1 = 4)
  EXPECT_EQ(t2r::texel(e, 1.0f, at(3), at(3), false), 0u);
  // Microtexture below level 0: 128 x 128 at (0, 0) of the second sheet.
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) fake_board::put_texel(board.tex1, x, y, 10);
  e.utex = 1;
  e.utexminlod = 0;
  e.texlod = 64;                                               // mml -64: weight 64
  EXPECT_EQ(t2r::texel(e, 1.0f, at(3), at(3), false), 0x40u);  // 0x20 + (0x80 x 64) >> 8
  e.utexminlod = 1;                                            // weight 32
  EXPECT_EQ(t2r::texel(e, 1.0f, at(3), at(3), false), 0x30u);
  e.utex = 0;
  EXPECT_EQ(t2r::texel(e, 1.0f, at(3), at(3), false), 0x20u);
}

TEST_F(TexelTest, TranslucentTexelsAndPixels) {
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) fake_board::put_texel(board.tex0, x, y, x < 16 ? 15 : 4);
  uint32_t clear_t = t2r::texel(e, 1.0f, at(3), at(3), true);
  uint32_t solid = t2r::texel(e, 1.0f, at(20), at(3), true);
  EXPECT_LT(clear_t, 0x400000u);
  EXPECT_EQ(solid, 0x800040u);
  // Between a transparent and a solid texel the solid one's colour is kept.
  EXPECT_EQ(t2r::texel(e, 1.0f, at(15) + 0x80, at(3), true) & 0xFF, 0x40u);

  // A translucent polygon in front of an opaque one: its clear half shows
  // the polygon behind.
  board.luma[0x40 >> 1] = 20;
  board.palette[0x1000] = 0x0421;  // rows 1, 1, 1
  drawn t = flat({{0, 0}, {32, 0}, {32, 8}, {0, 8}}, 0);
  t.mode = 3;
  t.extra = e;
  t.extra.luma = 256;
  for (auto& v : t.verts) v.p[0] = 1;
  t.verts[0].p[1] = 0, t.verts[1].p[1] = 32, t.verts[2].p[1] = 32, t.verts[3].p[1] = 0;
  clear();
  draw(t);
  draw(flat({{0, 0}, {32, 0}, {32, 8}, {0, 8}}, 0xFF00FF00u));
  EXPECT_EQ(target.pix(4, 4), 0xFF00FF00u);
  // Texel 4 -> luma RAM 0x20 -> level 20; row 1 of each table: 8 + 20.
  EXPECT_EQ(target.pix(4, 24), 0xFF000000u | 28u << 16 | 28u << 8 | 28u);
}

TEST_F(RasterTest, TexturedSpanUsesPerspectiveAndLuma) {
  // Two texels wide: left half texel 1, right half texel 2 (luma 10 and 30).
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) fake_board::put_texel(board.tex0, x, y, x < 16 ? 1 : 2);
  board.luma[0x10 >> 1] = 10;
  board.luma[0x20 >> 1] = 30;
  drawn d = flat({{0, 0}, {32, 0}, {32, 4}, {0, 4}}, 0);
  d.mode = 2;
  t2_poly_extra_data& e = d.extra;
  e.sheet0 = board.tex0.data(), e.sheet1 = board.tex1.data();
  e.texw = e.texh = 32, e.wrapx = e.wrapy = 1;
  e.luma = 512;                            // 2.0
  e.texlod = 256;                          // 1/z of 0.5 is one level up: stay on level 0
  e.colour_word = 0x8000;                  // row 0 of each table
  for (auto& v : d.verts) v.p[0] = 0.5f;   // 1/z
  d.verts[1].p[1] = d.verts[2].p[1] = 16;  // u/z: u runs 0..32
  clear();
  draw(d);
  EXPECT_EQ(target.pix(1, 4), 0xFF141414u);   // (10 x 512) >> 8 = 20
  EXPECT_EQ(target.pix(1, 28), 0xFF3C3C3Cu);  // 60, under the cap of 63
}

TEST(HairColour, SkinKeptDarkBrightened) {
  // r 24, g 16, b 10 of 31: a skin tone.
  EXPECT_EQ(tesk2_video::hair_colour(uint16_t(24 | 16 << 5 | 10 << 10), 500), 0u);
  // A dark blue with a value below 1000: brightened to 0.9 with a luma boost.
  uint32_t r = tesk2_video::hair_colour(uint16_t(2 | 2 << 5 | 10 << 10), 0);
  EXPECT_GE(r >> 16, 16u);
  EXPECT_LE(r >> 16, 32u);
  EXPECT_EQ(r & 0x8000, 0x8000u);
  EXPECT_EQ(r & 31, 28u);  // hue 0: red = round(0.9 x 31)
  // Value 1000 and more: no boost.
  EXPECT_EQ(tesk2_video::hair_colour(uint16_t(2 | 2 << 5 | 10 << 10), 1000) >> 16, 0u);
}

TEST_F(RasterTest, OwnerMapNamesTheEarlierPolygon) {
  video->slots[0].list = {flat({{0, 0}, {10, 0}, {10, 10}, {0, 10}}), flat({{5, 5}, {15, 5}, {15, 15}, {5, 15}})};
  video->slots[0].list[1].extra.checker = 1;
  video->history[2] = 0;
  std::vector<uint32_t> map(size_t(496) * 384);
  video->owner_map_shown(map.data(), 496);
  EXPECT_EQ(map[7 * 496 + 7], 0u);
  EXPECT_EQ(map[12 * 496 + 13], 1u);
  EXPECT_EQ(map[12 * 496 + 12], 0xFFFFFFFFu);  // checker: x xor y even
  EXPECT_EQ(map[100 * 496 + 100], 0xFFFFFFFFu);
}

// A list drawn in rows (texture levels decoded once the polygons using a
// texture cover enough of it) gives the pixels of drawing each polygon
// alone, for every texel kind: shared and lone textures, sides that are not
// powers of two, wrapping, mirroring, microtexture, translucent, checker.
TEST_F(RasterTest, RowsDrawnFromDecodedLevelsMatchPolygonByPolygon) {
  uint32_t g = 0x12345u;
  auto next = [&] {
    g ^= g << 13, g ^= g >> 17, g ^= g << 5;
    return g;
  };
  for (auto& w : board.tex0) w = next();
  for (auto& w : board.tex1) w = next();
  for (auto& b : board.luma) b = uint8_t(next());
  for (auto& p : board.palette) p = uint16_t(next());
  video->bench_make(500);
  std::vector<drawn> list = video->bench_list;
  for (size_t i = 0; i < list.size(); ++i) {
    drawn& d = list[i];
    t2_poly_extra_data& e = d.extra;
    d.mode = uint8_t(next() % 4 == 0 ? 3 : 2);
    e.checker = next() % 6 == 0;
    e.sheet0 = board.tex0.data(), e.sheet1 = board.tex1.data();
    const bool shared = i % 3 != 0;  // two textures most polygons share
    e.texw = shared ? (i % 2 ? 32 : 64) : int32_t(32 << (next() % 4));
    e.texh = shared ? e.texw : (next() % 5 == 0 ? 48 : int32_t(32 << (next() % 4)));
    e.texx = shared ? 64 : 32 * int32_t(next() % 64), e.texy = shared ? 0 : 32 * int32_t(next() % 32);
    e.wrapx = next() % 3 != 0, e.wrapy = next() % 3 != 0;
    e.mirrorx = next() % 4 == 0, e.mirrory = next() % 4 == 0;
    e.utex = next() % 4 == 0;
    e.utexminlod = uint8_t(next() % 4);
    e.texlod = int32_t(next() % 1200) - 400;
  }
  int drawn_pixels = 0;
  EXPECT_EQ(rows_differ(list, drawn_pixels), 0);
  EXPECT_GT(drawn_pixels, 496 * 384 / 4);
}

// Large textures read at their largest levels, more than a piece has room
// to decode: the levels met once the room is taken are read from their
// sheets, mid-span, and the pixels stay those of each polygon drawn alone.
TEST_F(RasterTest, LevelsBeyondThePiecesRoomAreReadFromTheSheets) {
  uint32_t g = 0xB16u;
  scramble(g);
  auto next = [&] { return xorshift(g); };
  constexpr int scale = 4, W = 496 * scale, H = 384 * scale;
  auto& r = *video->renderer;
  r.resize(W, H);
  std::vector<drawn> list;
  for (int i = 0; i < 16; ++i) {
    // Strips of the picture side by side, 1024 x 1024 textures, each
    // polygon's depth running from its largest level into the next.
    const float x = float(31 * i);
    drawn d = flat({{x, 0}, {x + 31, 0}, {x + 31, 384}, {x, 384}}, 0);
    d.mode = i % 4 == 3 ? 3 : 2;
    t2_poly_extra_data& e = d.extra;
    e.sheet0 = board.tex0.data(), e.sheet1 = board.tex1.data();
    e.texw = e.texh = 1024, e.texx = 32 * (i % 8), e.texy = 32 * (i / 8);
    e.wrapx = e.wrapy = 1;
    e.utex = i % 5 == 1;
    e.luma = 256;
    e.texlod = int32_t(next() % 64) - 64;
    for (int k = 0; k < 4; ++k) {
      d.verts[k].p[0] = k < 2 ? 1.0f : 0.55f;
      d.verts[k].p[1] = float(next() % 4096) * d.verts[k].p[0];
      d.verts[k].p[2] = float(next() % 4096) * d.verts[k].p[0];
    }
    list.push_back(d);
  }
  bitmap_rgb32 rows_drawn(W, H);
  r.target = &rows_drawn;
  r.draw_rows(list, scale, W, 0, H);
  bitmap_rgb32 alone(W, H);
  r.target = &alone;
  r.clear_rows(W, 0, H);
  for (const drawn& d : list) r.draw(d, scale, rectangle(0, W - 1, 0, H - 1));
  r.target = &r.own_picture;
  int differ = 0, drawn_pixels = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) differ += rows_drawn.pix(y, x) != alone.pix(y, x), drawn_pixels += alone.pix(y, x) != 0;
  EXPECT_EQ(differ, 0);
  EXPECT_GT(drawn_pixels, W * H / 2);
}

// The level of detail kept from pixel to pixel gives the plain fetch's
// texels where 1/z runs into zero, infinities, NaN and the float range's
// ends: quads and triangles sharing a decoded texture, opaque and
// translucent, drawn in rows and polygon by polygon.
TEST_F(RasterTest, DecodedLevelsMatchAtExtremeDepths) {
  uint32_t g = 0x9E37u;
  scramble(g);
  auto next = [&] { return xorshift(g); };
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const float depths[] = {0.0f, -0.0f, inf, -inf, nan, 3.4e38f, -3.4e38f, 1e-38f, -1e-38f, 1e-45f, -3e38f, -2.0f};
  const int n = int(sizeof depths / sizeof depths[0]);
  std::vector<drawn> list;
  for (int i = 0; i < 5 * n; ++i) {
    const float x = float(40 * (i % 12)), y = float(30 * (i / 12 % 10));
    const bool tri = i < 2 * n ? i % 2 : i < 4 * n;
    const float m = i >= 3 * n ? -1.0f : 1.0f;  // both windings
    drawn d = tri ? flat({{x + 30 - 30 * m, y}, {x + 30 + 30 * m, y + 5}, {x + 30 - 20 * m, y + 70}}, 0)
                  : flat({{x, y}, {x + 70, y}, {x + 70, y + 40}, {x, y + 40}}, 0);
    d.mode = i % 5 == 2 ? 3 : 2;
    t2_poly_extra_data& e = d.extra;
    e.sheet0 = board.tex0.data(), e.sheet1 = board.tex1.data();
    e.texw = e.texh = 32, e.texx = 64, e.texy = 0;
    e.wrapx = e.wrapy = 1;
    e.luma = 256;
    e.texlod = int32_t(next() % 900) - 300;
    for (int k = 0; k < d.count; ++k) {
      // The whole polygon at one extreme depth, or one vertex at an extreme
      // depth and the others at ordinary or extreme ones.
      float z = depths[i >= 2 * n ? i % n : (i + 5 * k) % n];
      if (i < 2 * n && k > 0 && next() % 2 == 0) z = 0.01f * float(1 + next() % 100);
      d.verts[k].p[0] = z;
      d.verts[k].p[1] = float(next() % 64) * d.verts[k].p[0];
      d.verts[k].p[2] = float(next() % 64) * d.verts[k].p[0];
    }
    list.push_back(d);
  }
  int drawn_pixels = 0;
  EXPECT_EQ(rows_differ(list, drawn_pixels), 0);
  EXPECT_GT(drawn_pixels, 496 * 384 / 4);
  // A translucent polygon alone draws the pixels whose texel shows, as the
  // owner map (one pixel at a time) finds them.
  bitmap_rgb32 owners(512, 512);
  int shown = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].mode != 3) continue;
    clear();
    draw(list[i]);
    owners.fill(0xFFFFFFFFu);
    video->renderer->draw_owner(list[i], 1, 0, owners);
    int differ = 0;
    for (int y = 0; y < 512; ++y)
      for (int x = 0; x < 512; ++x) {
        const bool drawn_here =
            video->renderer->coverage[size_t(y) * size_t(video->renderer->coverage_pitch) + size_t(x)];
        differ += drawn_here != (owners.pix(y, x) == 0);
        shown += drawn_here;
      }
    EXPECT_EQ(differ, 0) << "polygon " << i;
  }
  EXPECT_GT(shown, 2000);
}

// Polygons of one luma base, luma and colour word share their texel
// colours within a pass, opaque and translucent, small and large; a pass
// after the luma RAM changed makes them again.
TEST_F(RasterTest, SharedTexelColoursFollowTheMemories) {
  uint32_t g = 0x5A17u;
  scramble(g);
  auto next = [&] { return xorshift(g); };
  board.palette[0x1000] = 0x1234, board.palette[0x1001] = 0x4321;
  std::vector<drawn> list;
  for (int i = 0; i < 40; ++i) {
    const float x = float(12 * i), y = float(9 * (i % 5)), size = i % 4 ? 20.0f : 90.0f;
    drawn d = flat({{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}}, 0);
    d.mode = i % 3 ? 2 : 3;
    t2_poly_extra_data& e = d.extra;
    e.sheet0 = board.tex0.data(), e.sheet1 = board.tex1.data();
    e.texw = e.texh = 32, e.texx = 0, e.texy = 0;
    e.wrapx = e.wrapy = 1;
    e.lumabase = i % 2 ? 0x7F80 : 128;  // the first wraps past the end of the luma RAM
    e.luma = i % 5 ? 200 : 300;
    e.colorbase = uint32_t(i % 7 == 6);
    for (auto& v : d.verts) v.p[0] = 1.0f, v.p[1] = v.x * 0.7f, v.p[2] = v.y * 0.9f;
    list.push_back(d);
  }
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    for (auto& b : board.luma) b = uint8_t(next());
    int drawn_pixels = 0;
    EXPECT_EQ(rows_differ(list, drawn_pixels), 0);
    EXPECT_GT(drawn_pixels, 20000);
  }
}

// Front to back over heavy overdraw: each pixel of a list drawn in rows is
// the pixel of the first polygon that draws it when drawn alone (its texel
// depends on the polygon and the place only, however much of its spans the
// earlier ones cover). Flat, opaque and translucent, checkered or not.
TEST_F(RasterTest, OverdrawnPixelsAreTheFirstDrawersAlone) {
  uint32_t g = 0xC0FFEEu;
  scramble(g);
  auto next = [&] { return xorshift(g); };
  for (auto& p : board.palette) p = uint16_t(next());
  video->bench_make(400);
  std::vector<drawn> list = video->bench_list;
  for (drawn& d : list) {
    t2_poly_extra_data& e = d.extra;
    const uint32_t kind = next() % 8;
    if (kind == 0)
      d.mode = 0, e.fixed_colour = 0xFF000000u | (next() & 0xFFFFFF);
    else if (d.mode != 0)
      d.mode = kind < 3 ? 3 : 2;
    e.checker = next() % 5 == 0;
  }
  int drawn_pixels = 0;
  ASSERT_EQ(rows_differ(list, drawn_pixels), 0);
  auto& r = *video->renderer;
  bitmap_rgb32 rows_drawn(512, 512);
  r.target = &rows_drawn;
  r.draw_rows(list, 1, 496, 0, 384);
  std::vector<uint32_t> first(496 * 384, 0);
  std::vector<uint8_t> taken(496 * 384, 0);
  for (const drawn& d : list) {
    clear();
    draw(d);
    for (int y = 0; y < 384; ++y)
      for (int x = 0; x < 496; ++x)
        if (!taken[size_t(y * 496 + x)] && r.coverage[size_t(y) * size_t(r.coverage_pitch) + size_t(x)])
          taken[size_t(y * 496 + x)] = 1, first[size_t(y * 496 + x)] = target.pix(y, x);
  }
  r.target = &r.own_picture;
  int differ = 0, drawn_any = 0;
  for (int y = 0; y < 384; ++y)
    for (int x = 0; x < 496; ++x) differ += rows_drawn.pix(y, x) != first[size_t(y * 496 + x)];
  for (uint8_t t : taken) drawn_any += t;
  EXPECT_EQ(differ, 0);
  EXPECT_GT(drawn_any, 496 * 384 / 2);
}

}  // namespace
