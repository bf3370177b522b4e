// The online controller over a first board on the made-up set, with this
// build's identity, for tests; and a link that carries nothing, for
// sessions whose state a test sets by hand.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "net/zk2net/match_board.h"
#include "net/zk2net/versions.h"
#include "online/online.h"
#include "online/online_detail.h"
#include "support/temp_folder.h"

// What a call writes to standard error (the log).
inline std::string stderr_of(const std::function<void()>& fn) {
  testing::internal::CaptureStderr();
  fn();
  return testing::internal::GetCapturedStderr();
}

inline bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct null_link : zknet::Link {
  std::vector<std::vector<uint8_t>> sent;
  void send(const uint8_t* data, size_t size) override { sent.emplace_back(data, data + size); }
  bool recv(std::vector<uint8_t>&) override { return false; }
  void lock() override {}
};

// The controller as a host whose match may be watched: its feed of match 5
// begun at time 0 for this lobby, over HTTPS only (no WebSocket).
inline void begin_feed(Online& o, const std::string& lobby) {
  o.lobby = lobby;
  o.wid = "QX7KMP";
  o.wkey = std::string(32, 'a');
  o.feed_socket_off = true;
  zknet::watch::Start start;
  start.id = 5;
  o.feed.begin(start, 0);
}

struct online_board {
  temp_folder tmp;
  std::unique_ptr<tesk2a> board;
  std::unique_ptr<Online> online;
  null_link link;

  // The controller's requests end before the test does: a detached thread
  // must not outlive the statics it uses.
  ~online_board() {
    online.reset();
    for (int i = 0; i < 1000 && online_detail::detached_running.load() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  // `native`: the board runs its processors' code natively (a match of many frames).
  explicit online_board(const std::string& name = "SAM", bool native = false) {
    std::string error;
    if (!match_board::write_set(tmp.path, error)) ADD_FAILURE() << error;
    board = match_board::make_board(tmp.path, native, error);
    if (!board) {
      ADD_FAILURE() << error;
      return;
    }
    online = std::make_unique<Online>(*board);
    Online& o = *online;
    o.me.game = "zk2";
    o.me.version = zk2net::online_version("v0.1.26");
    o.me.content_hash = zk2net::content_hash(*board);
    o.me.name = name;
    o.pool = zk2net::pool_version(o.me.version);
    o.accepts = {"random"};
    o.settings.online_name = name;
  }

  // A session of the controller over the link that carries nothing.
  zknet::Session& fake_session(bool host) {
    online->session = std::make_unique<zknet::Session>(link, online->game, online->me, online->config(online->settings),
                                                       host, std::vector<uint8_t>());
    online->hosting = host;
    return *online->session;
  }
};
