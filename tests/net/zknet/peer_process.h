// A real peer for a test: a program started by the test on loopback and
// stopped (SIGTERM, then SIGKILL) when the test is done; its standard
// output read by the test, its standard error kept in a file.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/loopback_port.h"
#include "support/temp_folder.h"

struct peer_process {
  pid_t pid = -1;
  int out = -1;         // the program's standard output
  std::string seen;     // what it printed so far
  std::string command;  // its command line
  temp_folder folder;   // its standard error, told on the test's when it stops

  peer_process() = default;
  explicit peer_process(const std::vector<std::string>& argv, bool keep_output = true) { start(argv, keep_output); }
  peer_process(const peer_process&) = delete;
  peer_process& operator=(const peer_process&) = delete;
  ~peer_process() { stop(); }

  bool start(const std::vector<std::string>& argv, bool keep_output = true) {
    int fds[2] = {-1, -1};
    if (keep_output && ::pipe2(fds, O_CLOEXEC) != 0) return false;
    command.clear();
    for (const std::string& a : argv) command += (command.empty() ? "" : " ") + a;
    pid = start_child(argv, {.err = folder / "stderr.txt", .out_fd = fds[1]});
    if (fds[1] >= 0) ::close(fds[1]);
    if (pid < 0) {
      if (fds[0] >= 0) ::close(fds[0]);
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
      stop_child(pid, 5);
      const std::string said = get_file(folder / "stderr.txt");
      if (!said.empty())
        std::fprintf(stderr, "(test) %s said on its standard error:\n%s", command.c_str(), said.c_str());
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
