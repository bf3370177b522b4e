// An in-memory wire with two ends, each a link, with simulated delay,
// jitter and loss each way, for tests that run both sides of a session in
// one process. Its clock moves only when the owner sets `now`.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <vector>

#include "net/zknet/link.h"

namespace zknet {

class SimWire {
 public:
  struct Params {
    double delay = 30;
    double jitter = 0;
    double loss = 0;  // a probability, 0..1
  };
  class End : public Link {
   public:
    End(SimWire& wire, int side) : wire_(&wire), side_(side) {}
    void send(const uint8_t* data, size_t size) override { wire_->push(side_, data, size); }
    bool recv(std::vector<uint8_t>& out) override { return wire_->pop(1 - side_, out); }
    void lock() override {}

   private:
    SimWire* wire_;
    int side_;
  };

  // Direction 0 carries end a to end b, direction 1 end b to end a.
  SimWire(const Params& a_to_b, const Params& b_to_a, uint32_t seed);
  ~SimWire();
  SimWire(const SimWire&) = delete;
  SimWire& operator=(const SimWire&) = delete;

  Link& a() { return *a_; }
  Link& b() { return *b_; }
  void push(int direction, const uint8_t* data, size_t size);
  bool pop(int direction, std::vector<uint8_t>& out);

  double now = 0;
  uint64_t sent = 0;
  uint64_t dropped = 0;
  Params params[2];
  bool cut = false;  // while set, every datagram is dropped

 private:
  struct entry {
    double at;
    std::vector<uint8_t> bytes;
  };
  double draw();

  std::deque<entry> queues_[2];
  std::unique_ptr<End> a_, b_;
  std::mt19937 rng_;
};

}  // namespace zknet
