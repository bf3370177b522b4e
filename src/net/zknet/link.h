// A datagram link: sends one datagram at a time and hands back one received
// datagram at a time, never blocking. The session talks only to this.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zknet {

class Link {
 public:
  // Sends one datagram; failures are not reported.
  virtual void send(const uint8_t* data, size_t size) = 0;
  // When a datagram waits, replaces `out` with it and returns true; else
  // returns false and leaves `out` as it was.
  virtual bool recv(std::vector<uint8_t>& out) = 0;
  // From now on keeps to the path (peer address) that is answering now.
  virtual void lock() = 0;
  // The session took the datagram that recv returned last as one of its
  // own: its sender is the path to answer until lock. A link that answers
  // whoever it heard last uses this instead of trusting any datagram; links
  // with a fixed path ignore it.
  virtual void accepted() {}
  // The sender of the datagram recv returned last, its address without the
  // port, as the limits on answering strangers count it; "" when the link
  // can't tell.
  virtual std::string source() const { return std::string(); }
  virtual ~Link() = default;
};

}  // namespace zknet
