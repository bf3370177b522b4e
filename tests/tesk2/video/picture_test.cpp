// Picture slots, export and bench, 2D layers, composition, edge smoothing,
// widescreen sides and a synthetic scene written as a PNG.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "base/files.h"
#include "support/temp_folder.h"
#include "tesk2/video/video_fixture.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image.h>
#include <stb_image_write.h>

namespace {

using drawn = tesk2_video::drawn_poly;

// Pushes one flat triangle with the given colour through the raster stage.
void push_scene(tesk2_video& v, int polygons, float z = 10) {
  auto* r = v.raster.get();
  tesk2_video::render_frame_start(r);
  r->viewport[0] = 0, r->viewport[1] = 0, r->viewport[2] = 495, r->viewport[3] = 383;
  v.list_rendered = 0;
  for (int i = 0; i < polygons; ++i) {
    tesk2_video::tesk2_3d_push(r, 1);
    tesk2_video::tesk2_3d_push(r, 0x800000);
    tesk2_video::tesk2_3d_push(r, 0x800100);
    auto fw = [](float f) { return std::bit_cast<uint32_t>(f) >> 8; };
    float x = float(i * 5);
    for (float f : {x * z, 0.0f, z, (x + 40) * z, 0.0f, z}) tesk2_video::tesk2_3d_push(r, fw(f));
    tesk2_video::tesk2_3d_push(r, 0x300 | 2 | 0x20000);
    tesk2_video::tesk2_3d_push(r, 100u << 15);
    tesk2_video::tesk2_3d_push(r, fw(1));
    for (float f : {x * z, 40 * z, z}) tesk2_video::tesk2_3d_push(r, fw(f));
    tesk2_video::tesk2_3d_push(r, 0);
  }
}

struct SlotTest : ::testing::Test {
  fake_board board;
  std::unique_ptr<tesk2_video> video = make_video(board);
  void SetUp() override {
    video->set_regs(0, 0, 0xFF);
    video->raster->point_ram[0x100] = 0;  // flat, palette colour
    board.palette[0x1000] = 0x7FFF;
  }
};

TEST_F(SlotTest, HistoryAndDelay) {
  // No polygons: no picture.
  push_scene(*video, 0);
  video->frame_end(false, 1);
  EXPECT_EQ(video->history[2], -1);
  EXPECT_EQ(video->layer(), nullptr);
  EXPECT_EQ(video->polygons_shown(), 0);
  // Delay 0: slot 0 every frame.
  push_scene(*video, 2);
  video->frame_end(false, 2);
  EXPECT_EQ(video->history[2], 0);
  EXPECT_EQ(video->polygons_shown(), 2);
  EXPECT_NE(video->layer(), nullptr);
  // A second frame_end without a parse shows the same slot again.
  video->frame_end(false, 3);
  EXPECT_EQ(video->history[2], 0);
  EXPECT_EQ(video->history[1], 0);
  // Delay 2: three frames use three slots; the shown one is the oldest.
  video->set_delay(2, true);
  int used[3];
  for (int f = 0; f < 3; ++f) {
    push_scene(*video, f + 1);
    video->frame_end(false, uint64_t(10 + f));
    used[f] = video->history[2];
  }
  EXPECT_NE(used[0], used[1]);
  EXPECT_NE(used[1], used[2]);
  EXPECT_NE(used[0], used[2]);
  EXPECT_EQ(video->polygons_shown(), 1);
  EXPECT_EQ(video->polygons_drawn(5), 1);
  EXPECT_EQ(video->polygons_drawn(-1), 3);
}

TEST_F(SlotTest, ADeferredListHoldsOnlyItsOwnFramesPolygons) {
  // Frames of 3, 1, 2, 3 and 1 triangles at their own depths; a list is
  // made at the frame's end, or, deferred, only when asked for, from the
  // polygon records its frame filled, which earlier frames used before: it
  // holds its frame's polygons, nearest first, and nothing of an earlier
  // frame's.
  const std::vector<std::vector<float>> frames = {{10, 20, 30}, {25}, {5, 40}, {15, 35, 45}, {50}};
  for (int run = 0; run < 4; ++run) {
    const bool deferred = run < 2;
    const int delay = run % 2 ? 2 : 0;
    SCOPED_TRACE(std::string(deferred ? "deferred" : "drawn at once") + ", delay " + std::to_string(delay));
    video->defer_drawing(deferred);
    video->set_delay(delay, true);
    for (size_t f = 0; f < frames.size(); ++f) {
      auto* r = video->raster.get();
      tesk2_video::render_frame_start(r);
      r->viewport[0] = 0, r->viewport[1] = 0, r->viewport[2] = 495, r->viewport[3] = 383;
      r->z_adjust = 1;
      video->list_rendered = 0;
      for (float z : frames[f]) {
        tesk2_video::tesk2_3d_push(r, 1);
        tesk2_video::tesk2_3d_push(r, 0x800000);
        tesk2_video::tesk2_3d_push(r, 0x800100);
        auto fw = [](float v) { return std::bit_cast<uint32_t>(v) >> 8; };
        for (float v : {0.0f, 0.0f, z, 40 * z, 0.0f, z}) tesk2_video::tesk2_3d_push(r, fw(v));
        tesk2_video::tesk2_3d_push(r, 0x300 | 0x400 | 2 | 0x20000);  // sorted by the nearest vertex
        tesk2_video::tesk2_3d_push(r, 100u << 15);
        tesk2_video::tesk2_3d_push(r, fw(1));
        for (float v : {0.0f, 40 * z, z}) tesk2_video::tesk2_3d_push(r, fw(v));
        tesk2_video::tesk2_3d_push(r, 0);
      }
      video->frame_end(false, f + 1);
      EXPECT_EQ(video->polygons_drawn(0), int(frames[f].size()));
      if (f == 1) continue;  // this frame's list is never made
      for (int back = 0; back <= delay && back <= int(f); ++back) {
        const int slot = video->history[2 - back];
        ASSERT_GE(slot, 0);
        std::vector<float> want = frames[f - size_t(back)];
        std::sort(want.begin(), want.end());
        const auto& list = video->drawn_list(slot);
        ASSERT_EQ(list.size(), want.size()) << "frame " << f << ", " << back << " back";
        for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(list[i].verts[0].p[0], want[i]);
      }
    }
  }
}

TEST_F(SlotTest, DeferredDrawingAndScale) {
  video->defer_drawing(true);
  push_scene(*video, 1);
  video->frame_end(false, 1);
  EXPECT_TRUE(video->picture_deferred(0));
  EXPECT_TRUE(video->pending_any);
  const bitmap_rgb32* pic = nullptr;
  EXPECT_EQ(video->layer_to_draw(pic), 0);
  EXPECT_FALSE(video->pending_any);
  ASSERT_NE(pic, nullptr);
  video->draw_picture(0);
  int first = 0, end = 0;
  video->drawn_rows(pic, first, end);
  // The triangle spans y 344..384 at scale 1 (384 - 40 .. 384).
  EXPECT_EQ(first, 343);
  EXPECT_EQ(end, 384);
  uint32_t at1 = pic->pix(380, 10);
  EXPECT_EQ(at1, 0xFF111111u);  // palette 0x7FFF, luma 100: row 31, level 25
  EXPECT_EQ(pic->pix(380, 37), 0u);
  video->set_scale(2);  // the shown slot is drawn again at once
  const bitmap_rgb32* pic2 = video->layer();
  EXPECT_EQ(pic2->pix(760, 20), at1);
  EXPECT_FALSE(video->picture_deferred(7));
  video->set_ext(40);  // nothing shown until the next frame
  EXPECT_EQ(video->layer(), nullptr);
  EXPECT_EQ(video->renderer->own_picture.width, 2 * (496 + 80));
}

TEST_F(SlotTest, FramebufferModeAndOutOfRangeReads) {
  board.fb1[0x10000 + 5 * 512 + 7] = 3 << 5;  // red row 3
  push_scene(*video, 1);
  video->frame_end(true, 1);  // odd frame: framebuffer b
  EXPECT_EQ(video->shown_slot(), -1);
  bitmap_rgb32 dest(496, 384);
  video->composite(dest, dest.bounds());
  EXPECT_EQ(dest.pix(5, 7), uint32_t(3 * 8 + 64) << 16 | 64u << 8 | 64u);
  // Offsets that send the index below 0 or past the end read as 0.
  video->set_regs(0, int16_t(-200), 0);
  dest.fill(0x12345678);
  video->composite(dest, dest.bounds());
  EXPECT_EQ(dest.pix(0, 0), uint32_t(64) << 16 | 64u << 8 | 64u);
  video->set_regs(int16_t(-32000), int16_t(-32000), 0);
  video->composite(dest, dest.bounds());
  EXPECT_EQ(dest.pix(383, 495), uint32_t(64) << 16 | 64u << 8 | 64u);
}

TEST_F(SlotTest, BenchListsAndExport) {
  video->bench_make(24);
  EXPECT_EQ(video->bench_list.size(), 25u);
  video->bench_make(1500);
  ASSERT_EQ(video->bench_list.size(), 1500u);
  // The small polygons come first; the 24 background quads and the 15 large
  // ones last.
  EXPECT_LT(video->bench_list[0].max_y - video->bench_list[0].min_y, 50.0f);
  EXPECT_GT(video->bench_list[1461].max_y - video->bench_list[1461].min_y, 90.0f);
  auto copy = video->bench_list;
  video->bench_make(1500);
  for (size_t i = 0; i < copy.size(); ++i) {
    const drawn &a = copy[i], &b = video->bench_list[i];
    ASSERT_EQ(a.count, b.count);
    for (int k = 0; k < a.count; ++k) {
      ASSERT_EQ(a.verts[k].x, b.verts[k].x);
      ASSERT_EQ(a.verts[k].p[1], b.verts[k].p[1]);
    }
    ASSERT_EQ(a.extra.texx, b.extra.texx);
  }
  EXPECT_GT(video->bench_cpu(0, 1), 0.0);
  std::vector<gpu3d_poly> out;
  video->bench_export(out);
  EXPECT_EQ(out.size(), 1500u);
  // A fixed colour exports as flat with alpha.
  drawn d;
  d.count = 3;
  d.mode = 2;
  d.extra.video = video.get();
  d.extra.fixed_colour = 0x00ABCDEF;
  video->export_list({d}, out);
  EXPECT_EQ(out.back().mode, 0);
  EXPECT_EQ(out.back().colour, 0xFFABCDEFu);
  video->export_picture(4, out);
  EXPECT_TRUE(out.empty());
  gpu3d_rams rams;
  video->tex1_changes = 3;
  video->gpu_rams(rams);
  EXPECT_EQ(rams.tex1, board.tex1.data());
  EXPECT_EQ(rams.tex1_changes, 3u);
}

// ---------------------------------------------------------------------------
// 2D layers.

struct LayerTest : ::testing::Test {
  fake_board board;
  std::unique_ptr<tesk2_video> video = make_video(board);
  std::unique_ptr<tesk2_picture> pic;

  void SetUp() override {
    // Character c (tile word & 0x3FFF) has every pixel (c % 15) + 1;
    // characters 0 and 32 are blank.
    for (int c = 1; c < 16384; ++c)
      for (int w = 0; w < 16; ++w) board.char_ram[size_t(c) * 16 + w] = c == 32 ? 0 : uint16_t(0x1111 * ((c % 15) + 1));
    // Pens: palette entry = line x 16 + pixel; give each a distinct colour.
    for (int i = 0; i < 4096; ++i) board.palette[i] = uint16_t(i & 0x7FFF);
    // Colour table bytes at luma 64 of each row: row x 8 + 64 (from the fixture).
    // Switch tilemaps off unless a test turns them on.
    for (int t = 0; t < 4; ++t) board.tile_ram[0x5004 + t] = 0x8000;
    pic = std::make_unique<tesk2_picture>(*video, board.view_2d());
  }
  // The pen a tile word's pixels take.
  uint32_t penw(uint32_t w) {
    pic->make_pens();
    return pic->pens[size_t(((w >> 7) & 0xFF) * 16 + ((w & 0x3FFF) % 15) + 1)];
  }
};

TEST_F(LayerTest, TileDecodeScrollAndPriority) {
  // Tilemap 2 (back layer, layer 4 or 5 by priority): tile (0, 0) is
  // character 1 with palette line 3, tile (0, 1) character 2, priority set.
  board.tile_ram[0x5006] = 0;  // tilemap 2 on, scroll 0
  board.tile_ram[0x2000 + 0] = uint16_t(1 | 3 << 7);
  board.tile_ram[0x2000 + 1] = uint16_t(2 | 3 << 7 | 0x8000);
  pic->draw_2d(false, false);
  EXPECT_EQ(pic->back.pix(0, 0), penw(1 | 3 << 7));
  EXPECT_EQ(pic->back.pix(7, 15), penw(2 | 3 << 7 | 0x8000));
  EXPECT_EQ(pic->back.pix(0, 16), pic->pens[0]);  // opaque drawing: pixel 0 drawn
  // Horizontal scroll 8 moves the picture right by 8 columns.
  board.tile_ram[0x5002] = 8;
  pic->draw_2d(false, false);
  EXPECT_EQ(pic->back.pix(0, 8), penw(1 | 3 << 7));
  EXPECT_EQ(pic->back.pix(0, 16), penw(2 | 3 << 7 | 0x8000));
  // Per-line scroll words take over with bit 15.
  board.tile_ram[0x5002] = 0x8000;
  board.tile_ram[0x4000 + 0x200 * 2 + 3] = 16;
  pic->draw_2d(false, false);
  EXPECT_EQ(pic->back.pix(3, 16), penw(1 | 3 << 7));
  EXPECT_EQ(pic->back.pix(2, 0), penw(1 | 3 << 7));
  // Vertical scroll 4: line 0 shows tilemap line 4; bit 15 switches it off.
  board.tile_ram[0x5002] = 0;
  board.tile_ram[0x5006] = 4;
  board.tile_ram[0x2000 + 64] = uint16_t(2 | 5 << 7);
  pic->tile.mark_tile(0x2000 + 64);
  pic->draw_2d(false, false);
  EXPECT_EQ(pic->back.pix(4, 0), penw(2 | 5 << 7));
  board.tile_ram[0x5006] = 0x8000;
  pic->draw_2d(false, false);
  EXPECT_EQ(pic->back.pix(4, 0), 0u);
}

TEST_F(LayerTest, ColumnMaskWindowModeAndLayerOrder) {
  // Tilemaps 0 and 1 (mid layer 0, top layer 1... by layer number 0-3).
  board.tile_ram[0x5004] = 0;  // tilemap 0 on
  board.tile_ram[0x5005] = 0;  // tilemap 1 on
  for (int i = 0; i < 64 * 64; ++i) {
    board.tile_ram[size_t(i)] = uint16_t(1 | 2 << 7);                    // tilemap 0, low priority
    board.tile_ram[size_t(0x1000 + i)] = uint16_t(2 | 4 << 7 | 0x8000);  // tilemap 1, high
  }
  pic->pens_stale();
  pic->draw_2d(false, false);
  // Layer 0 (tilemap 0, priority 0) in the mid layer; layer 3 (tilemap 1,
  // priority 1) in the top layer. Without a mask bit, tilemap 0 shows and
  // tilemap 1 (inverted mask) does not.
  EXPECT_EQ(pic->mid.pix(10, 10), penw(1 | 2 << 7));
  EXPECT_EQ(pic->top.pix(10, 10), 0u);
  // Column 8..15 of line 10 masked: tilemap 1 shows there instead.
  board.tile_ram[0x6000 + 4 * 10] = 0x4000;
  pic->draw_2d(false, false);
  EXPECT_EQ(pic->mid.pix(10, 10), 0u);
  EXPECT_EQ(pic->top.pix(10, 10), penw(2 | 4 << 7 | 0x8000));
  EXPECT_EQ(pic->mid.pix(10, 20), penw(1 | 2 << 7));
  // Window mode at a column: left of the scroll column tilemap 1 (bit 9
  // clear), from it on tilemap 0.
  board.tile_ram[0x6000 + 4 * 10] = 0;
  board.tile_ram[0x5004] = 0x4000;
  board.tile_ram[0x5000] = 100;
  pic->draw_2d(false, false);
  EXPECT_EQ(pic->top.pix(50, 50), penw(2 | 4 << 7 | 0x8000));
  EXPECT_EQ(pic->mid.pix(50, 50), 0u);
  EXPECT_EQ(pic->mid.pix(50, 150), penw(1 | 2 << 7));
  // HUD switch with the fight mode byte hides layers 3 and 1.
  board.tile_ram[0x5004] = 0;
  board.tile_ram[0x6000 + 4 * 10] = 0x4000;
  pic->hud_switch = 1;
  board.work[43] = 9;
  pic->draw_2d(false, false);
  EXPECT_EQ(pic->top.pix(10, 10), 0u);
  board.work[43] = 3;
  pic->draw_2d(false, false);
  EXPECT_EQ(pic->top.pix(10, 10), penw(2 | 4 << 7 | 0x8000));
}

// The back layer skips its clear when its first layer (tilemap 3, opaque)
// writes every pixel: a picture drawn over an earlier one must equal one
// drawn afresh, whether or not every pixel is written.
TEST_F(LayerTest, TheBackLayerKeepsNothingOfTheLastPicture) {
  auto whole = [&](tesk2_picture& p) {
    board.tile_ram[0x5007] = 0;       // tilemap 3 on
    board.tile_ram[0x5006] = 0x8000;  // tilemap 2 off, no window mode
    board.tile_ram[0x5003] = 0;
    for (int i = 0; i < 64 * 64; ++i) board.tile_ram[size_t(0x3000 + i)] = uint16_t(((i % 64) % 7 + 1) | 2 << 7);
    for (int y = 0; y < 384; ++y)
      for (int w = 0; w < 4; ++w) board.tile_ram[size_t(0x6800 + 4 * y + w)] = 0xFFFF;  // tilemap 3 shown
    for (int i = 0; i < 64 * 64; ++i) p.tile.mark_tile(0x3000 + i);
  };
  struct change {
    const char* what;
    void (*apply)(fake_board&);
  };
  const change changes[] = {
      {"every pixel written, scrolled", [](fake_board& b) { b.tile_ram[0x5003] = 8; }},
      {"a group hidden on the first and last lines",
       [](fake_board& b) {
         b.tile_ram[0x6800] = 0x7FFF;
         b.tile_ram[0x6800 + 4 * 383 + 3] = 0xFFFB;
       }},
      {"a group hidden at the right edge", [](fake_board& b) { b.tile_ram[0x6800 + 4 * 200 + 3] = 0xFFFD; }},
      {"tilemap 3 off", [](fake_board& b) { b.tile_ram[0x5007] = 0x8000; }},
      {"window mode (tilemap 3 not drawn)", [](fake_board& b) { b.tile_ram[0x5006] = 0xA000; }},
  };
  for (const change& c : changes) {
    SCOPED_TRACE(c.what);
    whole(*pic);
    pic->draw_2d(false, false);
    ASSERT_NE(pic->back.pix(100, 100), 0u);
    c.apply(board);
    pic->draw_2d(false, false);
    tesk2_picture fresh(*video, board.view_2d());
    fresh.draw_2d(false, false);
    int differ = 0;
    for (int y = 0; y < 384; ++y)
      for (int x = 0; x < 496; ++x) differ += pic->back.pix(y, x) != fresh.back.pix(y, x);
    EXPECT_EQ(differ, 0);
  }
}

// The same when tilemap 2, drawn over tilemap 3, is the layer that may
// write every pixel.
TEST_F(LayerTest, TheBackLayerUnderTilemapTwoKeepsNothingOfTheLastPicture) {
  auto whole = [&](tesk2_picture& p) {
    board.tile_ram[0x5007] = 0;       // tilemap 3 on
    board.tile_ram[0x5006] = 0x8000;  // tilemap 2 off, no window mode
    for (int i = 0; i < 64 * 64; ++i) {
      board.tile_ram[size_t(0x3000 + i)] = uint16_t(((i % 64) % 7 + 1) | 2 << 7);
      board.tile_ram[size_t(0x2000 + i)] = uint16_t(((i % 64) % 5 + 9) | 4 << 7);
    }
    for (int y = 0; y < 384; ++y)
      for (int w = 0; w < 4; ++w) board.tile_ram[size_t(0x6800 + 4 * y + w)] = 0xFFFF;  // tilemap 3 shown
    for (int i = 0; i < 64 * 64; ++i) p.tile.mark_tile(0x3000 + i), p.tile.mark_tile(0x2000 + i);
  };
  auto tilemap_two = [](fake_board& b) {
    b.tile_ram[0x5006] = 0;  // tilemap 2 on
    for (int y = 0; y < 384; ++y)
      for (int w = 0; w < 4; ++w) b.tile_ram[size_t(0x6800 + 4 * y + w)] = 0;  // tilemap 2 shown
  };
  struct change {
    const char* what;
    void (*apply)(fake_board&);
  };
  const change changes[] = {
      {"tilemap 2 everywhere", [](fake_board&) {}},
      {"tilemap 2 everywhere, tilemap 3 off", [](fake_board& b) { b.tile_ram[0x5007] = 0x8000; }},
      {"a group of tilemap 3 on one line", [](fake_board& b) { b.tile_ram[0x6800 + 4 * 100 + 1] = 0x0100; }},
      {"a group on one line, tilemap 3 off",
       [](fake_board& b) {
         b.tile_ram[0x6800 + 4 * 383 + 3] = 0x0004;
         b.tile_ram[0x5007] = 0x8000;
       }},
      {"window mode", [](fake_board& b) { b.tile_ram[0x5006] = 0x2000; }},
  };
  for (const change& c : changes) {
    SCOPED_TRACE(c.what);
    whole(*pic);
    pic->draw_2d(false, false);
    ASSERT_NE(pic->back.pix(100, 100), 0u);
    tilemap_two(board);
    c.apply(board);
    pic->draw_2d(false, false);
    tesk2_picture fresh(*video, board.view_2d());
    fresh.draw_2d(false, false);
    int differ = 0, two = 0;
    for (int y = 0; y < 384; ++y)
      for (int x = 0; x < 496; ++x) {
        differ += pic->back.pix(y, x) != fresh.back.pix(y, x);
        two += fresh.back.pix(y, x) != 0;
      }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(two, 496 * 300);
  }
}

// The transparent layers skip tilemap lines that hold no pixel of their
// priority: after tiles change priority, turn blank or take characters that
// changed, the mid and top layers equal ones drawn afresh.
TEST_F(LayerTest, TransparentLayersFollowChangedTilesAndCharacters) {
  board.tile_ram[0x5004] = 0;  // tilemap 0 on, no mask bits: tilemap 0 shown
  for (int i = 0; i < 64 * 64; ++i)
    board.tile_ram[size_t(i)] = i % 3 == 0 ? uint16_t(32) : uint16_t((i % 13 + 1) | 2 << 7 | (i % 2 ? 0x8000 : 0));
  pic->pens_stale();
  pic->draw_2d(false, false);
  struct change {
    const char* what;
    void (*apply)(fake_board&, vexos24_tile&);
  };
  const change changes[] = {
      {"tiles change priority",
       [](fake_board& b, vexos24_tile& t) {
         for (int i = 0; i < 64 * 64; i += 5) b.tile_ram[size_t(i)] ^= 0x8000, t.mark_tile(i);
       }},
      {"tiles turn blank and back",
       [](fake_board& b, vexos24_tile& t) {
         for (int i = 1; i < 64 * 64; i += 3) b.tile_ram[size_t(i)] = 32, t.mark_tile(i);
         for (int i = 0; i < 64; ++i) b.tile_ram[size_t(i * 64 + 9)] = uint16_t(7 | 0x8000), t.mark_tile(i * 64 + 9);
       }},
      {"a tile row turns low priority",
       [](fake_board& b, vexos24_tile& t) {
         for (int i = 640; i < 704; ++i) b.tile_ram[size_t(i)] = uint16_t(3 | 2 << 7), t.mark_tile(i);
       }},
      {"the row turns high priority",
       [](fake_board& b, vexos24_tile& t) {
         for (int i = 640; i < 704; ++i) b.tile_ram[size_t(i)] = uint16_t(3 | 2 << 7 | 0x8000), t.mark_tile(i);
       }},
      {"a character turns blank",
       [](fake_board& b, vexos24_tile& t) {
         for (int w = 0; w < 16; ++w) b.char_ram[size_t(4) * 16 + w] = 0;
         t.mark_char(4);
       }},
  };
  for (const change& c : changes) {
    SCOPED_TRACE(c.what);
    c.apply(board, pic->tile);
    pic->draw_2d(false, false);
    tesk2_picture fresh(*video, board.view_2d());
    fresh.draw_2d(false, false);
    int differ = 0, shown = 0;
    for (int y = 0; y < 384; ++y)
      for (int x = 0; x < 496; ++x) {
        differ += pic->mid.pix(y, x) != fresh.mid.pix(y, x) || pic->top.pix(y, x) != fresh.top.pix(y, x);
        shown += fresh.mid.pix(y, x) != 0 && fresh.top.pix(y, x) == 0;
      }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(shown, 496 * 384 / 8);
  }
}

TEST_F(LayerTest, TextHideMask) {
  board.tile_ram[0x5004] = 0;
  auto tile_at = [&](int row, int col, uint16_t w) { board.tile_ram[size_t(row * 64 + col)] = w; };
  // Words above 44927 name characters 11392 and up (0x2C80 | palette bits).
  for (int c : {44930 & 0x3FFF, 44950 & 0x3FFF})
    for (int w = 0; w < 16; ++w) board.char_ram[size_t(c) * 16 + w] = 0x1111;
  tile_at(35, 0, 44930);
  tile_at(35, 1, 44950);
  pic->tile.text_hide = 1;
  pic->tile.all_changed = 1;
  pic->draw_2d(false, false);
  EXPECT_EQ(pic->top.pix(35 * 8, 0), 0u);  // hidden (character 32 is blank)
  EXPECT_NE(pic->top.pix(35 * 8, 8), 0u);  // above 44941: kept
  pic->tile.text_hide = 0;
  pic->tile.mark_tile(35 * 64);
  pic->draw_2d(false, false);
  EXPECT_NE(pic->top.pix(35 * 8, 0), 0u);
}

TEST_F(LayerTest, ComposeOrderAndEdgeSmoothing) {
  // Back: tilemap 2 all character 1 (pen line 1); mid: nothing; top: one tile.
  board.tile_ram[0x5006] = 0;
  for (int i = 0; i < 4096; ++i) board.tile_ram[size_t(0x2000 + i)] = uint16_t(1 | 1 << 7);
  board.tile_ram[0x2000 + 2 * 64 + 2] = uint16_t(2 | 6 << 7 | 0x8000);  // layer 5: top
  // Shown 3D: a white square at 40..80 (scale 1).
  auto& bm = video->renderer->own_picture;
  for (int y = 40; y < 80; ++y)
    for (int x = 40; x < 80; ++x) bm.pix(y, x) = 0xFFFFFFFFu;
  std::vector<uint32_t> dst(496 * 384);
  pic->draw_2d(false, false);
  pic->compose(dst.data(), 496, &bm, 0, 496, false, pic->pens[0], 0, 0);
  EXPECT_EQ(dst[10 * 496 + 10], penw(1 | 1 << 7));           // back
  EXPECT_EQ(dst[50 * 496 + 50], 0xFFFFFFFFu);                // 3D over back
  EXPECT_EQ(dst[20 * 496 + 20], penw(2 | 6 << 7 | 0x8000));  // top over everything
  // Edge smoothing softens the square's outline but not its inside, nor row 0.
  std::vector<uint32_t> sm(496 * 384);
  pic->edge_smoothing = 1;
  pic->compose(sm.data(), 496, &bm, 0, 496, false, pic->pens[0], 0, 0);
  EXPECT_EQ(sm[60 * 496 + 60], 0xFFFFFFFFu);
  EXPECT_NE(sm[60 * 496 + 40], dst[60 * 496 + 40]);
  EXPECT_EQ(sm[0], dst[0]);
  int changed = 0;
  for (size_t i = 0; i < sm.size(); ++i) changed += sm[i] != dst[i];
  EXPECT_GT(changed, 100);
  EXPECT_LT(changed, 400);
  // A 3D covering everything in one colour is left as it is.
  bitmap_rgb32 full(496, 384);
  full.fill(0xFF808080u);
  pic->compose(sm.data(), 496, &full, 0, 496, false, pic->pens[0], 0, 0);
  for (int y = 0; y < 384; ++y)
    for (int x = 0; x < 496; ++x)
      if (sm[size_t(y) * 496 + x] != 0xFF808080u && sm[size_t(y) * 496 + x] != penw(2 | 6 << 7 | 0x8000)) {
        ADD_FAILURE() << x << "," << y;
        return;
      }
}

TEST_F(LayerTest, ComposeAtScaleTwoRepeatsGamePixels) {
  board.tile_ram[0x5006] = 0;
  board.tile_ram[0x2000] = uint16_t(1 | 1 << 7);
  pic->set_render_scale(2);
  pic->draw_2d(false, false);
  std::vector<uint32_t> dst(992 * 768);
  pic->compose(dst.data(), 992, nullptr, 0, 496, false, pic->pens[0], 0, 0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_EQ(dst[size_t(y) * 992 + x], penw(1 | 1 << 7));
  EXPECT_EQ(dst[16], pic->pens[0]);
}

// Above 1x with the backdrop in place: each game pixel's s x s block is the
// first of the top layer, the 3D (per screen pixel), the mid and the back
// layer that is not 0, else the backdrop colour; every scale, a narrow and a
// full width, with and without a 3D layer.
TEST_F(LayerTest, ComposeAboveOneIsTheLayerRuleAtEachScale) {
  uint32_t g = 0x2468ACEu;
  auto next = [&] {
    g ^= g << 13, g ^= g >> 17, g ^= g << 5;
    return g;
  };
  // Sparse layers, so that every order of the four shows.
  auto sparse = [&](int in) { return next() % 4 < uint32_t(in) ? 0xFF000000u | (next() & 0xFFFFFF) : 0u; };
  for (int s = 2; s <= 4; ++s) {
    pic->set_render_scale(s);
    pic->draw_2d(false, false);
    const int W = pic->width(), WS = W * s, HS = 384 * s;
    for (int y = 0; y < 384; ++y)
      for (int x = 0; x < W; ++x)
        pic->back.pix(y, x) = sparse(3), pic->mid.pix(y, x) = sparse(1), pic->top.pix(y, x) = sparse(1);
    bitmap_rgb32 l3(WS - 5, HS);  // narrower than the picture: its right edge shows
    for (int y = 0; y < HS; ++y)
      for (int x = 0; x < l3.width; ++x) l3.pix(y, x) = sparse(2);
    const uint32_t bg = 0xFF123456u;
    for (const bitmap_rgb32* layer : {&l3, static_cast<bitmap_rgb32*>(nullptr)})
      for (const auto& [x0, x1] : {std::pair{0, W}, std::pair{3, W - 7}}) {
        SCOPED_TRACE(::testing::Message() << "scale " << s << " 3d " << (layer != nullptr) << " from " << x0);
        std::vector<uint32_t> dst(size_t(WS) * HS, 0xDEADBEEFu);
        pic->compose(dst.data(), uint64_t(WS), layer, x0, x1, false, bg, 0, 0);
        int wrong = 0;
        for (int R = 0; R < HS; ++R)
          for (int c = 0; c < WS; ++c) {
            const int j = R / s, k = c / s;
            uint32_t v = 0xDEADBEEFu;
            if (k >= x0 && k < x1) {
              v = pic->mid.pix(j, k) ? pic->mid.pix(j, k) : pic->back.pix(j, k) ? pic->back.pix(j, k) : bg;
              if (layer && c < layer->width && layer->pix(R, c)) v = layer->pix(R, c);
              if (pic->top.pix(j, k)) v = pic->top.pix(j, k);
            }
            wrong += dst[size_t(R) * WS + c] != v;
          }
        EXPECT_EQ(wrong, 0);
      }
  }
}

TEST_F(LayerTest, WidescreenSides) {
  pic->set_aspect(16.0f / 9);
  EXPECT_EQ(pic->ext(), 83);
  pic->set_aspect(1.0f);
  EXPECT_EQ(pic->ext(), 0);
  pic->set_aspect(100.0f);
  EXPECT_EQ(pic->ext(), 1405);
  pic->set_aspect(16.0f / 9);
  int W = pic->width();
  std::vector<uint32_t> dst(size_t(W) * 384, 0);
  std::vector<uint32_t> edges(768, 0xFF00FF00u);
  for (int i = 0; i < 19; ++i) edges[size_t(i)] = 0xFF0000FFu;        // 365 green left
  for (int i = 0; i < 20; ++i) edges[size_t(384 + i)] = 0xFF0000FFu;  // 364 green right
  EXPECT_EQ(pic->fill_sides(dst.data(), uint64_t(W), edges.data(), 0, nullptr), 2);
  EXPECT_EQ(dst[0], 0xFF00FF00u);
  EXPECT_EQ(dst[size_t(W) * 383 + 82], 0xFF00FF00u);
  EXPECT_EQ(dst[83], 0u);                      // the middle picture is left alone
  EXPECT_EQ(dst[size_t(W) - 1], 0xFF000000u);  // right: no majority, black
  uint32_t colours[2] = {0, 0};
  EXPECT_EQ(pic->fill_sides(dst.data(), uint64_t(W), edges.data(), 0, colours), 1);
  EXPECT_EQ(colours[0], 0xFF00FF00u);
  // Screens: only "select" with enough pixels.
  EXPECT_FALSE(pic->load_screen("Select", std::vector<uint32_t>(4, 0), 2, 2));
  EXPECT_FALSE(pic->load_screen("select", std::vector<uint32_t>(3, 0), 2, 2));
  EXPECT_TRUE(pic->load_screen("select", std::vector<uint32_t>(4, 0xFF102030u), 2, 2));
  // A narrow picture (no 3D scene) with sides: the picture fills them.
  board.tile_ram[0x5006] = 0x8000;
  board.palette[0] = 20;
  pic->pens_stale();
  const bitmap_rgb32& out = pic->render(false);
  EXPECT_EQ(out.width, W);
  EXPECT_EQ(out.pix(100, 0), pic->pens[0]);
  EXPECT_NE(pic->pens[0], 0xFF000000u);
  EXPECT_EQ(out.pix(100, W - 1), pic->pens[0]);
}

TEST_F(LayerTest, SyntheticScenePng) {
  // Background tiles, a 3D scene of textured quads, written as a PNG.
  board.tile_ram[0x5006] = 1;  // a 3D scene, tilemap 2 on
  for (int i = 0; i < 4096; ++i) board.tile_ram[size_t(0x2000 + i)] = uint16_t(1 | 1 << 7);
  for (int y = 0; y < 1024; ++y)
    for (int x = 0; x < 64; ++x) fake_board::put_texel(board.tex0, x, y, uint32_t((x / 8 + y / 8) & 1 ? 3 : 9));
  for (int i = 0; i < 0x8000; ++i) board.luma[size_t(i)] = uint8_t(i & 63);
  for (int i = 0; i < 1024; ++i) board.palette[0x1000 + i] = uint16_t(0x8000 | (i & 0x7FFF));
  video->bench_make(300);
  pic->set_render_scale(2);
  video->slots[0].list = video->bench_list;
  video->history[2] = 0;
  video->slots[0].pending = 1;
  pic->edge_smoothing = 1;
  const bitmap_rgb32& out = pic->render(true);
  ASSERT_EQ(out.width, 992);
  ASSERT_EQ(out.height, 768);
  temp_folder tmp;
  std::string path = tmp / "scene.png";
  std::vector<uint8_t> rgb(size_t(out.width) * out.height * 3);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      uint32_t c = out.pix(y, x);
      uint8_t* p = &rgb[(size_t(y) * out.width + x) * 3];
      p[0] = uint8_t(c >> 16), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c);
    }
  ASSERT_TRUE(stbi_write_png(path.c_str(), out.width, out.height, 3, rgb.data(), out.width * 3));
  int w = 0, h = 0, n = 0;
  uint8_t* back = stbi_load(path.c_str(), &w, &h, &n, 3);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(w, 992);
  EXPECT_EQ(h, 768);
  // Properties: every pixel opaque-coloured (no hole), many distinct colours
  // from the textures, and the picture equals what was drawn.
  std::set<uint32_t> colours;
  for (size_t i = 0; i < size_t(w) * h; ++i)
    colours.insert(uint32_t(back[i * 3]) << 16 | back[i * 3 + 1] << 8 | back[i * 3 + 2]);
  EXPECT_GT(colours.size(), 20u);
  EXPECT_EQ(std::memcmp(back, rgb.data(), rgb.size()), 0);
  stbi_image_free(back);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      if ((out.pix(y, x) >> 24) != 0xFF) {
        ADD_FAILURE() << "transparent pixel at " << x << "," << y;
        return;
      }
}

}  // namespace

#include "tesk2/video/dump.h"

namespace {

TEST(TextureDump, OneRawPictureTwoColourings) {
  fake_board board;
  auto video = make_video(board);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) fake_board::put_texel(board.tex0, 64 + x, 32 + y, uint32_t((x + y) & 15));
  board.palette[0x1000 + 1] = 0x1234;
  board.palette[0x1000 + 2] = 0x0421;
  temp_folder tmp;
  std::filesystem::path dir = tmp / "dump";
  ASSERT_TRUE(t2_texture_dump::open(dir.string()));
  std::vector<drawn> list(3);
  for (int i = 0; i < 3; ++i) {
    drawn& d = list[size_t(i)];
    d.count = 3;
    d.mode = 2;
    d.extra.video = video.get();
    d.extra.sheet0 = board.tex0.data();
    d.extra.texw = d.extra.texh = 32;
    d.extra.texx = 64, d.extra.texy = 32;
    d.extra.colorbase = i == 2 ? 2 : 1;  // the first two are one texture in one colour
  }
  t2_texture_dump::add(*video, list, 7);
  auto count = [&](const char* sub) {
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator(dir / sub)) n += e.path().extension() == ".png";
    return n;
  };
  EXPECT_EQ(count("raw"), 1);
  EXPECT_EQ(count("color"), 2);
  std::vector<uint8_t> csv;
  ASSERT_TRUE(read_file((dir / "index.csv").string(), csv));
  std::string text(csv.begin(), csv.end());
  EXPECT_EQ(text.rfind("file,raw,sheet,x,y,width,height,colour,lumabase,see_through,frame\n", 0), 0u);
  EXPECT_NE(text.find(",0,64,32,32,32,1234,0,0,7\n"), std::string::npos);
  EXPECT_NE(text.find(",0,64,32,32,32,0421,0,0,7\n"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
}

}  // namespace

namespace {

TEST_F(LayerTest, PanoramaCarriesTheBackdropIntoTheSides) {
  // A table of 8 rows at program offset 0x100: pointers 0..7 to 512-byte
  // blocks of the data ROM, pointers 8..17 repeating 0..9.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) board.program[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  board.program[0x100] = 8, board.program[0x101] = 0, board.program[0x102] = 0, board.program[0x103] = 0;
  for (int i = 0; i < 18; ++i) put32(0x104 + 4 * size_t(i), 0x2000000u + 0x200u * uint32_t(i % 8));
  // Panorama row r, column c (0..255): the tile word 0x200 + c (character
  // c + 0x200, palette line 4); the tilemap shows the same in columns 0..63.
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 256; ++c) {
      uint16_t w = uint16_t(0x200 + c);
      size_t at = size_t(c / 32) * 0x200 + size_t(r) * 64 + size_t(c % 32) * 2;
      board.data[at] = uint8_t(w), board.data[at + 1] = uint8_t(w >> 8);
      if (c < 64) board.tile_ram[size_t(0x2000 + 64 * r + c)] = w;
    }
  pic = std::make_unique<tesk2_picture>(*video, board.view_2d());
  board.tile_ram[0x5006] = 1;  // a 3D scene, tilemap 2 scrolled down one line
  pic->set_aspect(16.0f / 9);  // ext 83
  pic->draw_2d(false, false);
  ASSERT_EQ(pic->panorama_count(), 1);
  EXPECT_EQ(pic->panorama_index(), 0);
  // Line 0 shows tile row 0; game column -8 is panorama column 2040, tile 255.
  EXPECT_EQ(pic->back.pix(0, 83 - 8), penw(0x200 + 255));
  // Below the panorama's rows the tilemap wraps at 512: tile row 8 column 63.
  board.tile_ram[0x2000 + 64 * 9 + 63] = uint16_t(0x200 + 9);
  pic->tile.mark_tile(0x2000 + 64 * 9 + 63);
  pic->draw_2d(false, false);
  EXPECT_EQ(pic->back.pix(72, 83 - 8), penw(0x200 + 9));
}

}  // namespace

namespace {

// The GPU path hands the layers and the 3D slot out instead of composing.
TEST_F(LayerTest, RenderPartsWithAndWithoutAHook) {
  board.tile_ram[0x5006] = 1;
  board.palette[0x1000] = 0x7FFF;
  video->bench_make(50);
  auto show = [&]() {
    video->slots[0].list = video->bench_list;
    video->history[2] = 0;
    video->slots[0].pending = 1;
  };
  std::vector<uint32_t> dst(496 * 384, 0x55555555u);
  tesk2_pic::picture_parts parts;
  int hooked = -1;
  tesk2_pic::hook_fn hook = [&](tesk2_video&, int slot) {
    hooked = slot;
    return true;
  };
  show();
  ASSERT_TRUE(pic->render_parts(-0.5f, dst.data(), 496, false, parts, &hook, false, false));
  EXPECT_EQ(hooked, 0);
  EXPECT_EQ(parts.settled, 1);
  EXPECT_EQ(parts.ready_3d, 1);
  EXPECT_EQ(parts.layer, nullptr);
  EXPECT_EQ(parts.end_row, 384);
  EXPECT_EQ(parts.width, 496u);
  EXPECT_EQ(parts.mid, pic->mid.pixels);
  EXPECT_NE(parts.backdrop, nullptr);
  EXPECT_EQ(dst[0], 0x55555555u);  // nothing drawn on the CPU
  // A hook that declines: the CPU rasterises the slot and hands it out.
  tesk2_pic::hook_fn no = [&](tesk2_video&, int) { return false; };
  show();
  ASSERT_TRUE(pic->render_parts(-0.5f, dst.data(), 496, false, parts, &no, false, false));
  EXPECT_EQ(parts.settled, 0);
  EXPECT_EQ(parts.ready_3d, 1);
  ASSERT_NE(parts.layer, nullptr);
  EXPECT_LT(parts.first_row, parts.end_row);
  size_t drawn_px = 0;
  for (int y = parts.first_row; y < parts.end_row; ++y)
    for (int x = 0; x < 496; ++x) drawn_px += dst[size_t(y) * 496 + x] != 0;
  EXPECT_GT(drawn_px, 1000u);  // the 3D alone, copied into dst
  // The framebuffer mode declines the GPU path.
  video->frame_end(true, 1);
  EXPECT_FALSE(pic->render_parts(0, dst.data(), 496, false, parts, &hook, false, false));
}

struct fake_gpu : gpu3d {
  const char* name() override { return "fake"; }
  void set_rams(const gpu3d_rams&) override {}
  void set_fast(int32_t) override {}
  int32_t fast() override { return 0; }
  bool draw_read(const gpu3d_poly*, size_t, int32_t, int32_t, int32_t, uint32_t*, size_t, uint32_t*, size_t,
                 double*) override {
    return false;
  }
  bool make_targets(int32_t, int32_t, int32_t) override { return false; }
  void* target_buffer(int32_t) override { return nullptr; }
  bool draw(const gpu3d_poly*, size_t, const gpu3d_target&, int32_t) override { return false; }
  bool finish(double*, double*) override { return true; }
  bool busy() override { return false; }
  bool finish_pipelined(double*, double*) override { return true; }
  bool read_target(int32_t, uint32_t*, size_t) override { return false; }
};

TEST(Gpu3d, BaseDefaults) {
  fake_gpu g;
  gpu3d& base = g;
  EXPECT_EQ(base.repeat, 1);
  EXPECT_FALSE(base.rgba_order());
  EXPECT_FALSE(base.read_picture(nullptr, 0));
}

}  // namespace

namespace {

TEST_F(LayerTest, RamLogRollsBackAndForward) {
  board.tex0[5] = 3;
  board.luma[7] = 9;
  pic->ram_log = {{10, 1, 5, 1, 2}, {11, 1, 5, 2, 3}, {12, 3, 7, 8, 9}, {12, 4, 0x1800, 0, 0}};
  int before = video->tex0_changes;
  pic->ram_log_apply(10, true);  // back to the end of frame 10
  EXPECT_EQ(board.tex0[5], 2u);
  EXPECT_EQ(board.luma[7], 8);
  EXPECT_EQ(video->tex0_changes, before + 1);
  pic->ram_log_apply(10, false);
  EXPECT_EQ(board.tex0[5], 3u);
  EXPECT_EQ(board.luma[7], 9);
  pic->ram_log_apply(20, true);  // later than every entry: nothing
  EXPECT_EQ(board.tex0[5], 3u);
  pic->ram_log_apply(0, false);  // before the oldest: every new value again
  EXPECT_EQ(board.tex0[5], 3u);
  pic->ram_log.push_back({13, 2, 0xFFFFFFFF, 0, 1});  // out of range: ignored
  pic->ram_log_apply(0, true);
  EXPECT_EQ(board.tex0[5], 1u);
}

}  // namespace

namespace {

TEST_F(LayerTest, EdgeSmoothingLimitsAndScaleClamps) {
  pic->set_render_scale(0);
  EXPECT_EQ(pic->render_scale(), 1);
  pic->set_render_scale(12);
  EXPECT_EQ(pic->render_scale(), 8);
  pic->set_render_scale(1);
  board.tile_ram[0x5006] = 0;
  pic->draw_2d(false, false);
  pic->edge_smoothing = 1;
  std::vector<uint32_t> plain(496 * 384), sm(496 * 384);
  // A 3D only one column wide: nothing to smooth (X1 - X0 must exceed 2).
  bitmap_rgb32 thin(496, 384);
  for (int y = 0; y < 384; ++y) thin.pix(y, 200) = 0xFFFFFFFFu;
  pic->edge_smooth(sm.data(), 496, &thin, 200, 201, 0, 384, false, pic->pens[0], 0, 0);
  EXPECT_EQ(sm, plain);
  // A narrow picture (x0 not 0) is composed without smoothing.
  bitmap_rgb32 square(496, 384);
  for (int y = 100; y < 200; ++y)
    for (int x = 100; x < 200; ++x) square.pix(y, x) = 0xFFFFFFFFu;
  pic->edge_smoothing = 0;
  pic->compose(plain.data(), 496, &square, 10, 480, false, pic->pens[0], 0, 0);
  pic->edge_smoothing = 1;
  pic->compose(sm.data(), 496, &square, 10, 480, false, pic->pens[0], 0, 0);
  EXPECT_EQ(sm, plain);
  // The first and last rows and columns are never changed.
  bitmap_rgb32 border(496, 384);
  for (int y = 0; y < 384; ++y)
    for (int x = 0; x < 496; ++x) border.pix(y, x) = ((x + y) & 8) ? 0xFFFFFFFFu : 0;
  pic->compose(plain.data(), 496, &border, 0, 496, false, pic->pens[0], 0, 0);
  pic->edge_smoothing = 0;
  pic->compose(sm.data(), 496, &border, 0, 496, false, pic->pens[0], 0, 0);
  for (int x = 0; x < 496; ++x) {
    EXPECT_EQ(plain[size_t(x)], sm[size_t(x)]);
    EXPECT_EQ(plain[size_t(383 * 496 + x)], sm[size_t(383 * 496 + x)]);
  }
  for (int y = 0; y < 384; ++y) {
    EXPECT_EQ(plain[size_t(y) * 496], sm[size_t(y) * 496]);
    EXPECT_EQ(plain[size_t(y) * 496 + 495], sm[size_t(y) * 496 + 495]);
  }
  EXPECT_NE(plain, sm);
}

}  // namespace

namespace {

TEST_F(LayerTest, BackdropMove) {
  double x = 0, y = 0;
  pic->frame_counter = 1;
  EXPECT_EQ(pic->backdrop_move(0.5, x, y), 0);
  pic->frame_counter = 10;
  EXPECT_EQ(pic->backdrop_move(8.5, x, y), 0);  // nothing recorded for frame 9
  // Only frame 9 in the register history: fitted, offset 0.
  pic->backdrop_regs[9] = {9, 100, 50};
  EXPECT_EQ(pic->backdrop_move(8.5, x, y), 2);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  // A steady pan of 2 pixels a frame: half a frame earlier is 1 pixel back.
  for (uint64_t f = 5; f <= 9; ++f) pic->backdrop_regs[f & 15] = {f, uint16_t(100 + 2 * (f - 5)), 50};
  EXPECT_EQ(pic->backdrop_move(8.5, x, y), 2);
  EXPECT_NEAR(x, -1.0, 1e-9);
  EXPECT_NEAR(y, 0.0, 1e-9);
  // A jump of more than 24 stops the fit at the jump: only frames 8 and 9.
  pic->backdrop_regs[7].horizontal = 300;
  EXPECT_EQ(pic->backdrop_move(8.5, x, y), 2);
  EXPECT_NEAR(x, -1.0, 1e-9);
  // The game's own position makes it exact.
  pic->backdrop_pos[9] = {9, 160, 800, 1};
  pic->backdrop_pos[8] = {8, 144, 800, 1};
  EXPECT_EQ(pic->backdrop_move(9.0, x, y), 1);
  // d 160, f 16, w 0: 10 - (175 >> 4) = 0; y: (800 - 736) x -0.0625 - (46 - 50) = 0.
  EXPECT_DOUBLE_EQ(x, 0.0);
  EXPECT_DOUBLE_EQ(y, 0.0);
  EXPECT_EQ(pic->backdrop_move(8.0, x, y), 1);  // w 1: one step back
  EXPECT_DOUBLE_EQ(x, -1.0);
  int dx = 0, dy = 0;
  pic->set_render_scale(2);
  pic->bd_pixels(1, -1.0, 0.25, dx, dy);
  EXPECT_EQ(dx, 2);
  EXPECT_EQ(dy, 1);
  pic->bd_pixels(2, 0.75, -0.25, dx, dy);
  EXPECT_EQ(dx, -2);
  EXPECT_EQ(dy, -1);
}

}  // namespace

namespace {

// Sets the last two words the screen fingerprint reads so that it comes out
// as the wanted value.
bool force_fingerprint(std::vector<uint16_t>& tile_ram, uint32_t want) {
  const uint32_t P = 16777619u;
  uint32_t inv = P;
  for (int i = 0; i < 5; ++i) inv *= 2 - P * inv;
  uint32_t h = 0x811C9DC5u;
  std::vector<size_t> order;
  for (int r : {0, 1, 2, 3, 4, 5, 6, 7, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47})
    for (int c = 0; c <= 61; ++c) order.push_back(size_t(0x2000 + 64 * r + c));
  for (size_t i = 0; i + 2 < order.size(); ++i) h = (h ^ tile_ram[order[i]]) * P;
  for (uint32_t a = 0; a < 65536; ++a) {
    uint32_t h1 = (h ^ a) * P;
    uint32_t w = (want * inv) ^ h1;
    if (w < 65536) {
      tile_ram[order[order.size() - 2]] = uint16_t(a);
      tile_ram[order.back()] = uint16_t(w);
      return true;
    }
  }
  return false;
}

TEST_F(LayerTest, SidesFromAScreenPictureAndTheWall) {
  pic->set_aspect(16.0f / 9);
  int W = pic->width();
  ASSERT_TRUE(force_fingerprint(board.tile_ram, 0xF045D4E6u));
  pic = std::make_unique<tesk2_picture>(*video, board.view_2d());
  pic->set_aspect(16.0f / 9);
  EXPECT_EQ(pic->backdrop_print(), 0xF045D4E6u);
  // A 128 x 48 screen picture (1024 game pixels wide at the picture's
  // height): the left half blue, the right half red.
  std::vector<uint32_t> screen(128 * 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 128; ++x) screen[size_t(y * 128 + x)] = x < 64 ? 0xFF0000C0u : 0xFFC00000u;
  ASSERT_TRUE(pic->load_screen("select", screen, 128, 48));
  std::vector<uint32_t> dst(size_t(W) * 384, 0), edges(768, 0xFF000000u);
  EXPECT_EQ(pic->fill_sides(dst.data(), uint64_t(W), edges.data(), 0, nullptr), 2);
  // Far left: the screen's left half, gain 1 (no game pixels to match).
  EXPECT_EQ(dst[size_t(100) * W + 0], 0xFF0000C0u);
  EXPECT_EQ(dst[size_t(100) * W + size_t(W - 1)], 0xFFC00000u);
  EXPECT_EQ(dst[size_t(100) * W + 83], 0u);
  // The wall: the sides repeat the block at columns 384..479, rows 0..95.
  ASSERT_TRUE(force_fingerprint(board.tile_ram, 0xFB0DDA39u));
  EXPECT_EQ(pic->backdrop_print(), 0xFB0DDA39u);
  board.tile_ram[0x5006] = 0x8000;
  pic->draw_2d(false, false);
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 96; ++x) pic->mid.pix(y, 83 + 384 + x) = 0xFF000000u | uint32_t(y << 8 | x);
  std::fill(dst.begin(), dst.end(), 0);
  EXPECT_EQ(pic->fill_sides(dst.data(), uint64_t(W), edges.data(), 0, nullptr), 2);
  // Left column k shows block column (k - 83) mod 96; rows 96..191 move by 48.
  EXPECT_EQ(dst[size_t(5) * W + 0], 0xFF000000u | (5u << 8) | uint32_t((0 - 83 + 96 * 2) % 96));
  EXPECT_EQ(dst[size_t(100) * W + 0], 0xFF000000u | (4u << 8) | uint32_t((-48 - 83 + 96 * 2) % 96));
}

}  // namespace

namespace {

TEST_F(LayerTest, KeptFramesSwapInAndOut) {
  board.tile_ram[7] = 1;
  board.char_ram[40] = 2;
  board.palette[3] = 3;
  auto f = std::make_shared<tesk2_pic::frame_2d>();
  f->frame = 5;
  pic->current_2d = f;
  pic->keep_2d(1);  // somebody else (f) holds it: kept
  EXPECT_EQ(pic->current_2d, nullptr);
  ASSERT_TRUE(f->kept);
  EXPECT_EQ(f->tile_ram[7], 1);
  EXPECT_EQ((*f->char_ram)[40], 2);
  // The next frame changes the RAMs; the kept frame swaps in and out again.
  board.tile_ram[7] = 10;
  board.char_ram[40] = 20;
  board.palette[3] = 30;
  auto live_tiles = board.tile_ram;
  auto live_chars = board.char_ram;
  pic->swap_2d(*f);
  EXPECT_EQ(board.tile_ram[7], 1);
  EXPECT_EQ(board.char_ram[40], 2);
  EXPECT_EQ(board.palette[3], 3);
  pic->swap_2d(*f);
  EXPECT_EQ(board.tile_ram, live_tiles);
  EXPECT_EQ(board.char_ram, live_chars);
  EXPECT_EQ(board.palette[3], 30);
  EXPECT_EQ((*f->char_ram)[40], 2);
  // A frame nobody else holds is only dropped.
  auto g = std::make_shared<tesk2_pic::frame_2d>();
  pic->current_2d = g;
  g.reset();
  pic->keep_2d(2);
  EXPECT_EQ(pic->current_2d, nullptr);
}

}  // namespace

namespace {

// The in-place edge smoothing of the GPU path against a plain reading of the
// rule on a textured scene over a tiled backdrop.
TEST_F(LayerTest, EdgeSmoothingInPlaceMatchesTheRule) {
  board.tile_ram[0x5006] = 0;
  for (int i = 0; i < 4096; ++i) board.tile_ram[size_t(0x2000 + i)] = uint16_t((i * 7) & 0x3FFF);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) fake_board::put_texel(board.tex0, x, y, uint32_t((x / 3 + y / 5) & 15));
  for (int i = 0; i < 0x8000; ++i) board.luma[size_t(i)] = uint8_t(i % 64);
  for (int i = 0; i < 1024; ++i) board.palette[0x1000 + i] = uint16_t(0x8000 | (i * 97));
  pic->set_render_scale(2);
  pic->draw_2d(false, false);
  video->bench_make(200);
  video->slots[0].list = video->bench_list;
  video->history[2] = 0;
  video->draw_picture(0);
  const bitmap_rgb32& l3 = video->renderer->own_picture;
  int W = 992, H = 768;
  std::vector<uint32_t> dst(size_t(W) * H), orig;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) dst[size_t(y) * W + x] = l3.pix(y, x);
  orig = dst;
  int row_from = 10, row_to = 700;
  pic->edge_smooth(dst.data(), uint64_t(W), nullptr, 0, 496, row_from, row_to, false, pic->pens[0], 0, 0);
  auto luma = [](uint32_t c) { return 77 * int((c >> 16) & 255) + 150 * int((c >> 8) & 255) + 29 * int(c & 255); };
  int changed = 0;
  for (int y = 1; y < H - 1; ++y)
    for (int x = 1; x <= W - 2; ++x) {
      uint32_t expect = orig[size_t(y) * W + x];
      if (y >= std::max(row_from, 1) && y < std::min(row_to, H - 1)) {
        const int ox[5] = {0, 0, 0, -1, 1}, oy[5] = {0, -1, 1, 0, 0};
        bool any = false;
        uint32_t c[5];
        int L[5];
        for (int i = 0; i < 5; ++i) {
          int px = x + ox[i], py = y + oy[i];
          bool h = py >= row_from && py < row_to && orig[size_t(py) * W + px] != 0;
          any |= h;
          c[i] = h ? orig[size_t(py) * W + px] : pic->below_3d(px, py, false, pic->pens[0], 0, 0);
          L[i] = luma(c[i]);
        }
        int r = *std::max_element(L, L + 5) - *std::min_element(L, L + 5);
        if (any && r >= 8192) {
          float f = std::min(1.0f, float(std::abs(L[1] + L[2] + L[3] + L[4] - 4 * L[0])) / float(4 * r));
          f = f * f * (3 - 2 * f);
          int k = int(f * f * 96 + 0.5f);
          if (k) {
            int o = std::abs(L[1] + L[2] - 2 * L[0]) < std::abs(L[3] + L[4] - 2 * L[0])
                        ? (std::abs(L[3] - L[0]) >= std::abs(L[4] - L[0]) ? 3 : 4)
                        : (std::abs(L[1] - L[0]) >= std::abs(L[2] - L[0]) ? 1 : 2);
            expect = 0xFF000000u;
            for (int sh = 0; sh <= 16; sh += 8) {
              int a = int((c[0] >> sh) & 255), b = int((c[o] >> sh) & 255);
              expect |= uint32_t((a + ((k * (b - a) + 128) >> 8)) & 255) << sh;
            }
          }
        }
      }
      changed += expect != orig[size_t(y) * W + x];
      ASSERT_EQ(dst[size_t(y) * W + x], expect) << x << "," << y;
    }
  EXPECT_GT(changed, 1000);
}

}  // namespace
