// The object itself: recognising the program and taking the copies, the
// reading and writing rules, the worn-list parser, and putting everything
// back (`off`, `forget`).
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tesk2/random/decoder.h"
#include "tesk2/random/random_fighters.h"
#include "tesk2/tesk2a.h"

// Checks that the loaded images are the expected program, keeps copies of the parts that are read,
// and logs each change so that it can be undone. `snapshot` must run while the live images are
// unmodified, because both its checks and its copies start from them. After that the `read`
// functions use the copies, the `live` functions the images, and writes pass through `poke8`,
// which stores the first replaced byte in `rewrites`. `off` plays those bytes and the kept texture
// words back and clears what was built, leaving the settings alone. `forget` also drops the
// settings and asks for a new snapshot through `state`.
const random_fighters::rewrite_row random_fighters::instruction_rewrites[12] = {
    {0x142BC, 0x8095E1B0, 0x8095E1B4}, {0x778, 0x02105800, 0x001E0000},   {0x784, 0x316BA014, 0x08000014},
    {0x7AC, 0x02101020, 0x001E6020},   {0x7C4, 0x021011A0, 0x001E61A0},   {0x900, 0x316BA00C, 0x0800000C},
    {0x980, 0x02101000, 0x001E6000},   {0xC2C, 0x8088E1B0, 0x8088E1B4},   {0xC5C, 0x8088E1B0, 0x8088E1B4},
    {0x4775C, 0x8088E1B0, 0x8088E1B4}, {0x47770, 0x8088E1B0, 0x8088E1B4}, {0x6DAEC, 0x596C581F, 0x08155D14},
};

// Start and length pairs feeding one running checksum, so a change to their order, lengths or
// number also changes the value `tables_crc` must hold.
const uint32_t random_fighters::crc_ranges[12][2] = {
    {0x200620C, 0x68}, {0x2006278, 0x28}, {0x1D1FC, 0x34},   {0x61CFC, 0x68}, {0x201E44C, 0x4C}, {0x142B4, 0x10},
    {0x3B388, 0xC},    {0x201CB9C, 0x10}, {0x201CC04, 0x2C}, {0x2CCA8, 4},    {0x2CCB8, 4},      {0x201E044, 0x58},
};

// Starts of the stretches reported with length 8 when code words change: 0x142B8, for example,
// takes in the rewritten word at 0x142BC.
const uint32_t random_fighters::code_ranges[15] = {0x3B38C, 0x2CCA8, 0x2CCB8, 0x142B8, 0x778,   0x780,   0x7A8,  0x7C0,
                                                   0x900,   0x980,   0xC28,   0xC58,   0x47758, 0x47770, 0x6DAE8};

// Words 1 and 3 equal `index_table_at` and must change with it. Word 4 is the instruction that the
// rewrite at 0x6DAEC displaces.
const uint32_t random_fighters::stub[8] = {0x805AF400, 0x001C3900, 0x80633400, 0x001C3900,
                                           0x596C581F, 0x704B408B, 0x7053408C, 0x08EAA2DC};

namespace {

// Reads N bytes little-endian at `at` of `v` when they are all there.
template <int N>
bool get_le(const std::vector<uint8_t>& v, uint64_t at, uint32_t& out) {
  // The 64-bit offset keeps the sum from wrapping for addresses near the top of the 32-bit range.
  // On failure `out` is not touched.
  if (at + N > v.size()) return false;
  uint32_t x = 0;
  for (int i = N - 1; i >= 0; --i) x = (x << 8) | v[size_t(at) + size_t(i)];
  out = x;
  return true;
}

// Tries the program copy first, then the data copy based at 0x2000000. Addresses outside both, or
// a read running past an end, give zero, so a caller cannot tell these from a stored zero.
template <int N>
uint32_t read_rule(const std::vector<uint8_t>& program_copy, const std::vector<uint8_t>& data_copy, uint32_t a) {
  uint32_t v = 0;
  if (get_le<N>(program_copy, a, v)) return v;
  if (a >= 0x2000000 && get_le<N>(data_copy, uint64_t(a) - 0x2000000, v)) return v;
  return 0;
}

template <int N>
uint32_t read_live(const std::vector<uint8_t>* program, const std::vector<uint8_t>* data, uint32_t a) {
  uint32_t v = 0;
  if (a < 0x200000) return get_le<N>(*program, a, v) ? v : 0;
  if (a >= 0x2000000 && get_le<N>(*data, uint64_t(a) - 0x2000000, v)) return v;
  return 0;
}

// Operand words of each worn-list code, and the bytes it expands to.
constexpr uint32_t worn_operands[6] = {0, 8, 15, 2, 5, 16};
// Entry 0 is the closing zero word, the 4 bytes `snapshot` starts each list's size from.
constexpr uint32_t worn_expanded[6] = {4, 148, 124, 12, 16, 48};

bool randlog() {
  static const bool on = std::getenv("ZK2_RANDLOG") != nullptr;
  return on;
}

}  // namespace

uint32_t random_worn_expanded(uint32_t op) { return op < 6 ? worn_expanded[op] : 0; }
uint32_t random_worn_operands(uint32_t op) { return op < 6 ? worn_operands[op] : 0; }
bool random_log_on() { return randlog(); }

// Keeps pointers into the board's regions, so the board must outlive this object and those vectors
// must stay where they are.
random_fighters::random_fighters(tesk2a& b)
    : board(&b), program(&b.set.regions[0]), data(&b.set.regions[1]), textures(&b.set.regions[4]) {
  // The only member array of its kind without an initialiser in the class, so it must be filled
  // here.
  for (int32_t& c : colour_ids) c = -1;
  snapshot();
}

// Defined here because the `unique_ptr` member needs the full type of `tex_decoder`, which the
// header only declares. It puts nothing back into the images; that takes a call to `off`.
random_fighters::~random_fighters() = default;

void tesk2a::random_deleter::operator()(random_fighters* r) const { delete r; }

// ---------------------------------------------------------------- reading

uint8_t random_fighters::read8(uint32_t a) const { return uint8_t(read_rule<1>(program_copy, data_copy, a)); }
uint16_t random_fighters::read16(uint32_t a) const { return uint16_t(read_rule<2>(program_copy, data_copy, a)); }
uint32_t random_fighters::read32(uint32_t a) const { return read_rule<4>(program_copy, data_copy, a); }
float random_fighters::read_float(uint32_t a) const {
  const uint32_t v = read32(a);
  float f;
  // Copies the bits, since reading the integer through a float pointer would be undefined
  // behaviour.
  std::memcpy(&f, &v, 4);
  return f;
}
uint8_t random_fighters::live8(uint32_t a) const { return uint8_t(read_live<1>(program, data, a)); }
uint16_t random_fighters::live16(uint32_t a) const { return uint16_t(read_live<2>(program, data, a)); }
uint32_t random_fighters::live32(uint32_t a) const { return read_live<4>(program, data, a); }

// ---------------------------------------------------------------- writing

void random_fighters::poke8(uint32_t a, uint8_t v) {
  std::vector<uint8_t>* region = a < 0x200000 ? program : data;
  const uint64_t at = a < 0x200000 ? a : uint64_t(a) - 0x2000000;
  // Addresses between the two images belong to neither. For them `at` has wrapped round, so this
  // must return before it is used.
  if (a >= 0x200000 && a < 0x2000000) return;
  if (at >= region->size()) return;
  uint8_t& b = (*region)[size_t(at)];
  // A write that changes nothing is not logged, which keeps `rewrites` to bytes that were really
  // altered.
  if (b == v) return;
  rewrites.emplace(a, b);  // the first recorded value stays
  b = v;
}

void random_fighters::poke16(uint32_t a, uint16_t v) {
  // Low byte first, and through `poke8`, so that each byte is logged for `off`.
  for (int i = 0; i < 2; ++i) poke8(a + uint32_t(i), uint8_t(v >> (8 * i)));
}

void random_fighters::poke32(uint32_t a, uint32_t v) {
  for (int i = 0; i < 4; ++i) poke8(a + uint32_t(i), uint8_t(v >> (8 * i)));
}

void random_fighters::code_changed() {
  if (!board->native) return;
  for (uint32_t a : code_ranges) board->code_changed(a, 8);
}

// ---------------------------------------------------------------- recognition

void random_fighters::snapshot() {
  state = 0;
  available = false;
  worn_max = 0;
  for (auto& m : move_lists) m.clear();
  for (auto& m : move_values) m.clear();
  if (program->size() < 0x200000 || data->size() < 0x20000) return;
  // Only the first 0x80000 bytes are copied and the rest reads as zero. What is later written to
  // the free area is therefore visible through the `live` functions but not through `read32`.
  program_copy.assign(program->begin(), program->begin() + 0x80000);
  program_copy.resize(0x200000, 0);
  data_copy.assign(data->begin(), data->begin() + 0x20000);

  uLong crc = 0;
  for (const auto& r : crc_ranges) {
    const bool in_program = r[0] < 0x200000;
    const std::vector<uint8_t>& v = in_program ? *program : *data;
    const uint64_t at = in_program ? r[0] : uint64_t(r[0]) - 0x2000000;
    if (at + r[1] > v.size()) {
      // A range outside the image sets the checksum to 0, which cannot equal `tables_crc`.
      crc = 0;
      break;
    }
    crc = crc32(crc, v.data() + at, uInt(r[1]));
  }
  bool ok = uint32_t(crc) == tables_crc;
  for (const auto& w : instruction_rewrites) ok = ok && read32(w.address) == w.expected;
  // The free area must be all zero, both ends included, before anything may be built there.
  for (uint32_t a = free_from; ok && a <= free_to; ++a) ok = (*program)[a] == 0;
  // The sizes are tested first because the checks after them read far into the data image.
  ok = ok && data->size() >= 0x2400000 && textures->size() >= 0x1000000;
  ok = ok && live32(0x2300008) == 0x02300420 && live32(0x230000C) == 0x02300C5C;
  ok = ok && read32(0x658D0) == 0x6590C && read32(0x658D4) == 0x6590C;
  ok = ok && read32(0x201E498) == 0 && read32(0x201E4BC) == 0x0201E828 && read32(0x201E4C8) == 0x0201E86A;
  ok = ok && read32(0x6DAE4) == 0x805AE1B1 && read32(0x6DAE8) == 0x806321B1 && read32(0x6DAF0) == 0x704B408B &&
       read32(0x6DAF4) == 0x7053408C;
  for (uint32_t a = 0x2006278; ok && a <= 0x200629C; a += 4) {
    const uint32_t p = read32(a);
    ok = p >= 0x20062A0 && p <= 0x200640C;
  }
  available = ok;
  if (available) {
    std::vector<worn_op> ops;
    for (int s = 0; s < 26 && available; ++s) {
      if (!worn_ops(read32(0x658A4 + 4 * uint32_t(s)), ops)) {
        available = false;
        break;
      }
      uint32_t size = 4;
      // Adds up what each list expands to: operations 1, 4, 4 and 5 give 4 + 148 + 16 + 16 + 48 =
      // 232 bytes. The longest over the 26 slots may not exceed 2048.
      for (const worn_op& o : ops) size += worn_expanded[o.op];
      if (size > worn_max) worn_max = size;
    }
    available = available && worn_max <= 2048;
  }
  for (int k = 0; k < 13; ++k) {
    uint32_t p = read32(0x1D1FC + 4 * uint32_t(k));
    // A record is 7 bytes: 0x0E, a 16-bit key and a 32-bit value, low bytes first. The list ends
    // at the first other lead byte, at the end of the copy or after 200 moves.
    while (uint64_t(p) + 7 <= program_copy.size() && program_copy[p] == 0x0E && move_lists[k].size() < 200) {
      move m;
      m.key = uint16_t(program_copy[p + 1] | program_copy[p + 2] << 8);
      m.value = read32(p + 3);
      move_lists[k].push_back(m);
      // The low byte of the key is the category: bytes 0E 05 02 give key 0x0205 in category 5.
      // Values keep list order, which matters when `make_numeric` compares donors.
      move_values[k][uint8_t(m.key)].push_back(m.value);
      p += 7;
    }
  }
  if (randlog())
    std::fprintf(stderr, "random fighters: tables crc %08x%s\n", unsigned(crc),
                 available ? "" : " (not the program known)");
}

// Walks the list up to its zero word. An unknown code, a bad model, or no zero within 1000
// operations or below 0x80000 fails, leaving in `ops` what was read so far.
bool random_fighters::worn_ops(uint32_t address, std::vector<worn_op>& ops) const {
  ops.clear();
  int32_t model = -1;
  while (uint64_t(address) + 4 <= 0x80000 && ops.size() < 1000) {
    const uint32_t code = read32(address);
    if (code == 0) return true;
    if (code > 5) return false;
    // Operation 4 names a new model unless its first operand is 1; otherwise the last model
    // carries on, as it does for operation 5.
    if (code == 4 && read32(address + 4) != 1) model = int32_t(read32(address + 8));
    // As an unsigned number -1 is above 15, so operation 4 or 5 before any model was named is
    // refused too.
    if ((code == 4 || code == 5) && uint32_t(model) > 15) return false;
    ops.push_back({address, code, code >= 4 ? model : -1});
    address += 4 + 4 * worn_operands[code];
  }
  return false;
}

// ---------------------------------------------------------------- putting back

void random_fighters::set_rewrites(int side, bool on) {
  texture_record& t = texture_side[side];
  // Repeated calls with the same state do nothing.
  if (on == t.words_on) return;
  for (const auto& [word, value] : t.words) {
    uint16_t v = value;
    if (!on) {
      // Switching off takes the value kept in `word_rewrites`, the one `off` also restores;
      // without one, the present word is written again.
      auto kept = word_rewrites.find(word);
      v = kept != word_rewrites.end() ? kept->second : texture_word(word);
    }
    set_word(word, v);
  }
  t.words_on = on;
}

void random_fighters::build_stop() {
  // With nothing built there is no need to wait for the picture.
  if (built_slot[0] < 0 && built_slot[1] < 0 && built_from[0] < 0 && built_from[1] < 0) return;
  board->render_wait();
  tesk2_video& v = *board->video3d;
  v.part_table = {};
  for (int s = 0; s < 2; ++s) {
    v.player_colour[s] = -1;
    v.tint_start[s] = -1;
    built_slot[s] = -1;
    built_from[s] = -1;
  }
}

void random_fighters::off() {
  board->render_wait();
  // Must be read before `rewrites` is cleared. This address is the first instruction rewrite, and
  // its entry shows that code was changed.
  const bool code = rewrites.count(0x142BC) != 0;
  for (const auto& [a, b] : rewrites) {
    std::vector<uint8_t>* region = a < 0x200000 ? program : data;
    const uint64_t at = a < 0x200000 ? a : uint64_t(a) - 0x2000000;
    if (at < region->size()) (*region)[size_t(at)] = b;
  }
  rewrites.clear();
  for (const auto& [word, value] : word_rewrites) board->texture_rom_write(word, value);
  word_rewrites.clear();
  for (texture_record& t : texture_side) t = texture_record{};
  // Comes after the bytes are back, so that whatever reads the code again finds the restored
  // instructions.
  if (code) code_changed();
  base_built = false;
  for (int s = 0; s < 26; ++s) {
    slot_names[s].clear();
    slot_groups[s].clear();
    colour_ids[s] = -1;
  }
  fight_frame = -1;
  build_stop();
  for (int s = 0; s < 2; ++s) {
    select_built[s] = false;
    opponent_slot[s] = -1;
    made[s] = made_pair{};
  }
  board->set_random_names("", "");
}

void random_fighters::forget() {
  // The images are put back first, because the snapshot requested at the end must find them
  // unmodified.
  off();
  active = false;
  mode[0] = mode[1] = place[0] = place[1] = 0;
  opponents = false;
  names.clear();
  name_list.clear();
  plan_state = colour_state = 0;
  seeded = false;
  for (int32_t& h : slot_heads) h = 0;
  rng = 0;
  select_start = 0;
  attract_seen[0] = attract_seen[1] = 0;
  for (int s = 0; s < 2; ++s) select_human[s] = play_human[s] = false;
  from_select = false;
  theme = 0;
  turn = 0;
  no_colour = false;
  state = 1;
}
