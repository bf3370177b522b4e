// A real peer for a test: a program started by the test on loopback and
// stopped (SIGTERM, then SIGKILL) when the test is done.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_port.h"

extern char** environ;

struct peer_process {
  pid_t pid = -1;
  int out = -1;      // the program's standard output
  std::string seen;  // what it printed so far

  peer_process() = default;
  explicit peer_process(const std::vector<std::string>& argv, bool keep_output = true) { start(argv, keep_output); }
  peer_process(const peer_process&) = delete;
  peer_process& operator=(const peer_process&) = delete;
  ~peer_process() { stop(); }

  bool start(const std::vector<std::string>& argv, bool keep_output = true) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (keep_output) {
      posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
      pid = -1;
      ::close(fds[0]);
      return false;
    }
    out = fds[0];
    return true;
  }

  // Waits (at most the time given, generously, for a loaded machine) for a
  // line beginning with the prefix and gives the rest of it; nothing when the
  // program ended or the time ran out.
  std::optional<std::string> wait_line(const std::string& prefix, int ms = 60000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      size_t at = 0;
      while (at < seen.size()) {
        const size_t nl = seen.find('\n', at);
        if (nl == std::string::npos) break;
        const std::string line = seen.substr(at, nl - at);
        if (line.rfind(prefix, 0) == 0) {
          seen.erase(0, nl + 1);
          return line.substr(prefix.size());
        }
        at = nl + 1;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (out < 0 || left.count() <= 0) return std::nullopt;
      pollfd p{out, POLLIN, 0};
      if (::poll(&p, 1, int(left.count())) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(out, buf, sizeof buf);
      if (n <= 0) {
        ::close(out);
        out = -1;
        continue;
      }
      seen.append(buf, size_t(n));
    }
  }

  int port() {
    const std::optional<std::string> p = wait_line("port ");
    return p ? std::atoi(p->c_str()) : 0;
  }

  void stop() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      int status = 0;
      bool gone = false;
      for (int i = 0; i < 500 && !gone; ++i) {
        gone = ::waitpid(pid, &status, WNOHANG) == pid;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (!gone) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
      }
      pid = -1;
    }
    if (out >= 0) ::close(out);
    out = -1;
  }
};

// A test's script beside its source, run by the system's Python.
inline std::string test_script(const std::string& name) {
  const char* src = std::getenv("ZK_SOURCE_DIR");
  return std::string(src ? src : ".") + "/tests/net/zknet/" + name;
}
