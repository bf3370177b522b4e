// Play by address: hosting on a UDP port, joining a typed address, and the
// test links a session's link may be wrapped in.
#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "net/zknet/lag_link.h"
#include "net/zknet/steady.h"
#include "net/zknet/udp_link.h"
#include "online/online.h"
#include "online/online_detail.h"
#include "tesk2/tesk2a.h"

namespace online_detail {

// A typed address as a host and a port (7700 by default); an empty line
// when it can be joined.
tr::line split_address(const std::string& a, std::string& host, int& port) {
  // The default is set first and stays unless the text carries a port. host and port are written
  // even when a reason is returned.
  port = 7700;
  host.clear();
  // Text without a number gives 0 and an out-of-range number gives -1; the range test at the end
  // refuses both.
  const auto read_port = [](const std::string& t) {
    const long v = std::strtol(t.c_str(), nullptr, 10);
    return v < 0 || v > 65535 ? -1 : int(v);
  };
  if (!a.empty() && a[0] == '[') {
    const size_t close = a.find(']');
    if (close == std::string::npos) return tr::line(tr::ADDR_NO_BRACKET);
    host = a.substr(1, close - 1);
    // At least one character must follow the colon, so "[::1]:" keeps port 7700.
    if (a.size() >= close + 3 && a[close + 1] == ':') port = read_port(a.substr(close + 2));
  } else {
    const size_t colon = a.find(':');
    // Exactly one colon separates host and port. With two or more the text is a bare IPv6 address,
    // so "fe80::1" is all host and keeps port 7700.
    if (colon != std::string::npos && a.find(':', colon + 1) == std::string::npos) {
      host = a.substr(0, colon);
      port = read_port(a.substr(colon + 1));
    } else {
      host = a;
    }
  }
  if (host.empty()) return tr::line(tr::ADDR_TYPE_FIRST);
  if (port < 1 || port > 65535) return tr::line(tr::ADDR_BAD_PORT);
  return tr::line();
}

// An address written in digits, which needs no name lookup.
bool numeric_host(const std::string& host) {
  // Sixteen bytes hold the larger of the two results, an IPv6 address.
  unsigned char buf[16];
  return ::inet_pton(AF_INET, host.c_str(), buf) == 1 || ::inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

}  // namespace online_detail

// The first step of both host and join: it clears what an earlier opponent, search or lookup left
// and stores the settings that the later steps read from the member.
void Online::apply_common_start(const OnlineSettings& s) {
  start_afresh();
  failed_phase = 0;
  peer_name.clear();
  search_line = tr::line();
  quick_match = false;
  ticket.clear();
  own_country.clear();
  peer_country.clear();
  room_wait_until = 0;
  settings = s;
  // A negative online_delay stands for automatic.
  auto_delay = s.online_delay < 0;
  auto_delay_logged = false;
  resolve_job.reset();
}

void Online::new_session(zknet::Link& link, bool as_host, std::vector<uint8_t> blob, const zknet::Config& c) {
  // The version goes into a copy, so me keeps its own. match_terms is read here and must be
  // settled before the call.
  zknet::Identity id = me;
  id.version = match_terms;
  // The old session goes before the new one is built, so the two never exist side by side.
  session.reset();
  // The copy has to be taken here, since blob is moved into the session below.
  session_blob = blob;
  hash_logged_from = 0;
  session = std::make_unique<zknet::Session>(link, game, id, c, as_host, std::move(blob));
  session->log = [](const std::string& line) { online_detail::log(line); };
  // A room's host has its guest make way for the room's line with reason 2
  // (Online::line_poll): the guest's end says so.
  session->quit_text = [this](uint8_t reason) {
    // An empty string means no special text. The line is meant just for a guest who came through
    // the lobby to a room where room2 isn't set.
    if (reason != 2 || hosting || !via_lobby || room2) return std::string();
    return tr::line(tr::MADE_WAY_GUEST, {{"name", tr::raw(opponent())}}).en();
  };
  session_begun = false;
  session_interrupted = false;
}

bool Online::host(const OnlineSettings& s, tr::line& why) {
  apply_common_start(s);
  kind = 3;
  hosting = true;
  // A setting outside 1024 to 65535 is pulled to the nearer end, so 80 becomes 1024.
  host_port = uint16_t(std::clamp(s.online_port, 1024, 65535));
  lan_address = zknet::lan_address();
  if (!open_host(why)) return false;
  online_detail::log("hosting on UDP port " + std::to_string(host_port) + " (" +
                     (lan_address.empty() ? std::string("no network address") : lan_address) + ")");
  return true;
}

bool Online::open_host(tr::line& why) {
  drop_links();
  udp.reset();  // the port is taken again by the new link
  auto link = std::make_unique<zknet::UdpLink>();
  std::string error;
  if (!link->bind(host_port, error)) {
    why = tr::raw(error);
    udp.reset();
    return false;
  }
  udp = std::move(link);
  if (board_wait) board_wait();
  me.name = settings.online_name;
  fighter = settings.online_fighter;
  use_terms("");
  game.is_host = true;
  snapper.stop();
  // lagged may wrap the socket in test links; the session must be given what it returns, or those
  // links would be bypassed.
  zknet::Link* l = lagged(*udp);
  std::vector<uint8_t> blob = game.host_blob(0);
  new_session(*l, true, std::move(blob), config(settings));
  // mode changes only once everything has been set up, so a failed bind never reaches it.
  mode = 1;
  return true;
}

bool Online::join(const OnlineSettings& s, tr::line& why) {
  apply_common_start(s);
  kind = 4;
  hosting = false;
  std::string host_text;
  int port = 7700;
  const tr::line bad = online_detail::split_address(s.online_address, host_text, port);
  if (!bad.empty()) {
    why = bad;
    return false;
  }
  join_address = host_text + (port != 7700 ? ":" + std::to_string(port) : std::string());
  me.name = settings.online_name;
  fighter = settings.online_fighter;
  // Digits need no lookup, so the connection is made within this call; a name goes through
  // resolve_job and is finished by resolve_poll.
  if (online_detail::numeric_host(host_text)) return join_connect(host_text, port, why);
  // A name: looked up on a thread of its own, never on the frame.
  join_port = port;
  const std::string name = host_text;
  mode = 2;
  resolve_job = std::make_shared<Job>();
  resolve_since_ms = now_ms;
  // The thread shares ownership of the job and doesn't touch the Online object, so dropping
  // resolve_job leaves it a valid place to write.
  std::shared_ptr<Job> j = resolve_job;
  std::function<std::string(const std::string&, int)> lookup = resolve_name;
  if (!lookup) lookup = zknet::RoomLink::resolve;
  if (!online_detail::detach("a name lookup", [j, name, port, lookup] {
        j->texts[0] = lookup(name, port);
        // Set last, so whoever sees done as true also sees the finished text.
        j->done.exchange(true);
      })) {
    resolve_job.reset();
    mode = 0;
    why = tr::raw("Couldn't look up " + name + ".");
    return false;
  }
  online_detail::log("joining " + name + ", port " + std::to_string(port) + ": looking the name up");
  return true;
}

// Reached from join for a numeric address and from resolve_poll once a name has been looked up.
// True means that a session has been set up, not that the other side has answered.
bool Online::join_connect(const std::string& host_text, int port, tr::line& why) {
  auto link = std::make_unique<zknet::UdpLink>();
  std::string error;
  if (!link->connect(host_text, uint16_t(port), error)) {
    why = tr::raw(error);
    udp.reset();
    mode = 0;
    return false;
  }
  // The wrapping links refer to the socket beneath them, so they go before udp is replaced.
  drop_links();
  udp = std::move(link);
  use_terms("");
  game.is_host = false;
  snapper.stop();
  zknet::Link* l = lagged(*udp);
  // A guest has no starting blob of its own and passes an empty one.
  new_session(*l, false, {}, config(settings));
  mode = 2;
  online_detail::log("joining " + host_text + ", port " + std::to_string(port));
  return true;
}

void Online::resolve_poll() {
  // Only the join that asked takes the answer; any other activity has
  // ended it (stop_activity drops the lookup too).
  if (mode != 2 || session || via_lobby) {
    resolve_job.reset();
    return;
  }
  const bool done = resolve_job->done.load();
  const double waited = now_ms - resolve_since_ms;
  // The lookup gets as long as a handshake would; after that it is treated as failed although its
  // thread may still be running.
  if (!done && waited < config(settings).handshake_ms) return;
  // The text is read only when done is set, because the thread may otherwise be writing it at this
  // moment.
  const std::string address = done ? resolve_job->texts[0] : std::string();
  // After a timeout the thread still holds the job, so a late answer lands there and is ignored.
  resolve_job.reset();
  std::string host_text;
  int port = join_port;
  tr::line why;
  if (!address.empty()) {
    host_text = zknet::host_of(address);
  }
  if (address.empty()) {
    std::string name;
    // The typed address is split again just to get the name for the message; port is a local copy,
    // so join_port isn't touched.
    online_detail::split_address(settings.online_address, name, port);
    if (!done)
      online_detail::log("the name lookup of " + name + " didn't answer in " + std::to_string(int(waited / 1000)) +
                         " s");
    why = tr::raw("Couldn't find " + name + ".");
  } else if (join_connect(host_text, join_port, why)) {
    return;
  }
  // Both a failed lookup and a failed connection end here, with why already filled in.
  failure = why;
  failed_phase = 6;
  mode = 0;
  notices.push_back({notice_failure, why});
}

zknet::Link* Online::lagged(zknet::Link& base) {
  drop_links();
  zknet::Link* in_use = &base;
  if (std::unique_ptr<zknet::LagLink> lag = zknet::LagLink::from_env(base)) {
    online_detail::log(lag->describe());
    // The plain pointer is taken before ownership moves to lag_link; the object itself stays where
    // it is.
    in_use = lag.get();
    lag_link = std::move(lag);
  }
  const char* env = std::getenv("ZK2_TEST_NET_DROP");
  if (!env || !*env) return in_use;
  double from = 0, length = 0, times = 1;
  // Fields that are missing keep the values set above, so "5,2" means one session.
  std::sscanf(env, "%lf,%lf,%lf", &from, &length, &times);
  // Static, so the count runs down over the life of the process: "5,2,3" drops packets from 5 s to
  // 7 s in each of the first three sessions.
  static int sessions_left = -1;
  if (sessions_left < 0) sessions_left = int(times);
  if (sessions_left <= 0 || !(length > 0)) return in_use;
  --sessions_left;
  const double now = zknet::steady_ms();
  // This wraps whatever is in use so far, so with both tests on the dropping link sits on top of
  // the lagging one.
  drop_link = std::make_unique<DropLink>(*in_use, now + from * 1000, now + from * 1000 + length * 1000);
  online_detail::log("(test) this session's packets dropped from " + std::to_string(int64_t(from)) + " s for " +
                     std::to_string(int64_t(length)) + " s, each way");
  return drop_link.get();
}
