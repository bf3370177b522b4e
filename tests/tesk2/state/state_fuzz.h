// Corrupted and truncated save states, shared by the gtest mutation runs and
// the libFuzzer target: a board with a saved blob, where mutations land, and
// the rule every load keeps: refused with a reason and the board untouched,
// or accepted (and then it runs).
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tesk2/board/board_fixture.h"

namespace state_fuzz {

using namespace board_test;

// Counts in g0 and writes it to work RAM, tile RAM and texture RAM 0.
inline std::vector<uint32_t> busy_program() {
  using namespace i960_regs;
  i960_asm a(CODE);
  a.label("loop");
  a.reg("addo", i960_asm::lit(1), g0, g0);
  a.abs("st", g0, 0x500100);
  a.abs("stos", g0, 0x1000010);
  a.abs("st", g0, 0x12000008);
  a.ctrl("b", "loop");
  return a.finish();
}

// "" when the blobs are equal but for the header's generation field.
inline std::string difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  if (std::memcmp(a.data(), b.data(), 16) != 0) return "header";
  if (a.size() <= 20 || std::memcmp(a.data() + 20, b.data() + 20, a.size() - 20) == 0) return "";
  for (size_t i = 20; i < a.size(); ++i)
    if (a[i] != b[i]) return "first difference at " + std::to_string(i);
  return "";
}

// A busy board one frame after `blob` was saved; `now` is its state.
struct rig {
  std::unique_ptr<tesk2a> b = make_board(busy_program());
  std::vector<uint8_t> blob, now, probe;
  std::vector<t2::StateSection> sections;

  rig() {
    b->run_frame();
    b->save_state(blob, &sections);
    b->run_frame();
    b->save_state(now);
    probe = now;
    blob.reserve(blob.size() + 16);  // room for a description's added bytes
  }
  size_t section(const char* name) const {
    for (const auto& e : sections)
      if (std::string(e.name) == name) return e.offset;
    return 0;
  }
  // Where the variable part starts, and how much of it is not the DSP's
  // memories (where any value is good): the two cores, then the scheduler
  // to the end.
  size_t fixed() const { return section("i960"); }
  size_t field_span() const { return cores + (blob.size() - section("scheduler")); }
  size_t field(size_t pick) const {
    pick %= field_span();
    return pick < cores ? fixed() + pick : section("scheduler") + (pick - cores);
  }
  static constexpr size_t cores = 503 + 87;  // the i960 section and the vqn core's registers

  std::string untouched() {
    b->save_state(probe);  // incremental: cheap
    return difference(now, probe);
  }
  // Loads the first `size` bytes of `data` and checks the rule; an accepted
  // state runs `cycles` i960 cycles, then the board goes back to `now`. ""
  // when the rule held.
  std::string check(const uint8_t* data, size_t size, bool* accepted = nullptr, uint64_t cycles = 0) {
    const bool ok = b->load_state(data, size);
    if (accepted) *accepted = ok;
    if (ok) {
      if (cycles) b->run_until(b->now() + cycles);
      if (!b->load_state(now.data(), now.size())) return "the board's own state refused: " + b->load_error();
      return "";
    }
    if (b->load_error().empty()) return "refused without a reason";
    const std::string d = untouched();
    return d.empty() ? "" : "refused (" + b->load_error() + ") but changed the board: " + d;
  }
};

// A fuzz input as a description of a blob: the first two bytes give its
// length (high bit clear: whole; else 1 to 16 zero bytes added, or cut by up
// to the variable part), then patches of (region, 3-byte offset, length 1-8,
// bytes). Regions: the header, the non-memory fields (five in eight), the
// variable part, anywhere. The patches go into `r.blob` in place and are
// undone with the description.
struct description {
  static constexpr size_t spare = 16;

  rig& r;
  const size_t whole;
  size_t size;
  std::vector<std::pair<size_t, std::vector<uint8_t>>> undo;

  description(rig& rig_, const uint8_t* data, size_t n) : r(rig_), whole(r.blob.size()), size(whole) {
    if (n >= 2) {
      const unsigned len = data[0] | unsigned(data[1]) << 8;
      if (len & 0x8000) {
        const size_t k = len & 0x7FFF;
        size = k < spare ? whole + 1 + k : whole - (k - spare) % (whole - r.fixed() + 1);
      }
      data += 2;
      n -= 2;
    }
    r.blob.resize(std::max(size, whole), 0);
    while (n >= 5) {
      const uint8_t region = data[0] & 7;
      const size_t off = data[1] | size_t(data[2]) << 8 | size_t(data[3]) << 16;
      size_t len = 1 + (data[4] & 7);
      data += 5;
      n -= 5;
      const size_t at = region == 0   ? off % 24
                        : region <= 5 ? r.field(off)
                        : region == 6 ? r.fixed() + off % (whole - r.fixed())
                                      : off % whole;
      len = std::min({len, n, whole - at});
      if (len == 0) break;
      undo.emplace_back(at, std::vector<uint8_t>(r.blob.begin() + at, r.blob.begin() + at + len));
      std::memcpy(r.blob.data() + at, data, len);
      data += len;
      n -= len;
    }
  }
  ~description() {
    for (auto it = undo.rbegin(); it != undo.rend(); ++it)
      std::memcpy(r.blob.data() + it->first, it->second.data(), it->second.size());
    r.blob.resize(whole);
  }
  description(const description&) = delete;
  description& operator=(const description&) = delete;
};

// i960 cycles an accepted state runs on (a fifteenth of a frame): what the
// reader lets through must run.
constexpr uint64_t run_after_load = 30000;

// One fuzz input: "" when the rule held.
inline std::string run_one(rig& r, const uint8_t* data, size_t n, bool* accepted = nullptr) {
  description d(r, data, n);
  return r.check(r.blob.data(), d.size, accepted, run_after_load);
}

}  // namespace state_fuzz
