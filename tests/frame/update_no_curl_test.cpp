// Run with a library named like libcurl but without its functions first on
// the loader's path: the check fails with a reason and the program goes on.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "frame/update_check.h"
#include "support/ci.h"

TEST(UpdateCheckWithoutLibcurl, SaysSo) {
  const char* path = std::getenv("LD_LIBRARY_PATH");
  ZK_SKIP_WITHOUT(path && std::strstr(path, "no_curl"),
                  "the stand-in library first on the library path (CTest runs it so)");
  const std::atomic<bool> go{false};
  const update_check::reply r = update_check::fetch("https://127.0.0.1:1/releases/latest", "agent", 1000, go);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.error, "this system has no libcurl (install it, e.g. the libcurl4 package)");
  update_check::checker c;
  c.start("https://127.0.0.1:1/releases/latest", "agent", "v0.1.26", update_check::repository);
  for (int i = 0; i < 1000 && !c.shared->done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  app_settings s;
  bool dirty = false;
  EXPECT_EQ(update_check::take_result(c, s, dirty),
            "updates: this system has no libcurl (install it, e.g. the libcurl4 package)\n");
  EXPECT_FALSE(dirty);
}
