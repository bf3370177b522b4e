// The arcade settings in the EEPROM image and the fight cheats on made-up
// work RAM.
#include <gtest/gtest.h>

#include <random>

#include "wkz/arcade.h"
#include "wkz/board.h"
#include "wkzset/wkzset.h"

namespace {

using wkz::game;

std::vector<uint8_t> image() {
  std::vector<uint8_t> nv = wkzset::eeprom_image();
  nv.resize(wkz::board::nvram_size, 0);
  return nv;
}

TEST(WkzArcade, ChecksumFormulationsAgree) {
  std::mt19937 rng(7);
  for (int n = 0; n < 200; ++n) {
    std::vector<uint8_t> e(128);
    for (uint8_t& b : e) b = uint8_t(rng());
    EXPECT_EQ(wkz::eeprom_checksum(e.data()), wkz::eeprom_checksum_by_division(e.data())) << n;
  }
  std::vector<uint8_t> zero(128, 0);
  EXPECT_EQ(wkz::eeprom_checksum(zero.data()), wkz::eeprom_checksum_by_division(zero.data()));
}

TEST(WkzArcade, Validity) {
  std::vector<uint8_t> nv = image();
  EXPECT_TRUE(wkz::settings_valid(nv));
  std::vector<int32_t> out{9};
  std::vector<uint8_t> short_one(nv.begin(), nv.begin() + 127);
  EXPECT_FALSE(wkz::settings_read(game::zkpello, short_one, out));
  EXPECT_TRUE(out.empty());
  auto bad_magic = nv;
  bad_magic[3] = 'Y';
  auto bad_sum = nv;
  bad_sum[40] ^= 1;  // covered by the checksum
  for (auto* v : {&bad_magic, &bad_sum}) {
    const auto before = *v;
    EXPECT_FALSE(wkz::settings_read(game::zkpello, *v, out));
    EXPECT_FALSE(wkz::settings_write(game::zkpello, *v, std::vector<int32_t>(10, -1), 4));
    EXPECT_EQ(*v, before);
  }
  auto outside = nv;
  outside[70] ^= 1;  // the mirror, past the checksum's bytes 12-67
  EXPECT_TRUE(wkz::settings_valid(outside));
}

TEST(WkzArcade, ReadingValues) {
  std::vector<uint8_t> nv = image();
  std::vector<int32_t> v;
  ASSERT_TRUE(wkz::settings_read(game::zkpello, nv, v));
  // com_life 160, vs_life 200, rounds 2 and 2, stage 18, normal, time 30,
  // ranking off, advertise sound on, free play off.
  EXPECT_EQ(v, (std::vector<int32_t>{1, 2, 1, 1, 2, 1, 2, 0, 1, 0}));
  // A byte that matches no raw value reads as the row's default.
  nv[33] = 0xFF;  // the Zuvel game's TIME LIMIT
  wkz::seal_settings(nv);
  ASSERT_TRUE(wkz::settings_read(game::zkzuvel, nv, v));
  EXPECT_EQ(v[2], 0);
  EXPECT_EQ(v.size(), 9u);
  // The third set has no table.
  ASSERT_TRUE(wkz::settings_read(game::grondel, nv, v));
  EXPECT_TRUE(v.empty());
}

// A valid image whose copy at 64 differs from bytes 4-63 (bytes 64-67 are
// checksummed): a write must leave it valid, with the copy made whole.
TEST(WkzArcade, AWriteOverAnUnevenCopyStaysValid) {
  std::vector<uint8_t> nv = image();
  for (int i = 64; i < 68; ++i) nv[size_t(i)] ^= 0x5A;
  const uint16_t sum = wkz::eeprom_checksum(nv.data());
  nv[8] = uint8_t(sum >> 8);
  nv[9] = uint8_t(sum);
  ASSERT_TRUE(wkz::settings_valid(nv));
  std::vector<int32_t> v(10, -1);
  v[4] = 3;
  ASSERT_TRUE(wkz::settings_write(game::zkpello, nv, v, 4));
  EXPECT_TRUE(wkz::settings_valid(nv));
  EXPECT_TRUE(std::equal(nv.begin() + 4, nv.begin() + 64, nv.begin() + 64));
  std::vector<int32_t> back;
  ASSERT_TRUE(wkz::settings_read(game::zkpello, nv, back));
  EXPECT_EQ(back[4], 3);
}

TEST(WkzArcade, WritingValuesAndFreePlay) {
  std::vector<uint8_t> nv = image();
  std::vector<int32_t> v(10, -1);
  v[4] = 3;  // stage width 22
  v[9] = 1;  // free play on
  ASSERT_TRUE(wkz::settings_write(game::zkpello, nv, v, 4));
  EXPECT_EQ(nv[34] & 3, 3);
  EXPECT_EQ(nv[20], 0x19);
  EXPECT_EQ(nv[21], 0x01);
  EXPECT_EQ(nv[30], 1);  // byte 30 is written for the Zuvel game only
  EXPECT_TRUE(wkz::settings_valid(nv));
  EXPECT_TRUE(std::equal(nv.begin() + 4, nv.begin() + 64, nv.begin() + 64));
  std::vector<int32_t> back;
  ASSERT_TRUE(wkz::settings_read(game::zkpello, nv, back));
  EXPECT_EQ(back[4], 3);
  EXPECT_EQ(back[9], 1);
  // Off while the coin setting is FREE PLAY: one coin, one credit again.
  v.assign(10, -1);
  v[9] = 0;
  ASSERT_TRUE(wkz::settings_write(game::zkpello, nv, v, 4));
  EXPECT_EQ(std::vector<uint8_t>(nv.begin() + 18, nv.begin() + 22), (std::vector<uint8_t>{1, 1, 0, 0}));
  // Off with another coin setting: bytes 18-21 alone.
  nv[20] = 0x07;
  wkz::seal_settings(nv);
  ASSERT_TRUE(wkz::settings_write(game::zkpello, nv, v, 4));
  EXPECT_EQ(nv[20], 0x07);
  // A wrong count or a value out of range changes nothing.
  const auto before = nv;
  EXPECT_FALSE(wkz::settings_write(game::zkpello, nv, std::vector<int32_t>(9, -1), 4));
  v.assign(10, -1);
  v[5] = 3;  // ENEMY LEVEL has three choices
  EXPECT_FALSE(wkz::settings_write(game::zkpello, nv, v, 4));
  EXPECT_EQ(nv, before);
  // Every row left alone still seals the block; the Zuvel game takes byte 30.
  nv[50] = 0x42;
  wkz::seal_settings(nv);
  nv[110] = 0;  // the mirror out of step
  ASSERT_TRUE(wkz::settings_write(game::zkzuvel, nv, std::vector<int32_t>(9, -1), 4));
  EXPECT_EQ(nv[30], 4);
  EXPECT_EQ(nv[110], 0x42);
  EXPECT_TRUE(wkz::settings_valid(nv));
}

TEST(WkzArcade, TableOrder) {
  const char* names[] = {"com_life", "rounds_cpu", "free_play"};
  const int where[] = {0, 2, 9};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(wkz::arcade_setting_index(game::zkpello, names[i]), where[i]);
  EXPECT_EQ(wkz::arcade_setting_index(game::zkpello, "language"), -1);
  EXPECT_EQ(wkz::arcade_setting_index(game::zkzuvel, "language"), 5);
  EXPECT_EQ(wkz::arcade_settings(game::zkpello)[4].label, "STAGE WIDTH");
}

struct fight : testing::Test {
  wkz::board b{std::vector<uint8_t>(0x80000), {}, {}, game::zkpello};
  void put16(uint32_t a, uint16_t v) {
    b.wram_h[a & 0xFFFFF] = uint8_t(v >> 8);
    b.wram_h[(a & 0xFFFFF) + 1] = uint8_t(v);
  }
  void put32(uint32_t a, uint32_t v) {
    put16(a, uint16_t(v >> 16));
    put16(a + 2, uint16_t(v));
  }
  int32_t get32(uint32_t a) {
    const uint32_t o = a & 0xFFFFF;
    return int32_t((uint32_t(b.wram_h[o]) << 24) | (b.wram_h[o + 1] << 16) | (b.wram_h[o + 2] << 8) | b.wram_h[o + 3]);
  }
  int16_t get16(uint32_t a) { return int16_t((b.wram_h[a & 0xFFFFF] << 8) | b.wram_h[(a & 0xFFFFF) + 1]); }
  void in_fight() {
    b.wram_h[0xE0014] = 1;
    b.wram_h[0xE000A] = 0;
  }
};

TEST_F(fight, RingCheatAndItsUndo) {
  in_fight();
  b.wram_h[0xE0001] = 2;  // the natural ring: 0x120000 >> 1
  wkz::cheat_options o;
  o.ring_cheat = 2;
  put32(0x060E0070, 0x00050000);
  wkz::fight_cheats(b, o);
  EXPECT_EQ(get32(0x060E0070), 0x00640000);
  o.ring_cheat = 1;
  wkz::fight_cheats(b, o);
  EXPECT_EQ(get32(0x060E0070), 0x00020000);  // min(natural / 2, the small limit)
  o.ring_cheat = 0;
  wkz::fight_cheats(b, o);
  EXPECT_EQ(get32(0x060E0070), 0x00090000);  // the natural ring back, once
  put32(0x060E0070, 0x00030000);
  wkz::fight_cheats(b, o);
  EXPECT_EQ(get32(0x060E0070), 0x00030000);  // the game's own value is left alone
  // Outside a fight nothing is written.
  b.wram_h[0xE000A] = 1;
  o.ring_cheat = 2;
  wkz::fight_cheats(b, o);
  EXPECT_EQ(get32(0x060E0070), 0x00030000);
}

TEST_F(fight, EnergiesAndTheClock) {
  in_fight();
  put16(0x060995D8, 200);  // maxima
  put16(0x060995DA, 200);
  put16(0x06062564, 150);
  put16(0x06063664, 150);
  wkz::cheat_options o;
  o.infinite_energy = 1;
  o.one_hit_ko = true;
  wkz::fight_cheats(b, o);
  EXPECT_EQ(get16(0x06062564), 200);
  EXPECT_EQ(get16(0x06063664), 1);
  put16(0x06062564, 0);  // knocked out: never refilled
  wkz::fight_cheats(b, o);
  EXPECT_EQ(get16(0x06062564), 0);
  // The clock held at the value it rose to.
  o.no_time_limit = true;
  put32(0x060E0038, 60);
  wkz::fight_cheats(b, o);
  put32(0x060E0038, 59);
  wkz::fight_cheats(b, o);
  EXPECT_EQ(get32(0x060E0038), 60);
  EXPECT_EQ(o.kept_clock, 60);
  put32(0x060E0038, 90);  // a new round starting higher
  wkz::fight_cheats(b, o);
  EXPECT_EQ(o.kept_clock, 90);
  // A maximum out of range leaves the energies alone.
  put16(0x060995DA, 5000);
  put16(0x06063664, 150);
  wkz::fight_cheats(b, o);
  EXPECT_EQ(get16(0x06063664), 150);
}

TEST_F(fight, ZuvelEnergyThroughItsPointer) {
  wkz::board z{std::vector<uint8_t>(0x80000), {}, {}, game::zkzuvel};
  auto put = [&](uint32_t a, uint32_t v, int n) {
    for (int k = 0; k < n; ++k) z.wram_h[(a & 0xFFFFF) + uint32_t(k)] = uint8_t(v >> (8 * (n - 1 - k)));
  };
  put(0x0609EE00, 0x06050000, 4);
  put(0x0609EE04, 0x25000000, 4);  // outside WRAM-H: no address
  const wkz::fight_layout f = wkz::fight_layout_of(z);
  EXPECT_EQ(f.energy[0], 0x06050000u + 1262);
  EXPECT_EQ(f.energy[1], 0u);
  EXPECT_EQ(f.natural, 0x00070000);
  put(0x06074990, 2, 2);
  z.wram_h[0x9EA11] = 1;
  EXPECT_TRUE(wkz::in_fight(z));
  z.wram_h[0x249] = 0x0A, z.wram_h[0x24A] = 0xB0;
  EXPECT_EQ(wkz::bios_region(z), 0xABu);
}

}  // namespace
