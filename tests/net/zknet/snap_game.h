// The toy game with snapshots and a state of a chosen size, for the
// spectating tests: its state is the toy state, the frame and a filler
// derived from them, so two games with equal states save equal bytes.
#pragma once

#include <cstring>

#include "toy_game.h"

namespace toy {

struct SnapGame : Game {
  size_t bytes = 4096;  // the saved state's length, at least 64
  uint32_t format = 7;
  int snap_loads = 0;

  void save(std::vector<uint8_t>& out) override {
    out.assign(bytes, 0);
    std::memcpy(out.data(), &instance, 8);
    std::memcpy(out.data() + 8, &frame, 4);
    std::memcpy(out.data() + 12, &state, 8);
    uint64_t x = state;
    for (size_t i = 20; i < bytes; ++i) {
      x = x * 6364136223846793005ull + 1442695040888963407ull;
      out[i] = (i % 64) < 48 ? 0 : uint8_t(x >> 56);  // compressible, not all zero
    }
  }
  bool load(const std::vector<uint8_t>& s) override {
    if (s.size() != bytes) return false;
    std::memcpy(&frame, s.data() + 8, 4);
    std::memcpy(&state, s.data() + 12, 8);
    ++loads;
    return true;
  }
  uint32_t snap_format() const override { return format; }
  void snap_extra(uint32_t f, std::vector<uint8_t>& out) override {
    out.assign(4, 0);
    std::memcpy(out.data(), &f, 4);
  }
  bool load_snap(const std::vector<uint8_t>& s, const std::vector<uint8_t>& extra, uint32_t f) override {
    if (extra.size() != 4 || !load(s)) return false;
    uint32_t ef = 0;
    std::memcpy(&ef, extra.data(), 4);
    ++snap_loads;
    return ef == f && frame == f;
  }
  std::pair<size_t, size_t> snap_state_bytes() const override { return {bytes, bytes}; }
};

}  // namespace toy
