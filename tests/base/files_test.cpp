#include "base/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const std::string& p) {
  std::vector<uint8_t> v;
  if (!read_file(p, v)) return "<missing>";
  return std::string(v.begin(), v.end());
}

// The target first, the temporary second: the new bytes end up in the
// target, never the old ones over the new.
TEST(replace_file, moves_the_temporary_over_the_target) {
  temp_folder d;
  const std::string target = d / "set.zip", temporary = d / "set.zip.tmp";
  put_file(target, "old");
  put_file(temporary, "new");
  ASSERT_TRUE(replace_file(target, temporary));
  EXPECT_EQ(slurp(target), "new");
  EXPECT_FALSE(fs::exists(temporary));

  // A rename that can't happen (the target is a non-empty folder) keeps the
  // target and leaves no temporary behind.
  fs::create_directories(d / "folder/inside");
  put_file(temporary, "newer");
  EXPECT_FALSE(replace_file(d / "folder", temporary));
  EXPECT_TRUE(fs::is_directory(d / "folder/inside"));
  EXPECT_FALSE(fs::exists(temporary));
}

TEST(write_file_atomic, writes_and_replaces) {
  temp_folder d;
  std::string p = d / "a.bin";
  ASSERT_TRUE(write_file_atomic(p, "first", 5));
  EXPECT_EQ(slurp(p), "first");
  ASSERT_TRUE(write_file_atomic(p, "2", 1));
  EXPECT_EQ(slurp(p), "2");
  EXPECT_FALSE(fs::exists(p + ".tmp"));
  ASSERT_TRUE(write_file_atomic(p, "", 0));
  EXPECT_EQ(slurp(p), "");
}

TEST(write_file_atomic, reports_failure_and_keeps_target) {
  temp_folder d;
  // the folder does not exist
  EXPECT_FALSE(write_file_atomic(d / "no/such/file", "x", 1));
  // the temporary cannot be opened
  std::string p = d / "b.bin";
  ASSERT_TRUE(write_file_atomic(p, "old", 3));
  fs::create_directory(p + ".tmp");
  EXPECT_FALSE(write_file_atomic(p, "new", 3));
  EXPECT_EQ(slurp(p), "old");
  fs::remove(p + ".tmp");
  // the rename fails: the target is a folder that is not empty
  std::string q = d / "c";
  fs::create_directories(q + "/inside");
  EXPECT_FALSE(write_file_atomic(q, "data", 4));
  EXPECT_FALSE(fs::exists(q + ".tmp"));
  EXPECT_TRUE(fs::is_directory(q));
}

// A writer killed while its bytes go out leaves the old file whole; one
// that finished leaves the new one. The kills land in the middle of the
// write (as soon as the written bytes show), not at a guessed time.
TEST(write_file_atomic, killed_writer_never_leaves_half_a_file) {
  temp_folder d;
  std::string p = d / "big.bin";
  const size_t size = 48u << 20;
  std::string old_data(size, 'o');
  ASSERT_TRUE(write_file_atomic(p, old_data.data(), old_data.size()));
  const auto bytes_of = [](const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? size_t(st.st_size) : size_t(0);
  };
  const auto changed = [&](const struct stat& before) {
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) return true;
    return st.st_ino != before.st_ino || size_t(st.st_size) != size || st.st_mtim.tv_nsec != before.st_mtim.tv_nsec ||
           st.st_mtim.tv_sec != before.st_mtim.tv_sec;
  };
  int saw_old = 0, saw_new = 0;
  for (int round = 0; round < 8; ++round) {
    const bool mid_write = round % 2 == 0;
    struct stat before;
    ASSERT_EQ(::stat(p.c_str(), &before), 0);
    std::fflush(nullptr);
    const pid_t child = fork_child([&] {
      std::string new_data(size, 'n');
      return write_file_atomic(p, new_data.data(), new_data.size()) ? 0 : 1;
    });
    ASSERT_GE(child, 0);
    int status = 0;
    if (mid_write) {
      // The first bytes written, wherever they go: the temporary or the file.
      while (::waitpid(child, &status, WNOHANG) == 0) {
        const size_t tmp = bytes_of(p + ".tmp");
        if ((tmp > 0 && tmp < size) || changed(before)) break;
      }
      kill(child, SIGKILL);
    }
    waitpid(child, &status, 0);
    std::vector<uint8_t> got;
    ASSERT_TRUE(read_file(p, got));
    ASSERT_EQ(got.size(), size) << "round " << round;
    const uint8_t c = got[0];
    ASSERT_TRUE(c == 'o' || c == 'n');
    for (size_t i = 0; i < got.size(); i += 4093) ASSERT_EQ(got[i], c) << "mixed file, round " << round;
    ASSERT_EQ(got.back(), c);
    (c == 'o' ? saw_old : saw_new)++;
    if (!mid_write) {
      EXPECT_EQ(c, 'n') << "a writer that finished";
    }
    // put the old image back for the next round
    ASSERT_TRUE(write_file_atomic(p, old_data.data(), old_data.size()));
  }
  EXPECT_GT(saw_old, 0) << "no kill landed during a write";
  EXPECT_GT(saw_new, 0);
}

TEST(file_saver, latest_image_per_path_and_stop_flushes) {
  temp_folder d;
  std::string a = d / "a", b = d / "b";
  file_saver s;
  // posted before the thread runs: only the second image of a is written
  s.post(a, "one", 3);
  s.post(a, "two", 3);
  s.post(b, "bee", 3);
  s.start();
  s.stop();
  EXPECT_EQ(slurp(a), "two");
  EXPECT_EQ(slurp(b), "bee");
  // after stop, posts are dropped
  s.post(a, "late", 4);
  EXPECT_EQ(slurp(a), "two");
}

TEST(file_saver, failed_write_is_logged) {
  temp_folder d;
  file_saver s;
  s.start();
  testing::internal::CaptureStderr();
  std::string bad = d / "missing/dir/x";
  s.post(bad, "x", 1);
  s.stop();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "couldn't save " + bad + "\n");
}

}  // namespace
