// Board workloads made in code, for the board benchmark and the golden-state
// check: ROM sets whose programs keep the first board busy in known ways.
//
//   idle    the i960 in a busy loop; nothing else runs
//   dspN    the i960 sends N words a pass through the geometry DSP and reads
//           N answers back (N = 1, 8 or 12)
//   busy    the i960 on the DSP as dsp8, plus the frame interrupt, the
//           down-counters, interrupt-enable writes and sound commands over
//           the UART; the 68000 keys the sound chip's 32 voices from those
//           commands, with the effects DSP running a full program
//   scene   the synthetic set's scene at the benchmark's size (what the
//           game runs at once): the i960 sends about 3,000 polygons a frame
//           through the DSP's geometry program to the 3D unit, 2D layers
//           over them, sound commands to the 68000's tune over the UART
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tesk2/tesk2a.h"

namespace boardload {

struct options {
  bool native = false;     // i960 on native code
  bool link_mode = false;  // the UART's link mode (online), else its bit mode
  bool sound = false;      // the 68000 and the sound chip run
};

// The workloads' names, in the order above.
const std::vector<std::string>& names();

// The ROM set of a workload; empty regions for an unknown name.
romset::result make_set(const std::string& name);

// A powered-on board running the workload; null for an unknown name.
std::unique_ptr<tesk2a> make_board(const std::string& name, const options& o);

// Work RAM word the busy and DSP programs count their passes in.
constexpr uint32_t passes_word = 0x500010;
// Work RAM word the busy program counts frame interrupts in.
constexpr uint32_t frames_word = 0x500020;

// The golden runs: a workload in one UART mode, run for some hundreds of
// frames, its whole save state and its samples hashed at checkpoints. Native
// code and the interpreter must give the same hashes.
struct golden_case {
  std::string workload;
  bool link_mode;
  bool sound;
  std::string name() const { return workload + (link_mode ? " link" : " bit"); }
};
const std::vector<golden_case>& golden_cases();
constexpr int golden_frames = 300, golden_every = 100;

struct checkpoint {
  int frame;
  uint64_t state, sound;
};
// Runs a golden case; empty when the board could not be made.
std::vector<checkpoint> run_golden(const golden_case& c, bool native);

// The lines of a golden hash file under tests/tesk2/golden (from
// ZK_SOURCE_DIR), split into words; comment and empty lines left out.
std::vector<std::vector<std::string>> hash_file(const std::string& name);
// A hash as the files write it: 16 hexadecimal digits.
std::string hex64(uint64_t v);

// A 64-bit hash of bytes (for golden states and samples).
uint64_t hash_bytes(const void* data, size_t size, uint64_t seed = 0);
// The board's whole save state hashed, the writer's random instance id left out.
uint64_t state_hash(tesk2a& b);

}  // namespace boardload
