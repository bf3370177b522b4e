/*
 * Checks the WebSocket client from both ends: first its frame building and parsing on plain byte
 * strings, then whole Sockets against servers on the loopback. The frame tests push server bytes
 * through a FrameReader and collect what its callbacks hand over. The socket tests use either a
 * Python server with ready-made behaviours per path, or a raw server whose answer to the upgrade
 * is written byte by byte, and decode what the client sent back. Socket results turn up
 * asynchronously, so these tests poll with a deadline before they look at state, error or
 * messages.
 */
#include "net/zknet/websocket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "net/zknet/http.h"
#include "peer_process.h"
#include "support/loopback_server.h"

using namespace zknet::http;

namespace {

// Takes ints and narrows them one by one, so zero bytes and values above 0x7F can be listed
// plainly; a string literal would end at its first zero when made into a std::string.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (const int c : b) s += char(c);
  return s;
}

// A server frame: FIN or not, the opcode, no mask.
std::string server_frame(int opcode, const std::string& payload, bool fin = true) {
  // The length takes the shortest of three forms, big-endian: 5 is the single byte 5; 300 is 126,
  // 0x01, 0x2C; 65536 is 127 followed by 0, 0, 0, 0, 0, 1, 0, 0. Narrowing to char keeps the low
  // byte of each shift.
  std::string f;
  f += char((fin ? 0x80 : 0) | opcode);
  const size_t n = payload.size();
  if (n <= 125) {
    f += char(n);
  } else if (n <= 65535) {
    f += char(126);
    f += char(n >> 8);
    f += char(n);
  } else {
    f += char(127);
    for (int i = 7; i >= 0; --i) f += char(uint64_t(n) >> (8 * i));
  }
  return f + payload;
}

// What the reader's callbacks delivered, in order of arrival. The bool beside a message is true
// for binary and false for text.
struct taken {
  std::vector<std::pair<std::string, bool>> messages;
  std::vector<std::string> pings;
};

// Returns what take returns: true once the connection has to end, with the reason in r.error,
// false while more bytes may follow. The buffer is the caller's and whole frames are removed from
// it, so the same one must be passed again with new bytes appended.
bool feed(FrameReader& r, std::string& buffer, taken& t) {
  return r.take(
      buffer, [&](std::string&& m, bool binary) { t.messages.emplace_back(std::move(m), binary); },
      [&](const std::string& p) { t.pings.push_back(p); });
}

// The client's frames, unmasked: opcode and payload.
std::vector<std::pair<int, std::string>> client_frames(const std::string& wire, bool* all_masked = nullptr) {
  // Decodes from the start of the wire at each call, so a test can call it repeatedly on a growing
  // capture. FIN is not reported, and the offsets count on a mask being present, as in client
  // frames.
  std::vector<std::pair<int, std::string>> out;
  size_t at = 0;
  // Starts as true and stays so when there are no frames, so a caller has to check that some
  // arrived as well.
  if (all_masked) *all_masked = true;
  while (wire.size() - at >= 2) {
    const auto* b = reinterpret_cast<const uint8_t*>(wire.data() + at);
    if (all_masked && !(b[1] & 0x80)) *all_masked = false;
    uint64_t len = b[1] & 0x7F;
    size_t head = 2;
    if (len == 126) {
      len = uint64_t(b[2]) << 8 | b[3];
      head = 4;
    } else if (len == 127) {
      len = 0;
      for (int i = 0; i < 8; ++i) len = len << 8 | b[2 + i];
      head = 10;
    }
    // A frame cut off by the end of the capture is left out until the rest comes. A masked "Hello"
    // needs 2 header bytes, 4 of mask and 5 of payload, so with 10 bytes there the loop stops.
    if (wire.size() - at < head + 4 + len) break;
    std::string payload = wire.substr(at + head + 4, size_t(len));
    // Masking is an XOR with the four mask bytes in turn, so applying it again restores the
    // payload.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] ^= char(b[head + i % 4]);
    out.emplace_back(b[0] & 15, payload);
    at += head + 4 + size_t(len);
  }
  return out;
}

// The hand-made server, keeping what the client sends after the upgrade.
struct raw_server : loopback_server {
  using answer_key_f = std::function<void(raw_server&, int fd, const std::string& key)>;
  // Wraps the test's answer so that it gets the client's key already cut out of the request head:
  // 19 is the length of the header name with its colon and space, and the value runs to the end of
  // that line. Without the header the key is empty. The downcast holds because this handler is
  // given to the base of a raw_server and nothing else.
  explicit raw_server(answer_key_f a)
      : loopback_server(
            [a](loopback_server& self, int fd, const std::string& head) {
              std::string key;
              const size_t k = head.find("Sec-WebSocket-Key: ");
              if (k != std::string::npos) key = head.substr(k + 19, head.find("\r\n", k) - k - 19);
              a(static_cast<raw_server&>(self), fd, key);
            },
            true) {}
  std::string url(const std::string& path = "/room?x=1") const { return loopback_server::url(path); }
  // The head of a successful upgrade. It relies on the client's own websocket_accept, which is
  // checked separately against the RFC's sample key.
  static std::string accept_head(const std::string& key) {
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Accept: " +
           websocket_accept(key) + "\r\n\r\n";
  }
};

// Polls every 5 ms and returns false once the deadline has passed. The condition is tried before
// the clock, so it runs at least once, and it may have effects of its own, such as taking
// messages.
template <typename F>
bool wait_for(F done, int ms = 30000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool closed(const Socket& s) { return s.state() == Socket::closed; }

// Starts the Python server and learns its port from the process. A port of 0 means it didn't come
// up, so tests assert on it before connecting.
struct ws_server {
  peer_process process;
  int port = 0;
  ws_server() {
    process.start({"/usr/bin/python3", test_script("ws_server.py")});
    port = process.port();
  }
  std::string url(const std::string& path, const char* scheme = "http") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + path;
  }
};

// Waits for one message. Taking comes before the check for closed, so a message already waiting
// wins over a close. On a close or a timeout the result is a default Message, which the caller's
// comparison has to catch.
Socket::Message next(Socket& s, int ms = 30000) {
  Socket::Message m;
  wait_for([&] { return s.take(m) || closed(s); }, ms);
  return m;
}

}  // namespace

TEST(WebSocketFrames, ExamplesOfRfc6455) {
  // A fixed mask makes the output predictable: 'H' is 0x48, and 0x48 ^ 0x37 gives the 0x7f that
  // follows the mask. The second byte 0x85 is the mask bit plus length 5.
  const uint8_t mask[4] = {0x37, 0xfa, 0x21, 0x3d};
  EXPECT_EQ(client_frame(1, "Hello", mask), bytes({0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58}));
  EXPECT_EQ(client_frame(10, "Hello", mask), bytes({0x8a, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58}));
  // Lengths past 125 switch form, with the mask bit still set: 0xFE is 0x80 | 126 with two length
  // bytes, 0xFF is 0x80 | 127 with eight. Comparing just the start leaves out the mask and
  // payload.
  EXPECT_EQ(client_frame(2, std::string(256, 'a'), mask).substr(0, 4), bytes({0x82, 0xFE, 0x01, 0x00}));
  EXPECT_EQ(client_frame(2, std::string(65536, 'a'), mask).substr(0, 10), bytes({0x82, 0xFF, 0, 0, 0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(websocket_accept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  EXPECT_EQ(base64("", 0), "");
  EXPECT_EQ(base64("f", 1), "Zg==");
  EXPECT_EQ(base64("fo", 2), "Zm8=");
  EXPECT_EQ(base64("foo", 3), "Zm9v");

  FrameReader r;
  taken t;
  // One buffer with a whole text, a text split in two (0x01 begins it without FIN, 0x80 ends it)
  // with a ping in between, an empty pong, and two binaries in the longer length forms. The pong
  // must show up neither as a message nor as a ping.
  std::string buffer = bytes({0x81, 0x05}) + "Hello" + bytes({0x01, 0x03}) + "Hel" + bytes({0x89, 0x05}) + "Hello" +
                       bytes({0x80, 0x02}) + "lo" + bytes({0x8a, 0x00}) + server_frame(2, std::string(256, 'b')) +
                       server_frame(2, std::string(65536, 'c'));
  EXPECT_FALSE(feed(r, buffer, t));
  EXPECT_EQ(buffer, "");
  ASSERT_EQ(t.messages.size(), 4u);
  EXPECT_EQ(t.messages[0], std::make_pair(std::string("Hello"), false));
  EXPECT_EQ(t.messages[1], std::make_pair(std::string("Hello"), false)) << "fragments around a ping";
  EXPECT_EQ(t.messages[2], std::make_pair(std::string(256, 'b'), true));
  EXPECT_EQ(t.messages[3], std::make_pair(std::string(65536, 'c'), true));
  EXPECT_EQ(t.pings, std::vector<std::string>{"Hello"});
}

TEST(WebSocketFrames, BytesArriveAnyWay) {
  const std::string wire = server_frame(1, "first") + server_frame(2, std::string(300, 'x')) + server_frame(0x9, "") +
                           server_frame(1, "last");
  FrameReader r;
  taken t;
  std::string buffer;
  for (const char c : wire) {
    buffer += c;
    ASSERT_FALSE(feed(r, buffer, t));
    // The longest frame is 304 bytes, 4 of header and 300 of payload. Had the 7 bytes of "first"
    // stayed in front of it, the buffer would grow past this bound.
    EXPECT_LT(buffer.size(), 305u) << "whole frames leave the buffer";
  }
  ASSERT_EQ(t.messages.size(), 3u);
  EXPECT_EQ(t.messages[2].first, "last");
  EXPECT_EQ(t.pings.size(), 1u);
  EXPECT_EQ(buffer, "");

  // A callback that throws still leaves the bytes it was given consumed.
  std::string two = server_frame(1, "a") + server_frame(1, "b");
  FrameReader r2;
  int calls = 0;
  EXPECT_THROW(r2.take(
                   two,
                   [&](std::string&&, bool) {
                     ++calls;
                     throw std::runtime_error("x");
                   },
                   [](const std::string&) {}),
               std::runtime_error);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(two, server_frame(1, "b"));
}

TEST(WebSocketFrames, ProtocolErrorsEndTheConnection) {
  // Both bare 64-bit headers must fail before any payload arrives: 0x100001 is 1048577, one over
  // the limit, and the other has the top bit of the length set. In pieces, 1048566 + 11 is again
  // 1048577, refused from the second header. A proper close, code 1000 (0x03e8), also ends the
  // reading and is reported through error like the rest.
  struct {
    const char* what;
    std::string wire;
    const char* error;
  } cases[] = {
      {"reserved bit", bytes({0xC1, 0x01, 'x'}), "a reserved bit set"},
      {"masked", bytes({0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58}),
       "a frame masked by the server"},
      {"opcode 3", bytes({0x83, 0x00}), "an opcode the protocol doesn't have"},
      {"opcode 11", bytes({0x8B, 0x00}), "an opcode the protocol doesn't have"},
      {"fragmented ping", bytes({0x09, 0x00}), "a control frame fragmented or too long"},
      {"long close", server_frame(8, std::string(126, 'c')), "a control frame fragmented or too long"},
      {"close", server_frame(8, "\x03\xe8"), "the lobby closed it"},
      {"new message in one", server_frame(1, "a", false) + server_frame(2, "b"), "a new message in the middle of one"},
      {"continuation alone", server_frame(0, "a"), "a continuation with no message begun"},
      {"too long at once", bytes({0x82, 0x7F, 0, 0, 0, 0, 0, 0x10, 0, 1}), "a message too long"},
      {"a 64-bit length", bytes({0x82, 0x7F, 0x80, 0, 0, 0, 0, 0, 0, 1}), "a message too long"},
      {"too long in pieces", server_frame(2, std::string(1048576 - 10, 'x'), false) + bytes({0x80, 0x0B}),
       "a message too long"},
      {"text not UTF-8", server_frame(1, "caf\xe9"), "a text message that isn't UTF-8"},
      {"text with a surrogate", server_frame(1, "\xed\xa0\x80"), "a text message that isn't UTF-8"},
  };
  for (const auto& c : cases) {
    FrameReader r;
    taken t;
    std::string buffer = c.wire;
    EXPECT_TRUE(feed(r, buffer, t)) << c.what;
    EXPECT_EQ(r.error, c.error) << c.what;
    // A message that was begun or refused is never handed over in part.
    EXPECT_TRUE(t.messages.empty()) << c.what;
  }

  // Exactly the limit is taken, whole or in pieces; binary is never checked as text.
  FrameReader r;
  taken t;
  std::string buffer = server_frame(2, std::string(1048576, '\xff'));
  EXPECT_FALSE(feed(r, buffer, t));
  // 1048570 bytes plus 6 make exactly 1048576, as the accented letter takes two bytes. The
  // continuation has opcode 0, so the text type must be remembered from the first fragment.
  buffer = server_frame(1, std::string(1048570, 'y'), false) + server_frame(0, "\xc3\xa9zzzz");
  EXPECT_FALSE(feed(r, buffer, t));
  ASSERT_EQ(t.messages.size(), 2u);
  EXPECT_EQ(t.messages[1].first.size(), 1048576u);
  EXPECT_FALSE(t.messages[1].second);
}

TEST(WebSocketFrames, Utf8Checks) {
  // The edges of valid UTF-8: U+10FFFF (f4 8f bf bf) passes and the next value fails; c0 af and e0
  // 80 af are overlong forms of a slash; ed bf bf is a surrogate; c3 lacks its second byte and 80
  // has no lead byte. The last text needs an explicit length to keep its zero byte.
  struct {
    std::string text;
    bool ok;
  } cases[] = {{"", true},
               {"plain", true},
               {"\xc3\xa9", true},
               {"\xe2\x82\xac", true},
               {"\xf0\x9f\x98\x80", true},
               {"\xf4\x8f\xbf\xbf", true},
               {"\xc3", false},
               {"\xc0\xaf", false},
               {"\xe0\x80\xaf", false},
               {"\xf4\x90\x80\x80", false},
               {"\xed\xbf\xbf", false},
               {"\x80", false},
               {"\xff", false},
               {std::string("a\0b", 3), true}};
  for (const auto& c : cases) EXPECT_EQ(utf8_ok(c.text), c.ok) << c.text.size();
}

TEST(WebSocket, TalksToARealServer) {
  ws_server server;
  ASSERT_NE(server.port, 0);
  for (const char* scheme : {"http", "ws"}) {
    Socket s(server.url("/echo?room=1", scheme));
    // its thread may be through already on the loopback
    EXPECT_NE(s.state(), Socket::closed);
    // Sent without waiting for the socket to open: messages given during the opening are queued
    // and go out in order after the upgrade.
    s.send("hello \xc3\xa9", false);
    s.send(std::string("\x00\x01\xff", 3), true);
    s.send("fragments", false);
    s.send("ping:abc", false);
    s.send("words", false);
    std::vector<Socket::Message> got;
    ASSERT_TRUE(wait_for([&] {
      Socket::Message m;
      while (s.take(m)) got.push_back(m);
      // Five sends bring seven messages, as "words" is answered by the last three. Stopping on a
      // close as well lets a failure show its error at once instead of after the full wait.
      return got.size() >= 7 || closed(s);
    })) << scheme;
    EXPECT_EQ(s.state(), Socket::open) << s.error();
    EXPECT_EQ(s.status(), 101);
    ASSERT_EQ(got.size(), 7u) << s.error();
    EXPECT_EQ(got[0].text, "hello \xc3\xa9");
    EXPECT_FALSE(got[0].binary);
    EXPECT_EQ(got[1].text, std::string("\x00\x01\xff", 3));
    EXPECT_TRUE(got[1].binary);
    EXPECT_EQ(got[2].text, "fragments!") << "assembled from three fragments";
    EXPECT_EQ(got[3].text, "pong for abc") << "the server's ping was answered with its payload";
    EXPECT_EQ(got[4].text, "PING") << "only the exact texts ping and pong are kept back";
    EXPECT_EQ(got[5].text, "pong");
    EXPECT_TRUE(got[5].binary);
    EXPECT_EQ(got[6].text, "done");

    // The seven earlier messages have been taken by now, so next returns the big one. Exactly the
    // limit arrives and leaves the socket usable; one byte more closes it.
    s.send("big 1048576", false);
    const Socket::Message big = next(s);
    EXPECT_EQ(big.text.size(), 1048576u);
    s.send("big 1048577", false);
    ASSERT_TRUE(wait_for([&] { return closed(s); }));
    EXPECT_EQ(s.error(), "a message too long");
  }

  Socket closing(server.url("/echo"));
  closing.send("close", false);
  ASSERT_TRUE(wait_for([&] { return closed(closing); }));
  EXPECT_EQ(closing.error(), "the lobby closed it");
  // Sending on a closed socket must do no harm, and nothing is left to take.
  closing.send("after", false);
  Socket::Message m;
  EXPECT_FALSE(closing.take(m));

  Socket refused(server.url("/refuse"));
  ASSERT_TRUE(wait_for([&] { return closed(refused); }));
  EXPECT_EQ(refused.status(), 403);
  EXPECT_EQ(refused.error(), "the lobby didn't take the WebSocket (403)");
}

TEST(WebSocket, AddressesItRefuses) {
  // No scheme, two schemes that aren't HTTP or WebSocket, and an empty host. The constructor
  // reports none of these itself: they come out as a closed socket with an error, and status stays
  // 0 because no answer was read.
  struct {
    const char* url;
    const char* error;
  } cases[] = {{"127.0.0.1:1/room", "a bad address for the online service"},
               {"ftp://127.0.0.1:1/room", "a bad address for the online service"},
               {"file:///etc/passwd", "a bad address for the online service"},
               {"http:///room", "a bad address for the online service"}};
  for (const auto& c : cases) {
    Socket s(c.url);
    ASSERT_TRUE(wait_for([&] { return closed(s); })) << c.url;
    EXPECT_EQ(s.error(), c.error) << c.url;
    EXPECT_EQ(s.status(), 0);
  }
  Socket gone("http://127.0.0.1:" + std::to_string(unused_loopback_port(SOCK_STREAM)) + "/");
  ASSERT_TRUE(wait_for([&] { return closed(gone); }));
  // rfind with position 0 tests for a prefix; the reason in the brackets isn't compared.
  EXPECT_EQ(gone.error().rfind("couldn't reach the online service (", 0), 0u) << gone.error();

  // wss:// and https:// speak TLS: a plain server does not pass for one.
  ws_server plain;
  ASSERT_NE(plain.port, 0);
  for (const char* scheme : {"wss", "https"}) {
    Socket s(plain.url("/echo", scheme));
    ASSERT_TRUE(wait_for([&] { return closed(s); })) << scheme;
    EXPECT_EQ(s.error().rfind("couldn't reach the online service (", 0), 0u) << scheme << ": " << s.error();
    EXPECT_EQ(s.status(), 0);
  }
}

TEST(WebSocket, UpgradeAnswers) {
  struct {
    const char* what;
    std::function<std::string(const std::string& key)> head;
    int status;
    const char* error;
  } cases[] = {
      {"200", [](const std::string&) { return "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"; }, 200,
       "the lobby didn't take the WebSocket (200)"},
      {"version 1.0",
       [](const std::string& key) {
         // The accept value is right for the key, so the HTTP version alone is the cause of the
         // refusal. The status of such an answer isn't kept and reads 0.
         return "HTTP/1.0 101 Switching Protocols\r\nSec-WebSocket-Accept: " + websocket_accept(key) + "\r\n\r\n";
       },
       0, "the lobby didn't take the WebSocket (0)"},
      {"a wrong accept",
       [](const std::string&) {
         // A well-formed value made from a different key: the client must compare it with its own,
         // not just see that the header is there. The status is already known then, hence 101.
         return std::string("HTTP/1.1 101 Switching Protocols\r\nSec-WebSocket-Accept: ") +
                websocket_accept("another key") + "\r\n\r\n";
       },
       101, "the lobby's answer to the WebSocket didn't match its key"},
      {"no accept", [](const std::string&) { return "HTTP/1.1 101 Switching Protocols\r\n\r\n"; }, 101,
       "the lobby's answer to the WebSocket didn't match its key"},
      {"no blank line", [](const std::string&) { return std::string(20000, 'H'); }, 0,
       "the lobby didn't answer the WebSocket"},
  };
  for (const auto& c : cases) {
    // The server is declared before the socket, so the client is destroyed first, and the case
    // captured by reference outlives both.
    raw_server server([&](raw_server&, int fd, const std::string& key) { raw_server::send_all(fd, c.head(key)); });
    Socket s(server.url());
    ASSERT_TRUE(wait_for([&] { return closed(s); })) << c.what;
    EXPECT_EQ(s.status(), c.status) << c.what;
    EXPECT_EQ(s.error(), c.error) << c.what;
  }

  // The request itself, and frames that come with the answer.
  raw_server server([](raw_server&, int fd, const std::string& key) {
    // The frames go out in the same send as the head, so bytes read past the blank line must reach
    // the frame reader; if they were dropped, "early" would never come and the ping would have no
    // pong.
    raw_server::send_all(fd, raw_server::accept_head(key) + server_frame(1, "early") + server_frame(9, "p1"));
  });
  Socket s(server.url("/v2/room/socket?id=7&t=a%20b"));
  const Socket::Message m = next(s);
  EXPECT_EQ(m.text, "early");
  EXPECT_EQ(s.state(), Socket::open);
  ASSERT_TRUE(wait_for([&] { return client_frames(server.client_bytes()).size() >= 1; }));
  EXPECT_EQ(client_frames(server.client_bytes())[0], std::make_pair(10, std::string("p1")));
  const std::string request = server.first_request();
  // The path and query must go out unchanged, with %20 neither decoded nor escaped again, and the
  // headers in this order.
  EXPECT_EQ(
      request.rfind("GET /v2/room/socket?id=7&t=a%20b HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port) +
                        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ",
                    0),
      0u)
      << request;
  EXPECT_NE(request.find("\r\nSec-WebSocket-Version: 13\r\nUser-Agent: ZKDoviva\r\n\r\n"), std::string::npos);
  const size_t k = request.find("Key: ") + 5;
  // 16 bytes become 24 Base64 characters of which the last two are padding, so the padding starts
  // at offset 22 and the line ends right after it.
  EXPECT_EQ(request.substr(k + 22, 4), "==\r\n") << "16 bytes in Base64";
}

TEST(WebSocket, ClosesAfterAProtocolErrorAndNotWhenDestroyed) {
  raw_server bad([](raw_server&, int fd, const std::string& key) {
    // The second byte 0x81 is the mask bit plus length 1, which a server may not send.
    raw_server::send_all(fd, raw_server::accept_head(key) + bytes({0x81, 0x81, 1, 2, 3, 4, 'x'}));
  });
  {
    Socket s(bad.url());
    ASSERT_TRUE(wait_for([&] { return closed(s); }));
    EXPECT_EQ(s.error(), "a frame masked by the server");
    // The client counts as closed independently of when the server has read its last bytes, so the
    // close frame needs a wait of its own.
    ASSERT_TRUE(wait_for([&] { return !client_frames(bad.client_bytes()).empty(); }));
    bool masked = false;
    const auto frames = client_frames(bad.client_bytes(), &masked);
    EXPECT_EQ(frames.back(), std::make_pair(8, std::string())) << "an empty close frame";
    EXPECT_TRUE(masked);
  }

  raw_server quiet(
      [](raw_server&, int fd, const std::string& key) { raw_server::send_all(fd, raw_server::accept_head(key)); });
  // Held by pointer so that the test picks the moment of destruction.
  std::unique_ptr<Socket> s(new Socket(quiet.url()));
  ASSERT_TRUE(wait_for([&] { return s->state() == Socket::open; }));
  s->send("last words", false);
  ASSERT_TRUE(wait_for([&] { return client_frames(quiet.client_bytes()).size() == 1; }));
  s.reset();
  // Once the client is gone no more bytes can come, so the frame count below is final. Counting
  // straight after the reset could miss a late close frame.
  ASSERT_TRUE(wait_for([&] { return quiet.client_gone.load(); }));
  const auto frames = client_frames(quiet.client_bytes());
  ASSERT_EQ(frames.size(), 1u) << "no close frame when the owner lets go";
  EXPECT_EQ(frames[0], std::make_pair(1, std::string("last words")));
}

TEST(WebSocket, QueuesAreBounded) {
  // Holds back the upgrade answer until all 300 sends are made, so that they all meet a socket
  // that is still opening. The server's handler uses it by reference, so it is declared first and
  // outlives the server.
  std::atomic<bool> go{false};
  raw_server server([&](raw_server&, int fd, const std::string& key) {
    while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    raw_server::send_all(fd, raw_server::accept_head(key));
  });
  Socket s(server.url());
  // Odd numbers go as binary, so 255, the last one kept, must arrive with opcode 2 and 0 with
  // opcode 1. The newest messages are dropped, not the oldest.
  for (int i = 0; i < 300; ++i) s.send(std::to_string(i), i % 2 == 1);
  go = true;
  ASSERT_TRUE(wait_for([&] { return client_frames(server.client_bytes()).size() >= 256; }));
  // The wait above ends at 256 frames; this pause gives a 257th the time to show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto frames = client_frames(server.client_bytes());
  ASSERT_EQ(frames.size(), 256u) << "the 257th message queued while opening is dropped";
  EXPECT_EQ(frames[255], std::make_pair(2, std::string("255")));
  EXPECT_EQ(frames[0], std::make_pair(1, std::string("0")));
}

TEST(WebSocket, KeepsAliveAndGivesUpOnASilentLobby) {
  ws_server server;
  ASSERT_NE(server.port, 0);
  // Taken before the socket exists, so the times measured include its connecting. The lower bounds
  // below leave 100 ms of slack under 15 s and 45 s, and the waits are far longer for a busy
  // machine.
  const auto t0 = std::chrono::steady_clock::now();
  Socket s(server.url("/silent"));
  ASSERT_TRUE(server.process.wait_line("heard ping", 40000));
  const double first = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(first, 14900) << "the keep-alive comes after 15 s without one";
  EXPECT_EQ(s.state(), Socket::open);
  // The client's own keep-alives must not count as signs of life: it has sent at least one and
  // still gives up when nothing comes back.
  ASSERT_TRUE(wait_for([&] { return closed(s); }, 90000));
  const double end = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(s.error(), "nothing from the lobby for 45 s");
  EXPECT_GE(end, 44900);
}
