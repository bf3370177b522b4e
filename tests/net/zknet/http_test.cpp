/*
 * Runs the HTTP functions against a real server process on the loopback, and loads libcurl from
 * different library lists. Each test that needs the server starts its own, checks that it got a
 * port and builds its addresses from it. The server's /echo path returns what it received as JSON,
 * which lets the tests see the request from the other side. Several tests end by expecting no
 * active transfers, so a transfer that stayed counted would show.
 */
#include "net/zknet/http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "net/zknet/curl.h"
#include "net/zknet/json.h"
#include "peer_process.h"

using namespace zknet;

namespace {

// The aiohttp server of http_server.py, one per test.
struct http_server {
  // Declared before port, which is read from the running process; the process lives as long as the
  // test's server object.
  peer_process process;
  int port = 0;
  http_server() {
    ::setenv("no_proxy", "127.0.0.1", 1);
    ::setenv("NO_PROXY", "127.0.0.1", 1);
    process.start({"/usr/bin/python3", test_script("http_server.py")});
    port = process.port();
  }
  // The path must bring its own leading slash and any query.
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
};

// A body that isn't JSON is reported with its text, but the test goes on with whatever value the
// parser left.
json::Value echoed(const http::Reply& r) {
  json::Value v;
  EXPECT_TRUE(json::parse(r.body, v)) << r.body;
  return v;
}

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

TEST(CurlLoading, FirstLibraryThatOpensDecides) {
  EXPECT_FALSE(http::load_curl({"libzk-no-such-curl.so.4"}).available);
  // libc.so.6 opens but has no libcurl functions. The search must stop there although the next
  // name on the list could work.
  EXPECT_FALSE(http::load_curl({"libc.so.6", "libcurl.so.4"}).available)
      << "a library without libcurl's functions ends the search";
  const http::Curl& c = http::curl_raw();
  ASSERT_TRUE(c.available) << "libcurl4 is one of the project's packages";
  EXPECT_TRUE(c.raw);
  // 28 is libcurl's CURLE_OPERATION_TIMEDOUT; the same text comes back inside the time-out errors
  // checked further down.
  EXPECT_EQ(c.text(28), "Timeout was reached");
}

TEST(HttpRequest, StatusesMethodsAndHeaders) {
  http_server server;
  ASSERT_NE(server.port, 0);
  for (const int code : {200, 404, 500}) {
    const http::Reply r = http::request("GET", server.url("/status/" + std::to_string(code)), "", 5000, 65536);
    EXPECT_EQ(r.status, code);
    EXPECT_EQ(r.body, "status " + std::to_string(code));
    EXPECT_EQ(r.error, "") << "an HTTP error status is no transfer error";
  }
  // sent is the body the server must see. The GET is given one that must not go out, while the
  // DELETE's must; the PATCH goes out with an empty one.
  struct {
    const char* method;
    const char* body;
    const char* sent;
  } cases[] = {{"GET", "{\"ignored\":1}", ""},
               {"POST", "{\"a\":1}", "{\"a\":1}"},
               {"PUT", "{\"b\":2}", "{\"b\":2}"},
               {"DELETE", "{\"c\":3}", "{\"c\":3}"},
               {"PATCH", "", ""}};
  for (const auto& c : cases) {
    const http::Reply r = http::request(c.method, server.url("/echo"), c.body, 5000, 65536);
    ASSERT_EQ(r.status, 200) << c.method << " " << r.error;
    const json::Value v = echoed(r);
    EXPECT_EQ(v["method"].text, c.method);
    EXPECT_EQ(v["body"].text, c.sent) << c.method;
    EXPECT_EQ(v["agent"].text, "ZKDoviva");
    EXPECT_EQ(v["type"].text, "application/json") << "sent for every method, GET included";
  }
  EXPECT_EQ(http::active(), 0);
}

TEST(HttpRequest, BodyLimitTimeOutAndNoServer) {
  http_server server;
  ASSERT_NE(server.port, 0);
  // 300000 bytes are more than libcurl passes to a write callback at once (16 KiB by default), so
  // the limit has to hold for the sum of the pieces. For both sizes n bytes pass and n + 1 fail.
  for (const size_t n : {size_t(100), size_t(300000)}) {
    http::Reply r = http::request("GET", server.url("/bytes/" + std::to_string(n)), "", 5000, n);
    EXPECT_EQ(r.error, "") << "exactly the limit is taken";
    EXPECT_EQ(r.body.size(), n);
    r = http::request("GET", server.url("/bytes/" + std::to_string(n + 1)), "", 5000, n);
    EXPECT_EQ(r.error.rfind("couldn't reach the online service (", 0), 0u) << r.error;
    EXPECT_EQ(r.status, 0);
    EXPECT_LE(r.body.size(), n) << "what arrived within the limit stays";
  }

  // The server would answer after 20 s and the time-out is 400 ms. The loose 15 s bound allows for
  // a slow machine and still lies below the server's wait.
  const auto t0 = std::chrono::steady_clock::now();
  const http::Reply late = http::request("GET", server.url("/wait/20000"), "", 400, 65536);
  EXPECT_EQ(late.error, "couldn't reach the online service (Timeout was reached)");
  EXPECT_LT(ms_since(t0), 15000) << "the time-out is for the whole transfer";

  const http::Reply none = http::request(
      "POST", "http://127.0.0.1:" + std::to_string(unused_loopback_port(SOCK_STREAM)) + "/", "{}", 3000, 65536);
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.error.rfind("couldn't reach the online service (", 0), 0u) << none.error;
  EXPECT_EQ(http::active(), 0);
}

TEST(HttpRequest, TransfersAreCountedWhileTheyRun) {
  http_server server;
  ASSERT_NE(server.port, 0);
  http::Reply r;
  std::thread t([&] { r = http::request("GET", server.url("/wait/1500"), "", 30000, 65536); });
  bool seen = false;
  // The server holds its answer for 1.5 s, which leaves time to catch the count at 1. The loop
  // gives up after 3000 tries, so a count that never rises fails the test and doesn't hang it.
  for (int i = 0; i < 3000 && !seen; ++i) {
    seen = http::active() == 1;
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  t.join();
  EXPECT_TRUE(seen);
  EXPECT_EQ(r.body, "late");
  EXPECT_EQ(http::active(), 0);
}

TEST(HttpClient, KeepsItsConnectionAndItsMethodsApart) {
  http_server server;
  ASSERT_NE(server.port, 0);
  http::Client client;
  // The order matters: a GET straight after a PUT with a body, then a POST and a DELETE, shows
  // whether a method or body sticks to the reused connection.
  const http::Reply a = client.request("PUT", server.url("/echo"), "one", 5000, 65536);
  const http::Reply b = client.request("GET", server.url("/echo"), "", 5000, 65536);
  const http::Reply c = client.request("POST", server.url("/echo"), "three", 5000, 65536);
  const http::Reply d = client.request("DELETE", server.url("/echo"), "", 5000, 65536);
  ASSERT_EQ(a.status, 200) << a.error;
  ASSERT_EQ(d.status, 200) << d.error;
  EXPECT_EQ(echoed(a)["method"].text, "PUT");
  EXPECT_EQ(echoed(b)["method"].text, "GET") << "no method left over from the PUT";
  EXPECT_EQ(echoed(b)["body"].text, "");
  EXPECT_EQ(echoed(c)["method"].text, "POST");
  EXPECT_EQ(echoed(c)["body"].text, "three");
  EXPECT_EQ(echoed(d)["method"].text, "DELETE");
  // The port is the client's own as the server saw it, so equal ports in the first and last reply
  // mean that the connection was reused.
  EXPECT_EQ(echoed(a)["port"].number, echoed(d)["port"].number) << "one kept connection";
  EXPECT_EQ(echoed(c)["type"].text, "application/json");

  const http::Reply other = http::request("GET", server.url("/echo"), "", 5000, 65536);
  EXPECT_NE(echoed(other)["port"].number, echoed(a)["port"].number) << "a one-shot request has its own";
  // 5000 bytes against a limit of 4096: this request must fail, to show that the next one still
  // works.
  const http::Reply big = client.request("GET", server.url("/bytes/5000"), "", 5000, 4096);
  EXPECT_EQ(big.error.rfind("couldn't reach the online service (", 0), 0u) << big.error;
  const http::Reply after = client.request("GET", server.url("/status/404"), "", 5000, 4096);
  EXPECT_EQ(after.status, 404) << "the client goes on after a failed request";
}

TEST(HttpStream, PiecesAsTheyComeAndItsEnds) {
  http_server server;
  ASSERT_NE(server.port, 0);
  std::string got;
  const auto take = [&](const char* p, size_t n) {
    got.append(p, n);
    return true;
  };
  http::Reply r = http::stream(server.url("/stream?pieces=4&gap=30"), take, 8000, 15000);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.body, "") << "the body went to the chunk function";
  EXPECT_EQ(got, "piece 0;piece 1;piece 2;piece 3;");

  got.clear();
  int calls = 0;
  r = http::stream(
      server.url("/stream?pieces=20&gap=30"),
      [&](const char* p, size_t n) {
        got.append(p, n);
        // True on the first call, false on the second: returning false ends the stream, so 18 of
        // the 20 pieces never reach the function. The status stays 200 because the headers had
        // already come.
        return ++calls < 2;
      },
      8000, 15000);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.error.rfind("the stream ended (", 0), 0u) << r.error;
  EXPECT_EQ(calls, 2);

  // Quiet for longer than the quiet time (below 2 s it counts as 1 s): ended.
  got.clear();
  // The server sends two pieces and then keeps quiet for 30 s; ending within 20 s means that the
  // quiet time ended the stream and not the server.
  const auto t0 = std::chrono::steady_clock::now();
  r = http::stream(server.url("/stream?pieces=2&gap=10&quiet=30000"), take, 8000, 1500);
  EXPECT_EQ(got, "piece 0;piece 1;");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.error, "the stream ended (Timeout was reached)");
  EXPECT_LT(ms_since(t0), 20000);

  r = http::stream("http://127.0.0.1:" + std::to_string(unused_loopback_port(SOCK_STREAM)) + "/", take, 2000, 15000);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.error.rfind("the stream ended (", 0), 0u) << r.error;
  EXPECT_EQ(http::active(), 0);
}
