// Debian's coturn on 127.0.0.1 for a test: a config of the test's own (a free
// port, long-term credentials, loopback peers allowed, no TLS, no CLI, its
// log, pid and database files in a temporary folder), ready once it answers a
// Binding request.
#pragma once

#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "net/zknet/stun.h"
#include "peer_process.h"
#include "support/temp_folder.h"
#include "udp_peer.h"

struct turn_server {
  static constexpr const char* user = "zkplayer";
  static constexpr const char* password = "zk-secret";
  static constexpr const char* realm = "zk.test";
  temp_folder folder;
  std::unique_ptr<peer_process> process;
  int port = 0;

  turn_server() {
    for (int attempt = 0; attempt < 3 && port == 0; ++attempt) {
      const int p = free_port();
      std::ofstream(folder / "turnserver.conf")
          << "listening-ip=127.0.0.1\nrelay-ip=127.0.0.1\nlistening-port=" << p << "\nlt-cred-mech\nuser=" << user
          << ":" << password << "\nrealm=" << realm
          << "\nallow-loopback-peers\nno-tls\nno-dtls\nno-cli\nno-tcp-relay\nrelay-threads=1\n"
          << "userdb=" << folder / "turndb"
          << "\nlog-file=" << folder / "turn.log"
          << "\npidfile=" << folder / "turn.pid"
          << "\nsimple-log\n";
      process.reset(new peer_process({"/usr/bin/turnserver", "-c", folder / "turnserver.conf"}, false));
      if (answers(p)) port = p;
    }
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port); }
  std::string log() const { return get_file(folder / "turn.log"); }

  // A port free for both UDP and TCP on loopback.
  static int free_port() {
    for (;;) {
      udp_peer u;
      const int tcp = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in at{};
      at.sin_family = AF_INET;
      at.sin_port = htons(uint16_t(u.port));
      at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      const bool ok = ::bind(tcp, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
      ::close(tcp);
      if (ok) return u.port;
    }
  }

  // Asks for a Binding until the server answers (it listens) or ends.
  bool answers(int p) {
    udp_peer probe;
    const std::string to = "127.0.0.1:" + std::to_string(p);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
      zknet::stun::Message m;
      m.type = zknet::stun::binding_request;
      zknet::stun::random_tid(m.tid);
      probe.send_to(to, m.encode({}));
      const udp_peer::datagram d = probe.next(200);
      if (!d.bytes.empty()) return true;
      int status = 0;
      if (::waitpid(process->pid, &status, WNOHANG) == process->pid) {
        process->pid = -1;
        return false;
      }
    }
    return false;
  }
};
