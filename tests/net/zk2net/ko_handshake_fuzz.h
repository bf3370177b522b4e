// Hostile handshakes around the online KO test, shared by a gtest mutation
// run and the libFuzzer target: a host session and a guest session whose
// game takes test texts as the first board's adapter does. An input: a
// flags byte (bit 0 the host has a KO switch, bit 1 the guest has one, bit
// 2 the welcome is changed on its way), a length byte and that many bytes
// of the hello's tail (after its delay byte: its extra and test texts as
// they come), then the welcome's changes, two bytes each (a place in its
// body; a value: 0 cuts it there, else that byte is xored with it).
// The rules: the host runs the switches exactly when its own text and the
// hello's raw one are both whole; a guest given the host's welcome as sent
// runs what the host runs; a guest that takes a changed one runs only whole
// texts; a text taken as a switch is the one ko_text writes for it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "net/zk2net/score.h"
#include "net/zknet/packets.h"
#include "net/zknet/session.h"
#include "net/zknet/session_fuzz.h"

namespace ko_handshake_fuzz {

inline bool whole(const std::string& text) { return zk2net::read_ko_text(text).player != 0; }

struct game : session_fuzz::game {
  zknet::Tests tests;
  bool began = false;
  bool test_whole(const std::string& text) const override { return whole(text); }
  void take_tests(const zknet::Tests& t) override { tests = t; }
  bool begin(const std::vector<uint8_t>& b) override {
    began = true;
    return session_fuzz::game::begin(b);
  }
};

constexpr uint64_t session_value = 0x4b4f;
constexpr const char* host_switch = "KO2@60-4294967295";
constexpr const char* guest_switch = "KO1@0-1200";

inline zknet::Identity identity(const char* test) { return zknet::Identity{"zk2", "v0.1.16", 42, "P", "", test}; }

// What a run came to, for the gtest run's counts.
struct outcome {
  bool on = false;     // the host ran the switches
  bool taken = false;  // the guest took the welcome
};

// "" when the rules held.
inline std::string run_one(const uint8_t* data, size_t n, outcome* out = nullptr) {
  if (n == 0) return "";
  const uint8_t flags = data[0];
  ++data;
  --n;
  size_t tail = 0;
  if (n > 0) {
    tail = data[0] < n - 1 ? data[0] : n - 1;
    ++data;
    --n;
  }
  zknet::Hello h;
  h.game = "zk2";
  h.version = "v0.1.16";
  h.content_hash = 42;
  h.name = "G";
  std::vector<uint8_t> hello = zknet::encode(session_value, h);
  hello.insert(hello.end(), data, data + tail);
  data += tail;
  n -= tail;

  session_fuzz::link host_link, guest_link;
  game host_game, guest_game;
  zknet::Config c;
  c.session_id = session_value;  // the guest's, and the only one the host takes
  zknet::Session host(host_link, host_game, identity(flags & 1 ? host_switch : ""), c, true, {});
  zknet::Session guest(guest_link, guest_game, identity(flags & 2 ? guest_switch : ""), c, false, {});
  double t = 1000;
  host.poll(t);
  host_link.inbox.push_back(hello);
  host.poll(t += 7);
  std::vector<uint8_t> w = host_link.last_sent;
  const size_t head = zknet::packet_header_bytes;
  if (w.size() <= head || w[4] != zknet::p_welcome)
    return "the host didn't answer a hello whose required part is whole";

  const zknet::Tests& decided = host.tests;
  zknet::Hello back;
  zknet::decode(hello.data() + head, hello.size() - head, back);
  if (decided.guest != back.test) return "the host took another text than the hello's raw one";
  if (decided.on != (whole(decided.host) && whole(decided.guest))) return "the host's decision isn't both texts whole";

  const bool changed = flags & 4;
  for (; changed && n >= 2 && w.size() > head; data += 2, n -= 2) {
    const size_t at = head + data[0] % (w.size() - head);
    if (data[1] == 0)
      w.resize(at);
    else
      w[at] ^= data[1];
  }
  guest.poll(t);
  guest_link.inbox.push_back(w);
  guest.poll(t += 7);
  const zknet::Tests& runs = guest_game.tests;
  if (out) *out = {decided.on, guest_game.began};
  if (!changed) {
    if (!guest_game.began) return "the host's own welcome wasn't taken";
    if (runs.on != decided.on) return "the guest's KO test isn't the host's";
    if (runs.on && (runs.host != decided.host || runs.guest != decided.guest))
      return "the guest runs other switches than the host";
  } else if (guest_game.began && runs.on && !(whole(runs.host) && whole(runs.guest))) {
    return "the guest runs a switch that isn't whole";
  }
  for (const std::string* text : {&decided.host, &decided.guest, &runs.host, &runs.guest}) {
    const zk2net::ko_test k = zk2net::read_ko_text(*text);
    if (k.player && zk2net::ko_text(k) != *text) return "a text taken as a switch that ko_text doesn't write";
  }
  return "";
}

}  // namespace ko_handshake_fuzz
