#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {

// Sets an environment variable (or unsets it) for one scope.
struct env_as {
  std::string name;
  std::optional<std::string> old;
  env_as(const char* n, const char* value) : name(n) {
    if (const char* v = std::getenv(n)) old = v;
    if (value)
      setenv(n, value, 1);
    else
      unsetenv(n);
  }
  ~env_as() {
    if (old)
      setenv(name.c_str(), old->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
};

TEST(TempFolder, MadeInTmpdirElseTmpAndGoneAfterwards) {
  temp_folder outer;
  std::string slashes = outer.path + "//";
  struct {
    const char* tmpdir;
    std::string parent;
  } cases[] = {
      {outer.path.c_str(), outer.path},
      {slashes.c_str(), outer.path},
      {"", "/tmp"},
      {nullptr, "/tmp"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.tmpdir ? c.tmpdir : "(unset)");
    env_as env("TMPDIR", c.tmpdir);
    std::string made;
    {
      temp_folder tmp;
      made = tmp.path;
      EXPECT_EQ(std::filesystem::path(made).parent_path(), c.parent);
      EXPECT_TRUE(std::filesystem::is_directory(made));
      struct stat st {};
      ASSERT_EQ(stat(made.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      temp_folder other;
      EXPECT_NE(other.path, made);
    }
    EXPECT_FALSE(std::filesystem::exists(made));
  }
}

TEST(TempFolder, OneThatCantBeMadeThrowsNamingTheFolder) {
  temp_folder outer;
  env_as env("TMPDIR", (outer / "missing").c_str());
  try {
    temp_folder tmp;
    ADD_FAILURE() << "made " << tmp.path;
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "no temporary folder in " + outer.path + "/missing: No such file or directory");
  }
}

// The descriptors a process holds: what each names.
std::map<int, std::string> descriptors(pid_t pid) {
  std::map<int, std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
    out[std::atoi(e.path().filename().c_str())] = std::filesystem::read_symlink(e.path(), ec).string();
  return out;
}

// What a child has of the test program's: its input is /dev/null, its
// output and error go to the files given (or /dev/null), and of the test's
// other descriptors it holds only the one handed to it.
TEST(ChildProcess, HoldsOnlyItsOwnFilesAndWhatItIsHanded) {
  temp_folder tmp;
  int kept[2];
  ASSERT_EQ(::pipe(kept), 0);  // as a test's own descriptors are: inherited by anything it execs
  const std::string pipe = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(kept[0])).string();
  const std::string out = tmp / "out", err = tmp / "err";
  const std::vector<std::string> plain = {"PATH=/usr/bin:/bin"};  // no locale files opened
  const struct {
    const char* name;
    child_options options;
    std::map<int, std::string> held;
  } rows[] = {
      {"files", {.out = out, .err = err, .env = &plain}, {{0, "/dev/null"}, {1, out}, {2, err}}},
      {"one file", {.out = out, .env = &plain}, {{0, "/dev/null"}, {1, out}, {2, out}}},
      {"error only", {.err = err, .env = &plain}, {{0, "/dev/null"}, {1, "/dev/null"}, {2, err}}},
      {"handed",
       {.pass_fd = kept[0], .env = &plain},
       {{0, "/dev/null"}, {1, "/dev/null"}, {2, "/dev/null"}, {3, pipe}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const pid_t pid = start_child({"sleep", "300"}, r.options);
    ASSERT_GT(pid, 0);
    // (the loader's own files come and go)
    std::map<int, std::string> held;
    for (int i = 0; i < 500 && (held = descriptors(pid)) != r.held; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    end_child(pid);
    EXPECT_EQ(held, r.held);
  }
  ::close(kept[0]);
  ::close(kept[1]);
}

// A child that can't start is said at once, with the reason; one that ran
// gives its exit code, or -1 for a signal.
TEST(ChildProcess, SaysWhyItCouldNotStartAndHowItEnded) {
  temp_folder tmp;
  put_file(tmp / "plain", "not a program");
  const std::vector<std::string> only = {"ZK_ONLY=1", "PATH=/usr/bin:/bin"};
  const struct {
    std::vector<std::string> args;
    child_options options;
    int code, error;
  } rows[] = {
      {{tmp / "missing"}, {}, -1, ENOENT},
      {{"zk-no-such-program"}, {}, -1, ENOENT},
      {{tmp / "plain"}, {}, -1, EACCES},
      {{"true"}, {.dir = tmp / "missing"}, -1, ENOENT},
      {{"true"}, {.out = tmp / "missing/out"}, -1, ENOENT},
      {{"sh", "-c", "exit 3"}, {}, 3, 0},
      {{"sh", "-c", "kill -9 $$"}, {}, -1, 0},
      {{"sh", "-c", "[ \"$(pwd)\" = \"$0\" ] && [ \"$ZK_ONLY\" = 1 ] && [ -z \"$HOME\" ]", tmp.path},
       {.dir = tmp.path, .env = &only},
       0,
       0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.args[0]);
    errno = 0;
    const pid_t pid = start_child(r.args, r.options);
    if (r.error) {
      EXPECT_EQ(pid, -1);
      EXPECT_EQ(errno, r.error);
    } else {
      EXPECT_EQ(wait_child(pid), r.code);
    }
  }
}

// A child in a group of its own is ended with what it started.
TEST(ChildProcess, EndingOneInItsOwnGroupEndsWhatItStarted) {
  temp_folder tmp;
  const pid_t pid = start_child({"sh", "-c", "sleep 300 & echo $! > \"$0\"; wait", tmp / "pid"}, {.group = true});
  ASSERT_GT(pid, 0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (get_file(tmp / "pid").find('\n') == std::string::npos && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const pid_t grandchild = std::atoi(get_file(tmp / "pid").c_str());
  ASSERT_GT(grandchild, 0);
  end_child(pid);
  bool gone = false;
  while (!(gone = !still_runs(grandchild)) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(gone) << "its sleep " << grandchild << " still runs";
}

// Every child ends with the test program, however that ends, also one
// started from a thread of the test's that ended long before: and with
// them goes the last hold on the program's output, as ctest reads it.
TEST(ChildProcess, EndsWithTheTestProgramHoweverItEnds) {
  const struct {
    const char* way;
    int signal;  // sent to the program; 0: it ends by itself
  } rows[] = {{"its own end, no destructor run (as Xlib's on an X error)", 0},
              {"SIGKILL (ctest's time limit)", SIGKILL},
              {"a crash (abort)", SIGABRT}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.way);
    int output[2], told[2];
    ASSERT_EQ(::pipe(output), 0);
    ASSERT_EQ(::pipe(told), 0);
    // The test program: its output a pipe; it starts a child from its
    // main thread and one from a thread that ends before the second
    // lives on, and says their ids.
    const pid_t program = fork_child([&] {
      const rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      ::signal(SIGPIPE, SIG_IGN);
      ::dup2(output[1], 1);
      ::dup2(output[1], 2);
      ::close(output[0]);
      ::close(told[0]);
      const auto fault = [](const char* what) {
        std::printf("%s\n", what);
        std::fflush(stdout);
        return 1;
      };
      int feed[2];
      if (::pipe2(feed, O_CLOEXEC) != 0) return fault("no pipe");
      pid_t from_thread = -1;
      pid_t tid = 0;
      std::thread([&] {
        tid = pid_t(::syscall(SYS_gettid));
        from_thread = start_child({"cat", "/dev/fd/3"}, {.pass_fd = feed[0]});
      }).join();
      ::close(feed[0]);
      // The thread gone from the process: its child would have been sent
      // its signal by now.
      const std::string task = "/proc/self/task/" + std::to_string(tid);
      for (int i = 0; i < 10000 && std::filesystem::exists(task); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (std::filesystem::exists(task)) return fault("the thread is still there");
      const bool fed = ::write(feed[1], "x", 1) == 1;
      ::close(feed[1]);
      if (!fed || wait_child(from_thread) != 0) return fault("the child of the thread was killed when it ended");
      pid_t ids[2] = {start_child({"sleep", "300"}), -1};
      std::thread([&] { ids[1] = start_child({"sleep", "300"}); }).join();
      if (ids[0] <= 0 || ids[1] <= 0) return fault("the sleeps did not start");
      std::printf("started\n");
      std::fflush(stdout);
      if (::write(told[1], ids, sizeof ids) != sizeof ids) return 1;
      if (r.signal == 0) ::_exit(0);
      ::pause();
      return 0;
    });
    ASSERT_GT(program, 0);
    ::close(output[1]);
    ::close(told[1]);
    pid_t ids[2] = {0, 0};
    if (::read(told[0], ids, sizeof ids) != sizeof ids) ids[0] = ids[1] = -1;
    ::close(told[0]);
    if (r.signal) ::kill(program, r.signal);
    int status = 0;
    ::waitpid(program, &status, 0);
    // Its output ends at once, and its children are gone.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string out;
    for (;;) {
      pollfd p{output[0], POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) break;
      char buf[256];
      const ssize_t n = ::read(output[0], buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, size_t(n));
    }
    pollfd p{output[0], POLLIN, 0};
    char c;
    EXPECT_TRUE(::poll(&p, 1, 0) == 1 && ::read(output[0], &c, 1) == 0) << "its output is still held: " << out;
    ::close(output[0]);
    EXPECT_EQ(out, "started\n");
    for (pid_t id : ids) {
      if (id <= 0) continue;
      while (still_runs(id) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_FALSE(still_runs(id)) << "its child " << id << " outlived it";
      ::kill(id, SIGKILL);
    }
  }
}

}  // namespace
