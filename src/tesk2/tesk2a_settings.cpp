// The game's settings block in backup RAM (coins, rounds, ring size, a few
// switches; two CRC-16s), the per-frame fight cheats on work RAM, and the
// guarded patches of the program and data ROMs. Every patch checks a CRC-32
// of the stretch around it first; the known values come from the set
// description, so a different copy of the game is left alone.
#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "base/helpers.h"
#include "tesk2/tesk2a.h"

namespace {

// CRC A ends at crc_a_last and its start is searched for, while CRC B covers the 29 bytes from
// 0x3340 to 0x335C inclusive. The coin byte lies under A and the assignment rows, width and
// extents lie under B, so a change to one group needs only its own CRC redone.
constexpr uint32_t crc_a_at = 0x3300, crc_b_at = 0x3302, title_at = 0x3308, coin_at = 0x3324;
constexpr uint32_t crc_a_last = 0x332E, crc_b_first = 0x3340, crc_b_last = 0x335C;
constexpr uint32_t width_at = 0x334F, flags_at = 0x3351, extent1_at = 0x3352, extent2_at = 0x3354;
constexpr size_t block_min = 0x3330, rows_min = crc_b_last + 1;

// The checked stretch runs from 0xA834 up to 0xA9A4 and includes the patched word at 0xA950, so
// the CRC stops matching once the patch is in.
constexpr uint32_t warning_at = 0xA950, warning_check = 0xA834, warning_check_len = 368;
constexpr uint32_t warning_game = 0x59795E07, warning_short = 0x5C781E01;
constexpr uint32_t table_at = 0x33E4C, copy_at = 0x1FFF00, table_len = 11;
// Each site is three consecutive 32-bit words, with the table address in the middle one at site +
// 4. The list must stay in ascending order, because set_secret_character takes the first and last
// changed entries as the ends of its range.
constexpr uint32_t sites[12] = {0x3213C, 0x322B4, 0x32508, 0x32680, 0x32800, 0x3297C,
                                0x32B30, 0x32CF4, 0x32E6C, 0x32FEC, 0x33168, 0x3331C};
constexpr uint32_t record_at = 0xA6B96A, record_len = 80;
constexpr uint32_t text_at = 0x1E0BD, text_len = 8, text_check = 0x1E09C, text_check_len = 42;

// The values that set_assignment stores together for one ring choice; the array index is the value
// of the ring_size row.
struct ring_size {
  uint8_t metres;
  uint16_t extent1, extent2;
};
constexpr ring_size ring_sizes[4] = {{16, 176, 220}, {15, 160, 200}, {14, 144, 180}, {13, 128, 160}};

// Number rows use lo and hi to clamp the byte at that address. Bit rows use bit and when_set, and
// lo and hi only limit the value to 0 or 1.
struct row_info {
  uint32_t at;
  bool number;
  int lo, hi;     // numbers
  uint8_t bit;    // bit rows
  bool when_set;  // bit rows: reads 1 when the bit is set
};
// Indexed by the integer value of game_assignment, so the order must follow that enum. With a
// flags byte of 0x41 the four bit rows read 0, 1, 1, 0: bits 0x01 and 0x02 read 1 when clear, 0x40
// and 0x20 when set.
constexpr row_info rows[7] = {
    {0x3340, true, 1, 5, 0, false},       {0x3341, true, 2, 5, 0, false},       {0x3342, true, 0, 3, 0, false},
    {flags_at, false, 0, 1, 0x01, false}, {flags_at, false, 0, 1, 0x02, false}, {flags_at, false, 0, 1, 0x40, true},
    {flags_at, false, 0, 1, 0x20, true},
};

// Neither this nor put16 and put32 check bounds, so callers test the size of the vector first.
uint16_t le16(const std::vector<uint8_t>& v, uint32_t at) { return uint16_t(v[at] | (v[at + 1] << 8)); }
void put16(std::vector<uint8_t>& v, uint32_t at, uint16_t x) {
  v[at] = uint8_t(x);
  v[at + 1] = uint8_t(x >> 8);
}
void put32(std::vector<uint8_t>& v, uint32_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}

uint32_t crc32_of(const uint8_t* p, size_t n) { return uint32_t(crc32(0L, p, uInt(n))); }

// Accepts exactly eight digits with or without a 0x prefix. The prefix comes off before the count,
// so "0x123456" is refused although it is eight characters long.
bool parse_crc(const std::string& t, uint32_t& out) {
  std::string digits = t;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits = digits.substr(2);
  if (digits.size() != 8) return false;
  return set_description::parse_u32("0x" + digits, out);
}

// Has to be the last step after a change between 0x3340 and 0x335C; with a stale CRC,
// read_assignment answers -1 for every row.
void rewrite_crc_b(std::vector<uint8_t>& b) {
  put16(b, crc_b_at, tesk2a::crc16_xmodem(b.data() + crc_b_first, crc_b_last - crc_b_first + 1));
}

// memcpy avoids an unaligned or wrongly typed access through a cast pointer.
float load_float(const std::vector<uint8_t>& w, uint32_t at) {
  float f;
  std::memcpy(&f, w.data() + at, 4);
  return f;
}
void store_float(std::vector<uint8_t>& w, uint32_t at, float f) { std::memcpy(w.data() + at, &f, 4); }

}  // namespace

// ---------------------------------------------------------------- constants

tesk2a::game_constants tesk2a::read_game_constants(const set_description& d, std::string* problems) {
  // Each value is optional: a missing key leaves its have flag alone and adds no message, while a
  // malformed one is reported. The methods that need a value test its flag and refuse to act
  // without it.
  game_constants c;
  // problems may be null; otherwise messages are appended, separated by "; ".
  auto note = [&](const std::string& text) {
    if (problems) *problems += (problems->empty() ? "" : "; ") + text;
  };
  if (const auto* v = d.find("settings_title")) {
    std::vector<uint8_t> b;
    if (set_description::parse_hex(v->text, b) && b.size() == 16) {
      std::memcpy(c.title.data(), b.data(), 16);
      c.have_title = true;
    } else {
      note(d.where(v->line) + ": settings_title needs exactly 16 bytes in hex");
    }
  }
  struct crc_key {
    const char* key;
    bool* have;
    uint32_t* value;
  } crcs[] = {{"warning_crc", &c.have_warning_crc, &c.warning_crc},
              {"slot_table_crc", &c.have_table_crc, &c.table_crc},
              {"free_play_record_crc", &c.have_record_crc, &c.record_crc},
              {"free_play_text_crc", &c.have_text_crc, &c.text_crc}};
  for (auto& k : crcs) {
    const auto* v = d.find(k.key);
    if (!v) continue;
    if (parse_crc(v->text, *k.value))
      *k.have = true;
    else
      note(d.where(v->line) + ": " + k.key + " \"" + set_description::shown(v->text) + "\" isn't 8 hex digits");
  }
  if (const auto* v = d.find("culling_crcs")) {
    std::vector<std::string> words;
    // Splits on spaces and tabs; a run of them gives empty words, which are skipped.
    for (size_t at = 0; at < v->text.size();) {
      const size_t end = v->text.find_first_of(" \t", at);
      const std::string word = v->text.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (!word.empty()) words.push_back(word);
      if (end == std::string::npos) break;
      at = end + 1;
    }
    // Parsed into a temporary so that one bad word leaves all four existing values in place.
    uint32_t given[4] = {};
    bool good = words.size() == 4;
    for (size_t i = 0; good && i < 4; ++i) good = parse_crc(words[i], given[i]);
    if (good)
      std::memcpy(c.culling_crcs, given, sizeof given);
    else
      note(d.where(v->line) + ": culling_crcs needs four CRC-32s of 8 hex digits (the built-in ones are used)");
  }
  if (const auto* t = d.find_table("slot_sites")) {
    bool good = t->rows.size() == 12;
    if (!good) note(d.where(t->line) + ": [slot_sites] needs 12 rows: address first_word last_word");
    // Rows must come in the same order as sites. The first bad row ends the loop, and site_first
    // and site_last may then be partly filled, so they mean nothing unless have_sites is true.
    for (size_t i = 0; good && i < 12; ++i) {
      const auto& r = t->rows[i];
      uint32_t address = 0;
      if (r.fields.size() != 3 || !set_description::parse_u32(r.fields[0], address) || address != sites[i] ||
          !parse_crc(r.fields[1], c.site_first[i]) || !parse_crc(r.fields[2], c.site_last[i])) {
        char want[16];
        std::snprintf(want, sizeof want, "0x%X", sites[i]);
        note(d.where(r.line) + ": a [slot_sites] row is " + want + " and two words of 8 hex digits");
        good = false;
      }
    }
    c.have_sites = good;
  }
  return c;
}

// ---------------------------------------------------------------- settings block

uint16_t tesk2a::crc16_xmodem(const uint8_t* p, size_t n) {
  // Works from the top bit down with a start value of 0. A single byte 0x01 becomes 0x0100,
  // reaches 0x8000 after seven shifts, and the eighth gives 0x1021. Zero bytes at the front don't
  // change the result, and empty input gives 0.
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= uint16_t(p[i] << 8);
    for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
  }
  return crc;
}

// Returns the distance from crc_a_at to the start of the span CRC A covers, or 0 when the block
// isn't valid. set_coin_setting needs that distance to write a matching CRC.
int tesk2a::settings_block_valid(const std::vector<uint8_t>& b, const game_constants& c) {
  if (b.size() < block_min || !c.have_title) return 0;
  if (std::memcmp(b.data() + title_at, c.title.data(), 16) != 0) return 0;
  if (b[0x3306] != 24 || b[0x3307] != 0) return 0;
  const uint16_t stored = le16(b, crc_a_at);
  // Tries starts from 0x331A to 0x3324, the last being the coin byte itself, so the coin setting
  // is inside every candidate span. If leading bytes are zero several starts match and the
  // smallest wins; that does no harm, as those zeros don't affect the CRC.
  for (int k = 26; k <= 36; ++k) {
    const uint32_t from = crc_a_at + uint32_t(k);
    if (crc16_xmodem(b.data() + from, crc_a_last - from + 1) == stored) return k;
  }
  return 0;
}

// Returns -1 for an unknown row, a short block, or a failure of either CRC. A stored number
// outside its range is reported as the nearest limit, so 7 in the 1 to 5 row reads as 5.
int tesk2a::read_assignment(const std::vector<uint8_t>& b, const game_constants& c, game_assignment row) {
  const int n = int(row);
  if (n < 0 || n > 6) return -1;
  if (b.size() < rows_min || settings_block_valid(b, c) == 0) return -1;
  if (crc16_xmodem(b.data() + crc_b_first, crc_b_last - crc_b_first + 1) != le16(b, crc_b_at)) return -1;
  const row_info& r = rows[n];
  if (r.number) return clampi(b[r.at], r.lo, r.hi);
  const bool set = (b[r.at] & r.bit) != 0;
  return set == r.when_set ? 1 : 0;
}

// Gives the raw byte without clamping, or -1 when the block isn't valid, which also makes
// free_play false.
int tesk2a::coin_setting() const {
  if (settings_block_valid(backup_ram, constants) == 0) return -1;
  return backup_ram[coin_at];
}

bool tesk2a::free_play() const { return coin_setting() == 25; }

// False means out of range, no valid block, or a value that is already set; true means backup RAM
// changed.
bool tesk2a::set_coin_setting(int n) {
  if (n < 0 || n > 25) return false;
  // The span has to be found before the coin byte changes, since afterwards the stored CRC no
  // longer matches any start reliably.
  const int k = settings_block_valid(backup_ram, constants);
  if (k == 0 || backup_ram[coin_at] == n) return false;
  backup_ram[coin_at] = uint8_t(n);
  const uint32_t from = crc_a_at + uint32_t(k);
  put16(backup_ram, crc_a_at, crc16_xmodem(backup_ram.data() + from, crc_a_last - from + 1));
  return true;
}

int tesk2a::assignment(game_assignment row) const { return read_assignment(backup_ram, constants, row); }

// Like set_coin_setting, returns true only when something changed. The value is clamped to the
// row's range rather than refused.
bool tesk2a::set_assignment(game_assignment row, int value) {
  const int current = read_assignment(backup_ram, constants, row);
  if (current < 0) return false;
  const row_info& r = rows[int(row)];
  const int v = clampi(value, r.lo, r.hi);
  if (v == current) return false;
  if (r.number) {
    backup_ram[r.at] = uint8_t(v);
  } else {
    // Inverts the reading rule: for a row with when_set false, value 1 clears the bit and value 0
    // sets it.
    const bool set = (v == 1) == r.when_set;
    backup_ram[r.at] = set ? uint8_t(backup_ram[r.at] | r.bit) : uint8_t(backup_ram[r.at] & ~r.bit);
  }
  // The extents follow the chosen size, but a width set through set_ring_width takes precedence
  // over the table's metres.
  if (row == game_assignment::ring_size) {
    const ring_size& s = ring_sizes[v];
    put16(backup_ram, extent1_at, s.extent1);
    put16(backup_ram, extent2_at, s.extent2);
    backup_ram[width_at] = ring_width ? uint8_t(ring_width / 100) : s.metres;
  }
  rewrite_crc_b(backup_ram);
  return true;
}

// Works on whichever block it is given, not just backup_ram, and returns true even if the rounds
// were already right. The limits 2 and 5 repeat those of rows[1] and must change with them.
bool tesk2a::set_vs_rounds_in(std::vector<uint8_t>& b, const game_constants& c, int rounds) {
  if (b.size() < rows_min) return false;
  if (read_assignment(b, c, game_assignment::vs_rounds) < 0) return false;
  b[rows[1].at] = uint8_t(clampi(rounds, 2, 5));
  rewrite_crc_b(b);
  return true;
}

// Widths from 1300 to 1600 are rounded down to a hundred, so 1550 is stored as 15; anything else
// drops the override and brings back the table's metres. ring_width is kept even when this returns
// false, so a later ring size change still uses it.
bool tesk2a::set_ring_width(int width) {
  ring_width = (width >= 1300 && width <= 1600) ? width / 100 * 100 : 0;
  const int index = read_assignment(backup_ram, constants, game_assignment::ring_size);
  if (index < 0) return false;
  const uint8_t want = ring_width ? uint8_t(ring_width / 100) : ring_sizes[index].metres;
  if (backup_ram[width_at] != want) {
    backup_ram[width_at] = want;
    rewrite_crc_b(backup_ram);
  }
  return true;
}

// ---------------------------------------------------------------- fight cheats

void tesk2a::fight_cheats(int infinite_energy, bool one_hit_ko, bool no_time_limit, int ring_cheat, int brevan_bird) {
  // Meant to run repeatedly: each write depends on what RAM holds at that moment. The size test
  // covers the fixed addresses up to the float at 0xA00C; higher ones get their own checks.
  auto& w = work_ram;
  const size_t size = w.size();
  if (size < 0xA010) return;
  auto u16_at = [&](uint32_t at) { return uint16_t(w[at] | (w[at + 1] << 8)); };
  auto u32_at = [&](uint32_t at) {
    uint32_t v;
    std::memcpy(&v, w.data() + at, 4);
    return v;
  };

  // Brevan's bird.
  if (brevan_bird != 0 && w[0x2B] == 9 && size > 89412 && w[0x64] == 7 && w[0x15D40] == 0) {
    if (((w[0x700] & 0x10) && (w[0x701] & 0x17) == 0x17) || brevan_bird == 2 ||
        ((w[0x700] & 0x20) && (w[0x702] & 0x17) == 0x17))
      w[0x15D40] = 2;
  }

  const bool any = infinite_energy != 0 || one_hit_ko || no_time_limit || ring_cheat != 0;
  // A remembered ring value keeps the function going after all cheats are off, as it may still
  // have to be put back.
  if (w[0x2B] != 9 || !(any || ring_is_remembered)) return;

  const uint32_t f1 = u32_at(0x804), f2 = u32_at(0x808);
  // Fighter pointers are addresses based at 0x500000. Each is accepted only if 0x1B0 bytes from it
  // fit in work RAM, which covers the energy at +0x1AC; 0x501000 puts the energy at w[0x11AC]. The
  // 64-bit sum can't wrap.
  auto inside = [&](uint32_t a) { return a >= 0x500000 && uint64_t(a - 0x500000) + 0x1B0 <= size; };
  const bool found = size >= 0x80C && inside(f1) && inside(f2);
  auto energy_of = [&](uint32_t a) { return int16_t(u16_at(a - 0x500000 + 0x1AC)); };
  const uint16_t full = u16_at(0xA0), clock = u16_at(0x28);
  const float ring = load_float(w, 0xA00C);

  // The state only moves up, so each message is printed at most once per reset of cheat_log_state.
  // The pointers aren't valid here, hence the fixed zeros instead of a call to energy_of.
  if (!found && cheat_log_state == 0) {
    std::fprintf(stderr, "cheats: fighters at %06x %06x%s, energy %d %d of %d, clock %d, ring %.2f\n", 0u, 0u,
                 " (not set yet)", 0, 0, 0, 0, 0.0);
    cheat_log_state = 1;
  } else if (found && cheat_log_state < 2) {
    std::fprintf(stderr, "cheats: fighters at %06x %06x%s, energy %d %d of %d, clock %d, ring %.2f\n", f1, f2, "",
                 int(energy_of(f1)), int(energy_of(f2)), int(full), int(clock), double(ring));
    cheat_log_state = 2;
  }

  if (ring_cheat == 1 || ring_cheat == 2) {
    // Only a value that isn't one of the cheat's own is remembered; otherwise the next call, or a
    // switch between modes 1 and 2, would overwrite the game's value. Both constants are exact in
    // a float, so comparing with != is reliable.
    if (ring != 3.25f && ring != 25.0f) {
      ring_remembered = ring;
      ring_is_remembered = true;
    }
    store_float(w, 0xA00C, ring_cheat == 1 ? 3.25f : 25.0f);
  } else if (ring_cheat == 0 && (ring == 3.25f || ring == 25.0f) && ring_is_remembered) {
    store_float(w, 0xA00C, ring_remembered);
  }

  // A clock of 0 is left alone, so time that has already run out isn't given back.
  if (w[0x30] == 9 && no_time_limit && clock >= 1 && clock <= 1919) {
    w[0x28] = uint8_t(1920 & 0xFF);
    w[0x29] = uint8_t(1920 >> 8);
  }

  // The limit of 1 to 1000 keeps an implausible full value from being copied into the fighters.
  if (w[0x30] == 9 && found && (infinite_energy != 0 || one_hit_ko) && full >= 1 && full <= 1000) {
    const uint32_t fighters[2] = {f1, f2};
    for (int p = 0; p < 2; ++p) {
      const uint32_t at = fighters[p] - 0x500000 + 0x1AC;
      // infinite_energy is a bit mask, bit 0 for the first fighter and bit 1 for the second, and
      // it wins over one_hit_ko. With mask 1 and one_hit_ko on, the first is refilled and the
      // second drops to 1. Energy of 1 or less isn't raised by one_hit_ko.
      if (infinite_energy & (1 << p)) {
        w[at] = uint8_t(full);
        w[at + 1] = uint8_t(full >> 8);
      } else if (one_hit_ko && int16_t(u16_at(at)) >= 2) {
        w[at] = 1;
        w[at + 1] = 0;
      }
    }
  }
}

// ---------------------------------------------------------------- patches

uint32_t tesk2a::read_code_word(const std::vector<uint8_t>& rom, uint32_t offset) {
  // Past the end the answer is 0, the same as for a real zero word, so callers that must tell them
  // apart check the size. Widening to 64 bits keeps a large offset from wrapping.
  if (uint64_t(offset) + 4 > rom.size()) return 0;
  return uint32_t(rom[offset]) | uint32_t(rom[offset + 1]) << 8 | uint32_t(rom[offset + 2]) << 16 |
         uint32_t(rom[offset + 3]) << 24;
}

// Call this after the new bytes are in program ROM, with the range that changed. Both listeners
// are optional.
void tesk2a::code_changed(uint32_t address, uint32_t length) {
  if (code_change_tap) code_change_tap(address, length);
  if (native) native->code_changed(address, length);
}

// The cpu and dsp pointers are cleared before the objects are reset, so neither can be left
// dangling. Later calls to code_changed skip native.
void tesk2a::use_interpreter() {
  cpu.runtime = nullptr;
  native.reset();
  vqn_bus_->dsp.native.engine = nullptr;
  dsp_native.reset();
}

// Checks both ranges and the CRC before writing, so a false return means the ROM is untouched.
bool tesk2a::patch_program(uint32_t at, const uint8_t* bytes, size_t length, uint32_t check_at, size_t check_length,
                           uint32_t crc) {
  auto& rom = set.regions[0];
  if (!bytes || uint64_t(at) + length > rom.size() || uint64_t(check_at) + check_length > rom.size()) return false;
  if (crc32_of(rom.data() + check_at, check_length) != crc) return false;
  std::memcpy(rom.data() + at, bytes, length);
  code_changed(at, uint32_t(length));
  return true;
}

// Saves the old bytes in free_play_kept before overwriting them. Whatever is patched through here
// is therefore undone by show_free_play_text and makes hide_free_play_text answer 2.
bool tesk2a::patch_data_rom(uint32_t offset, const uint8_t* bytes, size_t length, uint32_t check_offset,
                            size_t check_length, uint32_t crc) {
  auto& rom = set.regions[1];
  if (!bytes || uint64_t(offset) + length > rom.size() || uint64_t(check_offset) + check_length > rom.size())
    return false;
  if (crc32_of(rom.data() + check_offset, check_length) != crc) return false;
  free_play_kept.push_back({offset, std::vector<uint8_t>(rom.begin() + offset, rom.begin() + offset + length)});
  std::memcpy(rom.data() + offset, bytes, length);
  return true;
}

// Returns how many of the two patches went in; they are independent, and one can fail alone. If
// anything is already kept it returns 2 without trying again.
int tesk2a::hide_free_play_text() {
  if (!free_play_kept.empty()) return 2;
  int done = 0;
  uint8_t record[record_len] = {};
  record[0] = 0x20;
  record[2] = 1;
  record[4] = 2;
  record[8] = 0x11;
  if (constants.have_record_crc &&
      patch_data_rom(record_at, record, record_len, record_at, record_len, constants.record_crc))
    ++done;
  uint8_t spaces[text_len];
  std::memset(spaces, ' ', sizeof spaces);
  if (constants.have_text_crc &&
      patch_data_rom(text_at, spaces, text_len, text_check, text_check_len, constants.text_crc))
    ++done;
  return done;
}

// Emptying the list is what allows hide_free_play_text to patch again.
void tesk2a::show_free_play_text() {
  auto& rom = set.regions[1];
  for (const auto& k : free_play_kept)
    if (uint64_t(k.offset) + k.bytes.size() <= rom.size())
      std::memcpy(rom.data() + k.offset, k.bytes.data(), k.bytes.size());
  free_play_kept.clear();
}

// The size limit is the end of the checked stretch, 0xA834 + 368 = 0xA9A4. A second call returns
// false, since the first has changed the checked bytes.
bool tesk2a::shorten_warning() {
  const auto& rom = set.regions[0];
  if (rom.size() < 0xA9A4 || !constants.have_warning_crc) return false;
  uint8_t word[4];
  for (int i = 0; i < 4; ++i) word[i] = uint8_t(warning_short >> (8 * i));
  return patch_program(warning_at, word, 4, warning_check, warning_check_len, constants.warning_crc);
}

// Needs no CRC: finding warning_short at the address shows that the patch is in place, and
// anything else is left alone.
void tesk2a::restore_warning() {
  auto& rom = set.regions[0];
  if (rom.size() <= 0xA953 || read_code_word(rom, warning_at) != warning_short) return;
  put32(rom, warning_at, warning_game);
  code_changed(warning_at, 4);
}

// Follows the address in the first site only, which is enough because set_secret_character points
// all twelve at the same table. Any other address gives -1.
int tesk2a::select_slot_fighter(int slot) const {
  const auto& rom = set.regions[0];
  if (slot < 0 || slot > 9 || rom.size() <= 0x1FFF0A) return -1;
  const uint32_t table = read_code_word(rom, sites[0] + 4);
  if (table != table_at && table != copy_at) return -1;
  return rom[table + uint32_t(slot)];
}

// Fighter 0 goes back to the game's own table. That table is never modified, so its CRC still
// matches after earlier calls, and the sites may point at either table. All checks come before the
// first write.
bool tesk2a::set_secret_character(int fighter) {
  if (fighter != 0 && fighter != 9 && fighter != 11 && fighter != 12) return false;
  auto& rom = set.regions[0];
  if (rom.size() <= 0x1FFF0A || !constants.have_table_crc || !constants.have_sites) return false;
  if (crc32_of(rom.data() + table_at, table_len) != constants.table_crc) return false;
  for (int i = 0; i < 12; ++i) {
    const uint32_t address = read_code_word(rom, sites[i] + 4);
    if (read_code_word(rom, sites[i]) != constants.site_first[i] ||
        read_code_word(rom, sites[i] + 8) != constants.site_last[i] || (address != table_at && address != copy_at))
      return false;
  }
  uint8_t copy[table_len] = {};
  if (fighter != 0) {
    std::memcpy(copy, rom.data() + table_at, table_len);
    copy[0] = uint8_t(fighter);
  }
  // The copy is filled before any site points to it; for fighter 0 it is zeros. Matching bytes are
  // left alone to avoid a needless code_changed.
  if (std::memcmp(rom.data() + copy_at, copy, table_len) != 0) {
    std::memcpy(rom.data() + copy_at, copy, table_len);
    code_changed(copy_at, table_len);
  }
  const uint32_t target = fighter ? copy_at : table_at;
  uint32_t lowest = 0, highest = 0;
  bool changed = false;
  for (uint32_t site : sites) {
    if (read_code_word(rom, site + 4) == target) continue;
    put32(rom, site + 4, target);
    if (!changed) lowest = site;
    highest = site;
    changed = true;
  }
  // One range covers everything from the first changed site through the address word of the last.
  // If all twelve change, that is 0x3213C up to 0x33324, or 0x11E8 bytes.
  if (changed) code_changed(lowest, highest + 8 - lowest);
  return true;
}
