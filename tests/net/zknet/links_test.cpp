/*
 * Tests three kinds of datagram link. UdpLink runs over real loopback sockets, where a bound link
 * learns its peer: recv delivers a datagram, accepted makes its sender the reply address, and lock
 * then keeps to that peer. LagLink wraps another link and delays or drops what is sent; a
 * recording sink shows what gets through, and the tests move its start and due times instead of
 * waiting. SimWire joins two ends by a clock that the test sets, so its order and losses can be
 * repeated.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "net/zknet/lag_link.h"
#include "net/zknet/sim_wire.h"
#include "net/zknet/udp_link.h"
#include "support/ci.h"

using namespace zknet;

namespace {

std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Waits (a little) for a datagram: loopback delivery is immediate but not
// synchronous with sendto.
bool wait_recv(Link& l, std::vector<uint8_t>& out) {
  // Up to 400 tries 5 ms apart, so about 2 s before a missing datagram counts as a failure.
  for (int i = 0; i < 400; ++i) {
    if (l.recv(out)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Nothing arrives within a short wait.
bool stays_quiet(Link& l) {
  // Looks once, after 30 ms. A datagram that does turn up is taken off the link, so a failed check
  // also changes what the next recv sees.
  std::vector<uint8_t> out;
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  return !l.recv(out);
}

void send(Link& l, const std::string& s) { l.send(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

// A plain IPv4 socket on 127.0.0.1 that sends to a port.
struct RawSender {
  // Goes round UdpLink, so the tests can send datagrams of any size or start from a port that no
  // link knows.
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ~RawSender() { ::close(fd); }
  void to(uint16_t port, const std::vector<uint8_t>& d) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
};

struct EnvGuard {
  std::string name;
  // A null value unsets the variable and an empty one sets it to nothing; the tests tell the two
  // apart. At the end of the scope the variable is unset, whatever it held before.
  EnvGuard(const char* n, const char* v) : name(n) {
    if (v)
      ::setenv(n, v, 1);
    else
      ::unsetenv(n);
  }
  ~EnvGuard() { ::unsetenv(name.c_str()); }
};

}  // namespace

TEST(UdpLink, BoundLinkAnswersTheSenderTheSessionTook) {
  UdpLink host;
  std::string error;
  // Port 0 lets the system choose a free one, which local_port then reports.
  ASSERT_TRUE(host.bind(0, error)) << error;
  const uint16_t port = host.local_port();
  ASSERT_NE(port, 0);
  UdpLink a, b;
  ASSERT_TRUE(a.connect("127.0.0.1", port, error)) << error;
  ASSERT_TRUE(b.connect("127.0.0.1", port, error)) << error;
  EXPECT_EQ(a.peer_address(), "127.0.0.1");
  EXPECT_TRUE(a.connected);
  EXPECT_EQ(host.peer_address(), "");

  // Not a session datagram: skipped, and no reply address kept.
  std::vector<uint8_t> got = bytes("untouched");
  // Without ZKNP at its start the datagram is skipped by the unlocked host. The reply after it
  // must reach no one, as the host has no address yet.
  send(a, "HELO there");
  EXPECT_TRUE(stays_quiet(host));
  send(host, "ZKNPreply");
  EXPECT_TRUE(stays_quiet(a));
  ASSERT_FALSE(host.recv(got));
  EXPECT_EQ(got, bytes("untouched"));  // nothing waiting: left as it was

  send(a, "ZKNP from a");
  ASSERT_TRUE(wait_recv(host, got));
  EXPECT_EQ(got, bytes("ZKNP from a"));
  // Only this call makes a's address the one replies go to; receiving alone doesn't, as the
  // datagram from b below shows.
  host.accepted();
  send(host, "ZKNP to a");
  ASSERT_TRUE(wait_recv(a, got));
  EXPECT_EQ(got, bytes("ZKNP to a"));

  // A session datagram the session did not take moves nothing.
  send(b, "ZKNP from b, refused");
  ASSERT_TRUE(wait_recv(host, got));
  // There was no accepted call after b's datagram, so this still goes to a.
  send(host, "ZKNP still to a");
  ASSERT_TRUE(wait_recv(a, got));
  EXPECT_TRUE(stays_quiet(b));

  // Taken: replies go to the latest, and lock keeps to it.
  send(b, "ZKNP from b");
  ASSERT_TRUE(wait_recv(host, got));
  host.accepted();
  // From here on the host hears b alone: a's datagram is dropped although it starts with ZKNP, and
  // b's arrives although it doesn't.
  host.lock();
  EXPECT_TRUE(host.connected);
  EXPECT_EQ(host.peer_address(), "127.0.0.1");
  send(host, "ZKNP to b");
  ASSERT_TRUE(wait_recv(b, got));
  EXPECT_TRUE(stays_quiet(a));
  send(a, "ZKNP from a again");
  EXPECT_TRUE(stays_quiet(host));
  send(b, "anything from b");
  ASSERT_TRUE(wait_recv(host, got));
  EXPECT_EQ(got, bytes("anything from b"));
}

TEST(UdpLink, ConnectedLinkHearsOnlyItsPeer) {
  UdpLink host;
  std::string error;
  ASSERT_TRUE(host.bind(0, error)) << error;
  UdpLink guest;
  ASSERT_TRUE(guest.connect("127.0.0.1", host.local_port(), error)) << error;
  send(guest, "ZKNP hello");
  std::vector<uint8_t> got;
  ASSERT_TRUE(wait_recv(host, got));
  host.accepted();
  send(host, "ZKNP back");  // arrives as an IPv4-mapped address on a dual-stack socket
  ASSERT_TRUE(wait_recv(guest, got));
  EXPECT_EQ(got, bytes("ZKNP back"));

  // The right address, another port: skipped.
  RawSender other;
  other.to(guest.local_port(), bytes("ZKNP spoof"));
  EXPECT_TRUE(stays_quiet(guest));
}

TEST(UdpLink, OverIpv6Loopback) {
  UdpLink host;
  std::string error;
  ASSERT_TRUE(host.bind(0, error)) << error;
  UdpLink guest;
  // The host was bound without naming an address family and must take an IPv6 guest as well as the
  // IPv4 ones above. A machine without ::1 skips the test.
  const bool connected = guest.connect("::1", host.local_port(), error);
  ZK_SKIP_WITHOUT(connected, "an IPv6 loopback (" + error + ")");
  EXPECT_EQ(guest.peer_address(), "::1");
  send(guest, "ZKNP six");
  std::vector<uint8_t> got;
  ASSERT_TRUE(wait_recv(host, got));
  host.accepted();
  host.lock();
  EXPECT_EQ(host.peer_address(), "::1");
  send(host, "ZKNP back");
  ASSERT_TRUE(wait_recv(guest, got));
}

TEST(UdpLink, OverlongDatagramsAreDroppedNotCut) {
  UdpLink host;
  std::string error;
  ASSERT_TRUE(host.bind(0, error)) << error;
  RawSender s;
  std::vector<uint8_t> big = bytes("ZKNP");
  big.resize(3000, 0xAA);
  s.to(host.local_port(), big);
  // Sent after the long one, so getting it first shows that the 3000 bytes were dropped whole and
  // not handed over cut.
  s.to(host.local_port(), bytes("ZKNP small"));
  std::vector<uint8_t> got;
  ASSERT_TRUE(wait_recv(host, got));
  EXPECT_EQ(got, bytes("ZKNP small"));
  std::vector<uint8_t> exact = bytes("ZKNP");
  // 2048 bytes, prefix included, must still arrive in full.
  exact.resize(2048, 1);
  s.to(host.local_port(), exact);
  ASSERT_TRUE(wait_recv(host, got));
  EXPECT_EQ(got.size(), 2048u);
}

TEST(UdpLink, Failures) {
  UdpLink first;
  std::string error;
  ASSERT_TRUE(first.bind(0, error));
  UdpLink second;
  // The first link still holds this port, so the second bind must fail with the port in its
  // message.
  EXPECT_FALSE(second.bind(first.local_port(), error));
  EXPECT_EQ(
      error.rfind("Couldn't use port " + std::to_string(first.local_port()) + " (another program may have it): ", 0),
      0u)
      << error;

  UdpLink nowhere;
  EXPECT_FALSE(nowhere.connect("", 4000, error));
  // The name goes into the message as given; here it is empty, which leaves nothing before the
  // full stop.
  EXPECT_EQ(error, "Couldn't find .");
  EXPECT_FALSE(nowhere.connected);
  send(nowhere, "ZKNP nothing");  // the socket is open; nothing goes anywhere
  std::vector<uint8_t> got;
  EXPECT_FALSE(nowhere.recv(got));

  UdpLink none;  // no socket at all
  EXPECT_EQ(none.local_port(), 0);
  EXPECT_FALSE(none.recv(got));
  send(none, "x");

  const std::string lan = lan_address();
  // An empty result is accepted, for a machine without such an address; anything else must be a
  // valid IPv4 text.
  if (!lan.empty()) {
    in_addr a{};
    EXPECT_EQ(::inet_pton(AF_INET, lan.c_str(), &a), 1) << lan;
    EXPECT_NE(lan, "0.0.0.0");
  }
}

// A link that keeps what it is given.
struct Sink : Link {
  std::vector<std::vector<uint8_t>> sent;
  int locks = 0, accepts = 0;
  // Copies the bytes, as the caller's buffer need not outlive the call.
  void send(const uint8_t* d, size_t n) override { sent.emplace_back(d, d + n); }
  bool recv(std::vector<uint8_t>&) override { return false; }
  void lock() override { ++locks; }
  void accepted() override { ++accepts; }
};

TEST(LagLink, FromTheEnvironment) {
  Sink inner;
  {
    EnvGuard e("ZK3_NET_LAG", nullptr);
    EXPECT_EQ(LagLink::from_env(inner), nullptr);
  }
  {
    EnvGuard e("ZK3_NET_LAG", "");
    EXPECT_EQ(LagLink::from_env(inner), nullptr);
  }
  // The six numbers are delay, jitter, loss, period, burst delay and burst length. Missing ones
  // are 0; the x ends the reading, so the 7 after it isn't used either, and a seventh number is
  // ignored.
  struct env_case {
    const char* text;
    double n[6];
  };
  const env_case cases[] = {
      {"50", {50, 0, 0, 0, 0, 0}},
      {"30,5,0.05,10,200,1.5", {30, 5, 0.05, 10, 200, 1.5}},
      {"30, 5 ,x,7", {30, 5, 0, 0, 0, 0}},
      {"12,3,0.5,1,2,3,99", {12, 3, 0.5, 1, 2, 3}},
  };
  for (const auto& c : cases) {
    EnvGuard e("ZK3_NET_LAG", c.text);
    auto l = LagLink::from_env(inner);
    ASSERT_NE(l, nullptr) << c.text;
    EXPECT_EQ(l->delay, c.n[0]) << c.text;
    EXPECT_EQ(l->jitter, c.n[1]) << c.text;
    EXPECT_EQ(l->loss, c.n[2]) << c.text;
    EXPECT_EQ(l->period, c.n[3]) << c.text;
    EXPECT_EQ(l->burst_delay, c.n[4]) << c.text;
    EXPECT_EQ(l->burst_length, c.n[5]) << c.text;
  }
  LagLink l(inner, 30, 5, 0.05, 10, 200, 1.5);
  EXPECT_EQ(l.describe(), "(test) packets sent 30 ms late, jitter 5, 5% lost; every 10 s 200 ms for 1.5 s");
}

TEST(LagLink, LossDelayAndBursts) {
  Sink inner;
  const uint8_t d[3] = {1, 2, 3};
  // A loss of 1 drops everything at once: nothing reaches the sink and nothing is left pending.
  LagLink lossy(inner, 0, 0, 1, 0, 0, 0);
  for (int i = 0; i < 50; ++i) lossy.send(d, 3);
  EXPECT_TRUE(inner.sent.empty());
  EXPECT_TRUE(lossy.pending.empty());

  // With no loss the first number is drawn anyway.
  LagLink now(inner, 0, 0, 0, 0, 0, 0);
  now.send(d, 3);
  EXPECT_EQ(inner.sent.size(), 1u);
  uint32_t g = 12345;
  // One send moves the generator on by two steps, even with loss and jitter at 0. The sequence of
  // draws thus doesn't depend on the settings.
  for (int i = 0; i < 2; ++i) g = g * 1664525u + 1013904223u;
  EXPECT_EQ(now.generator, g);

  LagLink late(inner, 5000, 0, 0, 10, 700, 1.5);
  // Moving start back puts the link 5 s into its 10 s period, outside the burst, so the normal
  // delay of 5000 ms applies.
  late.start = late.now() - 5000;  // the middle of a period
  double t = late.now();
  late.send(d, 3);
  ASSERT_EQ(late.pending.size(), 1u);
  EXPECT_NEAR(late.pending[0].due - t, 5000, 50);
  // The burst covers 8.5 s to 10 s of the period, and this is 8.6 s in. Its 700 ms replace the
  // normal delay and aren't added to it.
  late.start = late.now() - 8600;  // the last 1.5 s of the period: the burst delay
  t = late.now();
  late.send(d, 3);
  ASSERT_EQ(late.pending.size(), 2u);
  EXPECT_NEAR(late.pending[1].due - t, 700, 50);
  // Due datagrams go in the walk's order, overtaking ones held longer.
  late.pending[0].bytes = {9};
  // A due time of 0 has passed by any reading of the clock, so flush sends this one while the
  // first stays. The sink is shared with the link before, so it already holds one datagram.
  late.pending[1].due = 0;
  late.flush();
  ASSERT_EQ(inner.sent.size(), 2u);
  EXPECT_EQ(inner.sent[1], (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(late.pending.size(), 1u);
  late.pending[0].due = 0;
  std::vector<uint8_t> out;
  late.recv(out);  // flushes too
  EXPECT_EQ(inner.sent.back(), (std::vector<uint8_t>{9}));
  late.lock();
  late.accepted();
  EXPECT_EQ(inner.locks, 1);
  EXPECT_EQ(inner.accepts, 1);
}

TEST(SimWire, OrderLossAndCut) {
  // The first three numbers are delay, jitter and loss from a to b, the next three from b to a;
  // the last is the seed.
  SimWire w({30, 0, 0}, {10, 0, 0}, 7);
  const uint8_t one[1] = {1}, two[1] = {2}, three[1] = {3};
  w.a().send(one, 1);
  w.a().send(two, 1);
  // Changes only datagrams sent from now on: the first two stay due at 30 and the third is due at
  // 10.
  w.params[0].delay = 10;
  w.a().send(three, 1);
  std::vector<uint8_t> got;
  w.now = 9;
  EXPECT_FALSE(w.b().recv(got));
  w.now = 30;
  ASSERT_TRUE(w.b().recv(got));
  EXPECT_EQ(got[0], 3);  // pushed later, arrives first
  ASSERT_TRUE(w.b().recv(got));
  EXPECT_EQ(got[0], 1);  // the same time: in the order pushed
  ASSERT_TRUE(w.b().recv(got));
  EXPECT_EQ(got[0], 2);
  EXPECT_FALSE(w.a().recv(got));
  w.b().send(one, 1);
  // b sent at 30 with a delay of 10, so it arrives at exactly 40.
  w.now = 40;
  ASSERT_TRUE(w.a().recv(got));
  EXPECT_EQ(w.sent, 4u);

  w.cut = true;
  w.a().send(one, 1);
  w.b().send(one, 1);
  // Datagrams sent over a cut wire still count as sent, and as dropped too.
  EXPECT_EQ(w.sent, 6u);
  EXPECT_EQ(w.dropped, 2u);
  w.cut = false;

  // Loss by the seed: the same seed drops the same datagrams.
  auto pattern = [](uint32_t seed) {
    SimWire s({0, 5, 0.3}, {0, 0, 0}, seed);
    std::vector<bool> kept;
    const uint8_t x[1] = {0};
    for (int i = 0; i < 200; ++i) {
      // The wire doesn't report a loss to the sender, so a change in its dropped counter tells
      // whether this datagram was kept.
      const uint64_t before = s.dropped;
      s.a().send(x, 1);
      kept.push_back(s.dropped == before);
    }
    return kept;
  };
  const auto p = pattern(3);
  EXPECT_EQ(p, pattern(3));
  const auto lost = std::count(p.begin(), p.end(), false);
  // A loss of 0.3 over 200 datagrams gives about 60; the bounds are wide, since the exact number
  // depends on the seed.
  EXPECT_GT(lost, 30);
  EXPECT_LT(lost, 100);
}
