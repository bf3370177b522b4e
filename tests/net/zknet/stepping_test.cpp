// Rollback stepping: prediction and rollback, hold-back, lockstep, time sync,
// ping, state hashes and the desync check.
#include <gtest/gtest.h>

#include "net/zknet/packets.h"
#include "net/zknet/session.h"
#include "net/zknet/toy_game.h"

using namespace zknet;
using toy::ScriptLink;

namespace {

constexpr uint64_t value = 0x4242;

// A host brought to the running state over a scripted link.
struct RunningHost {
  ScriptLink link;
  toy::Game game;
  Session s;
  double t = 1000;

  explicit RunningHost(const Config& c = Config{}) : s(link, game, toy::identity("HOST"), c, true, {}) {
    Hello h;
    h.game = "zk2";
    h.version = "v0.1.16";
    h.content_hash = 0xC0FFEE;
    h.name = "GUEST";
    give(encode(value, h));
    const auto w = link.of(p_welcome).at(0);
    Welcome welcome;
    decode(w.data() + 13, w.size() - 13, welcome);
    give(encode(value, Ready{welcome.token}));
    EXPECT_EQ(s.state, Session::running);
    game.runs.clear();
  }
  void give(const std::vector<uint8_t>& p, double dt = 0) {
    link.inbox.push_back(p);
    t += dt;
    s.poll(t);
  }
  // The guest's words from `first`, acknowledging all of the host's; the
  // guest says it has run as many frames as the host (-1), or `frame`.
  void words(uint32_t first, std::vector<uint16_t> w, int64_t frame = -1, int8_t advantage = 0) {
    Inputs in;
    in.received = uint32_t(s.local_inputs.size());
    in.frame = frame < 0 ? s.frames : uint32_t(frame);
    in.advantage = advantage;
    in.first = first;
    in.words = std::move(w);
    give(encode(value, in));
  }
  // The last inputs packet the host sent.
  Inputs last_sent() const {
    const auto p = link.of(p_inputs).back();
    Inputs in;
    decode(p.data() + 13, p.size() - 13, in);
    return in;
  }
};

}  // namespace

TEST(Stepping, DelayedWordsAndFirstSteps) {
  RunningHost h;
  EXPECT_EQ(h.s.local_inputs, (std::vector<uint16_t>{0, 0}));
  uint32_t kept = 0;
  EXPECT_EQ(h.s.kept_state(kept), nullptr);  // no slot tagged yet
  EXPECT_TRUE(h.s.step(0x11));
  EXPECT_EQ(h.s.local_inputs, (std::vector<uint16_t>{0, 0, 0x11}));  // frame 2's word
  // Every inputs packet repeats what the peer has not acknowledged.
  Inputs sent = h.last_sent();
  EXPECT_EQ(sent.first, 0u);
  EXPECT_EQ(sent.words, (std::vector<uint16_t>{0, 0, 0x11}));
  EXPECT_EQ(sent.room, 255);
  h.words(0, {});
  h.s.step(0x22);
  sent = h.last_sent();
  EXPECT_EQ(sent.first, 3u);
  EXPECT_EQ(sent.words, (std::vector<uint16_t>{0x22}));

  // The delay grown by two: the same word three times; shrunk: none.
  h.s.config.delay = 4;
  h.s.step(0x33);
  EXPECT_EQ(h.s.local_inputs.size(), 2u + 2 + 3);
  h.s.config.delay = 1;
  const size_t n = h.s.local_inputs.size();
  h.s.step(0x44);
  EXPECT_EQ(h.s.local_inputs.size(), n);
}

TEST(Stepping, RollsBackWhenAGuessWasWrong) {
  RunningHost h;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(h.s.step(1));
  EXPECT_EQ(h.s.frames, 5u);
  // Frames 0-2 as guessed (0), 3 and 4 not.
  h.words(0, {0, 0, 0, 9, 9});
  EXPECT_EQ(h.s.remote_input(4), 9);
  EXPECT_EQ(h.s.remote_input(40), 9);  // the newest is the guess
  h.game.runs.clear();
  ASSERT_TRUE(h.s.step(1));
  const std::vector<std::pair<uint32_t, bool>> want = {{3, true}, {4, true}, {5, false}};
  EXPECT_EQ(h.game.runs, want);
  EXPECT_EQ(h.s.stats.rollbacks, 1u);
  EXPECT_EQ(h.s.stats.last_rollback, 2);
  EXPECT_EQ(h.s.stats.max_rollback_1s, 2);
  EXPECT_EQ(h.s.stats.resimulated, 2u);
  // The host is player 1: its words first.
  const uint64_t expect = toy::reference({}, {0, 0, 1, 1, 1, 1}, {0, 0, 0, 9, 9, 9}, 6);
  EXPECT_EQ(h.game.after[5], expect);

  // Words equal to the guess: no rollback.
  h.words(5, {9});
  h.game.runs.clear();
  h.s.step(1);
  EXPECT_EQ(h.game.runs, (std::vector<std::pair<uint32_t, bool>>{{6, false}}));
  EXPECT_EQ(h.s.stats.rollbacks, 1u);
  // The deepest rollback of the last second fades after a second.
  h.t += 1001;
  h.s.poll(h.t);
  h.s.step(1);
  EXPECT_EQ(h.s.stats.max_rollback_1s, 0);

  // A kept state: confirmed, and not to be changed by a rollback.
  uint32_t f = 0;
  ASSERT_NE(h.s.kept_state(f), nullptr);
  EXPECT_LE(f, h.s.confirmed());
}

TEST(Stepping, HoldsBackTooFarAheadThenGoesOn) {
  RunningHost h;  // max_rollback 7
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(h.s.step(1)) << i;
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(h.s.step(1));
  EXPECT_EQ(h.s.frames, 7u);
  EXPECT_EQ(h.s.stats.held_back, 5u);
  EXPECT_EQ(h.s.local_inputs.size(), 2u + 7 + 1);  // one word ahead; those of later held steps are dropped
  h.words(0, {0, 0});
  EXPECT_TRUE(h.s.step(1));
  EXPECT_TRUE(h.s.step(1));
  EXPECT_FALSE(h.s.step(1));
  EXPECT_GE(h.s.stats.held_ms, 0.0);
}

TEST(Stepping, LockstepWaitsForThePeer) {
  RunningHost h;
  h.s.set_lockstep(true);
  EXPECT_EQ(h.s.lock_delay, 1);  // no ping yet: one frame
  EXPECT_FALSE(h.s.step(1));
  EXPECT_EQ(h.s.stats.lockstep_waits, 1u);
  EXPECT_TRUE(h.game.runs.empty());
  h.words(0, {5});
  EXPECT_TRUE(h.s.step(1));
  EXPECT_EQ(h.game.runs.size(), 1u);
  EXPECT_FALSE(h.s.step(1));
  h.s.set_lockstep(false);
  EXPECT_TRUE(h.s.step(1));  // a guess again
}

TEST(Stepping, TimeSyncGivesAFrameAtTheThreshold) {
  RunningHost h;
  // The peer says it runs 5 frames behind where this side thinks it is:
  // the advantage is (0 - -5) / 2 = 2.5, exactly the threshold.
  std::vector<bool> ran;
  for (int i = 0; i < 23; ++i) {
    h.words(uint32_t(h.s.remote_inputs.size()), {0}, h.s.frames, -5);
    ran.push_back(h.s.step(0));
  }
  EXPECT_FALSE(ran[0]);
  for (int i = 1; i <= 20; ++i) EXPECT_TRUE(ran[size_t(i)]) << i;
  EXPECT_FALSE(ran[21]);
  EXPECT_EQ(h.s.stats.sync_waits, 2u);
  EXPECT_DOUBLE_EQ(h.s.stats.ahead_frames, 2.5);
  EXPECT_EQ(h.s.stats.ahead, 3);  // halves away from zero

  Config loose;
  loose.use_threshold = false;  // a threshold of one frame
  RunningHost k(loose);
  k.words(0, {0}, 0, -2);
  EXPECT_FALSE(k.s.step(0));
}

TEST(Stepping, PingAndJitterSamples) {
  RunningHost h;
  auto sample = [&](double at, uint32_t echo, uint16_t since) {
    h.t = at;
    Inputs in;
    in.received = uint32_t(h.s.local_inputs.size());
    in.now = 777;
    in.echo = echo;
    in.since = since;
    h.give(encode(value, in));
  };
  sample(10000, 9900, 20);  // 100 - 20 = 80
  EXPECT_DOUBLE_EQ(h.s.stats.ping_ms, 80);
  EXPECT_DOUBLE_EQ(h.s.stats.jitter_ms, 0);
  EXPECT_EQ(h.s.stats.pings, 1u);
  sample(11000, 10900, 0);  // 100
  EXPECT_DOUBLE_EQ(h.s.stats.ping_ms, 82);
  EXPECT_DOUBLE_EQ(h.s.stats.jitter_ms, 2);
  sample(20000, 14000, 0);   // 6000: too long
  sample(21000, 20990, 20);  // negative
  EXPECT_DOUBLE_EQ(h.s.stats.ping_ms, 82);
  EXPECT_EQ(h.s.stats.pings, 2u);
  // The peer's clock comes back as the echo, with the time since.
  h.t += 12;
  h.s.poll(h.t);
  h.s.step(0);
  const Inputs back = h.last_sent();
  EXPECT_EQ(back.echo, 777u);
  EXPECT_EQ(back.since, 12);
  EXPECT_EQ(h.s.lockstep_delay(), int(std::ceil(41 / 17.38400004450304)) + 1);
}

TEST(Stepping, WantedRoomAndAcknowledgements) {
  RunningHost h;
  h.s.poll(h.t += 50);  // the host's first words go out
  Inputs in;
  in.received = 1;
  in.room = 3;
  h.give(encode(value, in));
  EXPECT_EQ(h.s.stats.peer_room, 3);
  std::vector<uint8_t> cut = encode(value, in);
  in.room = 255;
  h.give(encode(value, in));
  EXPECT_EQ(h.s.stats.peer_room, -1);
  cut.pop_back();
  h.give(cut);  // no room byte: kept as it was
  EXPECT_EQ(h.s.stats.peer_room, -1);
  // A packet cut inside its hash field: nothing of it is used.
  Inputs hashed;
  hashed.received = 2;
  hashed.hash_frame = 0;
  hashed.hash = 5;
  std::vector<uint8_t> short_packet = encode(value, hashed);
  short_packet.resize(13 + 26);
  h.give(short_packet);
  EXPECT_TRUE(h.s.remote_hashes.empty());
  h.s.wanted_room = 2;
  h.s.step(0);
  EXPECT_EQ(h.last_sent().first, 1u);  // acknowledged words are not repeated
  EXPECT_EQ(h.last_sent().room, 2);
}

// The count of this side's words the peer says it holds is bounded by the
// words sent: a forged or damaged count past them must not stop the words
// the peer never had. Here the peer sends its own words but acknowledges
// none, so the host holds more than one packet carries (240).
TEST(Stepping, AcknowledgementsPastTheWordsSentAreBounded) {
  RunningHost h;
  Inputs in;
  in.received = 0;
  in.first = 0;
  for (uint32_t f = 0; f < 300; ++f) {
    in.first = uint32_t(h.s.remote_inputs.size());
    in.frame = h.s.frames;
    in.words = {0};
    h.give(encode(value, in));
    ASSERT_TRUE(h.s.step(uint16_t(f))) << f;
  }
  ASSERT_EQ(h.s.local_inputs.size(), 302u);
  Inputs sent = h.last_sent();
  ASSERT_EQ(sent.first, 0u);
  ASSERT_EQ(sent.words.size(), 240u);  // words 240 and on were never sent
  Inputs forged = in;
  forged.received = 100000;
  forged.words.clear();
  h.give(encode(value, forged));
  h.s.step(0);
  sent = h.last_sent();
  EXPECT_EQ(sent.first, 240u) << "the words never sent are sent";
  EXPECT_FALSE(sent.words.empty());
}

TEST(Stepping, AHashThePeerNeverMadeStays) {
  RunningHost h;
  Inputs in;
  in.received = 2;
  in.hash_frame = 77;  // not a frame this side hashes
  in.hash = 1;
  h.give(encode(value, in));
  for (int i = 0; i < 6; ++i) {
    h.words(uint32_t(h.s.remote_inputs.size()), {0});
    h.s.step(0);
  }
  EXPECT_EQ(h.s.state, Session::running);
  EXPECT_EQ(h.s.remote_hashes.count(77), 1u);
  EXPECT_EQ(h.s.local_hashes.count(0), 1u);  // the state before frame 0, in four steps
}

// Two sessions over a lossy, jittery wire: whatever was guessed and rolled
// back, every frame ends as a lockstep run of the words both sides used.
TEST(Stepping, LossyMatchEqualsLockstep) {
  for (uint32_t seed : {11u, 12u, 13u}) {
    Config c;
    toy::Pair p({40, 60, 0.1}, {25, 45, 0.15}, seed, c, toy::pattern_blob(5000));
    ASSERT_TRUE(p.connect(15000));
    auto word = [](int side, uint64_t n) -> uint16_t {
      if (n >= 600) return uint16_t(side + 1);  // a quiet end, so the last guesses hold
      return uint16_t((n / (side ? 7 : 5) * 0x1357 + uint64_t(side) * 0x10) & 0x3FF);
    };
    p.play(600 * 17.384 + 3000, word);
    ASSERT_EQ(p.host.state, Session::running) << seed;
    ASSERT_EQ(p.guest.state, Session::running) << seed;
    EXPECT_GT(p.host.stats.rollbacks + p.guest.stats.rollbacks, 10u) << seed;
    EXPECT_GT(p.wire.dropped, 0u);
    const size_t n = std::min<size_t>(p.host.confirmed(), p.guest.confirmed());
    ASSERT_GT(n, 600u);
    for (size_t f = 0; f < n; ++f) {
      ASSERT_EQ(p.host.remote_inputs[f], p.guest.local_inputs[f]) << f;
      ASSERT_EQ(p.guest.remote_inputs[f], p.host.local_inputs[f]) << f;
    }
    const uint64_t want = toy::reference(p.blob, p.host.local_inputs, p.guest.local_inputs, n - 5);
    EXPECT_EQ(p.host_game.after[uint32_t(n - 6)], want) << seed;
    EXPECT_EQ(p.guest_game.after[uint32_t(n - 6)], want) << seed;
    for (uint32_t f = 0; f + 6 < n; f += 37)
      ASSERT_EQ(p.host_game.after[f], p.guest_game.after[f]) << "frame " << f << " seed " << seed;
    // The hashes were compared (the instance bytes differ but are skipped).
    EXPECT_GE(p.host.local_hashes.size(), 5u);
    EXPECT_GE(p.guest.local_hashes.size(), 5u);
  }
}

TEST(Stepping, ForcedDesyncEndsTheMatch) {
  toy::Pair p({20, 5, 0}, {20, 5, 0}, 21, Config{}, {});
  ASSERT_TRUE(p.connect(5000));
  p.guest_game.drift_from = 300;  // the state before frame 301 differs: the hash of 360 tells
  p.play(20000, [](int, uint64_t n) { return uint16_t(n & 0xF); });
  // The side that holds both hashes first ends; the other ends out of step
  // too within the wire's time (by the hash, or told by the quits).
  Session& found = p.host.end == Session::out_of_step ? p.host : p.guest;
  Session& other = &found == &p.host ? p.guest : p.host;
  ASSERT_EQ(found.end, Session::out_of_step);
  EXPECT_EQ(toy::drain(found).back().text, "The match went out of step (a desync) at frame 360.");
  for (int i = 0; i < 100 && other.state != Session::ended; ++i) p.tick(1);
  EXPECT_EQ(other.end, Session::out_of_step);
  EXPECT_NE(toy::drain(other).back().text.find("out of step"), std::string::npos);
  // A second cause changes nothing.
  found.quit(0);
  EXPECT_EQ(found.end, Session::out_of_step);
  EXPECT_TRUE(toy::drain(found).empty());
}

// A side that finds the desync with the peer's hash already in hand (so
// the peer never gets this side's hash of that frame) tells the peer with
// three quits; the peer ends out of step at once.
TEST(Stepping, ADesyncFoundHereIsToldToThePeer) {
  RunningHost h;
  Inputs in;
  in.received = 0;
  in.hash_frame = 0;
  in.hash = 0x1234;  // the guest's hash of frame 0, before the host made its own
  in.first = 0;
  in.words = {0, 0, 0, 0, 0, 0};
  h.give(encode(value, in));
  for (int i = 0; i < 8 && h.s.state == Session::running; ++i) h.s.step(0);
  ASSERT_EQ(h.s.end, Session::out_of_step);
  EXPECT_EQ(toy::drain(h.s).back().text, "The match went out of step (a desync) at frame 0.");
  const auto quits = h.link.of(p_quit);
  ASSERT_EQ(quits.size(), 3u);
  Quit q;
  ASSERT_TRUE(decode(quits[0].data() + 13, quits[0].size() - 13, q));
  EXPECT_EQ(q.reason, Session::quit_out_of_step);

  RunningHost told;
  told.give(encode(value, Quit{Session::quit_out_of_step, true}));
  EXPECT_EQ(told.s.end, Session::out_of_step);
  EXPECT_EQ(toy::drain(told.s).back().text, "The match went out of step (a desync) on your opponent's side.");
  EXPECT_TRUE(told.link.of(p_quit).empty()) << "nothing sent back";
}

TEST(Stepping, ImpossibleRollbackEnds) {
  // A load that fails: the ring slot doesn't hold a state of this game.
  struct failing : toy::Game {
    bool load(const std::vector<uint8_t>&) override { return false; }
  };
  ScriptLink link;
  failing g;
  Session s(link, g, toy::identity("H"), Config{}, true, {});
  Hello hello;
  hello.game = "zk2";
  hello.version = "v0.1.16";
  hello.content_hash = 0xC0FFEE;
  link.inbox.push_back(encode(value, hello));
  s.poll(1);
  Welcome w;
  const auto wp = link.of(p_welcome).at(0);
  decode(wp.data() + 13, wp.size() - 13, w);
  link.inbox.push_back(encode(value, Ready{w.token}));
  s.poll(2);
  ASSERT_EQ(s.state, Session::running);
  for (int i = 0; i < 3; ++i) s.step(1);
  Inputs in;
  in.words = {7};
  link.inbox.push_back(encode(value, in));
  s.poll(3);
  EXPECT_FALSE(s.step(1));
  EXPECT_EQ(s.end, Session::out_of_step);
  EXPECT_EQ(toy::drain(s).back().text, "The game couldn't go back to a frame (rollback).");
  // The peer is told that the match went out of step.
  const auto quits = link.of(p_quit);
  ASSERT_EQ(quits.size(), 3u);
  Quit q;
  ASSERT_TRUE(decode(quits[0].data() + 13, quits[0].size() - 13, q));
  EXPECT_EQ(q.reason, Session::quit_out_of_step);
}
