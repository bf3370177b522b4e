// A stand-in for the SH-2 dovivailer that records what the board tells it
// of writes into WRAM-H: as if nothing were compiled, or as if every word
// were.
#pragma once
#include <utility>
#include <vector>

#include "wkz/native.h"

namespace wkz_test {

struct recording_engine : wkz::native_engine, sh2::dovivailer {
  explicit recording_engine(bool everything_compiled = false) : everywhere(everything_compiled) {}
  bool everywhere;
  std::vector<std::pair<uint32_t, uint32_t>> written;  // (offset, length)
  void execute(sh2::cpu& c) override { c.execute_run(); }
  sh2::dovivailer& dovivailer() override { return *this; }
  void set_attached(bool) override {}
  bool code_map_empty() const override { return !everywhere; }
  bool marks(uint32_t, uint32_t) const override { return everywhere; }
  void code_written(uint32_t o, uint32_t n) override { written.emplace_back(o, n); }
  bool has_code() const override { return false; }
  size_t recheck() override { return 0; }
  bool valid(uint16_t) const override { return true; }
  bool build(std::vector<uint8_t>&, const uint32_t*, size_t, wkz::native_build_stats&) override { return false; }
  // Whether a write told of covers the WRAM-H address.
  bool told(uint32_t address) const {
    const uint32_t o = address & 0xFFFFF;
    for (const auto& [at, n] : written)
      if (o >= at && o - at < n) return true;
    return false;
  }
};

}  // namespace wkz_test
