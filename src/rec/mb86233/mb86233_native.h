// Native code for the MB86233 geometry DSP: runs of program words turned
// into sljit code on demand, each entered at any of its addresses, that
// change the device exactly as the interpreter does (registers, flags, RAMs,
// bus calls in order, the cycle count after every instruction). What the
// code does not cover runs on the interpreter. And the check that compares
// the two on generated programs.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cpu/mb86233/mb86233.h"

namespace rec {

// A ring of words: where its cells, head, count, capacity and mask live.
struct mb86233_ring {
  uint32_t* const* data = nullptr;
  size_t* head = nullptr;
  size_t* count = nullptr;
  const size_t* cap = nullptr;
  const size_t* mask = nullptr;
};

// A word FIFO behind an I/O port: a ring of at most `limit` words and the
// words waiting behind it. The code pops or pushes in place on the usual
// paths and calls the bus for the rest (an empty ring, a full one, a wait
// line to change). No port when ring.count is null.
struct mb86233_fifo_port {
  uint32_t port = 0;  // 0-15
  mb86233_ring ring, waiting;
  const bool* reader_waits = nullptr;  // the reader's wait line is up
  const bool* writer_waits = nullptr;  // the writer's wait line is up
  size_t limit = 0;
};

class mb86233_jit final : public mb86233_native {
 public:
  mb86233_jit();
  ~mb86233_jit() override;
  void execute_run(mb86233_device& d) override;
  void program_changed() override { stale_ = true; }
  // The ports whose reads pop `pop` and whose writes push `push` exactly as
  // the bus does; the bus keeps the rest.
  void set_fifo_ports(const mb86233_fifo_port& pop, const mb86233_fifo_port& push);

  // Counts: code made, runs entered, interpreter turns, code dropped.
  uint64_t regions_made = 0, entries = 0, steps = 0, flushes = 0;

  struct region;

 private:
  void* translate(mb86233_device& d, uint16_t pc);
  void flush();
  std::vector<std::unique_ptr<region>> regions_;
  std::array<void*, 4096> labels_{};
  std::array<region*, 4096> owner_{};
  std::array<bool, 4096> failed_{};
  std::array<bool, 4096> repeatable_{};  // mb86233_repeatable of words_
  std::vector<uint32_t> words_ = std::vector<uint32_t>(4096, 0);
  mb86233_fifo_port pop_, push_;
  const uint32_t* program_ = nullptr;
  bool stale_ = true, usable_ = true;
};

// Whether the word at a follows a repeat and its code may run repeated.
bool mb86233_repeatable(const uint32_t* words, uint16_t a);

// ---- the check

struct mb86233_counts {
  uint64_t slices = 0, failed = 0, cycles = 0, native_entries = 0, interpreter_steps = 0;
  uint64_t fifo_words_in_place = 0;   // FIFO words the native code moved without the bus
  std::vector<std::string> messages;  // the first 10 differences
};

// Runs `programs` generated programs from random states on an interpreter
// and on native code side by side, in slices of random lengths, and
// compares the devices, their memories and their buses' logs after each.
mb86233_counts mb86233_check(int programs, int slices, uint64_t seed);

}  // namespace rec
