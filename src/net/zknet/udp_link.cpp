/*
 * Carries datagrams to and from one other player over a single UDP socket, which bind or connect
 * must open first. On a bound link the other side becomes known in stages: recv notes who sent a
 * datagram, accepted makes that sender the target of send, and lock turns it into the fixed peer.
 * A link made by connect has its peer from the start. Once connected is set, send and recv use
 * only that peer, and accepted and lock do nothing. lan_address stands apart and uses a
 * short-lived socket of its own.
 */
#include "net/zknet/udp_link.h"

#include "net/zknet/udp_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace zknet {

namespace {

// The longest datagram recv can return; read_datagram reports a 2049-byte one as skip.
constexpr size_t read_buffer = 2048;

// Compares only family, port and address. Comparing the whole structures would also take in
// padding and fields such as the IPv6 flow label, which may differ for the same sender. Families
// must match, so an IPv4 address and its IPv6-mapped form count as different.
bool same_address(const sockaddr_storage& a, const sockaddr_storage& b) {
  if (a.ss_family != b.ss_family) return false;
  if (a.ss_family == AF_INET) {
    const auto& x = reinterpret_cast<const sockaddr_in&>(a);
    const auto& y = reinterpret_cast<const sockaddr_in&>(b);
    return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
  }
  if (a.ss_family == AF_INET6) {
    const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
    const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
    return x.sin6_port == y.sin6_port && std::memcmp(&x.sin6_addr, &y.sin6_addr, 16) == 0;
  }
  return false;
}

}  // namespace

// A length of 0 in heard_len or last_len means that no such sender is known yet; accepted, lock
// and send test for it.
struct UdpLink::state {
  int fd = -1;
  bool dual_stack = false;
  sockaddr_storage peer{};
  socklen_t peer_len = 0;
  sockaddr_storage heard{};  // where replies go until lock
  socklen_t heard_len = 0;
  sockaddr_storage last{};  // the sender of the datagram recv returned last
  socklen_t last_len = 0;

  // The descriptor stays here even if bind or connect fails later on, and the destructor closes
  // it.
  bool open(std::string& error) {
    fd = open_udp_socket(dual_stack, error);
    return fd >= 0;
  }
};

UdpLink::UdpLink() : s_(new state) {}

UdpLink::~UdpLink() {
  if (s_->fd >= 0) ::close(s_->fd);
}

bool UdpLink::bind(uint16_t port, std::string& error) {
  if (!s_->open(error)) return false;
  int r;
  // The address must be of the socket's own family. On a dual-stack socket the IPv6 wildcard also
  // takes IPv4 senders, who then appear with mapped addresses.
  if (s_->dual_stack) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_any;
    a.sin6_port = htons(port);
    r = ::bind(s_->fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(port);
    r = ::bind(s_->fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  if (r != 0) {
    error = "Couldn't use port " + std::to_string(port) + " (another program may have it): " + std::strerror(errno);
    return false;
  }
  return true;
}

// Only remembers the peer: the socket itself is never connected, so recv has to filter the
// senders. The name lookup blocks the caller until it is finished.
bool UdpLink::connect(const std::string& host, uint16_t port, std::string& error) {
  if (!s_->open(error)) return false;
  addrinfo hints{};
  // An IPv4-only socket can't send to an IPv6 address, so such results are not asked for.
  hints.ai_family = s_->dual_stack ? AF_UNSPEC : AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
    if (found) ::freeaddrinfo(found);
    error = "Couldn't find " + host + ".";
    return false;
  }
  sockaddr_storage peer{};
  socklen_t len = 0;
  // A dual-stack socket needs IPv4 targets in mapped form: ten zero bytes, two of 0xFF, then the
  // four address bytes. It is also the form in which replies arrive, so same_address can match
  // them. The port is copied as it is, being in network order on both sides.
  if (found->ai_family == AF_INET && s_->dual_stack) {
    const auto& v4 = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = v4.sin_port;
    v6.sin6_addr.s6_addr[10] = v6.sin6_addr.s6_addr[11] = 0xFF;
    std::memcpy(&v6.sin6_addr.s6_addr[12], &v4.sin_addr, 4);
    std::memcpy(&peer, &v6, sizeof v6);
    len = sizeof v6;
  } else if (found->ai_addrlen <= sizeof peer) {
    // Copied because freeaddrinfo releases the result below. An address too long for peer leaves
    // len at 0 and is reported as not found.
    std::memcpy(&peer, found->ai_addr, found->ai_addrlen);
    len = socklen_t(found->ai_addrlen);
  }
  ::freeaddrinfo(found);
  if (len == 0) {
    error = "Couldn't find " + host + ".";
    return false;
  }
  // Set only once everything has succeeded, so a failed connect leaves the link without a peer.
  s_->peer = peer;
  s_->peer_len = len;
  connected = true;
  return true;
}

// After bind with port 0 this gives the port the system chose; it is 0 while no socket is open.
uint16_t UdpLink::local_port() const { return socket_port(s_->fd); }

std::string UdpLink::peer_address() const {
  if (!connected) return "";
  char text[INET6_ADDRSTRLEN] = {};
  if (s_->peer.ss_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(s_->peer).sin_addr, text, sizeof text);
  } else if (s_->peer.ss_family == AF_INET6) {
    // Mapped addresses are shown as plain IPv4, so the text is the same whether or not the socket
    // is dual stack.
    const in6_addr& a = reinterpret_cast<const sockaddr_in6&>(s_->peer).sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&a))
      ::inet_ntop(AF_INET, &a.s6_addr[12], text, sizeof text);
    else
      ::inet_ntop(AF_INET6, &a, text, sizeof text);
  }
  return text;
}

// Drops the datagram silently when there is no socket or nobody to answer yet. The result of
// sendto is ignored too, so the caller can't tell that a datagram was lost.
void UdpLink::send(const uint8_t* data, size_t size) {
  if (s_->fd < 0) return;
  const sockaddr_storage* to = nullptr;
  socklen_t len = 0;
  if (connected) {
    to = &s_->peer;
    len = s_->peer_len;
  } else if (s_->heard_len) {
    to = &s_->heard;
    len = s_->heard_len;
  } else {
    return;
  }
  ::sendto(s_->fd, data, size, 0, reinterpret_cast<const sockaddr*>(to), len);
}

// Returns one datagram per call and false when none is left, so the caller repeats it to empty the
// queue.
bool UdpLink::recv(std::vector<uint8_t>& out) {
  if (s_->fd < 0) return false;
  uint8_t buffer[read_buffer];
  // The bound keeps a flood of unwanted datagrams from holding the caller here. After 256 passes
  // it returns false even if more are waiting.
  for (int i = 0; i < 256; ++i) {
    sockaddr_storage from;
    socklen_t from_len = 0;
    size_t n = 0;
    const Read got = read_datagram(s_->fd, buffer, sizeof buffer, n, from, from_len);
    if (got == Read::none) return false;
    if (got == Read::skip) continue;  // a datagram longer than any of ours is dropped, never cut
    if (connected) {
      if (!same_address(from, s_->peer)) continue;
    } else {
      // Until a peer is fixed, a sender counts only if its datagram starts with these four bytes.
      // The length test comes first, so bytes not received are never compared.
      if (n < 4 || !(buffer[0] == 'Z' && buffer[1] == 'K' && buffer[2] == 'N' && buffer[3] == 'P')) continue;
      s_->last = from;
      s_->last_len = from_len;
    }
    out.assign(buffer, buffer + n);
    return true;
  }
  return false;
}

// Applies to the datagram recv returned last, so it must be called before the next recv replaces
// that sender.
void UdpLink::accepted() {
  if (connected || s_->last_len == 0) return;
  s_->heard = s_->last;
  s_->heard_len = s_->last_len;
}

// Before lock this names the last sender even if accepted was never called for it.
std::string UdpLink::source() const {
  const sockaddr_storage& from = connected ? s_->peer : s_->last;
  char text[INET6_ADDRSTRLEN] = {};
  if (from.ss_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(from).sin_addr, text, sizeof text);
  } else if (from.ss_family == AF_INET6) {
    const in6_addr& a = reinterpret_cast<const sockaddr_in6&>(from).sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&a))
      ::inet_ntop(AF_INET, &a.s6_addr[12], text, sizeof text);
    else
      ::inet_ntop(AF_INET6, &a, text, sizeof text);
  }
  return text;
}

// Does nothing until accepted has been called for some sender. Afterwards recv drops datagrams
// from anyone else.
void UdpLink::lock() {
  if (connected || s_->heard_len == 0) return;
  s_->peer = s_->heard;
  s_->peer_len = s_->heard_len;
  connected = true;
}

// Connecting a UDP socket makes the system pick a route and with it a local address, which
// getsockname then reads. With no route the connect fails and the result is empty.
std::string lan_address() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "";
  std::string out;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(53);
  ::inet_pton(AF_INET, "9.9.9.9", &to.sin_addr);  // a public DNS server; nothing is sent to it
  sockaddr_in local{};
  socklen_t len = sizeof local;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 && local.sin_family == AF_INET &&
      local.sin_addr.s_addr != htonl(INADDR_ANY)) {
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text)) out = text;
  }
  ::close(fd);
  return out;
}

}  // namespace zknet
