/*
 * Drives a Spectator by hand with scripted replies, a toy game and a clock the tests set
 * themselves, so no network or waiting is involved until the last test. A spectator is started
 * with the match's blob, gets frames by reply() or a state by snapshot(), and runs them in tick():
 * first in fast bursts, then at a steady distance behind the live frame. It finishes as over, or
 * as broken when a hash or a snapshot fails. The last test produces its records from two real
 * sessions through Feed and Snapper and checks that the watcher reaches the players' state.
 */
#include "net/zknet/watch_spectator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "net/zknet/watch_feed.h"
#include "snap_game.h"

using namespace zknet;
using namespace zknet::watch;

namespace {

// Shared by the starts, replies and snapshots below, because a reply with a different id is taken
// to be about another match.
constexpr uint64_t match = 0x5151;

// The game's name is the one description field a decoder insists on, so this Start also survives
// the encoding in the last test.
Start start_of(const std::vector<uint8_t>& blob) {
  Start s;
  s.id = match;
  s.meta.game = "zk2";
  s.blob = blob;
  return s;
}

// Depends on nothing but player and frame, so overlapping replies agree and a replay can be
// rebuilt anywhere. Frame 149 gives 149 % 13 = 6 for player 0 and 0x100 | 1043 % 11 = 0x109 for
// player 1. The pair repeats only after 143 frames, which makes a shifted frame visible.
uint16_t word(int player, uint32_t f) { return uint16_t(player == 0 ? f % 13 : 0x100 | (f * 7 % 11)); }

// A reply with frames [first, first + n) of the scripted words.
Reply reply_of(uint32_t first, uint32_t n, uint32_t live, uint8_t status = 0) {
  Reply r;
  r.id = match;
  r.live = live;
  r.status = status;
  r.frames.id = match;
  r.frames.first = first;
  // The words alternate between the players, so frame f's pair starts at index 2 * (f - first).
  // With n = 0 the reply is still about the match but brings nothing.
  for (uint32_t f = first; f < first + n; ++f) {
    r.frames.inputs.push_back(word(0, f));
    r.frames.inputs.push_back(word(1, f));
  }
  return r;
}

// The toy game's state before frame f of the scripted words, as the
// players' sessions hash it.
uint64_t players_hash(const std::vector<uint8_t>& blob, uint32_t f) {
  // Replays from the beginning on a fresh game at each call. For f = 0 the loop does not run and
  // the hash is that of the starting state.
  toy::SnapGame g;
  g.begin(blob);
  for (uint32_t i = 0; i < f; ++i) {
    const uint16_t in[2] = {word(0, i), word(1, i)};
    g.advance(in, false);
  }
  std::vector<uint8_t> s;
  g.save(s);
  // The first hash_skip() bytes are left out, so what a game keeps there may differ between the
  // players and the watcher.
  return state_hash(s.data(), s.size(), g.hash_skip());
}

// A watcher already past its start. The spectator keeps a pointer to the game beside it, so a
// watcher must not be copied or moved. The start is checked with EXPECT because the fatal
// assertions can't be used in a constructor.
struct watcher {
  toy::SnapGame game;
  Spectator sp;
  std::vector<uint8_t> blob = toy::pattern_blob(50);
  watcher() {
    game.instance = 0x3333;
    sp.game = &game;
    EXPECT_TRUE(sp.start(start_of(blob)));
  }
};

}  // namespace

TEST(WatchSpectator, StartRepliesAndOtherMatches) {
  toy::Game bad;
  bad.begin_ok = false;
  Spectator sp;
  sp.game = &bad;
  EXPECT_EQ(sp.want(0), "start");
  EXPECT_FALSE(sp.start(start_of({1})));
  EXPECT_EQ(sp.state, Spectator::no_start);
  EXPECT_EQ(sp.error, "The match's start couldn't be loaded.");
  EXPECT_EQ(sp.want(10000), "") << "a failed start is final";

  watcher w;
  EXPECT_EQ(w.sp.state, Spectator::loaded);
  EXPECT_EQ(w.game.blob, w.blob);
  EXPECT_TRUE(w.sp.reply(reply_of(0, 100, 500), 1000));
  EXPECT_EQ(w.sp.state, Spectator::catching_up);
  EXPECT_EQ(w.sp.frames_held(), 100u);
  // Frames 50 to 99 are already held and skipped, 100 to 149 are added. The lower live frame of
  // 400 comes from an older view and leaves 500 in place.
  EXPECT_TRUE(w.sp.reply(reply_of(50, 100, 400), 1100)) << "overlaps are taken from the frames held on";
  EXPECT_EQ(w.sp.frames_held(), 150u);
  EXPECT_EQ(w.sp.live, 500u) << "never lowered";
  // Frame 200 doesn't join on to the 150 held, so nothing is stored, yet the result is true
  // because the reply is about this match.
  EXPECT_TRUE(w.sp.reply(reply_of(200, 10, 500), 1200));
  EXPECT_EQ(w.sp.frames_held(), 150u) << "a gap is not applied";
  EXPECT_EQ(w.sp.inputs[2 * 149 + 1], word(1, 149));

  Reply zero = reply_of(150, 5, 500);
  zero.id = 0;
  EXPECT_FALSE(w.sp.reply(zero, 1300));
  EXPECT_EQ(w.sp.state, Spectator::catching_up) << "id 0 is ignored";
  Reply other = reply_of(150, 5, 500);
  // A nonzero id that differs ends the watching, whereas id 0 above changed nothing.
  other.id = 99;
  EXPECT_FALSE(w.sp.reply(other, 1300));
  EXPECT_EQ(w.sp.state, Spectator::over);
  EXPECT_EQ(w.sp.error, "next");
}

TEST(WatchSpectator, WhenToAsk) {
  Spectator sp;
  toy::Game g;
  sp.game = &g;
  EXPECT_EQ(sp.want(0), "start");
  // The test plays the part of the sender here: it sets when the last request went out and whether
  // one is still open, and want() answers from that.
  sp.asked_at = 0;
  sp.waiting = true;
  EXPECT_EQ(sp.want(5000), "") << "never while a request is out";
  sp.waiting = false;
  EXPECT_EQ(sp.want(1999), "");
  EXPECT_EQ(sp.want(2000), "start") << "at most every 2 s";
  ASSERT_TRUE(sp.start(start_of({})));

  // Answers with nothing new double the wait from 1 s to 10 s; a new frame resets it.
  double t = 3000;
  // Leaves the fields as a sender would when a request goes out. The number of frames held is
  // noted so that the answer can be judged by whether it added any.
  const auto ask = [&] {
    sp.asked_at = t;
    sp.waiting = true;
    sp.known_at_ask = sp.frames_held();
    sp.got_frames = false;
  };
  std::vector<double> waits;
  // Each round gets an answer without frames and then feels its way forward in steps of 10 ms
  // until want() asks again. The waits double from 1000 to 8000, and the next, 16000, is held at
  // 10000.
  for (int i = 0; i < 6; ++i) {
    ask();
    sp.answered(t);
    double w = 0;
    while (sp.want(t + w) != "frames") w += 10;
    waits.push_back(w);
    t += w;
  }
  EXPECT_EQ(waits, (std::vector<double>{1000, 2000, 4000, 8000, 10000, 10000}));
  ask();
  // One new frame clears the wait. With 1 frame held of 5 live, more is known to exist, so no
  // pause is due.
  sp.reply(reply_of(0, 1, 5), t);
  sp.answered(t);
  EXPECT_EQ(sp.backoff, 0);
  EXPECT_EQ(sp.want(t), "frames") << "more is live than held: ask again at once";
  ask();
  sp.reply(reply_of(1, 0, 5), t);
  sp.answered(t);
  EXPECT_EQ(sp.backoff, 1000) << "an answer about the match, but nothing new";
  EXPECT_EQ(sp.want(t + 999), "");
  EXPECT_EQ(sp.want(t + 1000), "frames");
  sp.streaming = true;
  EXPECT_EQ(sp.want(t + 100000), "") << "a stream brings them by itself";
}

TEST(WatchSpectator, CatchesUpInBurstsThenPlaysBehindTheLiveFrame) {
  watcher w;
  w.sp.reply(reply_of(0, 10000, 10000), 0);
  int bursts = 0;
  bool in_burst = false;
  w.sp.on_burst = [&](bool on) {
    in_burst = on;
    if (on) ++bursts;
  };
  // The clock stands still and the budget is huge, so the burst ends at its limit of frames and
  // not by the speed of the machine.
  w.sp.now = 0;
  // Set to true beforehand so that the false below proves tick() writes it.
  bool shown = true;
  const int ran = w.sp.tick(&shown, 1e9);
  EXPECT_EQ(ran, 600) << "at most 600 frames a burst";
  EXPECT_FALSE(shown);
  EXPECT_FALSE(in_burst);
  EXPECT_EQ(w.sp.fast_frames, 600u);
  EXPECT_EQ(w.game.resimulated, 600u) << "run without showing";
  // A frame lasts about 17.4 ms, so 1500 ms are a little over 86 frames, rounded up to 87.
  EXPECT_EQ(std::ceil(w.sp.buffer / w.sp.frame_ms), 87) << "the least buffer, 1.5 s";
  int ticks = 1;
  while (w.sp.state == Spectator::catching_up && ticks < 100) {
    w.sp.tick(&shown, 1e9);
    if (w.sp.state == Spectator::catching_up) {
      EXPECT_FALSE(shown) << "nothing shown until within the buffer";
    }
    ++ticks;
  }
  EXPECT_TRUE(shown) << "the first frame shown once caught up";
  EXPECT_EQ(w.sp.state, Spectator::playing);
  EXPECT_EQ(10000u - w.sp.next, 87u - 1) << "the buffer's lead behind, then the first frame shown";
  // The fast part ends at frame 10000 - 87 = 9913: sixteen bursts of 600 make 9600 and the
  // seventeenth runs the other 313. The same tick then shows one frame, which leaves 86 to the
  // live frame. This first catching up is not counted in catch_ups.
  EXPECT_EQ(bursts, 17);
  EXPECT_EQ(w.sp.catch_ups, 0u);

  // A budget of a fraction of a millisecond ends a burst early.
  watcher b;
  b.sp.reply(reply_of(0, 10000, 10000), 0);
  // How many frames fit depends on the machine, so only the upper bound is tested.
  EXPECT_LT(b.sp.tick(nullptr, 0.0001), 600);
}

TEST(WatchSpectator, PlayingKeepsTheBufferSteady) {
  // Nearly empty: one tick in three runs nothing.
  watcher w;
  w.sp.reply(reply_of(0, 200, 200), 0);
  while (w.sp.state != Spectator::playing) w.sp.tick();
  const uint32_t lead = uint32_t(std::ceil(w.sp.buffer / w.sp.frame_ms));
  // With 200 frames held this is frame 180. The lead is 87 frames and a third of it 29, so 20 left
  // counts as nearly empty. The nine ticks then run only six frames and leave 14, so the sample
  // ends before a stall.
  const uint32_t low = w.sp.frames_held() - 20;  // below a third of the lead
  ASSERT_LT(20u, lead / 3);
  while (w.sp.next < low) w.sp.tick();
  std::vector<int> runs;
  for (int i = 0; i < 9; ++i) runs.push_back(w.sp.tick());
  int idle = 0;
  for (const int r : runs) idle += r == 0;
  EXPECT_EQ(idle, 3) << "two thirds of the speed";

  // Well ahead of the buffer: every fourth tick runs two frames.
  watcher a;
  a.sp.reply(reply_of(0, 200, 200), 0);
  // This tick already runs frames, so the lines after it put the spectator and the game back to
  // frame 0 together. Resetting only one of them would feed the game inputs of other frames. The
  // distance is then about 200 frames against a buffer of 87.
  a.sp.tick();
  a.sp.state = Spectator::playing;
  a.sp.played = 1;
  a.sp.next = 0;
  a.game.begin(a.blob);
  a.sp.reply(reply_of(200, 1, 200), 0);
  runs.clear();
  for (int i = 0; i < 8; ++i) runs.push_back(a.sp.tick());
  // With played set to 1 the double steps fall on the third and seventh ticks, which makes ten
  // frames in eight ticks.
  EXPECT_EQ(runs, (std::vector<int>{1, 1, 2, 1, 1, 1, 2, 1}));
  EXPECT_EQ(a.sp.extra_frames, 2u);
}

TEST(WatchSpectator, StallsAndTheEndOfTheMatch) {
  watcher w;
  w.sp.reply(reply_of(0, 100, 100), 0);
  w.sp.now = 0;
  // No frames beyond 100 arrive, so the playback uses up its lead and stalls with all of them run.
  // The bound on the loop turns a missing stall into a failure instead of a hang.
  for (int i = 0; i < 300 && w.sp.state != Spectator::stalled; ++i) w.sp.tick();
  ASSERT_EQ(w.sp.state, Spectator::stalled);
  EXPECT_EQ(w.sp.stalls, 1u);
  EXPECT_EQ(w.sp.next, 100u);
  const double grown = w.sp.buffer;
  EXPECT_NEAR(grown, 1500 + 2 * w.sp.frame_ms, 1) << "two frames more";
  w.sp.tick();
  EXPECT_EQ(w.sp.stalls, 1u) << "counted once while waiting";

  // The buffer sinks back towards its target only 3 s after the stall.
  w.sp.reply(reply_of(100, 400, 500), 0);
  // The stall happened at time 0, so 2999 lies just inside the three seconds and 3001 just
  // outside.
  w.sp.now = 2999;
  w.sp.tick();
  EXPECT_EQ(w.sp.buffer, grown);
  w.sp.now = 3001;
  w.sp.tick();
  EXPECT_LT(w.sp.buffer, grown);

  // Status 2: once every frame up to the live one was shown, it is over.
  watcher e;
  // Fifty frames are fewer than the buffer of 87, so none is run in a burst and each one is shown.
  e.sp.reply(reply_of(0, 50, 50, 2), 0);
  int shown = 0;
  for (int i = 0; i < 200 && e.sp.state != Spectator::over; ++i) {
    bool s = false;
    e.sp.tick(&s);
    shown += s;
  }
  EXPECT_EQ(e.sp.state, Spectator::over);
  EXPECT_EQ(e.sp.error, "over");
  EXPECT_EQ(e.sp.next, 50u);
  EXPECT_EQ(shown, 50) << "a short ended match plays out without waiting for a buffer";
}

TEST(WatchSpectator, HashesProveTheReplay) {
  watcher w;
  Reply r = reply_of(0, 400, 400);
  // Each hash is of the state before its frame is run, so the one for frame 0 checks the start
  // itself. The third has one bit flipped and must fail. Frames up to 313 are run in a burst, so
  // this also shows that frames nobody sees are checked.
  r.frames.hashes = {
      {0, players_hash(w.blob, 0)}, {120, players_hash(w.blob, 120)}, {240, players_hash(w.blob, 240) ^ 1}};
  w.sp.reply(r, 0);
  for (int i = 0; i < 1000 && w.sp.state != Spectator::broken; ++i) w.sp.tick(nullptr, 1e9);
  EXPECT_EQ(w.sp.state, Spectator::broken);
  EXPECT_EQ(w.sp.checks_ok, 2u);
  EXPECT_EQ(w.sp.error, "The match went out of step here at frame 240 (the players' game and this one differ).");
  EXPECT_EQ(w.sp.next, 244u) << "stopped four frames after the frame named";
  EXPECT_EQ(w.sp.tick(), 0) << "broken is final";
  EXPECT_EQ(w.sp.want(1e9), "");
}

TEST(WatchSpectator, Snapshots) {
  // The players' game at frame 300, packed as the uploading side packs it.
  toy::SnapGame player;
  player.instance = 0x1111;
  const std::vector<uint8_t> blob = toy::pattern_blob(50);
  player.begin(blob);
  // Frames 0 to 299 are run, which leaves the state before frame 300, the frame named in the
  // snapshot.
  for (uint32_t f = 0; f < 300; ++f) {
    const uint16_t in[2] = {word(0, f), word(1, f)};
    player.advance(in, false);
  }
  Snap s;
  s.id = match;
  s.frame = 300;
  // This format and the skip of 8 in the hash have to match the toy game's own values, or the good
  // snapshot further down would be refused.
  s.format = 7;
  player.save(s.state);
  player.snap_extra(300, s.extra);
  s.hash = state_hash(s.state.data(), s.state.size(), 8);

  // Each change is made to a copy of the good snapshot or to a fresh watcher. These refusals come
  // before the game is touched: the state stays loaded and snap_loads stays 0, so the watcher can
  // still play from the first frame. A snapshot for the frame already reached, 300 here, counts as
  // behind.
  struct {
    const char* what;
    std::function<void(Snap&, watcher&)> change;
    const char* error;
  } refused[] = {
      {"behind", [](Snap& x, watcher& w) { w.sp.next = 300; }, "behind"},
      {"beyond the last frame", [](Snap& x, watcher&) { x.frame = max_frame + 1; }, "behind"},
      {"another format", [](Snap& x, watcher&) { x.format = 8; }, "another format"},
      {"no snapshots here", [](Snap&, watcher& w) { w.game.format = 0; }, "another format"},
      {"a short state", [](Snap& x, watcher&) { x.state.pop_back(); }, "its state's length isn't this build's"},
      {"a wrong hash", [](Snap& x, watcher&) { x.hash ^= 1; }, "its hash isn't its state's"},
  };
  for (const auto& c : refused) {
    watcher w;
    Snap x = s;
    c.change(x, w);
    EXPECT_FALSE(w.sp.snapshot(x)) << c.what;
    EXPECT_EQ(w.sp.error, c.error) << c.what;
    EXPECT_EQ(w.sp.state, Spectator::loaded) << c.what;
    EXPECT_EQ(w.game.snap_loads, 0) << c.what;
  }
  {
    watcher w;
    Snap x = s;
    x.extra = {1, 0, 0, 0};  // another frame's extra: the game refuses it
    EXPECT_FALSE(w.sp.snapshot(x));
    // Here the game itself turned the snapshot down, so the spectator ends as broken and does not
    // return to loaded as in the table.
    EXPECT_EQ(w.sp.state, Spectator::broken);
    EXPECT_EQ(w.sp.error, "The match's snapshot couldn't be loaded.");
  }

  // Taken: the replay goes on from frame 300 and matches the players' game.
  watcher w;
  ASSERT_TRUE(w.sp.snapshot(s));
  EXPECT_EQ(w.sp.state, Spectator::catching_up);
  EXPECT_EQ(w.sp.next, 300u);
  EXPECT_EQ(w.sp.snapshot_frame, 300u);
  // The filler keeps frame f at index 2 * f of the inputs, so a reply is joined on the same way
  // with or without a snapshot.
  EXPECT_EQ(w.sp.frames_held(), 300u) << "frames before the snapshot held as zeros";
  Reply r = reply_of(0, 400, 400, 2);
  // The hash for frame 120 is deliberately wrong: those frames are never run here, so it could not
  // be checked and must be dropped. Only the one for 360 is left to count.
  r.frames.hashes = {{120, 1}, {360, players_hash(w.blob, 360)}};
  w.sp.reply(r, 0);
  EXPECT_EQ(w.sp.expected.count(120), 0u) << "hashes before the snapshot are not kept";
  for (int i = 0; i < 1000 && w.sp.state != Spectator::over; ++i) w.sp.tick(nullptr, 1e9);
  EXPECT_EQ(w.sp.state, Spectator::over) << w.sp.error;
  EXPECT_EQ(w.sp.checks_ok, 1u);
  EXPECT_EQ(w.game.frame, 400u);
  EXPECT_FALSE(w.sp.snapshot(s)) << "nothing after the end";
}

// A real match of two sessions fed through the lobby's records to a watcher
// who comes late and starts from a snapshot.
TEST(WatchSpectator, WatchesARealMatchFromItsFeed) {
  SimWire wire({10, 2, 0}, {10, 2, 0}, 7);
  toy::SnapGame host_game, guest_game, watched;
  host_game.instance = 1, guest_game.instance = 2, watched.instance = 3;
  const std::vector<uint8_t> blob = toy::pattern_blob(300);
  Config c;
  Session host(wire.a(), host_game, toy::identity("HOST"), c, true, blob);
  Session guest(wire.b(), guest_game, toy::identity("GUEST"), c, false, {});
  double t = 1000;
  // Both ends and the wire share one clock that moves by 1 ms, and the handshake gets until 30000
  // before the assertion below gives up.
  while (!(host.state == Session::running && guest.state == Session::running) && t < 30000) {
    t += 1;
    wire.now = t;
    host.poll(t);
    guest.poll(t);
  }
  ASSERT_EQ(host.state, Session::running);

  Feed feed;
  Snapper snapper;
  feed.begin(start_of(blob), t);
  std::vector<uint8_t> lobby_start;
  Frames lobby;  // what the lobby holds: every frame and hash
  std::vector<uint8_t> snap_record;
  double next_frame = t;
  uint64_t n = 0;
  bool asked = false;
  // Forty seconds at 17.384 ms a frame are about 2300 frames, comfortably more than the 2000
  // required at the end.
  while (t < 1000 + 40000) {
    t += 1;
    wire.now = t;
    host.poll(t);
    guest.poll(t);
    while (t >= next_frame) {
      // A frame takes 17 ms of real time, long enough for the copy; on a loaded
      // machine this loop could outrun the copying thread and the snapshot
      // would be retaken later, with fewer hashes after it.
      for (int spins = 0; snapper.job && snapper.job->busy && spins < 2000; ++spins)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // The snapper is called on both sides of the host's step, and the feed takes from the
      // session only after that step.
      snapper.before_step(host);
      host.step(uint16_t(n % 9));
      guest.step(uint16_t(0x200 | n % 5));
      feed.take(host);
      snapper.step(host, host_game, match, t);
      ++n;
      next_frame += 17.384;
    }
    // Asked for once and well into the match, so the watcher has to skip a real stretch and still
    // has a long one to check by hashes.
    if (n >= 600 && !asked) {
      snapper.want(t);
      asked = true;
    }
    Feed::Upload u;
    while (feed.next(t, u)) {
      if (u.is_start) {
        lobby_start = u.body;
        // Each upload is confirmed with the number of frames the lobby now holds; after the Start
        // that is none.
        feed.done(u, true, 0, 1, t);
        continue;
      }
      Frames f;
      ASSERT_TRUE(decode_push(u.body.data(), u.body.size(), f));
      const uint32_t held = uint32_t(lobby.inputs.size() / 2);
      // Frames are added only if they overlap or continue what is held. With 100 held and an
      // upload of 20 frames from 90, the first 20 words are skipped and frames 100 to 109 are
      // added.
      if (f.first <= held && held < f.first + f.inputs.size() / 2)
        lobby.inputs.insert(lobby.inputs.end(), f.inputs.begin() + (held - f.first) * 2, f.inputs.end());
      for (const auto& h : f.hashes) lobby.hashes.push_back(h);
      feed.done(u, true, uint32_t(lobby.inputs.size() / 2), 1, t);
    }
    Snapper::Part p;
    while (snapper.next(t, p)) {
      // Part 0 begins a new record, so parts of an earlier attempt are dropped before the bytes
      // are joined in order.
      if (p.index == 0) snap_record.clear();
      snap_record.insert(snap_record.end(), p.bytes.begin(), p.bytes.end());
      snapper.done(p, true, 5, t);
    }
  }
  ASSERT_EQ(snapper.sent, 1u);
  ASSERT_GT(lobby.inputs.size() / 2, 2000u);
  EXPECT_EQ(host.end, Session::not_ended);

  // The watcher: the Start, the snapshot, then every frame in Replies.
  Spectator sp;
  sp.game = &watched;
  Start st;
  ASSERT_TRUE(decode(lobby_start.data(), lobby_start.size(), st));
  ASSERT_TRUE(sp.start(st));
  Snap snap;
  ASSERT_TRUE(decode_snap(snap_record.data(), snap_record.size(), snap, 0, max_state));
  ASSERT_TRUE(sp.snapshot(snap)) << sp.error;
  const uint32_t total = uint32_t(lobby.inputs.size() / 2);
  // The replies start at frame 0 although the snapshot covers the early frames; the spectator
  // skips what it already holds.
  for (uint32_t first = 0; first < total; first += max_reply_frames) {
    Reply r;
    r.id = match;
    r.live = total;
    // Only the last reply says the match has ended, so the spectator has all frames by then.
    r.status = first + max_reply_frames >= total ? 2 : 0;
    r.frames.first = first;
    const uint32_t count = std::min(max_reply_frames, total - first);
    r.frames.inputs.assign(lobby.inputs.begin() + first * 2, lobby.inputs.begin() + (first + count) * 2);
    // Both ends are inclusive, as the hash for first + count is the state after this reply's last
    // frame. A hash on such a border is therefore sent in two replies.
    for (const auto& h : lobby.hashes)
      if (h.first >= first && h.first <= first + count) r.frames.hashes.push_back(h);
    const std::vector<uint8_t> bytes = encode_reply(r);
    Reply back;
    ASSERT_TRUE(decode_reply(bytes.data(), bytes.size(), back));
    sp.reply(back, -1);
  }
  for (int i = 0; i < 100000 && sp.state != Spectator::over && sp.state != Spectator::broken; ++i)
    sp.tick(nullptr, 1e9);
  EXPECT_EQ(sp.state, Spectator::over) << sp.error;
  EXPECT_GT(sp.checks_ok, 5u) << "the players' hashes held";
  EXPECT_EQ(watched.frame, total);
  // The last frame run is total - 1, so the watcher's state is compared with the host's state
  // after that frame.
  EXPECT_EQ(watched.state, host_game.after[total - 1]) << "the same game as the players'";
}
