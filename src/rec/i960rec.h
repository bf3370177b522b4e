// Native x86-64 code for the board's i960: the runtime that runs a slice on
// native code wherever it exists (and on the interpreter elsewhere), the
// build that translates the analysed program with sljit, and the
// per-instruction handlers that native code calls.
//
// Native code keeps no i960 state in host registers between instructions:
// it reads and writes the device's i960_state in place, so it can leave to
// the interpreter after any instruction and come back at the next one.
#pragma once
#include <array>
#include <atomic>
#include <csetjmp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "cpu/i960/i960.h"
#include "rec/i960_analyse.h"

namespace i960rec {

struct native_stats {
  uint64_t function_count = 0;
  uint64_t instruction_count = 0;
  uint64_t inline_count = 0;
  uint64_t code_bytes = 0;
  double build_ms = 0;
};

// The text to show when no native code could be made.
extern const char* const fallback_message;

using read_fn = uint32_t (*)(const void* ctx, uint32_t address);

struct runtime {
  static constexpr uint32_t table_size = 0x80000;  // words of the first 2 MB
  static constexpr uint32_t page_count = 0x8000;   // 4 KB pages below 0x8000000

  runtime();
  explicit runtime(i960_device* d) : runtime() { device = d; }
  ~runtime();
  runtime(const runtime&) = delete;
  runtime& operator=(const runtime&) = delete;

  // Host pages that native code may read / write directly (null: use the bus).
  // Fixed in place: native code holds their addresses.
  std::array<uint8_t*, page_count> read_pages{};
  std::array<uint8_t*, page_count> write_pages{};

  // Device ranges (the board's ports) whose loads and stores of one or more
  // words native code hands over whole, at an aligned address in the range.
  // Each call moves the words in order as the bus's own steps would, its
  // flags deciding each next address, until one stalls (the bus set
  // `stalled`), and returns how many moved.
  struct port_range {
    uint32_t first = 1, last = 0;  // none
    void* ctx = nullptr;
    int (*load)(void* ctx, uint32_t address, uint32_t* words, int n) = nullptr;
    int (*store)(void* ctx, uint32_t address, const uint32_t* words, int n) = nullptr;
    bool has(uint32_t a) const { return a >= first && a <= last && !(a & 3); }
  };
  std::array<port_range, 2> ports{};
  const port_range* port_at(uint32_t a) const {
    for (const port_range& p : ports)
      if (p.has(a)) return &p;
    return nullptr;
  }

  read_fn read_word = nullptr;
  const void* read_ctx = nullptr;
  uint64_t enabled_fns = 0, enabled_insns = 0, disabled_insns = 0;
  i960_device* device = nullptr;

  using entry_fn = void (*)(i960_device*, void*);
  entry_fn native_entry = nullptr;
  void* native_code = nullptr;
  std::vector<void*> native_table;
  std::shared_ptr<const program> prog;
  i960rec::hints hints;
  uint32_t rom_size = 0;
  // Instructions the runtime handed to the interpreter (for tests and logs).
  uint64_t interpreted = 0;

  // Puts the whole 4 KB pages of [address, address + bytes) in the page
  // tables, backed by `host` (the host byte of `address`); `writable` also
  // lets native code write them directly, past the bus. For the board's
  // plain memory only: writes through write_pages reach no bus code.
  void map_range(uint32_t address, uint32_t bytes, uint8_t* host, bool writable);
  // Runs the device's slice.
  void execute(i960_device& d);
  // The program ROM bytes [address, address + length) were rewritten:
  // rebuilds when a translated instruction changed. Safe from any thread and
  // from inside a slice (the rebuild then waits for the slice's end).
  void code_changed(uint32_t address, uint32_t length);
  // True while native code is installed.
  bool native() const { return native_entry != nullptr; }
  // True when code changes made inside the running slice wait for its end
  // (asked only from the slice's own thread).
  bool changes_waiting() const { return !pending_.empty(); }

 private:
  void run_slice(i960_device& d);
  // The end of every slice: the caller's trap back, the changes made
  // during it, the lock given back.
  void end_slice(std::jmp_buf* kept);
  void check_changes(uint32_t address, uint32_t length);
  void rebuild();
  std::mutex lock_;
  std::atomic<std::thread::id> running_{};
  std::vector<std::pair<uint32_t, uint32_t>> pending_;
};

// Analyses and translates the program and installs the code in `rt`; false
// (and `rt` unchanged) when that fails.
bool build_native(runtime& rt, read_fn read, const void* ctx, uint32_t size, const hints& h, native_stats* stats);
void free_native(void* code);

// Inside a catch: "I960: exception <where>: <what it says>" into text.
void describe_exception(char* text, size_t size, const char* where) noexcept;

// Called from native code.
void* native_lookup(i960_device* d) noexcept;
int32_t native_continue(i960_device* d) noexcept;
void spin_skip(i960_device* d, uint32_t cycles, const spin_loop* loop) noexcept;

// Handlers: one instruction each, with ip already past it.
using op_handler = void (*)(i960_device*, uint32_t word, uint32_t word2);
extern op_handler op_handlers[256][16];
void fill_op_handlers();
op_handler handler_for(uint32_t word);

}  // namespace i960rec
