// main() of every test program: the headless defaults and the test's own
// environment, then GoogleTest.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  setenv("ZK_SOURCE_DIR", ZK_TEST_SOURCE_DIR, 0);
  setenv("ZK_BINARY_DIR", ZK_TEST_BINARY_DIR, 0);
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  std::string env = ZK_TEST_ENV;  // "K=V|K=V"
  size_t start = 0;
  while (start < env.size()) {
    size_t bar = env.find('|', start);
    if (bar == std::string::npos) bar = env.size();
    std::string kv = env.substr(start, bar - start);
    size_t eq = kv.find('=');
    if (eq != std::string::npos) setenv(kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str(), 1);
    start = bar + 1;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
