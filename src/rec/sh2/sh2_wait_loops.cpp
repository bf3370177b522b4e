// The wait-loop finder: small loops that only poll memory (and perhaps
// count), found in the compiled code, and the skip that native code makes
// at their backward branch when nothing they read can change.
#include <algorithm>

#include "rec/sh2/sh2rec.h"

namespace sh2rec {

namespace {

// SH-2 memory is big-endian, so the bytes are joined high first whatever the host's order.
inline uint16_t word_at(const uint8_t* image, uint32_t o) { return uint16_t(image[o] << 8 | image[o + 1]); }
inline uint32_t long_at(const uint8_t* image, uint32_t o) {
  return uint32_t(image[o]) << 24 | uint32_t(image[o + 1]) << 16 | uint32_t(image[o + 2]) << 8 | image[o + 3];
}
inline uint32_t sext8(uint32_t v) { return uint32_t(int32_t(int8_t(uint8_t(v)))); }
inline uint32_t sext16(uint32_t v) { return uint32_t(int32_t(int16_t(uint16_t(v)))); }

// entry: not yet written in this walk. constant: value known now. loaded: a WRAM-H value plus a
// sum of immediates. computed: value unknown here, though source may still name the offset it came
// from.
enum class kind { entry, constant, loaded, computed };

// What the walk knows of one register. value belongs to constant; offset and step belong to
// loaded, where step sums the ADDs since the load. src() gives the WRAM-H offset the contents
// depend on, or -1, so that accept() can follow a counter's value.
struct reg_state {
  kind k = kind::entry;
  uint32_t value = 0, offset = 0;
  int32_t step = 0;
  int32_t source = -1;
  int32_t src() const { return k == kind::loaded ? int32_t(offset) : source; }
};

struct store_rec {
  uint32_t offset;
  uint32_t size;
  reg_state value;
  bool counter;
};

// One walk of a candidate body [start, test).
class walker {
 public:
  walker(const uint8_t* image, const uint8_t* map) : image_(image), map_(map) {}

  // Walks the body in two passes. The first must finish before form() runs, because safe() asks
  // whether a register is written anywhere in the body, later instructions included. The result
  // vectors are not cleared, so each candidate needs a new walker.
  bool walk(uint32_t start, uint32_t test) {
    written_ = 0;
    for (uint32_t o = start; o < test; o += 2) written_ |= writes(word_at(image_, o));
    for (reg_state& r : regs_) r = reg_state{};
    for (uint32_t o = start; o < test; o += 2)
      if (!form(o, word_at(image_, o))) return false;
    return accept();
  }

  std::vector<wait_loop::read> reads;
  std::vector<wait_loop::constant> constants;
  std::vector<store_rec> stores;
  // WRAM-H offsets whose values reached a test or a store; accept() refuses a loop whose counter
  // is among them.
  std::vector<int32_t> used;

 private:
  const uint8_t* image_;
  const uint8_t* map_;
  uint32_t written_ = 0;
  reg_state regs_[16];

  bool is_code(uint32_t o) const { return map_[o >> 1] != 0; }

  // Bit n is set when the opcode writes Rn. It has to be right only for opcodes that form()
  // accepts: a post-increment load also changes Rm, but form() refuses it.
  static uint32_t writes(uint16_t op) {
    const uint32_t n = (op >> 8) & 15;
    switch (op >> 12) {
      case 0x0:
        if ((op & 0xF) >= 0xC && (op & 0xF) <= 0xE) return 1u << n;
        return 0;
      case 0x2: return (op & 0xF) == 9 ? 1u << n : 0;
      case 0x5:
      case 0x6:
      case 0x7:
      case 0x9:
      case 0xD:
      case 0xE: return 1u << n;
      case 0x8: {
        const uint32_t s = (op >> 8) & 15;
        return (s == 4 || s == 5) ? 1u : 0;
      }
      case 0xC: {
        const uint32_t s = (op >> 8) & 15;
        return (s >= 4 && s <= 6) || s == 9 ? 1u : 0;
      }
      default: return 0;
    }
  }

  // A register still in its entry state but written somewhere in the body holds the previous
  // round's value when read here. One round would then differ from the next, so such a read ends
  // the walk.
  bool safe(uint32_t r) const { return !(regs_[r].k == kind::entry && (written_ >> r & 1)); }
  void use(int32_t source) {
    if (source >= 0) used.push_back(source);
  }

  // A load from an address known during the walk. It adds nothing to reads, since skip_rounds has
  // no register to resolve for it; overlaps with earlier stores of the body are settled here
  // instead.
  bool const_load(uint32_t address, uint32_t size, uint32_t d) {
    // The one address outside WRAM-H that is accepted. The result has no source, and no read is
    // recorded for it.
    if (size == 1 && address == 0xFFFFFE11u) {
      regs_[d] = reg_state{kind::computed};
      return true;
    }
    if (!in_wram(address, size)) return false;
    const uint32_t a = address & 0xFFFFF;
    // A load after a store in the same round sees the stored value, so that value is passed on.
    // This works only for the same offset and size; a partial overlap, a counter or a stored
    // loaded value refuses the loop.
    for (const store_rec& s : stores) {
      if (s.offset < a + size && a < s.offset + s.size) {
        if (s.offset != a || s.size != size || s.counter || s.value.k == kind::loaded) return false;
        reg_state v = s.value;
        if (v.k == kind::entry) {
          v = reg_state{kind::computed, 0, 0, 0, v.source};
        } else if (v.k == kind::constant && size < 4) {
          // Byte and word loads sign-extend: a constant 0x80 stored as a byte comes back as
          // 0xFFFFFF80.
          v.value = size == 1 ? sext8(v.value) : sext16(v.value);
        }
        regs_[d] = v;
        return true;
      }
    }
    regs_[d] = reg_state{kind::loaded, 0, a, 0, -1};
    return true;
  }

  // A load through register m (plus a displacement) into d.
  bool reg_load(uint32_t m, uint32_t disp, uint32_t size, uint32_t d) {
    if (regs_[m].k == kind::constant) return const_load(regs_[m].value + disp, size, d);
    // The base register keeps its value through the loop but is unknown until run time. The read
    // is therefore recorded, and skip_rounds resolves its address and checks it against the
    // stores.
    if (regs_[m].k == kind::entry && !(written_ >> m & 1)) {
      reads.push_back({int(m), false, disp, uint8_t(size)});
      regs_[d] = reg_state{kind::computed};
      return true;
    }
    return false;
  }

  bool form(uint32_t y, uint16_t op) {
    const uint32_t n = (op >> 8) & 15, m = (op >> 4) & 15, low = op & 0xF;
    static constexpr uint32_t sizes[3] = {1, 2, 4};
    switch (op >> 12) {
      case 0x0:
        if (op == 0x0009) return true;
        if (low >= 0xC && low <= 0xE) {  // MOV.x @(R0,Rm),Rn
          const uint32_t size = sizes[low - 0xC];
          if (!safe(0)) return false;
          if (regs_[0].k == kind::constant && regs_[m].k == kind::constant)
            return const_load(regs_[0].value + regs_[m].value, size, n);
          if (regs_[0].k == kind::entry && regs_[m].k == kind::entry && !(written_ >> m & 1)) {
            reads.push_back({int(m), true, 0, uint8_t(size)});
            regs_[n] = reg_state{kind::computed};
            return true;
          }
          return false;
        }
        return false;
      case 0x2:
        switch (low) {
          case 0:
          case 1:
          case 2: return store(n, m, sizes[low]);
          case 8: return compare(m, n);
          case 9: {  // AND Rm,Rn
            if (!safe(m) || !safe(n)) return false;
            const int32_t sn = regs_[n].src(), sm = regs_[m].src();
            // A state can name only one source offset. Mixing two would lose track of one of them,
            // and accept() could then miss a use of a counter.
            if (sn >= 0 && sm >= 0 && sn != sm) return false;
            if (regs_[n].k == kind::constant && regs_[m].k == kind::constant) {
              regs_[n].value &= regs_[m].value;
              return true;
            }
            regs_[n] = reg_state{kind::computed, 0, 0, 0, sn >= 0 ? sn : sm};
            return true;
          }
          default: return false;
        }
      case 0x3:
        switch (low) {
          case 0:
          case 2:
          case 3:
          case 6:
          case 7: return compare(m, n);
          default: return false;
        }
      case 0x4:
        if ((op & 0x3F) == 0x11 || (op & 0x3F) == 0x15) {  // CMP/PZ, CMP/PL
          if (!safe(n)) return false;
          use(regs_[n].src());
          return true;
        }
        return false;
      case 0x5: return reg_load(m, (op & 15) * 4, 4, n);
      case 0x6:
        switch (low) {
          case 0:
          case 1:
          case 2: return reg_load(m, 0, sizes[low], n);
          case 3:  // MOV Rm,Rn
            // Copying the whole state keeps offset and step, so a counter may be loaded in one
            // register and stored from another.
            if (regs_[m].k != kind::entry) {
              regs_[n] = regs_[m];
              return true;
            }
            if (written_ >> m & 1) return false;
            regs_[n] = reg_state{kind::computed};
            return true;
          case 0xC:
          case 0xD:
          case 0xE:
          case 0xF: {
            if (!safe(m)) return false;
            const reg_state s = regs_[m];
            if (s.k == kind::constant) {
              const uint32_t v = s.value;
              regs_[n] = reg_state{kind::constant, low == 0xC   ? (v & 0xFF)
                                                   : low == 0xD ? (v & 0xFFFF)
                                                   : low == 0xE ? sext8(v)
                                                                : sext16(v)};
            } else {
              // The extended value still depends on its source but is no longer loaded plus step,
              // so storing it back cannot make a counter.
              regs_[n] = reg_state{kind::computed, 0, 0, 0, s.src()};
            }
            return true;
          }
          default: return false;
        }
      case 0x7: {  // ADD #imm,Rn
        reg_state& r = regs_[n];
        const uint32_t imm = sext8(op);
        if (r.k == kind::loaded) {
          r.step = int32_t(uint32_t(r.step) + imm);
        } else if (r.k == kind::constant) {
          r.value += imm;
        } else {
          // This ADD itself sets Rn's bit in written_, so a register still in its entry state
          // fails here: a count kept in a register changes every round and cannot be skipped. A
          // computed value passes.
          if (!safe(n)) return false;
          r = reg_state{kind::computed, 0, 0, 0, r.src()};
        }
        return true;
      }
      case 0x8:
        switch (n) {
          case 4:
          case 5: return reg_load(m, (op & 15) * (n == 4 ? 1 : 2), n == 4 ? 1 : 2, 0);
          case 8:  // CMP/EQ #imm,R0
            if (!safe(0)) return false;
            use(regs_[0].src());
            return true;
          default: return false;
        }
      case 0x9: {  // MOV.W @(disp,PC),Rn
        // PC counts as the instruction's address plus 4: at y = 0x1000 with displacement 3 the
        // word lies at 0x100A.
        const uint32_t l = y + 4 + 2 * (op & 0xFF);
        if (l + 2 > wram_size || is_code(l)) return false;
        const uint32_t v = word_at(image_, l);
        // The walk relies on this value, so it is kept for skip_rounds to compare with memory
        // before each skip.
        constants.push_back({wram_base + l, 2, v});
        regs_[n] = reg_state{kind::constant, sext16(v)};
        return true;
      }
      case 0xC:
        switch (n) {
          case 4:
          case 5:
          case 6:
            // No accepted opcode writes GBR, so this address is the same in every round. The
            // displacement is scaled by the access size.
            reads.push_back({base_gbr, false, (op & 0xFF) * sizes[n - 4], uint8_t(sizes[n - 4])});
            regs_[0] = reg_state{kind::computed};
            return true;
          case 8:  // TST #imm,R0
            if (!safe(0)) return false;
            use(regs_[0].src());
            return true;
          case 9:  // AND #imm,R0
            if (regs_[0].k == kind::constant) {
              regs_[0].value &= op & 0xFF;
            } else {
              if (!safe(0)) return false;
              regs_[0] = reg_state{kind::computed, 0, 0, 0, regs_[0].src()};
            }
            return true;
          default: return false;
        }
      case 0xD: {  // MOV.L @(disp,PC),Rn
        // The long form rounds the instruction's address down to a multiple of 4 first: y = 0x1002
        // with displacement 1 gives 0x1008.
        const uint32_t l = (y & ~3u) + 4 + 4 * (op & 0xFF);
        if (l + 4 > wram_size || is_code(l) || is_code(l + 2)) return false;
        const uint32_t v = long_at(image_, l);
        constants.push_back({wram_base + l, 4, v});
        regs_[n] = reg_state{kind::constant, v};
        return true;
      }
      case 0xE: regs_[n] = reg_state{kind::constant, sext8(op)}; return true;
      default: return false;
    }
  }

  bool compare(uint32_t m, uint32_t n) {
    if (!safe(m) || !safe(n)) return false;
    use(regs_[m].src());
    use(regs_[n].src());
    return true;
  }

  // MOV.x Rm,@Rn.
  bool store(uint32_t n, uint32_t m, uint32_t size) {
    // The target must be known now, because skip_rounds compares reads with fixed store offsets
    // and updates counters at fixed addresses.
    if (!safe(n) || regs_[n].k != kind::constant || !safe(m)) return false;
    const uint32_t address = regs_[n].value;
    if (!in_wram(address, size)) return false;
    const uint32_t a = address & 0xFFFFF;
    // A store that touches compiled code refuses the loop. Rounding down to even makes a byte
    // store at an odd offset check the halfword it lies in.
    for (uint32_t o = a & ~1u; o < a + size; o += 2)
      if (is_code(o)) return false;
    for (const store_rec& s : stores)
      if (s.offset < a + size && a < s.offset + s.size) return false;
    const reg_state v = regs_[m];
    bool counter = false;
    // A value loaded from this same offset, moved by a nonzero step and stored back as a long is a
    // counter: k rounds add k times step. Any other stored value counts as a use of its source.
    if (v.k == kind::loaded && v.offset == a && size == 4) {
      if (v.step != 0)
        counter = true;
      else
        used.push_back(int32_t(a));
    } else {
      use(v.src());
    }
    use(regs_[n].src());
    stores.push_back({a, size, v, counter});
    return true;
  }

  // Skipping rounds updates a counter in memory only, so nothing else may depend on it: no test,
  // no other store and no register left at the end of the body. The register that carried the
  // count must therefore be overwritten before the round ends.
  bool accept() {
    for (const store_rec& s : stores) {
      if (!s.counter) continue;
      const int32_t a = int32_t(s.offset);
      if (std::find(used.begin(), used.end(), a) != used.end()) return false;
      for (const reg_state& r : regs_)
        if (r.src() == a) return false;
      for (const store_rec& t : stores)
        if (&t != &s && t.value.src() == a) return false;
    }
    return true;
  }
};

}  // namespace

std::vector<wait_loop> find_wait_loops(const uint8_t* image, const uint8_t* map) {
  std::vector<wait_loop> out;
  auto code_at = [map](int64_t o) { return o >= 0 && o < int64_t(wram_size) && map[o >> 1]; };
  // The bound keeps y + 2, the delay slot read below, inside the image.
  for (uint32_t y = 0; y <= 0xFFFFA; y += 2) {
    if (!map[y >> 1]) continue;
    const uint16_t op = word_at(image, y);
    int64_t start;
    uint32_t test;
    int32_t cycles;
    const uint32_t line = op >> 8;
    if (line == 0x89 || line == 0x8B) {
      const int32_t dd = int32_t(int8_t(uint8_t(op)));
      // The target is y + 4 + 2 * dd, so dd = -3 gives the shortest body, one instruction at y -
      // 2; -2 would branch to itself.
      if (dd > -3) continue;
      start = int64_t(y) + 4 + 2 * dd;
      if (start >= int64_t(y) || int64_t(y) - start > 64) continue;
      test = y;
      // One cycle per body instruction and 3 for the taken branch: a 6-byte body costs 3 + 3 = 6.
      cycles = int32_t((int64_t(y) - start) / 2 + 3);
    } else if ((op >> 12) == 0xA) {
      const int32_t ddd = int32_t(uint32_t(op & 0xFFF) << 20) >> 20;
      // Second form: a BRA closes the loop, and its delay slot must be a NOP in code, so that
      // nothing outside the walked body runs in a round.
      if (2 * ddd >= -4 || !map[(y + 2) >> 1] || word_at(image, y + 2) != 0x0009) continue;
      start = int64_t(y) + 4 + 2 * ddd;
      if (start >= int64_t(y) || int64_t(y) - start > 96 || start < 0) continue;
      int64_t j = start;
      bool found = false;
      for (; j < int64_t(y); j += 2) {
        if (!code_at(j)) break;
        const uint16_t w = word_at(image, uint32_t(j));
        if (flow(w) == flow_kind::plain) continue;
        const uint32_t l = w >> 8;
        // The first instruction that is not plain must be a BT or BF that jumps to the BRA at y.
        // Taken, it goes round again; falling through leaves the loop.
        if ((l == 0x89 || l == 0x8B) && j + 4 + 2 * int32_t(int8_t(uint8_t(w))) == int64_t(y)) found = true;
        break;
      }
      if (!found) continue;
      test = uint32_t(j);
      // The 6 is the taken conditional branch (3), the BRA (2) and its NOP (1).
      cycles = int32_t((j - start) / 2 + 6);
    } else {
      continue;
    }
    if (start < 0) continue;
    bool plain = true;
    for (int64_t o = start; o < int64_t(test); o += 2)
      if (!code_at(o) || flow(word_at(image, uint32_t(o))) != flow_kind::plain) {
        plain = false;
        break;
      }
    if (!plain) continue;
    walker w(image, map);
    if (!w.walk(uint32_t(start), test)) continue;
    wait_loop loop;
    loop.start = wram_base + uint32_t(start);
    loop.test = wram_base + test;
    loop.branch = wram_base + y;
    loop.cycles = cycles;
    loop.reads = std::move(w.reads);
    loop.constants = std::move(w.constants);
    for (const store_rec& s : w.stores) {
      loop.stores.push_back({s.offset, uint8_t(s.size)});
      if (s.counter) loop.counters.push_back({wram_base + s.offset, uint32_t(s.value.step)});
    }
    out.push_back(std::move(loop));
  }
  return out;
}

void skip_rounds(sh2::core_state& st, wait_loop& loop, Rec& rec) {
  if (rec.stats_on) {
    loop.calls++;
    rec.skip_calls++;
  }
  const uint8_t* image = rec.image;
  // A literal that has changed since the analysis makes the recorded addresses and steps stale, so
  // nothing is skipped.
  for (const wait_loop::constant& c : loop.constants) {
    const uint32_t o = c.address - wram_base;
    const uint32_t v = c.size == 2 ? word_at(image, o) : long_at(image, o);
    if (v != c.value) return;
  }
  for (const wait_loop::read& r : loop.reads) {
    const uint32_t a = (r.with_r0 ? st.R[0] : 0) + (r.base == base_gbr ? st.GBR : st.R[r.base]) + r.disp;
    // A read outside WRAM-H may give a new value each time, so its rounds must really run.
    if (!in_wram(a, r.size)) return;
    const uint32_t o = a & 0xFFFFF;
    // A read that overlaps one of the loop's own stores could see a different value in the next
    // round. Both sides are compared as offsets, so mirrored addresses match too.
    for (const wait_loop::store& s : loop.stores)
      if (s.offset < o + r.size && o < s.offset + s.size) return;
  }
  const int32_t b = st.icount, c = loop.cycles;
  if (c <= 0 || c >= b) return;
  // Takes as many whole rounds as fit while leaving at least one cycle: with b = 100 and c = 6, k
  // is 16 and 4 cycles remain. With b = 6 the check above has already returned.
  const int32_t k = (b - 1) / c;
  st.icount = b - c * k;
  for (const wait_loop::counter& n : loop.counters) {
    uint8_t* p = rec.image + (n.address - wram_base);
    // Unsigned arithmetic wraps as the repeated ADDs would: a step of -1 is held as 0xFFFFFFFF,
    // and 16 rounds take 100 to 84.
    const uint32_t v = long_at(p, 0) + uint32_t(k) * n.step;
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
  }
  if (rec.stats_on) {
    loop.rounds += uint64_t(k);
    rec.skip_rounds_total += uint64_t(k);
    rec.skip_cycles_total += uint64_t(k) * uint64_t(c);
  }
}

}  // namespace sh2rec
