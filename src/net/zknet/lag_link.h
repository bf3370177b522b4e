// A link that delays, scatters and drops the outgoing datagrams of another,
// for tests under bad network conditions.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/zknet/link.h"

namespace zknet {

// Delays outgoing datagrams by `delay` + `jitter` x r ms, drops a share
// `loss` of them, and in the last `burst_length` seconds of every `period`
// seconds delays them by `burst_delay` instead. Incoming ones pass as they
// are. Set by ZK3_NET_LAG ("delay,jitter,loss,period,burst_delay,burst_length").
class LagLink : public Link {
 public:
  LagLink(Link& inner, double delay, double jitter, double loss, double period, double burst_delay,
          double burst_length);
  ~LagLink() override = default;
  // None when ZK3_NET_LAG is unset or empty.
  static std::unique_ptr<LagLink> from_env(Link& inner);
  std::string describe() const;
  double now() const;  // the monotonic clock, ms
  double rand01();
  void flush();  // sends every pending datagram that is due

  void send(const uint8_t* data, size_t size) override;
  bool recv(std::vector<uint8_t>& out) override;
  void lock() override;
  void accepted() override;
  std::string source() const override { return inner.source(); }

  struct pending_datagram {
    double due;
    std::vector<uint8_t> bytes;
  };

  Link& inner;
  double delay, jitter, loss, period, burst_delay, burst_length;
  double start;
  uint32_t generator = 12345;
  std::vector<pending_datagram> pending;
};

}  // namespace zknet
