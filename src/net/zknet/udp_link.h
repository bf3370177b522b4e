// The UDP link of play by address, and this machine's address on its
// local network.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/zknet/link.h"

namespace zknet {

// A non-blocking UDP socket, dual stack where the system allows. Bound (the
// host), it answers the last sender the session accepted until lock fixes
// that peer; connected (the guest), it hears only its peer.
class UdpLink : public Link {
 public:
  UdpLink();
  ~UdpLink() override;
  UdpLink(const UdpLink&) = delete;
  UdpLink& operator=(const UdpLink&) = delete;

  // Opens the socket on `port` of every local address (0: the system
  // chooses). Called once, on a fresh link, instead of connect.
  bool bind(uint16_t port, std::string& error);
  // Opens the socket and fixes the first address `host` resolves to.
  bool connect(const std::string& host, uint16_t port, std::string& error);
  uint16_t local_port() const;
  // The fixed peer's address without port; "" while not connected.
  std::string peer_address() const;

  void send(const uint8_t* data, size_t size) override;
  bool recv(std::vector<uint8_t>& out) override;
  void lock() override;
  void accepted() override;
  std::string source() const override;

  bool connected = false;

 private:
  struct state;
  std::unique_ptr<state> s_;
};

// This machine's IPv4 address on its local network, "" when there is none.
std::string lan_address();

}  // namespace zknet
