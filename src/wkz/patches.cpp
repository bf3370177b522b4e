/*
 * Builds the games' sets of guarded byte patches and per-frame hooks, and applies them to a board.
 * The builder functions at the end fill a patch_set from small assemblers and big-endian byte
 * helpers; apply() then writes the patches whose target bytes still match and runs the hooks in
 * the order they were added. The scroll hooks and the log keep their state between runs in a
 * shared_ptr held by the lambda, and reach the game through the accessors for registers, work RAM
 * and video RAM. The log is added after a scroll hook, so it prints the registers as that hook
 * left them.
 */
#include "wkz/patches.h"

#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "wkz/board.h"

namespace wkz {

// zlib takes the length as a uInt, so count has to fit in it; an empty range gives 0.
uint32_t crc32_of(const uint8_t* bytes, size_t count) {
  return uint32_t(crc32(crc32(0L, Z_NULL, 0), bytes, uInt(count)));
}

// Meant to be called again and again: a patch already in place no longer matches its guard and is
// passed over. So applied counts writes over all calls, not patches now in place.
void patch_set::apply(board& b) {
  for (const patch& p : patches) {
    std::vector<uint8_t>* ram = nullptr;
    // Keeps address bits 20 to 26, so the same RAM seen through another top-bit alias gives the
    // same region: 0x26033AA2 and 0x06033AA2 both give 0x06000000 and offset 0x33AA2.
    const uint32_t region = p.address & 0x07F00000;
    if (region == 0x06000000)
      ram = &b.wram_h;
    else if (region == 0x00200000)
      ram = &b.wram_l;
    else
      continue;
    const uint32_t offset = p.address & 0x000FFFFF;
    // Has to come before the CRC, which reads the whole range. The sum is made in 64 bits so that
    // a large length can't wrap past the check.
    if (p.bytes.size() != p.length || uint64_t(offset) + p.length > ram->size()) continue;
    if (crc32_of(ram->data() + offset, p.length) != p.guard) continue;
    std::memcpy(ram->data() + offset, p.bytes.data(), p.length);
    // The board has to hear of stores to WRAM-H, because compiled code is tracked by WRAM-H
    // offset; WRAM-L has no such tracking here.
    if (ram == &b.wram_h) b.wram_h_written(offset, p.length);
    ++applied;
  }
  // Hooks come after the patches: the Pello hook compares RAM with its patch's bytes, so it can
  // start in the same call that wrote them.
  for (auto& h : hooks) h(b);
}

namespace {

// ---------------------------------------------------------------- helpers

// Big-endian words and literals at known addresses, with PC-relative loads
// worked out from the address each word lands at.
struct sh2_asm {
  // Address of the next word to be put out. Loads are worked out from it, so the calls have to be
  // made in program order.
  uint32_t pc;
  std::vector<uint8_t> out;
  explicit sh2_asm(uint32_t start) : pc(start) {}
  void word(uint16_t w) {
    out.push_back(uint8_t(w >> 8));
    out.push_back(uint8_t(w));
    pc += 2;
  }
  void literal(uint32_t v) {
    word(uint16_t(v >> 16));
    word(uint16_t(v));
  }
  // Counts longwords from the instruction's address rounded down to 4, plus 4. At 0x0602A98C a
  // target of 0x0602A9AC gives (0x9AC - 0x990) / 4 = 7. The target must be 4-aligned, ahead, and
  // at most 1020 bytes on, since the result is ORed into the opcode's low byte.
  uint16_t disp(uint32_t target) const { return uint16_t((target - ((pc & ~3u) + 4)) / 4); }
  void load(int reg, uint32_t target) { word(uint16_t(0xD000 | (reg << 8) | disp(target))); }  // MOV.L @(d,PC)
  void mova(uint32_t target) { word(uint16_t(0xC700 | disp(target))); }
};

// The parallax patch's assembler: named labels and fix-ups of PC-relative
// loads; fails on a missing or misaligned label, a displacement out of
// range or a length other than the expected one.
struct labelled_asm {
  uint32_t start;
  std::vector<uint16_t> words;
  std::map<std::string, uint32_t> labels;
  // Index into words and the label it loads from; that word's low byte must be 0, as the
  // displacement is ORed in.
  std::vector<std::pair<size_t, std::string>> fixups;
  std::optional<std::vector<uint8_t>> finish(size_t expect_bytes) const {
    std::vector<uint16_t> w = words;
    for (const auto& [index, name] : fixups) {
      auto it = labels.find(name);
      if (it == labels.end() || (it->second & 3) != 0) return std::nullopt;
      // Signed 64-bit, so a label behind the load comes out negative instead of wrapping. For word
      // 2 of a start at 0x06033AA2 the base is 0x06033AA8; a label at 0x06033BF8 is 336 bytes on,
      // and 0xD000 becomes 0xD054.
      const int64_t t = int64_t(it->second) - int64_t(((start + 2 * uint32_t(index)) & ~3u) + 4);
      // 1020 is 255 longwords, the most an 8-bit displacement can hold.
      if (t < 0 || t > 1020) return std::nullopt;
      w[index] = uint16_t(w[index] | uint16_t(t / 4));
    }
    if (w.size() * 2 != expect_bytes) return std::nullopt;
    std::vector<uint8_t> out;
    for (uint16_t v : w) {
      out.push_back(uint8_t(v >> 8));
      out.push_back(uint8_t(v));
    }
    return out;
  }
};

// Keeps the low 16 bits of each value, high byte first, so -10 becomes FF F6. Callers have to keep
// their values within a halfword.
std::vector<uint8_t> halves(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) {
    out.push_back(uint8_t(uint32_t(v) >> 8));
    out.push_back(uint8_t(v));
  }
  return out;
}

std::vector<uint8_t> longs(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> out;
  for (uint32_t v : values)
    for (int k = 3; k >= 0; --k) out.push_back(uint8_t(v >> (8 * k)));
  return out;
}

// Guard for code placed in unused RAM: the patch goes in only while those n bytes are all zero.
uint32_t zero_crc(uint32_t n) {
  const std::vector<uint8_t> z(n, 0);
  return crc32_of(z.data(), n);
}

patch make(const char* text, uint32_t address, std::vector<uint8_t> bytes, uint32_t guard) {
  patch p;
  p.text = text;
  p.address = address;
  // Taken before bytes is moved away below; afterwards the size would no longer be there to read.
  p.length = uint32_t(bytes.size());
  p.guard = guard;
  p.bytes = std::move(bytes);
  return p;
}

// Game RAM and video state as the hooks see it.
uint16_t reg(const board& b, uint32_t offset) { return b.pxu2_regs[offset >> 1]; }
void set_reg(board& b, uint32_t offset, uint16_t v) { b.pxu2_regs[offset >> 1] = v; }
uint32_t reg32(const board& b, uint32_t offset) { return (uint32_t(reg(b, offset)) << 16) | reg(b, offset + 2); }
void set_reg32(board& b, uint32_t offset, uint32_t v) {
  set_reg(b, offset, uint16_t(v >> 16));
  set_reg(b, offset + 2, uint16_t(v));
}
// Only the low 20 address bits count, rounded down to a longword, so full SH-2 addresses and bare
// offsets both work, and an address outside WRAM-H wraps into it.
uint32_t ram32(const board& b, uint32_t address) {
  const uint32_t o = address & 0xFFFFC;
  return (uint32_t(b.wram_h[o]) << 24) | (uint32_t(b.wram_h[o + 1]) << 16) | (uint32_t(b.wram_h[o + 2]) << 8) |
         b.wram_h[o + 3];
}
uint16_t ram16(const board& b, uint32_t address) {
  const uint32_t o = address & 0xFFFFE;
  return uint16_t((b.wram_h[o] << 8) | b.wram_h[o + 1]);
}
// The mask wraps the offset at 512 KB, so table addresses computed from registers can't read past
// video RAM.
uint32_t vram32(const board& b, uint32_t offset) {
  const uint32_t o = offset & 0x7FFFC;
  return (uint32_t(b.pxu2_vram[o]) << 24) | (uint32_t(b.pxu2_vram[o + 1]) << 16) | (uint32_t(b.pxu2_vram[o + 2]) << 8) |
         b.pxu2_vram[o + 3];
}
uint16_t vram16(const board& b, uint32_t offset) {
  const uint32_t o = offset & 0x7FFFE;
  return uint16_t((b.pxu2_vram[o] << 8) | b.pxu2_vram[o + 1]);
}
// A signed field in bits hi..lo of a word, the bits below lo dropped, as a
// fixed-point number with 16 fraction bits.
double fixed(uint32_t w, int hi, int lo) {
  // Moves the field's top bit up to bit 31 and back so that the sign fills the rest. With hi 19,
  // 0x000F0000 becomes -65536, which is -1.0.
  const int32_t v = int32_t(w << (31 - hi)) >> (31 - hi);
  return double(v & ~int32_t((1u << lo) - 1)) / 65536.0;
}
// Drops the two top bits and extends bit 13: 0x3FFF gives -1.
int sext14(uint16_t v) { return int16_t(uint16_t(v << 2)) >> 2; }

// ---------------------------------------------------------------- the second game's scroll hook

struct pello_state {
  uint8_t active = 0;
  uint16_t yaw = 0;
  // Running scroll terms that stand in for the ones the game derives from its yaw value.
  int32_t acc0 = 0, acc1 = 0;
  // The register values the game wrote at the last new yaw, and what the hook put in their place.
  // Comparing with them tells the hook whose value a register now holds.
  uint32_t game0 = 0, game1 = 0, out0 = 0, out1 = 0;
  std::vector<uint8_t> patch_bytes;
};

void add_pello_hook(patch_set& set, std::vector<uint8_t> patch_bytes) {
  auto st = std::make_shared<pello_state>();
  st->patch_bytes = std::move(patch_bytes);
  set.hooks.push_back([st](board& b) {
    pello_state& s = *st;
    constexpr int32_t k = 5372;
    // Without the patch the long at 0x060AA70C isn't kept for the hook, so it goes idle and starts
    // afresh once the bytes are back.
    if (std::memcmp(b.wram_h.data() + 0x33AA2, s.patch_bytes.data(), s.patch_bytes.size()) != 0) {
      s.active = 0;
      return;
    }
    const uint32_t s0 = reg32(b, 0x70), s1 = reg32(b, 0x80);
    // Both registers still hold the hook's own output, so the game has written no new scroll to
    // correct.
    if (s.active && s0 == s.out0 && s1 == s.out1) return;
    // Bit 0 of the long at 0x060AA70C is the hook's mark for a value already used. When it's set
    // there is no new yaw, and the last output is put back only where the game rewrote the same
    // scroll as before.
    if (b.wram_h[0xAA70F] & 1) {
      if (!s.active) return;
      if (s0 == s.game0) set_reg32(b, 0x70, s.out0);
      if (s1 == s.game1) set_reg32(b, 0x80, s.out1);
      return;
    }
    const int32_t y = int32_t(ram32(b, 0x060AA70C));
    // Big-endian 1 replaces the value just read. This has to follow the read, and the game's next
    // store clears the mark.
    b.wram_h[0xAA70C] = b.wram_h[0xAA70D] = b.wram_h[0xAA70E] = 0;
    b.wram_h[0xAA70F] = 1;
    b.wram_h_written(0xAA70C, 4);
    // Unsigned arithmetic lets the yaw wrap at 16 bits: y = 0x200 gives 0xFFFF, one unit below
    // zero.
    const uint16_t now = uint16_t((0u - uint32_t(y)) >> 9);
    const uint16_t prev = s.yaw;
    s.yaw = now;
    int32_t a0, a1;
    // The 16-bit difference takes the short way round: from 5 to 0xFFFE is 7, not -65529.
    const int32_t d = int16_t(uint16_t(prev - now));
    if (s.active && d >= -2047 && d <= 2047) {
      // The sums are taken before this turn is added, so the turn shows in the output at the next
      // new yaw.
      a0 = s.acc0;
      a1 = s.acc1;
      const uint32_t z0 = (uint32_t(reg(b, 0x78) & 7) << 16) | reg(b, 0x7A);
      const uint32_t z1 = (uint32_t(reg(b, 0x88) & 7) << 16) | reg(b, 0x8A);
      // The 19-bit register value scales the step: at 0x10000 a yaw unit moves 5372. The product
      // fits 32 bits, as 0x7FFFF * 5372 is about 2.82e9.
      s.acc0 = int32_t(uint32_t(s.acc0) + uint32_t(d) * ((z0 * uint32_t(k)) >> 16));
      s.acc1 = int32_t(uint32_t(s.acc1) + uint32_t(d) * ((z1 * uint32_t(k)) >> 16));
    } else {
      s.active = 1;
      // First run, or a turn too large to be a smooth one: the terms are seeded with the game's
      // own, so both outputs equal the game's scroll and nothing jumps.
      s.acc0 = a0 = int32_t(2u * uint32_t(y));
      s.acc1 = a1 = y;
    }
    s.game0 = s0;
    s.game1 = s1;
    // Takes the game's doubled yaw term out of its scroll and puts the running one in.
    s.out0 = s0 - 2u * uint32_t(y) + uint32_t(a0);
    // In these three states register 0x80 is treated as carrying the doubled term, like 0x70;
    // otherwise it carries the single one.
    const uint8_t state = b.wram_h[0xE0003];
    if (state == 2 || state == 13 || state == 14)
      s.out1 = s1 - 2u * uint32_t(y) + uint32_t(a0);
    else
      s.out1 = s1 - uint32_t(y) + uint32_t(a1);
    set_reg32(b, 0x70, s.out0);
    set_reg32(b, 0x80, s.out1);
  });
}

// ---------------------------------------------------------------- the Zuvel game's scroll hook

struct zuvel_state {
  uint8_t active = 0;
  // The last three yaw readings, h0 the newest. The scroll follows h2, so it runs two readings
  // behind.
  uint16_t h0 = 0, h1 = 0, h2 = 0;
  // Where the scroll should be, and the eased value that is written, both with 16 fraction bits.
  int64_t target = 0, smooth = 0;
  int32_t c_last = 0;
  // Up to four earlier values of the game's scroll, newest first, used to recognise a register
  // that lags behind RAM.
  uint32_t c_hist[4] = {};
  uint32_t last_written = 0;
  // Runs in a row in which the register held none of the game's known scroll values; counting
  // stops at 1000.
  int32_t miss_count = 0;
  uint8_t angle_valid = 0;
  double last_angle = 0;
  // Runs since the floor's angle last jumped, held at 1000; it starts there so that no cut seems
  // recent.
  int32_t cut_count = 1000;
  // -1 when idle; 0 to 8 while a large yaw jump waits for a camera cut to explain it.
  int32_t step = -1;
};

void add_zuvel_hook(patch_set& set) {
  auto st = std::make_shared<zuvel_state>();
  set.hooks.push_back([st](board& b) {
    zuvel_state& s = *st;
    constexpr int64_t k = 4866;
    // Works only while these 112 bytes of the program are the expected ones; otherwise it goes
    // idle and syncs with the game's scroll again later.
    if (crc32_of(b.wram_h.data() + 0x282AC, 112) != 0x69550B61) {
      s.active = 0;
      s.step = -1;
      s.angle_valid = 0;
      return;
    }
    // The floor's angle, for camera cuts.
    bool angle_now = false;
    if (reg(b, 0x20) & 0x10) {
      const uint32_t base = (uint32_t(reg(b, 0xBC) & 7) << 17) + uint32_t(reg(b, 0xBE) & 0xFFBF) * 2;
      const double d = fixed(vram32(b, base + 0x28), 19, 6), a = fixed(vram32(b, base + 0x1C), 19, 6);
      if (d != 0 || a != 0) {
        // In 65536ths of a turn, the same unit as the yaw.
        const double angle = std::atan2(a, d) * 65536.0 / (2 * M_PI);
        angle_now = true;
        const double diff = angle - s.last_angle;
        // Brings the change into half a turn either way: from 32000 to -32000 the difference is
        // -64000, which wraps to 1536 and so isn't a cut. The threshold of 2048 is 11.25 degrees.
        const double wrapped = diff - 65536.0 * std::floor((diff + 32768.0) / 65536.0);
        if (s.angle_valid && std::fabs(wrapped) >= 2048)
          s.cut_count = 0;
        else if (s.cut_count <= 999)
          ++s.cut_count;
        s.angle_valid = 1;
        s.last_angle = angle;
      }
    }
    // With no angle this time, the next one must not be compared with a stale one.
    if (!angle_now) {
      if (s.cut_count <= 999) ++s.cut_count;
      s.angle_valid = 0;
    }
    const int32_t c = int32_t(ram32(b, 0x060FF510));
    const uint16_t yaw = ram16(b, 0x0609EF22);
    const uint32_t ch = reg32(b, 0x80);
    bool to_write_decision = false;
    if (!s.active) {
      // Starts only when the register shows the game's current scroll, so that target and smooth
      // begin at what is on screen.
      if (ch != uint32_t(c)) return;
      s.active = 1;
      s.c_last = c;
      s.target = s.smooth = c;
      for (uint32_t& h : s.c_hist) h = uint32_t(c);
      s.h0 = s.h1 = s.h2 = yaw;
      s.step = -1;
      to_write_decision = true;
    }
    if (!to_write_decision) {
      // Taken before the shift below, so it is the turn that leads to the reading about to become
      // h2.
      const int32_t d = int16_t(uint16_t(s.h2 - s.h1));
      s.h2 = s.h1;
      s.h1 = s.h0;
      s.h0 = yaw;
      if (c != s.c_last) {
        for (int i = 3; i > 0; --i) s.c_hist[i] = s.c_hist[i - 1];
        s.c_hist[0] = uint32_t(s.c_last);
        s.c_last = c;
      }
      // The scroll worked out from the yaw alone, one whole step for 64 yaw units: 0x4000 gives
      // -256.0.
      const int64_t base = -(int64_t(s.h2 >> 6) * 65536);
      auto snap = [&] {
        s.target = s.smooth = base;
        s.step = -1;
      };
      bool done = false;
      // A large yaw jump is waiting: a cut in one of the next nine runs snaps the scroll to the
      // yaw, otherwise the wait ends.
      if (s.step >= 0) {
        if (s.cut_count == 0) {
          snap();
          done = true;
        } else {
          s.step = s.step < 8 ? s.step + 1 : -1;
        }
      }
      if (!done) {
        // Ordinary turns add up. A large jump snaps at once if a cut came in the last eight runs;
        // if not, the scroll stays put and the wait for a cut begins.
        if (d >= -2047 && d <= 2047)
          s.target += int64_t(d) * k;
        else if (s.cut_count <= 8)
          snap();
        else
          s.step = 0;
      }
      // Closes about 29 % of the gap each run. The division drops fractions, so a gap of 3 or less
      // stays as it is.
      s.smooth += ((s.target - s.smooth) * 19195) / 65536;
    }
    bool write = false;
    bool in_hist = ch == uint32_t(c);
    for (uint32_t h : s.c_hist) in_hist = in_hist || ch == h;
    if (in_hist) {
      s.miss_count = 0;
      write = true;
    } else {
      // The register isn't a known game value. It is overwritten if it still holds the hook's last
      // output or, within the first 30 such runs, the long at 0x060763D0; anything else is left to
      // whoever set it.
      const int32_t m = s.miss_count;
      if (m >= 1000) {
        write = ch == s.last_written;
      } else {
        s.miss_count = m + 1;
        write = ch == s.last_written || (m <= 29 && ch == ram32(b, 0x060763D0));
      }
    }
    if (write) {
      // The top six bits are set in the kept copy just as in the register, so that a later
      // comparison of the two matches.
      s.last_written = uint32_t(uint64_t(s.smooth)) | 0xFC000000u;
      set_reg(b, 0x80, uint16_t(s.last_written >> 16));
      set_reg(b, 0x82, uint16_t(uint64_t(s.smooth) & 0xFFFF));
    }
  });
}

// ---------------------------------------------------------------- the parallax log

struct floor_view {
  double xst, yst, zst, dxl, dyl, dx, dy, A, B, C, D, E, F;
  double px, py, pz, cx, cy, cz, mx, my, kx, ky;
  double coef_start, coef_step;
  bool coef_on, one_word;
  // In floor_point 0 puts the line's coefficient in place of both kx and ky, 1 of kx only, 2 of ky
  // only, and 3 of neither.
  int coef_mode;
  int lines;
  bool dbl, hires;
  std::vector<double> coef;  // per line; NaN: none
};

// Copies the floor's registers, parameter table and line coefficients into plain numbers, so that
// the log can keep one frame's view and compare it with the next.
floor_view read_view(const board& b) {
  floor_view v{};
  const uint32_t base = (uint32_t(reg(b, 0xBC) & 7) << 17) + uint32_t(reg(b, 0xBE) & 0xFFBF) * 2;
  auto w = [&](uint32_t o) { return vram32(b, base + o); };
  auto h = [&](uint32_t o) { return vram16(b, base + o); };
  v.xst = fixed(w(0x00), 28, 6);
  v.yst = fixed(w(0x04), 28, 6);
  v.zst = fixed(w(0x08), 28, 6);
  v.dxl = fixed(w(0x0C), 18, 6);
  v.dyl = fixed(w(0x10), 18, 6);
  v.dx = fixed(w(0x14), 18, 6);
  v.dy = fixed(w(0x18), 18, 6);
  v.A = fixed(w(0x1C), 19, 6);
  v.B = fixed(w(0x20), 19, 6);
  v.C = fixed(w(0x24), 19, 6);
  v.D = fixed(w(0x28), 19, 6);
  v.E = fixed(w(0x2C), 19, 6);
  v.F = fixed(w(0x30), 19, 6);
  v.px = sext14(h(0x34));
  v.py = sext14(h(0x36));
  v.pz = sext14(h(0x38));
  v.cx = sext14(h(0x3C));
  v.cy = sext14(h(0x3E));
  v.cz = sext14(h(0x40));
  v.mx = fixed(w(0x44), 29, 6);
  v.my = fixed(w(0x48), 29, 6);
  v.kx = fixed(w(0x4C), 23, 0);
  v.ky = fixed(w(0x50), 23, 0);
  v.coef_start = double(w(0x54) & ~0x3Fu) / 65536.0;
  v.coef_step = fixed(w(0x58), 25, 6);
  const uint16_t ctl = reg(b, 0xB4);
  v.coef_on = ctl & 1;
  v.one_word = ctl & 2;
  v.coef_mode = (ctl >> 2) & 3;
  const uint16_t mode = reg(b, 0x00);
  v.dbl = (mode & 0xC0) == 0xC0;
  v.hires = mode & 2;
  v.lines = ((mode & 0x10) ? 240 : 224) * (v.dbl ? 2 : 1);
  // Without a coefficient table each line counts as 1.0, which lets estimate() find a first usable
  // line.
  v.coef.assign(size_t(v.lines), 1.0);
  if (v.coef_on) {
    const uint32_t table = v.one_word ? (uint32_t(reg(b, 0xB6) & 7) << 17) : (uint32_t(reg(b, 0xB6) & 3) << 18);
    for (int n = 0; n < v.lines; ++n) {
      const int t = v.dbl ? n >> 1 : n;
      const double pos = v.coef_start + double(t) * v.coef_step;
      const int64_t i = int64_t(std::floor(pos));
      // Stays NaN when the entry's top bit is set; floor_point then refuses the line.
      double c = NAN;
      if (v.one_word) {
        const uint16_t e = vram16(b, uint32_t(table + uint64_t(i) * 2));
        // 15 signed bits with 10 of fraction: 0x0400 is 1.0 and 0x7C00 is -1.0.
        if (!(e & 0x8000)) c = double(int16_t(uint16_t(e << 1)) >> 1) / 1024.0;
      } else {
        const uint32_t e = vram32(b, uint32_t(table + uint64_t(i) * 4));
        // 24 signed bits with 16 of fraction: 0x00FF0000 is -1.0.
        if (!(e & 0x80000000u)) c = double(int32_t(e << 8) >> 8) / 65536.0;
      }
      v.coef[size_t(n)] = c;
    }
  }
  return v;
}

// Maps a screen position to floor coordinates. It gives false, leaving fx and fy alone, for a line
// outside the picture or without a coefficient. On one line the result is linear in x, which
// nearest() relies on.
bool floor_point(const floor_view& v, double x, int n, double& fx, double& fy) {
  if (n < 0 || n >= v.lines || std::isnan(v.coef[size_t(n)])) return false;
  const double t = v.dbl ? double(n >> 1) : double(n);
  const double xp = v.hires ? x / 2 : x;
  const double xs = v.xst + t * v.dxl - v.px, ys = v.yst + t * v.dyl - v.py, zs = v.zst - v.pz;
  double kx = v.kx, ky = v.ky;
  if (v.coef_on) {
    const double c = v.coef[size_t(n)];
    if (v.coef_mode == 0 || v.coef_mode == 1) kx = c;
    if (v.coef_mode == 0 || v.coef_mode == 2) ky = c;
  }
  fx = ((v.A * v.dx + v.B * v.dy) * xp + v.A * xs + v.B * ys + v.C * zs) * kx + v.C * (v.pz - v.cz) +
       v.A * (v.px - v.cx) + v.B * (v.py - v.cy) + v.cx + v.mx;
  fy = ((v.D * v.dx + v.E * v.dy) * xp + v.D * xs + v.E * ys + v.F * zs) * ky + v.F * (v.pz - v.cz) +
       v.D * (v.px - v.cx) + v.E * (v.py - v.cy) + v.cy + v.my;
  return true;
}

// The screen x on a line near `around` of `now` whose floor point is
// nearest (fx, fy); false when no line qualifies.
bool nearest(const floor_view& now, int around, double fx, double fy, double& best_x) {
  double best = 1e30;
  bool found = false;
  for (int m = around - 40; m <= around + 40; ++m) {
    double x0, y0, x1, y1;
    // Two samples describe the whole line: its start, and its step per pixel from the difference
    // over 1000. Lines outside the picture drop out here.
    if (!floor_point(now, 0, m, x0, y0) || !floor_point(now, 1000, m, x1, y1)) continue;
    const double ux = (x1 - x0) / 1000, uy = (y1 - y0) / 1000;
    const double uu = ux * ux + uy * uy;
    if (!(uu > 0)) continue;
    // Projects the wanted point onto the line; the x may be fractional or off the screen.
    const double x = ((fx - x0) * ux + (fy - y0) * uy) / uu;
    const double ex = x0 + ux * x - fx, ey = y0 + uy * x - fy;
    const double d2 = ex * ex + ey * ey;
    if (d2 < best) {
      best = d2;
      best_x = x;
      found = true;
    }
  }
  return found;
}

// Takes the floor points at the screen centre on two lines of the last frame, finds where they are
// now, and fits x offset = shift + slope / coefficient. The result is the shift as text, or an
// empty string when it can't be worked out.
std::string estimate(const std::optional<floor_view>& before, const std::optional<floor_view>& now) {
  if (!before || !now || before->lines != now->lines) return "";
  const floor_view& p = *before;
  int i = 0;
  while (i < p.lines && !(p.coef[size_t(i)] > 0)) ++i;
  if (i >= p.lines) return "";
  const int count = p.lines;
  const int l1 = i + (count - i) / 6, l2 = i + 3 * (count - i) / 4;
  const double centre = p.hires ? 352 : 176;
  double x[2];
  const int ls[2] = {l1, l2};
  for (int k = 0; k < 2; ++k) {
    double fx, fy;
    if (!floor_point(p, centre, ls[k], fx, fy) || !nearest(*now, ls[k], fx, fy, x[k])) return "";
  }
  double c1 = 1, c2 = 1;
  if (p.coef_on) {
    c1 = p.coef[size_t(l1)];
    c2 = p.coef[size_t(l2)];
    if (!(c1 > 0) || !(c2 > 0)) return "";
  }
  const double inv = 1 / c1 - 1 / c2;
  // Equal coefficients can't separate shift from slope. This includes a floor with no coefficient
  // table, where both are 1.
  if (std::fabs(inv) < 1e-9) return "";
  // Offsets 10 and 14 with coefficients 2 and 1 give inv = -0.5 and slope 8, so shift = 10 - 8 / 2
  // = 6.
  const double shift = (x[0] - centre) - ((x[0] - centre) - (x[1] - centre)) / inv / c1;
  if (!std::isfinite(shift)) return "";
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", shift);
  return text;
}

struct log_state {
  std::optional<floor_view> previous;
  uint8_t table[96] = {};
};

void add_log(patch_set& set, game g) {
  auto st = std::make_shared<log_state>();
  set.hooks.push_back([st, g](board& b) {
    log_state& s = *st;
    const bool floor_on = reg(b, 0x20) & 0x10;
    std::optional<floor_view> now;
    if (floor_on) now = read_view(b);
    // Needs the last frame's view, so it comes before previous is replaced. A frame without the
    // floor leaves previous empty, and the frame after it has no estimate either.
    const std::string est = estimate(s.previous, now);
    s.previous = now;
    const uint32_t tbase = (uint32_t(reg(b, 0xBC) & 3) << 17) + uint32_t(reg(b, 0xBE) & 0xFFBE) * 2;
    uint8_t table[96];
    for (uint32_t i = 0; i < 96; ++i) table[i] = b.pxu2_vram[(tbase + i) & 0x7FFFF];
    const bool changed = std::memcmp(table, s.table, 96) != 0;
    if (changed) std::memcpy(s.table, table, 96);
    // Frame, registers 0x70 and 0x80, estimate, and whether the table changed. An empty estimate
    // leaves two spaces in a row.
    std::fprintf(stderr, "PL %llu %08x %08x %s %d\n", (unsigned long long)b.frame_count, reg32(b, 0x70), reg32(b, 0x80),
                 est.c_str(), changed ? 1 : 0);
    if (g == game::zkzuvel) {
      std::fprintf(stderr, "PR %llu %08x %08x %08x %08x", (unsigned long long)b.frame_count, ram32(b, 0x0609EF04),
                   ram32(b, 0x0609EF18), ram32(b, 0x0609EF20), ram32(b, 0x060FF510));
      if (now)
        std::fprintf(stderr, " %.6f %.6f %.6f %.6f %.6f %.6f\n", now->A, now->B, now->C, now->D, now->E, now->F);
      else
        std::fputs(" -\n", stderr);
    }
  });
}

}  // namespace

// ---------------------------------------------------------------- the sets

std::vector<uint8_t> pello_box_routine(int a) {
  sh2_asm s(0x0602A98C);
  s.load(1, 0x0602A9AC);
  s.word(0x2140);
  s.word(0x7101);
  s.word(0x2140);
  // This address is the first byte after the 44 written here, so the table the routine indexes is
  // the game's own and stays untouched.
  s.mova(0x0602A9B8);
  s.word(0x4408);
  s.word(0x004E);
  s.load(1, 0x0602A9A8);
  s.word(0x301C);
  s.load(3, 0x0602A9B0);
  s.word(0x2302);
  s.load(3, 0x0602A9B4);
  s.word(0x000B);
  s.word(0x2302);
  // The widening sits in both halves, so one 32-bit add widens x and y together: 128 gives
  // 0x00800080. The four literals must keep this order, as the loads above name their addresses.
  s.literal((uint32_t(a) << 16) | (uint32_t(a) & 0xFFFF));
  s.literal(0x06097A94);
  s.literal(0x0602A900);
  s.literal(0x0602AB84);
  return s.out;
}

patch_set widescreen_patches(game g, double aspect) {
  patch_set set;
  // The aspect the renderers draw at most; a huge value would overflow the
  // boxes' halfwords.
  if (!std::isfinite(aspect)) return set;
  if (aspect > 4.0) aspect = 4.0;
  // Picture width in units where 4:3 is 352 wide; 16:9 gives about 469.33.
  const double W = aspect * 264.0;
  if (W <= 352.0) return set;
  if (g == game::zkpello) {
    // 16:9 gives 587 and the cap of 4.0 gives 1760, so the sums below stay well inside a signed
    // halfword.
    const int a = int(std::ceil(2 * W - 352));
    if (a > 32267) return set;
    set.patches.push_back(
        make("ZK Pello: polygon box setter widens x and y", 0x0602A98C, pello_box_routine(a), 0xDE756981));
    const char* x = "ZK Pello: fixed polygon box x widened";
    const char* y = "ZK Pello: fixed polygon box y widened";
    set.patches.push_back(make(x, 0x0602E666, halves({0x0009, a + 382}), 0x803389E9));
    set.patches.push_back(make(y, 0x0602E66A, halves({a + 256}), 0x58C223BE));
    set.patches.push_back(make(x, 0x0602E848, halves({0x0009, a + 382}), 0x803389E9));
    set.patches.push_back(make(y, 0x0602E84C, halves({a + 256}), 0x58C223BE));
  } else if (g == game::zkzuvel) {
    // 16:9 gives 118, so the box runs from -128 to 831.
    const int w = int(std::ceil(W - 352));
    const char* box = "ZK Zuvel: a stage models' screen box widened in x";
    set.patches.push_back(make(box, 0x060252A6, halves({-w - 10, w + 713}), 0x5ACA3868));
    set.patches.push_back(make(box, 0x060255FE, halves({-w - 10, w + 713}), 0x6E26FA0C));
    set.patches.push_back(make("ZK Zuvel: the floor's tables go in at every update, the BLQ DSP running or not",
                               0x0600793A, halves({0x2338, 0x0009}), 0x88AF8F51));
    // 18 halfwords make 36 bytes, so the literal added behind them lands 4-aligned at 0x060E8124,
    // where 0xD005 loads it. The first word pushes SR and 0x4F07 pops it again before the return.
    std::vector<uint8_t> divide = halves({0x4F03, 0x0202, 0xE0F0, 0x600C, 0x220B, 0x420E, 0xD005, 0x6249, 0x2052,
                                          0x622F, 0x1024, 0x4428, 0x1045, 0x5005, 0x4F07, 0x000B, 0x0009, 0x0009});
    const std::vector<uint8_t> lit = longs({0xFFFFFF00});
    divide.insert(divide.end(), lit.begin(), lit.end());
    set.patches.push_back(
        make("ZK Zuvel: the master's divide with interrupts masked (copy)", 0x060E8100, divide, zero_crc(40)));
    std::vector<uint8_t> jump = halves({0xD001, 0x402B, 0x0009, 0x0009});
    const std::vector<uint8_t> target = longs({0x060E8100});
    jump.insert(jump.end(), target.begin(), target.end());
    // Listed after the copy, so that apply() writes the routine before the jump that leads to it.
    set.patches.push_back(
        make("ZK Zuvel: the master's divide with interrupts masked (jump)", 0x0607D56C, jump, 0x82EB54CE));
  }
  return set;
}

patch_set parallax_patches(game g) {
  patch_set set;
  if (g == game::zkpello) {
    labelled_asm a;
    a.start = 0x06033AA2;
    a.labels["game_lit"] = 0x06033BF8;
    a.words = {0x85F1, 0x6103, 0xD000, 0x4118, 0x311C, 0x611B, 0x1F12, 0x1611, 0x6713, 0x377C};
    a.fixups.emplace_back(2, "game_lit");
    // The hook gets the very bytes of the patch to look for in RAM; if assembling fails, neither
    // is added.
    if (auto bytes = a.finish(20)) {
      set.patches.push_back(
          make("ZK Pello: the scenery's yaw term kept for the host (same timing)", 0x06033AA2, *bytes, 0x1E9AEF79));
      add_pello_hook(set, *bytes);
    }
  } else if (g == game::zkzuvel) {
    add_zuvel_hook(set);
  }
  // The variable is looked up when the set is built, so setting it later doesn't change this set.
  if (g != game::grondel && std::getenv("WKZ_PARALLAX_LOG")) add_log(set, g);
  return set;
}

patch_set game_fixes(game g) {
  patch_set set;
  if (g != game::zkzuvel) return set;
  const char* busy = "ZK Zuvel: busy flag moved off the palette DMA queue";
  // The three literals share one guard and have to move together, or parts of the program would
  // use different flags.
  for (uint32_t a : {0x0602454Cu, 0x0602EAD4u, 0x0602EB58u})
    set.patches.push_back(make(busy, a, longs({0x060E8000}), 0x38CD1355));
  std::vector<uint8_t> depth = halves(
      {0xD306, 0x6733, 0x7318, 0x772C, 0x0028, 0x043F, 0x043F, 0x043F, 0x010A, 0x001A, 0x201D, 0x6172, 0x000B, 0x301C});
  const std::vector<uint8_t> camera = longs({0x0609D810});
  depth.insert(depth.end(), camera.begin(), camera.end());
  // 32 bytes from 0x060E8080, clear of the flag at 0x060E8000 and of the widescreen set's routine
  // at 0x060E8100.
  set.patches.push_back(make("ZK Zuvel: the sort's depth window from the camera itself, not the shared matrix stack",
                             0x060E8080, depth, zero_crc(32)));
  const char* cam = "ZK Zuvel: the sort's depth window from the camera itself";
  for (uint32_t a : {0x06023CA8u, 0x06023D30u}) set.patches.push_back(make(cam, a, longs({0x060E8080}), 0x891738CA));
  const char* pos = "ZK Zuvel: the sort's depth window from the fighter's kept position";
  for (uint32_t a : {0x06023CA4u, 0x06023D2Cu}) set.patches.push_back(make(pos, a, longs({0x00000FA4}), 0x47DBED87));
  return set;
}

patch_set attract_effects(game) { return {}; }

patch_set free_play_notices(game g) {
  patch_set set;
  if (g == game::zkpello) {
    set.patches.push_back(make("ZK Pello: the fight's FREE PLAY string made spaces", 0x0603C664,
                               std::vector<uint8_t>(9, 0x20), 0x9DBD988F));
    // 0x19 by 3 is 25 times 3, the 75 cells that follow.
    std::vector<uint8_t> cells = halves({0x0019, 0x0003});
    for (int i = 0; i < 75; ++i) {
      cells.push_back(0xEF);
      cells.push_back(0x43);
    }
    set.patches.push_back(
        make("ZK Pello: the attract's FREE PLAY image drawn with blank cells", 0x00239C7C, cells, 0xC77AE95A));
    const char* notice = "ZK Pello: the WINNERS DON'T USE DRUGS notice skipped";
    set.patches.push_back(make(notice, 0x060342DC, halves({0x601C, 0x88FF, 0x8B07}), 0x75D13651));
    set.patches.push_back(make(notice, 0x060344A6, halves({0x601C, 0x88FF, 0x8B04}), 0xECD867EB));
  } else if (g == game::zkzuvel) {
    set.patches.push_back(make("ZK Zuvel: the FREE PLAY image drawn with blank cells", 0x0602BA4C,
                               longs({0x060EA000, 0x000A0002, 0x00000040, 0x00000000}), 0x73C09D3C));
    // Keeps the 10 by 2 cells of two bytes that the patched entry points at blank, clearing them
    // each time the set is applied.
    set.hooks.push_back([](board& b) {
      std::memset(b.wram_h.data() + 0xEA000, 0, 40);
      b.wram_h_written(0xEA000, 40);
    });
  }
  return set;
}

}  // namespace wkz
