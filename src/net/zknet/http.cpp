/*
 * Runs blocking HTTP transfers through libcurl functions looked up at run time. request,
 * Client::request and get pack their arguments into Params and share transfer, while stream sets
 * up a handle of its own; both ways start in begin. The cancel flag and the transfer count are
 * process-wide atomics, so cancel_all and active work from other threads while a transfer blocks
 * its own.
 */
#include "net/zknet/http.h"

#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <optional>

#include "net/zknet/curl.h"

namespace zknet::http {

namespace {

std::atomic<bool> cancel_flag{false};
std::atomic<int64_t> transfers{0};

template <typename F>
bool take_symbol(void* lib, const char* name, F& out) {
  void* p = dlsym(lib, name);
  if (!p) return false;
  out = reinterpret_cast<F>(p);
  return true;
}

struct Collector {
  std::string* body;
  size_t limit;
};

size_t collect(char* data, size_t size, size_t count, void* to) {
  auto* c = static_cast<Collector*>(to);
  // Tested by division, because the product itself could wrap around.
  if (size != 0 && count > SIZE_MAX / size) return 0;
  const size_t n = size * count;
  // The inner min keeps the subtraction from going below zero. With a limit of 100 and 90 bytes
  // held, a piece of 11 is refused whole; returning a count other than the one offered makes
  // libcurl abort the transfer.
  if (n > c->limit - std::min(c->limit, c->body->size())) return 0;
  c->body->append(data, n);
  return n;
}

using write_f = size_t (*)(char*, size_t, size_t, void*);
using progress_f = int (*)(void*, int64_t, int64_t, int64_t, int64_t);

// Holds only pointers to the caller's data, so everything it refers to must last until transfer
// returns. That works with plain references because the call blocks.
struct Params {
  const std::string* method;
  const std::string* url;
  const std::string* body;
  int32_t timeout_ms;
  int32_t connect_ms;
  const char* user_agent;
  const std::vector<std::string>* headers;
  size_t limit;
  int32_t redirects;
  const std::atomic<bool>* cancel;
  const std::string* failure;
};

const std::vector<std::string> json_header = {"Content-Type: application/json"};
const std::string lobby_failure = "couldn't reach the online service";
const std::string get_method = "GET";
const std::string no_body;

// The steps every transfer begins with: the cancel (a cancelled call is not
// counted), the count, libcurl and the kept handle or a new one; null when
// the reply says why not.
void* begin(Reply& r, void* kept, std::optional<Counted>& counted) {
  if (cancel_flag) {
    r.error = "quitting";
    return nullptr;
  }
  // The counter lives in the caller's optional, so the transfer stays counted until the caller
  // returns, not just until begin does.
  counted.emplace();
  const Curl& c = curl();
  if (!c.available) {
    r.error = no_libcurl;
    return nullptr;
  }
  void* h = kept ? kept : c.easy_init();
  if (!h) r.error = "libcurl couldn't start";
  return h;
}

// One transfer on the handle; a null handle is made and released here, a kept
// one (Client) is made on first use and kept.
Reply transfer(void** kept, const Params& p) {
  Reply r;
  std::optional<Counted> counted;
  void* h = begin(r, kept ? *kept : nullptr, counted);
  if (!h) return r;
  // Stored before the transfer runs, so a handle made here is reused by the next call even when
  // this request fails.
  if (kept) *kept = h;
  const Curl& c = curl();
  void* list = nullptr;
  // Each append returns the head of the list, which must be carried into the next call. The list
  // has to outlive easy_perform, since the handle only refers to it.
  for (const std::string& line : *p.headers) list = c.slist_append(list, line.c_str());
  // easy_setopt is variadic and converts nothing, so each value must be passed in exactly the type
  // libcurl reads for that option: long for numbers, pointers for the rest. nosignal keeps libcurl
  // from using signals for time-outs, which matters with transfers on several threads.
  const auto set = c.easy_setopt;
  Collector collector{&r.body, p.limit};
  set(h, opt::url, p.url->c_str());
  set(h, opt::nosignal, 1L);
  set(h, opt::timeout_ms, long(p.timeout_ms));
  set(h, opt::connecttimeout_ms, long(std::min(p.timeout_ms, p.connect_ms)));
  set(h, opt::useragent, p.user_agent);
  set(h, opt::httpheader, list);
  set(h, opt::writefunction, static_cast<write_f>(&collect));
  set(h, opt::writedata, static_cast<void*>(&collector));
  set(h, opt::noprogress, 0L);
  set(h, opt::xferinfofunction, static_cast<progress_f>(&progress));
  set(h, opt::xferinfodata, const_cast<void*>(static_cast<const void*>(p.cancel)));
  if (p.redirects > 0) {
    set(h, opt::followlocation, 1L);
    set(h, opt::maxredirs, long(p.redirects));
    // A libcurl that doesn't know the string option returns an error, and the older bit mask then
    // sets the same restriction to https.
    if (set(h, opt::redir_protocols_str, "https") != curle_ok) set(h, opt::redir_protocols, long(proto_https));
  }
  if (*p.method == "GET") {
    // A kept handle may still carry the method of an earlier request.
    if (kept) set(h, opt::customrequest, static_cast<const char*>(nullptr));
    set(h, opt::httpget, 1L);
  } else {
    set(h, opt::postfields, p.body->data());
    set(h, opt::postfieldsize, long(p.body->size()));
    // postfields already makes the request a POST. Another method, such as PUT, only replaces the
    // method word and sends the body the same way; a kept handle must drop such a word before a
    // plain POST. The body isn't copied by libcurl, and its size is given apart so that zero bytes
    // in it count.
    if (*p.method != "POST")
      set(h, opt::customrequest, p.method->c_str());
    else if (kept)
      set(h, opt::customrequest, static_cast<const char*>(nullptr));
  }
  const int code = c.easy_perform(h);
  // On failure status stays 0, though the body may already hold the part that arrived.
  if (code != curle_ok) {
    r.error = *p.failure + " (" + c.text(code) + ")";
  } else {
    long status = 0;
    c.easy_getinfo(h, info_response_code, &status);
    r.status = int32_t(std::clamp(status, 0L, long(INT32_MAX)));
  }
  // A kept handle outlives the header list, so its pointer is cleared before the list is freed
  // below. A one-time handle is released first for the same reason.
  if (kept) {
    set(h, opt::httpheader, static_cast<void*>(nullptr));
  } else {
    c.easy_cleanup(h);
  }
  c.slist_free_all(list);
  return r;
}

Params lobby(const std::string& method, const std::string& url, const std::string& body, int32_t timeout_ms,
             size_t limit) {
  // The connect time-out is capped at 8000 ms and by the whole time-out: 3000 gives 3000, 20000
  // gives 8000. No redirects are followed, and only cancel_all can cancel.
  return Params{&method, &url, &body, timeout_ms, 8000, "ZKDoviva", &json_header, limit, 0, nullptr, &lobby_failure};
}

struct Forwarder {
  const std::function<bool(const char*, size_t)>* chunk;
};

// Passes each piece on without storing it; a false from the callback becomes 0, which libcurl
// takes as a failed write and ends the transfer.
size_t forward(char* data, size_t size, size_t count, void* to) {
  const size_t n = size * count;
  return (*static_cast<Forwarder*>(to)->chunk)(data, n) ? n : 0;
}

}  // namespace

std::string Curl::text(int code) const {
  // The pointer is null when no libcurl was loaded, so the number alone is then given.
  const char* why = easy_strerror ? easy_strerror(code) : nullptr;
  return why ? why : "error " + std::to_string(code);
}

const std::vector<std::string>& library_names() {
#if defined(__APPLE__)
  static const std::vector<std::string> names = {"/usr/lib/libcurl.4.dylib", "libcurl.4.dylib", "libcurl.dylib"};
#else
  static const std::vector<std::string> names = {"libcurl.so.4", "libcurl.so"};
#endif
  return names;
}

Curl load_curl(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    void* lib = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) continue;
    Curl a;
    if (take_symbol(lib, "curl_easy_init", a.easy_init) && take_symbol(lib, "curl_easy_setopt", a.easy_setopt) &&
        take_symbol(lib, "curl_easy_perform", a.easy_perform) &&
        take_symbol(lib, "curl_easy_cleanup", a.easy_cleanup) &&
        take_symbol(lib, "curl_easy_getinfo", a.easy_getinfo) &&
        take_symbol(lib, "curl_easy_strerror", a.easy_strerror) &&
        take_symbol(lib, "curl_slist_append", a.slist_append) &&
        take_symbol(lib, "curl_slist_free_all", a.slist_free_all) &&
        take_symbol(lib, "curl_global_init", a.global_init)) {
      a.available = true;
      // Must run before any handle is made. curl() calls load_curl from a static initialiser,
      // which keeps this to one thread and one time there. The library stays open, since the
      // stored pointers lead into it.
      a.global_init(3);  // CURL_GLOBAL_ALL
      return a;
    }
    // Pointers already taken would dangle after this, so an empty Curl is returned and not the
    // half-filled one.
    dlclose(lib);
    return {};
  }
  return {};
}

const Curl& curl() {
  // C++ initialises a local static once even when several threads arrive together, so a failed
  // load is also kept for the life of the process.
  static const Curl api = load_curl(library_names());
  return api;
}

const Curl& curl_raw() {
  static const Curl api = [] {
    Curl a = curl();
    if (!a.available) return a;
    for (const std::string& name : library_names()) {
      void* lib = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!lib) continue;
      // raw is true only when both functions are found; without them the copy still serves
      // ordinary transfers.
      a.raw = take_symbol(lib, "curl_easy_send", a.easy_send) && take_symbol(lib, "curl_easy_recv", a.easy_recv);
      break;
    }
    return a;
  }();
  return api;
}

Counted::Counted() { ++transfers; }
Counted::~Counted() { --transfers; }

void cancel_all() { cancel_flag = true; }
bool cancelled() { return cancel_flag; }
int64_t active() { return transfers; }

int progress(void* flag, int64_t, int64_t, int64_t, int64_t) {
  if (cancel_flag) return 1;
  // The flag may be null, as it is for lobby requests and for stream, which sets no xferinfodata;
  // then only cancel_all counts.
  return flag && static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

Reply request(const std::string& method, const std::string& url, const std::string& body, int32_t timeout_ms,
              size_t limit) {
  return transfer(nullptr, lobby(method, url, body, timeout_ms, limit));
}

Client::Client() = default;

Client::~Client() {
  if (handle_ && curl().available) curl().easy_cleanup(handle_);
}

Reply Client::request(const std::string& method, const std::string& url, const std::string& body, int32_t timeout_ms,
                      size_t limit) {
  return transfer(&handle_, lobby(method, url, body, timeout_ms, limit));
}

Reply get(const std::string& url, const Get& how) {
  // Points into how and the constants above, so the agent, headers and failure text are not
  // copied.
  const Params p{&get_method,
                 &url,
                 &no_body,
                 how.timeout_ms,
                 how.connect_cap_ms,
                 how.user_agent.c_str(),
                 &how.headers,
                 how.limit,
                 how.https_redirects,
                 how.cancel,
                 &how.failure};
  return transfer(nullptr, p);
}

Reply stream(const std::string& url, const std::function<bool(const char*, size_t)>& chunk, int32_t connect_timeout_ms,
             int32_t quiet_ms) {
  Reply r;
  std::optional<Counted> counted;
  void* h = begin(r, nullptr, counted);
  if (!h) return r;
  const Curl& c = curl();
  const auto set = c.easy_setopt;
  Forwarder forwarder{&chunk};
  // libcurl counts this time in whole seconds, and 0 would turn the check off, so 1 is the least:
  // 500 and 1999 ms give 1, 2500 gives 2. No time-out is set for the whole transfer, as a stream
  // may run for long.
  const long quiet_s = quiet_ms / 1000 < 2 ? 1 : quiet_ms / 1000;
  set(h, opt::url, url.c_str());
  set(h, opt::nosignal, 1L);
  set(h, opt::connecttimeout_ms, long(connect_timeout_ms));
  set(h, opt::low_speed_limit, 1L);
  set(h, opt::low_speed_time, quiet_s);
  set(h, opt::useragent, "ZKDoviva");
  set(h, opt::writefunction, static_cast<write_f>(&forward));
  set(h, opt::writedata, static_cast<void*>(&forwarder));
  set(h, opt::noprogress, 0L);
  set(h, opt::xferinfofunction, static_cast<progress_f>(&progress));
  set(h, opt::httpget, 1L);
  const int code = c.easy_perform(h);
  long status = 0;
  // Read even after a failure, unlike in transfer: a stream that broke off may have received its
  // status long before.
  c.easy_getinfo(h, info_response_code, &status);
  r.status = int32_t(std::clamp(status, 0L, long(INT32_MAX)));
  if (code != curle_ok) r.error = "the stream ended (" + c.text(code) + ")";
  c.easy_cleanup(h);
  return r;
}

}  // namespace zknet::http
