// The picture paths on the row pool and the job worker: asynchronous
// pictures equal synchronous ones, and the shared renderer is only used
// inside one picture at a time. Also built with ThreadSanitizer.
#include <gtest/gtest.h>

#include "base/workers.h"
#include "tesk2/video/smooth_fixture.h"

namespace {

struct ThreadTest : ::testing::Test {
  fake_board board;
  std::unique_ptr<tesk2_video> video = make_video(board);
  std::unique_ptr<tesk2_picture> pic;
  void SetUp() override {
    board.tile_ram[0x5006] = 1;
    for (int i = 0; i < 4096; ++i) board.tile_ram[size_t(0x2000 + i)] = uint16_t(1 | (i & 7) << 7);
    for (int w = 0; w < 16; ++w) board.char_ram[16 + w] = 0x1234;
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) fake_board::put_texel(board.tex0, x, y, uint32_t((x ^ y) & 15));
    for (int i = 0; i < 0x8000; ++i) board.luma[size_t(i)] = uint8_t(i % 61);
    for (int i = 0; i < 0x2000; ++i) board.palette[size_t(i)] = uint16_t(i * 37);
    pic = std::make_unique<tesk2_picture>(*video, board.view_2d());
    video->bench_make(600);
  }
  void show_bench() {
    video->slots[0].list = video->bench_list;
    video->history[2] = 0;
    video->slots[0].pending = 1;
    video->pending_any = 1;
  }
};

TEST_F(ThreadTest, AsyncPicturesEqualSyncOnes) {
  for (int scale : {1, 2}) {
    pic->set_render_scale(scale);
    pic->edge_smoothing = scale == 1;
    int W = pic->width() * scale, H = 384 * scale;
    std::vector<uint32_t> a(size_t(W) * H), b(size_t(W) * H, 1);
    for (int round = 0; round < 3; ++round) {
      show_bench();
      pic->render_into(a.data(), uint64_t(W), true);
      show_bench();
      pic->render_async(b.data(), uint64_t(W));
      pic->render_wait();
      ASSERT_EQ(a, b) << "scale " << scale << " round " << round;
      board.palette[0x1000 + round] ^= 0x1F;
    }
  }
}

TEST_F(ThreadTest, AsyncGpuPathEqualsSync) {
  pic->edge_smoothing = 1;
  int W = 496, H = 384;
  std::vector<uint32_t> a(size_t(W) * H, 0), b(size_t(W) * H, 0);
  tesk2_pic::picture_parts pa, pb;
  tesk2_pic::hook_fn decline = [](tesk2_video&, int) { return false; };
  show_bench();
  ASSERT_TRUE(pic->render_parts(-1, a.data(), uint64_t(W), false, pa, &decline, false, false));
  show_bench();
  ASSERT_TRUE(pic->render_parts(-1, b.data(), uint64_t(W), true, pb, &decline, false, false));
  pic->render_wait();
  EXPECT_EQ(a, b);
  EXPECT_EQ(pa.first_row, pb.first_row);
  EXPECT_EQ(pa.end_row, pb.end_row);
}

TEST_F(ThreadTest, RowBandsMatchOneBand) {
  video->set_scale(2);
  show_bench();
  video->slots[0].pending = 0;
  int W = 496 * 2, H = 768;
  std::vector<uint32_t> banded(size_t(W) * H), whole(size_t(W) * H);
  video->draw_layer_into(0, banded.data(), size_t(W), 0, -1);
  // One band per call on this thread alone.
  for (int y = 0; y < H; y += 97) video->draw_layer_into(0, whole.data(), size_t(W), y, std::min(H, y + 97));
  EXPECT_EQ(banded, whole);
  // The bench on the pool matches the picture of the same list.
  video->bench_take(0);
  video->bench_cpu(0, 1);
  for (int y = 0; y < H; ++y)
    ASSERT_EQ(0, std::memcmp(video->bench_bitmap.row(y), &whole[size_t(y) * W], size_t(W) * 4)) << y;
}

// A pass drawn in bands on a pool of three threads, each band with its own
// texture cache: the same pixels as one band on the caller, for opaque,
// translucent, mirrored and microtextured polygons over rows that start
// after the first.
TEST_F(ThreadTest, PlannedBandsMatchOneBand) {
  for (size_t i = 0; i < board.tex0.size(); ++i)
    board.tex0[i] = uint32_t(i * 2654435761u), board.tex1[i] = uint32_t((i ^ 0x5555) * 2246822519u);
  video->set_scale(2);
  std::vector<tesk2_video::drawn_poly> list = video->bench_list;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i % 3 == 1) list[i].mode = 3;
    if (i % 5 == 2) list[i].extra.mirrorx = 1, list[i].extra.wrapy = 0;
  }
  tesk2_renderer& r = *video->renderer;
  const int W = 496 * 2, first = 5, end = 768 - 3;
  bitmap_rgb32 one(W, 768), banded(W, 768);
  r.target = &one;
  r.draw_rows(list, 2, W, first, end);
  row_pool three(2);
  r.target = &banded;
  r.draw_list(list, 2, W, first, end, three);
  r.target = &r.own_picture;
  for (int y = first; y < end; ++y) ASSERT_EQ(0, std::memcmp(one.row(y), banded.row(y), size_t(W) * 4)) << y;
}

// An in-between picture drawn on the job worker rolls the RAM log back and
// forth there: the same picture as drawn at once, with the RAMs of the frame
// it shows, and the live RAMs again afterwards.
TEST(ThreadSmooth, AsyncInBetweenPicturesRollTheLogOnTheWorker) {
  using namespace smooth_test;
  scene s;
  tesk2_picture pic(*s.video, s.board.view_2d());
  s.board.tile_ram[0x5006] = 1;
  s.video->set_smooth(true);
  s.video->defer_drawing(true);
  std::vector<object> objs;
  for (int i = 0; i < 6; ++i) objs.push_back({uint32_t(32 * i), pose::at(float(i) * 2 - 5, 0, 10)});
  s.frame(10, objs);
  for (object& o : objs) o.p.m[9] += 1;
  s.frame(11, objs);
  // A 3D colour changed in frame 12, logged as the board logs it.
  pic.frame_counter = 12;
  pic.ram_log.push_back({12, 4, 0x1000, 0x7FFF, 0x001F});
  s.board.palette[0x1000] = 0x001F;
  const int W = 496, H = 384;
  std::vector<uint32_t> a(size_t(W) * H), b(size_t(W) * H, 1);
  for (int round = 0; round < 3; ++round) {
    pic.render_smooth(0.5f, a.data(), uint64_t(W), false);
    pic.render_smooth(0.5f, b.data(), uint64_t(W), true);
    EXPECT_TRUE(pic.rolls_log());
    pic.render_wait();
    EXPECT_FALSE(pic.rolls_log());
    ASSERT_EQ(a, b) << round;
    EXPECT_EQ(s.board.palette[0x1000], 0x001F) << "rolled forward again";
  }
  // The quads in the colour of their frame: as drawn with it live and no log.
  pic.ram_log.clear();
  s.board.palette[0x1000] = 0x7FFF;
  std::vector<uint32_t> then(size_t(W) * H), now(size_t(W) * H);
  pic.render_smooth(0.5f, then.data(), uint64_t(W), false);
  EXPECT_EQ(a, then);
  s.board.palette[0x1000] = 0x001F;
  pic.render_smooth(0.5f, now.data(), uint64_t(W), false);
  EXPECT_NE(a, now);
}

}  // namespace
