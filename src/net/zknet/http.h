// Blocking HTTP and HTTPS requests over libcurl opened at run time: one-shot
// requests, requests on a kept connection, a long GET handed over piece by
// piece, and a process-wide switch that stops every transfer. Every call
// blocks its thread; the program runs them on background threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zknet::http {

struct Reply {
  int32_t status = 0;  // the HTTP status; 0 when no answer was read
  std::string body;
  std::string error;  // empty when the transfer itself went through
};

// method "GET" sends no body; any other method sends it ("POST" as an
// ordinary POST). The time-out is for the whole transfer; a body longer than
// limit ends it. User agent "ZKDoviva", content type JSON.
Reply request(const std::string& method, const std::string& url, const std::string& body, int32_t timeout_ms,
              size_t limit);

// Requests on one kept handle (and so one kept connection), one at a time.
class Client {
 public:
  Client();
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  Reply request(const std::string& method, const std::string& url, const std::string& body, int32_t timeout_ms,
                size_t limit);

 private:
  void* handle_ = nullptr;
};

// A GET whose body goes to chunk as it arrives; chunk returning false stops
// it. It runs while at least a byte a second arrives within each quiet time.
Reply stream(const std::string& url, const std::function<bool(const char*, size_t)>& chunk, int32_t connect_timeout_ms,
             int32_t quiet_ms);

// Stops every running transfer at its next progress call, and every later one
// at once ("quitting"). For good.
void cancel_all();
bool cancelled();
// Transfers running now (WebSocket threads included).
int64_t active();

// libcurl's progress callback: nonzero (which aborts) when cancel_all was
// called or when flag, an atomic bool, is set.
int progress(void* flag, int64_t, int64_t, int64_t, int64_t);

// A GET for a caller other than the lobby (the update check): its own agent,
// headers, redirects and cancel flag, and its own word for a failed transfer.
struct Get {
  std::string user_agent;
  std::vector<std::string> headers;
  int32_t timeout_ms = 8000;
  int32_t connect_cap_ms = 8000;  // the connect time-out is at most this
  size_t limit = 1048576;
  int32_t https_redirects = 0;  // redirects followed, to https addresses only
  const std::atomic<bool>* cancel = nullptr;
  std::string failure = "couldn't reach the online service";  // then " (" libcurl's text ")"
};
Reply get(const std::string& url, const Get& how);

// Counts a transfer in active() for its life.
class Counted {
 public:
  Counted();
  ~Counted();
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
};

inline constexpr const char* no_libcurl = "this system has no libcurl (install it, e.g. the libcurl4 package)";

}  // namespace zknet::http
