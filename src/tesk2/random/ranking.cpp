// Ranking names of made fighters: the game's ranking keeps only a fighter
// number per entry, and made fighters play in slots the game knows as YEMO
// and TALMAK. The board remembers the made fighter's name of each entry set
// with one, and paints the names over the old ones on the ranking screen
// through tile overrides.
#include <cstdio>
#include <cstring>

#include "tesk2/random/random_fighters.h"
#include "tesk2/tesk2a.h"

namespace {

// Recognises and paints names on the ranking screen as letters of six tile codes each. Each frame,
// `ranking_frame` first records in `rank_names` the name behind each new table entry of slots 11
// and 12, keyed by the entry's own bytes. It then searches tile RAM for the two old names, matches
// each one found to a table entry, and collects the replacement tiles. These go into the tile
// layer's substitutions only when they differ from those in place. `ranking_names` and
// `set_ranking_names` turn the remembered names into text and back, so the key format must stay
// the same in both.
struct glyph {
  char letter;
  uint16_t code[6];  // top-left, top-right, middle-left, middle-right, bottom-left, bottom-right
};

// Only characters listed here can be recognised or painted. For others `glyph_of` returns null,
// which leaves a gap when painting and drops the character when names are loaded.
const glyph font[23] = {
    {'.', {0x8315, 0x8315, 0x8315, 0x8315, 0x8341, 0x8342}}, {'A', {0x8300, 0x8301, 0x8307, 0x8308, 0x8310, 0x8310}},
    {'C', {0x8300, 0x8301, 0x830A, 0x830B, 0x8313, 0x8312}}, {'D', {0x8302, 0x8301, 0x830A, 0x830A, 0x8311, 0x8312}},
    {'E', {0x8302, 0x8303, 0x8307, 0x830C, 0x8311, 0x8314}}, {'F', {0x8302, 0x8304, 0x8307, 0x830D, 0x8310, 0x8315}},
    {'G', {0x8300, 0x8305, 0x830E, 0x830F, 0x8313, 0x8316}}, {'H', {0x8306, 0x8306, 0x8307, 0x8308, 0x8310, 0x8310}},
    {'I', {0x8317, 0x8318, 0x831D, 0x831E, 0x8325, 0x8326}}, {'J', {0x8315, 0x8306, 0x831F, 0x830A, 0x8313, 0x8312}},
    {'K', {0x8306, 0x8306, 0x8320, 0x8321, 0x8310, 0x8310}}, {'L', {0x8306, 0x8315, 0x830A, 0x8315, 0x8311, 0x8314}},
    {'M', {0x8319, 0x831A, 0x830A, 0x830A, 0x8310, 0x8310}}, {'N', {0x831B, 0x831C, 0x8322, 0x8323, 0x8310, 0x8310}},
    {'O', {0x8300, 0x8301, 0x830A, 0x830A, 0x8313, 0x8312}}, {'P', {0x8302, 0x8301, 0x8307, 0x8324, 0x8310, 0x8315}},
    {'R', {0x8302, 0x8301, 0x8307, 0x8329, 0x8310, 0x8310}}, {'S', {0x8300, 0x8305, 0x832A, 0x832B, 0x8313, 0x8312}},
    {'T', {0x8327, 0x8328, 0x831D, 0x831E, 0x8331, 0x8332}}, {'U', {0x8306, 0x8306, 0x830A, 0x830A, 0x8313, 0x8312}},
    {'W', {0x8306, 0x8306, 0x830A, 0x830A, 0x8335, 0x8336}}, {'Y', {0x8306, 0x8306, 0x833D, 0x833E, 0x8331, 0x8332}},
    {'Z', {0x8337, 0x8338, 0x833F, 0x8340, 0x8349, 0x834A}},
};
constexpr uint16_t blank = 0x8315;

const glyph* glyph_of(char c) {
  for (const glyph& g : font)
    if (g.letter == c) return &g;
  return nullptr;
}

uint16_t cell_number(int row, int column) { return uint16_t((64 * row + column) & 0x7FFF); }

// The six cells of a letter place, in the font's order.
void place_cells(int row, int column, uint16_t out[6]) {
  // A letter is two columns wide and three rows high: i = 3 gives the next row and the right
  // column.
  for (int i = 0; i < 6; ++i) out[i] = cell_number(row + i / 2, column + i % 2);
}

// The first 11 bytes as 22 hex digits, which take in the initials (bytes 4 to 6) and the fighter
// number (byte 10). Each `snprintf` overwrites the previous terminator, and the last one needs the
// 23rd character.
std::string key_of(const uint8_t* entry) {
  char text[23];
  for (int i = 0; i < 11; ++i) std::snprintf(text + 2 * i, 3, "%02x", entry[i]);
  return std::string(text, 22);
}

}  // namespace

void tesk2a::ranking_frame() {
  // Both tables hold 20 entries of 16 bytes, 0x140 in all, so these sizes are exactly where each
  // table ends.
  if (backup_ram.size() < 0x3240 || work_ram.size() < 0x9C240) return;
  const bool active = random_ && random_->active;
  const uint8_t* tables[2] = {backup_ram.data() + 0x3100, work_ram.data() + 0x9C100};

  if (active)
    for (const uint8_t* t : tables)
      for (int e = 0; e < 20; ++e) {
        const uint8_t* entry = t + 16 * e;
        if (entry[10] != 11 && entry[10] != 12) continue;
        const std::string& name = random_->slot_names[entry[10]];
        if (name.empty()) continue;
        // `emplace` keeps the first name stored for an entry, so a later fighter made in the same
        // slot does not rename older results. The change counter rises only for a new entry.
        if (rank_names.emplace(key_of(entry), name).second) ++rank_changes;
      }

  std::map<uint16_t, uint16_t> painted;
  if (!rank_names.empty() || active) {
    auto letter_at = [&](int row, int column) -> char {
      uint16_t cells[6];
      place_cells(row, column, cells);
      for (const glyph& g : font) {
        bool same = true;
        for (int i = 0; i < 6 && same; ++i) same = tile_ram[cells[i]] == g.code[i];
        if (same) return g.letter;
      }
      return 0;
    };
    auto spells = [&](int row, int column, const char* word) {
      for (int i = 0; word[i]; ++i)
        if (letter_at(row, column + 2 * i) != word[i]) return false;
      return true;
    };
    // The last row is 61 because a letter reaches two rows further down, to 63.
    for (int b = 0; b <= 61; ++b)
      for (int k = 0; k <= 55;) {
        int fighter = 0, width = 0;
        if (spells(b, k, "TALMAK"))
          fighter = 12, width = 6;
        else if (spells(b, k, "YEMO"))
          fighter = 11, width = 4;
        if (!fighter) {
          ++k;
          continue;
        }
        char initials[3] = {0, 0, 0};
        // The initials are read from ten columns left of the name, one letter every two columns: a
        // name at column 20 has them at 10, 12 and 14. A letter not recognised stays 0 and matches
        // anything.
        if (k >= 10)
          for (int i = 0; i < 3; ++i) initials[i] = letter_at(b, k - 10 + 2 * i);
        std::string name;
        for (int t = 0; t < 2 && name.empty(); ++t) {
          const uint8_t* table = tables[1 - t];  // work RAM first
          for (int e = 0; e < 20 && name.empty(); ++e) {
            const uint8_t* entry = table + 16 * e;
            if (entry[10] != fighter) continue;
            bool match = true;
            for (int i = 0; i < 3; ++i) match = match && (initials[i] == 0 || entry[4 + i] == uint8_t(initials[i]));
            if (!match) continue;
            const auto found = rank_names.find(key_of(entry));
            if (found != rank_names.end()) name = found->second;
          }
        }
        // No remembered name fits, so the name the slot holds now is used.
        if (name.empty() && active) name = random_->slot_names[fighter];
        if (!name.empty())
          for (int o = 0; o < 10; ++o) {
            const glyph* g = o < int(name.size()) ? glyph_of(name[size_t(o)]) : nullptr;
            // Places inside the old word are blanked when the new name has no letter there; places
            // beyond it are left alone. A three-letter name over YEMO paints three letters and one
            // blank.
            if (o >= width && !g) continue;
            uint16_t cells[6];
            place_cells(b, k + 2 * o, cells);
            for (int i = 0; i < 6; ++i)
              if (k + 2 * o + i % 2 < 62) painted[cells[i]] = g ? g->code[i] : blank;
          }
        k += 2 * width;
      }
  }

  auto& overrides = pic->tile.substitutions;
  if (painted.empty() && !rank_overlay_on) return;
  // A picture may still be drawing from the substitutions, so it must finish before they change.
  render_wait();
  rank_overlay_on = !painted.empty();
  if (painted == overrides) return;
  // The old cells are marked as well as the new ones, so that a cell leaving the overlay is
  // redrawn with its own tile. This must come before the swap, while both sets are known.
  for (const auto& [cell, code] : overrides)
    if (cell < 0x4000) pic->tile.mark_tile(cell);
  for (const auto& [cell, code] : painted)
    if (cell < 0x4000) pic->tile.mark_tile(cell);
  overrides.swap(painted);
}

std::string tesk2a::ranking_names() const {
  std::string out;
  for (const auto& [key, name] : rank_names) out += key + " " + name + "\n";
  return out;
}

void tesk2a::set_ranking_names(const std::string& text) {
  rank_names.clear();
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    // A line needs 22 key characters, a space and at least one letter, 24 in all; others are
    // skipped.
    if (line.size() < 24 || line.find(' ') != 22) continue;
    std::string name;
    // Stops at ten letters, the number of places `ranking_frame` paints.
    for (size_t i = 23; i < line.size() && name.size() < 10; ++i)
      if (glyph_of(line[i])) name.push_back(line[i]);
    if (!name.empty()) rank_names[line.substr(0, 22)] = name;
  }
  ++rank_changes;
}
