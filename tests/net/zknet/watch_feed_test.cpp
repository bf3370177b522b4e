/*
 * Drives the upload side of watching a match: Feed, which turns a session's confirmed words and
 * hashes into uploads, and Snapper, which copies a kept state, packs it and sends it in parts.
 * Both work by polling: next says whether something may go out at the given time, and done reports
 * how it went. Time is a plain number of milliseconds passed in, so waits are checked to the
 * millisecond without sleeping. Real threads and short sleeps appear where a copy or packing runs
 * in the background.
 */
#include "net/zknet/watch_feed.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "snap_game.h"

using namespace zknet;
using namespace zknet::watch;

namespace {

// A host session whose confirmed frames and hashes the test sets.
struct fed_session {
  // session is built from link and game, so both are declared before it: members are made in this
  // order and destroyed in reverse.
  toy::ScriptLink link;
  toy::Game game;
  Session session;
  explicit fed_session(bool host = true)
      : session(link, game, toy::identity("HOST"), Config{}, host, toy::pattern_blob(10)) {}
  // Sets the session's fields directly instead of playing. The words tell their side and frame:
  // frame 5 has 5 locally and 0x4005 remotely. The lists grow but are not cut when frames is
  // lower.
  void confirm(uint32_t frames) {
    session.frames = frames;
    while (session.local_inputs.size() < frames) session.local_inputs.push_back(uint16_t(session.local_inputs.size()));
    while (session.remote_inputs.size() < frames)
      session.remote_inputs.push_back(uint16_t(0x4000 | session.remote_inputs.size()));
  }
};

Start match_start() {
  Start s;
  s.id = 0xABCDEF;
  s.meta.game = "zk2";
  s.blob = {1, 2, 3};
  return s;
}

// EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
// function that returns one.
Frames frames_of(const Feed::Upload& u) {
  Frames f;
  EXPECT_TRUE(decode_push(u.body.data(), u.body.size(), f));
  return f;
}

// A feed whose Start the lobby has taken.
void started(Feed& feed, double& t) {
  feed.begin(match_start(), t);
  Feed::Upload u;
  ASSERT_TRUE(feed.next(t, u));
  ASSERT_TRUE(u.is_start);
  feed.done(u, true, 0, 0, t);
}

}  // namespace

TEST(WatchFeed, TheStartComesFirstAndAlone) {
  Feed feed;
  double t = 1000;
  Feed::Upload u;
  EXPECT_FALSE(feed.next(t, u)) << "nothing before begin";
  feed.begin(match_start(), t);
  ASSERT_TRUE(feed.next(t, u));
  EXPECT_TRUE(u.is_start);
  Start back;
  ASSERT_TRUE(decode(u.body.data(), u.body.size(), back));
  EXPECT_EQ(back.id, 0xABCDEFu);
  EXPECT_EQ(u.end, 0u);
  EXPECT_EQ(u.last_hash, -1);
  t += 10000;
  EXPECT_FALSE(feed.next(t, u)) << "never two while the Start is out";
  feed.done(u, false, 0, 0, t);
  EXPECT_FALSE(feed.next(t + 999, u)) << "a failed Start waits a second";
  t += 1000;
  ASSERT_TRUE(feed.next(t, u));
  EXPECT_TRUE(u.is_start);
  // After the upload and its outcome come the lobby's frame count, the number of watchers and the
  // time.
  feed.done(u, true, 0, 3, t);
  EXPECT_TRUE(feed.start_sent);
  EXPECT_EQ(feed.watchers, 3u);
  EXPECT_EQ(feed.uploads, 2u);
  EXPECT_EQ(feed.bytes_sent, 2 * u.body.size());
}

TEST(WatchFeed, FramesFromTheFirstTheLobbyLacks) {
  fed_session fs;
  fs.confirm(10000);
  fs.session.local_hashes = {{0, 10}, {120, 11}, {4080, 12}, {4096, 13}, {9000, 14}};
  Feed feed;
  double t = 1000;
  started(feed, t);
  feed.take(fs.session);
  EXPECT_EQ(feed.frames_held(), 10000u);
  EXPECT_EQ(feed.inputs[2 * 5], 5) << "player 1 is the host's own";
  EXPECT_EQ(feed.inputs[2 * 5 + 1], 0x4005);
  t += 200;
  Feed::Upload u;
  ASSERT_TRUE(feed.next(t, u));
  Frames f = frames_of(u);
  EXPECT_EQ(f.first, 0u);
  // One upload takes at most 4096 of the 10000 frames. A hash keyed exactly at the end still
  // belongs to it, so 4096 goes now and 9000 waits.
  EXPECT_EQ(f.inputs.size(), 2u * 4096);
  EXPECT_EQ(u.end, 4096u);
  EXPECT_EQ(f.hashes, (std::vector<std::pair<uint32_t, uint64_t>>{{0, 10}, {120, 11}, {4080, 12}, {4096, 13}}));
  EXPECT_EQ(u.last_hash, 4096);
  feed.done(u, true, 4096, 1, t);
  EXPECT_EQ(feed.hashes.size(), 1u) << "confirmed hashes leave";

  t += 200;
  ASSERT_TRUE(feed.next(t, u));
  f = frames_of(u);
  EXPECT_EQ(f.first, 4096u);
  EXPECT_EQ(u.end, 8192u);
  EXPECT_TRUE(f.hashes.empty());
  feed.done(u, true, 3000, 1, t);
  EXPECT_EQ(feed.acked, 4096u) << "a smaller count never lowers it";
  t += 200;
  ASSERT_TRUE(feed.next(t, u));
  feed.done(u, true, 20000, 1, t);
  EXPECT_EQ(feed.acked, 10000u) << "at most the frames held";

  // The lobby forgot the match: the Start, then every frame again.
  t += 200;
  // Every held frame is acknowledged, yet an upload is still due; its answer is how the feed hears
  // that the lobby lost the match.
  ASSERT_TRUE(feed.next(t, u));
  // 0xFFFFFFFF marks a forgotten match and must be told apart before the clamp, which would make
  // 10000 of it.
  feed.done(u, true, 0xFFFFFFFF, 1, t);
  EXPECT_FALSE(feed.start_sent);
  EXPECT_EQ(feed.acked, 0u);
  t += 200;
  ASSERT_TRUE(feed.next(t, u));
  EXPECT_TRUE(u.is_start);
  feed.done(u, true, 0, 1, t);
  t += 200;
  ASSERT_TRUE(feed.next(t, u));
  EXPECT_EQ(frames_of(u).first, 0u);
}

TEST(WatchFeed, WaitsOverlapsAndGivingUp) {
  fed_session fs;
  fs.confirm(50);
  // The one-second wait after a failure is longer than 200 and shorter than 5000, so the two
  // intervals show that it replaces the interval instead of adding to it or yielding to the
  // larger.
  for (const double interval : {200.0, 5000.0}) {
    Feed feed;
    feed.interval = interval;
    double t = 1000;
    started(feed, t);
    feed.take(fs.session);
    Feed::Upload u;
    EXPECT_FALSE(feed.next(t + interval - 1, u));
    t += interval;
    ASSERT_TRUE(feed.next(t, u));
    feed.done(u, false, 0, 0, t);
    EXPECT_FALSE(feed.next(t + 999, u)) << interval;
    EXPECT_TRUE(feed.next(t + 1000, u)) << "after a failure a second, whatever the interval: " << interval;
  }

  // A second upload overlaps a slow first one after three intervals, never a third.
  Feed feed;
  double t = 1000;
  started(feed, t);
  feed.take(fs.session);
  Feed::Upload a, b, c;
  t += 200;
  ASSERT_TRUE(feed.next(t, a));
  EXPECT_FALSE(feed.next(t + 599, b));
  ASSERT_TRUE(feed.next(t + 600, b));
  EXPECT_FALSE(feed.next(t + 100000, c));
  EXPECT_EQ(feed.in_flight, 2);

  // A minute without a success ends the feed.
  Feed quitter;
  double q = 1000;
  started(quitter, q);
  Feed::Upload u;
  ASSERT_TRUE(quitter.next(q + 200, u));
  quitter.done(u, false, 0, 0, q + 60000);
  EXPECT_FALSE(quitter.given_up) << "exactly a minute";
  ASSERT_TRUE(quitter.next(q + 61000, u));
  // The last success was at q, so this is 1 ms over the limit. The ask at q + 61000 had to come
  // after the one-second wait from the failure at q + 60000.
  quitter.done(u, false, 0, 0, q + 60001);
  EXPECT_TRUE(quitter.given_up);
  EXPECT_FALSE(quitter.next(q + 70000, u));
  quitter.begin(match_start(), q + 70000);
  EXPECT_FALSE(quitter.given_up) << "a new match starts afresh";
}

// Failures in a row wait longer each time, from the last failure: 1 s, then
// twice as long, at most 30 s; a success ends the waits, and the match's
// last upload (interval 0) goes at once.
TEST(WatchFeed, FailuresInARowWaitLongerEachTime) {
  fed_session fs;
  fs.confirm(50);
  for (const bool start : {true, false}) {
    Feed feed;
    feed.give_up_after = 1e9;  // the minute without a success is another test's
    double t = 1000;
    if (start) {
      feed.begin(match_start(), t);
    } else {
      started(feed, t);
      feed.take(fs.session);
    }
    Feed::Upload u;
    t += 200;
    // Doubling from 16000 would give 32000, so 30000 is the cap, and its repeat shows that it
    // holds.
    for (const double wait : {1000.0, 2000.0, 4000.0, 8000.0, 16000.0, 30000.0, 30000.0}) {
      ASSERT_TRUE(feed.next(t, u)) << wait;
      EXPECT_EQ(u.is_start, start);
      t += 2500;  // the answer comes late: the wait runs from it
      feed.done(u, false, 0, 0, t);
      EXPECT_FALSE(feed.next(t + wait - 1, u)) << wait;
      t += wait;
    }
    ASSERT_TRUE(feed.next(t, u));
    feed.done(u, true, 0, 0, t);
    EXPECT_EQ(feed.failures, 0);
    // In the Start case take was not called, so this upload is due with no frames held.
    ASSERT_TRUE(feed.next(t + feed.interval, u)) << "the interval again";
    feed.done(u, false, 0, 0, t + feed.interval);
    feed.interval = 0;
    // With interval 0 the wait from the failure just reported is lifted: this is 1 ms after t, not
    // a second after the failure.
    EXPECT_TRUE(feed.next(t + feed.interval + 1, u)) << "the last upload";
  }
}

TEST(WatchFeed, TakesWhatTheSessionConfirmed) {
  fed_session guest(false);
  guest.confirm(30);
  guest.session.remote_inputs.resize(20);  // the host's words: confirmed up to 20
  guest.session.local_hashes = {{0, 1}, {10, 2}, {25, 3}};
  Feed feed;
  feed.begin(match_start(), 0);
  feed.take(guest.session);
  ASSERT_EQ(feed.frames_held(), 20u);
  EXPECT_EQ(feed.inputs[0], guest.session.remote_inputs[0]) << "on the guest's side player 1 is the peer";
  EXPECT_EQ(feed.inputs[1], guest.session.local_inputs[0]);
  EXPECT_EQ(feed.hashes.size(), 2u) << "not the hash of an unconfirmed frame";
  guest.session.remote_inputs.resize(30, 9);
  // The last hash taken was keyed 10, so 5 is passed over and 25, now confirmed, is taken.
  guest.session.local_hashes[5] = 99;  // older than one already taken
  feed.take(guest.session);
  EXPECT_EQ(feed.frames_held(), 30u);
  EXPECT_EQ(feed.hashes.size(), 3u);
  EXPECT_EQ(feed.hashes.count(5), 0u);
  EXPECT_EQ(feed.last_hash_taken, 25);
}

TEST(WatchSnapper, PartsPacingAndFailures) {
  Snapper sn;
  // Fields are set by hand to start at sending, without copying or packing.
  sn.phase = Snapper::sending;
  sn.record.assign(100000, 0x5a);
  sn.frame = 77;
  sn.match_id = 9;
  sn.taken_at = 0;
  sn.next_part_at = 0;
  double t = 0;
  std::vector<Snapper::Part> parts;
  std::vector<double> times;
  Snapper::Part p;
  while (parts.size() < 4 && t < 10000) {
    if (sn.next(t, p)) {
      parts.push_back(p);
      times.push_back(t);
      sn.done(p, true, 10, t);
    }
    t += 1;
  }
  ASSERT_EQ(parts.size(), 4u);
  // 100000 - 3 * 32768 is 1696, so there are four parts.
  EXPECT_EQ(parts[3].bytes.size(), 1696u);
  EXPECT_EQ(parts[0].count, 4u);
  EXPECT_EQ(parts[2].index, 2u);
  EXPECT_EQ(sn.phase, Snapper::idle);
  EXPECT_EQ(sn.sent, 1u);
  EXPECT_TRUE(sn.record.empty());
  // Paced to the rate: 32,768 bytes at 375,000 a second are 87 ms apart.
  EXPECT_GE(times[3] - times[2], 87);
  EXPECT_LE(times[3] - times[2], 89);

  // Three failures resend the part after 1, 2 and 3 s; a fourth drops it all.
  Snapper f;
  f.phase = Snapper::sending;
  f.record.assign(70000, 1);
  f.taken_at = 0;
  ASSERT_TRUE(f.next(0, p));
  EXPECT_EQ(p.index, 0u);
  double at = 0;
  for (int k = 1; k <= 3; ++k) {
    f.done(p, false, 100, at);
    EXPECT_FALSE(f.next(at + k * 1000 - 1, p));
    ASSERT_TRUE(f.next(at + k * 1000, p)) << k;
    EXPECT_EQ(p.index, 0u) << "the same part again";
    at += k * 1000;
  }
  f.done(p, false, 100, at);
  EXPECT_EQ(f.phase, Snapper::idle);
  EXPECT_EQ(f.dropped, 1u);

  // Outcomes of another snapshot change only the count in flight.
  Snapper o;
  o.phase = Snapper::sending;
  o.record.assign(70000, 1);
  o.frame = 5;
  ASSERT_TRUE(o.next(0, p));
  Snapper::Part other = p;
  other.frame = 6;
  // A late answer for another snapshot must free its slot, or sending would stall, but may not
  // count as a part of the current one.
  o.done(other, true, 10, 1);
  EXPECT_EQ(o.acked_parts, 0u);
  EXPECT_EQ(o.in_flight, 0);

  // The deadline: a snapshot still out after two minutes is dropped.
  Snapper d;
  d.phase = Snapper::sending;
  d.record.assign(70000, 1);
  d.taken_at = 0;
  // The deadline of 120000 is checked inside next, which drops the snapshot and returns false.
  EXPECT_FALSE(d.next(120001, p));
  EXPECT_EQ(d.phase, Snapper::idle);
  EXPECT_EQ(d.dropped, 1u);
}

TEST(WatchSnapper, TheMeasuredPaceAndGivingUpAsSlow) {
  Snapper sn;
  sn.phase = Snapper::sending;
  sn.record.assign(32768 * 20, 1);
  sn.taken_at = 0;
  sn.heard(40, 0);
  EXPECT_EQ(sn.best_rtt, 40);
  sn.heard(60, 5000);
  EXPECT_EQ(sn.best_rtt, 40) << "the smallest of the last 10 s";
  // The 40 heard at 0 is now just over 10 s old and no longer counts; the 60 from 5000 does.
  sn.heard(60, 10001);
  EXPECT_EQ(sn.best_rtt, 60);
  Snapper::Part p;
  ASSERT_TRUE(sn.next(0, p));
  EXPECT_EQ(sn.next_part_at, 32768 * 1000.0 / 375000) << "paced to the rate";
  // At 100 the pace of 87.38 ms would allow a part, so the refusal comes from the limit of one.
  EXPECT_FALSE(sn.next(100, p)) << "one in flight until the pace is measured";
  sn.done(p, true, 260, 260);
  EXPECT_EQ(sn.rtt, 200) << "the time beyond the base latency";
  // 260 less the base of 60 is 200; twice that from the send at 0 is 400, later than the 87.38 of
  // the rate.
  EXPECT_EQ(sn.next_part_at, 400) << "twice the transfer time after the last part";
  ASSERT_TRUE(sn.next(400, p));
  ASSERT_TRUE(sn.next(400, p) || sn.next(800, p)) << "two in flight once measured";
  EXPECT_EQ(sn.in_flight, 2);

  // A link too slow for the deadline gives up early.
  Snapper slow;
  slow.phase = Snapper::sending;
  slow.record.assign(32768 * 100, 1);
  slow.taken_at = 0;
  ASSERT_TRUE(slow.next(0, p));
  // At 5 s a part the other 99 would take 495 s, far beyond the two minutes.
  slow.done(p, true, 5000, 5000);
  EXPECT_EQ(slow.phase, Snapper::idle);
  EXPECT_EQ(slow.slow, 1u);
  EXPECT_EQ(slow.dropped, 1u);
}

TEST(WatchSnapper, ACopyInTheWayOfTheSessionIsCancelled) {
  fed_session fs;
  fs.confirm(100);
  Snapper sn;
  sn.job = std::make_shared<Snapper::Job>();
  sn.copying_from = &fs.session;
  sn.phase = Snapper::packing;
  sn.frame = 95;
  sn.ring = 9;
  std::shared_ptr<Snapper::Job> job = sn.job;
  // Stands in for the background copy: it holds on for 20 ms after the cancel, which makes the
  // wait measurable. It has its own reference, as the snapper gives up its job.
  std::thread copier([job] {
    while (!job->cancel) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    job->busy = false;
  });
  sn.before_step(fs.session);
  EXPECT_FALSE(job->cancel) << "frame 95 + 9 is after the coming step";
  // A ring of 9 states reuses the place of frame 95 at frame 104, so the copy has to end before
  // that step.
  fs.session.frames = 104;
  sn.before_step(fs.session);
  EXPECT_TRUE(job->cancel);
  EXPECT_FALSE(job->busy) << "waited for the copy to let go";
  copier.join();
  EXPECT_EQ(sn.phase, Snapper::idle);
  EXPECT_TRUE(sn.wanted) << "a new snapshot at the next chance";
  // Clearing the time of the last snapshot keeps the 15 s spacing from delaying the new one.
  EXPECT_EQ(sn.last_taken, -1e18);
  EXPECT_GE(sn.stall_ms, 15);
  EXPECT_EQ(sn.job, nullptr);

  // Another session, or the snapper's end, cancels a copy too.
  fed_session other;
  for (int k = 0; k < 2; ++k) {
    std::unique_ptr<Snapper> s2(new Snapper);
    s2->job = std::make_shared<Snapper::Job>();
    s2->copying_from = &fs.session;
    s2->phase = Snapper::packing;
    s2->frame = 0;
    // A ring this large keeps the overwrite rule out of it, so the cancel comes from the other
    // session or the destructor.
    s2->ring = 1000;
    job = s2->job;
    std::thread c2([job] {
      while (!job->cancel) std::this_thread::yield();
      job->busy = false;
    });
    if (k == 0)
      s2->before_step(other.session);
    else
      s2.reset();
    EXPECT_TRUE(job->cancel) << k;
    EXPECT_FALSE(job->busy) << k;
    c2.join();
  }
}

TEST(WatchSnapper, SnapshotsOfARunningMatch) {
  zknet::Config c;
  toy::Pair pair({5, 0, 0}, {5, 0, 0}, 1, c, toy::pattern_blob(100));
  // Swap in snapshot-making games: the pair's games are used through references.
  ASSERT_TRUE(pair.connect(20000));
  Snapper sn;
  toy::SnapGame game;  // the host side's snapshot calls (the state comes from the ring)
  game.skip = 8;
  double t = 0;
  // This one request stays pending through the refusals below and is served by the step after
  // play.
  sn.want(t);
  sn.step(pair.host, game, 0, t);
  EXPECT_EQ(sn.phase, Snapper::idle) << "no match id";
  game.format = 0;
  sn.step(pair.host, game, 5, t);
  EXPECT_EQ(sn.phase, Snapper::idle) << "a game without snapshots";
  game.format = 7;
  sn.step(pair.host, game, 5, t);
  EXPECT_EQ(sn.phase, Snapper::idle) << "no confirmed state kept yet";
  pair.play(1000, [](int side, uint64_t n) { return uint16_t(side * 1000 + n % 7); });
  sn.before_step(pair.host);
  sn.step(pair.host, game, 5, t);
  ASSERT_EQ(sn.phase, Snapper::packing);
  const uint32_t taken = sn.frame;
  uint32_t f = 0;
  const std::vector<uint8_t> kept = *pair.host.kept_state(f);
  EXPECT_EQ(f, taken);
  for (int i = 0; i < 5000 && sn.phase == Snapper::packing; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Packing runs in the background and step notices when it is done, hence real sleeps with a
    // bound of 5000 polls.
    sn.step(pair.host, game, 5, t);
  }
  ASSERT_EQ(sn.phase, Snapper::sending);
  EXPECT_EQ(sn.started, 1u);
  EXPECT_EQ(sn.raw_bytes, kept.size() + 4);
  std::vector<uint8_t> whole;
  Snapper::Part p;
  for (int i = 0; i < 100 && sn.phase == Snapper::sending; ++i, t += 100)
    while (sn.next(t, p)) {
      whole.insert(whole.end(), p.bytes.begin(), p.bytes.end());
      sn.done(p, true, 5, t);
    }
  EXPECT_EQ(sn.sent, 1u);
  Snap s;
  ASSERT_TRUE(decode_snap(whole.data(), whole.size(), s, 0, max_state));
  EXPECT_EQ(s.frame, taken);
  EXPECT_EQ(s.id, 5u);
  EXPECT_EQ(s.format, 7u);
  EXPECT_EQ(s.state, kept);
  // The first 8 bytes are left out of the hash, as skip says: in the toy game they differ between
  // machines.
  EXPECT_EQ(s.hash, state_hash(kept.data(), kept.size(), 8));

  // Not again within 15 s of the last one.
  sn.want(t);
  sn.step(pair.host, game, 5, t);
  EXPECT_EQ(sn.phase, Snapper::idle);
  sn.step(pair.host, game, 5, sn.last_taken + 15000);
  EXPECT_EQ(sn.phase, Snapper::packing);
  sn.stop();
  EXPECT_EQ(sn.phase, Snapper::idle);
  // Unlike a copy cancelled by a step, stop also drops the request.
  EXPECT_FALSE(sn.wanted);
}
