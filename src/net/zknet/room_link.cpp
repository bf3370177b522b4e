#include "net/zknet/room_link.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "base/helpers.h"
#include "net/zknet/room_link_impl.h"
#include "net/zknet/steady.h"
#include "net/zknet/udp_link.h"
#include "net/zknet/udp_socket.h"

namespace zknet {

namespace {

constexpr size_t max_datagram = 2048;
// Room for a Data indication around a whole datagram.
constexpr size_t read_buffer = max_datagram + 64;
constexpr size_t max_pending = 64;
constexpr size_t max_notes = 12;
const uint8_t knock[8] = {'Z', 'K', 'N', 'Q', 0, 0, 0, 0};

std::string address_text(const sockaddr_storage& a) {
  char text[INET6_ADDRSTRLEN] = {};
  if (a.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(v4.sin_port));
  }
  if (a.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
    const uint8_t* b = v6.sin6_addr.s6_addr;
    static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(b, mapped, 12) == 0) {
      ::inet_ntop(AF_INET, b + 12, text, sizeof text);
      return std::string(text) + ":" + std::to_string(ntohs(v6.sin6_port));
    }
    ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    return "[" + std::string(text) + "]:" + std::to_string(ntohs(v6.sin6_port));
  }
  return "";
}

// The port after the last ":", 1 to 65535; 0 when there is none.
int port_of(const std::string& text) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon + 1 >= text.size() || text.size() - colon > 6) return 0;
  int port = 0;
  for (size_t i = colon + 1; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    port = port * 10 + (text[i] - '0');
  }
  return port <= 65535 ? port : 0;
}

bool parse_address(const std::string& text, bool dual_stack, sockaddr_storage& out, socklen_t& len) {
  const int port = port_of(text);
  if (port == 0) return false;
  const std::string host = host_of(text);
  out = {};
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    if (dual_stack) {
      auto& a = reinterpret_cast<sockaddr_in6&>(out);
      a.sin6_family = AF_INET6;
      a.sin6_port = htons(uint16_t(port));
      a.sin6_addr.s6_addr[10] = 0xFF;
      a.sin6_addr.s6_addr[11] = 0xFF;
      std::memcpy(a.sin6_addr.s6_addr + 12, &v4, 4);
      len = sizeof(sockaddr_in6);
    } else {
      auto& a = reinterpret_cast<sockaddr_in&>(out);
      a.sin_family = AF_INET;
      a.sin_port = htons(uint16_t(port));
      a.sin_addr = v4;
      len = sizeof(sockaddr_in);
    }
    return true;
  }
  in6_addr v6{};
  if (dual_stack && ::inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    auto& a = reinterpret_cast<sockaddr_in6&>(out);
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(uint16_t(port));
    a.sin6_addr = v6;
    len = sizeof(sockaddr_in6);
    return true;
  }
  return false;
}

// An address text as STUN carries it: IPv4 first, else IPv6.
bool stun_address(const std::string& text, stun::Address& out) {
  const int port = port_of(text);
  if (port == 0) return false;
  const std::string host = host_of(text);
  out = stun::Address();
  out.port = uint16_t(port);
  if (::inet_pton(AF_INET, host.c_str(), out.bytes) == 1) return true;
  out.ipv6 = true;
  return ::inet_pton(AF_INET6, host.c_str(), out.bytes) == 1;
}

// Four decimal numbers separated by dots; false for anything else.
bool dotted(const std::string& host, int n[4]) {
  int part = 0, digits = 0;
  n[0] = n[1] = n[2] = n[3] = 0;
  for (const char c : host) {
    if (c == '.') {
      if (digits == 0 || ++part > 3) return false;
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      if (++digits > 3) return false;
      n[part] = n[part] * 10 + (c - '0');
    } else {
      return false;
    }
  }
  return part == 3 && digits > 0;
}

std::string tid_text(const uint8_t tid[12]) { return std::string(reinterpret_cast<const char*>(tid), 12); }

}  // namespace

std::string host_of(const std::string& text) {
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    return text.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  }
  const size_t colon = text.rfind(':');
  return colon == std::string::npos ? text : text.substr(0, colon);
}

std::string normalize_address(const std::string& text) {
  sockaddr_storage a;
  socklen_t len = 0;
  return parse_address(text, true, a, len) ? address_text(a) : "";
}

bool is_private(const std::string& host) {
  int n[4];
  if (dotted(host, n))
    return n[0] == 10 || (n[0] == 172 && n[1] >= 16 && n[1] <= 31) || (n[0] == 192 && n[1] == 168) ||
           (n[0] == 169 && n[1] == 254);
  const std::string h = lower(host.substr(0, 2));
  return h == "fc" || h == "fd" || h == "fe";
}

bool usable(const std::string& text, bool loopback_ok) {
  if (port_of(text) == 0) return false;
  const std::string host = host_of(text);
  if (host.empty()) return false;
  int n[4];
  if (dotted(host, n))
    return n[0] >= 1 && n[0] <= 223 && n[1] < 256 && n[2] < 256 && n[3] < 256 && (n[0] != 127 || loopback_ok);
  const std::string h = lower(host);
  if (h == "::" || h.rfind("ff", 0) == 0 || h.rfind("::ffff:", 0) == 0) return false;
  if (h == "::1") return loopback_ok;
  return true;
}

// ------------------------------------------------------------------ the record

RoomLink::Impl::Impl() : clock(steady_ms) { gather_start = now(); }

bool RoomLink::Impl::parses(const std::string& text) const {
  sockaddr_storage a;
  socklen_t len = 0;
  return parse_address(text, dual_stack, a, len);
}

std::vector<RoomLink::Impl::Path> RoomLink::Impl::current_paths() const {
  std::vector<Path> out;
  if (!relay_only)
    for (const std::string& p : paths) out.push_back({p, false});
  if (turn_state == 2)
    for (const std::string& p : paths)
      if (!is_private(host_of(p))) out.push_back({p, true});
  return out;
}

void RoomLink::Impl::send_to(const std::string& server, const std::vector<uint8_t>& bytes) const {
  sockaddr_storage a;
  socklen_t len = 0;
  if (sock < 0 || !parse_address(server, dual_stack, a, len)) return;
  ::sendto(sock, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), len);
}

void RoomLink::Impl::remember(std::map<std::string, uint16_t>& m, const std::string& tid, uint16_t type) {
  m[tid] = type;
  if (m.size() > max_pending) m.erase(m.begin());
}

void RoomLink::Impl::binding_request() {
  stun::Message m;
  m.type = stun::binding_request;
  stun::random_tid(m.tid);
  remember(pending, tid_text(m.tid), 1);
  send_to(stun_server, m.encode({}));
}

std::string RoomLink::Impl::turn_request(stun::Message& m) {
  if (!key.empty()) {
    m.add(stun::attr_username, turn_user.data(), turn_user.size());
    m.add(stun::attr_realm, realm.data(), realm.size());
    m.add(stun::attr_nonce, nonce.data(), nonce.size());
  }
  const std::string tid = tid_text(m.tid);
  remember(pending, tid, m.type);
  const std::vector<uint8_t> bytes = m.encode(key);
  send_to(turn_server, bytes);
  if (m.type == stun::allocate_request) alloc_request = bytes;
  return tid;
}

void RoomLink::Impl::allocate_request(double t) {
  stun::Message m;
  m.type = stun::allocate_request;
  stun::random_tid(m.tid);
  const uint8_t udp[4] = {17, 0, 0, 0};
  m.add(stun::attr_requested_transport, udp, 4);
  m.add_u32(stun::attr_lifetime, 600);
  alloc_signed = !key.empty();
  alloc_tid = turn_request(m);
  alloc_next = t + 500;
}

void RoomLink::Impl::allocate_send(double t) {
  if (alloc_request.empty()) return allocate_request(t);
  remember(pending, alloc_tid, stun::allocate_request);
  send_to(turn_server, alloc_request);
  alloc_next = t + 500;
}

void RoomLink::Impl::refresh_request(uint32_t seconds) {
  stun::Message m;
  m.type = stun::refresh_request;
  stun::random_tid(m.tid);
  m.add_u32(stun::attr_lifetime, seconds);
  turn_request(m);
}

void RoomLink::Impl::permission_request(const std::string& peer) {
  stun::Address a;
  if (is_private(host_of(peer)) || !stun_address(peer, a)) return;
  stun::Message m;
  m.type = stun::permission_request;
  stun::random_tid(m.tid);  // before the address: its XOR form takes the id
  m.add_address(stun::attr_xor_peer_address, a);
  permit_peers[turn_request(m)] = peer;
  if (permit_peers.size() > max_pending) permit_peers.erase(permit_peers.begin());
}

void RoomLink::Impl::relay_send(const std::string& peer, const uint8_t* data, size_t size) {
  stun::Address a;
  if (!stun_address(peer, a)) return;
  stun::Message m;
  m.type = stun::send_indication;
  stun::random_tid(m.tid);
  m.add_address(stun::attr_xor_peer_address, a);
  m.add(stun::attr_data, data, size);
  send_to(turn_server, m.encode({}));
}

void RoomLink::Impl::note(const std::string& text, const std::string& detail, const std::string& extra) {
  if (notes.size() >= max_notes) return;
  for (const Note& n : notes)
    if (n.text == text && n.detail == detail && n.extra == extra) return;
  notes.push_back({text, detail, extra});
}

bool RoomLink::Impl::from_server(const uint8_t* data, size_t size, const stun::Message& m, std::string& sender,
                                 std::vector<uint8_t>& payload) {
  if (sender == stun_server && m.type == stun::binding_success) {
    const auto it = pending.find(tid_text(m.tid));
    if (it == pending.end() || it->second != 1) return false;  // only an answer to a request of ours
    pending.erase(it);
    stun::Address a;
    if (m.get_address(stun::attr_xor_mapped_address, a) || m.get_address(stun::attr_mapped_address, a)) {
      const std::string mapped = normalize_address(a.text());
      if (!mapped.empty()) public_addr = mapped;
    }
    stun_done = true;
    return false;
  }
  if (sender != turn_server) return false;
  if (m.type == stun::data_indication) {
    const std::vector<uint8_t>* d = m.get(stun::attr_data);
    stun::Address peer;
    if (!d || d->size() > max_datagram || !m.get_address(stun::attr_xor_peer_address, peer)) return false;
    const std::string from = normalize_address(peer.text());
    if (from.empty()) return false;
    payload = *d;
    sender = from;
    return true;
  }
  turn_response(data, size, m, now());
  return false;
}

void RoomLink::Impl::turn_response(const uint8_t* data, size_t size, const stun::Message& m, double t) {
  const std::string tid = tid_text(m.tid);
  const auto it = pending.find(tid);
  if (it == pending.end()) return;
  // A success to a signed request must carry the relay's signature under our key.
  const bool success = (m.type & 0x0110) == 0x0100;
  if (success && !key.empty() && !stun::integrity_ok(data, size, key)) return;
  pending.erase(it);
  const int code = m.error_code();
  std::string peer;
  const auto pp = permit_peers.find(tid);
  if (pp != permit_peers.end()) {
    peer = pp->second;
    permit_peers.erase(pp);
  }
  const bool allocate = m.type == stun::allocate_success || m.type == stun::allocate_error;
  if (allocate && (turn_state != 1 || tid != alloc_tid)) return;
  const std::string code_text = std::to_string(code);

  if (code != 401 && code != 438) {
    switch (m.type) {
      case stun::allocate_success: {
        stun::Address a;
        if (m.get_address(stun::attr_xor_relayed_address, a)) relay_addr = normalize_address(a.text());
        if (public_addr.empty() && m.get_address(stun::attr_xor_mapped_address, a))
          public_addr = normalize_address(a.text());
        const std::vector<uint8_t>* life = m.get(stun::attr_lifetime);
        if (life && life->size() == 4) {
          const uint32_t s = uint32_t((*life)[0]) << 24 | uint32_t((*life)[1]) << 16 | uint32_t((*life)[2]) << 8 |
                             (*life)[3];
          lifetime = std::max(double(s), 60.0);
        }
        turn_state = relay_addr.empty() ? 3 : 2;
        refresh_next = t + lifetime * 500;
        permit_due = has_paths;
        break;
      }
      case stun::refresh_success: refresh_next = t + lifetime * 500; break;
      case stun::permission_success:
        permit_last = t;
        note("the relay let through ", peer);
        break;
      case stun::allocate_error:
        turn_state = 3;
        note("the relay refused this side: " + code_text);
        break;
      case stun::refresh_error:
        note("the relay refused to keep it: " + code_text);
        relay_addr.clear();
        turn_state = 3;
        break;
      case stun::permission_error: note("the relay refused ", peer, ": " + code_text); break;
      default: break;
    }
    return;
  }
  const std::string their_realm = m.get_string(stun::attr_realm);
  const std::string their_nonce = m.get_string(stun::attr_nonce);
  if (their_nonce.empty()) {
    if (allocate) {
      turn_state = 3;
      note("the relay refused this side: " + code_text);
    }
    return;
  }
  if (m.type == stun::allocate_error && code == 401 && alloc_signed && their_realm == realm) {
    turn_state = 3;
    note("the relay refused the login");
    return;
  }
  if (!their_realm.empty()) realm = their_realm;
  nonce = their_nonce;
  key = stun::long_term_key(turn_user, realm, turn_password);
  if (allocate) {
    alloc_tries = std::min(alloc_tries, 4);
    allocate_request(t);
  } else if (m.type == stun::permission_error) {
    if (!peer.empty()) permission_request(peer);
  } else if (m.type == stun::refresh_error) {
    refresh_request(uint32_t(lifetime));
  }
}

void RoomLink::Impl::tick() {
  const double t = now();
  if (!stun_done && t >= stun_next) {
    if (stun_tries == 12) {
      stun_done = true;
    } else {
      ++stun_tries;
      binding_request();
      stun_next = t + 250;
    }
  }
  if (turn_state == 1 && t >= alloc_next) {
    if (alloc_tries == 0) {
      alloc_first = t;
      alloc_tries = 1;
      allocate_send(t);
    } else if (alloc_tries++ < 8) {
      allocate_send(t);
    } else {
      turn_state = 3;
      note("the relay didn't answer");
    }
  }
  if (turn_state == 2) {
    if (t >= refresh_next) {
      refresh_request(uint32_t(lifetime));
      refresh_next = t + 20000;
    }
    if (has_paths && (permit_due || t - permit_last > 240000)) {
      for (const std::string& p : paths) permission_request(p);
      permit_due = false;
      permit_last = t;
    }
  }
  if (t - gather_start > 4000) {
    stun_done = true;
    if (turn_state == 1 && relay_addr.empty() && alloc_tries > 0 && t - alloc_first > 6000) {
      turn_state = 3;
      note("the relay didn't answer in time");
    }
  }
  if (knocker && has_paths && !is_locked && t < knock_until && t >= knock_next) {
    for (const Path& p : current_paths()) send_on(p, knock, sizeof knock);
    knock_next = t + 150;
  }
}

void RoomLink::Impl::send_on(const Path& p, const uint8_t* data, size_t size) {
  if (p.relayed) {
    ++stats["r " + p.addr].sent;
    relay_send(p.addr, data, size);
    return;
  }
  PathStats& s = stats["d " + p.addr];
  ++s.sent;
  sockaddr_storage a;
  socklen_t len = 0;
  if (sock < 0 || !parse_address(p.addr, dual_stack, a, len)) {
    ++s.failed;
    return;
  }
  if (::sendto(sock, data, size, 0, reinterpret_cast<sockaddr*>(&a), len) < 0) {
    ++s.failed;
    s.last_error = errno;
  }
}

bool RoomLink::Impl::host_among_paths(const std::string& sender) const {
  const std::string host = host_of(sender);
  for (const std::string& p : paths)
    if (host_of(p) == host) return true;
  return false;
}

void RoomLink::Impl::learn(const std::string& sender, bool relayed) {
  if (knocker || !has_paths || is_locked || learned > 3 || (relay_only && !relayed)) return;
  const std::string host = host_of(sender);
  if (!peer_relay.empty() && host == host_of(peer_relay)) return;
  bool known_host = false;
  for (const std::string& p : paths)
    if (p != peer_relay && host_of(p) == host) known_host = true;
  if (!known_host || std::find(paths.begin(), paths.end(), sender) != paths.end()) return;
  paths.push_back(sender);
  ++learned;
  permit_due = true;
}

// ------------------------------------------------------------------ the link

RoomLink::RoomLink() : impl_(new Impl) {}

RoomLink::~RoomLink() {
  if (impl_->sock >= 0) {
    if (impl_->turn_state == 2) impl_->refresh_request(0);
    ::close(impl_->sock);
  }
}

bool RoomLink::open(uint16_t port, std::string& error) {
  Impl& s = *impl_;
  for (;;) {
    s.sock = open_udp_socket(s.dual_stack, error);
    if (s.sock < 0) return false;
    sockaddr_storage at{};
    socklen_t len;
    if (s.dual_stack) {
      auto& a = reinterpret_cast<sockaddr_in6&>(at);
      a.sin6_family = AF_INET6;
      a.sin6_addr = in6addr_any;
      a.sin6_port = htons(port);
      len = sizeof a;
    } else {
      auto& a = reinterpret_cast<sockaddr_in&>(at);
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_ANY);
      a.sin_port = htons(port);
      len = sizeof a;
    }
    if (::bind(s.sock, reinterpret_cast<sockaddr*>(&at), len) == 0) return true;
    const int why = errno;
    ::close(s.sock);
    s.sock = -1;
    if (port == 0) {
      error = std::string("Couldn't open a port: ") + std::strerror(why);
      return false;
    }
    port = 0;
  }
}

std::string RoomLink::resolve(const std::string& name, int port) {
  for (const int family : {AF_INET, AF_INET6}) {
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) continue;
    sockaddr_storage a{};
    std::memcpy(&a, found->ai_addr, std::min(size_t(found->ai_addrlen), sizeof a));
    ::freeaddrinfo(found);
    const std::string text = address_text(a);
    if (!text.empty()) return text;
  }
  return "";
}

void RoomLink::use_stun(const std::string& server) {
  if (server.empty()) return;
  Impl& s = *impl_;
  s.stun_server = server;
  s.stun_done = false;
  s.gather_start = s.now();
  s.stun_tries = 0;
  s.stun_next = 0;
}

void RoomLink::use_turn(const std::string& server, const std::string& user, const std::string& password) {
  if (server.empty()) return;
  Impl& s = *impl_;
  s.turn_server = server;
  s.turn_user = user;
  s.turn_password = password;
  s.turn_state = 1;
  s.gather_start = s.now();
  s.alloc_tries = 0;
  s.alloc_next = 0;
  s.alloc_tid.clear();
  s.alloc_request.clear();
  s.key.clear();
}

bool RoomLink::gathered() const { return impl_->stun_done && impl_->turn_state != 1; }
void RoomLink::set_relay_only(bool on) { impl_->relay_only = on; }
void RoomLink::allow_loopback(bool on) { impl_->loopback_ok = on; }

std::vector<std::string> RoomLink::candidates() const {
  std::vector<std::string> out;
  if (impl_->relay_only) return out;
  const std::string lan = lan_address();
  if (!lan.empty()) out.push_back(lan + ":" + std::to_string(local_port()));
  if (!impl_->public_addr.empty() && std::find(out.begin(), out.end(), impl_->public_addr) == out.end())
    out.push_back(impl_->public_addr);
  return out;
}

uint16_t RoomLink::local_port() const { return socket_port(impl_->sock); }

std::string RoomLink::relay_address() const { return impl_->turn_state == 2 ? impl_->relay_addr : ""; }
std::string RoomLink::public_address() const { return impl_->public_addr; }
void RoomLink::tick() { impl_->tick(); }

void RoomLink::set_peer(const std::vector<std::string>& cands, const std::string& relay, bool knocker) {
  Impl& s = *impl_;
  s.paths.clear();
  for (const std::string& c : cands) {
    const std::string n = normalize_address(c);
    if (s.paths.size() < 8 && !n.empty() && usable(n, s.loopback_ok) && s.parses(n) &&
        std::find(s.paths.begin(), s.paths.end(), n) == s.paths.end())
      s.paths.push_back(n);
  }
  s.peer_relay.clear();
  const std::string r = normalize_address(relay);
  if (!r.empty() && usable(r, s.loopback_ok) && s.parses(r) &&
      std::find(s.paths.begin(), s.paths.end(), r) == s.paths.end()) {
    s.paths.push_back(r);
    s.peer_relay = r;
  }
  s.knocker = knocker;
  s.has_paths = !s.paths.empty();
  s.learned = 0;
  s.heard = false;
  s.is_locked = false;
  s.has_last = false;
  s.permit_due = true;
  s.knock_until = s.now() + 30000;
  s.knock_next = 0;
  s.tick();
}

void RoomLink::clear_peer() {
  Impl& s = *impl_;
  s.paths.clear();
  s.heard = false;
  s.is_locked = false;
  s.has_paths = false;
  s.has_last = false;
}

void RoomLink::send(const uint8_t* data, size_t size) {
  Impl& s = *impl_;
  if (s.is_locked) return s.send_on(s.locked_path, data, size);
  if (s.knocker) {
    if (s.heard) s.send_on(s.heard_path, data, size);
    return;
  }
  for (const Impl::Path& p : s.current_paths()) s.send_on(p, data, size);
}

bool RoomLink::recv(std::vector<uint8_t>& out) {
  Impl& s = *impl_;
  if (s.sock < 0) return false;
  s.tick();
  uint8_t buffer[read_buffer];
  std::vector<uint8_t> relayed_payload;
  for (int i = 0; i < 256; ++i) {
    sockaddr_storage from;
    socklen_t from_len = 0;
    size_t n = 0;
    const Read got = read_datagram(s.sock, buffer, sizeof buffer, n, from, from_len);
    if (got == Read::none) return false;
    if (got == Read::skip) continue;
    std::string sender = address_text(from);
    bool relayed = false;
    const uint8_t* d = buffer;
    if (stun::Message::is_stun(buffer, n)) {
      stun::Message msg;
      if (!stun::Message::decode(buffer, n, msg) || !s.from_server(buffer, n, msg, sender, relayed_payload)) continue;
      d = relayed_payload.data();
      n = relayed_payload.size();
      relayed = true;
    } else if (n > max_datagram) {
      continue;
    }
    const bool ours = n >= 4 && d[0] == 'Z' && d[1] == 'K' && d[2] == 'N';
    if (ours && s.host_among_paths(sender)) {
      Impl::PathStats& st = s.stats[(relayed ? "r " : "d ") + sender];
      if (d[3] == 'Q')
        ++st.knocks;
      else
        ++st.got;
      s.learn(sender, relayed);
    } else {
      ++s.unexpected;
      const std::string entry = relayed ? "relayed " + sender : sender;
      if (s.unexpected_from.size() < 3 &&
          std::find(s.unexpected_from.begin(), s.unexpected_from.end(), entry) == s.unexpected_from.end())
        s.unexpected_from.push_back(entry);
    }
    if (n < 4 || (s.relay_only && !relayed) || !(ours && d[3] == 'P')) continue;
    const Impl::Path path{sender, relayed};
    if (s.is_locked) {
      if (!(path == s.locked_path)) continue;
    } else if (!s.knocker && !s.host_among_paths(sender)) {
      continue;
    }
    // The reply path follows this sender only once the session takes the packet.
    s.last_sender = path;
    s.has_last = true;
    out.assign(d, d + n);
    return true;
  }
  return false;
}

void RoomLink::accepted() {
  Impl& s = *impl_;
  if (s.is_locked || !s.has_last) return;
  s.heard_path = s.last_sender;
  s.heard = true;
}

void RoomLink::lock() {
  Impl& s = *impl_;
  if (s.is_locked || !s.heard) return;
  s.locked_path = s.heard_path;
  s.is_locked = true;
}

bool RoomLink::locked() const { return impl_->is_locked; }

bool RoomLink::via_relay() const {
  const Impl& s = *impl_;
  return s.is_locked && (s.locked_path.relayed || (!s.peer_relay.empty() && s.peer_relay == s.locked_path.addr));
}

std::string RoomLink::way() const {
  const Impl& s = *impl_;
  if (!s.is_locked) return "no way yet";
  return (s.locked_path.relayed ? "through this side's relay to " : "to ") + s.locked_path.addr;
}

bool RoomLink::local_blocked() const {
  for (const auto& [key, st] : impl_->stats)
    if (key.rfind("d ", 0) == 0 && is_private(host_of(key.substr(2))) && st.failed > 0 && st.last_error == EHOSTUNREACH)
      return true;
  return false;
}

std::string RoomLink::report(const std::function<std::string(const std::string&)>& mask) const {
  const Impl& s = *impl_;
  static const char* words[] = {"none", "still asking", "ready", "failed"};
  std::string r = "relay ";
  r += s.turn_state >= 0 && s.turn_state <= 3 ? words[s.turn_state] : "none";
  for (const Impl::Note& n : s.notes) r += "; " + n.text + (n.detail.empty() ? "" : mask(n.detail)) + n.extra;
  for (const auto& [key, st] : s.stats) {
    r += "; ";
    r += key[0] == 'r' ? "through this side's relay to " : "to ";
    r += mask(key.substr(2)) + ": sent " + std::to_string(st.sent);
    if (st.failed > 0) r += " (" + std::to_string(st.failed) + " failed, error " + std::to_string(st.last_error) + ")";
    r += ", got " + std::to_string(st.got) + " and " + std::to_string(st.knocks) + " knocks";
  }
  if (s.unexpected > 0) {
    r += "; " + std::to_string(s.unexpected) + " from no one expected (";
    for (size_t i = 0; i < s.unexpected_from.size(); ++i) r += (i ? ", " : "") + mask(s.unexpected_from[i]);
    r += ")";
  }
  return r;
}

}  // namespace zknet
