// The pace's decisions: frames owed, the picture target, the credit, the
// game's-thread post, the present measure and the pass floor.
#include <gtest/gtest.h>

#include "app/pace.h"

namespace {

// Drives the pacing code with made-up times in nanoseconds, so no test waits or depends on the
// machine's speed. A frame clock turns elapsed time and the sound queue into frames to run, and
// its owed and done counts are the kind of numbers that the picture credit and the game-thread
// post then decide on. Present timing, screen rate and pass sleep are checked separately. The
// objects keep state between calls, so the order of the steps inside a test matters.
constexpr uint64_t ms = 1000000;
constexpr uint64_t frame_ns = 17384000;

pace::frame_clock clock_at(uint64_t t) {
  pace::frame_clock c;
  c.start(t);
  return c;
}

}  // namespace

TEST(Pace, FramesOwedByTheClock) {
  struct row {
    const char* what;
    uint64_t gap_ns;
    bool feedback;
    int queued;
    bool fast;
    int frames;
    bool slip;
    double owed_after;  // owed - done after the pass, -1: not checked
  };
  // The extra 1000 ns carries a gap just past a whole frame, so the count does not hang on
  // rounding. In the queue rows, 3064 bytes last one frame: 3064 / 176254 bytes a second = 17.384
  // ms. 52089 is one byte over 17 such frames and already counts as stalled.
  const row rows[] = {
      {"one frame's time", frame_ns + 1000, false, 0, false, 1, false, -1},
      {"half a frame", frame_ns / 2, false, 0, false, 0, false, -1},
      {"4 owed, no sound backlog: 2 run", 4 * frame_ns + 1000, false, 0, false, 2, true, -1},
      {"10 owed after a stall: 1 run, the rest forgotten", 10 * frame_ns, false, 0, false, 1, false, 0.0},
      {"queue empty: 4 catch-up frames", ms, true, 0, false, 4, false, -1},
      {"queue at one frame: 3 catch-up frames", ms, true, 3064, false, 3, false, -1},
      {"queue stalled: nothing (the cut still noted)", 5 * frame_ns, true, 52089, false, 0, true, -1},
      {"fast forward: 8", ms, false, 0, true, 8, false, 0.0},
  };
  for (const row& r : rows) {
    pace::frame_clock c = clock_at(1000 * ms);
    pace::pass_facts f;
    f.now = 1000 * ms + r.gap_ns;
    f.queue_feedback = r.feedback;
    f.queued = r.queued;
    f.fast_forward = r.fast;
    const pace::pass_frames p = c.step(f);
    EXPECT_EQ(p.frames, r.frames) << r.what;
    EXPECT_EQ(p.slip, r.slip) << r.what;
    EXPECT_EQ(c.done, uint64_t(r.frames)) << r.what;
    if (r.owed_after >= 0) {
      EXPECT_NEAR(c.owed - double(c.done), r.owed_after, 1e-9) << r.what;
    }
  }
}

TEST(Pace, StallIsLoggedOnceAndCapsTheBacklog) {
  pace::frame_clock c = clock_at(0);
  pace::pass_facts f;
  f.queue_feedback = true;
  f.queued = 60000;
  f.now = 100 * ms;
  pace::pass_frames p = c.step(f);
  EXPECT_TRUE(p.stalled);
  EXPECT_TRUE(p.first_stall);
  EXPECT_EQ(p.stall_ms, int(60000 * 1000 / 176254.0266912103));
  // 100 ms would owe about 5.75 frames; during a stall at most one may stay owed, or they would
  // all run once the device drains.
  EXPECT_LE(c.owed, double(c.done + 1));
  EXPECT_EQ(pace::stall_line(340), "sound: 340 ms queued (the device is slow or stalled): the game waits for it\n");
  f.now = 200 * ms;
  p = c.step(f);
  EXPECT_TRUE(p.stalled);
  EXPECT_FALSE(p.first_stall);
  // The device drains: frames run again, without a burst.
  f.queued = 10724;
  // 10724 bytes are 3.5 frames of sound. At most one frame is carried over and 18.384 ms adds
  // about 1.06, hence one or two frames.
  f.now = 200 * ms + frame_ns + ms;
  p = c.step(f);
  EXPECT_FALSE(p.stalled);
  EXPECT_GE(p.frames, 1);
  EXPECT_LE(p.frames, 2);
}

TEST(Pace, HeldPassesForgetTheTime) {
  pace::frame_clock c = clock_at(0);
  pace::pass_facts f;
  for (int i = 1; i <= 100; ++i) {
    f.now = uint64_t(i) * 600 * ms;  // a minute of menu
    f.held = true;
    EXPECT_EQ(c.step(f).frames, 0);
  }
  f.held = false;
  // The 60 held seconds are worth some 3450 frames, yet only the 18.384 ms since the last held
  // step may count. That works because step is also called while held.
  f.now += frame_ns + ms;
  EXPECT_EQ(c.step(f).frames, 1) << "no catch-up burst after a pause";
}

TEST(Pace, SoundQueueBendsTheRateByOnePercentAtMost) {
  // A full queue (but no stall) slows the pace, an empty one speeds it up.
  for (int queued : {20000, 6000}) {
    pace::frame_clock c = clock_at(0);
    // Starts the average at the queue's own level, so the bend does not first have to settle.
    c.queue_average = queued;
    pace::pass_facts f;
    f.queue_feedback = true;
    f.queued = queued;
    double total = 0;
    for (int i = 1; i <= 1000; ++i) {
      f.now = uint64_t(i) * 10 * ms;
      total += c.step(f).frames;
    }
    const double rate = c.owed / 10.0;
    if (queued > 10724)
      EXPECT_NEAR(rate, pace::frame_rate * 0.99, 0.01);
    else
      EXPECT_GT(rate, pace::frame_rate);
    EXPECT_GT(total, 0);
  }
}

TEST(Pace, PictureTarget) {
  struct row {
    double effective;
    int limit, vsync;
    bool limit60;
    double target;
  };
  // A target of 1000000 means no limit. Limit 50 on a 60 Hz screen holds because it is below 57,
  // which is 95% of 60; limit 0 lifts the limit even with vsync on.
  const row rows[] = {
      {120, 60, 1, false, 60},     // the limit is below 95% of the screen
      {60, -1, 1, false, 61},      // the screen's own rate, one more
      {0, -1, -1, false, 61},      // unknown: 60
      {60, 0, 0, false, 1000000},  // no limit, vsync off
      {60, 50, 1, false, 50},     {144, 0, 1, false, 1000000}, {144, -1, 1, true, 60},
  };
  for (const row& r : rows)
    EXPECT_DOUBLE_EQ(pace::picture_target(r.effective, r.limit, r.vsync, r.limit60), r.target)
        << r.effective << " " << r.limit << " " << r.vsync;
}

TEST(Pace, PictureCredit) {
  pace::picture_credit c;
  c.advance(0, 60);
  EXPECT_DOUBLE_EQ(c.credit, 1.0);
  // One second at 60 would add 60 credits; the cap keeps a long gap from paying for a burst of
  // pictures.
  c.advance(1000 * ms, 60);
  EXPECT_DOUBLE_EQ(c.credit, 2.0) << "never above 2";
  auto ch = c.decide(true, false, false, true, 10.25, 10, 60);
  EXPECT_TRUE(ch.smooth);
  EXPECT_FLOAT_EQ(ch.fraction, 0.25f);
  EXPECT_DOUBLE_EQ(c.credit, 1.0);
  ch = c.decide(false, true, false, false, 10.25, 10, 50);
  EXPECT_FALSE(ch.smooth);
  EXPECT_FLOAT_EQ(ch.fraction, 1.0f);
  EXPECT_DOUBLE_EQ(c.credit, 0.0) << "below the threaded floor a new picture spends the credit";
  // The same four flags as in the first call, but the credit is now 0 instead of 2.
  ch = c.decide(true, false, false, true, 10.5, 10, 60);
  EXPECT_FALSE(ch.smooth) << "an idle pass needs a whole credit";
}

TEST(Pace, PostToTheGameThread) {
  pace::post_facts f;
  f.thread_on = f.running = f.smooth_motion = true;
  f.target = 61;
  f.owed = 10.0;
  f.done = 10;
  // No rate known: 0.479 owed per present.
  f.owed = 10.53;
  // Posts when the frames owed after the coming present reach one: 0.53 + 0.479 = 1.009 does, 0.5
  // + 0.479 = 0.979 below does not.
  EXPECT_TRUE(pace::post_next_frame(f));
  f.owed = 10.5;
  EXPECT_FALSE(pace::post_next_frame(f));
  // A 60 Hz screen: 0.958736 owed per present.
  f.effective_rate = 60;
  f.owed = 10.05;
  EXPECT_TRUE(pace::post_next_frame(f));
  f.hidden = true;
  // Falls back to 0.479 per present, so 0.05 + 0.479 is far short of one, where 0.05 + 0.958736
  // was enough.
  EXPECT_FALSE(pace::post_next_frame(f)) << "hidden runs use the default";
  f.hidden = false;
  f.target = 50;
  EXPECT_FALSE(pace::post_next_frame(f));
  f.target = 61;
  f.quit_after = 100;
  f.frames_run = 99;
  EXPECT_FALSE(pace::post_next_frame(f)) << "the last frame of a test run stays on the main thread";
  f.frames_run = 98;
  EXPECT_TRUE(pace::post_next_frame(f));
  // Each flag is set alone on a copy of facts that have just been accepted, so a refusal can only
  // come from that flag.
  for (bool pace::post_facts::*flag :
       {&pace::post_facts::first_pass, &pace::post_facts::paused, &pace::post_facts::fast_forward,
        &pace::post_facts::menu_open, &pace::post_facts::stalled, &pace::post_facts::online,
        &pace::post_facts::test_action_due}) {
    pace::post_facts g = f;
    g.*flag = true;
    EXPECT_FALSE(pace::post_next_frame(g));
  }
}

TEST(Pace, PresentRateFindsAScreenTakingEveryOtherRefresh) {
  pace::PresentRate r(nullptr, false);
  std::vector<std::string> said;
  uint64_t t = 1000 * ms;
  // A 120 Hz screen that takes 30 pictures a second, each present blocking.
  for (int i = 0; i < 30 * 5; ++i) {
    const uint64_t t0 = t;
    // The whole interval passes inside the present, from t0 to t. 150 of them make five seconds,
    // in which the finding must be reported once and not repeated.
    t += 33333333;
    std::string line = r.after_present(t0, true, 120, t);
    if (!line.empty()) said.push_back(line);
  }
  ASSERT_EQ(said.size(), 1u);
  // Compares only the start of the line, leaving the rest of the measured milliseconds open.
  EXPECT_EQ(said[0].rfind("screen: takes 30 pictures a second, not 120 (presents 3", 0), 0u) << said[0];
  EXPECT_NE(said[0].find(" ms apart): a picture a frame\n"), std::string::npos) << said[0];
  EXPECT_DOUBLE_EQ(r.pictures, 30);
  // Back to every refresh.
  said.clear();
  for (int i = 0; i < 120 * 4; ++i) {
    const uint64_t t0 = t;
    t += 8333333;
    std::string line = r.after_present(t0, true, 120, t);
    if (!line.empty()) said.push_back(line);
  }
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said.back(), "screen: takes a picture each refresh again (120 Hz): its rate trusted 30 s\n");
  EXPECT_DOUBLE_EQ(r.pictures, 0);

  pace::PresentRate kept(nullptr, true);
  for (int i = 0; i < 200; ++i) {
    const uint64_t t0 = t;
    t += 33333333;
    EXPECT_EQ(kept.after_present(t0, true, 120, t), "");
  }
}

TEST(Pace, ScreenRateAndPassFloor) {
  EXPECT_EQ(pace::judge_screen_rate(true, 0, 0, ""), 120);
  EXPECT_EQ(pace::judge_screen_rate(false, 0, 0, ""), 60);
  EXPECT_EQ(pace::judge_screen_rate(false, 144, 0, ""), 144);
  EXPECT_EQ(pace::judge_screen_rate(false, 144, 75, ""), 75);
  // The list's second number is the one used: 90 in the next case. With a single number the result
  // is 120, not the reported 144.
  EXPECT_EQ(pace::judge_screen_rate(false, 144, 0, "30"), 120);
  EXPECT_EQ(pace::judge_screen_rate(false, 144, 0, "30,90"), 90);
  EXPECT_EQ(pace::judge_screen_rate(true, 144, 0, "30,90"), 120);

  pace::pass_floor f;
  EXPECT_EQ(f.sleep_for(100 * ms, false), 0u);
  // Only 0.5 ms after the previous pass, so 1.5 ms is left of a 2 ms floor.
  EXPECT_EQ(f.sleep_for(100 * ms + ms / 2, false), 1500000u);
  EXPECT_EQ(f.sleep_for(110 * ms, false), 0u);

  pace::pass_floor h;
  EXPECT_EQ(h.sleep_for(0, true), 8333333u);
  EXPECT_EQ(h.sleep_for(8333333, true), 8333333u);
  // 100 ms is far past the due time, so the schedule starts afresh from here and the next call
  // waits a full 8333333 ns, a 120th of a second. Keeping the old schedule would let a run of
  // passes through without sleep.
  EXPECT_EQ(h.sleep_for(100 * ms, true), 0u) << "late: no catching up";
  EXPECT_EQ(h.sleep_for(100 * ms, true), 8333333u);
}
