// The SH-2 dovivailer: the game's program in high work RAM (WRAM-H,
// 0x06000000-0x060FFFFF) turned into native code with sljit, run in place
// of the interpreter wherever code exists.
//
// Analysis decides what is code (valid, flow, analyse) starting from a list
// of entry addresses that the caller passes in: the game's own entry tables
// when it has them, else what vector_entries finds. The wait-loop finder
// marks small polling loops whose whole rounds may be skipped at run time.
// Native code keeps no SH-2 register in a host register between
// instructions: it reads and writes the core state record in place, so the
// interpreter can take over at any instruction boundary.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cpu/sh2/sh2.h"

namespace sh2rec {

inline constexpr uint32_t wram_base = 0x06000000;
inline constexpr uint32_t wram_size = 0x100000;
inline constexpr uint32_t halfwords = wram_size / 2;

// The WRAM-H test of a data access of `size` bytes at `address`: aligned,
// in 0x06000000-0x07FFFFFF or 0x26000000-0x27FFFFFF (offset address & 0xFFFFF).
inline bool in_wram(uint32_t address, uint32_t size) { return (address & ((size - 1) | 0xDE000000u)) == wram_base; }

// ---- analysis

// Whether the dovivailer accepts an opcode.
bool valid(uint16_t opcode);

enum class flow_kind : uint8_t {
  plain,
  conditional,          // BT, BF
  conditional_delayed,  // BT/S, BF/S
  jump,                 // BRA
  call,                 // BSR
  register_jump,        // JMP, BRAF
  register_call,        // JSR, BSRF
  ret,                  // RTS, RTE
  stop,                 // SLEEP, TRAPA
};
flow_kind flow(uint16_t opcode);
inline bool delayed(flow_kind f) {
  return f != flow_kind::plain && f != flow_kind::conditional && f != flow_kind::stop;
}

// The ascending WRAM-H offsets of code reached from the entries.
std::vector<uint32_t> analyse(const uint8_t* image, const uint32_t* entries, size_t count);

// Entry addresses for a program without an entry table: every vector of the
// tables at `vbrs` (256 long words each, read from the image when the table
// lies in WRAM-H) but the initial stack pointers (vectors 1 and 3), and
// every `extra` address (the CPUs' PCs, say) that points into WRAM-H, even,
// ascending and without repeats.
std::vector<uint32_t> vector_entries(const uint8_t* image, const uint32_t* vbrs, size_t vbr_count,
                                     const uint32_t* extra, size_t extra_count);

// Groups compiled code into islands: two compiled halfwords share one when
// native code may pass from one to the other without looking the target up
// (straight on, or by a branch to a constant target). `island_of` gets the
// island of each compiled halfword (by halfword index); returns the count.
uint32_t find_islands(const uint8_t* image, const std::vector<uint32_t>& code, const uint8_t* code_map,
                      std::vector<uint32_t>& island_of);

inline constexpr int base_gbr = 16;  // a read relative to GBR

struct wait_loop {
  uint32_t start = 0;              // first instruction of the body
  uint32_t test = 0;               // the conditional branch whose fall-through leaves
  uint32_t branch = 0;             // the backward branch (test itself in the first form)
  int32_t cycles = 0;              // one round
  uint64_t calls = 0, rounds = 0;  // with statistics on
  uint64_t stamp = 0;              // the stamp clock when start was last passed; 0 after leaving
  struct read {
    int base;  // register 0-15 or base_gbr
    bool with_r0;
    uint32_t disp;
    uint8_t size;
  };
  struct constant {
    uint32_t address;
    uint8_t size;
    uint32_t value;
  };
  struct counter {
    uint32_t address;
    uint32_t step;
  };
  struct store {
    uint32_t offset;
    uint8_t size;
  };
  std::vector<read> reads;
  std::vector<constant> constants;
  std::vector<counter> counters;
  std::vector<store> stores;
};

// The wait loops of the code (ascending by the backward branch). `code_map`
// has one byte per WRAM-H halfword, 1 for code.
std::vector<wait_loop> find_wait_loops(const uint8_t* image, const uint8_t* code_map);

struct Stats {
  size_t instructions = 0;  // compiled code words
  size_t native = 0;        // turned into native operations rather than interpreter calls
  size_t code_bytes = 0;
  double ms = 0;
};

class Rec;

// Called by native code at a wait loop's backward branch.
void skip_rounds(sh2::core_state& st, wait_loop& loop, Rec& rec);

// ---- the dovivailer

class Rec final : public sh2::dovivailer {
 public:
  Rec();
  ~Rec() override;
  Rec(const Rec&) = delete;
  Rec& operator=(const Rec&) = delete;

  // Analyses, finds the wait loops (unless WKZ_REC_NO_WAIT is set), makes
  // and installs the code. False when no code could be made: everything but
  // `image` then stays as it was.
  bool build(uint8_t* image, const uint32_t* entries, size_t count, Stats* stats = nullptr);
  // Runs the CPU until its budget is used up.
  void execute(sh2::cpu& c) override;
  // `length` bytes at WRAM-H `offset` were written: a compiled word that now
  // differs switches its island off until its words hold their compiled
  // values again; the other islands run on.
  void code_written(unsigned offset, int length);
  // Compares every compiled word with WRAM-H; the number that differ.
  uint64_t recheck();
  bool has_code() const { return generated != nullptr; }
  // Whether a store of `length` bytes at `offset` touches a compiled halfword.
  bool marks(unsigned offset, int length) const;

  // ---- code and its bookkeeping
  using entry_fn = void (*)(sh2::core_state*, sh2::cpu*, void*);
  std::vector<uint8_t> code_map;  // one per halfword, plus two spare; empty before a build
  std::vector<wait_loop> loops;
  std::vector<void*> entries;  // native entry of each halfword, or null
  void* generated = nullptr;
  entry_fn entry = nullptr;
  uint8_t* image = nullptr;
  std::vector<uint16_t> words;   // the opcodes compiled
  std::vector<uint8_t> changed;  // compiled halfwords that now differ
  uint64_t changed_count = 0;
  std::vector<uint32_t> code;  // compiled offsets, ascending
  uint32_t snap_base = 0;
  std::vector<uint64_t> snap, snap_mask;
  uint64_t code_words = 0, times_made = 0;
  bool code_off = true;  // no native code to enter (none built yet)

  // ---- islands (find_islands); a changed word turns its island's entries off
  std::vector<uint32_t> island_of;       // per halfword (compiled ones)
  std::vector<uint32_t> island_first;    // per island, where its members start (one more: the end)
  std::vector<uint32_t> island_members;  // compiled offsets, island by island
  std::vector<void*> island_entries;     // their native entries, kept while the island is off
  std::vector<uint32_t> island_changed;  // per island, its compiled halfwords that differ
  uint64_t islands_off = 0;
  // Set when native code must leave at its next look: an island went off,
  // or the code was made again while it ran.
  uint8_t leave = 0;

  bool attached = false;
  bool stats_on = false;

  // ---- counters
  uint64_t native_entries = 0, stamp_clock = 0, off_steps = 0, held_steps = 0, nocode_steps = 0, outside_steps = 0,
           skip_calls = 0, skip_rounds_total = 0, skip_cycles_total = 0;
  std::vector<uint32_t> nocode_addrs;
  std::vector<uint32_t> nocode_counts;

 private:
  void set_changed(uint32_t h, uint8_t differs);
  void switch_island(uint32_t k, bool on);
  void print_stats() const;
  void free_retired();
  // Code replaced while native code was running, with what it refers to;
  // freed once no native code runs.
  struct retired {
    void* code;
    std::vector<uint8_t> code_map;
    std::vector<wait_loop> loops;
    std::vector<void*> entries;
  };
  std::vector<retired> retired_;
  int running_ = 0;
};

// ---- the code generator (inside build)

struct gen_result {
  void* code = nullptr;
  size_t bytes = 0;
  size_t native = 0;
};
// Generates the code of `code` over `image`; fills `entries` (0x80000).
// `loops` and `code_map` must stay where they are for the code's life.
bool generate(Rec& rec, const std::vector<uint32_t>& code, uint8_t* image, const uint8_t* code_map,
              std::vector<wait_loop>& loops, std::vector<void*>& entries, gen_result& out);
// One interpreted instruction of a known opcode at `address`, as the
// interpreter's loop runs it.
void step(sh2::cpu* c, uint32_t address, uint32_t opcode);
void free_code(void* code);

// ---- the self-check

// A bus over 1 MB of WRAM-H; everything else is a logged device whose reads
// are made up from the access count and the address.
class test_bus final : public sh2::sized_bus {
 public:
  explicit test_bus(uint8_t* ram) : wram(ram) {}
  uint8_t* wram;
  Rec* rec = nullptr;
  struct access {
    uint32_t address, value;
    uint8_t size;
    bool write;
    bool operator==(const access&) const = default;
  };
  std::vector<access> log;
  uint32_t count = 0;
  uint32_t min = 0xFFFFFFFF;  // lowest WRAM-H offset written

  uint32_t rd(uint32_t address, int size) override;
  void wr(uint32_t address, uint32_t value, int size) override;
  uint32_t dev(uint32_t address, int size, bool write, uint32_t value);
  // The value a device read of `size` bytes at `address` gives as the
  // `count`th device access.
  static uint32_t made_up(uint32_t count, uint32_t address, int size);
  int irq_vector(int level) override { return int(dev(uint32_t(level - 16), 1, false, 0) & 0x7F); }
};

// A plain snapshot of one SH-2.
struct cpu_state {
  uint32_t R[16] = {};
  uint32_t PC = 0, PR = 0, SR = 0, GBR = 0, VBR = 0, MACH = 0, MACL = 0, delay = 0, pending_irq = 0, pending_nmi = 0,
           test_irq = 0, icount = 0, internal_irq_level = 0;
  uint8_t sleep_mode = 0;

  static cpu_state of(const sh2::cpu& c);
  void put(sh2::cpu& c) const;
  bool operator==(const cpu_state&) const = default;
  // The fields that differ: "R3 5/6, PC ..." (this one's value first).
  std::string diff(const cpu_state& other) const;
};

enum class vec_kind { ops = 0, branches = 1 };

struct vec_result {
  uint64_t passed = 0, failed = 0, native_slices = 0, reloads = 0;
  std::vector<std::string> messages;  // the first 20 failures
};

// One run of generated test programs, interpreter against native code.
// All of WRAM-H is compared after every slice (native stores into WRAM-H
// pass no bus, so a stray one shows only there).
vec_result run_vectors(vec_kind kind, unsigned first, unsigned count, unsigned stride, int slices,
                       unsigned long long seed, bool verbose);
// The start-up check: true when every slice matched; else `report` holds
// the first failure.
bool self_check(std::string& report);

}  // namespace sh2rec
