// Texture decoding on a scratch i960 and texture writing: the game's own
// unpackers run, unchanged, on an i960 of our own, every texel they write is
// captured per compressed block, and the captures are later written into
// the live board's texture RAM where the made fighter's sheet wants them.
// Decoding happens when random fighters are applied, never inside a frame.
#include "tesk2/random/decoder.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <tuple>

#include "tesk2/tesk2a.h"

// Turns compressed texture blocks into lists of texel writes and copies those onto a made
// fighter's sheet. blocks_of lists a fighter's blocks from the game's tables, decode_all runs each
// new one through tex_decoder::decode and keeps the result in `decoded` by source address, and
// apply_textures shifts the kept writes by a cell's offset and sends them to the board. decode_all
// has to come first, because apply_textures skips a block that has no entry. texel_of and
// address_of are the two directions of one mapping between texture words and full-size positions.
bool random_log_on();

namespace {

bool in(uint32_t a, uint32_t lo, uint32_t hi) { return a >= lo && a <= hi; }

}  // namespace

tex_decoder::tex_decoder(const std::vector<uint8_t>& p, const std::vector<uint8_t>& d) : program(p), data(d) {}
tex_decoder::~tex_decoder() = default;

uint8_t tex_decoder::read_byte(uint32_t a) {
  if (a < program.size()) return program[a];
  if (a >= 0x2000000 && uint64_t(a) - 0x2000000 < data.size()) return data[a - 0x2000000];
  if (in(a, 0x500000, 0x5FFFFF)) return work[a - 0x500000];
  return 0;
}

uint16_t tex_decoder::read_word(uint32_t a) { return uint16_t(read_byte(a) | read_byte(a + 1) << 8); }

uint32_t tex_decoder::read_dword(uint32_t a) {
  if (a == 0xF00008 || a == 0xF0000C) return 0x000FFFFF;  // two of the board's counters
  return uint32_t(read_word(a)) | uint32_t(read_word(a + 2)) << 16;
}

void tex_decoder::write_byte(uint32_t a, uint8_t v) {
  if (in(a, 0x500000, 0x5FFFFF)) work[a - 0x500000] = v;
}

void tex_decoder::write_word(uint32_t a, uint16_t v) {
  if (in(a, 0x12000000, 0x127FFFFF)) {
    // One 16-bit value is kept per 32-bit slot, hence the shift by 2: a write to 0x12400008 is
    // recorded as bank 1, word 2. With no capture set the write is dropped.
    if (capture) capture->push_back({a > 0x123FFFFF ? 1u : 0u, (a >> 2) & 0x7FFFF, v});
    return;
  }
  write_byte(a, uint8_t(v));
  write_byte(a + 1, uint8_t(v >> 8));
}

void tex_decoder::write_dword(uint32_t a, uint32_t v) {
  if (in(a, 0x12000000, 0x127FFFFF)) {
    // Only the low half is recorded; a second write_word at a + 2 would fall on the same word
    // index and add another value for it.
    write_word(a, uint16_t(v));
    return;
  }
  for (int i = 0; i < 4; ++i) write_byte(a + uint32_t(i), uint8_t(v >> (8 * i)));
}

uint16_t tex_decoder::flags(uint32_t a) {
  return in(a, 0x12000000, 0x1281FFFF) || a < 0x200000 || in(a, 0x2000000, 0x3FFFFFF) || in(a, 0x500000, 0x5FFFFF);
}

bool tex_decoder::decode(uint32_t source, int32_t x, int32_t y, std::vector<random_fighters::texel_write>& out,
                         int budgets) {
  if (!cpu) {
    // Built on the first decode and kept, so later blocks pay only for the reset below.
    cpu = std::make_unique<i960_device>(nullptr, "maincpu", nullptr, 25000000);
    cpu->bus = this;
    cpu->device_start();
  }
  // Clearing the work RAM keeps one block's leftovers from reaching the next one.
  std::fill(work.begin(), work.end(), 0);
  out.clear();
  capture = &out;
  auto put = [&](uint32_t a, uint32_t v) { std::memcpy(work.data() + (a - 0x500000), &v, 4); };
  put(0x550008, 1000);
  put(0x55C2F4, 0);
  // The chain of the game's routines: four calls for format 0, two otherwise,
  // then a branch to itself that marks the end.
  static const uint32_t four[5] = {0x09A4E16C, 0x09A4D17C, 0x09A4DB5C, 0x09A4DD0C, 0x08000000};
  // Call and branch displacements are relative to the instruction, so these words hold only at
  // stub_at. The first one, at 0x5FF000, calls 0x4D16C; in the short chain the words at 0x5FF008
  // and 0x5FF00C both jump to 0x5FF010, the end mark.
  static const uint32_t two[5] = {0x09A4E16C, 0x09A4D9D8, 0x08000008, 0x08000004, 0x08000000};
  const uint32_t* chain = read_dword(source) == 0 ? four : two;
  for (uint32_t i = 0; i < 5; ++i) put(stub_at + 4 * i, chain[i]);

  cpu->device_reset();
  // Registers are found by name among the CPU's state entries, and a name without a 4-byte entry
  // is passed over silently. The calls come after the reset so it cannot undo them. The stack
  // grows upward from 0x5FE000 and has to stay below the stub.
  auto set = [&](const char* name, uint32_t v) {
    for (const device_state_entry& e : cpu->state_entries)
      if (std::strcmp(e.name, name) == 0 && e.size == 4) std::memcpy(e.value, &v, 4);
  };
  set("pfp", 0);
  set("sp", 0x5FE040);
  set("fp", 0x5FE000);
  set("g3", source + 4);
  set("g6", uint32_t(y));
  set("g7", uint32_t(x));
  set("g8", 0);
  set("ip", stub_at);
  // Runs in slices, so a routine that never comes back ends after `budgets` of them. The end mark
  // branches to itself, so ip is still there when a slice runs out.
  for (int i = 0; i < budgets && cpu->ip != end_mark && !cpu->stopped; ++i) {
    cpu->icount = 100000;
    cpu->execute_run();
  }
  capture = nullptr;
  const bool done = cpu->ip == end_mark && !cpu->stopped;
  // A partial capture is thrown away; the caller gets the whole block or nothing.
  if (!done) out.clear();
  return done;
}

// ---------------------------------------------------------------- blocks

const std::vector<random_fighters::block>& random_fighters::blocks_of(int fighter) {
  auto found = blocks.find(fighter);
  if (found != blocks.end()) return found->second;
  // The entry is created before the tables are checked, so a fighter without usable blocks is
  // remembered as an empty list.
  std::vector<block>& out = blocks[fighter];
  const uint32_t t = read32(0x200620C + 4 * uint32_t(fighter));
  const uint32_t s = read32(t + 0x30);
  if (s > 85) return out;
  // A fighter's blocks come from two neighbouring sets, s and s + 1; for s = 85 only the first is
  // read.
  for (uint32_t set = s; set <= s + 1 && set <= 85; ++set) {
    const uint32_t e = live32(0x2300C5C + 4 * set);
    const uint32_t l = live32(e);
    const uint32_t g = live32(0x2300420 + 4 * l);
    const uint32_t n = std::min<uint32_t>(live32(g), 64);
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t u = live32(g + 4 + 4 * k);
      // The placement word holds the page in bits 1 to 15, x in bits 16 to 23 and y in bits 24 to
      // 31. 0x10200006 gives page 3, x 0x20 and y 0x10, to which the page's own origin is added.
      const uint32_t page = (u >> 1) & 0x7FFF;
      if (page > 23) continue;
      const uint32_t f = live32(e + 4 + 4 * k);
      // The 8 bytes at f must lie inside the data image, since the size bytes are read from there.
      if (f < 0x2000000 || uint64_t(f) - 0x2000000 + 8 > data->size()) continue;
      block b;
      b.x = int32_t(((u >> 16) & 0xFF) + read16(0x4C122 + 4 * page));
      b.y = int32_t((u >> 24) + read16(0x4C120 + 4 * page));
      // Sizes are stored less one: a byte of 31 means 32 texels.
      b.w = live8(f + 5) + 1;
      b.h = live8(f + 4) + 1;
      b.source = f;
      out.push_back(b);
    }
  }
  return out;
}

bool random_fighters::ensure_decoder() {
  if (!decoder) decoder = std::make_unique<tex_decoder>(*program, *data);
  return true;
}

bool random_fighters::decode_block(uint32_t source, int x, int y, std::vector<texel_write>& out) {
  ensure_decoder();
  return decoder->decode(source, x, y, out);
}

void random_fighters::decode_all() {
  ensure_decoder();
  const auto t0 = std::chrono::steady_clock::now();
  size_t before = decoded.size();
  for (int f = 0; f <= 10; ++f)
    for (const block& b : blocks_of(f)) {
      // The source address is the key, so a block that several fighters list is run once.
      if (decoded.count(b.source)) continue;
      std::vector<texel_write> out;
      // A failed block is stored as an empty list: it is not tried again, and apply_textures
      // writes nothing for it.
      if (!decode_block(b.source, b.x, b.y, out)) out.clear();
      decoded[b.source] = std::move(out);
    }
  if (random_log_on() && decoded.size() != before) {
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::fprintf(stderr, "random fighters: %zu texture blocks decoded in %.0f ms\n", decoded.size() - before, ms);
  }
}

// ---------------------------------------------------------------- writing the texels

namespace {

// The texel position a texture RAM word stands for, at full size; false for
// the words fighters never use.
bool texel_of(uint32_t g, int& x, int& y, int& level) {
  if (g >= 0x40000 && g < 0x60000) return false;
  // A word covers a unit of 2 by 2 texels, 512 words to a row, so positions come out even.
  x = int(2 * (g % 512));
  y = int(2 * (g / 512));
  level = 0;
  if (g < 0x40000) return true;
  level = x < 512     ? 1
          : x < 768   ? 2
          : x < 896   ? 3
          : x < 960   ? 4
          : x < 992   ? 5
          : x < 1008  ? 6
          : x < 1016  ? 7
          : x < 1020  ? 8
          : x == 1022 ? 10
                      : 9;
  // `o` is the column where the level starts, and its rows start at 1536 + o / 2. Word 461060 is
  // column 520, row 1800: level 2, o = 512, which gives x = 8 << 2 = 32 and y = 8 << 2 = 32.
  const int o = 1024 - (2048 >> level);
  x = (x - o) << level;
  y = (y - o / 2 - 1536) << level;
  return true;
}

uint32_t address_of(int x, int y, int level, uint32_t bank) {
  uint32_t row = uint32_t(y), column = uint32_t(x);
  if (level > 0) {
    const uint32_t o = 1024 - (2048u >> level);
    row = ((uint32_t(y) >> level) & 0x3FE) + o / 2 + 1536;
    column = o + ((uint32_t(x) >> level) & 0x3FE);
  }
  // Undoes texel_of: (32, 32) at level 2 in bank 0 gives row 1800, column 520 and address
  // 0x121C2410, which is word 461060 times 4.
  return 0x12000000 + bank * 0x400000 + ((row & 0xFFFE) << 10) + 2 * (column & 0xFFE);
}

}  // namespace

void random_fighters::apply_textures(int side) {
  texture_record& rec = texture_side[side];
  if (rec.cells.empty()) return;
  ensure_decoder();
  std::vector<cell> triples;
  for (const cell& c : rec.cells)
    if (c.fighter >= 0 && std::find(triples.begin(), triples.end(), c) == triples.end()) triples.push_back(c);
  auto cell_at = [&](int r, int c) -> const cell& { return rec.cells[size_t(r * 24 + c)]; };
  size_t units = 0;
  for (const cell& t : triples) {
    for (const block& b : blocks_of(t.fighter)) {
      if (b.y + t.dy >= 1024) continue;
      // A cheap test first: the block is skipped unless its shifted rectangle touches a 32 by 32
      // cell that wants this fighter at this offset.
      bool used = false;
      for (int r = std::max(0, (b.y + t.dy) / 32); !used && r * 32 < b.y + t.dy + b.h && r < 32; ++r)
        if (b.x + t.dx < 768)
          for (int c = std::max(0, (b.x + t.dx) / 32); !used && c * 32 < b.x + t.dx + b.w && c < 24; ++c)
            used = cell_at(r, c) == t;
      if (!used) continue;
      const auto d = decoded.find(b.source);
      if (d == decoded.end()) continue;  // decoded when applied, not inside a frame
      for (const texel_write& w : d->second) {
        int x, y, level;
        if (!texel_of(w.word, x, y, level)) continue;
        x += t.dx;
        y += t.dy;
        // Smaller levels are tested at full-size positions too, so one cell rule decides for all
        // levels. The range checks must come before cell_at, which indexes the 24 by 32 grid
        // unchecked.
        if (x < 0 || y < 0 || x >= 768 || y >= 1024 || !(cell_at(y / 32, x / 32) == t)) continue;
        // Side 1 has the two banks exchanged.
        const uint32_t bank = side == 0 ? w.bank : 1 - w.bank;
        board->write_dword(address_of(x, y, level, bank), w.value);
        ++units;
      }
    }
  }
  rec.applied = true;
  rec.deferred = false;
  if (random_log_on())
    std::fprintf(stderr, "TEXTURES side %d written: %zu units, %zu blocks decoded so far\n", side, units,
                 decoded.size());
}
