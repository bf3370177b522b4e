// The random fighters' section of the board's save state ("ZK2R"): the
// areas of the game images made fighters are written into, then a fixed
// 336-byte record of the object's state. Sections come from other machines
// (rollback peers, spectating), so every field is bounded and every game
// pointer the section would put back must be the game's own or one of ours
// before anything is applied.
#include <cstring>

#include "tesk2/random/random_fighters.h"
#include "tesk2/tesk2a.h"

// Handles one section in three stages, so that a bad one changes none of the fighters' saved
// fields. Reading parses the bytes into a separate image with bounded values, the fit check
// compares that image's pointers with the unmodified game, and the last stage rebuilds fighters,
// copies the areas and sets the fields. Writing and reading share this table and a set of
// hand-kept record offsets, so both sides must change together. The fit check picks areas by their
// index here, so the order of the rows matters too.
const uint32_t random_fighters::section_areas[6][2] = {
    {0x1C0000, 0x3EF00}, {0x200620C, 0x68}, {0x20062A0, 0x1A0}, {0x1D1FC, 0x34}, {0x61CFC, 0x68}, {0x658A4, 0x68},
};

namespace {

constexpr char magic[4] = {'Z', 'K', '2', 'R'};

uint32_t le32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

}  // namespace

// The length is the same whatever the state: 4 + 258572 + 336 = 258912 bytes.
void random_fighters::save(t2::StateWriter& w) {
  w.bytes(magic, 4);
  for (const auto& area : section_areas) {
    const bool in_program = area[0] < 0x200000;
    const std::vector<uint8_t>& region = in_program ? *program : *data;
    // Program addresses index their image directly, while data addresses start at 0x2000000, so
    // 0x200620C becomes offset 0x620C.
    const uint64_t at = in_program ? area[0] : uint64_t(area[0]) - 0x2000000;
    if (at + area[1] <= region.size()) {
      w.bytes(region.data() + at, area[1]);
    } else {
      // A region too short for the area still contributes its full length, as zeros, because the
      // reader expects fixed sizes.
      const std::vector<uint8_t> zeros(area[1], 0);
      w.bytes(zeros.data(), zeros.size());
    }
  }
  // The fields tile the record without a gap; colour_ids ends it at 0xE8 + 104 = 0x150, which is
  // 336.
  uint8_t r[record_bytes] = {};
  auto at = [&](size_t o, uint32_t v) { put32(r + o, v); };
  for (int s = 0; s < 2; ++s) {
    at(0x00 + 4 * s, uint32_t(mode[s]));
    at(0x08 + 4 * s, uint32_t(place[s]));
    at(0x14 + 4 * s, select_built[s]);
    at(0x1C + 4 * s, uint32_t(opponent_slot[s]));
    at(0x24 + 4 * s, select_human[s]);
    at(0x2C + 4 * s, play_human[s]);
    // Number and colour alternate in steps of 8, so the second pair sits at 0xB4 and 0xB8.
    at(0xAC + 8 * s, uint32_t(made[s].number));
    at(0xB0 + 8 * s, made[s].colour);
    at(0xBC + 4 * s, uint32_t(texture_side[s].slot));
    at(0xC4 + 4 * s, texture_side[s].applied);
    at(0xCC + 4 * s, texture_side[s].deferred);
    at(0xD4 + 4 * s, texture_side[s].texture_set);
    at(0xE0 + 4 * s, attract_seen[s]);
  }
  at(0x10, opponents);
  at(0x34, from_select);
  for (int i = 0; i < 26; ++i) {
    at(0x38 + 4 * size_t(i), uint32_t(slot_heads[i]));
    at(0xE8 + 4 * size_t(i), uint32_t(colour_ids[i]));
  }
  at(0xA0, seeded);
  at(0xA4, plan_state);
  at(0xA8, colour_state);
  at(0xDC, select_start);
  w.bytes(r, sizeof r);
}

// Fills out without touching the object. After a false return, out may be partly filled or hold
// values out of range and must be dropped.
bool random_fighters::read_section(t2::StateReader& r, section_image& out) {
  r.field = "random fighters";
  uint8_t m[4];
  if (!r.bytes(m, 4)) return false;
  for (int i = 0; i < 6; ++i) {
    // Sizes come from the table, not from the stream, so the input cannot choose how much is
    // allocated.
    out.areas[i].resize(section_areas[i][1]);
    if (!r.bytes(out.areas[i].data(), out.areas[i].size())) return false;
  }
  uint8_t rec[record_bytes];
  if (!r.bytes(rec, sizeof rec)) return false;
  // Checked after the whole section has been read, so a wrong tag still consumes the full length.
  if (std::memcmp(m, magic, 4) != 0) {
    r.fail("random fighters (no \"ZK2R\")");
    return false;
  }
  // The helpers below clear ok but still return the value, so one test at the end covers the whole
  // record.
  bool ok = true;
  auto i32 = [&](size_t o) { return int32_t(le32(rec + o)); };
  auto flag = [&](size_t o) {
    const uint32_t v = le32(rec + o);
    ok = ok && v <= 1;
    return v != 0;
  };
  auto ranged = [&](size_t o, int32_t lo, int32_t hi) {
    const int32_t v = i32(o);
    ok = ok && v >= lo && v <= hi;
    return v;
  };
  for (int s = 0; s < 2; ++s) {
    out.mode[s] = ranged(0x00 + 4 * size_t(s), 0, 2);
    out.place[s] = i32(0x08 + 4 * size_t(s));
    out.select_built[s] = flag(0x14 + 4 * size_t(s));
    out.opponent_slot[s] = ranged(0x1C + 4 * size_t(s), -1, 25);
    out.select_human[s] = flag(0x24 + 4 * size_t(s));
    out.play_human[s] = flag(0x2C + 4 * size_t(s));
    // The number's upper limit depends on the name list, so section_fits checks it instead.
    out.made[s] = {i32(0xAC + 8 * size_t(s)), le32(rec + 0xB0 + 8 * size_t(s))};
    out.texture_slot[s] = ranged(0xBC + 4 * size_t(s), -1, 25);
    out.applied[s] = flag(0xC4 + 4 * size_t(s));
    out.deferred[s] = flag(0xCC + 4 * size_t(s));
    out.texture_set[s] = le32(rec + 0xD4 + 4 * size_t(s));
    out.attract_seen[s] = le32(rec + 0xE0 + 4 * size_t(s));
  }
  out.opponents = flag(0x10);
  out.from_select = flag(0x34);
  for (int i = 0; i < 26; ++i) {
    out.slot_heads[i] = ranged(0x38 + 4 * size_t(i), -1, 63);
    out.colour_ids[i] = ranged(0xE8 + 4 * size_t(i), -1, 999);
  }
  out.seeded = flag(0xA0);
  out.plan_state = le32(rec + 0xA4);
  out.colour_state = le32(rec + 0xA8);
  out.select_start = le32(rec + 0xDC);
  if (!ok) {
    r.fail("random fighters record");
    return false;
  }
  return true;
}

// Table entries may be the shipped value or an address that one of the 26 slots can have.
bool random_fighters::section_fits(const section_image& s) {
  if (!available) return true;  // nothing of it will be used
  names_table();
  auto pristine = [&](uint32_t a) { return read32(a); };
  auto word = [&](int area, uint32_t i) { return le32(s.areas[area].data() + 4 * i); };
  // Any entry of the table may stand at any index, so swapped or repeated entries pass.
  auto own_table = [&](int area, uint32_t i) {  // a value the same table holds as shipped
    const uint32_t v = word(area, i), base = section_areas[area][0];
    for (uint32_t k = 0; k < section_areas[area][1] / 4; ++k)
      if (pristine(base + 4 * k) == v) return true;
    return false;
  };
  for (uint32_t i = 0; i < 26; ++i) {
    const uint32_t v = word(1, i);
    bool ok = v == pristine(section_areas[1][0] + 4 * i);
    // For k = 11 the two accepted addresses are 0x1C0370 and 0x1CF000.
    for (uint32_t k = 0; k < 26 && !ok; ++k) ok = v == 0x1C0000 + 80 * k || v == 0x1C4000 + 0x1000 * k;
    if (!ok) return false;
  }
  for (uint32_t i = 0; i < section_areas[2][1] / 4; ++i)
    if (!own_table(2, i)) return false;
  for (uint32_t i = 0; i < 13; ++i) {
    const uint32_t v = word(3, i);
    bool ok = v == pristine(section_areas[3][0] + 4 * i);
    for (uint32_t k = 0; k < 26 && !ok; ++k) ok = v == 0x1C4500 + 0x1000 * k;
    if (!ok) return false;
  }
  for (uint32_t i = 0; i < 26; ++i)
    if (!own_table(4, i)) return false;
  for (uint32_t i = 0; i < 26; ++i) {
    const uint32_t v = word(5, i);
    // 0x6590C is the address just past this table: 0x658A4 + 0x68.
    bool ok = v == pristine(section_areas[5][0] + 4 * i) || v == 0x6590C;
    for (uint32_t k = 0; k < 26 && !ok; ++k) ok = v == 0x1EC000 + 2048 * k;
    if (!ok) return false;
  }
  // Numbers count from 1, with 0 for no made fighter, so the list's size itself is allowed.
  for (const made_pair& m : s.made)
    if (m.number < 0 || uint32_t(m.number) > name_list.size()) return false;
  return true;
}

// Expects an image that passed both checks. Builds come first, then the areas, then the plain
// fields, because each later step overwrites what an earlier one left behind.
void random_fighters::load_section(const section_image& s) {
  if (!available) return;
  board->render_wait();
  names_table();
  if (!base_built) {
    off();
    base_layer();
  }
  active = true;
  for (int k = 0; k < 2; ++k) {
    const int slot = 11 + k;
    const made_pair& m = s.made[k];
    // The section carries no texture words or cell maps, so a side whose pair differs has to be
    // built again; an equal pair keeps what it has.
    if (m.number == made[k].number && m.colour == made[k].colour) continue;
    if (m.number != 0) {
      // Set just for this build; the section's own colour_state replaces it at the end.
      colour_state = m.colour;
      build(slot, make_plan(uint32_t(m.number)), k);
    } else if (!slot_names[slot].empty()) {
      own(slot);
      made[k] = made_pair{};
    }
  }
  for (int i = 0; i < 6; ++i) {
    const uint32_t base = section_areas[i][0], n = section_areas[i][1];
    // Compares blocks of up to 64 bytes and writes just those that differ; a 104-byte area is one
    // block of 64 and one of 40.
    for (uint32_t at = 0; at < n; at += 64) {
      const uint32_t len = n - at < 64 ? n - at : 64;
      bool same = true;
      for (uint32_t b = 0; b < len && same; ++b) same = live8(base + at + b) == s.areas[i][at + b];
      if (same) continue;
      for (uint32_t b = 0; b < len; ++b) poke8(base + at + b, s.areas[i][at + b]);
    }
  }
  // The code the game runs in the free area is ours, never the section's.
  for (uint32_t i = 0; i < 8; ++i) poke32(stub_at + 4 * i, stub[i]);
  // Indices 0 to 10 map to themselves and 11 to 255 all map to 11.
  for (uint32_t k = 0; k < 256; ++k) poke8(index_table_at + k, uint8_t(k < 11 ? k : 11));

  // Must follow the builds, since build_textures sets slot, applied and texture_set itself.
  for (int k = 0; k < 2; ++k) {
    mode[k] = s.mode[k];
    place[k] = s.place[k];
    select_built[k] = s.select_built[k];
    opponent_slot[k] = s.opponent_slot[k];
    select_human[k] = s.select_human[k];
    play_human[k] = s.play_human[k];
    texture_side[k].slot = s.texture_slot[k];
    texture_side[k].applied = s.applied[k];
    texture_side[k].deferred = s.deferred[k];
    texture_side[k].texture_set = s.texture_set[k];
    attract_seen[k] = s.attract_seen[k];
  }
  opponents = s.opponents;
  from_select = s.from_select;
  for (int i = 0; i < 26; ++i) {
    slot_heads[i] = s.slot_heads[i];
    colour_ids[i] = s.colour_ids[i];
  }
  seeded = s.seeded;
  plan_state = s.plan_state;
  colour_state = s.colour_state;
  select_start = s.select_start;
}

bool random_fighters::load(t2::StateReader& r) {
  section_image s;
  if (!read_section(r, s)) return false;
  if (!section_fits(s)) {
    r.fail("random fighters: a game pointer of the section is neither the game's nor ours");
    return false;
  }
  load_section(s);
  return true;
}
