// Run with a library named like libcurl but without its functions first on
// the loader's path: the program goes on without it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "net/zknet/curl.h"
#include "net/zknet/http.h"
#include "net/zknet/websocket.h"
#include "support/ci.h"

using namespace zknet;

TEST(HttpWithoutLibcurl, EveryCallSaysSo) {
  const char* path = std::getenv("LD_LIBRARY_PATH");
  // Skipped unless the loader's path mentions no_curl, because with a working libcurl the first
  // expectation would fail.
  ZK_SKIP_WITHOUT(path && std::strstr(path, "no_curl"),
                  "the stand-in library first on the library path (CTest runs it so)");
  EXPECT_FALSE(http::curl().available);
  const std::string no = "this system has no libcurl (install it, e.g. the libcurl4 package)";
  // The error must be the one about the missing library. A connection error here would mean that
  // the request had been tried.
  EXPECT_EQ(http::request("GET", "http://127.0.0.1:1/", "", 5000, 100).error, no);
  EXPECT_EQ(http::stream(
                "http://127.0.0.1:1/", [](const char*, size_t) { return true; }, 100, 100)
                .error,
            no);
  {
    http::Client client;
    EXPECT_EQ(client.request("PUT", "http://127.0.0.1:1/", "{}", 5000, 100).error, no);
  }
  http::Get how;
  EXPECT_EQ(http::get("https://127.0.0.1:1/", how).error, no);
  // A socket has no reply to return, so its failure shows in its state: the loop waits for closed
  // and only then reads the error. Its message differs from the one of the plain requests.
  http::Socket s("http://127.0.0.1:1/");
  while (s.state() != http::Socket::closed) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(s.error(), "this system's libcurl can't keep a connection of its own");
  EXPECT_EQ(http::active(), 0);
}
