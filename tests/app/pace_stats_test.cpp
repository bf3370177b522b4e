// The statistics window's log lines and title for known windows.
#include <gtest/gtest.h>

#include "app/pace_stats.h"

namespace {

// Checks the text built from statistics windows: detail lines, title, the line about a screen
// short of pictures, and the ten-second summary. known_window gives one fixed window that every
// test formats, in places after changing a field, so the expected strings can be worked out by
// hand from these counts and nanosecond times. Nearly all strings are compared whole, so a change
// of wording, rounding or spacing fails here.
stats_window known_window() {
  stats_window w;
  w.start = 1000000000;
  w.run_time = 1200000000;
  w.frames = 115;
  w.dropouts = 2;
  w.worst = 21500000;
  w.passes = 240;
  w.pictures = 230;
  w.run = 1000000000;
  w.wait = 100000000;
  w.after = 20000000;
  w.draw = 300000000;
  w.upload = 40000000;
  w.blit = 10000000;
  w.present = 500000000;
  w.delay = 60000000;
  w.queued_min = 3064;
  w.queued_max = 12000;
  w.held = 3;
  return w;
}
constexpr uint64_t close_at = 3000000000;  // two seconds in

}  // namespace

TEST(PaceStats, WindowLinesAndTitle) {
  window_facts f;
  f.scale = 3;
  f.screen_hz = 60;
  f.pipelined = true;
  f.sync_delay = 1;
  const stats_window w = known_window();
  // Times are shown per second of the two-second window: run is 1000 ms / 2 = 500. The frame
  // figure divides by frames instead, 1200 ms / 115 = 10.43, and busy is 1200 / 2000 = 60%.
  EXPECT_EQ(window_lines(w, close_at, f),
            "scale 3x: 10.43 ms a frame (worst 21.50), busy 60%, sound ran dry 2 times\n"
            "  57.50 frames/s, 120.0 passes/s, 115.0 pictures/s (screen 60.00 Hz); per second: run 500 ms (waiting "
            "for the drawing 50, then 10 after), draw 150 (alongside), upload 20, blit 5, present 250, delay 30; "
            "queued 3064-12000 bytes; scene sync: 3D 1 frames late, 3 held\n");
  EXPECT_EQ(title_line(w, close_at, 3),
            "Zorvak 2  3x  57.5 frames/s  115.0 shown/s  load 60%  game 10.4 ms/frame (worst 21.5)  sound dropouts 2");

  // No frames and no audio stream.
  stats_window empty;
  // Only the start is set, so there are zero frames to divide by and the line must still read
  // 0.00. The untouched queue minimum is printed as it stands.
  empty.start = 1000000000;
  f.pipelined = false;
  f.sync_delay = 0;
  EXPECT_EQ(window_lines(empty, close_at, f),
            "scale 3x: 0.00 ms a frame (worst 0.00), busy 0%, sound ran dry 0 times\n"
            "  0.00 frames/s, 0.0 passes/s, 0.0 pictures/s (screen 60.00 Hz); per second: run 0 ms (waiting for the "
            "drawing 0, then 0 after), draw 0, upload 0, blit 0, present 0, delay 0; queued 1073741824-0 bytes; "
            "scene sync: 3D 0 frames late, 0 held\n");
  EXPECT_EQ(title_line(empty, close_at, 1),
            "Zorvak 2  1x  0.0 frames/s  0.0 shown/s  load 0%  game 0.0 ms/frame (worst 0.0)  sound dropouts 0");

  // The rest of the window starts again; the start and the run stay for the governor's restart.
  stats_window r = known_window();
  r.restart_rest();
  EXPECT_EQ(r.passes + r.pictures + r.held + r.run + r.present + r.delay, 0u);
  EXPECT_EQ(r.queued_min, 1073741824);
  EXPECT_EQ(r.queued_max, 0);
  EXPECT_EQ(r.frames, 115u);
  // restart_rest left the 115 frames in place; this call moves the start and clears run time,
  // frames, dropouts and worst.
  r.restart_first(close_at);
  EXPECT_EQ(r.start, close_at);
  EXPECT_EQ(r.run_time + r.frames + r.dropouts + r.worst, 0u);
}

TEST(PaceStats, ShortLineOnlyWhenTheScreenGotTooFew) {
  stats_window w = known_window();
  EXPECT_EQ(short_line(w, 2, 0.6, 115, 120, false, ""), "") << "115 a second is 90% of 120";
  // 90% of 240 would be 216 and 115 would fall short of it; with the rate capped the mark stays at
  // 108.
  EXPECT_EQ(short_line(w, 2, 0.6, 115, 240, false, ""), "") << "the rate counts up to 120";
  // 100 pictures a second is under 108, so the line appears. Run, draw and upload are divided by
  // the 200 pictures (1000 ms / 200 = 5.00), present by the 240 passes (500 / 240 = 2.08).
  w.pictures = 200;
  EXPECT_EQ(short_line(w, 2, 0.6, 115, 120, false, ""),
            "short: 57.5 frames/s, 100.0 pictures/s, busy 60%; a picture: run 5.00 ms (waiting for the drawing 0.50), "
            "draw 1.50, upload 0.20; a pass: present 2.08 ms; held 3; -\n");
  EXPECT_EQ(short_line(w, 2, 0.6, 115, 120, true, "gov:pipelined,"),
            "short: 57.5 frames/s, 100.0 pictures/s, busy 60%; a picture: run 5.00 ms (waiting for the drawing 0.50), "
            "draw 1.50 (alongside), upload 0.20; a pass: present 2.08 ms; held 3; gov:pipelined,\n");
  w.pictures = 0;
  EXPECT_EQ(short_line(w, 2, 0.6, 115, 120, false, ""), "") << "no pictures at all: nothing to say";
}

TEST(PaceStats, PaceLinesAndTheirTotals) {
  ten_second_totals t;
  stats_window w = known_window();
  for (int i = 0; i < 5; ++i) add_window(t, w, 2, 0.6, 115);
  // Set by hand because known_window leaves in_present alone: 500 of the 5 x 115 = 575 frames give
  // 87%.
  t.frames_in_present = 500;
  EXPECT_DOUBLE_EQ(t.seconds, 10);
  pace_facts f;
  f.effective_rate = 60;
  f.scale = 3;
  EXPECT_EQ(pace_lines(t, f),
            "pace: 57.5 frames/s, 115.0 pictures/s (screen 60.00 Hz), busy 60%; a picture: run 4.35 ms, draw 1.30, "
            "upload 0.17; a pass: present 2.08 ms; 3x, 87% of the frames run during the present\n");
  f.smooth_motion = false;
  f.game_thread = false;
  f.pipelined = true;
  f.placement = "4 cores";
  f.cpu_frequencies = "3.2 GHz";
  EXPECT_EQ(pace_lines(t, f),
            "pace: 57.5 frames/s, 115.0 pictures/s (screen 60.00 Hz), busy 60%; a picture: run 4.35 ms, draw 1.30 "
            "(alongside), upload 0.17; a pass: present 2.08 ms; 3x, smooth off, the game's thread off\n"
            "  4 cores\n  the cores at: 3.2 GHz\n");

  // The frames run during the present are summed per window and never
  // more than the window's frames.
  ten_second_totals u;
  w.in_present = 46;
  add_window(u, w, 2, 0.6, 115);
  // Counts as 115, so the total is 161 of 230 frames, 70%. A cap on the sum alone would turn 446
  // into 230 and show 100%.
  w.in_present = 400;
  add_window(u, w, 2, 0.6, 115);
  EXPECT_EQ(u.frames_in_present, 46u + 115u);
  pace_facts g;
  EXPECT_NE(pace_lines(u, g).find(", 70% of the frames run during the present"), std::string::npos) << pace_lines(u, g);
}
