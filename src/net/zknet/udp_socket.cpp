/*
 * Opens the UDP socket, reads single datagrams from it and reports its port. The socket is made
 * non-blocking when opened, which is what lets read_datagram answer none at once instead of
 * waiting.
 */
#include "net/zknet/udp_socket.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace zknet {

int open_udp_socket(bool& dual_stack, std::string& error) {
  int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  dual_stack = fd >= 0;
  if (dual_stack) {
    // Some systems default to IPv6 only. The option has to be set before the socket is bound.
    const int off = 0;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  } else {
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      error = std::string("Couldn't open a UDP socket: ") + std::strerror(errno);
      return -1;
    }
  }
  const int buffer = 262144;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  const int flags = ::fcntl(fd, F_GETFL, 0);
  ::fcntl(fd, F_SETFL, (flags < 0 ? 0 : flags) | O_NONBLOCK);
  return fd;
}

Read read_datagram(int fd, uint8_t* buffer, size_t size, size_t& n, sockaddr_storage& from, socklen_t& from_len) {
  // recvmsg is used because its msg_flags tell when a datagram was cut to fit the buffer. n and
  // from_len are written only when the result is got, so callers must not use them otherwise.
  from = {};
  iovec io{buffer, size};
  msghdr m{};
  m.msg_name = &from;
  m.msg_namelen = sizeof from;
  m.msg_iov = &io;
  m.msg_iovlen = 1;
  const ssize_t got = ::recvmsg(fd, &m, 0);
  if (got < 0) return errno == ECONNREFUSED || errno == EINTR ? Read::skip : Read::none;
  if (m.msg_flags & MSG_TRUNC) return Read::skip;
  n = size_t(got);
  from_len = m.msg_namelen;
  return Read::got;
}

uint16_t socket_port(int fd) {
  // A link that was never opened passes -1 here.
  if (fd < 0) return 0;
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  return 0;
}

}  // namespace zknet
