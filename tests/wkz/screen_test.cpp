// The raster clock with the board's raw timing (352 x 224 of 427 x 263 at
// 6,711,647 Hz).
#include <gtest/gtest.h>

#include "wkz/screen.h"

// Readable times in failure messages.
void PrintTo(const attotime& t, std::ostream* os) { *os << t.seconds << " s + " << t.attoseconds << " as"; }

namespace {

struct screen_fixture {
  emu::scheduler s;
  emu::screen scr{s};
  emu::timer* probe;
  bool hit = false;
  int frames = 0;
  screen_fixture() {
    probe = s.timer_alloc([this](int) { hit = true; }, "probe");
    scr.set_raw(6711647, 427, 0, 352, 263, 0, 224);
    scr.frame_callback = [this] { ++frames; };
    scr.start();
  }
  // Moves time to exactly t (attoseconds since 0, below one second).
  void at(int64_t t) {
    hit = false;
    probe->adjust(attotime::from_attoseconds(t) - s.time());
    while (!hit) s.timeslice();
  }
};

constexpr int64_t LINE = 63620747634353;
constexpr int64_t FRAME = 16732256627834839;

TEST(WkzScreen, RawTiming) {
  screen_fixture f;
  EXPECT_EQ(f.scr.frame_period(), FRAME);
  EXPECT_EQ(f.scr.scan_time(), LINE);
  EXPECT_EQ(f.scr.vblank_period(), 39 * LINE);
  EXPECT_EQ(f.scr.visible_area().max_x, 351);
  EXPECT_EQ(f.scr.visible_area().max_y, 223);
  EXPECT_EQ(f.scr.vpos(), 224);  // time 0 is the start of blanking
  f.at(39 * LINE);
  EXPECT_EQ(f.scr.vpos(), 0);
  EXPECT_EQ(f.scr.hpos(), 0);
  // Half a pixel before a line boundary is already the next line.
  const int64_t half = f.scr.pixel_time() / 2;
  f.at(40 * LINE - half);
  EXPECT_EQ(f.scr.vpos(), 1);
  f.at(41 * LINE - half - 2);
  EXPECT_EQ(f.scr.vpos(), 1);
  f.at(39 * LINE + 223 * LINE + LINE / 2);
  EXPECT_EQ(f.scr.vpos(), 223);
}

TEST(WkzScreen, TimeUntilPosition) {
  screen_fixture f;
  // Asked exactly at the start of a line: a whole frame.
  f.at(50 * LINE);
  EXPECT_EQ(f.scr.time_until_pos(f.scr.vpos(), 0), attotime(0, FRAME));
  // A line further on, and the start of blanking of the next frame.
  EXPECT_EQ(f.scr.time_until_pos(f.scr.vpos() + 1, 0), attotime(0, LINE));
  EXPECT_EQ(f.scr.time_until_pos(224, 0), attotime(0, FRAME - 50 * LINE));
  // The beam's own position: about a frame away, within half a pixel.
  f.at(100 * LINE + 37 * f.scr.pixel_time());
  const int l = f.scr.vpos(), p = f.scr.hpos();
  const attotime t = f.scr.time_until_pos(l, p);
  EXPECT_LE(std::llabs(t.attoseconds - FRAME), f.scr.pixel_time() / 2 + 1);
}

TEST(WkzScreen, FramesAndBlanking) {
  screen_fixture f;
  std::vector<bool> blanking;
  f.scr.vblank_callback = [&](bool b) { blanking.push_back(b); };
  f.at(10 * LINE);
  // During blanking: the rest of it; after it: the end of the next one.
  EXPECT_EQ(f.scr.time_until_vblank_end(), attotime(0, 29 * LINE));
  f.at(FRAME - LINE);
  EXPECT_EQ(f.frames, 0);  // the first blanking began without its end timer
  EXPECT_EQ(f.scr.time_until_vblank_end(), attotime(0, 40 * LINE));
  f.at(FRAME + 39 * LINE + 1);
  EXPECT_EQ(f.frames, 1);
  EXPECT_EQ(f.scr.frame_number(), 1u);
  ASSERT_EQ(blanking.size(), 2u);
  EXPECT_TRUE(blanking[0]);
  EXPECT_FALSE(blanking[1]);
  EXPECT_EQ(f.scr.vblank_start_time(), attotime(0, FRAME));
  f.at(2 * FRAME + 39 * LINE + 1);
  EXPECT_EQ(f.frames, 2);
  // The line-0 timer follows the beam.
  EXPECT_EQ(f.scr.scanline0_time(), attotime(0, 2 * FRAME + 39 * LINE));
}

TEST(WkzScreen, Reconfigure) {
  screen_fixture f;
  f.at(100 * LINE);
  // A longer frame keeps the current one.
  emu::rect r = f.scr.visible_area();
  f.scr.configure(427, 263, r, FRAME + 1000 * LINE);
  EXPECT_EQ(f.scr.vblank_start_time(), attotime::zero);
  // A shorter one that has passed starts a new frame at once.
  f.scr.configure(427, 263, r, 50 * LINE);
  EXPECT_EQ(f.scr.vblank_start_time(), attotime(0, 100 * LINE));
  EXPECT_EQ(f.scr.vpos(), 224);
}

}  // namespace
