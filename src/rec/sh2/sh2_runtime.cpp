// The SH-2 dovivailer's runtime: a slice runs in native code wherever the
// PC has an entry and on the interpreter elsewhere; a write into compiled
// code switches the island it lies in off until its words hold their
// compiled values again.
#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "base/tarv.h"
#include "rec/sh2/sh2rec.h"

namespace sh2rec {

namespace {

inline uint16_t word_at(const uint8_t* image, uint32_t o) { return uint16_t(image[o] << 8 | image[o + 1]); }

}  // namespace

void step(sh2::cpu* c, uint32_t address, uint32_t opcode) { c->step(address, uint16_t(opcode)); }

Rec::Rec() : stats_on(std::getenv("WKZ_REC_STATS") != nullptr) {}

Rec::~Rec() {
  if (attached) print_stats();
  free_code(generated);
  running_ = 0;
  free_retired();
}

void Rec::free_retired() {
  if (running_ > 0) return;
  for (retired& r : retired_) free_code(r.code);
  retired_.clear();
}

bool Rec::build(uint8_t* img, const uint32_t* list, size_t count, Stats* stats) {
  const auto t0 = std::chrono::steady_clock::now();
  image = img;
  std::vector<uint32_t> found = analyse(img, list, count);
  std::vector<uint8_t> map(halfwords + 2, 0);
  for (uint32_t o : found) map[o >> 1] = 1;
  std::vector<wait_loop> new_loops;
  if (!std::getenv("WKZ_REC_NO_WAIT")) new_loops = find_wait_loops(img, map.data());
  std::vector<void*> table;
  gen_result g;
  bool made = false;
  try {
    made = generate(*this, found, img, map.data(), new_loops, table, g);
  } catch (const std::bad_alloc&) {
    made = false;
  }
  if (!made) return false;

  // The old code may still be running (a build from inside a slice): it
  // stays, with what it refers to, until no native code runs.
  if (generated) {
    if (running_ > 0)
      retired_.push_back({generated, std::move(code_map), std::move(loops), std::move(entries)});
    else
      free_code(generated);
  }
  loops = std::move(new_loops);
  code_map = std::move(map);
  entries = std::move(table);
  generated = g.code;
  entry = reinterpret_cast<entry_fn>(g.code);
  words.assign(halfwords, 0);
  for (uint32_t o : found) words[o >> 1] = word_at(img, o);
  changed.assign(halfwords, 0);
  const uint32_t islands = find_islands(img, found, code_map.data(), island_of);
  island_first.assign(size_t(islands) + 1, 0);
  for (uint32_t o : found) island_first[island_of[o >> 1] + 1]++;
  for (uint32_t k = 0; k < islands; k++) island_first[k + 1] += island_first[k];
  island_members.resize(found.size());
  island_entries.resize(found.size());
  {
    std::vector<uint32_t> at(island_first.begin(), island_first.end() - 1);
    for (uint32_t o : found) {
      const uint32_t i = at[island_of[o >> 1]]++;
      island_members[i] = o;
      island_entries[i] = entries[o >> 1];
    }
  }
  island_changed.assign(islands, 0);
  islands_off = 0;
  // Native code running now (a build from inside one of its bus accesses)
  // leaves at its next look, and goes on in the new code.
  if (running_ > 0) leave = 1;
  code = std::move(found);
  snap.clear();
  snap_mask.clear();
  if (!code.empty() && code.back() + 8 <= wram_size) {
    snap_base = code.front() & ~7u;
    const size_t n = (code.back() - snap_base + 9) / 8;
    snap.resize(n);
    std::memcpy(snap.data(), img + snap_base, n * 8);
    snap_mask.assign(n, 0);
    auto* mask = reinterpret_cast<uint8_t*>(snap_mask.data());
    for (uint32_t o : code) mask[o - snap_base] = mask[o - snap_base + 1] = 0xFF;
  }
  code_words = code.size();
  changed_count = 0;
  code_off = false;
  times_made++;
  if (stats) {
    stats->instructions = code_words;
    stats->native = g.native;
    stats->code_bytes = g.bytes;
    stats->ms =
        double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count()) /
        1e6;
  }
  return true;
}

bool Rec::marks(unsigned offset, int length) const {
  if (code_map.empty() || length <= 0) return false;
  const uint32_t first = (offset >> 1) & 0x7FFFF, last = ((offset + unsigned(length) - 1) >> 1) & 0x7FFFF;
  for (uint32_t h = first;; h = (h + 1) & 0x7FFFF) {
    if (code_map[h]) return true;
    if (h == last) return false;
  }
}

void Rec::switch_island(uint32_t k, bool on) {
  for (uint32_t i = island_first[k]; i < island_first[k + 1]; i++)
    entries[island_members[i] >> 1] = on ? island_entries[i] : nullptr;
  if (on) {
    islands_off--;
  } else {
    islands_off++;
    leave = 1;
  }
}

void Rec::set_changed(uint32_t h, uint8_t differs) {
  if (differs == changed[h]) return;
  changed[h] = differs;
  const uint32_t k = island_of[h];
  if (differs) {
    changed_count++;
    if (island_changed[k]++ == 0) switch_island(k, false);
  } else {
    changed_count--;
    if (--island_changed[k] == 0) switch_island(k, true);
  }
}

void Rec::code_written(unsigned offset, int length) {
  if (code_map.empty() || !image || length <= 0) return;
  const uint32_t first = (offset >> 1) & 0x7FFFF, last = ((offset + unsigned(length) - 1) >> 1) & 0x7FFFF;
  for (uint32_t h = first;; h = (h + 1) & 0x7FFFF) {
    if (code_map[h]) set_changed(h, word_at(image, h * 2) != words[h]);
    if (h == last) break;
  }
}

uint64_t Rec::recheck() {
  bool differs = false;
  if (image) {
    for (size_t i = 0; i < snap.size(); i++) {
      uint64_t now;
      std::memcpy(&now, image + snap_base + 8 * i, 8);
      if ((snap[i] ^ now) & snap_mask[i]) {
        differs = true;
        break;
      }
    }
  }
  if (!differs && changed_count == 0) return 0;
  for (uint32_t o : code) set_changed(o >> 1, word_at(image, o) != words[o >> 1]);
  return changed_count;
}

void Rec::execute(sh2::cpu& c) {
  sh2::core_state& st = c.st;
  // A fatal error inside native code leaves by longjmp: the count of
  // running native code is put right before the error goes on.
  std::jmp_buf* const kept = g_tarv_trap;
  std::jmp_buf trap;
  const int running_before = running_;
  if (setjmp(trap) != 0) {
    running_ = running_before;
    g_tarv_trap = kept;
    free_retired();
    if (kept) std::longjmp(*kept, 1);
    throw std::runtime_error("SH-2: stopped by a fatal error");
  }
  g_tarv_trap = &trap;
  do {
    if (code_off) {
      // Nothing to enter yet: the interpreter runs the rest of the slice.
      off_steps += c.run_outside(0, 0);
      continue;
    }
    if (st.PC - wram_base >= wram_size) {
      // Nothing is compiled outside WRAM-H: the interpreter runs on while
      // the PC stays out (each instruction counted as one without code,
      // whatever was pending).
      const uint64_t n = c.run_outside(wram_base, wram_size);
      nocode_steps += n;
      outside_steps += n;
      continue;
    }
    if (c.test_irq || st.delay) {
      held_steps++;
      c.step();
      continue;
    }
    const uint32_t pc = st.PC, o = pc - wram_base;
    void* at = !(pc & 1) ? entries[o >> 1] : nullptr;
    if (at) {
      native_entries++;
      stamp_clock++;
      leave = 0;
      running_++;
      entry(&st, &c, at);
      running_--;
      if (!retired_.empty()) free_retired();
      // An interrupt request raised inside one of its bus accesses is looked
      // at where the interpreter would: right after that instruction.
      if (c.test_irq && !st.delay) {
        c.check_pending_irq("tarv_sh2_execute");
        c.test_irq = 0;
      }
      continue;
    }
    if (!(pc & 1) && code_map[o >> 1]) {  // compiled, its island off
      off_steps++;
      c.step();
      continue;
    }
    nocode_steps++;
    if (nocode_addrs.size() <= 255 && std::find(nocode_addrs.begin(), nocode_addrs.end(), pc) == nocode_addrs.end())
      nocode_addrs.push_back(pc);
    if (attached && stats_on) {
      if (nocode_counts.empty()) nocode_counts.assign(halfwords, 0);
      nocode_counts[o >> 1]++;
    }
    c.step();
  } while (st.icount > 0);
  g_tarv_trap = kept;
}

void Rec::print_stats() const {
  if (times_made == 0) return;
  if (std::getenv("WKZ_REC_STATS"))
    std::fprintf(stderr,
                 "SH-2 dovivailer: %llu entries into native code; the interpreter ran %llu instructions while the "
                 "code was off, %llu in a delay slot or with an interrupt check pending, %llu with no code (%zu "
                 "WRAM-H addresses); made %llu times\n",
                 (unsigned long long)native_entries, (unsigned long long)off_steps, (unsigned long long)held_steps,
                 (unsigned long long)nocode_steps, nocode_addrs.size(), (unsigned long long)times_made);
  if (!stats_on) return;
  std::fprintf(stderr, "SH-2 dovivailer: %zu wait loops; %llu rounds of them skipped (%llu cycles) in %llu calls\n",
               loops.size(), (unsigned long long)skip_rounds_total, (unsigned long long)skip_cycles_total,
               (unsigned long long)skip_calls);
  for (const wait_loop& l : loops)
    if (l.calls)
      std::fprintf(stderr, "  %08X-%08X, %d cycles a round: %llu calls, %llu rounds skipped\n", l.start, l.branch,
                   l.cycles, (unsigned long long)l.calls, (unsigned long long)l.rounds);
  if (nocode_counts.empty()) return;
  std::vector<std::pair<uint32_t, uint32_t>> top;
  for (uint32_t h = 0; h < halfwords; h++)
    if (nocode_counts[h]) top.push_back({nocode_counts[h], wram_base + 2 * h});
  std::sort(top.begin(), top.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::fprintf(stderr,
               "SH-2 dovivailer: %llu outside WRAM-H; most run without code:", (unsigned long long)outside_steps);
  for (size_t i = 0; i < top.size() && i < 24; i++) std::fprintf(stderr, " %08X:%u", top[i].second, top[i].first);
  std::fputc('\n', stderr);
}

}  // namespace sh2rec
