// The picture paths on the row pool and the job worker: asynchronous
// pictures equal synchronous ones, and the shared renderer is only used
// inside one picture at a time. Also built with ThreadSanitizer.
#include <gtest/gtest.h>

#include "base/workers.h"
#include "tesk2/video/video_fixture.h"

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

}  // namespace
