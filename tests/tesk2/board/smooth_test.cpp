// Motion smoothing on the board: the made-up set's scene with its moving
// box, its RAM-change log (a picture drawn again from a recorded time is the
// picture drawn at that time), the reset of the picture history and the
// fighters the free camera looks for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "synthset/synthset.h"
#include "tesk2/tesk2a.h"

namespace {

std::unique_ptr<tesk2a> scene_board(bool smooth, bool defer) {
  synthset::options o;
  o.moving_box = true;
  auto b = std::make_unique<tesk2a>(synthset::scene_set(o), true);
  b->power_on();
  b->video3d->set_smooth(smooth);
  b->video3d->defer_drawing(defer);
  for (int i = 0; i < 30; ++i) b->run_frame();
  return b;
}

std::vector<uint32_t> picture_of(tesk2a& b) {
  std::vector<uint32_t> p(size_t(b.pic->width()) * 384);
  b.render_into(p.data(), uint64_t(b.pic->width()), true);
  return p;
}

// Changes every kind of 3D RAM the scene's pictures read: texture RAM 0's
// first rows, the luma RAM, the 3D colour tables and the 3D palette.
void repaint(tesk2a& b) {
  for (uint32_t w = 0; w < 0x3000; ++w)
    for (uint32_t half = 0; half < 2; ++half) {
      const uint32_t old = b.texture_ram0[w];
      b.write_dword(0x12000000 + 8 * w + 4 * half, ((half ? old >> 16 : old) ^ 0x5A5A) & 0xFFFF);
    }
  for (uint32_t i = 0; i < 128; ++i) b.write_dword(0x12800000 + 4 * i, 63 - b.luma_ram[i]);
  for (uint32_t i = 0; i < 0x6000; i += 2) b.write_dword(0x1810000 + 2 * i, 0x00400040u);
  for (uint32_t i = 0x1000; i < 0x1010; i += 2) b.write_dword(0x1800000 + 2 * i, 0x03E003E0u);
}

TEST(BoardSmooth, APictureDrawnAgainFromItsTimeIsThePictureOfThatTime) {
  auto b = scene_board(true, true);
  const std::vector<uint32_t> then = picture_of(*b);
  const std::shared_ptr<tesk2_pic::picture_desc> desc = b->pic->last_desc;
  ASSERT_TRUE(desc && desc->moment.to) << "the picture's 3D is described";
  EXPECT_EQ(desc->moment.to->frame, b->frame_count - 1);
  // The changes come in the next frame: its 2D state kept first, as its start does.
  b->keep_2d();
  repaint(*b);
  EXPECT_FALSE(b->pic->ram_log.empty());
  for (int i = 0; i < 2; ++i) b->run_frame();
  ASSERT_NE(picture_of(*b), then) << "the new RAMs show in the newest picture";
  std::vector<uint32_t> again(then.size());
  b->redraw_into(*desc, again.data(), uint64_t(b->pic->width()));
  size_t differ = 0, first = 0;
  for (size_t i = 0; i < then.size(); ++i)
    if (again[i] != then[i]) {
      if (!differ) first = i;
      ++differ;
    }
  EXPECT_EQ(differ, 0u) << "first at row " << first / 496 << " column " << first % 496 << ": " << std::hex
                        << again[first] << " for " << then[first];
  // The RAMs are as they are now afterwards.
  EXPECT_NE(picture_of(*b), then);
}

TEST(BoardSmooth, ADeferredSlotIsDrawnWithTheRamsOfItsFrame) {
  // The same frames on a board that draws every slot at its frame's end
  // and on one that defers it and logs the RAM changes in between.
  auto at_once = scene_board(false, false), later = scene_board(true, true);
  for (tesk2a* b : {at_once.get(), later.get()}) {
    b->video3d->set_delay(1, true);
    b->run_frame();
    repaint(*b);  // after the frame the next picture shows
    b->run_frame();
  }
  EXPECT_TRUE(later->video3d->pending_any) << "the shown slot is still to be drawn";
  EXPECT_EQ(picture_of(*later), picture_of(*at_once));
}

// Frames run with the draw flag off leave their 3D waiting. In every
// setting of the smoothing, the deferred drawing and the delay, the saved
// state is the same as a board's that drew every frame, and so is the
// picture made afterwards; on a recording board (the program's) nothing is
// rasterised until that picture, neither for the 3D RAMs nor the 2D pens
// changing in between, and the picture rasterises its 3D once.
TEST(BoardDrawing, FramesNotDrawnWaitForThePictureThatShowsThem) {
  for (bool smooth : {true, false})
    for (bool defer : {false, true})
      for (int delay : {0, 2}) {
        SCOPED_TRACE(testing::Message() << "smoothing " << smooth << ", deferred " << defer << ", delay " << delay);
        auto drawn = scene_board(smooth, defer), undrawn = scene_board(smooth, defer);
        undrawn->draw_flag = 0;
        const uint64_t runs = undrawn->video3d->raster_runs;
        for (int f = 0; f < 6; ++f)
          for (tesk2a* b : {drawn.get(), undrawn.get()}) {
            b->video3d->set_delay(delay, true);
            b->run_frame();
            if (f == 2) repaint(*b);
            b->write_word(0x1800000 + 2 * uint32_t(0x20 + f), uint16_t(0x1234 + 0x111 * f));  // a 2D pen
          }
        EXPECT_TRUE(undrawn->video3d->pending_any);
        if (smooth) {
          EXPECT_EQ(undrawn->video3d->raster_runs, runs) << "rasterised before a picture showed it";
        }
        std::vector<uint8_t> a, b;
        drawn->save_state(a);
        undrawn->save_state(b);
        ASSERT_EQ(a.size(), b.size());
        EXPECT_TRUE(std::equal(a.begin() + 24, a.end(), b.begin() + 24)) << "the saved states differ";
        undrawn->draw_flag = 1;
        EXPECT_EQ(picture_of(*undrawn), picture_of(*drawn));
        if (smooth) {
          EXPECT_EQ(undrawn->video3d->raster_runs, runs + 1);
        }
      }
}

// The same drawn polygon on two boards (its texture sheets are each board's own).
bool same_poly(const tesk2_video& va, const tesk2_video::drawn_poly& a, const tesk2_video& vb,
               const tesk2_video::drawn_poly& b) {
  if (a.count != b.count || a.mode != b.mode || std::memcmp(a.window, b.window, sizeof a.window) != 0 ||
      std::memcmp(&a.min_y, &b.min_y, 4) != 0 || std::memcmp(&a.max_y, &b.max_y, 4) != 0)
    return false;
  for (int k = 0; k < a.count && k < 8; ++k)
    if (std::memcmp(&a.verts[k], &b.verts[k], sizeof a.verts[k]) != 0) return false;
  const t2_poly_extra_data &x = a.extra, &y = b.extra;
  return x.luma == y.luma && x.texlod == y.texlod && x.lumabase == y.lumabase && x.colorbase == y.colorbase &&
         x.fixed_colour == y.fixed_colour && x.colour_word == y.colour_word &&
         (x.sheet0 == va.texture_ram0) == (y.sheet0 == vb.texture_ram0);
}

TEST(BoardSmooth, ADeferredSlotsListIsTheOneItsFrameEndMade) {
  // A deferred picture's drawn list is made when it is first asked for,
  // from the polygons its frame pushed: the display offsets written after
  // that frame, and the frames pushed since, leave it as a board that made
  // every list at its frame's end has it.
  auto at_once = scene_board(false, false), later = scene_board(false, true);
  for (int f = 0; f < 12; ++f) {
    for (tesk2a* b : {at_once.get(), later.get()}) {
      b->video3d->set_delay(f % 3, true);
      b->run_frame();
      b->write_dword(0x1040000, uint32_t(0xFFAC + 3 * f));  // horizontal offset -84 + 3f + 84
      b->write_dword(0x1060000, uint32_t(0xFF7E - 2 * f));
    }
    if (f % 4 != 3) continue;  // some pictures are never asked for
    for (int back = 0; back < 3; ++back)
      EXPECT_EQ(later->video3d->polygons_drawn(back), at_once->video3d->polygons_drawn(back)) << f << " " << back;
    for (int slot : at_once->video3d->history) {
      if (slot < 0) continue;
      const auto& want = at_once->video3d->drawn_list(slot);
      const auto& got = later->video3d->drawn_list(slot);
      ASSERT_EQ(got.size(), want.size()) << "frame " << f << " slot " << slot;
      ASSERT_GT(want.size(), 0u);
      for (size_t i = 0; i < want.size(); ++i)
        ASSERT_TRUE(same_poly(*later->video3d, got[i], *at_once->video3d, want[i]))
            << "frame " << f << " slot " << slot << " polygon " << i;
    }
    EXPECT_EQ(picture_of(*later), picture_of(*at_once)) << "frame " << f;
  }
}

TEST(BoardSmooth, TheLogKeepsSixtyFourFramesAndAResetClearsTheHistory) {
  auto b = scene_board(true, true);
  const size_t before = b->pic->ram_log.size();
  b->write_dword(0x12800000, b->luma_ram[0]);  // no change: nothing logged
  EXPECT_EQ(b->pic->ram_log.size(), before);
  b->write_dword(0x12800000, b->luma_ram[0] ^ 1);
  ASSERT_EQ(b->pic->ram_log.size(), before + 1);
  const auto& e = b->pic->ram_log.back();
  EXPECT_EQ(e.kind, 3);
  EXPECT_EQ(e.time, b->frame_count);
  for (int i = 0; i < 65; ++i) b->run_frame();
  EXPECT_FALSE(b->pic->ram_log.empty());
  b->run_frame();
  EXPECT_TRUE(b->pic->ram_log.empty()) << "more than 64 frames old";

  ASSERT_FALSE(b->video3d->records.empty());
  picture_of(*b);
  ASSERT_NE(b->pic->last_desc, nullptr);
  b->write_dword(0x12800000, b->luma_ram[0] ^ 1);
  b->reset();
  EXPECT_TRUE(b->video3d->records.empty());
  EXPECT_TRUE(b->pic->ram_log.empty());
  EXPECT_EQ(b->pic->last_desc, nullptr);
  EXPECT_EQ(b->pic->current_2d, nullptr);
}

TEST(BoardSmooth, TheBoxIsPairedAndDrawnInBetween) {
  auto b = scene_board(true, true);
  tesk2_video& v = *b->video3d;
  ASSERT_EQ(v.records.size(), 6u);
  const float x0 = v.records[4]->objects.at(0).matrix[9], x1 = v.records[5]->objects.at(0).matrix[9];
  EXPECT_NEAR(std::fabs(x1 - x0), synthset::box_step, 1e-6);
  EXPECT_FALSE(v.newest_cut());
  // The box's middle column in the in-between picture at 0.5 lies halfway.
  auto box_x = [&](float fraction) {
    std::vector<uint32_t> p(size_t(b->pic->width()) * 384);
    b->render_smooth(fraction, p.data(), uint64_t(b->pic->width()), false);
    double sum = 0, n = 0;
    for (int y = 50; y < 120; ++y)
      for (int x = 0; x < 115; ++x) {
        const uint32_t c = p[size_t(y) * 496 + size_t(x)];
        const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, bl = c & 0xFF;
        if (r >= 16 && g * 4 < r && bl * 4 < r) sum += x, n += 1;
      }
    return n > 0 ? sum / n : -1.0;
  };
  const double a = box_x(0), m = box_x(0.5f), c = box_x(1);
  ASSERT_GT(a, 0);
  EXPECT_NEAR(std::fabs(c - a), synthset::box_step * synthset::focal / synthset::box_z, 0.6);
  EXPECT_NEAR(m, (a + c) / 2, 0.6);

  // The box is the first player's fighter: its objects are the model the
  // free camera looks for.
  b->freecam_fighters();
  ASSERT_EQ(v.fighter_keys[0].size(), 1u);
  EXPECT_TRUE(v.fighter_keys[1].empty());
  int box = 0;
  for (const auto& o : v.records.back()->objects) box += o.key == v.fighter_keys[0][0];
  EXPECT_EQ(box, synthset::box_objects);
}

TEST(BoardSmooth, FightersOfAGameLikeRecord) {
  // The fighter records the game keeps: player 0's at 0x500900 (its
  // fighter number 3 in the byte 0x50 before it), and the data the ROMs
  // hold for fighter 3: three tables of objects, each naming object 7,
  // whose description's key is 0xABCDEF.
  synthset::options o;
  auto set = synthset::scene_set(o);
  std::vector<uint8_t>& data = set.regions[1];
  auto put = [&](uint32_t offset, uint32_t v) {
    for (int k = 0; k < 4; ++k) data[offset + uint32_t(k)] = uint8_t(v >> (8 * k));
  };
  put(0x620C + 4 * 3, 0x2F00000);
  for (uint32_t part : {0u, 0x34u, 0x44u}) put(0xF00000 + part, 0x2F10000);
  put(0xF10000, 7);
  put(0xE000C + 16 * 7, 0xABCDEF);
  tesk2a b(std::move(set), false);
  b.power_on();
  auto poke = [&](uint32_t offset, uint32_t v) {
    for (int k = 0; k < 4; ++k) b.work_ram[offset + uint32_t(k)] = uint8_t(v >> (8 * k));
  };
  poke(0x804, 0x500900);
  b.work_ram[0x900 - 0x50] = 3;
  poke(0x808, 0x400000);  // player 1's record is not in work RAM
  b.freecam_fighters();
  EXPECT_EQ(b.video3d->fighter_keys[0], (std::vector<uint32_t>{0xABCDEF, 0xABCDEF, 0xABCDEF}));
  EXPECT_TRUE(b.video3d->fighter_keys[1].empty());
  b.work_ram[0x900 - 0x50] = 26;  // no such fighter
  b.freecam_fighters();
  EXPECT_TRUE(b.video3d->fighter_keys[0].empty());
}

}  // namespace
