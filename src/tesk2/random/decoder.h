// The scratch i960's bus: the game's own texture unpackers run on a private
// i960 over it. The board's program and data images are read in place (never
// written), a megabyte of private work RAM stands at 0x500000, and every
// texel the routine writes into texture RAM is captured instead of made;
// anything else reads as 0 and drops writes, so the routine cannot touch the
// live board.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "cpu/common/tarv_bus32.h"
#include "cpu/i960/i960.h"
#include "tesk2/random/random_fighters.h"

class tex_decoder : public tarv_bus32 {
 public:
  tex_decoder(const std::vector<uint8_t>& program, const std::vector<uint8_t>& data);
  ~tex_decoder() override;

  uint8_t read_byte(uint32_t address) override;
  uint16_t read_word(uint32_t address) override;
  uint32_t read_dword(uint32_t address) override;
  void write_byte(uint32_t address, uint8_t value) override;
  void write_word(uint32_t address, uint16_t value) override;
  void write_dword(uint32_t address, uint32_t value) override;
  uint16_t flags(uint32_t address) override;

  // Runs the routine chain for one compressed block; true when it reached
  // the end mark, with `out` holding the texel writes in order.
  bool decode(uint32_t source, int32_t x, int32_t y, std::vector<random_fighters::texel_write>& out,
              int budgets = random_fighters::decode_budgets);

  const std::vector<uint8_t>& program;
  const std::vector<uint8_t>& data;
  std::vector<uint8_t> work = std::vector<uint8_t>(0x100000, 0);
  std::unique_ptr<i960_device> cpu;
  std::vector<random_fighters::texel_write>* capture = nullptr;

  static constexpr uint32_t stub_at = 0x5FF000, end_mark = 0x5FF010;
};
