// A deterministic toy game whose state is a running hash of both players'
// words, a scripted link, and two sessions over a SimWire.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/zknet/hash.h"
#include "net/zknet/packets.h"
#include "net/zknet/session.h"
#include "net/zknet/sim_wire.h"

namespace toy {

inline uint64_t mix(uint64_t s, uint16_t p1, uint16_t p2) {
  s ^= uint64_t(p1) | uint64_t(p2) << 16 | 0x5a5a00000000ull;
  s *= 0x100000001b3ull;
  return s ^ (s >> 29);
}

// The state folded over the given words from a blob.
inline uint64_t reference(const std::vector<uint8_t>& blob, const std::vector<uint16_t>& p1,
                          const std::vector<uint16_t>& p2, size_t frames) {
  uint64_t s = zknet::hash64(blob.data(), blob.size());
  for (size_t f = 0; f < frames; ++f) s = mix(s, p1[f], p2[f]);
  return s;
}

struct Game : zknet::Game {
  static constexpr size_t state_bytes = 64;
  uint64_t instance = 0;  // differs between machines: the first 8 bytes of a state
  uint64_t state = 0;
  uint32_t frame = 0;
  std::vector<uint8_t> blob;
  bool begin_ok = true;
  int begins = 0, loads = 0;
  std::string extra;
  zknet::Tests tests;                  // as given before begin
  std::map<uint32_t, uint64_t> after;  // the state after each frame's latest run
  uint64_t forward = 0, resimulated = 0;
  uint32_t drift_from = 0xFFFFFFFF;  // from this frame on the game goes its own way
  size_t skip = 8;
  std::vector<std::pair<uint32_t, bool>> runs;  // (frame, resimulating) of every advance

  bool begin(const std::vector<uint8_t>& b) override {
    ++begins;
    blob = b;
    state = zknet::hash64(b.data(), b.size());
    frame = 0;
    return begin_ok;
  }
  void save(std::vector<uint8_t>& out) override {
    out.assign(state_bytes, 0);
    std::memcpy(out.data(), &instance, 8);
    std::memcpy(out.data() + 8, &frame, 4);
    std::memcpy(out.data() + 12, &state, 8);
    for (size_t i = 20; i < state_bytes; ++i) out[i] = uint8_t(state >> (i % 8 * 8));
  }
  bool load(const std::vector<uint8_t>& s) override {
    if (s.size() != state_bytes) return false;
    std::memcpy(&frame, s.data() + 8, 4);
    std::memcpy(&state, s.data() + 12, 8);
    ++loads;
    return true;
  }
  void advance(const uint16_t in[2], bool resim) override {
    state = mix(state, in[0], in[1]);
    if (frame >= drift_from) state ^= 1;
    after[frame] = state;
    runs.push_back({frame, resim});
    ++frame;
    ++(resim ? resimulated : forward);
  }
  size_t hash_skip() const override { return skip; }
  void take_peer_extra(const std::string& e) override { extra = e; }
  // The toy's whole test texts: "T1" and "T2".
  bool test_whole(const std::string& t) const override { return t == "T1" || t == "T2"; }
  void take_tests(const zknet::Tests& t) override { tests = t; }
};

// A link that hands out queued datagrams and keeps what is sent.
struct ScriptLink : zknet::Link {
  std::deque<std::vector<uint8_t>> inbox;
  std::deque<std::string> inbox_from;  // the senders of the inbox's first datagrams, when given
  std::string from;                    // the sender of the datagram recv gave last
  std::vector<std::vector<uint8_t>> sent;
  int locks = 0, accepts = 0;
  void send(const uint8_t* d, size_t n) override { sent.emplace_back(d, d + n); }
  bool recv(std::vector<uint8_t>& out) override {
    if (inbox.empty()) return false;
    out = std::move(inbox.front());
    inbox.pop_front();
    if (!inbox_from.empty()) {
      from = std::move(inbox_from.front());
      inbox_from.pop_front();
    }
    return true;
  }
  void lock() override { ++locks; }
  void accepted() override { ++accepts; }
  std::string source() const override { return from; }
  // The packets sent of one type.
  std::vector<std::vector<uint8_t>> of(uint8_t type) const {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& p : sent)
      if (p.size() >= 13 && p[4] == type) out.push_back(p);
    return out;
  }
};

inline zknet::Identity identity(const std::string& name) {
  return zknet::Identity{"zk2", "v0.1.16", 0xC0FFEE, name, "", ""};
}

inline std::vector<uint8_t> pattern_blob(size_t n) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + (i >> 10));
  return b;
}

inline std::vector<zknet::Session::Event> drain(zknet::Session& s) {
  std::vector<zknet::Session::Event> out;
  zknet::Session::Event e;
  while (s.next_event(e)) out.push_back(e);
  return out;
}

// A host (end a) and a guest (end b) over one wire, on a fake clock in ms.
struct Pair {
  zknet::SimWire wire;
  Game host_game, guest_game;
  std::vector<uint8_t> blob;
  zknet::Session host, guest;
  double t = 1000;

  Pair(const zknet::SimWire::Params& to_guest, const zknet::SimWire::Params& to_host, uint32_t seed,
       const zknet::Config& c, std::vector<uint8_t> b)
      : wire(to_guest, to_host, seed),
        blob(b),
        host(wire.a(), host_game, identity("HOST"), c, true, b),
        guest(wire.b(), guest_game, identity("GUEST"), c, false, {}) {
    host_game.instance = 0x1111;
    guest_game.instance = 0x2222;
  }
  void tick(double ms) {
    t += ms;
    wire.now = t;
    host.poll(t);
    guest.poll(t);
  }
  // Polls every millisecond until both run; false when `limit_ms` passed.
  bool connect(double limit_ms) {
    const double until = t + limit_ms;
    while (t < until) {
      tick(1);
      if (host.state == zknet::Session::running && guest.state == zknet::Session::running) return true;
      if (host.state == zknet::Session::ended || guest.state == zknet::Session::ended) return false;
    }
    return false;
  }
  // Plays for `ms` of fake time: polls every millisecond and steps each side
  // once per frame with the words `word(side, step)`.
  void play(double ms, const std::function<uint16_t(int, uint64_t)>& word, double frame_ms = 17.384) {
    const double until = t + ms;
    double next = t;
    uint64_t n = 0;
    while (t < until && host.state == zknet::Session::running && guest.state == zknet::Session::running) {
      tick(1);
      while (t >= next) {
        host.step(word(0, n));
        guest.step(word(1, n));
        ++n;
        next += frame_ms;
      }
    }
  }
};

}  // namespace toy
