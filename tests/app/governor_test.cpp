// The governor over made-up passes and windows: the short check that turns
// pipelining on, the passes it skips, and the judgement's cuts, raises and
// patience.
#include <gtest/gtest.h>

#include "app/governor.h"
#include "app/render.h"

namespace {

// Feeds made-up passes to the governor's sample(), or fills in its sampled sums and calls judge(),
// and checks the change that comes back. A change is returned as a value: apply() writes it into
// the render_view, and the next window is judged against that view, so a loop of windows plays out
// as cuts and raises that build on one another. The run counts, the patience and the fresh flag
// stay in the governor between calls, so the number and order of windows decide when a change
// falls. Times are in whole nanoseconds, which ms_ns makes from milliseconds.
constexpr uint64_t ms_ns = 1000000;

// A pass that nothing disturbs: one frame, one picture, and a run time given in milliseconds, so
// 14.7 becomes about 14,700,000 ns. The tests spoil single fields of it to see what the governor
// then does.
pass_sample clean_pass(double run_ms) {
  pass_sample p;
  p.frames = 1;
  p.duration = 17 * ms_ns;
  p.run = uint64_t(run_ms * 1e6);
  p.picture = true;
  return p;
}

// Starts with the view at the player's own choice, so there is nothing to raise until a cut has
// been applied. An antialiasing of 1 means off, which is why drawn equals scale here.
render_view scale3() {
  render_view r;
  r.smooth_motion = true;
  r.scale = r.drawn = 3;
  r.player_scale = 3;
  r.antialiasing = r.player_antialiasing = 1;
  return r;
}

// The render state after a change, as the frame applies it.
void apply(render_view& r, const governor_change& c) {
  // The change carries the new value for antialiasing and scale, so a step down and a step back up
  // are applied alike.
  switch (c.kind) {
    case governor_change::pipelining: r.pipelined = true; break;
    case governor_change::smooth60_on: r.smooth60 = true; break;
    case governor_change::smooth60_off: r.smooth60 = false; break;
    case governor_change::antialiasing_off:
    case governor_change::antialiasing_back: r.antialiasing = c.antialiasing; break;
    case governor_change::scale_down:
    case governor_change::scale_up: r.scale = c.scale; break;
    case governor_change::none: break;
  }
  // Has to follow the switch, as drawn depends on both values a change may have touched: scale 3
  // with antialiasing 2 is drawn at 6, and at 3 once antialiasing is off.
  r.drawn = r.scale * supersampling_factor(r.antialiasing, r.scale, r.side);
}

// The kinds differ in run time per frame and in pictures shown. quiet: 600 ms over 120 frames is 5
// ms each, busy 30%, 120 shown a second. short_w: 14 ms a frame, busy 70%, but only 50 shown a
// second, under either target. over_w: 1900 ms over 120 frames is 15.8 ms each, above 85% of a
// 17.384 ms frame, though 120 are shown.
enum window_kind { quiet, short_w, over_w };

// A judged two-second window, wholly sampled.
governor_change judge(governor& g, render_view& r, window_kind k) {
  window_values w;
  w.seconds = 2;
  w.settled = true;
  w.effective_rate = 120;
  // Read before the judgement, so a window that changes smooth60 is itself still measured against
  // the old target.
  w.target = r.smooth60 ? 60 : 121;
  // As long as the window's two seconds, since a window with less than half its time sampled isn't
  // judged. The sums are set afresh for each call because judge() clears them.
  g.sampled_time = 2000 * ms_ns;
  switch (k) {
    case quiet: g.sampled_run = 600 * ms_ns, g.sampled_frames = 120, g.sampled_pictures = 240; break;
    case short_w: g.sampled_run = 1400 * ms_ns, g.sampled_frames = 100, g.sampled_pictures = 100; break;
    case over_w: g.sampled_run = 1900 * ms_ns, g.sampled_frames = 120, g.sampled_pictures = 240; break;
  }
  w.busy = double(g.sampled_run) / double(g.sampled_time);
  w.frames_per_second = double(g.sampled_frames) / 2;
  w.shown = double(g.sampled_pictures) / 2;
  const governor_change c = g.judge(w, r);
  apply(r, c);
  return c;
}

governor cutting() {
  governor_switches s;
  s.on = true;
  s.cuts = true;
  governor g(s);
  // A fresh window is passed over without counting; with the flag cleared, the first window
  // already counts and the loops' indices start from it.
  g.fresh = false;
  return g;
}

}  // namespace

TEST(Governor, Switches) {
  // An override of -1 means none was given: "-3" ends up as that, while "0" and "2" are kept. The
  // load needs both numbers, so "12.5:4" gives 12.5 ms for 4 s and "12" alone gives no load. A
  // hidden run or one with a set end leaves the governor off unless it is asked for.
  struct row {
    const char *govern, *cuts, *pipeline, *load;
    bool hidden, quit_after;
    bool on, cut;
    int override_;
    double load_ms, load_s;
  } rows[] = {
      {nullptr, nullptr, nullptr, nullptr, false, false, true, false, -1, 0, 0},
      {nullptr, nullptr, nullptr, nullptr, true, false, false, false, -1, 0, 0},
      {nullptr, nullptr, nullptr, nullptr, false, true, false, false, -1, 0, 0},
      {"", "1", "-3", "12.5:4", true, true, true, true, -1, 12.5, 4},
      {nullptr, "", "0", "12", false, false, true, true, 0, 0, 0},
      {nullptr, nullptr, "2", nullptr, false, false, true, false, 2, 0, 0},
  };
  for (const row& r : rows) {
    const governor_switches s = governor_switches_from(r.govern, r.cuts, r.pipeline, r.load, r.hidden, r.quit_after);
    EXPECT_EQ(s.on, r.on);
    EXPECT_EQ(s.cuts, r.cut);
    EXPECT_EQ(s.pipeline_override, r.override_);
    EXPECT_EQ(s.load_ms, r.load_ms);
    EXPECT_EQ(s.load_seconds, r.load_s);
  }
}

TEST(Governor, ShortCheckTurnsPipeliningOnOnce) {
  // The limit is 85% of 17.384 ms, about 14.78 ms, so 15 passes it and 14.7 doesn't. An override
  // stops the check whichever way it points, as the choice is then already made.
  struct row {
    const char* what;
    double run_ms;
    int override_;
    bool on;
    int drawn;
    bool expected;
  } rows[] = {
      {"15 ms of a 17.384 ms frame", 15, -1, true, 3, true},
      {"under 85% of the frame", 14.7, -1, true, 3, false},
      {"ZK2_PIPELINE=0", 15, 0, true, 3, false},
      {"ZK2_PIPELINE=1", 15, 1, true, 3, false},
      {"the governor off", 15, -1, false, 3, false},
      {"drawn at twice the scale", 15, -1, true, 6, false},
  };
  for (const row& c : rows) {
    governor_switches s;
    s.on = c.on;
    s.pipeline_override = c.override_;
    governor g(s);
    render_view r = scale3();
    r.drawn = c.drawn;
    int changes = 0;
    // Ninety passes are three times the 30 sampled frames the check needs, so a second change
    // would show up in the count.
    for (int i = 0; i < 90; ++i) {
      const governor_change ch = g.sample(clean_pass(c.run_ms), r);
      if (ch.kind == governor_change::none) continue;
      ++changes;
      EXPECT_EQ(i, 29) << c.what << ": after 30 sampled frames";
      EXPECT_EQ(ch.kind, governor_change::pipelining);
      EXPECT_EQ(ch.note, "gov:pipelined,");
      EXPECT_EQ(ch.line,
                "a frame's run and draw take 15.0 ms of its 17.4 (half a second): each picture drawn alongside the "
                "next frame from now on\n");
      // sample() doesn't write the view; the 60 passes left then run with pipelining on and must
      // change nothing.
      r.pipelined = true;
    }
    EXPECT_EQ(changes, c.expected ? 1 : 0) << c.what;
  }
}

TEST(Governor, DisturbedPassesStartThirtyUnsampled) {
  struct row {
    const char* what;
    void (*disturb)(pass_sample&);
  } rows[] = {
      {"held", [](pass_sample& p) { p.held = true; }},
      {"held back by the scene sync", [](pass_sample& p) { p.sync_held = true; }},
      {"a cut of the 3D", [](pass_sample& p) { p.cut = true; }},
      {"2001 changes of 3D RAM", [](pass_sample& p) { p.ram_changes = 2001; }},
      {"three frames", [](pass_sample& p) { p.frames = 3; }},
      {"a slip", [](pass_sample& p) { p.notes = true; }},
  };
  for (const row& c : rows) {
    governor g;
    const render_view r = scale3();
    // One sampled pass first, so that the count of 1 also shows that a disturbance keeps what was
    // sampled before it.
    g.sample(clean_pass(10), r);
    EXPECT_EQ(g.sampled_frames, 1u);
    pass_sample p = clean_pass(10);
    c.disturb(p);
    g.sample(p, r);
    EXPECT_EQ(g.sampled_frames, 1u) << c.what;
    // The disturbed pass isn't sampled and neither are the 30 after it; the 31st clean one brings
    // the count to 2.
    for (int i = 0; i < 30; ++i) g.sample(clean_pass(10), r);
    EXPECT_EQ(g.sampled_frames, 1u) << c.what << ": 30 passes skipped";
    g.sample(clean_pass(10), r);
    EXPECT_EQ(g.sampled_frames, 2u) << c.what;
  }
  // At the limits: two frames and 2000 changes are sampled; a posted frame counts.
  governor g;
  pass_sample p = clean_pass(10);
  p.frames = 2;
  p.ram_changes = 2000;
  p.posted = true;
  g.sample(p, scale3());
  // Two frames of the pass and the posted one make three, though they brought one picture.
  EXPECT_EQ(g.sampled_frames, 3u);
  EXPECT_EQ(g.sampled_pictures, 1u);
}

TEST(Governor, WindowsNotJudged) {
  // Over-long frames of a window that can't be judged turn nothing on.
  struct row {
    const char* what;
    bool fresh, covered, held_pass, settled;
    double sampled_s;
  } rows[] = {
      {"fresh", true, false, false, true, 2},
      {"covered", false, true, false, true, 2},
      {"a held pass", false, false, true, true, 2},
      {"not settled", false, false, false, false, 2},
      {"under half sampled", false, false, false, true, 0.9},
  };
  for (const row& c : rows) {
    governor_switches s;
    s.on = true;
    governor g(s);
    g.fresh = c.fresh;
    // A start value that shows whether the window was judged: a run that stays at 1 was neither
    // continued nor ended.
    g.over_run = 1;
    window_values w;
    w.seconds = 2;
    w.busy = 0.5;
    w.shown = 120;
    w.covered = c.covered;
    w.held_pass = c.held_pass;
    w.settled = c.settled;
    w.effective_rate = 120;
    w.target = 121;
    g.sampled_time = uint64_t(c.sampled_s * 1e9);
    // With two seconds sampled this is 1900 ms over 100 frames, 19 ms each, long enough to turn
    // pipelining on if the window were judged.
    g.sampled_run = g.sampled_time * 95 / 100;
    g.sampled_frames = 100;
    g.sampled_pictures = 100;
    render_view r = scale3();
    EXPECT_EQ(g.judge(w, r).kind, governor_change::none) << c.what;
    EXPECT_EQ(g.over_run, 1) << c.what << ": the runs stay";
    // Fresh lasts for one window, so the first row ends with it cleared; a held pass sets it, and
    // the next window is passed over too.
    EXPECT_EQ(g.fresh, c.held_pass) << c.what;
    EXPECT_EQ(g.sampled_time, 0u) << c.what;
  }
  // Judged, the same window turns pipelining on, without "(half a second)".
  governor_switches s;
  // The cuts stay off here: pipelining lowers nothing and doesn't need them.
  s.on = true;
  governor g(s);
  g.fresh = false;
  render_view r = scale3();
  const governor_change c = judge(g, r, over_w);
  EXPECT_EQ(c.kind, governor_change::pipelining);
  EXPECT_EQ(
      c.line,
      "a frame's run and draw take 15.8 ms of its 17.4: each picture drawn alongside the next frame from now on\n");
  EXPECT_EQ(g.over_run, 0) << "a change starts the runs again";
}

TEST(Governor, EarlyShortNeedsABusyWindowWithNothingHeld) {
  governor g = cutting();
  // Two short windows already counted, so one more is enough for a change.
  g.short_run = 2;
  render_view r = scale3();
  r.pipelined = true;
  window_values w;
  w.seconds = 2;
  w.busy = 0.95;
  // 40 shown against a target of 121, in a window busy 95% of the time. The sampled sums stay
  // empty, so only the early check can count it as short.
  w.shown = 40;
  w.settled = true;
  w.effective_rate = 120;
  w.target = 121;
  w.held = 1;
  EXPECT_EQ(g.judge(w, r).kind, governor_change::none) << "a held picture: no early short";
  EXPECT_EQ(g.short_run, 2) << "and not judged (nothing sampled)";
  w.held = 0;
  EXPECT_EQ(g.judge(w, r).kind, governor_change::smooth60_on) << "the third short window";
}

TEST(Governor, CutsInOrderAndOnlyWhenAllowed) {
  // Scale 3 with 2x antialiasing on a 120 Hz screen with smooth motion.
  const auto start = [] {
    render_view r = scale3();
    // With pipelining already on, the first change can only be a cut.
    r.pipelined = true;
    r.antialiasing = r.player_antialiasing = 2;
    r.drawn = 6;
    return r;
  };
  {
    governor_switches s;
    s.on = true;
    governor g(s);
    g.fresh = false;
    render_view r = start();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(judge(g, r, i % 2 ? short_w : over_w).kind, governor_change::none);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(judge(g, r, short_w).kind, governor_change::none) << "no cuts allowed";
  }
  governor g = cutting();
  render_view r = start();
  std::vector<std::string> lines;
  // Three short windows make each cut, so the four cuts take twelve and the last three windows
  // find nothing to lower.
  for (int i = 0; i < 15; ++i) {
    const governor_change c = judge(g, r, short_w);
    if (c.kind != governor_change::none) lines.push_back(c.note + " " + c.line);
  }
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "gov:smooth60, 50.0 frames a second, 50.0 shown, busy 70% of the time: smooth pictures limited "
                "to 60 a second\n",
                "gov:lowered, 50.0 frames a second, 50.0 shown, busy 70% of the time: antialiasing off\n",
                "gov:lowered, 50.0 frames a second, 50.0 shown, busy 70% of the time: render scale lowered to 2x\n",
                "gov:lowered, 50.0 frames a second, 50.0 shown, busy 70% of the time: render scale lowered to 1x\n",
            }));
  EXPECT_TRUE(r.smooth60);
  EXPECT_EQ(r.scale, 1);
  EXPECT_EQ(r.antialiasing, 1);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(judge(g, r, short_w).kind, governor_change::none) << "nothing left to lower";

  // Over windows: the third limits smooth pictures, four more cut.
  governor o = cutting();
  render_view v = start();
  std::vector<int> at;
  // Windows 0 to 2 bring the limit, 3 to 6 turn antialiasing off and 7 to 10 lower the scale; the
  // last one only starts a new run.
  for (int i = 0; i < 12; ++i)
    if (judge(o, v, over_w).kind != governor_change::none) at.push_back(i);
  EXPECT_EQ(at, (std::vector<int>{2, 6, 10}));
  EXPECT_EQ(v.antialiasing, 1);
  EXPECT_EQ(v.scale, 2);
}

TEST(Governor, RaisesUndoTheCutsUpToThePlayersChoice) {
  governor g = cutting();
  render_view r = scale3();
  r.pipelined = true;
  r.antialiasing = r.player_antialiasing = 0;  // low
  // Three cuts of three windows each: smooth pictures limited, antialiasing from 0 to 1, scale
  // from 3 to 2. The antialiasing number goes up although the quality goes down, so the two can't
  // be compared by size.
  for (int i = 0; i < 9; ++i) judge(g, r, short_w);
  ASSERT_TRUE(r.smooth60);
  ASSERT_EQ(r.antialiasing, 1);
  ASSERT_EQ(r.scale, 2);
  std::vector<std::string> notes;
  // Each raise takes five quiet windows, and they come in the reverse order of the cuts. The 25
  // windows after the last raise check that nothing goes past the player's choice.
  for (int i = 0; i < 40; ++i) {
    const governor_change c = judge(g, r, quiet);
    if (c.kind != governor_change::none) notes.push_back(std::to_string(i) + " " + c.note + " " + c.line);
  }
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "4 gov:raised, 60.0 frames a second, 120.0 shown, busy 30% of the time: render scale back up to "
                       "3x\n",
                       "9 gov:raised, 60.0 frames a second, 120.0 shown, busy 30% of the time: antialiasing back on\n",
                       "14 gov:smooth-all, 60.0 frames a second, 120.0 shown, busy 30% of the time: smooth pictures no "
                       "longer limited to 60\n",
                   }));
  EXPECT_EQ(r.scale, 3) << "never above the player's";
  EXPECT_EQ(r.antialiasing, 0);
  EXPECT_FALSE(r.smooth60);
}

TEST(Governor, RaisesStopAtTheWidestPicture) {
  governor g = cutting();
  render_view r = scale3();
  r.pipelined = true;
  r.smooth_motion = false;
  r.side = 2000;  // 10576 / 4496 = 2
  r.scale = r.drawn = 1;
  // Enough windows for four raises. The player's scale of 3 would allow two, but at this width the
  // second isn't made.
  for (int i = 0; i < 20; ++i) judge(g, r, quiet);
  EXPECT_EQ(r.scale, 2);
}

TEST(Governor, PatienceGrowsWhileRaisesFailAndThePlayerResetsIt) {
  governor g = cutting();
  render_view r = scale3();
  r.pipelined = true;
  r.smooth_motion = false;  // no smooth60 step
  r.antialiasing = r.player_antialiasing = 2;
  r.drawn = 6;
  // Without smooth motion the first cut is the antialiasing, after three short windows.
  for (int i = 0; i < 3; ++i) judge(g, r, short_w);
  ASSERT_EQ(r.antialiasing, 1);
  std::vector<int> waited;
  for (int round = 0; round < 5; ++round) {
    int n = 0;
    while (judge(g, r, quiet).kind == governor_change::none) ++n;
    // Counts the window that brought the raise as well. Each lowering after a raise doubles the
    // patience, 5, 10, 20, and then 30 instead of 40, where it stays.
    waited.push_back(n + 1);
    ASSERT_EQ(r.antialiasing, 2);
    for (int i = 0; i < 3; ++i) judge(g, r, short_w);  // a lowering after the raise
    ASSERT_EQ(r.antialiasing, 1);
  }
  EXPECT_EQ(waited, (std::vector<int>{5, 10, 20, 30, 30}));
  g.restart(governor_restart::player);
  EXPECT_EQ(g.patience, 5);
  EXPECT_TRUE(g.fresh);
  judge(g, r, quiet);  // fresh: not judged
  // Four quiet windows bring nothing and the fifth raises, so the patience is back at 5 and the
  // fresh window before them wasn't counted.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(judge(g, r, quiet).kind, governor_change::none);
  EXPECT_EQ(judge(g, r, quiet).kind, governor_change::antialiasing_back);
  // A new width or the 3D moving keeps the patience.
  g.patience = 20;
  g.restart(governor_restart::new_width);
  g.restart(governor_restart::placement);
  EXPECT_EQ(g.patience, 20);
  g.restart(governor_restart::display);
  EXPECT_EQ(g.patience, 5);
}
