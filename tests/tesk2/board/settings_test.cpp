// The game's settings block in backup RAM, the fight cheats and the guarded
// program and data patches, on made-up images whose identifying values come
// from a made-up set description.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "board_fixture.h"
#include "settings_block.h"

using namespace board_test;
using row = tesk2a::game_assignment;

namespace {

// The same sixteen bytes stand here twice: put_settings_block copies the array into the block, and
// description() hands the hex text to the parser. Change both together, or no block counts as
// valid.
const uint8_t title[16] = {'Z', 'O', 'R', 'V', 'A', 'K', '2', ' ', 'T', 'E', 'S', 'T', 0, 1, 2, 3};
const char* title_hex = "5a 4f 52 56 41 4b 32 20 54 45 53 54 00 01 02 03";

// Kept in ascending order: the secret character test expects one reported range that runs from the
// first entry to the last.
constexpr uint32_t sites[12] = {0x3213C, 0x322B4, 0x32508, 0x32680, 0x32800, 0x3297C,
                                0x32B30, 0x32CF4, 0x32E6C, 0x32FEC, 0x33168, 0x3331C};

uint32_t crc(const std::vector<uint8_t>& r, uint32_t at, size_t n) {
  return uint32_t(crc32(0L, r.data() + at, uInt(n)));
}
// Zero-padded to eight digits, so 0x12 becomes 00000012. The constants test below expects a
// four-digit CRC to be refused.
std::string hex8(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08x", v);
  return b;
}
// Copies in the host's byte order, so the expected words assume a little-endian host: bytes 1, 2,
// 3, 4 read as 0x04030201.
uint32_t word_at(const std::vector<uint8_t>& r, uint32_t at) {
  uint32_t v;
  std::memcpy(&v, r.data() + at, 4);
  return v;
}
// Low byte first, the order in which put_settings_block stores both CRCs.
uint16_t u16_at(const std::vector<uint8_t>& r, uint32_t at) { return uint16_t(r[at] | (r[at + 1] << 8)); }

// A program and data ROM with the places the patches look at.
romset::result patch_set() {
  romset::result s = make_set(idle_program(), true);
  auto& p = s.regions[0];
  // The fill covers 0xA834 to 0xA9A3 and so includes the word at 0xA950. That word must be poked
  // after it, or the pattern would overwrite the value that shorten_warning replaces.
  for (uint32_t i = 0; i < 368; ++i) p[0xA834 + i] = uint8_t(i * 7);
  poke32(p, 0xA950, 0x59795E07);
  // The slot table: slot i holds fighter i + 1, so slot 0 gives 1 and slot 9 gives 10.
  for (uint32_t i = 0; i < 11; ++i) p[0x33E4C + i] = uint8_t(i + 1);
  // A site is three words. The middle one is the address of the slot table, which
  // set_secret_character redirects; the outer two differ from site to site and are what the
  // description lists to recognise the place.
  for (int i = 0; i < 12; ++i) {
    poke32(p, sites[i], 0x8C800000u + uint32_t(i));
    poke32(p, sites[i] + 4, 0x33E4C);
    poke32(p, sites[i] + 8, 0x90000000u + uint32_t(i));
  }
  auto& d = s.regions[1];
  for (uint32_t i = 0; i < 80; ++i) d[0xA6B96A + i] = uint8_t(0x40 + i);
  // Letters throughout, so that blanks written by hide_free_play_text show up. The stretch checked
  // later, 0x1E0BD, is 33 bytes into these 42.
  for (uint32_t i = 0; i < 42; ++i) d[0x1E09C + i] = uint8_t('a' + i % 26);
  return s;
}

// The description of patch_set's copy; `spoil` names a key to get a wrong value.
std::string description(const romset::result& s, const std::string& spoil = "") {
  const auto& p = s.regions[0];
  const auto& d = s.regions[1];
  // Flipping the lowest bit gives a well-formed but wrong number, so the description still parses
  // and the mismatch only shows when a patch compares it with the ROM. An empty `spoil` matches no
  // key.
  auto v = [&](const char* key, uint32_t value) {
    return std::string(key) + " = " + hex8(spoil == key ? value ^ 1 : value) + "\n";
  };
  std::string t = "set = zk2\nsettings_title = " + std::string(title_hex) + "\n";
  t += v("warning_crc", crc(p, 0xA834, 368));
  t += v("slot_table_crc", crc(p, 0x33E4C, 11));
  t += v("free_play_record_crc", crc(d, 0xA6B96A, 80));
  t += v("free_play_text_crc", crc(d, 0x1E09C, 42));
  t += "\n[slot_sites]\n";
  for (int i = 0; i < 12; ++i) {
    uint32_t first = 0x8C800000u + uint32_t(i);
    // "site" is not a key, so it is handled here: the listed word for site 7 becomes 0x8C800107
    // while the program keeps 0x8C800007. One wrong site out of twelve must be enough to refuse
    // the patch.
    if (spoil == "site" && i == 7) first ^= 0x100;
    t += "0x" + hex8(sites[i]) + " " + hex8(first) + " " + hex8(0x90000000u + uint32_t(i)) + "\n";
  }
  return t;
}

// Also expects an empty problem list, even for a text that gives just the title: an absent key is
// not a problem, a malformed one is.
tesk2a::game_constants constants_of(const std::string& text) {
  set_description d;
  std::string err;
  EXPECT_TRUE(d.parse(text, "test.set", err)) << err;
  std::string problems;
  auto c = tesk2a::read_game_constants(d, &problems);
  EXPECT_EQ(problems, "");
  return c;
}

// A valid block whose CRC A starts at k.
std::vector<uint8_t> block(int k) {
  // Bytes that put_settings_block leaves alone stay 0xFF. Some of them lie in the rows, so they
  // count towards CRC B.
  std::vector<uint8_t> b(0x4000, 0xFF);
  board_test::put_settings_block(b, title, k);
  return b;
}

struct Settings : ::testing::Test {
  std::unique_ptr<tesk2a> b;
  std::vector<std::pair<uint32_t, uint32_t>> changes;
  void SetUp() override { make(""); }
  // Builds a fresh board, which ends the life of the old one: references into its regions or RAM
  // must not be used after a second call. The description is computed before the set is moved into
  // the board. The backup RAM is filled after power_on, and the tap is set last, so `changes`
  // holds what the test itself causes.
  void make(const std::string& spoil) {
    romset::result s = patch_set();
    std::string err;
    ASSERT_TRUE(s.description.parse(description(s, spoil), "test.set", err)) << err;
    b = std::make_unique<tesk2a>(std::move(s), false);
    b->power_on();
    b->backup_ram = block(26);
    changes.clear();
    b->code_change_tap = [this](uint32_t a, uint32_t n) { changes.push_back({a, n}); };
  }
};

// 0x31C3 is the standard check value of this CRC for "123456789". It starts from 0, so an empty
// input gives 0, and the null pointer is then not read.
TEST(SettingsCrc, Xmodem) {
  const char* text = "123456789";
  EXPECT_EQ(tesk2a::crc16_xmodem(reinterpret_cast<const uint8_t*>(text), 9), 0x31C3);
  EXPECT_EQ(tesk2a::crc16_xmodem(reinterpret_cast<const uint8_t*>("A"), 1), 0x58E5);
  EXPECT_EQ(tesk2a::crc16_xmodem(nullptr, 0), 0);
  const uint8_t ff[2] = {0xFF, 0xFF};
  EXPECT_EQ(tesk2a::crc16_xmodem(ff, 2), 0x1D0F);
}

TEST(SettingsBlock, ValidityAndTheCrcStart) {
  const auto c = constants_of("settings_title = " + std::string(title_hex) + "\n");
  // The result is the offset k that makes CRC A fit, not a plain yes, because later writes must
  // recompute the CRC from the same start. 0 means invalid.
  for (int k : {26, 27, 31, 36}) EXPECT_EQ(tesk2a::settings_block_valid(block(k), c), k);
  auto spoiled = [&](auto change) {
    auto b = block(30);
    change(b);
    return tesk2a::settings_block_valid(b, c);
  };
  // With k = 30, CRC A starts at 0x331E, so neither the title nor the two bytes at 0x3306 is
  // covered by it. These three cases can fail only through their own comparisons.
  EXPECT_EQ(spoiled([](auto& b) { b[0x3310] ^= 1; }), 0) << "title";
  EXPECT_EQ(spoiled([](auto& b) { b[0x3306] = 25; }), 0);
  EXPECT_EQ(spoiled([](auto& b) { b[0x3307] = 1; }), 0);
  EXPECT_EQ(spoiled([](auto& b) { b[0x3320] ^= 0x80; }), 0) << "CRC A";
  // 0x332F bytes still hold the last byte of CRC A's range, 0x332E, yet are refused. 0x3330 bytes
  // are enough although the rows at 0x3340 are cut off, so this check does not involve CRC B.
  EXPECT_EQ(spoiled([](auto& b) { b.resize(0x332F); }), 0) << "too short";
  EXPECT_EQ(spoiled([](auto& b) { b.resize(0x3330); }), 30);
  EXPECT_EQ(tesk2a::settings_block_valid(block(30), tesk2a::game_constants{}), 0) << "no title known";
}

TEST_F(Settings, CoinSettingRewritesCrcAFromTheBlocksOwnStart) {
  b->backup_ram = block(36);  // CRC A over 0x3324..0x332E only
  EXPECT_EQ(b->coin_setting(), 3);
  // Out-of-range coin settings are refused, not clamped as the rows are by set_assignment.
  EXPECT_FALSE(b->set_coin_setting(26));
  EXPECT_FALSE(b->set_coin_setting(-1));
  const auto before = b->backup_ram;
  EXPECT_FALSE(b->set_coin_setting(3)) << "unchanged";
  EXPECT_EQ(b->backup_ram, before);
  EXPECT_TRUE(b->set_coin_setting(7));
  EXPECT_EQ(b->coin_setting(), 7);
  // Eleven bytes, 0x3324 to 0x332E. The coin byte is the very first of them, so a CRC taken from
  // the usual offset 26 would not match this block.
  EXPECT_EQ(u16_at(b->backup_ram, 0x3300), tesk2a::crc16_xmodem(b->backup_ram.data() + 0x3324, 11));
  EXPECT_EQ(tesk2a::settings_block_valid(b->backup_ram, b->constants), 36);
  EXPECT_FALSE(b->free_play());
  EXPECT_TRUE(b->force_free_play());
  EXPECT_TRUE(b->free_play());
  // A broken header makes the setting unreadable, reported as -1, and blocks the write.
  b->backup_ram[0x3306] = 0;
  EXPECT_EQ(b->coin_setting(), -1);
  EXPECT_FALSE(b->set_coin_setting(5));
}

TEST_F(Settings, RowsReadAndWrite) {
  EXPECT_EQ(b->assignment(row::row0), 3);
  EXPECT_EQ(b->assignment(row::vs_rounds), 3);
  EXPECT_EQ(b->assignment(row::ring_size), 1);
  EXPECT_EQ(b->assignment(row::row3), 1) << "bit 0x01 clear reads 1";
  EXPECT_EQ(b->assignment(row::row5), 0) << "bit 0x40 clear reads 0";

  struct change {
    row r;
    int value;
    uint32_t at;
    uint8_t mask, expect;
  };
  // The entries run in order on one block, and each must change something, since set_assignment
  // returns false otherwise. Setting row3 to 1 works only because the entry before set it to 0.
  // The mask singles out one bit of 0x3351, where earlier entries leave theirs set.
  const change changes[] = {
      {row::vs_rounds, 1, 0x3341, 0xFF, 2},  // below the range: the minimum
      {row::vs_rounds, 9, 0x3341, 0xFF, 5}, {row::row0, 0, 0x3340, 0xFF, 1},
      {row::row3, 0, 0x3351, 0x01, 0x01},  // reads 0: the bit is set
      {row::row3, 1, 0x3351, 0x01, 0x00},   {row::row4, 0, 0x3351, 0x02, 0x02},
      {row::row5, 1, 0x3351, 0x40, 0x40},   {row::row6, 1, 0x3351, 0x20, 0x20},
  };
  for (const auto& c : changes) {
    EXPECT_TRUE(b->set_assignment(c.r, c.value)) << int(c.r) << " " << c.value;
    EXPECT_EQ(b->backup_ram[c.at] & c.mask, c.expect) << int(c.r) << " " << c.value;
    // Reading back goes through the CRC B check, so a stale CRC would give -1 here. The ranges are
    // 2 to 5 for vs_rounds, 1 to 5 for row0 and 0 to 1 for the others.
    EXPECT_EQ(b->assignment(c.r), std::clamp(c.value,
                                             c.r == row::vs_rounds ? 2
                                             : c.r == row::row0    ? 1
                                                                   : 0,
                                             c.r == row::vs_rounds || c.r == row::row0 ? 5 : 1))
        << "CRC B rewritten";
  }
  EXPECT_FALSE(b->set_assignment(row::row6, 1)) << "unchanged";
  // The changed byte is not row0's own, but CRC B covers 0x3340 to 0x335C as a whole, so row0
  // becomes unreadable and unwritable too.
  b->backup_ram[0x3345] ^= 1;  // CRC B no longer matches
  EXPECT_EQ(b->assignment(row::row0), -1);
  EXPECT_FALSE(b->set_assignment(row::row0, 2));
}

TEST_F(Settings, RingSizeAndWidth) {
  EXPECT_TRUE(b->set_ring_width(1400));
  EXPECT_EQ(b->backup_ram[0x334F], 14);
  EXPECT_TRUE(b->set_assignment(row::ring_size, 0));
  EXPECT_EQ(b->backup_ram[0x334F], 14) << "the width wins over the index's metres";
  EXPECT_EQ(u16_at(b->backup_ram, 0x3352), 176);
  EXPECT_EQ(u16_at(b->backup_ram, 0x3354), 220);
  EXPECT_TRUE(b->set_assignment(row::ring_size, 3));
  EXPECT_EQ(u16_at(b->backup_ram, 0x3352), 128);
  EXPECT_EQ(u16_at(b->backup_ram, 0x3354), 160);
  // Widths are cut down to whole hundreds: 1599 becomes 1500, stored as 15.
  EXPECT_TRUE(b->set_ring_width(1599));
  EXPECT_EQ(b->ring_width, 1500);
  EXPECT_EQ(b->backup_ram[0x334F], 15);
  // A width outside the range drops the override: ring_width becomes 0 and the byte returns to the
  // value of the chosen index. The call returns true even on the later rounds, where the byte is
  // already 13, unlike set_coin_setting with an unchanged value.
  for (int w : {1299, 1601, 0}) {
    EXPECT_TRUE(b->set_ring_width(w));
    EXPECT_EQ(b->ring_width, 0);
    EXPECT_EQ(b->backup_ram[0x334F], 13) << "index 3's own metres";
  }
  EXPECT_GE(b->assignment(row::ring_size), 0) << "CRC B kept in step";
  b->backup_ram[0x3307] = 1;
  EXPECT_FALSE(b->set_ring_width(1300));
  EXPECT_EQ(b->ring_width, 1300) << "kept for when the block is readable";
}

TEST_F(Settings, VersusRoundsInACopy) {
  std::vector<uint8_t> copy = block(28);
  EXPECT_TRUE(tesk2a::set_vs_rounds_in(copy, b->constants, 9));
  EXPECT_EQ(copy[0x3341], 5);
  EXPECT_EQ(tesk2a::read_assignment(copy, b->constants, row::vs_rounds), 5);
  EXPECT_TRUE(tesk2a::set_vs_rounds_in(copy, b->constants, 0));
  EXPECT_EQ(copy[0x3341], 2);
  // The copy ends at 0x335B, one byte short of CRC B's range, so the CRC cannot be computed and
  // the write is refused.
  std::vector<uint8_t> short_copy(copy.begin(), copy.begin() + 0x335C);
  EXPECT_FALSE(tesk2a::set_vs_rounds_in(short_copy, b->constants, 3));
  copy[0x3350] ^= 1;
  EXPECT_FALSE(tesk2a::set_vs_rounds_in(copy, b->constants, 3));
}

TEST_F(Settings, WarningPatchOnlyOnTheKnownProgram) {
  EXPECT_TRUE(b->shorten_warning());
  EXPECT_EQ(word_at(b->set.regions[0], 0xA950), 0x5C781E01u);
  b->restore_warning();
  EXPECT_EQ(word_at(b->set.regions[0], 0xA950), 0x59795E07u);
  // Both the patch and its undoing are reported through code_change_tap, as address and length.
  EXPECT_EQ(changes, (std::vector<std::pair<uint32_t, uint32_t>>{{0xA950, 4}, {0xA950, 4}}));
  b->restore_warning();  // not shortened: nothing
  EXPECT_EQ(changes.size(), 2u);

  make("warning_crc");
  EXPECT_FALSE(b->shorten_warning());
  EXPECT_EQ(word_at(b->set.regions[0], 0xA950), 0x59795E07u);
  EXPECT_TRUE(changes.empty());

  // The guarded write itself: both stretches must fit.
  const uint8_t x[4] = {1, 2, 3, 4};
  // The checked stretch, 0x100 to 0x10F, lies apart from the target at 0x200, so `good` holds
  // before and after the write. The first refused call would write up to 0x200002, the second
  // would check up to 0x200008.
  const uint32_t good = crc(b->set.regions[0], 0x100, 16);
  EXPECT_FALSE(b->patch_program(0x1FFFFE, x, 4, 0x100, 16, good));
  EXPECT_FALSE(b->patch_program(0x200, x, 4, 0x1FFFF8, 16, good));
  EXPECT_FALSE(b->patch_program(0x200, x, 4, 0x100, 16, good ^ 1));
  EXPECT_TRUE(b->patch_program(0x200, x, 4, 0x100, 16, good));
  EXPECT_EQ(word_at(b->set.regions[0], 0x200), 0x04030201u);
}

TEST_F(Settings, FreePlayTextIsHiddenAndShownAgain) {
  // A copy, not a reference, because the region itself is about to change.
  const auto before = b->set.regions[1];
  EXPECT_EQ(b->hide_free_play_text(), 2);
  const auto& d = b->set.regions[1];
  EXPECT_EQ(d[0xA6B96A], 0x20);
  EXPECT_EQ(d[0xA6B96A + 2], 1);
  EXPECT_EQ(d[0xA6B96A + 4], 2);
  EXPECT_EQ(d[0xA6B96A + 8], 0x11);
  EXPECT_EQ(d[0xA6B96A + 79], 0);
  EXPECT_EQ(std::string(d.begin() + 0x1E0BD, d.begin() + 0x1E0BD + 8), "        ");
  // The bytes no longer match their CRCs by now, yet the count stays 2. The second call must not
  // replace the kept originals with the hidden bytes, or show_free_play_text could not restore
  // them.
  EXPECT_EQ(b->hide_free_play_text(), 2) << "already hidden";
  b->show_free_play_text();
  EXPECT_TRUE(b->set.regions[1] == before);
  EXPECT_TRUE(b->free_play_kept.empty());

  // Record and text are guarded separately, so a wrong text CRC costs only the text. `d` refers to
  // the old board and is dead from here; `before` is a copy and stays usable.
  make("free_play_text_crc");
  EXPECT_EQ(b->hide_free_play_text(), 1) << "only the record is the known one";
  EXPECT_EQ(b->set.regions[1][0x1E0BD], before[0x1E0BD]);
}

TEST_F(Settings, SecretCharacterAndSlotFighters) {
  EXPECT_EQ(b->select_slot_fighter(0), 1);
  EXPECT_EQ(b->select_slot_fighter(9), 10);
  // The table has an eleventh byte, but slot 10 is still refused.
  EXPECT_EQ(b->select_slot_fighter(10), -1);
  EXPECT_FALSE(b->set_secret_character(10));
  EXPECT_TRUE(b->set_secret_character(9));
  const auto& p = b->set.regions[0];
  // The original table stays as it is. A copy at 0x1FFF00 gets the secret character in slot 0 and
  // keeps 2 to 11 behind it, and the twelve sites are pointed at the copy.
  EXPECT_EQ(p[0x1FFF00], 9);
  for (uint32_t i = 1; i < 11; ++i) EXPECT_EQ(p[0x1FFF00 + i], i + 1);
  for (uint32_t s : sites) EXPECT_EQ(word_at(p, s + 4), 0x1FFF00u);
  EXPECT_EQ(b->select_slot_fighter(0), 9);
  EXPECT_EQ(b->select_slot_fighter(1), 2);
  // The twelve pointer writes are reported as one range, from the first site to the end of the
  // last site's middle word: 0x11E8 bytes.
  EXPECT_EQ(changes, (std::vector<std::pair<uint32_t, uint32_t>>{{0x1FFF00, 11}, {0x3213C, 0x3331C + 8 - 0x3213C}}));

  changes.clear();
  EXPECT_TRUE(b->set_secret_character(9));
  EXPECT_TRUE(changes.empty()) << "nothing changed";
  // 0 switches the cheat off: the sites point at the original table again and the copy is zeroed.
  EXPECT_TRUE(b->set_secret_character(0));
  for (uint32_t i = 0; i < 11; ++i) EXPECT_EQ(p[0x1FFF00 + i], 0);
  for (uint32_t s : sites) EXPECT_EQ(word_at(p, s + 4), 0x33E4Cu);
  EXPECT_EQ(b->select_slot_fighter(0), 1);

  make("site");
  const auto before = b->set.regions[0];
  EXPECT_FALSE(b->set_secret_character(12));
  EXPECT_TRUE(b->set.regions[0] == before);
  make("slot_table_crc");
  EXPECT_FALSE(b->set_secret_character(12));
  EXPECT_TRUE(changes.empty());
}

// Parsing succeeds; the faults come out in read_game_constants: a title of 2 bytes instead of 16,
// a CRC of 4 digits, and one site row instead of 12. Each leaves its have_ flag false.
TEST(SettingsConstants, BadKeysAreNamed) {
  set_description d;
  std::string err;
  ASSERT_TRUE(
      d.parse("settings_title = 00 11\nwarning_crc = 12ab\n[slot_sites]\n0x3213C 00000000 00000000\n", "zk2.set", err));
  std::string problems;
  const auto c = tesk2a::read_game_constants(d, &problems);
  EXPECT_FALSE(c.have_title);
  EXPECT_FALSE(c.have_warning_crc);
  EXPECT_FALSE(c.have_sites);
  EXPECT_NE(problems.find("zk2.set line 1: settings_title"), std::string::npos) << problems;
  EXPECT_NE(problems.find("warning_crc \"12ab\""), std::string::npos) << problems;
  EXPECT_NE(problems.find("[slot_sites] needs 12 rows"), std::string::npos) << problems;
}

// `b` must be declared before `w`, which binds to that board's work RAM. The pointers at 0x804 and
// 0x808 are board addresses: 0x510000 is offset 0x10000 here, and a fighter's energy lies 0x1AC
// into its record.
struct Cheats : ::testing::Test {
  std::unique_ptr<tesk2a> b = make_board(idle_program());
  std::vector<uint8_t>& w = b->work_ram;
  void SetUp() override {
    w[0x2B] = 9;
    w[0x30] = 9;
    put16(0xA0, 200);
    put16(0x28, 100);
    put32(0x804, 0x510000);
    put32(0x808, 0x510400);
    put16(0x10000 + 0x1AC, 50);
    put16(0x10400 + 0x1AC, 60);
    set_ring(10.0f);
  }
  void put16(uint32_t at, uint16_t v) { std::memcpy(w.data() + at, &v, 2); }
  void put32(uint32_t at, uint32_t v) { std::memcpy(w.data() + at, &v, 4); }
  void set_ring(float f) { std::memcpy(w.data() + 0xA00C, &f, 4); }
  float ring() const {
    float f;
    std::memcpy(&f, b->work_ram.data() + 0xA00C, 4);
    return f;
  }
  // Reads the two fixed records of SetUp and does not follow the pointers, so a test that moves
  // the pointers can still see whether these records were touched.
  int16_t energy(int p) const {
    int16_t e;
    std::memcpy(&e, b->work_ram.data() + (p ? 0x10400 : 0x10000) + 0x1AC, 2);
    return e;
  }
  uint16_t clock() const { return u16_at(b->work_ram, 0x28); }
};

TEST_F(Cheats, EnergyClockAndRing) {
  testing::internal::CaptureStderr();
  b->fight_cheats(1, true, true, 2, 0);
  EXPECT_EQ(energy(0), 200) << "infinite energy for player 1";
  EXPECT_EQ(energy(1), 1) << "one hit knocks player 2 out";
  EXPECT_EQ(clock(), 1920);
  EXPECT_EQ(ring(), 25.0f);
  b->fight_cheats(0, false, false, 0, 0);
  EXPECT_EQ(ring(), 10.0f) << "the game's ring value comes back";
  put16(0x28, 0);
  b->fight_cheats(0, false, true, 0, 0);
  EXPECT_EQ(clock(), 0) << "a run-out clock is left alone";
  const std::string log = testing::internal::GetCapturedStderr();
  // The log shows the values found before the cheats wrote: energy 50 and 60, not 200 and 1.
  EXPECT_NE(log.find("cheats: fighters at 510000 510400, energy 50 60 of 200, clock 100, ring 10.00\n"),
            std::string::npos)
      << log;
}

// A ring that already holds a cheat's value cannot be told from one the cheat wrote, so it is not
// kept as the game's own and switching off leaves it alone.
TEST_F(Cheats, AGameRingOfACheatValueIsNeverRemembered) {
  set_ring(3.25f);
  b->fight_cheats(0, false, false, 1, 0);
  b->fight_cheats(0, false, false, 0, 0);
  EXPECT_EQ(ring(), 3.25f);
  EXPECT_FALSE(b->ring_is_remembered);
}

TEST_F(Cheats, FightersOutsideWorkRamAreNotTouched) {
  // One byte below the start of work RAM at 0x500000. For the other pointer the start fits, but
  // the energy would be at 0x6000AC, so the whole record has to be checked.
  put32(0x804, 0x4FFFFF);
  put32(0x808, 0x5FFF00);  // the record would run past the end
  testing::internal::CaptureStderr();
  b->fight_cheats(3, true, false, 0, 0);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(energy(0), 50);
  EXPECT_EQ(energy(1), 60);
  EXPECT_NE(log.find("(not set yet)"), std::string::npos);
  // Ring setting 2 would write 25, as in the first test, so the unchanged 10 shows that the call
  // did nothing.
  w[0x2B] = 0;  // no fight scene: nothing at all
  b->fight_cheats(0, false, true, 2, 0);
  EXPECT_EQ(ring(), 10.0f);
}

TEST_F(Cheats, BrevansBird) {
  w[0x64] = 7;
  b->fight_cheats(0, false, false, 0, 1);
  EXPECT_EQ(w[0x15D40], 0) << "no button held";
  w[0x700] = 0x10;
  w[0x701] = 0x17;
  b->fight_cheats(0, false, false, 0, 1);
  EXPECT_EQ(w[0x15D40], 2);
  // Cleared along with the buttons, or the 2 from the previous call would satisfy the last check.
  w[0x15D40] = 0;
  w[0x700] = w[0x701] = 0;
  b->fight_cheats(0, false, false, 0, 2);
  EXPECT_EQ(w[0x15D40], 2) << "always";
}

}  // namespace
