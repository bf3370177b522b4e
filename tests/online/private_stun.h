// A STUN server for the online tests.
#pragma once
#include <stdlib.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "net/zknet/stun.h"
#include "net/zknet/udp_peer.h"

// A STUN server on 127.0.0.1 that tells every asker its public address is
// 10.1.2.3:4000, a private one (a player behind a second router).
struct private_stun {
  udp_peer sock;
  std::atomic<bool> stop{false};
  std::thread thread{[this] {
    while (!stop) {
      const udp_peer::datagram d = sock.next(50);
      zknet::stun::Message m;
      if (d.bytes.empty() || !zknet::stun::Message::decode(d.bytes.data(), d.bytes.size(), m) ||
          m.type != zknet::stun::binding_request)
        continue;
      zknet::stun::Message a;
      a.type = zknet::stun::binding_success;
      std::memcpy(a.tid, m.tid, 12);
      zknet::stun::Address at;
      const uint8_t ip[4] = {10, 1, 2, 3};
      std::memcpy(at.bytes, ip, 4);
      at.port = 4000;
      a.add_address(zknet::stun::attr_xor_mapped_address, at);
      sock.send_to(d.from, a.encode({}));
    }
  }};
  ~private_stun() {
    stop = true;
    thread.join();
  }
};

// ZK2_STUN names this server while it lives.
struct stun_setting {
  explicit stun_setting(const std::string& a) { ::setenv("ZK2_STUN", a.c_str(), 1); }
  ~stun_setting() { ::unsetenv("ZK2_STUN"); }
};
