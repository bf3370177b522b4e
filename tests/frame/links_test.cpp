#include "frame/links.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <utime.h>
#include <sys/wait.h>

#include <csignal>

#include <ctime>

#include "support/child_process.h"
#include "support/temp_folder.h"

TEST(Links, Parse) {
  struct {
    const char* text;
    bool ok;
    const char* kind;
    const char* code;
  } cases[] = {
      {"RE2RUZADI://ZK2/WATCH/abc-def/", true, "watch", "ABCDEF"},
      {"re2ruzadi://zk2/join/ABCDEF", true, "join", "ABCDEF"},
      {"re2ruzadi://Zk2/Join/xyz234", true, "join", "XYZ234"},
      {"re2ruzadi://zk2/join/ABCDEFG", false, "", ""},
      {"re2ruzadi://zk2/join/AB-CDEF", false, "", ""},
      {"re2ruzadi://zk2/join/ABCDE0", false, "", ""},
      {"re2ruzadi://zk2/join/ABCDE1", false, "", ""},
      {"re2ruzadi://zk2/join/ABCDEI", false, "", ""},
      {"re2ruzadi://zk2/join/ABC/DEF", false, "", ""},
      {"re2ruzadi://zk2/join/ABC--DEF", false, "", ""},
      {"re2ruzadi://zk2/join/ABCDEF//", false, "", ""},
      {"re2ruzadi://pello/join/ABCDEF", false, "", ""},
      {"re2ruzadi://zk2/play/ABCDEF", false, "", ""},
      {"re2ruzadi:zk2/join/ABCDEF", false, "", ""},
      {"re2ruzadi://", false, "", ""},
      {"http://zk2/join/ABCDEF", false, "", ""},
  };
  for (const auto& c : cases) {
    links::Link link{"g", "k", "c"};
    EXPECT_EQ(links::parse(c.text, link), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(link.game, "zk2");
      EXPECT_EQ(link.kind, c.kind);
      EXPECT_EQ(link.code, c.code);
    } else {
      EXPECT_EQ(link.code, "c") << "a failed parse leaves the link";
    }
  }
  links::Link link;
  std::string long_text = "re2ruzadi://zk2/join/ABCDEF/";
  long_text.insert(12, std::string(65 - long_text.size(), '/'));
  ASSERT_EQ(long_text.size(), 65u);
  EXPECT_FALSE(links::parse(long_text, link));
  EXPECT_TRUE(links::is_link("re2ruzadi:zk2/join/ABCDEF"));
  EXPECT_TRUE(links::is_link("Re2Ruzadi:"));
  EXPECT_FALSE(links::is_link("re2ruzadi"));
  EXPECT_FALSE(links::is_link("/tmp/zk2.zip"));
}

TEST(Links, RunningMark) {
  temp_folder tmp;
  links::running(tmp.path);
  EXPECT_EQ(get_file(links::pid_path(tmp.path)), std::to_string(::getpid()));
  put_file(links::pid_path(tmp.path), "1");
  links::stopped(tmp.path);
  EXPECT_TRUE(std::filesystem::exists(links::pid_path(tmp.path))) << "another copy's mark stays";
  std::string text;
  EXPECT_FALSE(links::take(tmp.path, text));
  EXPECT_EQ(get_file(links::pid_path(tmp.path)), std::to_string(::getpid())) << "take marks this copy again";
  links::stopped(tmp.path);
  EXPECT_FALSE(std::filesystem::exists(links::pid_path(tmp.path)));
  EXPECT_EQ(links::read_all(tmp / "none"), "");
}

TEST(Links, PendingLinks) {
  temp_folder tmp;
  const std::string path = links::link_path(tmp.path);
  std::string text;
  put_file(path, "re2ruzadi://zk2/join/ABCDEF");
  struct utimbuf t = {std::time(nullptr) - 30, std::time(nullptr) - 30};
  ::utime(path.c_str(), &t);
  EXPECT_TRUE(links::take(tmp.path, text));
  EXPECT_EQ(text, "re2ruzadi://zk2/join/ABCDEF");
  EXPECT_FALSE(std::filesystem::exists(path));

  put_file(path, "re2ruzadi://zk2/join/ABCDEF");
  t = {std::time(nullptr) - 61, std::time(nullptr) - 61};
  ::utime(path.c_str(), &t);
  EXPECT_FALSE(links::take(tmp.path, text));
  EXPECT_FALSE(std::filesystem::exists(path));

  put_file(path, "re2ruzadi://zk2/join/ABCDEF\n");
  EXPECT_FALSE(links::take(tmp.path, text)) << "a line end makes the link invalid";
  EXPECT_FALSE(links::take(tmp.path, text));
}

TEST(Links, OneCopyPerDataFolder) {
  temp_folder tmp;
  const std::string folder = tmp / "data";
  EXPECT_FALSE(links::hand_over(folder, "re2ruzadi://zk2/join/ABCDEF")) << "nobody runs yet";
  links::folder_lock first = links::lock_data_folder(folder);
  ASSERT_GE(first.fd, 0);
  links::running(folder);
  links::folder_lock second = links::lock_data_folder(folder);
  EXPECT_EQ(second.fd, -1);
  EXPECT_TRUE(second.taken);
  EXPECT_EQ(second.holder, std::to_string(::getpid()));
  EXPECT_TRUE(links::hand_over(folder, "re2ruzadi://zk2/join/ABCDEF"));
  std::string text;
  EXPECT_TRUE(links::take(folder, text));
  EXPECT_EQ(text, "re2ruzadi://zk2/join/ABCDEF");
  links::unlock_data_folder(first);
  links::folder_lock third = links::lock_data_folder(folder);
  EXPECT_GE(third.fd, 0) << "the lock is free again once released";
  links::unlock_data_folder(third);
}

// The first signal asks to end (the program then saves and ends as its
// Quit does); a second one ends it at once, and the mark goes with it, and
// the file named for the immediate end unless it was forgotten.
TEST(Links, ASignalAsksToEndAndASecondEndsAtOnce) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    temp_folder tmp;
    const std::string also = tmp / "also";
    put_file(also, "x");
    const bool forgotten = sig == SIGHUP;
    const pid_t child = fork_child([&] {
      links::running(tmp.path);
      links::quit_on_signals(tmp.path);
      links::remove_at_immediate_end(also);
      if (forgotten) links::remove_at_immediate_end("");
      if (links::quit_signal() != 0) return 10;
      ::raise(sig);
      if (links::quit_signal() != sig) return 11;
      if (!std::filesystem::exists(links::pid_path(tmp.path))) return 12;  // still there
      ::raise(sig);
      return 0;  // not reached
    });
    ASSERT_GE(child, 0);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig)
        << links::signal_name(sig) << ": " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_FALSE(std::filesystem::exists(links::pid_path(tmp.path)));
    EXPECT_EQ(std::filesystem::exists(also), forgotten) << links::signal_name(sig);
  }
  EXPECT_STREQ(links::signal_name(SIGTERM), "SIGTERM");
}

TEST(Links, AddressesMaskedForTheLog) {
  const struct {
    const char* text;
    const char* masked;
  } cases[] = {
      {"re2ruzadi://192.168.1.23:7700", "re2ruzadi://192.168.1.x:7700"},
      {"2.0.1.7b", "2.0.1.xb"},              // the fourth group ends at a letter
      {"999.999.999.999", "999.999.999.x"},  // no range check
      {"1.2.3", "1.2.3"},                    // three groups
      {"10.0.0.256.1", "10.0.0.256.1"},      // five groups
      {"12345.1.1.1", "12345.1.1.1"},        // a group of five digits
      {"1.2.3.4444", "1.2.3.4444"},          // the fourth group too long
      {"a1.2.3.4 and 5.6.7.8", "a1.2.3.x and 5.6.7.x"},
      {"[2001:db8:5::1]:7700", "[2001:db8:...]:7700"},
      {"[::1]:7700", "[::...]:7700"},
      {"[abc]", "[:...]"},           // three hex digits, no colon
      {"[ab]", "[ab]"},              // too short
      {"[zk2/join]", "[zk2/join]"},  // not hexadecimal
      {"[1:2", "[1:2"},              // no closing bracket
  };
  for (const auto& c : cases) EXPECT_EQ(links::mask_addresses(c.text), c.masked) << c.text;
}
