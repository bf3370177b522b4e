// A test program run as ctest runs it (its output a pipe, read to its end)
// and killed at a moment of its run: once the processes it started include
// some by name. What it started must go with it, and its output must end at
// once; the test running it takes in whatever it leaves (a subreaper) to
// see so.
#pragma once
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/join.h"

struct process_seen {
  pid_t pid;
  std::string name;
};

// The processes that run below `top` (its children, theirs, ...).
inline std::vector<process_seen> running_below(pid_t top) {
  std::map<pid_t, std::vector<process_seen>> children;
  if (DIR* proc = ::opendir("/proc")) {
    while (const dirent* e = ::readdir(proc)) {
      const pid_t pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      char path[64], line[512] = {};
      std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
      FILE* f = std::fopen(path, "r");
      if (!f) continue;
      const size_t n = std::fread(line, 1, sizeof line - 1, f);
      std::fclose(f);
      const char* open = std::strchr(line, '(');
      const char* close = std::strrchr(line, ')');
      char state = 0;
      int parent = 0;
      if (n == 0 || !open || !close || std::sscanf(close + 1, " %c %d", &state, &parent) != 2) continue;
      if (state != 'Z' && state != 'X') children[parent].push_back({pid, std::string(open + 1, close)});
    }
    ::closedir(proc);
  }
  std::vector<process_seen> out;
  std::vector<pid_t> todo = {top};
  while (!todo.empty()) {
    const pid_t p = todo.back();
    todo.pop_back();
    for (const process_seen& c : children[p]) {
      out.push_back(c);
      todo.push_back(c.pid);
    }
  }
  return out;
}

struct killed_run {
  bool reached = false;           // the processes waited for all ran
  double output_ended = -1;       // seconds from the kill until its output ended (-1: not within the bound)
  std::vector<std::string> left;  // what still ran after the bound
  std::string output;             // what it printed
  std::string below;              // what ran below it when it was killed
};

// Runs the test program `args`, waits (at most `seconds`) until the
// processes below it include one of each name in `names` (a name twice: two
// of them), kills it with `signal` and gives what was left after
// `after_seconds`.
inline killed_run kill_at(const std::vector<std::string>& args, const std::vector<std::string>& names, int signal,
                          double seconds = 240, double after_seconds = 10) {
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  const rlimit no_core{0, 0};  // a crash leaves no core file behind
  ::setrlimit(RLIMIT_CORE, &no_core);
  killed_run r;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return r;
  const pid_t program = start_child(args, {.out_fd = out[1]});
  ::close(out[1]);
  const auto drain = [&](int ms) {
    pollfd p{out[0], POLLIN, 0};
    char buf[4096];
    ssize_t n = 1;
    while (::poll(&p, 1, ms) == 1 && (n = ::read(out[0], buf, sizeof buf)) > 0) r.output.append(buf, size_t(n));
    return n == 0;  // the end of it
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (program > 0 && std::chrono::steady_clock::now() < until && still_runs(program)) {
    std::vector<std::string> seen;
    r.below.clear();
    for (const process_seen& p : running_below(program)) {
      seen.push_back(p.name);
      r.below += " " + p.name;
    }
    r.reached = std::all_of(names.begin(), names.end(), [&](const std::string& n) {
      return std::count(seen.begin(), seen.end(), n) >= std::count(names.begin(), names.end(), n);
    });
    if (r.reached) break;
    drain(20);
  }
  if (program > 0) ::kill(program, signal);
  const auto killed = std::chrono::steady_clock::now();
  const auto after = killed + std::chrono::duration<double>(after_seconds);
  for (bool ended = false; !ended && std::chrono::steady_clock::now() < after;)
    if ((ended = drain(50)))
      r.output_ended = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
  ::close(out[0]);
  // What it left is this process's now: reaped as it ends.
  std::vector<process_seen> left;
  do {
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    left = running_below(::getpid());
    if (!left.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (!left.empty() && std::chrono::steady_clock::now() < after);
  for (const process_seen& p : left) {
    r.left.push_back(p.name + " " + std::to_string(p.pid));
    ::kill(p.pid, SIGKILL);
  }
  const auto cleared = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!running_below(::getpid()).empty() && std::chrono::steady_clock::now() < cleared)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  return r;
}

struct kill_moment {
  const char* moment;
  std::vector<std::string> names;  // what runs below it then
  int signal;
};

// One of this test program's tests, run and killed at each moment: it
// reached the moment, its output ended at once and nothing it started runs.
inline void killed_at_moments(const std::string& test, const std::vector<kill_moment>& moments) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  for (const kill_moment& m : moments) {
    SCOPED_TRACE(test + " killed with " + sigabbrev_np(m.signal) + ": " + m.moment);
    const killed_run k = kill_at({self, "--gtest_filter=" + test}, m.names, m.signal);
    EXPECT_TRUE(k.reached) << k.output;
    EXPECT_GE(k.output_ended, 0) << "its output is still held\n" << k.output;
    EXPECT_TRUE(k.left.empty()) << "still running:\n" << join(k.left) << k.output;
    std::fprintf(stderr, "(test) %s, %s (below it:%s): its output ended %.3f s after the kill\n", test.c_str(),
                 m.moment, k.below.c_str(), k.output_ended);
  }
}
