// Texture repacking of a made fighter: its side's texture sheet holds the
// head fighter's textures; the other donors' textures keep their place when
// its cells are free and move to free cells otherwise, and the foreign
// models' texture headers are rewritten to the moved places and to palette
// rows that hold (recoloured) copies of the foreign palettes. Also the made
// fighter's worn list, rebuilt from its donors' lists.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tesk2/random/random_fighters.h"
#include "tesk2/tesk2a.h"

// Fits textures from several fighters onto one side's sheet, in a grid of 32-texel cells with one
// owner each. build_textures drives it: the head's cells are claimed first, the donors' rectangles
// are collected and placed around them, palette rows are shared out, and new header words are
// worked out from both results. Those words are gathered in texture_side[side].words, not written
// to the texture ROM during the build. Planning reads headers as they were before any rewrite,
// through word_rewrites, so a rebuild does not stack on an earlier one. The worn list is made
// separately, by worn_list.
bool random_log_on();
uint32_t random_worn_expanded(uint32_t op);
uint32_t random_worn_operands(uint32_t op);

namespace {

// The sheet is 24 * 32 = 768 texels wide and 32 * 32 = 1024 high.
constexpr int columns = 24, rows = 32;
// Owners are stored as bytes, so no fighter may have the number 255.
constexpr uint8_t free_cell = 0xFF;

// The part groups (torso, two arms, hands, three leg groups) and the head.
const std::vector<int>& group_parts(int g) {
  // Part 2, the head, is in no group. build_textures takes a group's fighter from its first part,
  // so all parts of a group must come from the same one.
  static const std::vector<int> parts[7] = {{0, 1, 9}, {3, 6}, {4, 7}, {5, 8}, {10, 13}, {11, 14}, {12, 15}};
  return parts[g];
}

// Cells each cast fighter's own textures take even where no header covers them.
const uint32_t base_masks[11][32] = {
    {0xf00,    0xf00,    0xf00, 0xf00, 0xf00, 0xf00, 0xf00,    0xf00,    0xff,     0xff,     0xff,
     0xff,     0xff,     0xff,  0xff,  0xcf,  0xf7,  0xf7,     0xc3,     0xc3,     0x3f0000, 0x3f0000,
     0x3f0000, 0x3f0000, 0x3f,  0x3f,  0,     0,     0x380000, 0x780000, 0xfc0000, 0xfc0000},
    {0,        0,        0,    0,    0,    0, 0,        0,        0xff,     0xff,     0xff,
     0xff,     0xff,     0xff, 0xff, 0xff, 0, 0,        0,        0,        0x3f0000, 0x3f0000,
     0x3f0000, 0x3f0000, 0x3f, 0x3f, 0,    0, 0x380000, 0x780000, 0xfc0000, 0xfc0000},
    {0,        0,        0,    0,    0,    0,    0,        0,        0xff,     0xff,     0xff,
     0xff,     0xff,     0xff, 0xff, 0xff, 0xff, 0x3f,     0x1f,     0xf,      0x3f000f, 0x3f000f,
     0x3f0000, 0x3f0000, 0x3f, 0x3f, 0,    0,    0x380000, 0x780000, 0xfc0000, 0xfc0000},
    {0xf0000,  0xf0000,  0xf0000, 0xf0000, 0xf0000,  0xf0000,  0xf0000,  0xf0000,  0xff,     0xc0ff,   0xff,
     0xff,     0xff,     0xbf,    0xbf,    0x83,     0xcf,     0xcf,     0xcf,     0xcf,     0x30000f, 0x30000f,
     0x3f000f, 0x3f000f, 0,       0,       0x300000, 0x300000, 0x380000, 0x780000, 0xfc0000, 0xfc0000},
    {0,        0,        0,    0,    0,    0,    0,        0,        0xff,     0xff,     0xcf,
     0xcf,     0xff,     0xff, 0xff, 0xff, 0xff, 0xff,     0xff,     0xff,     0x3f0000, 0x3f0000,
     0x3f0000, 0x3f0000, 0x3f, 0x3f, 0,    0,    0x380000, 0x780000, 0xfc0000, 0xfc0000},
    {0,        0,        0,    0,    0,    0,    0,        0,        0xff,     0xff,     0xff,
     0xff,     0xff,     0xff, 0xff, 0xff, 0xff, 0xff,     0xff,     0xff,     0x3f00ff, 0x3f000f,
     0x3f000f, 0x3f000f, 0,    0,    0,    0,    0x380000, 0x780000, 0xfc0000, 0xfc0000},
    {0,        0,        0,        0,        0,       0,       0,        0,        0xff,     0xff,     0xff,
     0xff,     0xff,     0xff,     0xff,     0xff,    0x1f,    0x1f,     0xcf,     0x3,      0x3f0030, 0x3f0030,
     0x3f0030, 0x3f0030, 0x780040, 0x780040, 0x80000, 0x80000, 0x300000, 0x700000, 0xe00000, 0xe00000},
    {0,        0,        0,    0,    0,    0,    0,        0,        0xff,     0xff,     0xff,
     0xff,     0xff,     0xff, 0xff, 0xff, 0xff, 0x3f,     0x3f,     0x3f,     0x3f0000, 0x3f0000,
     0x3f0000, 0x3f0000, 0,    0,    0,    0,    0x380000, 0x780000, 0xfc0000, 0xfc0000},
    {0,        0,        0,    0,    0,    0,     0,        0,        0x3ff,    0x3ff,    0xff,
     0xf0ff,   0xf7,     0xf7, 0xf7, 0xf7, 0xff,  0xff,     0xff,     0xff,     0x3f003f, 0x3f003f,
     0x3f000f, 0x3f000f, 0xc0, 0xc0, 0,    0x200, 0x380000, 0x780000, 0xfc0000, 0xfc0000},
    {},
    {0,        0,        0,    0,    0,    0,    0,        0,        0xf,      0x1f,     0x3f,
     0x3f,     0xff,     0xff, 0xff, 0xff, 0xff, 0xff,     0xf0ff,   0x30ff,   0x3f0000, 0x3f0000,
     0x3f0000, 0x3f0000, 0,    0,    0,    0,    0x380000, 0x780000, 0xfc0000, 0xfc0000},
};

bool usable(int r, int c) { return random_fighters::usable_cell(r, c); }
bool is_model(uint32_t n) { return n >= 1 && n <= 8191; }

struct cell_span {
  int r0, r1, c0, c1;  // [r0, r1), [c0, c1)
};
// Rounds down for negative values as well, where plain division would round towards zero: -1 gives
// -1 and -33 gives -2. With x = 64 and w = 96 the columns are [2, 5).
cell_span span_of(int x, int y, int w, int h) {
  auto down = [](int v) { return v >= 0 ? v / 32 : -((-v + 31) / 32); };
  return {down(y), down(y + h), down(x), down(x + w)};
}

// Clips the span to the sheet and skips the reserved corner, so a span lying wholly outside calls
// f for no cell.
template <typename F>
void each_usable(const cell_span& s, F f) {
  for (int r = std::max(0, s.r0); r < s.r1 && r < rows; ++r)
    for (int c = std::max(0, s.c0); c < s.c1 && c < columns; ++c)
      if (usable(r, c)) f(r, c);
}
// Unusable cells are ignored, so this is also true of a span without a usable cell;
// foreign_textures filters those out beforehand.
bool all_free(const std::vector<uint8_t>& owner, const cell_span& s) {
  bool ok = true;
  each_usable(s, [&](int r, int c) { ok = ok && owner[size_t(r * columns + c)] == free_cell; });
  return ok;
}
bool any_usable(const cell_span& s) {
  bool any = false;
  each_usable(s, [&](int, int) { any = true; });
  return any;
}

// Rectangles that merely touch do not overlap: one ending at x = 32 and one starting there stay
// separate.
bool overlap(const random_fighters::foreign_rect& a, const random_fighters::foreign_rect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

}  // namespace

// ---------------------------------------------------------------- texture words

uint16_t random_fighters::texture_word(uint32_t word) const {
  // Computed in 64 bits because doubling a large word number would wrap in 32. Words outside the
  // textures read as 0.
  const uint64_t at = uint64_t(word) * 2;
  if (at + 2 > textures->size()) return 0;
  return uint16_t((*textures)[size_t(at)] | (*textures)[size_t(at) + 1] << 8);
}

// Writes outside the textures are dropped, and a word that already has the value is neither
// recorded nor written.
void random_fighters::set_word(uint32_t word, uint16_t value) {
  if (uint64_t(word) * 2 + 2 > textures->size()) return;
  const uint16_t old = texture_word(word);
  if (old == value) return;
  // emplace leaves an existing entry alone, so after several writes the map still holds the word
  // from before the first one.
  word_rewrites.emplace(word, old);
  board->texture_rom_write(word, value);
}

// Takes the kept original of each rewritten word, so the result does not depend on whether
// rewrites are in the ROM at the moment. A header past the end comes back as a default one.
random_fighters::header random_fighters::read_header(uint32_t word) const {
  header h;
  if ((uint64_t(word) + 4) * 2 > textures->size()) return h;
  for (uint32_t j = 0; j < 4; ++j) {
    const auto kept = word_rewrites.find(word + j);
    h.w[j] = kept != word_rewrites.end() ? kept->second : texture_word(word + j);
  }
  // With w[0] = 0x0A the low three bits give 32 << 2 = 128 wide and the next three 32 << 1 = 64
  // high.
  h.width = 32 << (h.w[0] & 7);
  h.height = 32 << ((h.w[0] >> 3) & 7);
  // With w[2] = 0x85 the low six bits are 5, so x = 160, and the next five are 2, so y = 64.
  h.x = 32 * (h.w[2] & 0x3F);
  h.y = 32 * ((h.w[2] >> 6) & 0x1F);
  h.row = h.w[3] >> 6;
  h.uses_row = (h.w[1] & 0xFF) == 1;
  h.valid = h.w[0] != 0 || h.w[2] != 0;
  return h;
}

namespace {

// The word numbers of a model's headers for a side (none when the model has
// none or they lie outside the region).
std::vector<uint32_t> header_words(const random_fighters& r, uint32_t model, int side) {
  std::vector<uint32_t> out;
  if (!is_model(model)) return out;
  const uint32_t first = r.live32(0x20E0008 + 16 * model), counted = r.live32(0x20E0010 + 16 * model);
  // The count is the upper half of the word, so this admits at most 0x1000 headers and keeps a bad
  // record from producing a huge list.
  if (counted > 0x1000FFFF) return out;
  const uint32_t count = counted >> 16;
  // Each header is four words, and side 1's block follows the whole of side 0's. With first =
  // 0x1000 and three headers, side 1 starts at word 0x100C.
  for (uint32_t i = 0; i < count; ++i) out.push_back(first + 4 * count * uint32_t(side) + 4 * i);
  return out;
}

}  // namespace

// ---------------------------------------------------------------- model lists

std::vector<uint32_t> random_fighters::worn_models(int f, const std::vector<int>& parts) const {
  // An unknown fighter, or a list worn_ops rejects, gives an empty result.
  std::vector<uint32_t> out;
  std::vector<worn_op> ops;
  if (f < 0 || f > 25 || !worn_ops(read32(0x658A4 + 4 * uint32_t(f)), ops)) return out;
  for (const worn_op& o : ops) {
    // Models are taken from op 5 alone, and there just when it is tied to one of the wanted parts.
    if (o.op != 5 || std::find(parts.begin(), parts.end(), o.model) == parts.end()) continue;
    for (uint32_t at : {28u, 32u, 36u})
      if (is_model(read32(o.address + at))) out.push_back(read32(o.address + at));
  }
  return out;
}

std::vector<uint32_t> random_fighters::table_models(int f) const {
  std::vector<uint32_t> out;
  const uint32_t t = read32(0x200620C + 4 * uint32_t(f));
  // Byte 8 is entry 2 of each table, the head's part. Numbers are not filtered here; header_words
  // returns nothing for an invalid one.
  for (uint32_t field : {0x00u, 0x34u, 0x44u})
    if (const uint32_t table = read32(t + field)) out.push_back(read32(table + 8));
  return out;
}

// Collects the models a fighter supplies for one group, from the same three tables as table_models
// plus extras that depend on the group. Duplicates may remain.
std::vector<uint32_t> random_fighters::part_models(int f, int group) const {
  std::vector<uint32_t> out;
  const uint32_t t = read32(0x200620C + 4 * uint32_t(f));
  const std::vector<int>& parts = group_parts(group);
  for (uint32_t field : {0x00u, 0x34u, 0x44u})
    if (const uint32_t table = read32(t + field))
      for (int p : parts) out.push_back(read32(table + 4 * uint32_t(p)));
  if (group == 0)
    if (const uint32_t extra = read32(t + 0x38))
      for (uint32_t i = 0; i < 4; ++i) out.push_back(read32(extra + 4 * i));
  for (uint32_t m : worn_models(f, parts)) out.push_back(m);
  // The hands also have two runs of 32 model numbers behind the first table, at bytes 64 and 448.
  if (group == 3) {
    const uint32_t t0 = read32(t);
    for (uint32_t i = 0; i < 32; ++i) out.push_back(read32(t0 + 64 + 4 * i));
    for (uint32_t i = 0; i < 32; ++i) out.push_back(read32(t0 + 448 + 4 * i));
  }
  // Empty entries and values outside 1 to 8191 are dropped once at the end, whichever table they
  // came from.
  out.erase(std::remove_if(out.begin(), out.end(), [](uint32_t n) { return !is_model(n); }), out.end());
  return out;
}

std::vector<uint32_t> random_fighters::worn_list(const int32_t parts[16]) const {
  // Sets the priority when room runs out: the head's donor goes first, then torso, arms, hands and
  // legs. A donor of several parts is listed once.
  static const int order[16] = {2, 0, 1, 9, 3, 6, 4, 7, 5, 8, 10, 13, 11, 14, 12, 15};
  std::vector<int> donors;
  for (int p : order)
    if (std::find(donors.begin(), donors.end(), parts[p]) == donors.end()) donors.push_back(parts[p]);
  std::vector<uint32_t> out;
  uint32_t total = 4;
  std::vector<worn_op> ops;
  for (int f : donors) {
    if (f < 0 || f > 25 || !worn_ops(read32(0x658A4 + 4 * uint32_t(f)), ops)) continue;
    size_t i = 0;
    while (i < ops.size()) {
      size_t end = i + 1;
      while (end < ops.size() && ops[end].op != 1) ++end;
      std::vector<uint32_t> run;
      uint32_t size = 0;
      bool dresses = false;
      for (size_t k = i; k < end; ++k) {
        const worn_op& o = ops[k];
        // Ops tied to a part stay just when this donor supplies it; those with a negative model
        // belong to no part and stay.
        if (o.model >= 0 && parts[o.model] != f) continue;
        // An op takes one word plus its operands, hence the inclusive bound.
        for (uint32_t w = 0; w <= random_worn_operands(o.op); ++w) run.push_back(read32(o.address + 4 * w));
        size += random_worn_expanded(o.op);
        dresses = dresses || o.op == 4;
      }
      // A run goes in whole or not at all, and needs a kept op 4. Two limits apply: the expanded
      // size up to worn_max, and 2048 bytes of list including the closing zero. With 500 words
      // out, a run of 11 fits (512 * 4 = 2048) and one of 12 does not. Later, shorter runs still
      // get their chance.
      if (dresses && worn_max >= total + size && (out.size() + run.size() + 1) * 4 <= 2048) {
        out.insert(out.end(), run.begin(), run.end());
        total += size;
      }
      i = end;
    }
  }
  // The closing zero is there even when no run was taken, so the result is never empty.
  out.push_back(0);
  return out;
}

void random_fighters::texture_set_now(int slot, int side) {
  // Points the slot's block at the texture set its side has loaded, if that is the set of one of
  // the first 13 fighters; otherwise at the head's set from texture_set, which must be filled in
  // beforehand.
  const size_t at = side == 0 ? 0x50188 : 0x501A8;
  const auto& w = board->work_ram;
  // Reads as 0 when work RAM is too short, and 0 matches no set below.
  const uint32_t loaded = at + 2 <= w.size() ? uint32_t(w[at] | w[at + 1] << 8) : 0;
  uint32_t value = texture_side[side].texture_set;
  for (uint32_t k = 0; k < 13; ++k)
    if (loaded != 0 && loaded == read32(read32(0x200620C + 4 * k) + 0x30)) value = loaded;
  // For slot 11 this is 0x1CF030, the same 0x30 field that is read from the fighters' records
  // above.
  poke32(0x1C4030 + 0x1000 * uint32_t(slot), value);
}

// ---------------------------------------------------------------- packing

bool random_fighters::usable_cell(int r, int c) {
  // The top left 8 by 8 cells are reserved, which leaves 768 - 64 = 704 usable.
  return r >= 0 && r < rows && c >= 0 && c < columns && !(r < 8 && c < 8);
}

void random_fighters::mark_cells(std::vector<uint8_t>& owner, int x, int y, int w, int h, int who) {
  // Overwrites any earlier owner without a check, so callers must test with all_free or mark in
  // the right order.
  each_usable(span_of(x, y, w, h), [&](int r, int c) { owner[size_t(r * columns + c)] = uint8_t(who); });
}

// Keeps rectangles of one donor from overlapping, so that textures sharing texels move together by
// one offset. Those of different donors may overlap here; place_foreign settles that.
void random_fighters::merge_foreign(std::vector<foreign_rect>& list, foreign_rect cur) {
  for (size_t i = 0; i < list.size();) {
    if (list[i].donor == cur.donor && overlap(list[i], cur)) {
      const int x0 = std::min(cur.x, list[i].x), y0 = std::min(cur.y, list[i].y);
      const int x1 = std::max(cur.x + cur.w, list[i].x + list[i].w),
                y1 = std::max(cur.y + cur.h, list[i].y + list[i].h);
      cur.x = x0, cur.y = y0, cur.w = x1 - x0, cur.h = y1 - y0;
      list.erase(list.begin() + ptrdiff_t(i));
      // The grown rectangle can reach entries already passed. With A at (0, 0) sized 32 by 32, B
      // at (0, 64) sized 64 by 32 and cur at (32, 0) sized 32 by 128, cur misses A but meets B,
      // and their union covers A.
      i = 0;
    } else {
      ++i;
    }
  }
  list.push_back(cur);
}

// Works in two passes, so that a moved texture cannot take cells where another could have stayed.
// Where two donors want the same cells, the earlier in the list keeps them and the other has to
// move.
void random_fighters::place_foreign(std::vector<uint8_t>& owner, std::vector<foreign_rect>& list, int& moved,
                                    int& no_room) {
  moved = no_room = 0;
  for (foreign_rect& f : list) {
    const cell_span s = span_of(f.x, f.y, f.w, f.h);
    if (all_free(owner, s)) {
      mark_cells(owner, f.x, f.y, f.w, f.h, f.donor);
      f.placed = true;
    }
  }
  std::vector<foreign_rect*> waiting;
  for (foreign_rect& f : list)
    if (!f.placed) waiting.push_back(&f);
  // Largest area first, while big gaps are still open; equal areas keep their list order, so the
  // result is repeatable.
  std::stable_sort(waiting.begin(), waiting.end(),
                   [](const foreign_rect* a, const foreign_rect* b) { return a->w * a->h > b->w * b->h; });
  for (foreign_rect* f : waiting) {
    bool found = false;
    // The largest sizes that still divide down to 32 rows and 24 columns: 1055 / 32 = 32 and 799 /
    // 32 = 24.
    if (f->h <= 1055 && f->w <= 799) {
      const int hc = f->h / 32, wc = f->w / 32;
      const int last_c = wc > 23 ? 0 : 24 - wc;
      // Takes the first fit, scanning from the top row down and left to right within a row.
      for (int m = 0; m <= 32 - hc && !found; ++m)
        for (int c = 0; c <= last_c && !found; ++c) {
          bool ok = true;
          for (int r = m; r < m + hc && ok; ++r)
            for (int cc = c; cc < c + wc && ok; ++cc)
              ok = usable(r, cc) && owner[size_t(r * columns + cc)] == free_cell;
          if (!ok) continue;
          found = true;
          // Offsets are in texels: a texture at x = 64 put in column 10 gets dx = 320 - 64 = 256.
          f->dx = 32 * c - f->x;
          f->dy = 32 * m - f->y;
          f->placed = true;
          // Marked at once, so the next waiting texture sees these cells as taken.
          mark_cells(owner, f->x + f->dx, f->y + f->dy, f->w, f->h, f->donor);
        }
    }
    found ? ++moved : ++no_room;
  }
}

// ---------------------------------------------------------------- the plan of a side's sheet

namespace {

uint32_t fighter_record(const random_fighters& r, int s) { return r.read32(0x200620C + 4 * uint32_t(s)); }

void mark_model(const random_fighters& r, std::vector<uint8_t>& owner, uint32_t model, int who) {
  // Cell positions come from side 0's headers whichever side is being built; foreign_textures does
  // the same.
  for (uint32_t w : header_words(r, model, 0)) {
    const random_fighters::header h = r.read_header(w);
    if (h.valid) random_fighters::mark_cells(owner, h.x, h.y, h.width, h.height, who);
  }
}

// The head's own cells: its models, its worn ones, its tables' and base
// mask's cells, and the parts it gives itself.
void mark_head_cells(const random_fighters& r, std::vector<uint8_t>& owner, const int32_t parts[16],
                     const int group_fighter[7], int head) {
  for (uint32_t m : r.table_models(parts[2])) mark_model(r, owner, m, head);
  if (const uint32_t a = r.read32(fighter_record(r, parts[2]) + 0x48)) mark_model(r, owner, r.read32(a), head);
  for (uint32_t m : r.worn_models(parts[2], {2})) mark_model(r, owner, m, head);
  // Two tables of 13 pointers, the second 13 * 4 = 0x34 bytes after the first. Each points to 15
  // entries of 24 bytes, with the model number 4 bytes in.
  for (uint32_t table : {0x61CFCu, 0x61D30u})
    if (const uint32_t a = r.read32(table + 4 * uint32_t(head)))
      for (uint32_t k = 0; k < 15; ++k) mark_model(r, owner, r.read32(a + 4 + 24 * k), head);
  if (head >= 0 && head < 11)
    for (int row = 0; row < rows; ++row)
      for (int c = 0; c < columns; ++c)
        if ((base_masks[head][row] >> c) & 1 && usable(row, c)) owner[size_t(row * columns + c)] = uint8_t(head);
  // Fighters 13 apart count as the same owner of textures: 16 % 13 is 3, so fighter 16's parts
  // need no moving on a sheet with head 3.
  for (int k = 0; k < 7; ++k)
    if (group_fighter[k] % 13 == head)
      for (uint32_t m : r.part_models(group_fighter[k], k)) mark_model(r, owner, m, head);
}

// The others' textures, overlapping ones of a donor merged.
std::vector<random_fighters::foreign_rect> foreign_textures(const random_fighters& r, const int group_fighter[7],
                                                            int head) {
  std::vector<random_fighters::foreign_rect> foreign;
  for (int k = 0; k < 7; ++k) {
    const int donor = group_fighter[k] % 13;
    if (donor == head) continue;
    for (uint32_t m : r.part_models(group_fighter[k], k))
      for (uint32_t w : header_words(r, m, 0)) {
        const random_fighters::header h = r.read_header(w);
        // A texture lying wholly in the reserved corner or off the sheet has no cell to claim and
        // is left out.
        if (!h.valid || !any_usable(span_of(h.x, h.y, h.width, h.height))) continue;
        random_fighters::merge_foreign(foreign, {donor, h.x, h.y, h.width, h.height, 0, 0, false});
      }
  }
  return foreign;
}

// Whose texels each cell shows: the head's where it or nobody owns it, a
// placed donor's (and by how far moved) under its texture.
std::vector<random_fighters::cell> sheet_cells(const std::vector<uint8_t>& owner,
                                               const std::vector<random_fighters::foreign_rect>& foreign, int head) {
  std::vector<random_fighters::cell> cells(size_t(rows * columns), random_fighters::cell{});
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c)
      if (usable(r, c) && (owner[size_t(r * columns + c)] == free_cell || owner[size_t(r * columns + c)] == head))
        cells[size_t(r * columns + c)] = {head, 0, 0};
  // Runs after the head's pass and records the offset, by which a cell's source can be found:
  // column 10 with dx = 256 shows the donor's column 2.
  for (const random_fighters::foreign_rect& f : foreign) {
    if (!f.placed) continue;
    each_usable(span_of(f.x + f.dx, f.y + f.dy, f.w, f.h), [&](int r, int c) {
      cells[size_t(r * columns + c)] = {f.donor, f.dx, f.dy};
    });
  }
  return cells;
}

}  // namespace

struct random_fighters::palette_plan {
  struct row_owner {
    // A fighter of -1 marks a palette row nobody has taken yet.
    int fighter = -1, palette = 0;
  };
  int first = 0;  // the side's first palette row
  row_owner table[7];
  std::map<int, std::array<int, 7>> row_map;  // a fighter's rows: where each went
  bool unmatched = false;
  // Side 0 has rows 1 to 7 and side 1 rows 8 to 14; headers that use other rows, or no row, are
  // left alone.
  bool in_range(const header& h) const { return h.uses_row && h.row >= first && h.row < first + 7; }
};

// Palette rows: the giver's own, then copies of the others'.
random_fighters::palette_plan random_fighters::plan_palette_rows(int side, const int32_t parts[16],
                                                                 const int group_fighter[7], int giver) const {
  // The giver's rows are fixed before any donor asks for one. A donor's row then keeps its number
  // if that is free, else shares a row of equal colours, else takes the first free one.
  palette_plan pp;
  pp.first = side == 0 ? 1 : 8;
  const int first = pp.first;
  auto& table = pp.table;
  // The first two rows belong to the giver even if none of its headers uses them.
  table[0] = {giver, 0};
  table[1] = {giver, 1};
  {
    std::vector<uint32_t> own = table_models(parts[2]);
    if (const uint32_t a = read32(fighter_record(*this, parts[2]) + 0x48)) own.push_back(read32(a));
    for (int k = 0; k < 7; ++k)
      if (group_fighter[k] == giver)
        for (uint32_t m : part_models(giver, k)) own.push_back(m);
    for (uint32_t m : own)
      for (uint32_t w : header_words(*this, m, side)) {
        const header h = read_header(w);
        if (pp.in_range(h)) table[h.row - first] = {giver, h.row - first};
      }
  }
  // A fighter has 7 rows of 96 bytes, 672 in all, compared here as 48 colours of 16 bits.
  auto same_row = [&](int fa, int ra, int fb, int rb) {
    const uint32_t a = 0x1E0000 + 672 * uint32_t(fa) + 96 * uint32_t(ra),
                   b = 0x1E0000 + 672 * uint32_t(fb) + 96 * uint32_t(rb);
    for (uint32_t i = 0; i < 96; i += 2)
      if (palette16(a + i) != palette16(b + i)) return false;
    return true;
  };
  for (int k = 0; k < 7; ++k) {
    const int gf = group_fighter[k];
    // Compared without the modulo 13 used for cells, because palettes are stored per fighter
    // number: 3 and 16 have separate ones.
    if (gf == giver) continue;
    // try_emplace keeps the existing map when a fighter gives several groups, so rows settled for
    // an earlier group stay as they are.
    auto& map = pp.row_map.try_emplace(gf, std::array<int, 7>{-1, -1, -1, -1, -1, -1, -1}).first->second;
    for (uint32_t m : part_models(gf, k))
      for (uint32_t w : header_words(*this, m, side)) {
        const header h = read_header(w);
        if (!pp.in_range(h)) continue;
        const int r = h.row - first;
        if (map[r] >= 0) continue;
        if (table[r].fighter < 0) {
          table[r] = {gf, r};
          map[r] = r;
          continue;
        }
        int use = -1;
        for (int t = 0; t < 7 && use < 0; ++t)
          if (table[t].fighter >= 0 && same_row(table[t].fighter, table[t].palette, gf, r)) use = t;
        for (int t = 0; t < 7 && use < 0; ++t)
          if (table[t].fighter < 0) {
            table[t] = {gf, r};
            use = t;
          }
        // With all seven rows taken and none equal, the header keeps its own row number and shows
        // that row's colours; the flag is just for the log.
        if (use < 0) {
          use = r;
          pp.unmatched = true;
        }
        map[r] = use;
      }
  }
  return pp;
}

// Header words: foreign textures pointed at their moved places and at the
// palette rows their copies went to; only words that differ are kept.
void random_fighters::rewrite_headers(int slot, int side, const int32_t parts[16], const int group_fighter[7], int head,
                                      int giver, uint32_t n, const std::vector<foreign_rect>& foreign,
                                      const palette_plan& pp) {
  texture_record& rec = texture_side[side];
  const int first = pp.first;
  static const char* texlog = std::getenv("ZK2_TEXLOG");
  FILE* log = texlog ? std::fopen(texlog, "a") : nullptr;
  if (log) {
    std::fprintf(log, "BUILD %d side %d head %d giver %d n %u\n", slot, side, head, giver, unsigned(n));
    for (uint32_t m : table_models(parts[2]))
      for (uint32_t w : header_words(*this, m, side)) {
        const header h = read_header(w);
        std::fprintf(log, "HEAD %d %x %x %04x %04x %04x %04x\n", side, unsigned(m), unsigned(w), h.w[0], h.w[2], h.w[1],
                     h.w[3]);
      }
  }
  // Compares with the word as it was before any rewrite, so an entry is kept whenever the planned
  // value differs from the original, even if the ROM holds that value now.
  auto unpatched = [&](uint32_t word) {
    const auto kept = word_rewrites.find(word);
    return kept != word_rewrites.end() ? kept->second : texture_word(word);
  };
  for (int k = 0; k < 7; ++k) {
    const int gf = group_fighter[k];
    // Such a group has its textures and palette rows in place already.
    if (gf == giver && gf % 13 == head) continue;
    const auto map = pp.row_map.find(gf);
    for (uint32_t m : part_models(gf, k))
      for (uint32_t w : header_words(*this, m, side)) {
        const header h = read_header(w);
        uint16_t w2 = h.w[2], w3 = h.w[3];
        for (const foreign_rect& f : foreign) {
          if (!f.placed || f.donor != gf % 13 || f.donor == head || (f.dx == 0 && f.dy == 0)) continue;
          // A header lying inside a merged rectangle moves by the rectangle's offset, which keeps
          // textures that share texels aligned.
          if (h.x >= f.x && h.y >= f.y && h.x + h.width <= f.x + f.w && h.y + h.height <= f.y + f.h) {
            // From x = 64, y = 96 with dx = 256, dy = -32 the column is 10 and the row 2, giving
            // 0x8A; the top five bits are kept.
            w2 = uint16_t((((h.x + f.dx) / 32) & 0x3F) | (h.w[2] & 0xF800) | ((((h.y + f.dy) / 32) & 0x1F) << 6));
            break;
          }
        }
        // On side 1, row 10 has index 2; if the map sends it to index 4, the new row is 12 and the
        // upper bits become 0x300.
        if (pp.in_range(h) && map != pp.row_map.end() && map->second[h.row - first] >= 0)
          w3 = uint16_t(((map->second[h.row - first] + first) << 6) | (h.w[3] & 0x3F));
        if (w2 != unpatched(w + 2)) rec.words[w + 2] = w2;
        if (w3 != unpatched(w + 3)) rec.words[w + 3] = w3;
        if (log)
          std::fprintf(log, "HDR %d %d %d %x %x %04x %04x %04x %04x %04x\n", side, gf, k, unsigned(m), unsigned(w),
                       h.w[0], h.w[2], w2, h.w[3], w3);
      }
  }
  if (log) std::fclose(log);
}

void random_fighters::build_textures(int slot, const plan& p, int side, const int32_t parts[16], int giver,
                                     uint32_t n) {
  // Comes before the clear below, while rec.words still holds the previous build's words.
  set_rewrites(side, false);
  texture_record& rec = texture_side[side];
  rec.words.clear();
  rec.slot = slot;
  const int head = p.head;
  std::vector<uint8_t> owner(size_t(rows * columns), free_cell);
  int group_fighter[7];
  for (int k = 0; k < 7; ++k) group_fighter[k] = parts[group_parts(k)[0]];

  // The head claims its cells first, so the donors' textures have to fit around them.
  mark_head_cells(*this, owner, parts, group_fighter, head);
  std::vector<foreign_rect> foreign = foreign_textures(*this, group_fighter, head);
  int moved = 0, no_room = 0;
  place_foreign(owner, foreign, moved, no_room);
  rec.cells = sheet_cells(owner, foreign, head);

  rec.applied = false;
  // Must be set before texture_set_now, which falls back on it.
  rec.texture_set = read32(fighter_record(*this, parts[2]) + 0x30);
  texture_set_now(slot, side);

  const palette_plan pp = plan_palette_rows(side, parts, group_fighter, giver);
  // Rows of the giver need no copy; each row given to another fighter gets that fighter's palette.
  for (int k = 0; k < 7; ++k)
    if (pp.table[k].fighter >= 0 && pp.table[k].fighter != giver)
      flat_copy(n, k, pp.table[k].fighter, pp.table[k].palette);

  rewrite_headers(slot, side, parts, group_fighter, head, giver, n, foreign, pp);
  if (random_log_on()) {
    std::fprintf(stderr,
                 "TEXTURES %d side %d: %zu textures of others' (%d moved, %d with no room), %zu headers changed, rows",
                 slot, side, foreign.size(), moved, no_room, rec.words.size());
    for (const palette_plan::row_owner& r : pp.table) std::fprintf(stderr, " %d.%d", r.fighter, r.palette);
    std::fprintf(stderr, "%s\n", pp.unmatched ? " (some rows unmatched)" : "");
  }
}
