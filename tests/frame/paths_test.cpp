#include "frame/paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "frame/switches.h"
#include "support/child_process.h"

#include <cstdlib>
#include <filesystem>

TEST(Paths, ExpandPath) {
  const char* old_home = std::getenv("HOME");
  std::string saved = old_home ? old_home : "";
  ::setenv("HOME", "/home/player", 1);
  EXPECT_EQ(expand_path("'~/roms/zk2' ", ""), "/home/player/roms/zk2");
  EXPECT_EQ(expand_path("~", ""), "/home/player");
  EXPECT_EQ(expand_path("\"/a b/c\"\t", ""), "/a b/c");
  EXPECT_EQ(expand_path("roms/", "/data"), "/data/roms");
  EXPECT_EQ(expand_path("./x/../roms//set", "/data/"), "/data/roms/set");
  EXPECT_EQ(expand_path("~x/roms", "/data"), "/data/~x/roms");
  EXPECT_EQ(expand_path("/", "/data"), "/");
  EXPECT_EQ(expand_path("   ", "/data"), "");
  EXPECT_EQ(expand_path("''", "/data"), "");
  EXPECT_EQ(expand_path("rel", ""), (std::filesystem::current_path() / "rel").string());
  ::setenv("HOME", "", 1);
  ::setenv("USERPROFILE", "/users/p", 1);
  EXPECT_EQ(expand_path("~/r", ""), "/users/p/r");
  ::unsetenv("USERPROFILE");
  EXPECT_EQ(expand_path("~/r", "/b"), "/b/~/r");
  ::setenv("HOME", saved.c_str(), 1);
}

TEST(Paths, RestartDropsTheGameChoice) {
  const char* argv[] = {"zorvak2", "--game", "pello", "--scale", "3", "--game=zk2", "--arcade", "--game"};
  EXPECT_EQ(restart_arguments(8, const_cast<char**>(argv)),
            (std::vector<std::string>{"zorvak2", "--scale", "3", "--arcade"}));
  const char* alone[] = {"zorvak2"};
  EXPECT_EQ(restart_arguments(1, const_cast<char**>(alone)), (std::vector<std::string>{"zorvak2"}));
  EXPECT_FALSE(executable_path().empty());
}

TEST(Paths, RestartReplacesTheProcess) {
  // The child restarts into this very test program, which then only lists
  // its tests: the exec path and the argument list both work.
  EXPECT_EQ(in_child([] {
              int null = ::open("/dev/null", O_WRONLY);
              ::dup2(null, 1);
              const char* argv[] = {"test_frame", "--game", "pello", "--gtest_list_tests", nullptr};
              restart_program(4, const_cast<char**>(argv));
              return 99;
            }),
            0);
}

TEST(Switches, NumberLists) {
  EXPECT_EQ(switches::parse_number_list("10,,20,x,-3"), (std::vector<int64_t>{10, 20, 0, -3}));
  EXPECT_TRUE(switches::parse_number_list(nullptr).empty());
  EXPECT_TRUE(switches::parse_number_list("").empty());
}
