// cancel_all is for good: these tests have a program of their own.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "net/zknet/http.h"
#include "net/zknet/websocket.h"
#include "peer_process.h"

using namespace zknet;

TEST(HttpQuit, CancelEndsRunningTransfersAndRefusesNewOnes) {
  ::setenv("no_proxy", "127.0.0.1", 1);
  peer_process server({"/usr/bin/python3", test_script("http_server.py")});
  const int port = server.port();
  ASSERT_NE(port, 0);
  const std::string base = "http://127.0.0.1:" + std::to_string(port);

  // Each thread writes its own reply, and the test reads them only after both joins.
  http::Reply slow, streamed;
  std::thread a([&] { slow = http::request("GET", base + "/wait/60000", "", 90000, 65536); });
  std::thread b([&] {
    streamed = http::stream(
        base + "/stream?pieces=1&gap=0&quiet=60000", [](const char*, size_t) { return true; }, 8000, 90000);
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Cancelling before both transfers are counted would test the refusal of new ones instead. The
  // 60 s deadline keeps a transfer that never starts from hanging the test here.
  while (http::active() < 2 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto t0 = std::chrono::steady_clock::now();
  // Left alone, the request would wait 60 s for its answer and the stream would stay quiet as
  // long, both within their 90 s limits. Ending in under 30 s therefore shows that the cancel did
  // it.
  http::cancel_all();
  a.join();
  b.join();
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 30);
  // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
  // reason in the brackets open.
  EXPECT_EQ(slow.error.rfind("couldn't reach the online service (", 0), 0u) << slow.error;
  EXPECT_EQ(streamed.error.rfind("the stream ended (", 0), 0u) << streamed.error;

  EXPECT_EQ(http::request("POST", base + "/echo", "{}", 5000, 65536).error, "quitting");
  EXPECT_EQ(http::stream(
                base + "/stream", [](const char*, size_t) { return true; }, 1000, 1000)
                .error,
            "quitting");
  // A client made after the cancel is refused like the one-shot calls.
  http::Client client;
  EXPECT_EQ(client.request("GET", base + "/echo", "", 5000, 65536).error, "quitting");
  http::Socket late(base + "/");
  while (late.state() != http::Socket::closed) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(late.error(), "quitting");
  // The count is given time to fall to zero after the socket shows closed, within what is left of
  // the first deadline.
  while (http::active() != 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(http::active(), 0);
}
