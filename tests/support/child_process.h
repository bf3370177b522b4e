// Parts of a test that run in a forked child, for what the test program
// itself must not go through (such as giving up executable memory).
#pragma once
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

// The child's exit code, or -1 when it did not exit normally.
inline int in_child(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) _exit(body());
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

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

// The exit code of a child that could not run its part here.
inline constexpr int child_cannot = 77;

// From now on no new memory is both writable and executable (the
// memory-deny-write-execute policy, 65, refusing executable gains, 1);
// false when this kernel has no such policy.
inline bool deny_new_executable_memory() { return prctl(65, 1, 0, 0, 0) == 0; }
