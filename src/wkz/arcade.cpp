/*
 * Reads and edits the arcade settings of two games in their saved memory image, and applies cheats
 * to a running fight by patching work RAM. One table per game drives the settings half: reading
 * and writing walk the same rows, so a choice is known by its row position. An image is accepted
 * only with a matching signature and checksum, and a write ends by resealing it. In the fight
 * half, a layout of addresses is worked out afresh on each call, then the clock, ring and energy
 * values are compared and overwritten.
 */
#include "wkz/arcade.h"

#include <cstring>

#include "wkz/board.h"

namespace wkz {

namespace {

// A row's raw list runs parallel to its choices. The order can be inverted: for ranking and pause
// here, OFF is stored as 1 and ON as 0.
std::vector<arcade_setting> zuvel_table() {
  return {
      {"rounds_cpu", "MATCH COUNT (1P)", {"1", "2", "3", "4", "5"}, 1, 31, 0xFF, {0, 1, 2, 3, 4}},
      {"rounds_vs", "MATCH COUNT (VS)", {"1", "2", "3", "4", "5"}, 1, 36, 0xFF, {0, 1, 2, 3, 4}},
      {"time", "TIME LIMIT", {"30", "60", "90"}, 0, 33, 0xFF, {0, 1, 2}},
      {"difficulty", "DIFFICULTY", {"EASY", "NORMAL", "HARD", "EXPERT"}, 1, 32, 0xFF, {0, 1, 2, 3}},
      {"ranking", "RANKING MODE", {"OFF", "ON"}, 1, 34, 0xFF, {1, 0}},
      {"language", "LANGUAGE", {"JAPAN", "ENGLISH", "SPANISH"}, 1, 35, 0xFF, {0, 1, 2}},
      {"pause", "PAUSE", {"OFF", "ON"}, 0, 37, 0xFF, {1, 0}},
      {"demo_sound", "ADVERTISE SOUND", {"OFF", "ON"}, 1, 27, 0x40, {0x00, 0x40}},
      {"free_play", "COIN/CREDIT SETTING", {"OFF", "ON"}, 0, 20, 0xFF, {0x00, 0x19}},
  };
}

// Masks are narrow here because a byte can hold other bits too. The round counts are stored as the
// number itself, so "3" is raw 3, where the other game stores its index, 2.
std::vector<arcade_setting> pello_table() {
  return {
      {"com_life", "COM LIFE", {"120", "160", "200", "240"}, 1, 30, 0x03, {0, 1, 2, 3}},
      {"vs_life", "VS LIFE", {"120", "160", "200", "240"}, 2, 31, 0x03, {0, 1, 2, 3}},
      {"rounds_cpu", "GAME MATCH (COM)", {"1", "2", "3", "4", "5"}, 1, 32, 0x07, {1, 2, 3, 4, 5}},
      {"rounds_vs", "GAME MATCH (VS)", {"1", "2", "3", "4", "5"}, 1, 33, 0x07, {1, 2, 3, 4, 5}},
      {"ring", "STAGE WIDTH", {"8", "12", "18", "22"}, 2, 34, 0x03, {0, 1, 2, 3}},
      {"difficulty", "ENEMY LEVEL", {"EASY", "NORMAL", "HARD"}, 1, 35, 0x03, {0, 1, 2}},
      {"time", "TIME", {"10", "20", "30", "60"}, 2, 36, 0x07, {0, 1, 2, 3}},
      {"ranking", "RANKING MODE", {"OFF", "ON"}, 0, 37, 0x04, {0x00, 0x04}},
      {"demo_sound", "ADVERTISE SOUND", {"OFF", "ON"}, 1, 27, 0x40, {0x00, 0x40}},
      {"free_play", "COIN/CREDIT SETTING", {"OFF", "ON"}, 0, 20, 0xFF, {0x00, 0x19}},
  };
}

// The row on this byte is special-cased in both settings_read and settings_write, so its mask is
// applied on reading but its raw list is not consulted.
constexpr int FREE_PLAY_BYTE = 20;

// Game RAM seen through WRAM-H only: anything else reads 0 and takes no write.
struct game_ram {
  const std::vector<uint8_t>& m;
  // Accepts 0x06000000 to 0x060FFFFF, cut short at the real size of the buffer.
  static bool inside(uint32_t a, size_t n) { return (a & 0xFFF00000) == 0x06000000 && (a & 0xFFFFF) < n; }
  uint8_t byte(uint32_t a) const { return inside(a, m.size()) ? m[a & 0xFFFFF] : 0; }
  uint16_t half(uint32_t a) const {
    if (!inside(a, m.size()) || !inside(a + 1, m.size())) return 0;
    // Big-endian: the byte at the lower address is the high one.
    return uint16_t((m[a & 0xFFFFF] << 8) | m[(a + 1) & 0xFFFFF]);
  }
  int32_t s16(uint32_t a) const { return int16_t(half(a)); }
  int32_t s32(uint32_t a) const { return int32_t((uint32_t(half(a)) << 16) | half(a + 2)); }
};

// Both bytes must be in range or neither is stored. The board is called after the store, with the
// offset and length.
void put_half(board& b, uint32_t a, uint16_t v) {
  std::vector<uint8_t>& m = b.wram_h;
  if (!game_ram::inside(a, m.size()) || !game_ram::inside(a + 1, m.size())) return;
  m[a & 0xFFFFF] = uint8_t(v >> 8);
  m[(a + 1) & 0xFFFFF] = uint8_t(v);
  b.wram_h_written(a & 0xFFFFF, 2);
}
void put32(board& b, uint32_t a, int32_t v) {
  put_half(b, a, uint16_t(uint32_t(v) >> 16));
  put_half(b, a + 2, uint16_t(v));
}

}  // namespace

// The tables are built on the first call and live until exit, so the returned reference stays
// good. Other games get an empty table.
const std::vector<arcade_setting>& arcade_settings(game g) {
  static const std::vector<arcade_setting> zuvel = zuvel_table();
  static const std::vector<arcade_setting> pello = pello_table();
  static const std::vector<arcade_setting> none;
  switch (g) {
    case game::zkzuvel: return zuvel;
    case game::zkpello: return pello;
    default: return none;
  }
}

int arcade_setting_index(game g, const std::string& key) {
  const auto& t = arcade_settings(g);
  for (size_t i = 0; i < t.size(); ++i)
    if (t[i].key == key) return int(i);
  return -1;
}

// A 32-bit shift register: each byte enters the low 8 bits, which the previous 8 shifts have
// emptied, and the result collects in the top 16.
uint16_t eeprom_checksum(const uint8_t* image) {
  uint32_t r = 0xDEBDEB00;
  auto shift = [&r] {
    const bool out = r & 0x80000000u;
    r <<= 1;
    if (out) r ^= 0x10210000u;
  };
  for (int i = 12; i < 68; ++i) {
    r |= image[i];
    for (int k = 0; k < 8; ++k) shift();
  }
  // Pushes the last byte, by now in bits 8-15, up to the top of the register.
  for (int k = 0; k < 16; ++k) shift();
  return uint16_t(r >> 16);
}

uint16_t eeprom_checksum_by_division(const uint8_t* image) {
  // The bit string 0xDE 0xBD 0xEB, the 56 bytes and 8 zero bits, over
  // x^16 + x^12 + x^5 + 1: the register above leaves the last byte 8 bits
  // short of its end, so the remainder is of the string followed by a zero byte.
  uint8_t bytes[60] = {0xDE, 0xBD, 0xEB};
  std::memcpy(bytes + 3, image + 12, 56);
  uint32_t rem = 0;
  for (uint8_t b : bytes)
    for (int k = 7; k >= 0; --k) {
      rem = (rem << 1) | ((b >> k) & 1);
      if (rem & 0x10000) rem ^= 0x11021;
    }
  return uint16_t(rem);
}

bool settings_valid(const std::vector<uint8_t>& nvram) {
  if (nvram.size() < 128) return false;
  if (std::memcmp(nvram.data(), "VEXO", 4) != 0) return false;
  const uint16_t stored = uint16_t((nvram[8] << 8) | nvram[9]);
  return stored == eeprom_checksum(nvram.data());
}

// Gives one choice index per table row, in table order. False leaves out empty.
bool settings_read(game g, const std::vector<uint8_t>& nvram, std::vector<int32_t>& out) {
  out.clear();
  if (!settings_valid(nvram)) return false;
  for (const arcade_setting& row : arcade_settings(g)) {
    const uint8_t c = nvram[size_t(row.byte)] & row.mask;
    if (row.byte == FREE_PLAY_BYTE) {
      out.push_back(c == 25 ? 1 : 0);
      continue;
    }
    // A raw value that matches no choice falls back to the row's default.
    int32_t v = row.default_choice;
    for (size_t i = 0; i < row.raw.size(); ++i)
      if (row.raw[i] == c) v = int32_t(i);
    out.push_back(v);
  }
  return true;
}

// Must run after any edit to bytes 4-67, or settings_valid will reject the image.
void seal_settings(std::vector<uint8_t>& nvram) {
  if (nvram.size() < 128) return;
  // The copy of bytes 4-63 at 64 first: its first four bytes lie inside the
  // checksummed bytes 12-67. The copy's checksum bytes (68, 69) follow.
  std::memmove(nvram.data() + 64, nvram.data() + 4, 60);
  const uint16_t sum = eeprom_checksum(nvram.data());
  nvram[8] = nvram[68] = uint8_t(sum >> 8);
  nvram[9] = nvram[69] = uint8_t(sum);
}

// A negative value leaves its row as it is. The image and the whole list are checked before the
// first store, so a false return means nothing was changed.
bool settings_write(game g, std::vector<uint8_t>& nvram, const std::vector<int32_t>& values, int byte30) {
  const auto& rows = arcade_settings(g);
  if (!settings_valid(nvram) || values.size() != rows.size()) return false;
  for (size_t i = 0; i < rows.size(); ++i)
    if (values[i] >= int32_t(rows[i].choices.size())) return false;
  for (size_t i = 0; i < rows.size(); ++i) {
    const int32_t v = values[i];
    if (v < 0) continue;
    const arcade_setting& row = rows[i];
    uint8_t& b = nvram[size_t(row.byte)];
    if (row.byte == FREE_PLAY_BYTE) {
      if (v == 1) {
        nvram[20] = 0x19;
        nvram[21] = 0x01;
      } else if (nvram[20] == 25) {
        nvram[18] = 0x01;
        nvram[19] = 0x01;
        nvram[20] = 0x00;
        nvram[21] = 0x00;
      }
      continue;
    }
    // Replaces only the masked bits: with mask 0x40 and raw 0x40, a byte of 0x93 becomes 0xD3.
    b = uint8_t((row.raw[size_t(v)] & row.mask) | (b & ~row.mask));
  }
  if (g == game::zkzuvel && byte30 >= 1) nvram[30] = uint8_t(byte30);
  seal_settings(nvram);
  return true;
}

// Joins two nibbles that straddle a byte boundary: 0x31 and 0xC2 give 0x1C. wram_h must hold at
// least 0x24B bytes.
uint8_t bios_region(const board& b) { return uint8_t(((b.wram_h[0x249] & 0x0F) << 4) | (b.wram_h[0x24A] >> 4)); }

fight_layout fight_layout_of(const board& b) {
  fight_layout f;
  const game_ram ram{b.wram_h};
  if (b.game_id == game::zkpello) {
    f.energy[0] = 0x06062564;
    f.energy[1] = 0x06063664;
    f.max_energy[0] = 0x060995D8;
    f.max_energy[1] = 0x060995DA;
    f.clock = 0x060E0038;
    f.ring = 0x060E0070;
    f.small_limit = 0x00020000;
    f.large = 0x00640000;
    if (ram.byte(0x060E0043) & 0x10)
      f.natural = 0x00040000;
    else
      f.natural = ((ram.byte(0x060E0001) == 2 && ram.byte(0x060E0000) != 3) ? 0x00120000 : ram.s32(0x0605F948)) >> 1;
  } else if (b.game_id == game::zkzuvel) {
    for (int p = 0; p < 2; ++p) {
      // Energy sits inside a structure reached through a pointer in RAM, one per fighter, so its
      // address must be looked up each time. A pointer outside RAM leaves the entry unset.
      const uint32_t ptr = uint32_t(ram.s32(p ? 0x0609EE04 : 0x0609EE00));
      const uint32_t at = ptr + 1260;
      if (game_ram::inside(at, b.wram_h.size()) && game_ram::inside(at + 1, b.wram_h.size())) f.energy[p] = ptr + 1262;
    }
    f.max_energy[0] = 0x0609ED8E;
    f.max_energy[1] = 0x0609ED92;
    f.clock = 0x0609EA2C;
    f.ring = 0x0609EA3C;
    f.small_limit = 0x00038000;
    f.large = 0x00640000;
    if (ram.byte(0x0609EA13) & 0x10)
      f.natural = 0x00020000;
    else if (ram.byte(0x0609EA91) == 9)
      f.natural = 0x00150000;
    else
      f.natural = 0x00070000;
  }
  return f;
}

bool in_fight(const board& b) {
  const game_ram ram{b.wram_h};
  if (b.game_id == game::zkpello) return (ram.byte(0x060E0014) & 1) && ram.byte(0x060E000A) == 0;
  if (b.game_id == game::zkzuvel) return ram.half(0x06074990) == 2 && (ram.byte(0x0609EA11) & 1);
  return false;
}

// Meant to be called repeatedly with the same options object, since kept_clock and last_clock
// carry over from one call to the next.
void fight_cheats(board& b, const cheat_options& o) {
  if (b.game_id != game::zkpello && b.game_id != game::zkzuvel) return;
  const fight_layout f = fight_layout_of(b);
  const game_ram ram{b.wram_h};
  const int32_t e = ram.s32(f.clock);
  // A rising clock means it was set anew, so that becomes the value to hold. This runs before the
  // in_fight test so that a reset outside a fight is noticed too.
  if (e > o.last_clock) o.kept_clock = e;
  o.last_clock = e;
  if (!in_fight(b)) return;

  const int32_t g = ram.s32(f.ring);
  // Half the natural size, capped: 0x00090000 halves to 0x00048000, which the limit 0x00020000
  // cuts down.
  const int32_t small = f.natural / 2 < f.small_limit ? f.natural / 2 : f.small_limit;
  if (o.ring_cheat == 1 || o.ring_cheat == 2) {
    const int32_t target = o.ring_cheat == 1 ? small : f.large;
    if (g != target) put32(b, f.ring, target);
  } else if (g == small || g == f.large) {
    put32(b, f.ring, f.natural);
  }

  // A clock at zero is left alone, so a round that has run out still ends.
  if (o.no_time_limit && e > 0 && e < o.kept_clock) {
    put32(b, f.clock, o.kept_clock);
    // Without this, a clock restored from 97 to 100 and next read as 99 would look like a rise
    // from 97, and the held value would slip to 99.
    o.last_clock = o.kept_clock;
  }

  if (o.infinite_energy == 0 && !o.one_hit_ko) return;
  for (int p = 0; p < 2; ++p) {
    if (f.energy[p] == 0) continue;
    const int32_t m = ram.s16(f.max_energy[p]);
    const int32_t en = ram.s16(f.energy[p]);
    // An implausible maximum means the energy data is not usable now, so the fighter is skipped.
    if (m < 1 || m > 1000) continue;
    // Bit p protects fighter p and takes precedence over one_hit_ko. Energy already at 0 is not
    // refilled, so a knockout stands.
    if (o.infinite_energy & (1u << p)) {
      if (en != m && en > 0) put_half(b, f.energy[p], uint16_t(m));
    } else if (o.one_hit_ko && en >= 2) {
      put_half(b, f.energy[p], 1);
    }
  }
}

}  // namespace wkz
