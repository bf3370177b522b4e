// Hostile datagrams into sessions, shared by a gtest mutation run and the
// libFuzzer target. An input picks a session (a host or a guest, waiting or
// running) and is cut into datagrams: a descriptor byte (the type in its low
// four bits; bit 4 set: give it the session's own header) and a length byte,
// then the bytes. After each datagram the session is polled and stepped.
// The rule: nothing crashes, and the session's lists stay within bounds.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "net/zknet/packets.h"
#include "net/zknet/session.h"

namespace session_fuzz {

struct game : zknet::Game {
  uint64_t state = 1;
  bool begin(const std::vector<uint8_t>& b) override {
    state = b.size() + 1;
    return true;
  }
  void save(std::vector<uint8_t>& out) override {
    out.assign(16, 0);
    std::memcpy(out.data(), &state, 8);
  }
  bool load(const std::vector<uint8_t>& s) override {
    if (s.size() != 16) return false;
    std::memcpy(&state, s.data(), 8);
    return true;
  }
  void advance(const uint16_t in[2], bool) override { state = state * 31 + in[0] * 7 + in[1]; }
  size_t hash_skip() const override { return 0; }
  void take_peer_extra(const std::string&) override {}
};

struct link : zknet::Link {
  std::deque<std::vector<uint8_t>> inbox;
  std::vector<uint8_t> last_sent;
  size_t sent = 0;
  // The session's own words sent so far; an inputs packet that starts past
  // them has stopped sending words the peer never had.
  uint64_t words_sent = 0;
  bool skipped_words = false;
  void send(const uint8_t* d, size_t n) override {
    last_sent.assign(d, d + n);
    ++sent;
    zknet::Inputs in;
    if (n > 13 && d[4] == zknet::p_inputs && zknet::decode(d + 13, n - 13, in)) {
      if (in.first > words_sent) skipped_words = true;
      words_sent = std::max<uint64_t>(words_sent, uint64_t(in.first) + in.words.size());
    }
  }
  bool recv(std::vector<uint8_t>& out) override {
    if (inbox.empty()) return false;
    out = std::move(inbox.front());
    inbox.pop_front();
    return true;
  }
  void lock() override {}
};

constexpr uint64_t guest_value = 0x5151;

struct rig {
  link l;
  game g;
  std::unique_ptr<zknet::Session> s;
  double t = 1000;
  uint64_t value = 0;

  void give(const std::vector<uint8_t>& p) {
    l.inbox.push_back(p);
    s->poll(t += 7);
  }
  uint64_t token_from_welcome() {
    zknet::Welcome w;
    if (l.last_sent.size() > 13 && l.last_sent[4] == zknet::p_welcome)
      zknet::decode(l.last_sent.data() + 13, l.last_sent.size() - 13, w);
    return w.token;
  }
  explicit rig(int kind) {
    zknet::Identity me{"zk2", "v0.1.16", 42, "FUZZ", "", ""};
    zknet::Config c;
    const bool host = (kind & 1) == 0;
    s = std::make_unique<zknet::Session>(l, g, me, c, host, std::vector<uint8_t>(3000, 7));
    s->poll(t);
    if (host) {
      value = guest_value;
      if (kind == 2) {  // a running host
        zknet::Hello h;
        h.game = "zk2";
        h.version = "v0.1.16";
        h.content_hash = 42;
        give(zknet::encode(value, h));
        give(zknet::encode(value, zknet::Ready{token_from_welcome()}));
      }
    } else {
      s->poll(t += 200);
      value = l.last_sent.size() >= 13 ? zknet::packet_session(l.last_sent.data()) : 0;
      if (kind == 3) {  // a running guest
        give(zknet::encode(value, zknet::Welcome{"H", 0, 0, 9, "", ""}));
        give(zknet::packet_head(zknet::p_start, value));
      }
    }
  }
};

// "" when the rule held.
inline std::string run_one(const uint8_t* data, size_t n) {
  if (n == 0) return "";
  rig r(data[0] & 3);
  ++data;
  --n;
  uint16_t word = 0;
  while (n >= 2) {
    const uint8_t desc = data[0];
    size_t len = data[1];
    data += 2;
    n -= 2;
    if (len > n) len = n;
    std::vector<uint8_t> d;
    if (desc & 0x10) d = zknet::packet_head(uint8_t(desc & 0x0F), r.value);
    d.insert(d.end(), data, data + len);
    data += len;
    n -= len;
    r.l.inbox.push_back(std::move(d));
    r.s->poll(r.t += (desc >> 5) * 40);
    r.s->step(word++);
    zknet::Session::Event e;
    while (r.s->next_event(e)) {
    }
  }
  const zknet::Session& s = *r.s;
  if (s.remote_hashes.size() > 64 || s.local_hashes.size() > 64) return "too many hashes kept";
  if (s.remote_inputs.size() > size_t(s.frames) + 64) return "peer words taken far beyond the frames run";
  if (s.local_inputs.size() > size_t(s.frames) + 16) return "own words beyond the delay";
  if (r.l.skipped_words) return "own words skipped that were never sent";
  return "";
}

}  // namespace session_fuzz
