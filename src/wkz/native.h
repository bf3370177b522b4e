// What the board needs of native code for its processors, which a
// native-code library provides by registering itself: the SH-2
// dovivailer's start-up self-check, its engine and the games' code maps,
// and the BLQ DSP's self-check. Without a provider both run on their
// interpreters.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cpu/sh2/sh2.h"

namespace wkz {

enum class game : int;

struct native_build_stats {
  size_t instructions = 0;
  size_t native_instructions = 0;
  size_t code_bytes = 0;
};

// The SH-2 dovivailer as the board drives it (one per board).
class native_engine {
 public:
  virtual ~native_engine() = default;
  // Runs the SH-2s' slices once code is built.
  virtual sh2::dovivailer& dovivailer() = 0;
  virtual void set_attached(bool on) = 0;
  // Whether a store of `size` bytes at WRAM-H `offset` touches a compiled
  // word; code_written then tells the engine.
  virtual bool code_map_empty() const = 0;
  virtual bool marks(uint32_t offset, uint32_t size) const = 0;
  virtual void code_written(uint32_t offset, uint32_t size) = 0;
  virtual bool has_code() const = 0;
  // Compiled words that now differ from what was compiled.
  virtual size_t recheck() = 0;
  // Whether an instruction word is one the engine can start a block at.
  virtual bool valid(uint16_t opcode) const = 0;
  // Builds the program from the entry list; false when no code could be made.
  // The code then runs on (and writes) these bytes.
  virtual bool build(std::vector<uint8_t>& wram_h, const uint32_t* entries, size_t count,
                     native_build_stats& stats) = 0;
  // Entry addresses for a program without code maps: the vectors of the
  // tables at `vbrs` that lie in WRAM-H.
  virtual std::vector<uint32_t> vector_entries(const std::vector<uint8_t>& wram_h, const uint32_t* vbrs,
                                               size_t count) const {
    return {};
  }
};

struct code_map {
  const uint32_t* entries = nullptr;  // WRAM-H addresses, ascending
  size_t count = 0;
};

struct native_provider {
  std::function<bool(std::string& report)> sh2_self_check;
  std::function<std::unique_ptr<native_engine>()> make_engine;
  std::function<code_map(game g, bool boot)> code_maps;
  std::function<bool(std::string& report)> blqdsp_self_check;
};

// The process's provider (empty until a library registers one).
native_provider& native_code();
// Registers this build's native code (the SH-2 dovivailer and the BLQ DSP
// native code) as the provider; code maps come from the boards' sets.
void use_native_code();

}  // namespace wkz
