// libcurl, opened at run time: the program does not link against it and
// works on without it. The option and information numbers are libcurl's
// published values, stable across its versions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zknet::http {

struct Curl {
  using easy_init_f = void* (*)();
  using easy_setopt_f = int (*)(void*, int, ...);
  using easy_perform_f = int (*)(void*);
  using easy_cleanup_f = void (*)(void*);
  using easy_getinfo_f = int (*)(void*, int, ...);
  using easy_strerror_f = const char* (*)(int);
  using slist_append_f = void* (*)(void*, const char*);
  using slist_free_all_f = void (*)(void*);
  using global_init_f = int (*)(long);
  using easy_send_f = int (*)(void*, const void*, size_t, size_t*);
  using easy_recv_f = int (*)(void*, void*, size_t, size_t*);

  easy_init_f easy_init = nullptr;
  easy_setopt_f easy_setopt = nullptr;
  easy_perform_f easy_perform = nullptr;
  easy_cleanup_f easy_cleanup = nullptr;
  easy_getinfo_f easy_getinfo = nullptr;
  easy_strerror_f easy_strerror = nullptr;
  slist_append_f slist_append = nullptr;
  slist_free_all_f slist_free_all = nullptr;
  global_init_f global_init = nullptr;
  bool available = false;
  // The raw connection of a connect-only handle (the WebSocket client).
  easy_send_f easy_send = nullptr;
  easy_recv_f easy_recv = nullptr;
  bool raw = false;

  // libcurl's text for a result code.
  std::string text(int code) const;
};

// The names tried, in order.
const std::vector<std::string>& library_names();
// The first library of the list that opens; not available when it lacks any
// of the nine entry points (then the next name is not tried). On success
// curl_global_init(CURL_GLOBAL_ALL) has run.
Curl load_curl(const std::vector<std::string>& names);
// The system's libcurl, loaded once per process on the first call.
const Curl& curl();
// curl() and, looked up once in a fresh opening of the same names, the raw
// send and receive of a connect-only handle.
const Curl& curl_raw();

namespace opt {
enum : int {
  writedata = 10001,
  url = 10002,
  postfields = 10015,
  useragent = 10018,
  httpheader = 10023,
  customrequest = 10036,
  xferinfodata = 10057,
  redir_protocols_str = 10319,
  low_speed_limit = 19,
  low_speed_time = 20,
  noprogress = 43,
  followlocation = 52,
  postfieldsize = 60,
  maxredirs = 68,
  httpget = 80,
  http_version = 84,
  nosignal = 99,
  connect_only = 141,
  timeout_ms = 155,
  connecttimeout_ms = 156,
  redir_protocols = 182,
  writefunction = 20011,
  xferinfofunction = 20219,
};
}  // namespace opt

enum : int {
  info_response_code = 0x200002,
  info_activesocket = 0x50002C,
  curle_ok = 0,
  curle_again = 81,
  http_version_1_1 = 2,
  proto_https = 2,
};

}  // namespace zknet::http
