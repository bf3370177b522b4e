// The session's connection: handshake, refusals, chunks, time-outs, events.
#include <gtest/gtest.h>

#include <random>

#include "net/zknet/packets.h"
#include "net/zknet/session.h"
#include "net/zknet/session_fuzz.h"
#include "net/zknet/toy_game.h"

using namespace zknet;
using toy::ScriptLink;

namespace {

constexpr uint64_t guest_value = 0x7777;

std::vector<uint8_t> hello_packet(uint64_t value, const Identity& id) {
  Hello h;
  h.game = id.game;
  h.version = id.version;
  h.content_hash = id.content_hash;
  h.name = id.name;
  h.extra = id.extra;
  return encode(value, h);
}

template <typename T>
T body(const std::vector<uint8_t>& packet) {
  T out;
  EXPECT_TRUE(decode(packet.data() + packet_header_bytes, packet.size() - packet_header_bytes, out));
  return out;
}

Identity with_test(Identity id, const std::string& test) {
  id.test = test;
  return id;
}

// A host over a scripted link.
struct ScriptHost {
  ScriptLink link;
  toy::Game game;
  Session s;
  double t = 1000;
  ScriptHost(const Config& c = Config{}, std::vector<uint8_t> blob = {}, const std::string& test = "")
      : s(link, game, with_test(toy::identity("HOST"), test), c, true, std::move(blob)) {}
  void give(const std::vector<uint8_t>& p, double dt = 1) {
    link.inbox.push_back(p);
    t += dt;
    s.poll(t);
  }
  uint64_t token() const { return body<Welcome>(link.of(p_welcome).at(0)).token; }
};

struct ScriptGuest {
  ScriptLink link;
  toy::Game game;
  Session s;
  double t = 1000;
  explicit ScriptGuest(const Config& c = Config{}, const std::string& test = "")
      : s(link, game, with_test(toy::identity("GUEST"), test), c, false, {}) {}
  uint64_t value() {
    if (link.of(p_hello).empty()) s.poll(t += 100);
    return packet_session(link.of(p_hello).at(0).data());
  }
  void give(const std::vector<uint8_t>& p, double dt = 1) {
    link.inbox.push_back(p);
    t += dt;
    s.poll(t);
  }
};

}  // namespace

TEST(SessionHandshake, BlobSizesOverTheWire) {
  for (size_t n : {size_t(0), size_t(1024), size_t(1025), size_t(16518), size_t(4194304)}) {
    toy::Pair p({30, 0, 0}, {30, 0, 0}, 1, Config{}, toy::pattern_blob(n));
    ASSERT_TRUE(p.connect(15000)) << n;
    EXPECT_EQ(p.guest_game.blob, p.blob) << n;
    EXPECT_EQ(p.host_game.blob, p.blob) << n;
    const auto he = toy::drain(p.host), ge = toy::drain(p.guest);
    ASSERT_EQ(he.size(), 1u);
    EXPECT_EQ(he[0].kind, 0);
    EXPECT_EQ(he[0].text, "GUEST");
    ASSERT_EQ(ge.size(), 1u);
    EXPECT_EQ(ge[0].text, "HOST");
    EXPECT_EQ(p.host.local_inputs.size(), 2u);  // the delay's zero words
  }
}

TEST(SessionHandshake, LossJitterAndReordering) {
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    toy::Pair p({40, 80, 0.2}, {40, 80, 0.2}, seed, Config{}, toy::pattern_blob(16518));
    ASSERT_TRUE(p.connect(15000)) << seed;
    EXPECT_EQ(p.guest_game.blob, p.blob) << seed;
    EXPECT_GT(p.wire.dropped, 0u);
  }
}

TEST(SessionHandshake, NamesAndExtrasAreCleaned) {
  SimWire wire({10, 0, 0}, {10, 0, 0}, 3);
  toy::Game hg, gg;
  Identity hi = toy::identity(""), gi = toy::identity("A\tVERY LONG NAME");
  gi.extra = std::string(40, 'x') + "\x01";
  gi.test = "\x01" + std::string(40, 't');
  hi.test = "KO1@0-1";
  Session host(wire.a(), hg, hi, Config{}, true, {});
  Session guest(wire.b(), gg, gi, Config{}, false, {});
  std::string guest_log;
  guest.log = [&](const std::string& line) { guest_log += line + "\n"; };
  // Both polled every millisecond until the host runs (at most 3 s).
  const auto connect = [](SimWire& w, Session& h, Session& g) {
    for (double t = 1; t < 3000 && h.state != Session::running; ++t) {
      w.now = t;
      h.poll(t);
      g.poll(t);
    }
  };
  connect(wire, host, guest);
  ASSERT_EQ(host.state, Session::running);
  EXPECT_EQ(host.peer_name, "AVERY LONG");
  EXPECT_EQ(host.peer_extra, std::string(32, 'x'));
  EXPECT_EQ(hg.extra, std::string(32, 'x'));
  // The guest's own test text is kept to 32 as well; the host tells its own.
  EXPECT_EQ(hg.tests.guest, std::string(32, 't'));
  EXPECT_EQ(gg.tests.host, "KO1@0-1");
  EXPECT_FALSE(hg.tests.on || gg.tests.on);
  EXPECT_EQ(guest.peer_name, "PLAYER 1");  // the host sent an empty name
  EXPECT_NE(guest_log.find("the host answered (PLAYER 1): "), std::string::npos) << guest_log;

  // A guest without a name is PLAYER 2, in the host's log too.
  SimWire wire2({10, 0, 0}, {10, 0, 0}, 4);
  toy::Game hg2, gg2;
  Session host2(wire2.a(), hg2, toy::identity("HOST"), Config{}, true, {});
  Session guest2(wire2.b(), gg2, toy::identity(""), Config{}, false, {});
  std::string host_log;
  host2.log = [&](const std::string& line) { host_log += line + "\n"; };
  connect(wire2, host2, guest2);
  EXPECT_EQ(host2.peer_name, "PLAYER 2");
  EXPECT_NE(host_log.find("a player's hello: PLAYER 2; sending the settings\n"), std::string::npos) << host_log;
}

// The host decides the test switches from its own text and the raw one of
// the guest's hello: they run only when both are whole (the toy's "T1" and
// "T2"), and its welcome says so. Its `test` field (the one an older guest
// reads) holds the host's text only when they run.
TEST(SessionHandshake, TheHostDecidesTheTestSwitches) {
  const struct {
    const char* what;
    const char* own;
    std::string hello;  // the hello's test field
    bool older, cut;    // no test field at all; the field's last byte gone
    bool on;
  } cases[] = {
      {"both whole", "T1", "T2", false, false, true},
      {"the host's alone", "T1", "", false, false, false},
      {"the guest's alone", "", "T2", false, false, false},
      {"the older hello", "T1", "", true, false, false},
      {"the guest's cut", "T1", "T2", false, true, false},
      {"a control byte before", "T1", "\x01T2", false, false, false},
      {"a control byte after", "T1", "T2\x7f", false, false, false},
      {"a byte more", "T1", "T22", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptHost h(Config{}, {}, c.own);
    Hello hello = body<Hello>(hello_packet(guest_value, toy::identity("GUEST")));
    if (!c.older) {
      hello.test = c.hello;
      hello.extra = "X";  // the test text written after it
    }
    std::vector<uint8_t> p = encode(guest_value, hello);
    if (c.cut) p.pop_back();
    h.give(p);
    ASSERT_EQ(h.link.of(p_welcome).size(), 1u);
    const Welcome w = body<Welcome>(h.link.of(p_welcome)[0]);
    EXPECT_TRUE(w.decided && !w.cut);
    EXPECT_EQ(w.test, c.on ? c.own : "");
    EXPECT_EQ(w.host_test, c.own);
    EXPECT_EQ(w.guest_test, c.on ? c.hello : "");
    h.give(encode(guest_value, Ready{w.token}));
    ASSERT_EQ(h.game.begins, 1);
    EXPECT_EQ(h.game.tests.on, c.on);
    EXPECT_EQ(h.game.tests.host, c.own);
  }
}

// The guest runs what the welcome says and nothing else: a decision cut
// short or with a text that isn't whole is dropped (the next welcome is
// taken); an older host's welcome, without a decision, runs the switches
// when its text and this copy's are both whole, as that host does.
TEST(SessionHandshake, TheGuestRunsTheHostsDecision) {
  const auto welcome = [](const std::string& test, bool decided, const std::string& host, const std::string& guest) {
    Welcome w{"H", 0, 0, 7, "", test};
    w.decided = decided;
    w.host_test = host;
    w.guest_test = guest;
    return w;
  };
  const struct {
    const char* what;
    Welcome w;
    size_t cut;   // bytes taken off the end
    bool taken;   // else dropped
    Tests tests;  // what the guest runs
  } cases[] = {
      {"on", welcome("T1", true, "T1", "T2"), 0, true, {true, "T1", "T2"}},
      {"on, as the host took this copy's", welcome("T1", true, "T1", "T1"), 0, true, {true, "T1", "T1"}},
      {"off", welcome("", true, "T1", ""), 0, true, {false, "T1", ""}},
      {"off, the older guests' field says on", welcome("T1", true, "T1", ""), 0, true, {false, "T1", ""}},
      {"off, no switch on the host", welcome("", true, "", ""), 0, true, {false, "", ""}},
      {"the guest's text damaged", welcome("T1", true, "T1", "T2\x01"), 0, false, {}},
      {"the host's text damaged", welcome("T1", true, "\x01T1", "T2"), 0, false, {}},
      {"on without the host's text", welcome("", true, "", "T2"), 0, false, {}},
      {"the decision cut short", welcome("T1", true, "T1", "T2"), 1, false, {}},
      {"the test field cut short", welcome("T1", false, "", ""), 1, false, {}},
      {"an older host's, both with the switch", welcome("T1", false, "", ""), 0, true, {true, "T1", "T2"}},
      {"an older host's without one", welcome("", false, "", ""), 0, true, {false, "", "T2"}},
      {"an older host's, damaged", welcome("T1\x01", false, "", ""), 0, true, {false, "T1\x01", "T2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptGuest g(Config{}, "T2");
    const uint64_t v = g.value();
    std::vector<uint8_t> p = encode(v, c.w);
    p.resize(p.size() - c.cut);
    g.give(p);
    ASSERT_EQ(g.game.begins, c.taken ? 1 : 0);
    if (!c.taken) {
      g.give(encode(v, welcome("", true, "T1", "")));  // the next one, whole
      ASSERT_EQ(g.game.begins, 1);
      EXPECT_FALSE(g.game.tests.on);
      continue;
    }
    EXPECT_EQ(g.game.tests.on, c.tests.on);
    EXPECT_EQ(g.game.tests.host, c.tests.host);
    EXPECT_EQ(g.game.tests.guest, c.tests.guest);
  }
}

TEST(SessionHandshake, RefusalsEndBothSides) {
  struct refusal_case {
    const char* what;
    Identity guest;
    const char* host_message;
    const char* guest_message;
  };
  Identity other_version = toy::identity("G"), other_game = toy::identity("G"), other_rom = toy::identity("G");
  other_version.version = "v0.1.17 (beta)";
  other_game.game = "zk3";
  other_rom.content_hash = 1;
  const refusal_case cases[] = {
      {"version", other_version, "Your opponent has v0.1.17beta, you have v0.1.16: you both need the same version.",
       "The host has v0.1.16, you have v0.1.17 (beta): you both need the same version."},
      {"game", other_game, "Your opponent is playing another game.", "The host is playing another game."},
      {"content", other_rom, "Your game files (the ROM) aren't the same as your opponent's.",
       "Your game files (the ROM) aren't the same as the host's."},
  };
  for (const auto& c : cases) {
    SimWire wire({20, 0, 0}, {20, 0, 0}, 9);
    toy::Game hg, gg;
    Config lobby;
    lobby.session_id = 0xABCDEF;  // paired by a lobby: a refusal is final
    Session host(wire.a(), hg, toy::identity("H"), lobby, true, {});
    Session guest(wire.b(), gg, c.guest, lobby, false, {});
    for (double t = 1; t < 3000 && (host.state != Session::ended || guest.state != Session::ended); ++t) {
      wire.now = t;
      host.poll(t);
      guest.poll(t);
    }
    EXPECT_EQ(host.end, Session::refused) << c.what;
    EXPECT_EQ(guest.end, Session::refused) << c.what;
    const auto he = toy::drain(host), ge = toy::drain(guest);
    ASSERT_FALSE(he.empty());
    ASSERT_FALSE(ge.empty());
    EXPECT_EQ(he.back().text, c.host_message) << c.what;
    EXPECT_EQ(ge.back().text, c.guest_message) << c.what;
  }
  // Other reasons, and a refusal without its version text.
  ScriptGuest g;
  const uint64_t v = g.value();
  std::vector<uint8_t> bare = packet_head(p_refusal, v);
  put_u8(bare, 9);
  g.give(bare);
  EXPECT_EQ(g.s.state, Session::handshake);
  g.give(encode(v, Refusal{9, "v9"}));
  EXPECT_EQ(g.s.end, Session::refused);
  EXPECT_EQ(toy::drain(g.s).back().text, "The host couldn't take you.");
}

TEST(SessionHandshake, AStrayHelloDoesNotEndAnOpenHost) {
  ScriptHost h;
  Identity wrong = toy::identity("STRAY");
  wrong.version = "v9.9.9";
  h.give(hello_packet(0x1234, wrong));
  ASSERT_EQ(h.link.of(p_refusal).size(), 2u);
  EXPECT_EQ(packet_session(h.link.of(p_refusal)[0].data()), 0x1234u);
  EXPECT_EQ(body<Refusal>(h.link.of(p_refusal)[0]).reason, 1);
  EXPECT_EQ(h.s.state, Session::handshake);
  EXPECT_EQ(h.link.locks, 0);
  const std::vector<Session::Event> told = toy::drain(h.s);
  ASSERT_EQ(told.size(), 1u) << "the owner hears why";
  EXPECT_EQ(told[0].kind, 4);
  EXPECT_EQ(told[0].text.rfind("Your opponent has v9.9.9, you have ", 0), 0u) << told[0].text;

  // The right player still gets in.
  h.give(hello_packet(guest_value, toy::identity("GUEST")));
  EXPECT_EQ(h.link.locks, 1);
  EXPECT_EQ(h.s.peer_name, "GUEST");
  ASSERT_EQ(h.link.of(p_welcome).size(), 1u);
  EXPECT_EQ(packet_session(h.link.of(p_welcome)[0].data()), guest_value);
  // From now on only that session value is heard.
  h.give(hello_packet(0x1234, wrong));
  EXPECT_EQ(h.link.of(p_refusal).size(), 2u);
  EXPECT_EQ(h.s.state, Session::handshake);
}

// A flood of wrong hellos from three senders for 21 s: each sender is
// answered (two refusals) and said at most once a second, and what is held
// back is counted in a line every 10 s; a sender whose refusal was lost is
// answered again a second later, and the right player still gets in.
TEST(SessionHandshake, AFloodOfWrongHellosIsAnsweredAndSaidWithinBounds) {
  ScriptHost h;
  std::vector<std::string> said;
  h.s.log = [&](const std::string& line) { said.push_back(line); };
  Identity wrong = toy::identity("STRAY");
  wrong.version = "v9.9.9";
  const std::string senders[3] = {"10.0.0.1", "10.0.0.2", "10.0.0.3"};
  uint64_t forged = 0;
  for (int pass = 0; pass < 2100; ++pass) {  // every 10 ms for 21 s, 64 hellos
    for (int k = 0; k < 64; ++k) {
      h.link.inbox.push_back(hello_packet(0x1000 + forged++, wrong));
      h.link.inbox_from.push_back(senders[k % 3]);
    }
    h.s.poll(h.t += 10);
  }
  const size_t refusals = h.link.of(p_refusal).size();
  EXPECT_LE(refusals, 2u * 3 * 22) << "at most once a second per sender";
  EXPECT_GE(refusals, 2u * 3 * 20);
  size_t turned = 0, counted = 0;
  for (const std::string& line : said) {
    turned += line.rfind("a hello turned away (", 0) == 0;
    counted += line.find(" more hellos turned away in 10 s, not answered") != std::string::npos;
  }
  EXPECT_EQ(turned * 2, refusals);
  EXPECT_EQ(counted, 2u);
  EXPECT_EQ(said.size(), turned + counted);
  EXPECT_EQ(h.s.state, Session::handshake);

  // One sender alone: answered, held back within its second, answered again after it.
  const size_t before = h.link.of(p_refusal).size();
  for (double dt : {2000.0, 500.0, 500.0}) {
    h.link.inbox_from.push_back("10.0.0.9");
    h.give(hello_packet(0x9999, wrong), dt);
  }
  EXPECT_EQ(h.link.of(p_refusal).size(), before + 4);

  h.link.inbox_from.push_back("10.0.0.5");
  h.give(hello_packet(guest_value, toy::identity("GUEST")));
  EXPECT_EQ(h.s.peer_name, "GUEST");
  EXPECT_EQ(h.link.locks, 1);
}

TEST(SessionHandshake, SessionValuesAHostTakes) {
  ScriptHost open;
  open.give(encode(5, Ack{0, 0}));  // not a hello: not heard at all
  EXPECT_EQ(open.link.accepts, 0);
  open.give(hello_packet(0x5555, toy::identity("A")));
  EXPECT_EQ(open.link.accepts, 1);
  EXPECT_EQ(open.s.peer_name, "A");

  Config paired;
  paired.session_id = 0x9999;
  ScriptHost lobby(paired);
  lobby.give(hello_packet(0x5555, toy::identity("A")));
  EXPECT_EQ(lobby.link.accepts, 0);
  EXPECT_TRUE(lobby.s.peer_name.empty());
  lobby.give(hello_packet(0x9999, toy::identity("B")));
  EXPECT_EQ(lobby.s.peer_name, "B");
}

TEST(SessionHandshake, WelcomesRepeatAtMostEvery100msAndTenTimes) {
  ScriptHost h({}, toy::pattern_blob(3000));
  const std::vector<uint8_t> hello = hello_packet(guest_value, toy::identity("G"));
  h.give(hello, 0);
  EXPECT_EQ(h.link.of(p_welcome).size(), 1u);
  h.give(hello, 50);  // too soon
  EXPECT_EQ(h.link.of(p_welcome).size(), 1u);
  for (int i = 0; i < 20; ++i) h.give(hello, 100);
  EXPECT_EQ(h.link.of(p_welcome).size(), 10u);
  const Welcome w = body<Welcome>(h.link.of(p_welcome)[0]);
  EXPECT_EQ(w.blob_bytes, 3000u);
  EXPECT_EQ(w.chunks, 3u);
  EXPECT_EQ(w.name, "HOST");

  // Once the first ack has come, no more welcomes; the chunks go instead.
  ScriptHost k({}, toy::pattern_blob(3000));
  k.give(hello, 0);
  k.give(encode(guest_value, Ack{0, k.token()}));
  ASSERT_EQ(k.link.of(p_chunk).size(), 3u);
  const Chunk last = body<Chunk>(k.link.of(p_chunk)[2]);
  EXPECT_EQ(last.index, 2u);
  EXPECT_EQ(last.length, 3000 - 2048);
  for (int i = 0; i < 5; ++i) k.give(hello, 300);
  EXPECT_EQ(k.link.of(p_welcome).size(), 1u);
  // An ack with another token does nothing.
  const size_t chunks = k.link.of(p_chunk).size();
  k.give(encode(guest_value, Ack{1, k.token() + 1}), 0);
  EXPECT_EQ(k.link.of(p_chunk).size(), chunks);
}

TEST(SessionHandshake, ChunkWindowsFollowTheAcks) {
  ScriptHost h({}, toy::pattern_blob(100 * 1024));
  h.give(hello_packet(guest_value, toy::identity("G")), 0);
  const uint64_t token = h.token();
  auto indices = [&] {
    std::vector<uint32_t> v;
    for (const auto& p : h.link.of(p_chunk)) v.push_back(body<Chunk>(p).index);
    return v;
  };
  h.give(encode(guest_value, Ack{0, token}), 0);
  EXPECT_EQ(indices().size(), 32u);
  h.link.sent.clear();
  h.give(encode(guest_value, Ack{10, token}), 0);  // only the new part of the window
  auto got = indices();
  ASSERT_EQ(got.size(), 10u);
  EXPECT_EQ(got.front(), 32u);
  EXPECT_EQ(got.back(), 41u);
  h.link.sent.clear();
  h.give(encode(guest_value, Ack{5, token}), 100);  // behind: nothing
  EXPECT_TRUE(indices().empty());
  h.give(encode(guest_value, Ack{101, token}), 0);  // past K: nothing
  EXPECT_TRUE(indices().empty());
  // The window again after max(2 x ping, 300) ms of no progress.
  h.t += 300;
  h.s.poll(h.t);
  got = indices();
  ASSERT_EQ(got.size(), 32u);
  EXPECT_EQ(got.front(), 10u);
}

TEST(SessionHandshake, GuestChunkChecks) {
  ScriptGuest g;
  const uint64_t v = g.value();
  const std::vector<uint8_t> blob = toy::pattern_blob(4 * 1024 + 10);  // K = 5
  g.give(encode(v, Welcome{"H", uint32_t(blob.size()), 5, 0x42, "", ""}));
  ASSERT_EQ(g.link.of(p_ack).size(), 1u);
  EXPECT_EQ(body<Ack>(g.link.of(p_ack)[0]).token, 0x42u);
  // Chunks are cut from a padded copy: the one "past N" reads beyond the blob.
  std::vector<uint8_t> padded = blob;
  padded.resize(blob.size() + 1024);
  auto chunk = [&](uint32_t i, uint16_t len) { return encode(v, Chunk{i, len, padded.data() + 1024 * i}); };
  const size_t acks = g.link.of(p_ack).size();
  g.give(chunk(5, 10));    // index K
  g.give(chunk(4, 11));    // past N
  g.give(chunk(1, 1000));  // a hole in the blob
  EXPECT_EQ(g.link.of(p_ack).size(), acks);
  g.give(chunk(0, 1024));
  g.give(chunk(1, 1024));
  g.give(chunk(3, 1024));
  EXPECT_EQ(body<Ack>(g.link.of(p_ack).back()).in_row, 2u);  // 0, 1 and 3 here: 2 in a row
  g.give(chunk(2, 1024));
  EXPECT_EQ(body<Ack>(g.link.of(p_ack).back()).in_row, 4u);
  EXPECT_EQ(g.game.begins, 0);
  g.give(chunk(4, 10));
  EXPECT_EQ(g.game.begins, 1);
  EXPECT_EQ(g.game.blob, blob);
  ASSERT_EQ(g.link.of(p_ready).size(), 1u);
  EXPECT_EQ(body<Ready>(g.link.of(p_ready)[0]).token, 0x42u);
  // The start packet, or an inputs packet when the start was lost, starts it.
  g.give(encode(v, Inputs{}));
  EXPECT_EQ(g.s.state, Session::running);
}

TEST(SessionHandshake, EmptyBlobBeginsAtOnceWithoutAcks) {
  ScriptGuest g;
  const uint64_t v = g.value();
  g.give(encode(v, Welcome{"H", 0, 0, 7, "R", ""}));
  EXPECT_EQ(g.game.begins, 1);
  EXPECT_EQ(g.game.extra, "R");
  EXPECT_TRUE(g.link.of(p_ack).empty());
  EXPECT_EQ(g.link.of(p_ready).size(), 1u);
  g.give(packet_head(p_start, v));
  EXPECT_EQ(g.s.state, Session::running);
  EXPECT_EQ(g.s.peer_name, "H");
}

TEST(SessionHandshake, WelcomesThatDoNotFit) {
  // Chunks that don't match the size: dropped, the guest keeps saying hello.
  ScriptGuest g;
  const uint64_t v = g.value();
  g.give(encode(v, Welcome{"H", 2048, 3, 1, "", ""}));
  EXPECT_TRUE(g.link.of(p_ack).empty());
  g.s.poll(g.t += 100);
  EXPECT_EQ(g.link.of(p_hello).size(), 2u);

  // More than max_blob: ends at once and says why.
  ScriptGuest big;
  const uint64_t w = big.value();
  big.give(encode(w, Welcome{"H", 4194305, 4097, 1, "", ""}));
  EXPECT_EQ(big.s.end, Session::refused);
  EXPECT_EQ(big.link.of(p_quit).size(), 3u);
  EXPECT_EQ(toy::drain(big.s).back().text,
            "The host's settings are 4194305 bytes, more than this game takes (4194304).");
}

TEST(SessionHandshake, TimeOuts) {
  // A host waits any length of time for its first hello...
  ScriptHost h;
  for (double t = 0; t < 1e6; t += 5000) h.s.poll(t);
  EXPECT_EQ(h.s.state, Session::handshake);
  // ... and from that hello on counts the handshake.
  h.t = 1e6;
  h.give(hello_packet(guest_value, toy::identity("G")), 0);
  h.s.poll(1e6 + 15000);
  EXPECT_EQ(h.s.state, Session::handshake);
  h.s.poll(1e6 + 15001);
  EXPECT_EQ(h.s.end, Session::handshake_timeout);
  EXPECT_EQ(toy::drain(h.s).back().text, "Your opponent couldn't finish connecting.");

  // A guest counts from its first poll, and again from the end of begin.
  ScriptGuest g;
  g.s.poll(0);
  g.s.poll(14000);
  g.link.inbox.push_back(encode(g.value(), Welcome{"H", 0, 0, 7, "", ""}));
  g.s.poll(14001);
  ASSERT_EQ(g.game.begins, 1);
  g.s.poll(14002);
  g.s.poll(29002);
  EXPECT_EQ(g.s.state, Session::handshake);
  g.s.poll(29003);
  EXPECT_EQ(g.s.end, Session::handshake_timeout);

  ScriptGuest lonely;
  lonely.s.poll(0);
  lonely.s.poll(15001);
  EXPECT_EQ(lonely.s.end, Session::handshake_timeout);
  EXPECT_EQ(toy::drain(lonely.s).back().text,
            "Couldn't reach the host: check the address, and that the host's game is waiting.");
}

TEST(SessionHandshake, BeginFailures) {
  toy::Pair p({20, 0, 0}, {20, 0, 0}, 5, Config{}, toy::pattern_blob(100));
  p.guest_game.begin_ok = false;
  for (int i = 0; i < 2000 && p.host.state != Session::ended; ++i) p.tick(1);
  EXPECT_EQ(p.guest.end, Session::refused);
  EXPECT_EQ(toy::drain(p.guest).back().text, "The game couldn't start from the host's settings.");
  // The host hears why, not that its opponent left.
  EXPECT_EQ(p.host.end, Session::peer_left);
  EXPECT_EQ(p.host.peer_quit, Session::quit_cannot_start);
  EXPECT_EQ(toy::drain(p.host).back().text, "Your opponent's game couldn't start from your settings.");

  ScriptHost h;
  h.game.begin_ok = false;
  h.give(hello_packet(guest_value, toy::identity("G")));
  h.give(encode(guest_value, Ready{h.token()}));
  EXPECT_EQ(h.s.end, Session::refused);
  EXPECT_EQ(toy::drain(h.s).back().text, "The game couldn't start.");
}

TEST(SessionEvents, QuitsAndEndingOnce) {
  // A quit packet ends the session in any state, also in the handshake.
  ScriptGuest g;
  const uint64_t v = g.value();
  g.give(encode(v, Quit{2, true}));
  EXPECT_EQ(g.s.end, Session::peer_left);
  EXPECT_EQ(g.s.peer_quit, 2);
  auto ev = toy::drain(g.s);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].kind, 3);
  EXPECT_EQ(ev[0].text, "Your opponent left the match.");
  // quit on an ended session sends nothing and queues nothing.
  const size_t sent = g.link.sent.size();
  g.s.quit(1);
  EXPECT_EQ(g.link.sent.size(), sent);
  EXPECT_TRUE(toy::drain(g.s).empty());
  g.give(encode(v, Quit{}));
  EXPECT_TRUE(toy::drain(g.s).empty());

  ScriptGuest q;
  q.value();
  q.s.quit(1);
  ASSERT_EQ(q.link.of(p_quit).size(), 3u);
  EXPECT_EQ(body<Quit>(q.link.of(p_quit)[0]).reason, 1);
  EXPECT_EQ(q.s.end, Session::you_left);
  EXPECT_EQ(toy::drain(q.s).back().text, "You left the match.");
}

// The host reads the guest's "couldn't start" only before the match; any
// other quit, and that one once running, is its opponent leaving, unless
// the owner has words for the quit's reason.
TEST(SessionEvents, TheHostsWordForAQuit) {
  struct quit_case {
    const char* what;
    Quit quit;
    bool running;
    const char* text;
    bool worded = false;  // the owner's quit_text: "MADE WAY" for reason 2
  };
  const char* const left = "Your opponent left the match.";
  const quit_case cases[] = {
      {"no reason", Quit{}, false, left},
      {"made way", Quit{2, true}, false, left},
      {"couldn't start", Quit{Session::quit_cannot_start, true}, false,
       "Your opponent's game couldn't start from your settings."},
      {"couldn't start, while running", Quit{Session::quit_cannot_start, true}, true, left},
      {"made way, worded by the owner", Quit{2, true}, true, "MADE WAY", true},
      {"another reason, the owner silent", Quit{1, true}, true, left, true},
  };
  for (const quit_case& c : cases) {
    ScriptHost h;
    if (c.worded) h.s.quit_text = [](uint8_t reason) { return std::string(reason == 2 ? "MADE WAY" : ""); };
    h.give(hello_packet(guest_value, toy::identity("G")));
    if (c.running) h.give(encode(guest_value, Ready{h.token()}));
    ASSERT_EQ(h.s.state, c.running ? Session::running : Session::handshake) << c.what;
    h.give(encode(guest_value, c.quit));
    EXPECT_EQ(h.s.end, Session::peer_left) << c.what;
    EXPECT_EQ(toy::drain(h.s).back().text, c.text) << c.what;
  }
}

TEST(SessionEvents, SilenceInterruptsThenLoses) {
  toy::Pair p({20, 0, 0}, {20, 0, 0}, 4, Config{}, {});
  ASSERT_TRUE(p.connect(3000));
  toy::drain(p.host);
  toy::drain(p.guest);
  p.wire.cut = true;
  for (int i = 0; i < 2500; ++i) p.tick(1);
  auto ev = toy::drain(p.guest);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].kind, 1);
  EXPECT_EQ(ev[0].text, "Connection interrupted");
  EXPECT_EQ(p.guest.quiet_left_s(), 6);
  p.wire.cut = false;
  for (int i = 0; i < 200; ++i) p.tick(1);
  ev = toy::drain(p.guest);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].kind, 2);
  EXPECT_EQ(p.guest.quiet_left_s(), 0);
  EXPECT_EQ(p.wire.cut, false);

  p.wire.cut = true;
  for (int i = 0; i < 8100; ++i) p.tick(1);
  EXPECT_EQ(p.host.end, Session::connection_lost);
  EXPECT_EQ(toy::drain(p.host).back().text, "The connection to your opponent was lost.");
  const size_t sent = p.wire.sent;
  p.tick(1000);  // ended: nothing more is read or sent
  EXPECT_EQ(p.wire.sent, sent);
}

TEST(SessionText, CleanersAndIds) {
  EXPECT_EQ(clean_text("ab\x7f\tc\xc3\xa9"
                       "d",
                       10),
            "abcd");
  EXPECT_EQ(clean_text("abcdefghijkl", 10), "abcdefghij");
  EXPECT_EQ(clean_version("v0.1.17 (beta)"), "v0.1.17beta");
  EXPECT_EQ(clean_version("()"), "another version");
  EXPECT_EQ(clean_version(std::string(50, '1')), std::string(40, '1'));
  EXPECT_NE(random_session_id(), random_session_id());
}

// Random datagrams, mostly with this session's header, into every kind of
// session (the fuzz target's rule, run briefly here).
TEST(SessionFuzz, HostileDatagrams) {
  for (int kind = 0; kind < 4; ++kind)
    EXPECT_EQ(session_fuzz::rig(kind).s->state, kind >= 2 ? Session::running : Session::handshake) << kind;
  std::mt19937 rng(2024);
  for (int i = 0; i < 3000; ++i) {
    std::vector<uint8_t> in(1 + rng() % 400);
    for (auto& b : in) b = uint8_t(rng());
    // Datagrams that look like packets of the right session: short, known types.
    for (size_t at = 1; at + 1 < in.size(); at += 2 + in[at + 1]) {
      in[at] = uint8_t(0x10 | (rng() % 10) | (rng() % 4) << 5);
      in[at + 1] = uint8_t(rng() % 64);
    }
    ASSERT_EQ(session_fuzz::run_one(in.data(), in.size()), "") << "input " << i;
  }
}
