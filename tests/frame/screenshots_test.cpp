// Screenshot names: on from the last number used, past files that exist,
// never over one, past 9999 too.
#include "frame/screenshots.h"

#include <gtest/gtest.h>

#include <set>

TEST(Screenshots, NamesNeverOverwrite) {
  std::set<std::string> taken = {"/s/zk2_0001.png", "/s/zk2_0002.png", "/s/zk2_9999.png", "/s/zkpello_0001.png"};
  auto exists = [&](const std::string& p) { return taken.count(p) > 0; };
  int last = 0;
  EXPECT_EQ(next_screenshot("/s", "zk2", last, exists), "/s/zk2_0003.png");
  EXPECT_EQ(last, 3);
  EXPECT_EQ(next_screenshot("/s", "zk2", last, exists), "/s/zk2_0004.png") << "on from the last number used";
  last = 9998;
  EXPECT_EQ(next_screenshot("/s", "zk2", last, exists), "/s/zk2_10000.png") << "9999 taken: on past it";
  int other = 0;
  EXPECT_EQ(next_screenshot("/s", "zkpello", other, exists), "/s/zkpello_0002.png");
}
