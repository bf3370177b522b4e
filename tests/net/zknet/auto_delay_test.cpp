#include <gtest/gtest.h>

#include "net/zknet/auto_delay.h"
#include "net/zknet/toy_game.h"

using namespace zknet;

namespace {

// A session the estimator reads: its frames, statistics and delay are set
// by the test.
struct Reading {
  toy::ScriptLink link;
  toy::Game game;
  Session s{link, game, toy::identity("H"), Config{}, true, {}};
  AutoDelay a;
  double t = 0;
  Reading(double ping, double jitter, int delay) {
    s.frames = 200;
    s.stats.ping_ms = ping;
    s.stats.jitter_ms = jitter;
    s.config.delay = delay;
  }
  // Runs the estimator every 10 ms for `ms`, frames counting on; applies
  // what it says; returns the delays taken, in order.
  std::vector<int> run(double ms, bool between = false) {
    std::vector<int> taken;
    for (double end = t + ms; t < end;) {
      t += 10;
      s.frames += 1;
      const int d = a.update(s, t, between);
      if (d >= 0 && d != s.config.delay) {
        s.config.delay = std::min(d, 15);
        taken.push_back(d);
      }
    }
    return taken;
  }
};

}  // namespace

TEST(AutoDelay, Formulas) {
  EXPECT_EQ(auto_delay(30, 5, 17.384, 2, 0), 0);
  EXPECT_EQ(auto_delay(100, 10, 17.384, 0, 0), 4);
  EXPECT_EQ(auto_delay(1000, 0, 17.384, 0, 0), 15);
  EXPECT_EQ(auto_delay(0, 0, 17.384, 3, 1), 1);

  AutoDelay a;
  Session::Stats s;
  s.ping_ms = 100;
  s.jitter_ms = 10;
  s.peer_room = -1;
  EXPECT_EQ(a.want(s), 2);  // room 2
  s.peer_room = 7;
  EXPECT_EQ(a.want(s), 1);  // room 3 at most
  s.peer_room = 0;
  EXPECT_EQ(a.want(s), 4);
  s.ping_ms = 20;
  s.jitter_ms = 0;
  s.peer_room = 3;
  EXPECT_EQ(a.want(s), 1);  // a ping above a frame wants at least 1

  Session::Stats r;
  EXPECT_EQ(a.rollback_room(r), 3);  // before 120 frames
  a.slow = true;
  EXPECT_EQ(a.rollback_room(r), 2);
  a.slow = false;
  r.frames_run = 500;
  r.step_ms = 10;
  r.resim_frame_ms = 2;
  EXPECT_EQ(a.rollback_room(r), 2);
  r.resim_frame_ms = 0;
  EXPECT_EQ(a.rollback_room(r), 0);
  r.step_ms = 0.05;
  EXPECT_EQ(a.rollback_room(r), 3);
}

TEST(AutoDelay, FirstEstimateAndRaiseAfterTwoSeconds) {
  Reading r(100, 10, 0);  // wants 2
  r.s.frames = 120;
  EXPECT_EQ(r.a.update(r.s, 0, false), -1);  // not after 120 frames yet
  r.s.frames = 200;
  EXPECT_EQ(r.a.update(r.s, 0, false), 2);
  EXPECT_EQ(r.a.note, "ping 100 ms, jitter 10 ms");

  // A wish above the delay that lasts 1.9 s raises nothing; after 2 s it
  // sets the target and the delay climbs a frame at a time, every 6 frames.
  Reading k(300, 20, 1);      // wants 10 - 2 = 8
  k.a.update(k.s, 0, false);  // the first estimate, not taken here
  EXPECT_TRUE(k.run(1900).empty());
  std::vector<int> got = k.run(200);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0], 2);
  EXPECT_EQ(k.a.target, 8);
  EXPECT_EQ(k.a.note, "ping 300 ms, jitter 20 ms, for 2 s");
  const std::vector<int> more = k.run(1000);
  got.insert(got.end(), more.begin(), more.end());
  EXPECT_EQ(got, (std::vector<int>{2, 3, 4, 5, 6, 7, 8}));
}

TEST(AutoDelay, HeldBackWindowsRaiseAndHold) {
  Reading r(80, 5, 1);  // wants 1, with the 10 % margin too
  EXPECT_EQ(r.a.update(r.s, 0, false), 1);
  EXPECT_TRUE(r.run(15000).empty());
  // Two 3-second windows, each with 10 held-back steps, after 15 s of play.
  r.s.stats.held_back += 10;
  EXPECT_TRUE(r.run(3000).empty());
  r.s.stats.held_back += 10;
  std::vector<int> got = r.run(3000);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], 2);
  EXPECT_EQ(r.a.floor, 2);
  EXPECT_EQ(r.a.note, "10 frames held back in 3 s");
  // Held for 15 s although nothing wants it (the trial succeeds: the
  // held-back steps stopped) ...
  EXPECT_TRUE(r.run(14000).empty());
  EXPECT_EQ(r.a.raises, 0);
  // ... then lowered after 3 s more of wanting less.
  got = r.run(4500);
  EXPECT_EQ(got, std::vector<int>{1});
}

TEST(AutoDelay, AFailedTrialWaitsTwoMinutes) {
  Reading r(80, 5, 1);
  r.a.update(r.s, 0, false);
  r.run(15000);
  r.s.stats.held_back += 10;
  r.run(3000);
  r.s.stats.held_back += 10;
  EXPECT_EQ(r.run(3000), std::vector<int>{2});
  // Still 10 held back in each of the trial's two windows: it failed.
  r.s.stats.held_back += 10;
  r.run(3000);
  r.s.stats.held_back += 10;
  r.run(3000);
  EXPECT_EQ(r.a.raises, 1);
  EXPECT_EQ(r.a.hold_until, 0);
  // Held-back windows raise nothing for two minutes.
  for (int i = 0; i < 30; ++i) {
    r.s.stats.held_back += 10;
    for (int d : r.run(3000)) EXPECT_LT(d, 3);
  }
}

TEST(AutoDelay, LowersSlowlyOrAtOnceBetweenRounds) {
  Reading r(20, 0, 6);  // wants 0 or 1
  r.a.update(r.s, 0, false);
  std::vector<int> got = r.run(2990);
  EXPECT_TRUE(got.empty());
  got = r.run(2500);
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[0], 5);
  EXPECT_EQ(got[1], 4);
  EXPECT_EQ(r.a.note, "ping 20 ms, jitter 0 ms");

  Reading b(20, 0, 6);
  b.a.update(b.s, 0, false);
  got = b.run(3100, true);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], 1);  // the whole way down: ping x 1.1 is above a frame
  EXPECT_EQ(b.a.note, "ping 20 ms, jitter 0 ms, between rounds");
}
