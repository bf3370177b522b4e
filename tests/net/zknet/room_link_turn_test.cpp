// The room link against Debian's coturn on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "net/zknet/room_link.h"
#include "net/zknet/room_link_impl.h"
#include "turn_server.h"

using namespace zknet;

namespace {

double real_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct link_on_clock {
  RoomLink link;
  double offset = 0;  // the test moves the link's clock ahead
  link_on_clock(bool relay_only = false) {
    link.impl().clock = [this] { return real_ms() + offset; };
    link.allow_loopback(true);
    std::string error;
    EXPECT_TRUE(link.open(0, error)) << error;
    link.set_relay_only(relay_only);
  }
  RoomLink::Impl& s() { return link.impl(); }
  void pump() {
    std::vector<uint8_t> d;
    while (link.recv(d)) {
    }
  }
};

template <typename F>
bool pump_until(std::initializer_list<link_on_clock*> links, F done, int ms = 30000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    for (link_on_clock* l : links) l->pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::string masked(const std::string& s) { return s; }

// Receives the next session datagram, the owner taking it as the session does.
bool next_packet(link_on_clock& l, std::vector<uint8_t>& out, int ms = 10000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (l.link.recv(out)) {
      l.link.accepted();
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace

TEST(RoomLinkCoturn, PublicAddressRelayAndRefresh) {
  turn_server turn;
  ASSERT_NE(turn.port, 0) << "coturn didn't start";
  link_on_clock l;
  l.link.use_stun(turn.address());
  l.link.use_turn(turn.address(), turn.user, turn.password);
  ASSERT_TRUE(pump_until({&l}, [&] { return l.link.gathered(); }));
  EXPECT_EQ(l.link.public_address(), "127.0.0.1:" + std::to_string(l.link.local_port()));
  EXPECT_EQ(l.s().turn_state, 2) << l.link.report(masked);
  const std::string relay = l.link.relay_address();
  EXPECT_EQ(relay.rfind("127.0.0.1:", 0), 0u) << relay;
  EXPECT_NE(relay, l.link.public_address());
  EXPECT_EQ(l.s().realm, turn.realm);
  EXPECT_EQ(l.s().lifetime, 600);
  EXPECT_EQ(l.link.report(masked), "relay ready");
  EXPECT_TRUE(l.s().pending.empty()) << "every request answered";

  // Half a lifetime later the allocation is refreshed.
  l.offset = l.s().refresh_next - real_ms();
  const double asked = l.s().now();
  l.pump();
  const double pumped = l.s().now();
  // The relay's answer may already have come in that pump; if not, a retry
  // is due 20 s after the request.
  if (l.s().refresh_next <= asked + 200000) {
    EXPECT_GE(l.s().refresh_next, asked + 20000 - 1) << "asked, not answered yet";
    EXPECT_LE(l.s().refresh_next, pumped + 20000 + 1) << "asked, not answered yet";
  }
  ASSERT_TRUE(pump_until({&l}, [&] { return l.s().refresh_next > asked + 200000; }));
  EXPECT_EQ(l.s().turn_state, 2);
  EXPECT_EQ(l.link.relay_address(), relay);
}

TEST(RoomLinkCoturn, AWrongPasswordIsRefused) {
  turn_server turn;
  ASSERT_NE(turn.port, 0) << "coturn didn't start";
  link_on_clock l;
  l.link.use_turn(turn.address(), turn.user, "not the password");
  ASSERT_TRUE(pump_until({&l}, [&] { return l.link.gathered(); }));
  EXPECT_EQ(l.s().turn_state, 3);
  EXPECT_EQ(l.link.relay_address(), "");
  EXPECT_EQ(l.link.report(masked), "relay failed; the relay refused the login");
}

TEST(RoomLinkCoturn, TwoRelayOnlyLinksTalkThroughTheRelay) {
  turn_server turn;
  ASSERT_NE(turn.port, 0) << "coturn didn't start";
  link_on_clock host(true), guest(true);
  for (link_on_clock* l : {&host, &guest}) l->link.use_turn(turn.address(), turn.user, turn.password);
  ASSERT_TRUE(pump_until({&host, &guest}, [&] { return host.link.gathered() && guest.link.gathered(); }));
  ASSERT_NE(host.link.relay_address(), "") << host.link.report(masked);
  ASSERT_NE(guest.link.relay_address(), "") << guest.link.report(masked);
  EXPECT_TRUE(host.link.candidates().empty());

  host.link.set_peer(host.link.candidates(), guest.link.relay_address(), true);
  guest.link.set_peer(guest.link.candidates(), host.link.relay_address(), false);
  const std::string host_relay = host.link.relay_address(), guest_relay = guest.link.relay_address();
  ASSERT_TRUE(pump_until({&host, &guest}, [&] {
    return guest.s().stats["r " + host_relay].knocks > 0 && host.s().permit_last > 0 && guest.s().permit_last > 0;
  })) << guest.link.report(masked);
  EXPECT_NE(host.link.report(masked).find("the relay let through " + guest_relay), std::string::npos)
      << host.link.report(masked);

  // The guest's hello reaches the host through both relays.
  const std::vector<uint8_t> hello = {'Z', 'K', 'N', 'P', 'h', 'i'};
  std::vector<uint8_t> got;
  guest.link.send(hello.data(), hello.size());
  ASSERT_TRUE(next_packet(host, got));
  EXPECT_EQ(got, hello);
  host.link.lock();
  EXPECT_TRUE(host.link.via_relay());
  EXPECT_EQ(host.link.way(), "through this side's relay to " + guest_relay);

  std::vector<uint8_t> welcome(1200);
  for (size_t i = 0; i < welcome.size(); ++i) welcome[i] = uint8_t(i * 7);
  welcome[0] = 'Z', welcome[1] = 'K', welcome[2] = 'N', welcome[3] = 'P';
  host.link.send(welcome.data(), welcome.size());
  ASSERT_TRUE(next_packet(guest, got));
  EXPECT_EQ(got, welcome);
  guest.link.lock();
  EXPECT_TRUE(guest.link.via_relay());

  for (int i = 0; i < 20; ++i) {
    std::vector<uint8_t> a = {'Z', 'K', 'N', 'P', uint8_t(i)};
    guest.link.send(a.data(), a.size());
    ASSERT_TRUE(next_packet(host, got)) << i;
    EXPECT_EQ(got, a);
    a[4] = uint8_t(100 + i);
    host.link.send(a.data(), a.size());
    ASSERT_TRUE(next_packet(guest, got)) << i;
    EXPECT_EQ(got, a);
  }

  // Relay-only takes nothing that did not come through the relay.
  udp_peer stranger("127.0.0.2");
  stranger.send_to("127.0.0.1:" + std::to_string(host.link.local_port()), {'Z', 'K', 'N', 'P', 9});
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(host.link.recv(got));
  EXPECT_EQ(host.s().unexpected, 1);
}
