/*
 * Holds each datagram in a queue for its direction until the owner's clock reaches the due time
 * fixed at push, with loss and jitter drawn from one seeded generator that both directions share.
 */
#include "net/zknet/sim_wire.h"

#include <algorithm>

namespace zknet {

SimWire::SimWire(const Params& a_to_b, const Params& b_to_a, uint32_t seed)
    : params{a_to_b, b_to_a}, a_(new End(*this, 0)), b_(new End(*this, 1)), rng_(seed) {}

SimWire::~SimWire() {
  b_.reset();
  a_.reset();
}

double SimWire::draw() {
  const double x1 = rng_(), x2 = rng_();
  return (x1 + x2 * 4294967296.0) / 18446744073709551616.0;
}

void SimWire::push(int direction, const uint8_t* data, size_t size) {
  direction &= 1;
  sent += 1;
  if (cut) {
    dropped += 1;
    return;
  }
  const Params& p = params[direction];
  if (p.loss > draw()) {
    dropped += 1;
    return;
  }
  const double at = now + p.delay + p.jitter * draw();
  auto& q = queues_[direction];
  // Jitter can put a later datagram ahead of an earlier one; upper_bound places equal times last,
  // so without jitter the send order holds.
  const auto where = std::upper_bound(q.begin(), q.end(), at, [](double t, const entry& e) { return t < e.at; });
  q.insert(where, entry{at, std::vector<uint8_t>(data, data + size)});
}

bool SimWire::pop(int direction, std::vector<uint8_t>& out) {
  auto& q = queues_[direction & 1];
  if (q.empty() || q.front().at > now) return false;
  out = std::move(q.front().bytes);
  q.pop_front();
  return true;
}

}  // namespace zknet
