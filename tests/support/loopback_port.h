// A port on 127.0.0.1 that nothing listens on, of a socket type
// (SOCK_DGRAM or SOCK_STREAM): taken from the system and given back.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

inline int unused_loopback_port(int type) {
  const int fd = ::socket(AF_INET, type, 0);
  if (fd < 0) return 0;
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) == 0)
    port = ntohs(at.sin_port);
  ::close(fd);
  return port;
}

// A UDP port on every address held by this socket, as another program
// would hold it, until released (or destroyed); port 0 when none was had.
struct held_udp_port {
  int fd = -1, port = 0;
  held_udp_port() {
    fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t size = sizeof at;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) == 0)
      port = ntohs(at.sin_port);
  }
  held_udp_port(const held_udp_port&) = delete;
  held_udp_port& operator=(const held_udp_port&) = delete;
  ~held_udp_port() { release(); }
  void release() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};
