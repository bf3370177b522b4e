// The test lobby (lobby.py beside this file) as a real service on
// 127.0.0.1 for a test: started by /usr/bin/python3, ready once it prints
// its port, stopped with the test; its test controls read and set.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "net/zknet/http.h"
#include "net/zknet/json.h"
#include "net/zknet/peer_process.h"

struct test_lobby {
  peer_process process;
  int port = 0;

  std::vector<std::string> argv;

  explicit test_lobby(const std::vector<std::string>& args = {}) {
    const char* src = std::getenv("ZK_SOURCE_DIR");
    argv = {"/usr/bin/python3", std::string(src ? src : ".") + "/tests/lobby/lobby.py"};
    argv.insert(argv.end(), args.begin(), args.end());
    process.start(argv);
    port = process.port();
    if (port <= 0)
      ADD_FAILURE() << "the test lobby didn't start: it needs /usr/bin/python3 with aiohttp (python3-aiohttp)";
  }
  // The lobby gone: nothing answers at its address.
  void stop() { process.stop(); }
  // A new lobby at the same address, which knows nothing of the old one's
  // rooms; false when it didn't start.
  bool start_again() {
    process.stop();
    std::vector<std::string> again = argv;
    again.insert(again.end(), {"--port", std::to_string(port)});
    process.start(again);
    return process.port() == port;
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }

  zknet::json::Value state() const {
    zknet::json::Value v;
    zknet::json::parse(zknet::http::request("GET", url() + "/test/state", "", 10000, 1 << 22).body, v);
    return v;
  }
  // True when the lobby took the change.
  bool config(const std::string& json) const {
    const zknet::http::Reply r = zknet::http::request("POST", url() + "/test/config", json, 10000, 65536);
    if (r.status != 200) std::fprintf(stderr, "(test) the lobby's config: %d %s\n", r.status, r.error.c_str());
    return r.status == 200;
  }
  // The requests heard so far ("METHOD /path"), in order.
  std::vector<std::string> requests() const {
    std::vector<std::string> out;
    const zknet::json::Value s = state();
    for (const zknet::json::Value& r : s["requests"].items) out.push_back(r.text);
    return out;
  }
  // The Rooms 2 room with this code (six letters) as /test/rooms2 lists it;
  // null when there is none.
  zknet::json::Value rooms2_room(const std::string& code) const {
    zknet::json::Value v;
    zknet::json::parse(zknet::http::request("GET", url() + "/test/rooms2", "", 10000, 1 << 20).body, v);
    for (const zknet::json::Value& r : v["rooms"].items)
      if (r["code"].text == code) return r;
    return {};
  }
  int count(const std::string& request) const {
    int n = 0;
    for (const std::string& r : requests()) n += r == request;
    return n;
  }
};
