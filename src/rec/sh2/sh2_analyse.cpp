// What the SH-2 dovivailer compiles: the opcodes it accepts, how each one
// moves control, and the walk from the entry addresses over WRAM-H.
#include <algorithm>

#include "rec/sh2/sh2rec.h"

namespace sh2rec {

// Sorts opcodes by their top four bits, then by the bits that are fixed within the group. Groups 0
// and 4 look at the low six bits only, so 0x0049 is accepted like 0x0009, and decode in the
// emitter masks the same way.
bool valid(uint16_t op) {
  const uint32_t low6 = op & 0x3F, low4 = op & 0xF;
  switch (op >> 12) {
    case 0x0:
      switch (low6) {
        case 0x00:
        case 0x01:
        case 0x10:
        case 0x11:
        case 0x13:
        case 0x20:
        case 0x21:
        case 0x30:
        case 0x31:
        case 0x32:
        case 0x33:
        case 0x38:
        case 0x39:
        case 0x3A:
        case 0x3B: return false;
        default: return true;
      }
    case 0x2: return low4 != 3;
    case 0x3: return low4 != 1 && low4 != 9;
    case 0x4:
      // 0x3F stays accepted: a low nibble of F is MAC.W, whose bits 4 to 7 name a register.
      if (low6 >= 0x30 && low6 <= 0x3E) return false;
      switch (low6) {
        case 0x0C:
        case 0x0D:
        case 0x14:
        case 0x1C:
        case 0x1D:
        case 0x2C:
        case 0x2D: return false;
        default: return true;
      }
    case 0x8:
      switch ((op >> 8) & 15) {
        case 0x2:
        case 0x3:
        case 0x6:
        case 0x7:
        case 0xA:
        case 0xC:
        case 0xE: return false;
        default: return true;
      }
    case 0xF: return false;
    default: return true;
  }
}

// The walk, the island joins and the emitter all act on this answer, so a change here has to suit
// the three together.
flow_kind flow(uint16_t op) {
  const uint32_t low6 = op & 0x3F;
  switch (op >> 12) {
    case 0x0:
      switch (low6) {
        case 0x03: return flow_kind::register_call;  // BSRF
        case 0x0B: return flow_kind::ret;            // RTS
        case 0x1B: return flow_kind::stop;           // SLEEP
        case 0x23: return flow_kind::register_jump;  // BRAF
        case 0x2B: return flow_kind::ret;            // RTE
        default: return flow_kind::plain;
      }
    case 0x4:
      if (low6 == 0x2B) return flow_kind::register_jump;  // JMP
      if (low6 == 0x0B) return flow_kind::register_call;  // JSR
      return flow_kind::plain;
    case 0x8:
      switch ((op >> 8) & 15) {
        case 0x9:
        case 0xB: return flow_kind::conditional;
        case 0xD:
        case 0xF: return flow_kind::conditional_delayed;
        default: return flow_kind::plain;
      }
    case 0xA: return flow_kind::jump;
    case 0xB: return flow_kind::call;
    case 0xC: return ((op >> 8) & 15) == 3 ? flow_kind::stop : flow_kind::plain;  // TRAPA
    default: return flow_kind::plain;
  }
}

namespace {

inline int32_t disp8(uint16_t op) { return int32_t(int8_t(uint8_t(op))); }
// The shift up puts bit 11 in the sign position and the shift down spreads it: 0xFFE becomes -2,
// so 0xAFFE at p targets p + 4 - 4, itself.
inline int32_t disp12(uint16_t op) { return int32_t(uint32_t(op & 0xFFF) << 20) >> 20; }

}  // namespace

// Depth-first walk over a list of offsets still to follow. The result is in ascending order, which
// the island numbering and the emitter's fall-through rely on.
std::vector<uint32_t> analyse(const uint8_t* image, const uint32_t* entries, size_t count) {
  std::vector<uint8_t> marked(halfwords, 0);
  std::vector<int64_t> work;
  for (size_t i = 0; i < count; i++)
    if ((entries[i] & 0xFFF00001u) == wram_base) work.push_back(int64_t(entries[i] - wram_base));
  auto word = [image](int64_t p) { return uint16_t(image[p] << 8 | image[p + 1]); };
  // The slot is marked whatever it holds, without asking valid; the emitter gives a slot it can't
  // translate to the interpreter.
  auto mark_slot = [&](int64_t p) {
    if (p + 4 <= int64_t(wram_size)) marked[size_t(p + 2) / 2] = 1;
  };
  while (!work.empty()) {
    int64_t p = work.back();
    work.pop_back();
    for (;;) {
      // Offsets are signed because a backward branch near the start can go below 0. Stopping at a
      // marked halfword is what ends loops in the program.
      if (p < 0 || p + 2 > int64_t(wram_size) || marked[size_t(p) / 2]) break;
      const uint16_t op = word(p);
      if (!valid(op)) break;
      marked[size_t(p) / 2] = 1;
      const flow_kind f = flow(op);
      if (f == flow_kind::conditional) {
        work.push_back(p + 4 + 2 * disp8(op));
        p += 2;
        continue;
      }
      if (!delayed(f)) {
        p += 2;
        continue;
      }
      mark_slot(p);
      if (f == flow_kind::conditional_delayed) {
        work.push_back(p + 4 + 2 * disp8(op));
      } else if (f == flow_kind::jump || f == flow_kind::call) {
        work.push_back(p + 4 + 2 * disp12(op));
        // A jump ends the path, while a call goes on behind its slot, where the subroutine returns
        // to.
        if (f == flow_kind::jump) break;
      } else if (f == flow_kind::register_jump || f == flow_kind::ret) {
        break;
      }
      p += 4;
    }
  }
  std::vector<uint32_t> out;
  for (uint32_t h = 0; h < halfwords; h++)
    if (marked[h]) out.push_back(h * 2);
  return out;
}

std::vector<uint32_t> vector_entries(const uint8_t* image, const uint32_t* vbrs, size_t vbr_count,
                                     const uint32_t* extra, size_t extra_count) {
  std::vector<uint32_t> out;
  auto take = [&out](uint32_t a) {
    if ((a & 0xFFF00001u) == wram_base) out.push_back(a);
  };
  for (size_t i = 0; i < vbr_count; i++) {
    for (uint32_t v = 0; v < 256; v++) {
      if (v == 1 || v == 3) continue;  // the stack pointers of the two resets
      const uint32_t a = vbrs[i] + v * 4;
      // Addresses only rise within a table, so the first vector outside WRAM-H ends it.
      if (!in_wram(a, 4)) break;
      const uint8_t* p = image + (a & 0xFFFFF);
      take(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
    }
  }
  for (size_t i = 0; i < extra_count; i++) take(extra[i]);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Union-find over the compiled halfwords: neighbours and constant branch targets end up in one
// island, and targets held in registers join nothing. Halfwords that aren't code keep 0, which is
// also the first island's number, so code_map must be asked first.
uint32_t find_islands(const uint8_t* image, const std::vector<uint32_t>& code, const uint8_t* code_map,
                      std::vector<uint32_t>& island_of) {
  island_of.assign(halfwords, 0);
  std::vector<uint32_t>& up = island_of;  // the union-find's parents first
  for (uint32_t o : code) up[o >> 1] = o >> 1;
  auto root = [&up](uint32_t h) {
    while (up[h] != h) h = up[h] = up[up[h]];
    return h;
  };
  auto join = [&](uint32_t a, uint32_t b) {
    a = root(a);
    b = root(b);
    // The lower halfword becomes the root, so a root is the first halfword of its island.
    if (a != b) up[a < b ? b : a] = a < b ? a : b;
  };
  auto compiled = [code_map](int64_t o) { return o >= 0 && o < int64_t(wram_size) && !(o & 1) && code_map[o >> 1]; };
  for (uint32_t o : code) {
    // Neighbours join even behind an unconditional jump, so routines that touch share an island.
    if (compiled(int64_t(o) + 2)) join(o >> 1, (o + 2) >> 1);
    const uint16_t op = uint16_t(image[o] << 8 | image[o + 1]);
    // compiled refuses -1, so opcodes without a constant target join only their neighbour.
    int64_t target = -1;
    switch (flow(op)) {
      case flow_kind::conditional:
      case flow_kind::conditional_delayed: target = int64_t(o) + 4 + 2 * disp8(op); break;
      case flow_kind::jump:
      case flow_kind::call: target = int64_t(o) + 4 + 2 * disp12(op); break;
      default: break;
    }
    if (compiled(target)) join(o >> 1, uint32_t(target >> 1));
  }
  // Every halfword to its root (the island's first halfword), then the
  // islands numbered in that order: a root is numbered before its members.
  for (uint32_t o : code) up[o >> 1] = root(o >> 1);
  uint32_t count = 0;
  for (uint32_t o : code) {
    const uint32_t h = o >> 1;
    // With code at halfwords 0x800, 0x801 and 0x900, the first two joined, this gives 0, 0 and 1.
    // It needs code in ascending order, since a member reads the number already written over its
    // root.
    up[h] = up[h] == h ? count++ : up[up[h]];
  }
  return count;
}

}  // namespace sh2rec
