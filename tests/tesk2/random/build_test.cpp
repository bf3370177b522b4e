// Writing made fighters into the game, giving slots back, and their colours.
#include "tesk2/random/random_fixture.h"

using namespace random_test;
using rf = random_fighters;

namespace {

constexpr uint32_t records = 0x200620C, worn_table = 0x658A4, move_table = 0x1D1FC;

uint32_t fnv(const std::vector<uint8_t>& v, uint32_t from, uint32_t bytes) {
  uint32_t h = 0x811C9DC5u;
  for (uint32_t i = 0; i < bytes; ++i) h = (h ^ v[from + i]) * 16777619u;
  return h;
}

// A board with the base layer built and nothing made yet.
std::unique_ptr<tesk2a> base_board() {
  auto b = fixture_board();
  b->randoms().names_table();
  b->randoms().base_layer();
  return b;
}

}  // namespace

TEST(RandomBuild, AMadeFighterInSlot11AndBack) {
  auto b = fixture_board();
  rf& r = b->randoms();
  const images shipped(*b);
  const auto& names = b->random_fighter_names();
  const std::string name = std::next(names.begin(), 40)->first;
  ASSERT_TRUE(b->set_random_player(0, name));
  ASSERT_TRUE(b->apply_random_fighters());
  const rf::plan p = r.make_plan(names.at(name));
  const uint32_t area = 0x1C4000 + 0x1000 * 11;

  EXPECT_EQ(live(*b, records + 4 * 11), area);
  EXPECT_EQ(live(*b, records + 4 * 24), area);                 // the second outfit is the same fighter
  EXPECT_EQ(live(*b, records + 4 * 12), 0x1C0000u + 80 * 12);  // the base copy
  EXPECT_EQ(r.slot_names[11], name);
  EXPECT_EQ(r.slot_names[24], name);
  EXPECT_EQ(r.made[0].number, int32_t(names.at(name)));
  EXPECT_EQ(b->set.regions[0][area + 0x50], 26);  // the look block names palette 26
  EXPECT_EQ(live(*b, area + 0x14), 0x1400u + uint32_t(p.donors[0]));
  EXPECT_EQ(live(*b, area + 0x3C), area + 0x100 + 0x40);
  const int group2 = p.head != 9 && p.head_second ? p.head + 13 : p.head;
  EXPECT_EQ(live(*b, area + 0x40), 0x4000u + uint32_t(group2));
  // The body blocks' part models from the slots of their body parts.
  EXPECT_EQ(live(*b, area + 0x100), fighters_fixture::model(p.torso, 0));
  EXPECT_EQ(live(*b, area + 0x100 + 4 * 10), fighters_fixture::model(p.legs[0], 10));
  EXPECT_EQ(live(*b, area + 0x100 + 4 * 5), fighters_fixture::model(p.hands, 5));

  // The head, the voice and the first donor's tables.
  for (uint32_t t = 0; t < 5; ++t)
    EXPECT_EQ(live(*b, 0x20062A0 + 0x34 * t + 4 * 11), live(*b, 0x20062A0 + 0x34 * t + 4 * uint32_t(p.head)));
  EXPECT_EQ(live(*b, 0x1C2000 + 52 * 2 + 4 * 11), 0x5000u + 0x10 * 3 + uint32_t(p.voice));
  EXPECT_EQ(live(*b, 0x1C2800 + 4 * 11), 0x800u + uint32_t(p.donors[0]));

  // The worn list, rebuilt from the donors', and the moves.
  const uint32_t worn = live(*b, worn_table + 4 * 11);
  EXPECT_EQ(worn, 0x1EC000u + 2048 * 11);
  EXPECT_EQ(live(*b, worn_table + 4 * 24), worn);
  {
    static const uint32_t operands[6] = {0, 8, 15, 2, 5, 16};
    uint32_t at = worn, steps = 0;
    EXPECT_EQ(live(*b, at), 1u);  // a run begins
    while (live(*b, at) != 0 && live(*b, at) <= 5 && steps < 600) at += 4 + 4 * operands[live(*b, at)], ++steps;
    EXPECT_EQ(live(*b, at), 0u);
    EXPECT_LE(at + 4 - worn, 2048u);
    EXPECT_GT(steps, 0u);
  }
  const uint32_t moves = live(*b, move_table + 4 * 11);
  EXPECT_EQ(moves, area + 0x500);
  const auto& prog = b->set.regions[0];
  size_t count = 0;
  uint32_t at = moves;
  while (prog[at] == 0x0E) ++count, at += 7;
  EXPECT_EQ(prog[at], 0x10);
  EXPECT_EQ(count, p.keys.size());

  // Back to the cast, then off: every byte as shipped.
  r.own(11);
  EXPECT_EQ(live(*b, records + 4 * 11), 0x1C0000u + 80 * 11);
  EXPECT_EQ(live(*b, records + 4 * 24), 0x1C0000u + 80 * 24);
  EXPECT_EQ(live(*b, worn_table + 4 * 11), 0x6590Cu);
  EXPECT_TRUE(r.slot_names[11].empty());
  EXPECT_EQ(r.colour_ids[24], -1);
  EXPECT_EQ(r.texture_side[0].slot, -1);
  ASSERT_TRUE(b->set_random_player(0, ""));
  ASSERT_TRUE(b->apply_random_fighters());
  EXPECT_FALSE(b->random_fighters_on());
  EXPECT_TRUE(images(*b) == shipped);
}

TEST(RandomBuild, OpponentsBuildBothSlots) {
  auto b = fixture_board();
  rf& r = b->randoms();
  b->set_random_opponents(true);
  ASSERT_TRUE(b->apply_random_fighters());
  EXPECT_FALSE(r.slot_names[11].empty());
  EXPECT_FALSE(r.slot_names[12].empty());
  // Applying again gives the made slots back before building anew.
  b->set_random_opponents(false);
  b->set_random_player(1, "*");
  ASSERT_TRUE(b->apply_random_fighters());
  EXPECT_TRUE(r.slot_names[11].empty());
  EXPECT_FALSE(r.slot_names[12].empty());
  EXPECT_EQ(live(*b, records + 4 * 11), 0x1C0000u + 80 * 11);
}

TEST(RandomBuild, EdgesOfAPlan) {
  auto b = base_board();
  rf& r = b->randoms();
  rf::plan p = r.make_plan(1);
  // A head of the boss keeps its first outfit, even in a second-outfit slot.
  p.head = 9;
  p.head_second = true;
  r.build(14, p, 0);
  EXPECT_EQ(live(*b, 0x1C4000 + 0x1000 * 14 + 0x40), 0x4009u);
  p.head = 3;
  r.build(14, p, 0);
  EXPECT_EQ(live(*b, 0x1C4000 + 0x1000 * 14 + 0x40), 0x4010u);

  // Donors that wear nothing: the slot keeps the game's empty list.
  rf::plan bare = p;
  bare.torso = bare.arms[0] = bare.arms[1] = bare.hands = bare.legs[0] = bare.legs[1] = bare.legs[2] = 12;
  bare.head = 12;
  bare.head_second = false;
  EXPECT_EQ(r.worn_list(std::array<int32_t, 16>{12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12}.data()),
            std::vector<uint32_t>{0});
  r.build(11, bare, 0);
  EXPECT_EQ(live(*b, worn_table + 4 * 11), 0x6590Cu);

  // At most 402 moves fit the slot's area; the list still ends.
  rf::plan crowded = r.make_plan(1);
  crowded.keys.assign(500, crowded.keys.front());
  r.build(12, crowded, 1);
  const auto& prog = b->set.regions[0];
  uint32_t at = 0x1C4000 + 0x1000 * 12 + 0x500, count = 0;
  while (prog[at] == 0x0E) ++count, at += 7;
  EXPECT_EQ(count, 402u);
  EXPECT_EQ(prog[at], 0x10);
  EXPECT_LT(at, 0x1C4000u + 0x1000 * 13);
}

TEST(RandomBuild, TexturesAndRegionsOfTheParts) {
  auto b = base_board();
  rf& r = b->randoms();
  int32_t groups[16];
  for (int32_t& g : groups) g = 3;
  groups[2] = 5;
  std::map<uint32_t, uint8_t> map;
  r.groups_of(groups, 4, 3, map);
  using fighters_fixture::model;
  EXPECT_EQ(map.at(model(3, 0)), 3);   // the torso's part
  EXPECT_EQ(map.at(model(3, 12)), 0);  // a leg
  EXPECT_EQ(map.at(model(5, 2)), 8);   // the head's
  EXPECT_EQ(map.at(model(5, 20)), 8);  // its extra
  EXPECT_EQ(map.at(model(5, 21)), 8);  // from the head tables' chains
  EXPECT_EQ(map.at(model(3, 16)), 4);  // the torso's extras
  EXPECT_EQ(map.at(model(4, 5)), 7);   // the hands slot's hand model
  EXPECT_EQ(map.count(model(3, 2)), 0u);
}

// The colours are the same bytes on every machine: a golden of the palettes.
TEST(RandomColours, GoldenPalettes) {
  auto b = base_board();
  rf& r = b->randoms();
  const auto& prog = b->set.regions[0];
  struct golden_case {
    uint32_t state;
    int giver;
    int theme;
    uint32_t ramp, flat;
  };
  const golden_case cases[] = {
      {0x1234567u, 3, 0, 0x37B668D7u, 0xBAB9877Bu}, {0x4u, 14, 1, 0x2E64EFA9u, 0xB03770E5u},
      {0x29u, 0, 2, 0x62F13129u, 0xA491C436u},      {0x23u, 7, 3, 0x6BAD8140u, 0xA84D5D5Au},
      {0x33u, 20, 4, 0x885C9805u, 0x3D1A4030u},     {0x32u, 1, 5, 0x78DBB97Au, 0xA1263441u},
      {0x89ABCDEu, 9, 6, 0x6F2BD628u, 0x16836C93u}, {0x22u, 25, 7, 0xC27BF8A6u, 0x80E0D9B6u},
  };
  for (const auto& c : cases) {
    r.seeded = true;
    r.colour_state = c.state;
    r.colours(28, c.giver);
    EXPECT_EQ(r.theme, c.theme) << c.state;
    EXPECT_EQ(fnv(prog, 0x1E6000 + 768 * 28, 768), c.ramp) << c.state;
    EXPECT_EQ(fnv(prog, 0x1E0000 + 672 * 28, 672), c.flat) << c.state;
  }
}

TEST(RandomColours, WhatKeepsItsColours) {
  auto b = base_board();
  rf& r = b->randoms();
  const auto& prog = b->set.regions[0];
  auto ramps_kept = [&](int giver) {
    r.seeded = true;
    r.colour_state = 99;
    r.colours(28, giver);
    return std::equal(prog.begin() + 0x1E6000 + 768 * giver + 0x180, prog.begin() + 0x1E6000 + 768 * giver + 0x300,
                      prog.begin() + 0x1E6000 + 768 * 28 + 0x180);
  };
  EXPECT_FALSE(ramps_kept(2));
  for (uint32_t e = 0; e < 64; ++e)  // giver 2 made grey
    for (uint32_t c = 0; c < 3; ++c) r.poke16(0x1E6000 + 768 * 2 + 0x180 + 0x80 * c + 2 * e, uint16_t(116 + e));
  EXPECT_TRUE(ramps_kept(2));
  for (uint32_t e = 0; e < 64; ++e) {  // a skin tone: h 0.05, s 0.5, v 0.9
    r.poke16(0x1E6000 + 768 * 2 + 0x180 + 2 * e, uint16_t(116 + e * 2));
    r.poke16(0x1E6000 + 768 * 2 + 0x200 + 2 * e, uint16_t(116 + e * 2 * 71 / 100));
    r.poke16(0x1E6000 + 768 * 2 + 0x280 + 2 * e, uint16_t(116 + e));
  }
  EXPECT_TRUE(ramps_kept(2));

  // A red flat entry (hue 0) keeps its bytes whatever the theme; a green one changes.
  for (int theme = 0; theme < 8; ++theme) {
    r.poke16(0x1E0000 + 672 * 5, 255);
    r.poke16(0x1E0000 + 672 * 5 + 32, 116);
    r.poke16(0x1E0000 + 672 * 5 + 64, 116);
    r.poke16(0x1E0000 + 672 * 5 + 2, 150);
    r.poke16(0x1E0000 + 672 * 5 + 34, 240);
    r.poke16(0x1E0000 + 672 * 5 + 66, 130);
    r.theme = theme;
    r.turn = 0.5f;
    r.flat_copy(28, 0, 5, 0);
    const uint32_t out = 0x1E0000 + 672 * 28;
    EXPECT_EQ(prog[out], 255) << theme;
    EXPECT_EQ(prog[out + 32], 116) << theme;
    const bool same = prog[out + 2] == 150 && prog[out + 34] == 240 && prog[out + 66] == 130;
    EXPECT_FALSE(same) << theme;
  }
}
