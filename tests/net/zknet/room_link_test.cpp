// The room link against scripted servers and peers on loopback, on a clock
// of the test's own.
#include "net/zknet/room_link.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "net/zknet/room_link_impl.h"
#include "net/zknet/stun.h"
#include "net/zknet/udp_link.h"
#include "udp_peer.h"

using namespace zknet;

namespace {

// A link whose time is the number t, in milliseconds. A test moves time by adding to t, so limits
// of several seconds are checked to the millisecond without sleeping. The clock callback holds
// this object's address, so it must stay where it was built.
struct clocked_link {
  RoomLink link;
  double t = 1000000;
  clocked_link(bool open = true) {
    link.impl().clock = [this] { return t; };
    // The gathering limits count from this moment, so it must lie on the same clock as t;
    // otherwise they could pass at once or far too late.
    link.impl().gather_start = t;
    std::string error;
    if (open) {
      // Port 0 lets the system choose, so several links can be open in one test.
      EXPECT_TRUE(link.open(0, error)) << error;
    }
  }
  RoomLink::Impl& s() { return link.impl(); }
  std::string address() { return "127.0.0.1:" + std::to_string(link.local_port()); }
  // What the owner does each frame while no session reads the link.
  int pump() {
    // Calling recv also drives the link's timers: requests, knocks and refreshes go out because of
    // it, even when no packet is waiting. The packets' contents are dropped and only their number
    // is returned.
    std::vector<uint8_t> d;
    int n = 0;
    while (link.recv(d)) ++n;
    return n;
  }
};

std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A failed decode marks the test as failed but does not end it; the message is returned all the
// same.
stun::Message decoded(const std::vector<uint8_t>& d) {
  stun::Message m;
  EXPECT_TRUE(stun::Message::decode(d.data(), d.size(), m));
  return m;
}

// The requests of one type that reached the server.
std::vector<udp_peer::datagram> of_type(const std::vector<udp_peer::datagram>& all, uint16_t type) {
  // A STUN header is 20 bytes and begins with the type, high byte first. Anything shorter is
  // skipped, so the two type bytes can be read without a further check.
  std::vector<udp_peer::datagram> out;
  for (const auto& d : all)
    if (d.bytes.size() >= 20 && (d.bytes[0] << 8 | d.bytes[1]) == type) out.push_back(d);
  return out;
}

// The copied 12-byte transaction id ties an answer to its request; with another id the link would
// ignore it.
stun::Message answer_to(const stun::Message& request, uint16_t type) {
  stun::Message m;
  m.type = type;
  std::memcpy(m.tid, request.tid, 12);
  return m;
}

// Takes literal addresses only, since inet_pton resolves no names. A colon in the text picks IPv6.
stun::Address address(const char* ip, uint16_t port) {
  stun::Address a;
  a.ipv6 = std::strchr(ip, ':') != nullptr;
  ::inet_pton(a.ipv6 ? AF_INET6 : AF_INET, ip, a.bytes);
  a.port = port;
  return a;
}

void add_error(stun::Message& m, int code) {
  // STUN splits the code into hundreds and the rest, after two zero bytes: 438 becomes 4 and 38.
  const uint8_t v[4] = {0, 0, uint8_t(code / 100), uint8_t(code % 100)};
  m.add(stun::attr_error_code, v, 4);
}

void add_text(stun::Message& m, uint16_t type, const std::string& text) { m.add(type, text.data(), text.size()); }

// Puts a visible mark around what the report passes to its masking function, so the tests can see
// which parts of the text go through it.
std::string masked(const std::string& s) { return "<" + s + ">"; }

}  // namespace

TEST(RoomLinkAddresses, TextsHostsAndUsableOnes) {
  struct {
    const char* text;
    const char* normal;
  } texts[] = {{"1.2.3.4:5", "1.2.3.4:5"},
               {"[2001:db8:0:0:0:0:0:1]:3478", "[2001:db8::1]:3478"},
               {"[::ffff:10.0.0.2]:7000", "10.0.0.2:7000"},
               {"[::1]:80", "[::1]:80"},
               {"::1:80", "[::1]:80"},
               {"1.2.3.4", ""},
               {"1.2.3.4:0", ""},
               {"1.2.3.4:65536", ""},
               {"1.2.3.4:x", ""},
               {"lobby.example:80", ""},
               {"", ""}};
  // An empty result means refused. Ports run from 1 to 65535 and names are not resolved. IPv6
  // comes out shortened and in brackets, an IPv4 address inside IPv6 comes out as IPv4, and
  // without brackets the last colon starts the port, so "::1:80" is port 80.
  for (const auto& c : texts) EXPECT_EQ(normalize_address(c.text), c.normal) << c.text;
  EXPECT_EQ(host_of("[fe80::1]:5"), "fe80::1");
  EXPECT_EQ(host_of("1.2.3.4:5"), "1.2.3.4");
  // A text without a port is given back whole.
  EXPECT_EQ(host_of("name"), "name");

  for (const char* h :
       {"10.1.2.3", "172.16.0.1", "172.31.255.255", "192.168.1.20", "169.254.9.9", "fd00::1", "FE80::1", "fc12::"})
    EXPECT_TRUE(is_private(h)) << h;
  // Addresses just outside the ranges: 172.16 to 172.31 are private, 172.15 and 172.32 are not.
  // Loopback does not count as private either.
  for (const char* h : {"11.0.0.1", "172.32.0.1", "172.15.0.1", "192.169.0.1", "127.0.0.1", "2001:db8::1", "::1"})
    EXPECT_FALSE(is_private(h)) << h;

  struct {
    const char* text;
    bool plain, with_loopback;
  } cases[] = {
      {"203.0.113.9:7700", true, true},   {"127.0.0.1:7700", false, true},  {"0.1.2.3:7700", false, false},
      {"224.0.0.1:7700", false, false},   {"10.0.0.1:0", false, false},     {"[ff02::1]:7700", false, false},
      {"[::]:7700", false, false},        {"[::1]:7700", false, true},      {"[::ffff:1.2.3.4]:7700", false, false},
      {"[2001:db8::1]:7700", true, true}, {"1.2.3.256:7700", false, false}, {":7700", false, false},
      {"223.255.255.255:1", true, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(usable(c.text, false), c.plain) << c.text;
    EXPECT_EQ(usable(c.text, true), c.with_loopback) << c.text;
  }
}

TEST(RoomLinkGathering, WithoutServersAtOnce) {
  clocked_link l;
  // With no STUN server and no relay set there is nothing to wait for.
  EXPECT_TRUE(l.link.gathered());
  const std::string lan = lan_address();
  std::vector<std::string> want;
  // A machine without a network gives no local address, and then the list is expected to be empty.
  if (!lan.empty()) want.push_back(lan + ":" + std::to_string(l.link.local_port()));
  EXPECT_EQ(l.link.candidates(), want) << "only the local address";
  // Written straight into the state in place of a STUN answer. The public address comes after the
  // local one.
  l.s().public_addr = "203.0.113.7:4000";
  want.push_back("203.0.113.7:4000");
  EXPECT_EQ(l.link.candidates(), want);
  l.link.set_relay_only(true);
  EXPECT_TRUE(l.link.candidates().empty()) << "relay-only publishes nothing";
  EXPECT_EQ(l.link.relay_address(), "");
  EXPECT_EQ(l.link.report(masked), "relay none");
  EXPECT_EQ(l.link.way(), "no way yet");
}

TEST(RoomLinkGathering, AStunServerThatNeverAnswers) {
  udp_peer server;
  clocked_link l;
  l.link.use_stun(server.address());
  EXPECT_FALSE(l.link.gathered());
  int sent = 0;
  // Requests go out at 0, 250 and so on up to 2750 ms. The pump halfway between two of them shows
  // that frequent calls do not send more.
  for (int i = 0; i < 12; ++i) {
    l.pump();
    const auto got = server.drain();
    ASSERT_EQ(got.size(), 1u) << "one request each 250 ms, at " << i;
    EXPECT_EQ(got[0].bytes.size(), 20u);
    EXPECT_EQ(decoded(got[0].bytes).type, stun::binding_request);
    ++sent;
    EXPECT_FALSE(l.link.gathered());
    l.t += 125;
    l.pump();
    EXPECT_TRUE(server.drain().empty());
    l.t += 125;
  }
  // The clock is now 3000 ms past the start, one interval after the twelfth request, so this pump
  // gives the server up.
  l.pump();
  EXPECT_TRUE(l.link.gathered());
  EXPECT_EQ(sent, 12);
  l.t += 5000;
  l.pump();
  EXPECT_TRUE(server.drain().empty()) << "no 13th";
  EXPECT_EQ(l.link.public_address(), "");

  // A slower owner: after 4 s the server has had its chance.
  clocked_link slow;
  slow.link.use_stun(server.address());
  // Pumps at 0, 1, 2, 3 and 4 s, which leaves the clock at 5 s. The link is still waiting there,
  // because gathering ends during a pump and not by the clock alone.
  for (int i = 0; i < 5; ++i, slow.t += 1000) slow.pump();
  EXPECT_FALSE(slow.link.gathered());
  slow.pump();
  EXPECT_TRUE(slow.link.gathered());
  // Six pumps made six requests: intervals missed by a slow owner are not made up for.
  EXPECT_EQ(of_type(server.drain(), stun::binding_request).size(), 6u);
}

TEST(RoomLinkGathering, OnlyAnswersToItsOwnRequestsCount) {
  udp_peer server, stranger;
  clocked_link l;
  l.link.use_stun(server.address());
  l.pump();
  const stun::Message request = decoded(server.next().bytes);

  // The right sender with an id the link never used.
  stun::Message forged;
  forged.type = stun::binding_success;
  stun::random_tid(forged.tid);
  forged.add_address(stun::attr_xor_mapped_address, address("198.51.100.1", 1));
  server.send_to(l.address(), forged.encode({}));
  // The reverse: the right id, but sent from another socket. An answer needs both to match.
  stun::Message elsewhere = answer_to(request, stun::binding_success);
  elsewhere.add_address(stun::attr_xor_mapped_address, address("198.51.100.2", 2));
  stranger.send_to(l.address(), elsewhere.encode({}));
  l.pump();
  EXPECT_EQ(l.link.public_address(), "") << "an id never sent, or the wrong sender";
  EXPECT_FALSE(l.link.gathered());

  stun::Message right = answer_to(request, stun::binding_success);
  right.add_address(stun::attr_xor_mapped_address, address("2001:db8:0:0:0:0:0:5", 4000));
  server.send_to(l.address(), right.encode({}));
  l.pump();
  EXPECT_EQ(l.link.public_address(), "[2001:db8::5]:4000");
  EXPECT_TRUE(l.link.gathered());
  // Once answered, the id is spent, so a late or repeated answer cannot replace the address
  // already found.
  stun::Message again = answer_to(request, stun::binding_success);
  again.add_address(stun::attr_xor_mapped_address, address("198.51.100.3", 3));
  server.send_to(l.address(), again.encode({}));
  l.pump();
  EXPECT_EQ(l.link.public_address(), "[2001:db8::5]:4000") << "an id already answered";

  // The plain form serves when the XOR form is missing.
  clocked_link m;
  m.link.use_stun(server.address());
  m.pump();
  stun::Message plain = answer_to(decoded(server.next().bytes), stun::binding_success);
  // The plain form is not XORed: a zero byte, family 1 for IPv4, the port 0x1f90 = 8080, then the
  // four address bytes.
  const uint8_t v[8] = {0, 1, 0x1f, 0x90, 198, 51, 100, 9};
  plain.add(stun::attr_mapped_address, v, 8);
  server.send_to(m.address(), plain.encode({}));
  m.pump();
  EXPECT_EQ(m.link.public_address(), "198.51.100.9:8080");
}

TEST(RoomLinkRelay, LoginFlowAndAWrongPassword) {
  udp_peer server;
  clocked_link l;
  l.link.use_turn(server.address(), "player", "secret");
  EXPECT_FALSE(l.link.gathered());
  l.pump();
  const stun::Message first = decoded(server.next().bytes);
  EXPECT_EQ(first.type, stun::allocate_request);
  ASSERT_NE(first.get(stun::attr_requested_transport), nullptr);
  // 17 is the protocol number of UDP, and the lifetime below is 0x0258 = 600 seconds.
  EXPECT_EQ(*first.get(stun::attr_requested_transport), std::vector<uint8_t>({17, 0, 0, 0}));
  EXPECT_EQ(*first.get(stun::attr_lifetime), std::vector<uint8_t>({0, 0, 2, 0x58}));
  EXPECT_EQ(first.get(stun::attr_message_integrity), nullptr) << "no credentials before the relay names a realm";

  // A relay with long-term logins refuses the first request and names its realm and nonce, both
  // needed to sign the next one.
  stun::Message challenge = answer_to(first, stun::allocate_error);
  add_error(challenge, 401);
  add_text(challenge, stun::attr_realm, "zk.test");
  add_text(challenge, stun::attr_nonce, "nonce-1");
  server.send_to(l.address(), challenge.encode({}));
  l.pump();
  const udp_peer::datagram second = server.next();
  const stun::Message signed_request = decoded(second.bytes);
  EXPECT_EQ(signed_request.type, stun::allocate_request);
  EXPECT_NE(std::memcmp(signed_request.tid, first.tid, 12), 0) << "a new request";
  EXPECT_EQ(signed_request.get_string(stun::attr_username), "player");
  EXPECT_EQ(signed_request.get_string(stun::attr_realm), "zk.test");
  EXPECT_EQ(signed_request.get_string(stun::attr_nonce), "nonce-1");
  // The key depends on the realm, so it can be made only after the challenge. The check runs over
  // the bytes as received, because the signature covers the encoded message.
  const std::vector<uint8_t> key = stun::long_term_key("player", "zk.test", "secret");
  EXPECT_TRUE(stun::integrity_ok(second.bytes.data(), second.bytes.size(), key));
  EXPECT_EQ(l.s().turn_state, 1);

  // A second 401, now to a signed request, ends the attempt even though it brings a fresh nonce;
  // trying again with the same login would go on without end.
  stun::Message refused = answer_to(signed_request, stun::allocate_error);
  add_error(refused, 401);
  add_text(refused, stun::attr_realm, "zk.test");
  add_text(refused, stun::attr_nonce, "nonce-2");
  server.send_to(l.address(), refused.encode({}));
  l.pump();
  EXPECT_EQ(l.s().turn_state, 3);
  EXPECT_TRUE(l.link.gathered());
  EXPECT_EQ(l.link.report(masked), "relay failed; the relay refused the login");

  // A stale nonce is no wrong login: the request goes again with the new one.
  clocked_link k;
  k.link.use_turn(server.address(), "player", "secret");
  k.pump();
  stun::Message c1 = answer_to(decoded(server.next().bytes), stun::allocate_error);
  add_error(c1, 401);
  add_text(c1, stun::attr_realm, "zk.test");
  add_text(c1, stun::attr_nonce, "n1");
  server.send_to(k.address(), c1.encode({}));
  k.pump();
  // This error carries no realm, so the link must keep the one from the challenge to sign again.
  stun::Message stale = answer_to(decoded(server.next().bytes), stun::allocate_error);
  add_error(stale, 438);
  add_text(stale, stun::attr_nonce, "n2");
  server.send_to(k.address(), stale.encode({}));
  k.pump();
  const stun::Message third = decoded(server.next().bytes);
  EXPECT_EQ(third.get_string(stun::attr_nonce), "n2");
  EXPECT_EQ(third.get_string(stun::attr_realm), "zk.test") << "the realm stays";
  EXPECT_EQ(k.s().turn_state, 1);

  // Refused outright: an error other than 401 and 438, or a 401 with no nonce.
  for (const int code : {403, 401}) {
    clocked_link r;
    r.link.use_turn(server.address(), "player", "secret");
    r.pump();
    // Without a nonce a 401 cannot be answered by signing, so it is treated like the 403 and
    // reported with its code.
    stun::Message no = answer_to(decoded(server.next().bytes), stun::allocate_error);
    add_error(no, code);
    server.send_to(r.address(), no.encode({}));
    r.pump();
    EXPECT_EQ(r.s().turn_state, 3) << code;
    EXPECT_EQ(r.link.report(masked), "relay failed; the relay refused this side: " + std::to_string(code));
  }
}

TEST(RoomLinkRelay, SuccessesMustBeSignedAndCarryARelay) {
  udp_peer server;
  const std::vector<uint8_t> key = stun::long_term_key("player", "zk.test", "secret");
  // Through the challenge to the signed request.
  const auto signed_request = [&](clocked_link& l) {
    // Needs a link that has not asked a relay yet, and nothing older waiting at the server, since
    // server.next() is taken to be this link's request.
    l.link.use_turn(server.address(), "player", "secret");
    l.pump();
    stun::Message c = answer_to(decoded(server.next().bytes), stun::allocate_error);
    add_error(c, 401);
    add_text(c, stun::attr_realm, "zk.test");
    add_text(c, stun::attr_nonce, "n1");
    server.send_to(l.address(), c.encode({}));
    l.pump();
    return decoded(server.next().bytes);
  };

  clocked_link l;
  const stun::Message request = signed_request(l);
  stun::Message ok = answer_to(request, stun::allocate_success);
  ok.add_address(stun::attr_xor_relayed_address, address("127.0.0.1", 50000));
  ok.add_address(stun::attr_xor_mapped_address, address("203.0.113.2", 6000));
  // The relay offers 30 seconds, which is below the least the link uses; the refresh times further
  // down follow from the raised 60.
  ok.add_u32(stun::attr_lifetime, 30);
  server.send_to(l.address(), ok.encode({}));
  server.send_to(l.address(), ok.encode(stun::long_term_key("player", "zk.test", "guess")));
  l.pump();
  // State 1 means still asking, 2 ready and 3 failed. A bad answer leaves the request open, so the
  // properly signed one with the same id is accepted afterwards.
  EXPECT_EQ(l.s().turn_state, 1) << "unsigned or signed with another key: not the relay's answer";
  EXPECT_EQ(l.link.relay_address(), "");
  server.send_to(l.address(), ok.encode(key));
  l.pump();
  EXPECT_EQ(l.s().turn_state, 2);
  EXPECT_EQ(l.link.relay_address(), "127.0.0.1:50000");
  EXPECT_EQ(l.link.public_address(), "203.0.113.2:6000") << "the mapped address when STUN gave none";
  EXPECT_EQ(l.s().lifetime, 60) << "raised to a minute";
  EXPECT_TRUE(l.link.gathered());

  // The first Refresh half a lifetime later, signed, with the lifetime.
  server.drain();
  // Half of 60 seconds is 30000 ms; one millisecond earlier nothing may be sent.
  l.t += 29999;
  l.pump();
  EXPECT_TRUE(of_type(server.drain(), stun::refresh_request).empty());
  l.t += 1;
  l.pump();
  auto refreshes = of_type(server.drain(), stun::refresh_request);
  ASSERT_EQ(refreshes.size(), 1u);
  EXPECT_TRUE(stun::integrity_ok(refreshes[0].bytes.data(), refreshes[0].bytes.size(), key));
  EXPECT_EQ(*decoded(refreshes[0].bytes).get(stun::attr_lifetime), std::vector<uint8_t>({0, 0, 0, 60}));
  // The answer is signed too, as the link requires of a success.
  server.send_to(l.address(), answer_to(decoded(refreshes[0].bytes), stun::refresh_success).encode(key));
  l.pump();
  EXPECT_EQ(l.s().refresh_next, l.t + 30000) << "a success moves it on by half a lifetime";

  // Unanswered, the Refresh repeats every 20 s; refused, the relay is gone.
  l.t += 30000;
  // This sends the Refresh that is due. Nobody answers it, and the pump 19999 ms later adds
  // nothing, so the server finds exactly one.
  l.pump();
  l.t += 19999;
  l.pump();
  EXPECT_EQ(of_type(server.drain(), stun::refresh_request).size(), 1u);
  l.t += 1;
  l.pump();
  refreshes = of_type(server.drain(), stun::refresh_request);
  ASSERT_EQ(refreshes.size(), 1u);
  stun::Message gone = answer_to(decoded(refreshes[0].bytes), stun::refresh_error);
  add_error(gone, 437);
  // A signed refusal takes the relay address away at once, since the allocation it named no longer
  // exists.
  server.send_to(l.address(), gone.encode(key));
  l.pump();
  EXPECT_EQ(l.s().turn_state, 3);
  EXPECT_EQ(l.link.relay_address(), "");
  EXPECT_EQ(l.link.report(masked), "relay failed; the relay refused to keep it: 437");

  // A success without a relayed address fails the relay.
  clocked_link bare;
  // The signature is right here, so the missing address alone makes the relay fail.
  stun::Message none = answer_to(signed_request(bare), stun::allocate_success);
  server.send_to(bare.address(), none.encode(key));
  bare.pump();
  EXPECT_EQ(bare.s().turn_state, 3);
  EXPECT_EQ(bare.link.relay_address(), "");

  // Destroying a link with a ready relay ends the allocation.
  server.drain();
  {
    // The link is destroyed at the end of this block. The drain just before that leaves only the
    // farewell for the check below.
    clocked_link ready;
    stun::Message yes = answer_to(signed_request(ready), stun::allocate_success);
    yes.add_address(stun::attr_xor_relayed_address, address("127.0.0.1", 50002));
    server.send_to(ready.address(), yes.encode(key));
    ready.pump();
    ASSERT_EQ(ready.s().turn_state, 2);
    server.drain();
  }
  const auto last = server.drain();
  ASSERT_EQ(last.size(), 1u);
  const stun::Message end = decoded(last[0].bytes);
  EXPECT_EQ(end.type, stun::refresh_request);
  // A Refresh with lifetime 0 asks the relay to drop the allocation now instead of letting it run
  // out.
  EXPECT_EQ(*end.get(stun::attr_lifetime), std::vector<uint8_t>({0, 0, 0, 0}));
}

TEST(RoomLinkRelay, ARelayThatDoesNotAnswer) {
  udp_peer server;
  clocked_link l;
  l.link.use_turn(server.address(), "player", "secret");
  std::vector<std::vector<uint8_t>> sends;
  // Pumps at 0 to 5500 ms see eight sends and then the failure, before the 6 second limit of the
  // second half can play a part.
  for (int i = 0; i < 12; ++i, l.t += 500) {
    l.pump();
    for (auto& d : server.drain()) sends.push_back(d.bytes);
  }
  ASSERT_EQ(sends.size(), 8u);
  // Repeats keep the transaction id, so an answer to an earlier send would still fit.
  for (const auto& s : sends) EXPECT_EQ(s, sends[0]) << "the same request, byte for byte";
  EXPECT_EQ(l.s().turn_state, 3);
  EXPECT_EQ(l.link.report(masked), "relay failed; the relay didn't answer");

  // One that keeps asking for new nonces: given up 6 s after the first send.
  clocked_link k;
  k.link.use_turn(server.address(), "player", "secret");
  int n = 0;
  // Every answer brings a new nonce and so a new request, which means the repeats of one request
  // never run out; only the limit on the whole login can end this. The bound of 40 pumps, 10
  // seconds, keeps a failing test from looping forever.
  for (; n < 40 && k.s().turn_state == 1; ++n, k.t += 250) {
    k.pump();
    for (auto& d : server.drain()) {
      stun::Message stale = answer_to(decoded(d.bytes), stun::allocate_error);
      add_error(stale, 438);
      add_text(stale, stun::attr_realm, "zk.test");
      add_text(stale, stun::attr_nonce, "n" + std::to_string(n));
      server.send_to(k.address(), stale.encode({}));
    }
  }
  EXPECT_EQ(k.s().turn_state, 3);
  EXPECT_EQ(k.link.report(masked), "relay failed; the relay didn't answer in time");
  // n * 250 is where the clock stood when the loop ended, so the link did not give up too early.
  EXPECT_GE(n * 250, 6000);
}

TEST(RoomLinkPeer, WhichCandidatesBecomePaths) {
  clocked_link l;
  std::vector<std::string> ten;
  for (int i = 1; i <= 10; ++i) ten.push_back("203.0.113." + std::to_string(i) + ":7700");
  l.link.set_peer(ten, "198.51.100.1:3479", false);
  // Eight of the ten candidates and the relay make nine paths. The relay has a place of its own,
  // so a long candidate list cannot push it out.
  ASSERT_EQ(l.s().paths.size(), 9u);
  EXPECT_EQ(l.s().paths[7], "203.0.113.8:7700");
  EXPECT_EQ(l.s().paths[8], "198.51.100.1:3479") << "the relay after eight candidates";
  EXPECT_EQ(l.s().peer_relay, "198.51.100.1:3479");

  l.link.set_peer({"127.0.0.1:7700", "0.1.2.3:7700", "224.0.0.1:7700", "10.0.0.1:0", "[ff02::1]:7700", "junk",
                   "[2001:db8:0::9]:7700", "[2001:db8::9]:7700", "203.0.113.1:7700"},
                  "203.0.113.1:7700", true);
  // The two spellings of 2001:db8::9 are one path after normalizing; the loopback, zero, multicast
  // and malformed entries drop out.
  EXPECT_EQ(l.s().paths, (std::vector<std::string>{"[2001:db8::9]:7700", "203.0.113.1:7700"}));
  EXPECT_EQ(l.s().peer_relay, "") << "a relay that is also a candidate";
  EXPECT_TRUE(l.s().has_paths);

  l.link.allow_loopback(true);
  // The flag is set by hand, so the IPv6 candidate is refused even where the machine has IPv6.
  l.s().dual_stack = false;  // as on a system without IPv6
  l.link.set_peer({"127.0.0.1:7700", "[2001:db8::9]:7700"}, "", false);
  EXPECT_EQ(l.s().paths, std::vector<std::string>{"127.0.0.1:7700"}) << "no IPv6 on an IPv4 socket";

  l.link.set_peer({"0.0.0.0:1"}, "", false);
  // set_peer replaces the earlier paths, so a list with nothing usable leaves the link without a
  // peer.
  EXPECT_FALSE(l.s().has_paths);
  const auto before = l.s().stats;
  std::vector<uint8_t> d = {'Z', 'K', 'N', 'P', 1};
  l.link.send(d.data(), d.size());
  // Counters are kept under each address used, so an unchanged size means no new address was sent
  // to.
  EXPECT_EQ(l.s().stats.size(), before.size()) << "a peer without paths gets nothing";
}

TEST(RoomLinkPeer, TwoLinksFindEachOtherOnLoopback) {
  clocked_link host, guest;
  host.link.allow_loopback(true);
  guest.link.allow_loopback(true);
  // The last argument says who knocks: false for the guest, true for the host. The guest's path is
  // set first, so the knock finds an address it already expects.
  guest.link.set_peer({host.address()}, "", false);
  host.link.set_peer({guest.address()}, "", true);

  // The host knocks at once and every 150 ms; the guest counts them.
  guest.pump();
  // Keys begin with "d " for the direct way or "r " for the way through this side's relay,
  // followed by the address.
  EXPECT_EQ(guest.s().stats["d " + host.address()].knocks, 1);
  // Each link has its own clock, so only the host's time moves. At 149 ms the next knock is not
  // yet due; one more millisecond brings it.
  host.t += 149;
  host.pump();
  guest.pump();
  EXPECT_EQ(guest.s().stats["d " + host.address()].knocks, 1);
  host.t += 1;
  host.pump();
  guest.pump();
  EXPECT_EQ(guest.s().stats["d " + host.address()].knocks, 2);

  // Before it heard anyone the host sends nothing; the guest sends everywhere.
  const std::vector<uint8_t> hello = bytes_of("ZKNP hello");
  host.link.send(hello.data(), hello.size());
  EXPECT_EQ(host.s().stats["d " + guest.address()].sent, 2) << "only the two knocks";
  guest.link.send(hello.data(), hello.size());
  std::vector<uint8_t> got;
  // The host had no way to send yet, but it can already receive: the guest speaks first and the
  // host learns the way from that.
  ASSERT_TRUE(host.link.recv(got));
  EXPECT_EQ(got, hello);

  // A stranger's session packet reaches the host's session too, but the host
  // answers it only once the session takes it.
  udp_peer stranger("127.0.0.2");
  // Another loopback address, so the stranger differs from the guest by more than its port.
  stranger.send_to(host.address(), bytes_of("ZKNP stranger"));
  ASSERT_TRUE(host.link.recv(got));
  EXPECT_EQ(got, bytes_of("ZKNP stranger"));
  EXPECT_EQ(host.s().unexpected, 1);
  EXPECT_FALSE(host.s().heard) << "nothing taken yet";
  // accepted() applies to the packet received last, so the guest has to speak again after the
  // stranger. Without this second hello the host would settle on the stranger's address, and its
  // welcome would go there.
  guest.link.send(hello.data(), hello.size());
  ASSERT_TRUE(host.link.recv(got));
  host.link.accepted();
  host.link.lock();
  EXPECT_TRUE(host.link.locked());
  EXPECT_EQ(host.link.way(), "to " + guest.address());
  EXPECT_FALSE(host.link.via_relay());
  const std::vector<uint8_t> welcome = bytes_of("ZKNP welcome");
  host.link.send(welcome.data(), welcome.size());
  EXPECT_TRUE(stranger.drain().empty());
  ASSERT_TRUE(guest.link.recv(got));
  EXPECT_EQ(got, welcome);
  guest.link.accepted();
  guest.link.lock();
  EXPECT_EQ(guest.link.way(), "to " + host.address());

  // Once locked, only the locked path is heard, and knocking stops.
  stranger.send_to(host.address(), bytes_of("ZKNP again"));
  EXPECT_FALSE(host.link.recv(got));
  EXPECT_EQ(host.s().unexpected, 2);
  // More than six knock intervals pass, so knocking that went on would show in the count.
  host.t += 1000;
  host.pump();
  EXPECT_EQ(host.s().stats["d " + guest.address()].sent, 3) << "two knocks and the welcome";

  // The guest drops session packets from a host not among its paths.
  clocked_link other;
  other.link.allow_loopback(true);
  other.link.set_peer({host.address()}, "", false);
  // This guest's only path is the host's address; unlike a host, it does not hand a session packet
  // from elsewhere to its session.
  stranger.send_to(other.address(), bytes_of("ZKNP from elsewhere"));
  EXPECT_FALSE(other.link.recv(got));
  EXPECT_EQ(other.s().unexpected, 1);
  const std::string report = other.link.report(masked);
  EXPECT_NE(report.find("; 1 from no one expected (<" + stranger.address() + ">)"), std::string::npos) << report;
}

TEST(RoomLinkPeer, TheGuestLearnsTheHostsOtherPorts) {
  clocked_link guest;
  guest.link.allow_loopback(true);
  udp_peer host_a, host_b, host_c, host_d, host_e, host_f;
  guest.link.set_peer({host_a.address()}, "", false);
  // The fourth letter differs from the session packets' "ZKNP", which marks a knock: it is counted
  // and not given to the session.
  const std::vector<uint8_t> knock = {'Z', 'K', 'N', 'Q', 0, 0, 0, 0};
  // The knock comes from a port that was not in the list, as when the host's router gives it
  // another port towards this guest.
  host_b.send_to(guest.address(), knock);
  guest.pump();
  EXPECT_EQ(guest.s().paths, (std::vector<std::string>{host_a.address(), host_b.address()}));
  const std::vector<uint8_t> hello = bytes_of("ZKNP hello");
  guest.link.send(hello.data(), hello.size());
  EXPECT_EQ(host_a.next(1000).bytes, hello);
  EXPECT_EQ(host_b.next(1000).bytes, hello) << "the learned address gets the session's packets too";
  for (udp_peer* p : {&host_c, &host_d, &host_e, &host_f}) p->send_to(guest.address(), knock);
  guest.pump();
  // Five sockets have knocked by now; four addresses are learned beside the one given, so knocks
  // cannot grow the list without end.
  EXPECT_EQ(guest.s().paths.size(), 5u) << "at most four learned";
  EXPECT_EQ(guest.s().learned, 4);

  // The host never learns; nor does a guest in relay-only mode from a direct knock.
  for (const bool knocker : {true, false}) {
    clocked_link l;
    l.link.allow_loopback(true);
    // The first round is a host, the second a guest in relay-only mode, so each is refused for its
    // own reason alone.
    l.link.set_relay_only(!knocker);
    l.link.set_peer({host_a.address()}, "", knocker);
    host_b.send_to(l.address(), knock);
    l.pump();
    EXPECT_EQ(l.s().paths.size(), 1u) << knocker;
    EXPECT_EQ(l.s().stats["d " + host_b.address()].knocks, 1) << "still counted";
  }
}

TEST(RoomLinkPeer, AfterLockThePathsKindMustMatch) {
  udp_peer turn, peer;
  clocked_link l;
  l.link.allow_loopback(true);
  // Naming the server is enough for its datagrams to count as coming from this side's relay; no
  // login is played here.
  l.s().turn_server = turn.address();
  l.link.set_peer({peer.address()}, "", false);
  peer.send_to(l.address(), bytes_of("ZKNP direct"));
  std::vector<uint8_t> got;
  ASSERT_TRUE(l.link.recv(got));
  l.link.accepted();
  l.link.lock();
  ASSERT_TRUE(l.link.locked());
  // The same peer's packet, but through this side's relay.
  stun::Message data;
  // A Data indication is how a relay delivers a peer's packet, with the peer's address and the
  // payload as attributes. Only the way differs from before: the address is the one already
  // locked.
  data.type = stun::data_indication;
  stun::random_tid(data.tid);
  data.add_address(stun::attr_xor_peer_address, address("127.0.0.1", uint16_t(peer.port)));
  data.add(stun::attr_data, "ZKNP relayed", 12);
  turn.send_to(l.address(), data.encode({}));
  EXPECT_FALSE(l.link.recv(got));
  EXPECT_EQ(l.s().stats["r " + peer.address()].got, 1) << "counted, but not taken";
  peer.send_to(l.address(), bytes_of("ZKNP direct again"));
  ASSERT_TRUE(l.link.recv(got));
  EXPECT_EQ(got, bytes_of("ZKNP direct again"));
  // A Data indication whose DATA is too long, or with no peer, is consumed.
  stun::Message big = data;
  // DATA was added last, so it is the back element; the rest of the message stays as it was.
  big.attributes.back().value.assign(2049, 'x');
  turn.send_to(l.address(), big.encode({}));
  EXPECT_FALSE(l.link.recv(got));
}

TEST(RoomLinkPeer, ReportAndLocalNetworkRefusals) {
  clocked_link l;
  l.link.set_peer({"192.168.1.20:7000", "203.0.113.5:7001"}, "", true);
  // The knocks went out; what the system said of each is in the stats.
  EXPECT_EQ(l.s().stats["d 203.0.113.5:7001"].sent, 1);
  // The fields are sent, failed, got, knocks and last error. Writing them by hand makes the report
  // independent of what this machine's network did with the real knocks.
  l.s().stats["d 192.168.1.20:7000"] = {3, 1, 0, 0, EHOSTUNREACH};
  l.s().stats["d 203.0.113.5:7001"] = {1, 0, 0, 0, 0};
  l.s().stats["r 203.0.113.5:7001"] = {2, 0, 1, 4, 0};
  l.s().unexpected = 4;
  l.s().unexpected_from = {"198.51.100.1:9", "relayed 198.51.100.2:9"};
  l.s().notes.push_back({"the relay let through ", "203.0.113.5:7001", ""});
  l.s().notes.push_back({"the relay refused ", "203.0.113.6:7001", ": 403"});
  // An EHOSTUNREACH on a local-network address is what counts as blocked.
  EXPECT_TRUE(l.link.local_blocked());
  // The order is the relay, the notes, the counters by key, so "d " before "r ", and last the
  // unexpected senders. In a note only the middle part is masked; for an unexpected sender the
  // word "relayed" goes through the mask as well.
  EXPECT_EQ(l.link.report(masked),
            "relay none; the relay let through <203.0.113.5:7001>; the relay refused <203.0.113.6:7001>: 403"
            "; to <192.168.1.20:7000>: sent 3 (1 failed, error " +
                std::to_string(EHOSTUNREACH) +
                "), got 0 and 0 knocks; to <203.0.113.5:7001>: sent 1, got 0 and 0 knocks"
                "; through this side's relay to <203.0.113.5:7001>: sent 2, got 1 and 4 knocks"
                "; 4 from no one expected (<198.51.100.1:9>, <relayed 198.51.100.2:9>)");
  // Another error on the same address no longer counts as blocked.
  l.s().stats["d 192.168.1.20:7000"].last_error = ENETUNREACH;
  EXPECT_FALSE(l.link.local_blocked());
  l.s().stats["d 203.0.113.5:7001"] = {1, 1, 0, 0, EHOSTUNREACH};
  EXPECT_FALSE(l.link.local_blocked()) << "only local-network addresses";

  // Notes: at most twelve, no two the same.
  for (int i = 0; i < 20; ++i) l.s().note("n", std::to_string(i % 15));
  // i % 15 offers fifteen different texts, but two notes were there already, so "0" to "9" fill
  // the list and the rest are dropped.
  EXPECT_EQ(l.s().notes.size(), 12u);
  l.s().notes.resize(2);
  // The same three parts as the second note kept by the resize, so nothing is added although there
  // is room.
  l.s().note("the relay refused ", "203.0.113.6:7001", ": 403");
  EXPECT_EQ(l.s().notes.size(), 2u);
}

TEST(RoomLinkSocket, ResolvesNamesAndFindsAnotherPort) {
  EXPECT_EQ(RoomLink::resolve("127.0.0.1", 3478), "127.0.0.1:3478");
  // The name may have both kinds of address, and IPv4 is preferred.
  EXPECT_EQ(RoomLink::resolve("localhost", 3478), "127.0.0.1:3478") << "IPv4 first";
  EXPECT_EQ(RoomLink::resolve("::1", 3478), "[::1]:3478") << "then IPv6";

  // A port another socket holds: the link takes one the system picks.
  clocked_link first;
  const uint16_t taken = first.link.local_port();
  // A zero here would make the next open ask for a free port and prove nothing.
  ASSERT_NE(taken, 0);
  RoomLink second;
  std::string error;
  // The first link still holds the port, so opening succeeds only by falling back to another one.
  ASSERT_TRUE(second.open(taken, error)) << error;
  EXPECT_NE(second.local_port(), 0);
  EXPECT_NE(second.local_port(), taken);
}
