// A plain UDP socket on a loopback address for the room link's tests: a
// scripted server or a stranger.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// Holds one IPv4 socket from constructor to destructor; copies are deleted, since a second owner
// would close the same fd again.
struct udp_peer {
  int fd = -1;
  int port = 0;
  std::string host;

  explicit udp_peer(const char* ip = "127.0.0.1") : host(ip) {
    fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    ::inet_pton(AF_INET, ip, &at.sin_addr);
    socklen_t n = sizeof at;
    // Port 0 in the zeroed address lets the kernel pick a free one, which getsockname then reads
    // back. If either call fails, port stays 0.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), n) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &n) == 0)
      port = ntohs(at.sin_port);
  }
  ~udp_peer() { ::close(fd); }
  udp_peer(const udp_peer&) = delete;
  udp_peer& operator=(const udp_peer&) = delete;

  std::string address() const { return host + ":" + std::to_string(port); }

  void send_to(const std::string& text, const std::vector<uint8_t>& bytes) const {
    const size_t colon = text.rfind(':');
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(std::stoi(text.substr(colon + 1))));
    ::inet_pton(AF_INET, text.substr(0, colon).c_str(), &to.sin_addr);
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }

  struct datagram {
    std::vector<uint8_t> bytes;
    std::string from;
  };
  // The next datagram within the time; an empty one when none came.
  datagram next(int ms = 5000) const {
    datagram d;
    pollfd p{fd, POLLIN, 0};
    // A timeout and a poll error both give the empty datagram.
    if (::poll(&p, 1, ms) <= 0) return d;
    // Larger than any UDP payload over IPv4 (65,507 bytes), so nothing is cut off.
    uint8_t buf[65536];
    sockaddr_in from{};
    socklen_t n = sizeof from;
    const ssize_t got = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &n);
    // A datagram without payload counts as none too, and so ends drain.
    if (got <= 0) return d;
    d.bytes.assign(buf, buf + got);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    d.from = std::string(text) + ":" + std::to_string(ntohs(from.sin_port));
    return d;
  }
  // Every datagram waiting now.
  std::vector<datagram> drain() const {
    std::vector<datagram> all;
    // A wait of 0 takes what is queued without blocking.
    for (datagram d = next(0); !d.bytes.empty(); d = next(0)) all.push_back(std::move(d));
    return all;
  }
};
