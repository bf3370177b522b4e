// The GPU renderer's PXU1 feeder as CPU tables: framebuffer sizes, the
// records a draw event becomes, the batches of a list, thrown objects and
// the erase record.
#include <gtest/gtest.h>

#include "fixture.h"
#include "wkz/gpu/gpu_pxu1.h"

namespace {

using wkz::gpu_pxu1;
using wkz::pxu1_event;
using wkz::tarv_quirks;
using namespace wkz_test;

TEST(gpu_builder, scale_and_framebuffer_cells) {
  struct row {
    int asked, scale, margin;
    uint64_t cells;
  };
  // Scale 2 without sides: 4 x 524,288 + 2 x 2,048; with 118-column sides
  // the largest layout (2,048 rows of 1,260 cells) wins, with the same
  // 2 x 2,048 cells of slack for writes past a row's end.
  for (const row& r :
       {row{0, 1, 0, 0}, row{9, 8, 0, 0}, row{-3, 1, 0, 0}, row{2, 2, 0, 2101248}, row{2, 2, 118, 2580480 + 4096}}) {
    gpu_pxu1 b;
    b.set_scale(r.asked);
    EXPECT_EQ(b.scale, r.scale) << r.asked;
    b.margin = r.margin;
    if (r.cells) {
      EXPECT_EQ(b.cells(), r.cells) << r.asked << " " << r.margin;
    }
  }
}

// A list of TARV quads of `rows` rows each; `pmod` per command.
gpu_pxu1::list quads(const std::vector<uint32_t>& pmods, uint32_t rows) {
  gpu_pxu1::list l;
  l.params.fb_width = 512;
  l.params.fb_height = 256;
  for (uint32_t m : pmods) {
    wkz::gpu::v1command c;
    c.type = 1;
    c.rows = rows;
    c.pmod = m;
    c.clip[1] = 319;
    l.commands.push_back(c);
  }
  return l;
}

TEST(gpu_builder, batches) {
  const tarv_quirks q = tarv_quirks::all(true);
  {
    // Sixteen commands of 4,096 rows: a batch holds at most 65,520 rows.
    gpu_pxu1::list l = quads(std::vector<uint32_t>(16, 0), 4096);
    wkz::gpu::make_batches(l, q);
    ASSERT_EQ(l.batches.size(), 2u);
    EXPECT_EQ(l.batches[0].first, 0u);
    EXPECT_EQ(l.batches[0].end, 15u);
    EXPECT_EQ(l.batches[0].count, 61440u);
    EXPECT_EQ(l.batches[1].first, 15u);
    EXPECT_EQ(l.batches[1].end, 16u);
    EXPECT_EQ(l.commands[15].item_base, 15u * 4096u);
  }
  {
    // A half-transparent command reads the framebuffer: it stands alone.
    gpu_pxu1::list l = quads({0, 0, 3, 0}, 10);
    wkz::gpu::make_batches(l, q);
    ASSERT_EQ(l.batches.size(), 3u);
    EXPECT_EQ(l.batches[0].end, 2u);
    EXPECT_EQ(l.batches[1].first, 2u);
    EXPECT_EQ(l.batches[1].isolated, 1u);
    EXPECT_EQ(l.batches[2].first, 3u);
    EXPECT_EQ(l.batches[2].isolated, 0u);
  }
}

pxu1_event one_command(const cmd& c, int copies = 1) {
  vram v;
  for (int i = 0; i < copies; ++i) v.put(i, c);
  v.put16(uint32_t(32 * copies), 0x8000);
  return draw_event(v, copies);
}

TEST(gpu_builder, events_without_vram_give_nothing) {
  gpu_pxu1 b;
  gpu_pxu1::list l;
  pxu1_event e = one_command(cmd{0x0004, 0x00C0, 0x7FFF, 0, 0, 10, 10, 50, 10, 50, 50, 10, 50});
  ASSERT_TRUE(b.build(e, tarv_quirks::all(true), l));
  EXPECT_FALSE(l.commands.empty());
  e.vram.reset();
  EXPECT_FALSE(b.build(e, tarv_quirks::all(true), l));
  EXPECT_TRUE(l.commands.empty());
  EXPECT_TRUE(l.batches.empty());
  e.vram = std::make_shared<std::vector<uint8_t>>(0x7FFFF, 0);
  EXPECT_FALSE(b.build(e, tarv_quirks::all(true), l));
}

TEST(gpu_builder, sprite_colour_mode_6_is_noted_once) {
  gpu_pxu1 b;
  gpu_pxu1::list l;
  // Colour mode 6 (draw mode bits 3-5); the second copy lies off the clip
  // and is dropped, the note stays single.
  cmd c{0x0000, 0x0030, 0, 0x0800, 0x0108, 10, 10};
  pxu1_event e = one_command(c, 2);
  e.commands[1].sys_clip_x2 = 5;
  b.build(e, tarv_quirks::all(true), l);
  b.build(e, tarv_quirks::all(false), l);
  ASSERT_EQ(b.notes.size(), 1u);
  EXPECT_EQ(b.notes[0], "PXU1 sprite colour mode 6 (TARV draws random pixels)");
}

TEST(gpu_builder, thrown_objects_are_hidden_when_asked) {
  const cmd spike{0x0004, 0x00C0, 0x7FFF, 0, 0, 0, 0, 10, 0, 10, 10, 900, 5};
  const cmd square{0x0004, 0x00C0, 0x7FFF, 0, 0, 0, 0, 10, 0, 10, 10, 0, 10};
  for (bool tarv : {true, false}) {
    gpu_pxu1 b;
    gpu_pxu1::list l;
    EXPECT_TRUE(b.build(one_command(spike), tarv_quirks::all(tarv), l)) << tarv;
    b.hide_thrown = 1;
    EXPECT_FALSE(b.build(one_command(spike), tarv_quirks::all(tarv), l)) << tarv;
    EXPECT_TRUE(b.build(one_command(square), tarv_quirks::all(tarv), l)) << tarv;
  }
  const int32_t x[4] = {0, 10, 10, 900}, y[4] = {0, 0, 10, 5};
  EXPECT_TRUE(wkz::gpu::spike(x, y));
  const int32_t near_x[4] = {0, 10, 10, 400}, near_y[4] = {0, 0, 10, 5};
  EXPECT_FALSE(wkz::gpu::spike(near_x, near_y));  // 400 away: not far enough
}

TEST(gpu_builder, hardware_quad_length_wraps_at_scale_1) {
  // The left edge spans 5,000 columns: the hardware's 12-bit counter keeps
  // 5000 & 0xFFF = 904.
  gpu_pxu1 b;
  gpu_pxu1::list l;
  const cmd wide{0x0004, 0x00C0, 0x7FFF, 0, 0, -2000, 0, 10, 0, 10, 10, 3000, 10};
  ASSERT_TRUE(b.build(one_command(wide), tarv_quirks::all(false), l));
  ASSERT_EQ(l.hw, 1u);
  ASSERT_FALSE(l.commands.empty());
  EXPECT_EQ(l.commands[0].hw_len, 904);
  EXPECT_EQ(l.commands[0].rows, 905u);
}

TEST(gpu_builder, erase_records) {
  gpu_pxu1 b;
  pxu1_event e;
  e.kind = pxu1_event::erase;
  e.framebuffer = 1;
  e.erase_colour = 0x1234;
  e.erase_top_left = 0;
  e.erase_bottom_right = 0x50DF;  // the test scene's whole picture
  wkz::gpu::v1erase r;
  b.erase(e, tarv_quirks::all(true), r);
  EXPECT_GT(r.x1, r.x0);
  EXPECT_GT(r.y1, r.y0);
  EXPECT_EQ(r.value, 0x1234u);
  e.double_interlace = 255;
  b.erase(e, tarv_quirks::all(true), r);
  EXPECT_FALSE(r.x1 > r.x0 && r.y1 > r.y0);  // an empty rectangle
}

}  // namespace
