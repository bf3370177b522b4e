// Native code for the BLQ DSP: the whole 256-word program RAM translated at
// once with sljit, slices run in that code on the device's own registers
// and RAMs, the interpreter taking over part-way where the code cannot go
// on. Translations are cached by the program's contents. And the check that
// compares native code with the interpreter on generated cases.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cpu/blqdsp/blqdsp.h"

namespace wkz {

// Installs the native code: from now on set_native(true) on a DSP makes its
// runner. Idempotent.
void install_blqdsp_native();

// One translated program.
struct blqdsp_program {
  uint32_t words[256] = {};
  uint64_t hash = 0;
  uint64_t stamp = 0;
  void* code = nullptr;
  // Called with the registers, data RAM and the tables; 0 when the budget
  // is spent, 1 when the interpreter must run the rest of the slice.
  intptr_t (*entry)(blqdsp_registers*, uint32_t*, void* const*) = nullptr;
  // Where to start with PC = a (and no delay), then where to start with
  // DELAY = a (0: nowhere).
  std::array<void*, 512> tables{};
  ~blqdsp_program();
};

// The runner of one DSP.
class blqdsp_native final : public blqdsp_runner {
 public:
  static constexpr size_t cache_size = 8;

  blqdsp_native(blqdsp_cpu_device& dsp, const blqdsp_port& port);
  ~blqdsp_native() override;
  void execute_run() override;
  void program_changed() override { stale = true; }

  std::vector<std::unique_ptr<blqdsp_program>> programs;
  blqdsp_program* current = nullptr;
  bool stale = true;
  uint64_t made = 0, found_again = 0, runs = 0, handed = 0, clock = 0;
  double ms = 0;

 private:
  blqdsp_program* find_or_translate();
  blqdsp_cpu_device& dsp_;
  const blqdsp_port& port_;
};

// The 64-bit hash of a program's words.
uint64_t blqdsp_hash(const uint32_t* words);
// Translates `words` for `dsp`; false when no code could be made.
bool blqdsp_translate(blqdsp_cpu_device& dsp, blqdsp_program& p);

// ---- the check

struct blqdsp_counts {
  uint64_t passed = 0, failed = 0, completed = 0, batches = 0, cycles = 0;
  std::vector<std::string> messages;  // the first 20 failures
};

// Checks one class of opcodes (0 operation words, 1 load immediate, 2 DMA,
// 3 jump, 4 loop, 5 end, 6 illegal words) in the delay slot of a jump.
blqdsp_counts blqdsp_check_kind(int kind, unsigned step, int cases, uint64_t seed);
// The start-up check of all seven classes; on failure `report` holds the
// first failure.
bool blqdsp_self_check(std::string& report);
// Checks one given state for `cycles` / 40 extra slices on a pair kept
// for the process.
void blqdsp_check_state(const blqdsp_state& state, int cycles, uint64_t seed, blqdsp_counts& counts);

}  // namespace wkz
