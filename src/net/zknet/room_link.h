// The link of matches arranged through the lobby: one UDP socket that asks a
// STUN server for this side's public address, keeps a relay on a TURN server,
// knocks through the routers on both sides and carries the session's
// datagrams directly or through a relay. No thread: it moves on whenever the
// owner (or the session) calls recv.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/zknet/link.h"

namespace zknet {

class RoomLink : public Link {
 public:
  struct Impl;

  RoomLink();
  // Ends a ready relay (a Refresh with lifetime 0) and closes the socket.
  ~RoomLink() override;
  RoomLink(const RoomLink&) = delete;
  RoomLink& operator=(const RoomLink&) = delete;

  // Opens and binds the socket (another port when that one is taken).
  bool open(uint16_t port, std::string& error);
  // A blocking name lookup, IPv4 first: the address text, "" on failure.
  static std::string resolve(const std::string& name, int port);
  // Server texts are address texts, as resolve makes them; "" changes nothing.
  void use_stun(const std::string& server);
  void use_turn(const std::string& server, const std::string& user, const std::string& password);
  // Neither the public address nor the relay is still being asked for.
  bool gathered() const;
  void set_relay_only(bool on);
  void allow_loopback(bool on);
  // This side's direct addresses for the peer (none when relay-only).
  std::vector<std::string> candidates() const;
  uint16_t local_port() const;
  std::string relay_address() const;  // "" unless the relay is ready
  std::string public_address() const;
  void tick();

  // The peer's candidates and relay; the knocker (the host) knocks on every
  // path and answers whoever the session hears, the guest sends everywhere.
  void set_peer(const std::vector<std::string>& candidates, const std::string& relay, bool knocker);
  void clear_peer();

  void send(const uint8_t* data, size_t size) override;
  bool recv(std::vector<uint8_t>& out) override;
  void lock() override;
  void accepted() override;

  bool locked() const;
  bool via_relay() const;
  std::string way() const;
  // A direct send to a local-network address was refused with no route to
  // host (how the system's local-network privacy setting shows).
  bool local_blocked() const;
  // One line for the log; addresses go through mask.
  std::string report(const std::function<std::string(const std::string&)>& mask) const;

  Impl& impl() { return *impl_; }
  const Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// Address texts: "1.2.3.4:5", "[2001:db8::1]:5"; IPv4-mapped IPv6 as IPv4.
// The text in its one form, "" when it is no address with a port.
std::string normalize_address(const std::string& text);
// The host part: inside the brackets, else before the last ":".
std::string host_of(const std::string& text);
// 10/8, 172.16/12, 192.168/16, 169.254/16, or fc.., fd.., fe.. for IPv6.
bool is_private(const std::string& host);
// An address a peer may be reached at.
bool usable(const std::string& text, bool loopback_ok);

}  // namespace zknet
