// The per-frame hooks over a game state made up in work RAM: the screen,
// two select cursors and two player records.
#include "tesk2/random/random_fixture.h"

using namespace random_test;
using rf = random_fighters;

namespace {

constexpr uint32_t cursor_at[2] = {0x80000, 0x80100}, record_at[2] = {0x81000, 0x82000};

struct game {
  std::unique_ptr<tesk2a> b = fixture_board();
  rf& r = b->randoms();
  std::vector<uint8_t>& w = b->work_ram;

  game() {
    for (int s = 0; s < 2; ++s) {
      put(0x804 + 4 * uint32_t(s), 0x500000 + record_at[s]);
      put(0x83C + 4 * uint32_t(s), 0x500000 + cursor_at[s]);
      w[cursor_at[s] + 4] = uint8_t(s);
      w[record_at[s] + 4] = uint8_t(s);
    }
    b->set_random_seed(42);
  }
  void put(uint32_t at, uint32_t v) { std::memcpy(w.data() + at, &v, 4); }
  uint32_t get(uint32_t at) const {
    uint32_t v;
    std::memcpy(&v, w.data() + at, 4);
    return v;
  }
  void screen(uint8_t s) { w[0x2B] = s; }
  void cursor(int side, uint32_t flags, uint8_t spot = 0) {
    put(cursor_at[side], flags);
    w[cursor_at[side] + 6] = spot;
  }
  void plays(int side, uint8_t slot) { w[record_at[side] + 0x1B0] = slot; }
  uint8_t slot_of(int side) const { return w[record_at[side] + 0x1B0]; }
  void frame() {
    b->frame_count += 1;
    r.frame();
  }
};

constexpr uint32_t locked = 0x80000008, confirmed = 0x8000000A;

}  // namespace

TEST(RandomHooks, TheSelectScreenBuildsOncePerChoice) {
  game g;
  g.b->set_random_player(0, "*");
  ASSERT_TRUE(g.b->apply_random_fighters());
  g.screen(7);
  uint32_t colours = g.r.colour_state;
  auto built = [&] {
    const bool changed = g.r.colour_state != colours;
    colours = g.r.colour_state;
    return changed;
  };
  g.cursor(0, confirmed);
  g.frame();
  EXPECT_TRUE(built());
  g.frame();
  EXPECT_FALSE(built());  // still the same choice
  g.cursor(0, 0);
  g.frame();
  EXPECT_FALSE(built());
  g.cursor(0, confirmed);
  g.frame();
  EXPECT_TRUE(built());
  // A side without a random fighter builds nothing.
  g.cursor(1, confirmed);
  g.frame();
  EXPECT_FALSE(built());
  EXPECT_TRUE(g.r.select_human[1]);
}

TEST(RandomHooks, ALockedCursorGetsTheMadeFighter) {
  game g;
  g.b->set_random_player(0, "*");
  ASSERT_TRUE(g.b->apply_random_fighters());
  g.screen(7);
  g.plays(0, 3);
  // The other side's cursor counts and is nobody's made fighter: not hidden.
  g.cursor(1, locked);
  g.cursor(0, confirmed);
  g.frame();
  EXPECT_FALSE(g.r.select_hidden());
  EXPECT_EQ(g.slot_of(0), 3);  // confirmed: nothing switched in this step
  g.cursor(0, locked);
  g.frame();
  EXPECT_EQ(g.slot_of(0), 11);
  EXPECT_EQ(g.w[record_at[0] + 0x1B1], 11);
  const uint32_t table = live(*g.b, 0x200620C + 4 * 11);
  EXPECT_EQ(g.get(record_at[0] + 0x640), live(*g.b, table + 0x30));
  EXPECT_EQ(g.w[record_at[0] + 0x1B4], 26);  // the made fighter's look block: palette 26
  EXPECT_EQ(g.get(0x502C0), 3u);
  EXPECT_EQ(g.get(0x502C4), live(*g.b, table + 0x30));
  EXPECT_EQ(g.get(0x502CC), 26u);
  EXPECT_EQ(g.get(0x50000), 1u);
  // The 2D text-hide mask tells which side's made fighter is locked in.
  EXPECT_EQ(g.b->pic->tile.text_hide, 1);
  // The side is hidden until its textures are in.
  EXPECT_TRUE(g.b->video3d->skip_neg_x);

  // Alone, the made fighter's locked cursor hides the select screen.
  g.cursor(1, 0);
  EXPECT_TRUE(g.r.select_hidden());
  EXPECT_TRUE(g.b->random_select_hidden());
  g.screen(8);
  EXPECT_FALSE(g.b->random_select_hidden());
}

TEST(RandomHooks, SteeringTheCursor) {
  game g;
  g.b->set_random_player(0, "*");
  g.b->set_random_player(1, "*");
  ASSERT_TRUE(g.b->apply_random_fighters());
  g.screen(7);
  g.frame();  // the select screen begins
  const uint32_t start = g.r.select_start;
  auto inputs = [&](uint32_t d) {
    g.b->frame_count = start + d;
    uint8_t p[2] = {0xFF, 0xFF};
    g.r.select_inputs(p[0], p[1]);
    return std::make_pair(p[0], p[1]);
  };
  // Hidden (both sides made fighters, locked): punch in each side's window.
  g.cursor(0, confirmed);
  g.cursor(1, confirmed);
  ASSERT_TRUE(g.r.select_hidden());
  EXPECT_EQ(inputs(12), std::make_pair(uint8_t(0xFE), uint8_t(0xFF)));
  EXPECT_EQ(inputs(32), std::make_pair(uint8_t(0xFF), uint8_t(0xFE)));
  EXPECT_EQ(inputs(20), std::make_pair(uint8_t(0xFF), uint8_t(0xFF)));
  // Not hidden: towards the head's spot, then punch on it.
  g.b->set_random_player(1, "");
  g.r.mode[1] = 0;
  g.cursor(1, locked);
  ASSERT_FALSE(g.r.select_hidden());
  g.r.slot_heads[11] = 8;  // OKKO stands on spot 8
  g.cursor(0, confirmed, 3);
  EXPECT_EQ(inputs(1).first, 0xBF);  // right
  EXPECT_EQ(inputs(5).first, 0xFF);  // between presses
  g.cursor(0, confirmed, 9);
  EXPECT_EQ(inputs(1).first, 0x7F);  // left
  g.cursor(0, confirmed, 8);
  EXPECT_EQ(inputs(1).first, 0xFF);
  EXPECT_EQ(inputs(11).first, 0xFE);  // on it: punch
  // A select table elsewhere: only the punches.
  g.r.poke32(0x32140, 0x33E50);
  g.cursor(0, confirmed, 3);
  EXPECT_EQ(inputs(1).first, 0xFF);
  EXPECT_EQ(inputs(11).first, 0xFE);
}

TEST(RandomHooks, RandomOpponents) {
  game g;
  g.b->set_random_opponents(true);
  ASSERT_TRUE(g.b->apply_random_fighters());
  g.screen(8);
  g.plays(0, 3);
  g.plays(1, 3 + 13);  // the same cast fighter: kept
  g.frame();
  EXPECT_EQ(g.r.opponent_slot[1], -1);
  g.plays(1, 5);
  g.frame();
  EXPECT_EQ(g.r.opponent_slot[1], 5);
  EXPECT_FALSE(g.r.slot_names[5].empty());
  EXPECT_EQ(live(*g.b, 0x200620C + 4 * 5), 0x1C4000u + 0x1000 * 5);
  // The side becomes a player: the cast fighter comes back.
  g.screen(9);
  g.w[0x4C] = 2;
  g.w[0x31] = 1;
  g.frame();
  EXPECT_EQ(g.r.opponent_slot[1], -1);
  EXPECT_TRUE(g.r.slot_names[5].empty());
  EXPECT_EQ(live(*g.b, 0x200620C + 4 * 5), 0x1C0000u + 80 * 5);
}

TEST(RandomHooks, TheAttractDemo) {
  game g;
  const uint32_t side0 = 0x201F454, side1 = 0x201F258;
  g.b->set_random_player(1, "*");
  ASSERT_TRUE(g.b->apply_random_fighters());
  EXPECT_EQ(g.b->set.regions[1][side1 - 0x2000000 + 12], 12);  // side 1's scenes field the made fighter
  EXPECT_EQ(g.b->set.regions[1][side0 - 0x2000000 + 12], 8);   // side 0's keep the cast
  // Changed once already, side 1's table is still known: applying again keeps it.
  g.r.attract_scenes();
  EXPECT_EQ(g.b->set.regions[1][side1 - 0x2000000 + 16 * 13 + 12], 12);
  // Random opponents on: side 0 too.
  g.b->set_random_opponents(true);
  ASSERT_TRUE(g.b->apply_random_fighters());
  EXPECT_EQ(g.b->set.regions[1][side0 - 0x2000000 + 16 * 19 + 12], 11);
  // A table the game does not ship is left alone.
  g.b->set_random_opponents(false);
  g.b->set_random_player(1, "");
  ASSERT_TRUE(g.b->apply_random_fighters());
  g.b->set.regions[1][side1 - 0x2000000 + 12] = 4;
  g.b->set_random_player(1, "*");
  ASSERT_TRUE(g.b->apply_random_fighters());
  EXPECT_EQ(g.b->set.regions[1][side1 - 0x2000000 + 16 + 12], 8);

  // In the demo a side playing a cast fighter gets a made one.
  g.screen(3);
  g.plays(1, 6);
  g.frame();
  EXPECT_EQ(g.slot_of(1), 12);
  EXPECT_EQ(g.b->random_fighter_name(1), g.r.slot_names[12]);
  EXPECT_TRUE(g.b->random_fighter_name(0).empty());
}

TEST(RandomHooks, TheVideosModelTable) {
  game g;
  g.b->set_random_player(0, "*");
  ASSERT_TRUE(g.b->apply_random_fighters());
  g.r.slot_heads[11] = 2;  // a head whose texture set the video is told
  g.screen(8);
  g.plays(0, 11);
  g.plays(1, 3);
  g.frame();
  const tesk2_video& v = *g.b->video3d;
  ASSERT_FALSE(v.part_table.empty());
  EXPECT_EQ(g.r.built_slot[0], 11);
  EXPECT_EQ(g.r.built_slot[1], 3);
  EXPECT_EQ(v.tint_start[0], -1);  // no fight yet
  const int head = g.r.slot_heads[11];
  EXPECT_EQ(head, 2);
  EXPECT_EQ(v.player_colour[0], g.r.colour_ids[11]);
  g.r.slot_heads[11] = 3;
  g.frame();
  EXPECT_EQ(v.player_colour[0], g.r.colour_ids[11] + 1000);
  EXPECT_EQ(v.player_colour[1], -1);  // the cast's own
  // A model of side 1's cast fighter, with its kind and count.
  using fighters_fixture::model;
  const uint32_t m = model(3, 12);
  const auto found = v.part_table.find(0x00800000u | 16 * m);
  ASSERT_NE(found, v.part_table.end());
  EXPECT_EQ(found->second.kind & 2, 2);
  EXPECT_EQ(found->second.cls[1], 0);  // a leg's region
  EXPECT_EQ(found->second.count, m & 0xFF);

  // The fight's opening marks the made fighter from three frames on.
  g.screen(9);
  g.w[0x31] = 2;
  g.frame();
  EXPECT_EQ(v.tint_start[0], int64_t(g.b->frame_count) + 3);
  EXPECT_EQ(g.b->random_fighter_name(0), g.r.slot_names[11]);
  // Back to a screen without fighters: the table goes.
  g.screen(2);
  g.plays(0, 30);
  g.plays(1, 30);
  g.frame();
  EXPECT_TRUE(v.part_table.empty());
  EXPECT_EQ(g.r.built_slot[0], -1);
  EXPECT_TRUE(g.b->random_fighter_name(0).empty());
}

TEST(RandomHooks, TextureWordsAndTexels) {
  game g;
  g.b->set_random_player(0, "*");
  ASSERT_TRUE(g.b->apply_random_fighters());
  rf::plan p = g.r.make_plan(1);  // TELETH's hands on KORRAN: moved, headers rewritten
  p.head = p.torso = p.arms[0] = p.arms[1] = p.legs[0] = p.legs[1] = p.legs[2] = 0;
  p.head_second = false;
  p.hands = 2;
  g.r.build(11, p, 0);
  rf::texture_record& t = g.r.texture_side[0];
  ASSERT_FALSE(t.words.empty());
  const auto first = *t.words.begin();
  g.screen(9);
  g.plays(0, 11);
  g.w[0x5018A] = 1;  // the game's loader is busy with side 0
  g.frame();
  EXPECT_TRUE(t.words_on);
  EXPECT_EQ(g.r.texture_word(first.first), first.second);
  EXPECT_TRUE(t.deferred);
  EXPECT_FALSE(t.applied);
  g.w[0x5018A] = 0;
  g.frame();
  EXPECT_TRUE(t.applied);
  EXPECT_FALSE(t.deferred);
  g.plays(0, 4);  // another fighter: the words go out
  g.frame();
  EXPECT_FALSE(t.words_on);
  EXPECT_FALSE(t.applied);
  EXPECT_NE(g.r.texture_word(first.first), first.second);
}

TEST(RandomHooks, TheFrameLoopCallsThem) {
  auto b = fixture_board();
  b->set_random_player(0, "*");
  ASSERT_TRUE(b->apply_random_fighters());
  // The synthetic program shows screen 0: the hooks keep out of its way.
  const std::vector<uint8_t> before = b->set.regions[0];
  for (int i = 0; i < 20; ++i) b->run_frame();
  EXPECT_EQ(b->set.regions[0], before);
  EXPECT_FALSE(b->cpu.stopped);
  // Written between frames, the screen byte reaches the hooks.
  b->work_ram[0x2B] = 3;
  const uint32_t demo = 0x581000;
  std::memcpy(b->work_ram.data() + 0x804, &demo, 4);
  b->work_ram[0x81000 + 0x1B0] = 2;
  b->run_frame();
  EXPECT_EQ(b->work_ram[0x81000 + 0x1B0], 11);  // the demo's fighter became a made one
}
