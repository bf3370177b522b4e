// The i960 program as the native-code translator sees it: the code map
// (where functions start, where indirect jumps lead, which calls return past
// data) and the analysis that finds the reachable instructions in the
// program ROM.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace i960rec {

// The code map.
struct hints {
  std::set<uint32_t> entries;
  std::map<uint32_t, std::set<uint32_t>> edges;
  std::set<uint32_t> thunks;
  std::map<uint32_t, uint64_t> counts;

  // Parses a whole map text, line by line.
  void parse(const char* text);
  // Reads a map file; false when it cannot be opened (nothing changes then).
  bool read(const std::string& path);
  // The same, and false too when the file isn't a map's text: larger than
  // max_map_file, or holding a NUL or another control byte. `why` says
  // which ("isn't a text file (a control byte in line 3)").
  bool read(const std::string& path, std::string& why);
  // A map file's bytes, with the same checks.
  bool read_text(const std::vector<uint8_t>& bytes, std::string& why);
  static constexpr size_t max_map_file = 16u << 20;
  // One statement: "pc %x %llu", "edge %x %x", "thunk %x", "entry %x";
  // anything else is ignored.
  void parse_line(const char* line);
};

// The built-in map of the first game's program.
extern const char* const zk2_map_text;
// Its three header comment lines.
extern const char* const map_header;

enum : uint8_t {
  kind_plain = 0,
  kind_cond_branch = 1,
  kind_jump = 2,
  kind_indirect_jump = 3,
  kind_call = 4,
  kind_ret = 5,
  kind_invalid = 6,
};

struct insn {
  uint32_t address = 0;
  uint32_t word = 0;
  uint32_t word2 = 0;  // displacement word of a two-word instruction, else 0
  uint32_t length = 4;
  uint8_t kind = kind_plain;
  uint32_t target = 0;
  bool has_target = false;
};

struct function {
  uint32_t entry = 0;
  std::vector<uint32_t> insns;  // ascending
};

struct spin_loop {
  uint32_t head = 0;
  uint32_t cycles = 0;
  std::vector<uint32_t> addresses;
};

struct program {
  std::map<uint32_t, insn> insns;
  std::vector<function> functions;
  std::map<uint32_t, uint32_t> insn_owner;
  std::map<uint32_t, std::vector<uint32_t>> jump_targets;
  std::set<uint32_t> thunks;
  std::map<uint32_t, spin_loop> spin_loops;
};

using word_reader = std::function<uint32_t(uint32_t)>;

// True when native code may run the word (its handler performs it).
bool decodable(uint32_t w);
// True for the MEMB forms followed by a displacement word.
inline bool two_word(uint32_t w) {
  if ((w & 0x80001000u) != 0x80001000u) return false;
  const uint32_t mode = (w >> 10) & 15;
  return mode == 5 || mode >= 12;
}
// Cost of an instruction inside a spin loop (0: not allowed there).
uint32_t spin_cost(uint32_t w);

// Finds the program reachable from the reset vector and the map. An empty
// reader throws std::bad_function_call.
program analyse(const word_reader& read, uint32_t size, const hints& h);

// Writes a code map of an analysed program (a C++ source defining
// zk2_map_text when the path ends in ".cpp"); nothing when it can't be opened.
void write_map(const program& p, const hints& h, const std::string& path);

}  // namespace i960rec
