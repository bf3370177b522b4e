// The controller's background work: lobby jobs, plain requests, the gather
// job, the exit's flush and the drop link of the tests.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "net/zknet/steady.h"
#include "online/online.h"
#include "online/online_detail.h"

#ifndef ZK_LOBBY_DEFAULT
#define ZK_LOBBY_DEFAULT ""
#endif
#ifndef ZK_STUN_HOST
#define ZK_STUN_HOST ""
#endif

namespace {

const char* no_thread = "couldn't start a thread for the request";

// The STUN server the gather job asks, as host and port: ZK2_STUN when set,
// else the build's. Empty: none.
void stun_host(std::string& host, int& port) {
  // A ZK2_STUN that is set but empty still wins over the build's host, so setting it to nothing
  // turns STUN off. Only an unset variable falls back.
  const char* env = std::getenv("ZK2_STUN");
  std::string h = env ? env : ZK_STUN_HOST;
  port = 3478;
  const size_t colon = h.rfind(':');
  // A port is split off only when the text has exactly one colon and no bracket: "name:5000" gives
  // "name" and 5000. A bare IPv6 address has several colons and stays whole with port 3478; to
  // carry a port it needs brackets, which the next branch strips.
  if (colon != std::string::npos && h.find(']') == std::string::npos && h.find(':') == colon) {
    port = std::atoi(h.c_str() + colon + 1);
    h.resize(colon);
  } else if (!h.empty() && h[0] == '[') {
    const size_t close = h.find(']');
    if (close != std::string::npos) {
      if (close + 1 < h.size() && h[close + 1] == ':') port = std::atoi(h.c_str() + close + 2);
      h = h.substr(1, close - 1);
    }
  }
  host = h;
}

}  // namespace

std::string Online::log_masked(const std::string& text) { return online_detail::mask(text); }

std::string Online::lobby_default() {
  const char* env = std::getenv("ZK_LOBBY");
  // Unlike ZK2_STUN, an empty ZK_LOBBY counts as unset. Trailing slashes go because request paths
  // such as "/v1/host" are appended directly.
  std::string a = env && *env ? env : ZK_LOBBY_DEFAULT;
  while (!a.empty() && a.back() == '/') a.pop_back();
  return a;
}

std::string Online::lobby_of(const OnlineSettings& s) {
  std::string a = !s.online_lobby.empty() ? s.online_lobby : lobby_default();
  while (!a.empty() && a.back() == '/') a.pop_back();
  return a;
}

// An empty line means the address may be used; take_lobby relies on that.
tr::line Online::lobby_refusal(const std::string& address) {
  if (address.empty()) return tr::line(tr::NO_LOBBY);
  if (!online_detail::lobby_allowed(address)) return tr::line(tr::LOBBY_NOT_HTTPS);
  return tr::line();
}

bool Online::take_lobby(const OnlineSettings& s, tr::line& why) {
  // The member is set even when the address is then refused, and why is written only on a refusal.
  lobby = lobby_of(s);
  const tr::line refused = lobby_refusal(lobby);
  if (refused.empty()) return true;
  why = refused;
  return false;
}

// Replacing job doesn't stop the earlier one: its thread holds its own reference and finishes into
// an object that is no longer polled here.
void Online::start_job(std::function<void(Job&)> fn) { job = run_job(std::move(fn)); }

// The thread and the caller share the Job. done is set last, after fn has written its results, so
// reply and texts may be read only once done is true. When no thread starts, the job comes back
// already done with an error, and callers need no separate path.
std::shared_ptr<Online::Job> Online::run_job(std::function<void(Job&)> fn) {
  std::shared_ptr<Job> j = std::make_shared<Job>();
  if (!online_detail::detach("a lobby request", [j, fn = std::move(fn)] {
        fn(*j);
        j->done.exchange(true);
      })) {
    j->reply.error = no_thread;
    j->done.exchange(true);
  }
  return j;
}

std::shared_ptr<Online::Fetch> Online::fetch(const std::string& method, const std::string& url, const std::string& body,
                                             int32_t ms, uint64_t limit) {
  auto f = std::make_shared<Fetch>();
  if (!online_detail::detach("a lobby request", [f, method, url, body, ms, limit] {
        f->reply = zknet::http::request(method, url, body, ms, size_t(limit));
        f->done.exchange(true);
      })) {
    f->reply.error = no_thread;
    f->done.exchange(true);
  }
  return f;
}

// Base and body are copied into the closure, as it runs on another thread and must not touch the
// controller. The STUN address is resolved first and kept even if the relay request fails;
// room_poll_gather reads the reply's status and the texts afterwards.
std::function<void(Online::Job&)> Online::gather(const std::string& base, const std::string& body) {
  return [base, body](Job& j) {
    std::string host;
    int port = 3478;
    stun_host(host, port);
    if (!host.empty()) j.texts[job_stun] = zknet::RoomLink::resolve(host, port);
    j.reply = zknet::http::request("POST", base + "/v1/turn", body, 8000, 65536);
    zknet::json::Value v;
    if (j.reply.status != 200 || !zknet::json::parse(j.reply.body, v)) return;
    j.texts[job_country] = online_detail::str(v["country"]);
    const zknet::json::Value& servers = v["servers"];
    if (servers.kind != zknet::json::array_value) return;
    // The first server whose host resolves is taken with its own user and credential; the rest are
    // ignored.
    for (const zknet::json::Value& s : servers.items) {
      const std::string h = online_detail::str(s["host"]);
      const int p = int(online_detail::number(s["port"], 0, 65535));
      const std::string address = h.empty() ? std::string() : zknet::RoomLink::resolve(h, p);
      if (address.empty()) continue;
      j.texts[job_relay] = address;
      j.texts[job_user] = online_detail::str(s["username"]);
      j.texts[job_credential] = online_detail::str(s["credential"]);
      break;
    }
  };
}

void Online::flush(int ms) {
  if (online_detail::pending_goodbyes.load() > 0 && ms > 0) {
    // Rounded up to whole 20 ms sleeps: 50 ms gives 69 / 20 = 3 sleeps. The wait ends early once
    // no goodbye is pending.
    const int times = (ms + 19) / 20;
    for (int i = 0; i < times && online_detail::pending_goodbyes.load() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  online_detail::flushing.exchange(true);
  zknet::http::cancel_all();
  // At most 120 sleeps of 10 ms, so the calling thread is held about 1.2 seconds beyond the wait
  // for goodbyes.
  for (int i = 0; i < 120 && zknet::http::active() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// ---- the drop link

double DropLink::now() const { return clock ? clock() : zknet::steady_ms(); }

void DropLink::send(const uint8_t* data, size_t size) {
  if (in_window(now())) return;
  inner_.send(data, size);
}

bool DropLink::recv(std::vector<uint8_t>& out) {
  std::vector<uint8_t> d;
  while (inner_.recv(d)) {
    // A packet read inside the window is lost, not delayed, and the loop goes on to the next one.
    // The clock is read again for each packet, and out changes only when one is delivered.
    if (in_window(now())) continue;
    out = std::move(d);
    return true;
  }
  return false;
}
