// Writing a made fighter into the game: the base layer (the per-fighter
// tables copied into the free area once, the game pointed at the copies),
// giving a slot back to the cast, and building a plan into a slot.
#include <cstdio>
#include <cstdlib>

#include "tesk2/random/random_fighters.h"

bool random_log_on();

namespace {

constexpr uint32_t records = 0x200620C, head_tables = 0x2006278, head_words[2] = {0x61CFC, 0x61D30};
constexpr uint32_t move_table = 0x1D1FC, worn_table = 0x658A4, empty_worn = 0x6590C;
constexpr uint32_t voice_words = 0x201E44C, voice_halves = 0x201E498;
constexpr uint32_t first_donor = 0x201CC04, first_donor_copy = 0x1C2800;
constexpr uint32_t torso_halves = 0x201CB9C, torso_copy = 0x1C2900;
constexpr uint32_t donor_tables[2] = {0x201E044, 0x201E070}, donor_copies[2] = {0x1C2A00, 0x1C2A40};
constexpr uint32_t donor_sites[2] = {0x2CCAC, 0x2CCBC};

// The slot of each of the 16 body groups' body part, and their regions.
constexpr int group_region[16] = {3, 3, 8, 5, 6, 7, 5, 6, 7, 4, 2, 1, 0, 2, 1, 0};

// Each table is 13 words, 52 bytes, and k starts at 1, so table 18 begins at 0x1C2374 and ends
// well before first_donor_copy.
uint32_t voice_copy(int k) { return 0x1C2000 + 52 * uint32_t(k - 1); }
// The 13 halves take 26 of the 32 bytes. k is not lowered by one here, so table 1 sits at
// 0x1C3020.
uint32_t voice_half_copy(int k) { return 0x1C3000 + 32 * uint32_t(k); }

bool env_set(const char* name) { return std::getenv(name) != nullptr; }
bool textures_old() {
  static const bool on = env_set("ZK2_TEXTURES_OLD");
  return on;
}
bool giver_is_torso() {
  static const bool on = env_set("ZK2_GIVER");
  return on;
}

}  // namespace

// Fills each copy before pointing the game at it, so that build() and own() can later change a
// single fighter's entry in the free area. Later calls return at once.
void random_fighters::base_layer() {
  if (base_built) return;
  base_built = true;
  for (uint32_t s = 0; s < 26; ++s) {
    const uint32_t r = read32(records + 4 * s), copy = 0x1C0000 + 80 * s, look = 0x1C1000 + 64 * s;
    for (uint32_t i = 0; i < 80; ++i) poke8(copy + i, read8(r + i));
    // Offset 8 of a record points at its 64-byte look, whose first byte is the palette number: the
    // slot itself here, 26 to 28 in build().
    poke32(copy + 8, look);
    for (uint32_t i = 0; i < 64; ++i) poke8(look + i, program_copy[i]);
    poke8(look, uint8_t(s));
    poke32(records + 4 * s, copy);
  }
  for (int k = 1; k <= 18; ++k) {
    const uint32_t p = read32(voice_words + 4 * uint32_t(k));
    if (!p) continue;
    for (uint32_t f = 0; f < 13; ++f) poke32(voice_copy(k) + 4 * f, read32(p + 4 * f));
    poke32(voice_words + 4 * uint32_t(k), voice_copy(k));
  }
  for (int k = 1; k <= 18; ++k) {
    const uint32_t p = read32(voice_halves + 4 * uint32_t(k));
    if (!p) continue;
    // The source is read for entries 0 to 10; entries 11 and 12 get 0, a rule own() and build()
    // repeat.
    for (uint32_t f = 0; f < 13; ++f) poke16(voice_half_copy(k) + 2 * f, f <= 10 ? read16(p + 2 * f) : 0);
    poke32(voice_halves + 4 * uint32_t(k), voice_half_copy(k));
  }
  for (uint32_t f = 0; f < 13; ++f) poke32(first_donor_copy + 4 * f, read32(first_donor + 4 * f));
  poke32(0x3B390, first_donor_copy);
  for (uint32_t m = 0; m < 4; ++m) {
    const uint32_t p = read32(torso_halves + 4 * m);
    for (uint32_t f = 0; f < 13; ++f) poke16(torso_copy + 32 * m + 2 * f, read16(p + 2 * f));
    poke32(torso_halves + 4 * m, torso_copy + 32 * m);
  }
  for (int t = 0; t < 2; ++t) {
    for (uint32_t f = 0; f < 13; ++f) poke32(donor_copies[t] + 4 * f, read32(donor_tables[t] + 4 * f));
    poke32(donor_sites[t], donor_copies[t]);
  }
  for (uint32_t n = 0; n < 26; ++n) {
    // 26 copies come from 25 sources: copies 12 and 13 both take source 12, and copy 25 takes
    // source 24. Numbers 26 and up stay free for the palettes of made fighters.
    const uint32_t i = n <= 12 ? n : n - 1;
    for (uint32_t b = 0; b < 672; b += 2) poke16(0x1E0000 + 672 * n + b, live16(0x2105800 + 672 * i + b));
    for (uint32_t b = 0; b < 768; b += 2) poke16(0x1E6000 + 768 * n + b, live16(0x2101000 + 768 * i + b));
  }
  for (uint32_t i = 0; i < 8; ++i) poke32(stub_at + 4 * i, stub[i]);
  // Maps 0 to 10 to themselves and everything higher to 11, so index 24 gives 11.
  for (uint32_t k = 0; k < 256; ++k) poke8(index_table_at + k, uint8_t(k < 11 ? k : 11));
  for (const rewrite_row& w : instruction_rewrites) poke32(w.address, w.replacement);
  // Has to follow the last poke into instructions, since the stub, the patched sites and the
  // rewrites all change code.
  code_changed();
}

// Undoes build() entry by entry. Tables of 13 are indexed by slot % 13 and tables of 26 by the
// slot itself, so for slots 11 and 12 the entries of 24 and 25 in the larger tables are put back
// too.
void random_fighters::own(int slot) {
  const uint32_t f = uint32_t(slot % 13);
  const bool mirrored = slot == 11 || slot == 12;
  // This is not a no-op: read32 yields the shipped word even after the address has been poked, so
  // the game's own value is written back.
  auto restore32 = [&](uint32_t a) { poke32(a, read32(a)); };
  // The record goes back to the base layer's copy, not the shipped one, so it keeps the look with
  // its own palette number.
  poke32(records + 4 * uint32_t(slot), 0x1C0000 + 80 * uint32_t(slot));
  if (mirrored) poke32(records + 4 * uint32_t(slot + 13), 0x1C0000 + 80 * uint32_t(slot + 13));
  for (uint32_t t = 0; t < 10; ++t) restore32(read32(head_tables + 4 * t) + 4 * f);
  restore32(move_table + 4 * f);
  for (uint32_t h : head_words) restore32(h + 4 * f);
  restore32(worn_table + 4 * uint32_t(slot));
  if (mirrored) restore32(worn_table + 4 * uint32_t(slot + 13));
  for (int k = 1; k <= 18; ++k) {
    if (const uint32_t p = read32(voice_words + 4 * uint32_t(k))) poke32(voice_copy(k) + 4 * f, read32(p + 4 * f));
    if (const uint32_t p = read32(voice_halves + 4 * uint32_t(k)))
      poke16(voice_half_copy(k) + 2 * f, f <= 10 ? read16(p + 2 * f) : 0);
  }
  poke32(first_donor_copy + 4 * f, read32(first_donor + 4 * f));
  for (uint32_t m = 0; m < 4; ++m) poke16(torso_copy + 32 * m + 2 * f, read16(read32(torso_halves + 4 * m) + 2 * f));
  for (int t = 0; t < 2; ++t) poke32(donor_copies[t] + 4 * f, read32(donor_tables[t] + 4 * f));
  for (int s : {slot, slot + 13}) {
    if (s != slot && !mirrored) continue;
    slot_names[s].clear();
    colour_ids[s] = -1;
  }
  slot_groups[slot].clear();
  if (mirrored) made[slot - 11] = made_pair{};  // what the save state says slot 11 or 12 holds
  // A side's rewrites serve the slot it textures, so they are switched off when that slot is given
  // back.
  for (int side = 0; side < 2; ++side)
    if (texture_side[side].slot == slot) {
      set_rewrites(side, false);
      texture_side[side].slot = -1;
    }
}

void random_fighters::build(int slot, const plan& p, int side) {
  const uint32_t f = uint32_t(slot % 13);
  const bool mirrored = slot == 11 || slot == 12;
  // Each slot owns 4 KB; slot 11 has 0x1CF000 to 0x1CFFFF. The 80-byte record is followed by the
  // look, the 832-byte body that ends exactly at T1 (0x100 + 0x340 = 0x440), two tables of 16
  // words, and the move list from 0x500 up.
  const uint32_t A = 0x1C4000 + 0x1000 * uint32_t(slot), L = A + 0x50, B = A + 0x100, T1 = A + 0x440, T2 = A + 0x480,
                 M = A + 0x500;
  // Gives the shipped record, so parts come from the cast even while a donor's slot holds a made
  // fighter.
  auto record = [&](int s) { return read32(records + 4 * uint32_t(s)); };
  // The colour state is noted before colours() draws from it, so starting again from the saved
  // value gives the same colours.
  if (mirrored) made[slot - 11] = {p.number, colour_state};

  const uint32_t rt = record(p.torso);
  for (uint32_t i = 0; i < 80; ++i) poke8(A + i, read8(rt + i));
  const uint32_t body = read32(rt);
  for (uint32_t i = 0; i < 832; ++i) poke8(B + i, read8(body + i));
  poke32(A, B);
  poke32(A + 8, L);
  for (uint32_t i = 0; i < 64; ++i) poke8(L + i, program_copy[i]);

  const uint32_t palette = slot == 11 ? 26 : slot == 12 ? 27 : 28;
  // Adding 13 selects the head's second set: head 3 then takes its colours from palette 16.
  int giver = slot >= 13 || p.head_second ? p.head + 13 : p.head;
  if (giver_is_torso()) giver = p.torso;
  colours(palette, giver);
  const int32_t id = int32_t((((colour_state ^ 0x5BD1E995u) * 0x9E3779B1u) >> 8) % 1000u);
  colour_ids[slot] = id;
  if (mirrored) colour_ids[slot + 13] = id;
  poke8(L, uint8_t(palette));

  int32_t groups[16];
  const int32_t parts[8] = {p.torso, p.arms[0], p.arms[1], p.hands, p.legs[0], p.legs[1], p.legs[2], 0};
  // Group 2 has the placeholder part 7 and gets the head's slot just below. Of the rest, groups 3
  // and 6 follow arms[0], 5 and 8 the hands, and 0, 1 and 9 the torso.
  static const int part_of_group[16] = {0, 0, 7, 1, 2, 3, 1, 2, 3, 0, 4, 5, 6, 4, 5, 6};
  for (int g = 0; g < 16; ++g) groups[g] = parts[part_of_group[g]];
  // Head 9 stays 9 for its models, even where the colour giver above becomes 22.
  groups[2] = p.head != 9 && (slot >= 13 || p.head_second) ? p.head + 13 : p.head;
  groups_of(groups, p.hands, p.torso, slot_groups[slot]);

  // Group g takes entry g of its donor's own tables, so a part keeps its position in the body.
  // Where a donor has no table at 0x34 or 0x44, the entry becomes 0.
  for (uint32_t g = 0; g < 16; ++g) {
    const uint32_t rg = record(groups[g]);
    poke32(B + 4 * g, read32(read32(rg) + 4 * g));
    const uint32_t t1 = read32(rg + 0x34), t2 = read32(rg + 0x44);
    poke32(T1 + 4 * g, t1 ? read32(t1 + 4 * g) : 0);
    poke32(T2 + 4 * g, t2 ? read32(t2 + 4 * g) : 0);
  }
  poke32(A + 0x34, T1);
  poke32(A + 0x44, T2);
  const uint32_t r2 = record(groups[2]);
  poke32(A + 0x14, read32(record(p.donors[0]) + 0x14));
  poke32(A + 0x30, read32(r2 + 0x30));
  if (!textures_old()) {
    const uint32_t hands = read32(record(p.hands));
    // Words 16 to 143 are bytes 0x40 to 0x23F of the hands' body. They replace the torso's, and
    // offset 0x3C then points at the same words inside B.
    for (uint32_t w = 16; w < 144; ++w) poke32(B + 4 * w, read32(hands + 4 * w));
    poke32(A + 0x3C, B + 0x40);
  } else {
    poke32(A + 0x3C, read32(record(p.hands) + 0x3C));
  }
  poke32(A + 0x40, read32(r2 + 0x40));
  poke32(A + 0x48, read32(r2 + 0x48));
  if (!textures_old()) build_textures(slot, p, side, groups, giver, palette);

  poke32(records + 4 * uint32_t(slot), A);
  if (mirrored) poke32(records + 4 * uint32_t(slot + 13), A);
  const uint32_t head = uint32_t(p.head);
  for (uint32_t t = 0; t < 10; ++t) {
    const uint32_t h = read32(head_tables + 4 * t);
    poke32(h + 4 * f, read32(h + 4 * head));
  }
  for (uint32_t h : head_words) poke32(h + 4 * f, read32(h + 4 * head));

  const std::vector<uint32_t> worn = worn_list(groups);
  // A list of fewer than two words falls back to the game's empty list. Otherwise the slot has
  // 2048 bytes, room for 512 words before the next slot's list.
  uint32_t worn_at = empty_worn;
  if (worn.size() >= 2) {
    worn_at = 0x1EC000 + 2048 * uint32_t(slot);
    for (size_t i = 0; i < worn.size(); ++i) poke32(worn_at + 4 * uint32_t(i), worn[i]);
  }
  poke32(worn_table + 4 * uint32_t(slot), worn_at);
  if (mirrored) poke32(worn_table + 4 * uint32_t(slot + 13), worn_at);

  uint32_t at = M;
  for (const key_donor& k : p.keys) {
    const int donor = p.donors[k.donor];
    if (donor < 0 || donor > 12) continue;
    const move* found = nullptr;
    for (const move& m : move_lists[donor])
      if (m.key == k.key) {
        found = &m;
        break;
      }
    // An entry is 7 bytes and the end mark one more, hence the 8. From 0x500 the block holds 402
    // entries: 402 * 7 + 1 = 2815 of 2816 bytes. Keys that do not fit, are not found or have value
    // 0 are skipped.
    if (!found || found->value == 0 || at + 8 > A + 0x1000) continue;
    poke8(at, 0x0E);
    poke16(at + 1, k.key);
    poke32(at + 3, found->value);
    at += 7;
  }
  poke8(at, 0x10);
  poke32(move_table + 4 * f, M);

  const uint32_t voice = uint32_t(p.voice);
  for (int k = 1; k <= 18; ++k) {
    if (const uint32_t s = read32(voice_words + 4 * uint32_t(k))) poke32(voice_copy(k) + 4 * f, read32(s + 4 * voice));
    if (const uint32_t s = read32(voice_halves + 4 * uint32_t(k)))
      poke16(voice_half_copy(k) + 2 * f, voice <= 10 ? read16(s + 2 * voice) : 0);
  }
  // The first donor alone decides these entries, whatever the other donors add to the move list.
  const uint32_t d0 = uint32_t(p.donors[0]);
  poke32(first_donor_copy + 4 * f, read32(first_donor + 4 * d0));
  for (int t = 0; t < 2; ++t) poke32(donor_copies[t] + 4 * f, read32(donor_tables[t] + 4 * d0));
  for (uint32_t m = 0; m < 4; ++m)
    poke16(torso_copy + 32 * m + 2 * f, read16(read32(torso_halves + 4 * m) + 2 * uint32_t(p.torso % 13)));

  slot_names[slot] = p.name;
  if (mirrored) slot_names[slot + 13] = p.name;
  slot_heads[slot] = p.head;

  if (random_log_on()) {
    std::fprintf(stderr,
                 "MADE %d %s: %s+%s+%s head %s voice %s torso %d arms %d/%d hands %d legs %d/%d/%d keys %zu share "
                 "%d%%, moves",
                 slot, p.name.c_str(), cast_name(p.donors[0]), cast_name(p.donors[1]),
                 p.donors[2] < 0 ? "-" : cast_name(p.donors[2]), cast_name(p.head), cast_name(p.voice), p.torso,
                 p.arms[0], p.arms[1], p.hands, p.legs[0], p.legs[1], p.legs[2], p.keys.size(), p.share);
    for (int g : p.group_donor) std::fprintf(stderr, " %d", g);
    std::fprintf(stderr, "\n");
  }
}

void random_fighters::groups_of(const int32_t groups[16], int hands, int torso,
                                std::map<uint32_t, uint8_t>& map) const {
  map.clear();
  // emplace keeps the first region given to a number, so the order below decides: a model found
  // both in a body group and in the hand tables keeps the group's region. Numbers outside 1 to
  // 8191 are dropped.
  auto add = [&](uint32_t number, int region) {
    if (number >= 1 && number <= 8191) map.emplace(number, uint8_t(region));
  };
  auto record = [&](int s) { return read32(records + 4 * uint32_t(s)); };
  for (int g = 0; g < 16; ++g) {
    const uint32_t rg = record(groups[g]);
    for (uint32_t field : {0x00u, 0x34u, 0x44u})
      if (const uint32_t t = read32(rg + field)) add(read32(t + 4 * uint32_t(g)), group_region[g]);
    for (uint32_t m : worn_models(groups[g], {g})) add(m, group_region[g]);
  }
  if (const uint32_t extra = read32(record(torso) + 0x38))
    for (uint32_t i = 0; i < 4; ++i) add(read32(extra + 4 * i), 4);
  const uint32_t r2 = record(groups[2]);
  if (const uint32_t h = read32(r2 + 0x48)) add(read32(h), 8);
  const uint32_t head = uint32_t(groups[2] % 13);
  for (uint32_t t = 0; t < 10; ++t) {
    uint32_t n = read32(read32(head_tables + 4 * t) + 4 * head);
    // A value below 0x2000000 ends the walk, and so does a node that links to itself. The limit of
    // 64 nodes stops longer loops.
    for (int nodes = 0; n >= 0x2000000 && nodes < 64; ++nodes) {
      const uint32_t v = read32(n + 8);
      if (v >= 0x2000000) {
        const uint32_t c = read16(v + 2), x = read32(v + 4);
        if (c != 0 && x >= 0x2000000)
          for (uint32_t i = 0; i < c && i < 64; ++i) {
            // Each byte picks a 16-byte row of x whose first three words are model numbers: byte 2
            // reads x + 32, x + 36 and x + 40.
            const uint32_t b = read8(v + 8 + i);
            for (uint32_t w = 0; w < 3; ++w) add(read32(x + 16 * b + 4 * w), 8);
          }
      }
      const uint32_t next = read32(n + 16);
      if (next == n) break;
      n = next;
    }
  }
  const uint32_t h = read32(record(hands));
  // Two runs of 32 words, both within the bytes 0x40 to 0x23F that build() takes from the hands.
  for (uint32_t a = 64; a <= 188; a += 4) add(read32(h + a), 7);
  for (uint32_t a = 448; a <= 572; a += 4) add(read32(h + a), 7);
}
