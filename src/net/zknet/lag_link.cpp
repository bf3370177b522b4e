/*
 * Simulates a poor connection by holding outgoing datagrams in a list, each with the time it is
 * due. send draws the loss and the delay, and flush hands what is due to the inner link. No timer
 * runs: send and recv call flush, so a due datagram waits for the next call of one of them.
 */
#include "net/zknet/lag_link.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zknet {

LagLink::LagLink(Link& in, double delay_ms, double jitter_ms, double loss_share, double period_s, double burst_delay_ms,
                 double burst_length_s)
    : inner(in),
      delay(delay_ms),
      jitter(jitter_ms),
      loss(loss_share),
      period(period_s),
      burst_delay(burst_delay_ms),
      burst_length(burst_length_s),
      start(now()) {}

std::unique_ptr<LagLink> LagLink::from_env(Link& inner) {
  const char* v = std::getenv("ZK3_NET_LAG");
  if (!v || !*v) return nullptr;
  // Fields left out stay 0: "50,10" sets delay and jitter only. Reading also stops at the first
  // field that isn't a number.
  double n[6] = {0, 0, 0, 0, 0, 0};
  const char* p = v;
  const char* end = v + std::strlen(v);
  for (int i = 0; i < 6; ++i) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    // from_chars doesn't accept a leading plus sign.
    if (p < end && *p == '+') ++p;
    const auto r = std::from_chars(p, end, n[i]);
    if (r.ec != std::errc()) {
      n[i] = 0;
      break;
    }
    p = r.ptr;
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    if (p >= end || *p != ',') break;
    ++p;
  }
  return std::make_unique<LagLink>(inner, n[0], n[1], n[2], n[3], n[4], n[5]);
}

std::string LagLink::describe() const {
  char b[160];
  std::snprintf(b, sizeof b,
                "(test) packets sent %.0f ms late, jitter %.0f, %.0f%% lost; every %.0f s %.0f ms for %.1f s", delay,
                jitter, loss * 100, period, burst_delay, burst_length);
  return b;
}

double LagLink::now() const {
  return double(
             std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                 .count()) /
         1000000.0;
}

double LagLink::rand01() {
  // The seed is fixed, so each link draws the same sequence in every run.
  generator = generator * 1664525u + 1013904223u;
  // The upper 24 bits over 2 to the 24th give a value from 0 to just below 1.
  return double(generator >> 8) / 16777216.0;
}

void LagLink::flush() {
  const double t = now();
  for (size_t i = 0; i < pending.size();) {
    if (pending[i].due <= t) {
      inner.send(pending[i].bytes.data(), pending[i].bytes.size());
      // The next entry slides into this place, so the index stays.
      pending.erase(pending.begin() + ptrdiff_t(i));
    } else {
      ++i;
    }
  }
}

void LagLink::send(const uint8_t* data, size_t size) {
  flush();
  // A share of 0 drops nothing and 1 drops everything, as the draw stays below 1.
  if (loss > rand01()) return;
  const double t = now();
  double d = delay + jitter * rand01();
  if (period > 0) {
    const double phase = std::fmod((t - start) / 1000, period);
    // With a period of 10 and a burst of 2 seconds, phases from 8 up to 10 get the burst delay.
    if (phase >= period - burst_length) d = burst_delay + jitter * rand01();
  }
  pending.push_back({t + d, std::vector<uint8_t>(data, data + size)});
  // Lets a datagram with no delay leave within this same call.
  flush();
}

bool LagLink::recv(std::vector<uint8_t>& out) {
  flush();
  return inner.recv(out);
}

void LagLink::lock() { inner.lock(); }
void LagLink::accepted() { inner.accepted(); }

}  // namespace zknet
