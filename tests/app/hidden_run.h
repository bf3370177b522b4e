// Runs the real program hidden on the made-up set, in a folder of its own.
#pragma once
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/temp_folder.h"
#include "support/ci.h"
#include "support/loopback_port.h"
#include "synthset/synthset.h"

struct game_run {
  int code = -1;
  std::string log;
};

// Starts the program in tmp with exactly this environment, its output in
// tmp/stdout.txt and tmp/stderr.txt, in its own process group (it starts
// children of its own: a message box, ffmpeg); its process id, or 0.
inline pid_t spawn_in(const temp_folder& tmp, const std::vector<std::string>& env, const std::vector<std::string>& args,
                      const std::string& program, int cores = 0) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = start_child(argv, {.dir = tmp.path,
                                       .out = tmp / "stdout.txt",
                                       .err = tmp / "stderr.txt",
                                       .env = &env,
                                       .group = true,
                                       .cores = cores});
  return pid > 0 ? pid : 0;
}

// Starts the program in tmp (so "build/" lands there) with data in
// tmp/data and the ROM set in tmp/roms, the caller's ZK2_ switches left
// out; its process id, or 0.
inline pid_t start_game(const temp_folder& tmp, const std::vector<std::string>& env_extra,
                        const std::vector<std::string>& args = {}, const std::string& program = ZK2_PROGRAM,
                        int cores = 0) {
  std::vector<std::string> env;
  const auto overridden = [&](const char* e) {
    for (const std::string& x : env_extra)
      if (x.find('=') != std::string::npos && std::strncmp(e, x.c_str(), x.find('=') + 1) == 0) return true;
    return false;
  };
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "ZK2_", 4) != 0 && !overridden(*e)) env.push_back(*e);
  env.push_back("ZK2_HIDDEN=1");
  env.push_back("ZK2_DATA=" + tmp / "data");
  env.push_back("ZK2_ROMS=" + tmp / "roms");
  env.push_back("SDL_VIDEODRIVER=offscreen");
  env.push_back("SDL_AUDIODRIVER=dummy");
  env.insert(env.end(), env_extra.begin(), env_extra.end());
  return spawn_in(tmp, env, args, program, cores);
}

// Waits for a started program to end: its exit code (-1 when a signal
// ended it) and its log.
inline game_run end_of(const temp_folder& tmp, pid_t pid) {
  game_run r;
  if (pid > 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  r.log = get_file(tmp / "data/log.txt");
  return r;
}

// Waits for the log of a started program to hold `text`; false once
// `seconds` (generous: the machine is shared) passed without it.
inline bool log_reaches(const temp_folder& tmp, const std::string& text, double seconds = 240) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (get_file(tmp / "data/log.txt").find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// As end_of, but a program still running after `seconds` is killed, and
// its code is -2.
inline game_run end_within(const temp_folder& tmp, pid_t pid, double seconds = 120) {
  game_run r;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  while (pid > 0 && ::waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > until) {
      end_child(pid);
      r.code = -2;
      r.log = get_file(tmp / "data/log.txt");
      return r;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.log = get_file(tmp / "data/log.txt");
  return r;
}

// Waits for `text` in the log of a started program, then ends it with
// SIGTERM: the run as it ended (killed after `seconds`: code -2). A test
// failure when the log never held the text.
inline game_run terminated_once(const temp_folder& tmp, pid_t pid, const std::string& text, double seconds = 120) {
  const bool reached = log_reaches(tmp, text, 240);
  ::kill(pid, SIGTERM);
  game_run r = end_within(tmp, pid, seconds);
  EXPECT_TRUE(reached) << text << "\n" << r.log;
  return r;
}

// How many times `part` is in `text`.
inline size_t times_in(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The number of cores this process may run on.
inline int allowed_cores() {
  cpu_set_t all;
  CPU_ZERO(&all);
  return sched_getaffinity(0, sizeof all, &all) == 0 ? CPU_COUNT(&all) : 0;
}

// As start_game, the program pinned to `cores` of the cores this process may
// use (as taskset would). 0 when the pinning fails.
inline pid_t start_game_on_cores(int cores, const temp_folder& tmp, const std::vector<std::string>& env_extra,
                                 const std::vector<std::string>& args = {}, const std::string& program = ZK2_PROGRAM) {
  return start_game(tmp, env_extra, args, program, cores);
}

// Runs the program to its end (see start_game).
inline game_run run_game(const temp_folder& tmp, const std::vector<std::string>& env_extra,
                         const std::vector<std::string>& args = {}, const std::string& program = ZK2_PROGRAM) {
  return end_of(tmp, start_game(tmp, env_extra, args, program));
}

// The releases page of a newer release, v9.0.0.
inline const std::string release_page = "https://github.com/zorvak-doviva/re2-ruzadi/releases/tag/v9.0.0";
// An update check's answer naming it, for ZK2_UPDATE_URL: its path.
inline std::string put_release_answer(const temp_folder& tmp) {
  put_file(tmp / "answer.json", "{\"tag_name\":\"v9.0.0\",\"html_url\":\"" + release_page + "\"}");
  return tmp / "answer.json";
}

inline void make_set(const temp_folder& tmp, const synthset::options& o = {}) {
  std::string error;
  ASSERT_TRUE(synthset::write(tmp / "roms", error, o)) << error;
}
