// A hand-made TCP server on 127.0.0.1 for tests that need answers no real
// server gives: one connection at a time; for each it reads the request head
// and calls `answer` with it, then (when asked) keeps what the client sends
// until the client closes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// Binds a listening socket to a port the system picks, then answers clients from a thread of its
// own while the test talks to it through url(). The constructor starts that thread last, once the
// port is known, and serve() passes each connection through read_some(), the answer callback and,
// if wanted, more reading. What was received crosses to the test's thread as copies made under the
// lock, and the flags are atomic. The destructor raises stop and joins before it closes the
// listening socket, which the thread still polls.
struct loopback_server {
  using answer_f = std::function<void(loopback_server&, int client, const std::string& head)>;
  int fd = -1;
  // Stays 0 when bind, listen or getsockname fails; no thread runs then.
  int port = 0;
  std::atomic<bool> stop{false};
  answer_f answer;
  bool keep_reading;
  std::thread thread;
  std::mutex lock;
  std::string request;  // the first request's head
  std::string after;    // what the client sent after its head
  std::atomic<bool> client_gone{false};

  explicit loopback_server(answer_f a, bool keep = false) : answer(std::move(a)), keep_reading(keep) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof at;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), n) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &n) != 0)
      return;
    port = ntohs(at.sin_port);
    thread = std::thread([this] { serve(); });
  }
  ~loopback_server() {
    stop = true;
    if (thread.joinable()) thread.join();
    ::close(fd);
  }
  loopback_server(const loopback_server&) = delete;
  loopback_server& operator=(const loopback_server&) = delete;

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
  std::string first_request() {
    std::lock_guard<std::mutex> g(lock);
    return request;
  }
  std::string client_bytes() {
    std::lock_guard<std::mutex> g(lock);
    return after;
  }
  static bool send_all(int client, const std::string& text) {
    for (size_t at = 0; at < text.size();) {
      // send may take only part of the text, hence the loop; MSG_NOSIGNAL turns a closed peer into
      // an error return instead of a SIGPIPE that would end the test program.
      const ssize_t n = ::send(client, text.data() + at, text.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += size_t(n);
    }
    return true;
  }

 private:
  bool read_some(int client, std::string& into) {
    pollfd q{client, POLLIN, 0};
    // A quiet 20 ms counts as still open, so the callers' loops get to look at stop.
    if (::poll(&q, 1, 20) <= 0) return true;
    char buf[65536];
    const ssize_t got = ::recv(client, buf, sizeof buf, 0);
    if (got <= 0) return false;
    std::lock_guard<std::mutex> g(lock);
    into.append(buf, size_t(got));
    return true;
  }
  void serve() {
    while (!stop) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int client = ::accept(fd, nullptr, nullptr);
      if (client < 0) continue;
      std::string head;
      bool open = true;
      while (open && head.find("\r\n\r\n") == std::string::npos && !stop) open = read_some(client, head);
      const size_t end = head.find("\r\n\r\n");
      {
        std::lock_guard<std::mutex> g(lock);
        if (request.empty()) request = head.substr(0, end == std::string::npos ? head.size() : end + 4);
        // For "GET / HTTP/1.1\r\n\r\nabc" end is 14: request keeps the first 18 bytes and after
        // becomes "abc".
        if (end != std::string::npos) after = head.substr(end + 4);
      }
      // Called without the lock held, so the callback can use first_request() and client_bytes().
      answer(*this, client, head);
      while (keep_reading && open && !stop) open = read_some(client, after);
      client_gone = true;
      ::close(client);
    }
  }
};
