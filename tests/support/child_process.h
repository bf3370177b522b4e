// The processes a test starts. Every one ends with the test program however
// that ends (its end, a crash, an X error's exit, ctest's kill at the time
// limit): it asks for SIGKILL when its parent goes (PR_SET_PDEATHSIG) before
// it runs anything. Its output goes to files or /dev/null, never to the test
// program's own, which ctest reads to its end; it reads /dev/null and holds
// no other descriptor of the test program's.
#pragma once
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// The first `k` of the cores this process may use, in `pin`: false when it
// may use fewer.
inline bool first_usable_cores(int k, cpu_set_t& pin) {
  cpu_set_t all;
  CPU_ZERO(&all);
  CPU_ZERO(&pin);
  if (sched_getaffinity(0, sizeof all, &all) != 0) return false;
  for (int c = 0, n = 0; c < CPU_SETSIZE && n < k; ++c)
    if (CPU_ISSET(c, &all)) CPU_SET(c, &pin), ++n;
  return CPU_COUNT(&pin) == k;
}

namespace child_detail {

// In a child between fork and exec (or its body): it is killed when the
// thread that forked it ends, and at once when that already happened.
inline void dies_with(pid_t parent) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);
}

// Runs `job` on a thread that lives as long as the program: the death
// signal comes when the thread that forked a child ends, and a test may
// start one from a thread of its own that ends before it. A forked part of
// a test has a thread of its own (the thread is not forked with it).
inline void on_lasting_thread(const std::function<void()>& job) {
  struct state {
    std::mutex m;
    std::condition_variable cv;
    const std::function<void()>* job = nullptr;
    unsigned long done = 0;
  };
  static std::mutex making;
  static state* made = nullptr;  // never freed: its thread waits on it until the program ends
  static pid_t made_in = 0;
  state* s;
  {
    std::lock_guard<std::mutex> g(making);
    if (!made || made_in != ::getpid()) {
      made = new state;
      made_in = ::getpid();
      sigset_t all, old;
      sigfillset(&all);
      pthread_sigmask(SIG_SETMASK, &all, &old);  // no signal of the program's goes to it
      std::thread([s = made] {
        std::unique_lock<std::mutex> g(s->m);
        for (;;) {
          s->cv.wait(g, [s] { return s->job != nullptr; });
          (*s->job)();
          s->job = nullptr;
          ++s->done;
          s->cv.notify_all();
        }
      }).detach();
      pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    s = made;
  }
  std::unique_lock<std::mutex> g(s->m);
  s->cv.wait(g, [s] { return s->job == nullptr; });
  s->job = &job;
  const unsigned long ticket = s->done + 1;
  s->cv.notify_all();
  s->cv.wait(g, [s, ticket] { return s->done >= ticket; });
}

// argv[0] as exec will find it: searched on this program's PATH when it
// has no slash (as posix_spawnp does); empty when it isn't there.
inline std::string found_on_path(const std::string& name) {
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string d; std::getline(dirs, d, ':');) {
    const std::string at = (d.empty() ? "." : d) + "/" + name;
    if (::access(at.c_str(), X_OK) == 0) return at;
  }
  return "";
}

}  // namespace child_detail

// Whether a program is on this program's PATH.
inline bool on_path(const std::string& program) { return !child_detail::found_on_path(program).empty(); }

// How a child starts.
struct child_options {
  std::string dir = "";                           // its current folder (empty: this one)
  std::string out = "/dev/null";                  // its standard output, a file made anew
  std::string err = "";                           // its standard error (empty: with its output)
  int out_fd = -1;                                // its standard output (and error) instead: a pipe's end
  int pass_fd = -1;                               // handed to it as its descriptor 3
  const std::vector<std::string>* env = nullptr;  // exactly this environment (null: this program's)
  bool group = false;                             // its own process group: for one that starts children
  int cores = 0;                                  // pinned to the first `cores` this process may use
};

// Starts a program; its process id, or -1 (errno set) when it could not be
// started (its folder, a file or the program missing, the cores not there).
// End it with end_child, or wait for it; it ends with the test program
// anyway.
inline pid_t start_child(const std::vector<std::string>& args, const child_options& o = {}) {
  if (args.empty()) {
    errno = EINVAL;
    return -1;
  }
  // Everything the child uses is made here: between fork and exec it only
  // makes system calls.
  std::string program = child_detail::found_on_path(args[0]);
  if (program.empty()) program = args[0];  // (exec then says it is missing)
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  if (o.env) {
    for (const std::string& e : *o.env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }
  cpu_set_t pin;
  CPU_ZERO(&pin);
  if (o.cores > 0 && !first_usable_cores(o.cores, pin)) {
    errno = ESRCH;
    return -1;
  }
  const char* out = o.out.empty() ? "/dev/null" : o.out.c_str();
  const char* err = o.err.empty() ? nullptr : o.err.c_str();
  const char* dir = o.dir.empty() ? nullptr : o.dir.c_str();
  pid_t pid = -1;
  int failure = 0;
  child_detail::on_lasting_thread([&] {
    int said[2];  // the child's errno when it could not exec
    if (::pipe2(said, O_CLOEXEC) != 0) {
      failure = errno;
      return;
    }
    const pid_t parent = ::getpid();
    pid = ::fork();
    if (pid == 0) {
      sigset_t none;
      sigemptyset(&none);
      pthread_sigmask(SIG_SETMASK, &none, nullptr);
      child_detail::dies_with(parent);
      const int report = ::fcntl(said[1], F_DUPFD_CLOEXEC, 10);
      if (report < 0) ::_exit(127);
      const auto fail = [&] {
        const int e = errno;
        (void)!::write(report, &e, sizeof e);
        ::_exit(127);
      };
      // Each descriptor above those it takes, so that none is put over another.
      const auto high = [&](int fd) {
        const int h = fd < 0 ? -1 : ::fcntl(fd, F_DUPFD, 10);
        if (h < 0) fail();
        return h;
      };
      if (o.group && ::setpgid(0, 0) != 0) fail();
      if (o.cores > 0 && ::sched_setaffinity(0, sizeof pin, &pin) != 0) fail();
      if (dir && ::chdir(dir) != 0) fail();
      const int in_fd = high(::open("/dev/null", O_RDONLY));
      const int out_fd = high(o.out_fd >= 0 ? o.out_fd : ::open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644));
      const int err_fd = err ? high(::open(err, O_WRONLY | O_CREAT | O_TRUNC, 0644)) : out_fd;
      const int pass = o.pass_fd >= 0 ? high(o.pass_fd) : -1;
      if (::dup2(in_fd, 0) < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0 || (pass >= 0 && ::dup2(pass, 3) < 0))
        fail();
      // The rest go at exec (the pipe that says a failure too).
      const unsigned first = pass >= 0 ? 4 : 3;
      if (::close_range(first, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
        for (int fd = int(first); fd < 65536; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
      ::execve(program.c_str(), argv.data(), o.env ? envp.data() : environ);
      fail();
    }
    if (pid < 0) failure = errno;
    ::close(said[1]);
    int e = 0;
    ssize_t n;
    while ((n = ::read(said[0], &e, sizeof e)) < 0 && errno == EINTR) {
    }
    ::close(said[0]);
    if (pid > 0 && n > 0) {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      failure = e;
      pid = -1;
    }
  });
  if (pid < 0) errno = failure;
  return pid;
}

// A started child's exit code once it ended, -1 when a signal ended it.
inline int wait_child(pid_t pid) {
  if (pid <= 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Ends a started child at once (its group with it, when it has one) and
// reaps it.
inline void end_child(pid_t pid) {
  if (pid <= 0) return;
  if (::getpgid(pid) == pid) ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  wait_child(pid);
}

// Asks a started child to end (SIGTERM, to its group when it has one) and
// waits `seconds` for it, then ends it at once: its exit code, -1 when a
// signal ended it.
inline int stop_child(pid_t pid, double seconds) {
  if (pid <= 0) return -1;
  ::kill(::getpgid(pid) == pid ? -pid : pid, SIGTERM);
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    int status = 0;
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (got < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() > until) {
      end_child(pid);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Runs a program to its end: its exit code, -1 when it could not start or a
// signal ended it.
inline int run_child(const std::vector<std::string>& args, const child_options& o = {}) {
  return wait_child(start_child(args, o));
}

// Forks a part of a test, for what the test program itself must not go
// through (such as giving up executable memory); the child exits with what
// `body` returns. Its process id, -1 when it can't fork. It ends with the
// thread that forks it: that thread waits for it, or ends it.
inline pid_t fork_child(const std::function<int()>& body) {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    child_detail::dies_with(parent);
    ::_exit(body());
  }
  return pid;
}

// The exit code of a forked part, or -1 when it did not exit normally.
inline int in_child(const std::function<int()>& body) { return wait_child(fork_child(body)); }

// As in_child, the child pinned to the first `k` cores this process may use
// (as taskset would); it exits with 3 when it can't be.
inline int in_child_on_cores(int k, const std::function<int()>& body) {
  return in_child([&] {
    cpu_set_t pin;
    if (!first_usable_cores(k, pin) || sched_setaffinity(0, sizeof pin, &pin) != 0) return 3;
    return body();
  });
}

// Whether a started child has ended, reaping it once: `ended` and `code`
// (its exit code, -1 for a signal) are set when it is seen to end.
inline bool reaped(pid_t pid, bool& ended, int& code) {
  if (ended || pid < 0) return true;
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) != pid) return false;
  ended = true;
  code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

// Whether a process runs: not one that ended and waits to be reaped (by
// its parent, or by whoever took it in).
inline bool still_runs(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
  FILE* f = std::fopen(path, "r");
  if (!f) return false;
  char line[512] = {};
  const size_t n = std::fread(line, 1, sizeof line - 1, f);
  std::fclose(f);
  const char* end = std::strrchr(line, ')');  // after the name, which may hold anything
  return n > 0 && end && end[1] == ' ' && end[2] != 'Z' && end[2] != 'X';
}

// The exit code of a child that could not run its part here.
inline constexpr int child_cannot = 77;

// From now on no new memory is both writable and executable (the
// memory-deny-write-execute policy, 65, refusing executable gains, 1);
// false when this kernel has no such policy.
inline bool deny_new_executable_memory() { return prctl(65, 1, 0, 0, 0) == 0; }
