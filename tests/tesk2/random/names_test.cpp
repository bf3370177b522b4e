// Names, plans and the generators: the parts every machine must compute
// alike.
#include <set>

#include "tesk2/random/random_fixture.h"

using namespace random_test;
using rf = random_fighters;

TEST(RandomGenerators, KnownValues) {
  EXPECT_EQ(rf::xorshift(1), 270369u);
  EXPECT_EQ(rf::xorshift(0), 0u);  // callers turn 0 into 1 first
  EXPECT_EQ(rf::fnv1a(""), 0x811C9DC5u);
  EXPECT_EQ(rf::fnv1a("a"), 0xE40C292Cu);
  EXPECT_EQ(rf::mix(0), 0u);
  EXPECT_NE(rf::mix(1), rf::mix(2));
}

TEST(RandomGenerators, SeedsMakeBothCopiesAlike) {
  auto a = fixture_board(), b = fixture_board();
  a->set_random_seed(0);
  EXPECT_EQ(a->randoms().plan_state, 1u);
  a->set_random_seed(0x5BD1E995u);
  EXPECT_EQ(a->randoms().colour_state, 1u);
  for (tesk2a* x : {a.get(), b.get()}) x->set_random_seed(0x1234567u);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(a->randoms().random_named(), b->randoms().random_named());
    EXPECT_EQ(a->randoms().next_colour(1000), b->randoms().next_colour(1000));
  }
  const uint32_t n = uint32_t(a->random_fighter_names().size());
  for (int i = 0; i < 200; ++i) {
    const uint32_t place = a->randoms().random_named();
    EXPECT_GE(place, 1u);
    EXPECT_LE(place, n);
  }
  EXPECT_EQ(a->randoms().next_colour(0), 0u);
}

TEST(RandomNames, Blending) {
  struct blend_case {
    std::map<std::string, int> weights;
    const char* name;
  };
  const blend_case cases[] = {
      {{}, "???"},
      {{{"KORRAN", 3}}, "KORRAN"},
      {{{"BREVAN", 5}, {"DUNMO", 2}}, "BREDUNMO"},   // a one-syllable second donor is taken whole
      {{{"GRAST", 3}, {"TELETH", 1}}, "GRASTLETH"},  // the second donor's first syllable left out
      {{{"KORRAN", 5}, {"PARRO", 2}}, "KORO"},       // KOR + RO keeps the R once
      {{{"VELIS", 2}, {"GRAST", 2}}, "GRASTVELIS"},  // equal weights: by name
      {{{"TELETH", 5}, {"HOLBECK", 3}, {"ISMAR", 1}}, "TEHOLMAR"},
      {{{"KORRAN", 5}, {"QUESSA", 3}, {"HOLBECK", 1}}, "KORBECK"},               // KORQUESBECK is 11 letters
      {{{"TELETH", 5}, {"HOLBECK", 3}, {"ISMAR", 1}, {"OKKO", 1}}, "TEHOLMAR"},  // only three count
      {{{"YEMO", 4}, {"TALMAK", 1}}, "YEMOTALMAK"},                              // no syllables: the name is one
  };
  for (const auto& c : cases) EXPECT_EQ(rf::blend_name(c.weights), c.name);
}

TEST(RandomNames, MoveGroups) {
  const int groups[9] = {7, 0, 1, 2, 7, 6, 4, 5, 7};  // low bytes 0 to 8
  for (int low = 0; low <= 8; ++low) {
    EXPECT_EQ(rf::move_group(uint16_t(low)), groups[low]) << low;
    EXPECT_EQ(rf::move_group(uint16_t(0x300 | low)), groups[low]) << low;
  }
  EXPECT_EQ(rf::move_group(0xFF), 7);
}

TEST(RandomNames, TheTable) {
  auto b = fixture_board();
  rf& r = b->randoms();
  const auto& names = b->random_fighter_names();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.size(), r.name_list.size());
  // Every line of the built-in text is a fighter; the numbered ones that
  // follow bring in the two donors the text leaves out.
  size_t text_lines = 0;
  for (const char* p = rf::builtin_names(); *p; ++p) text_lines += *p == '\n';
  ASSERT_GT(r.name_list.size(), text_lines - 1);
  std::set<std::string> seen;
  for (size_t i = 0; i < r.name_list.size(); ++i) {
    const rf::name_entry& e = r.name_list[i];
    EXPECT_TRUE(seen.insert(e.name).second) << e.name;
    EXPECT_EQ(names.at(e.name), i + 1);
    for (char c : e.name) EXPECT_TRUE(c >= 'A' && c <= 'Z') << e.name;
    EXPECT_NE(e.donors[0], 9);
    EXPECT_NE(e.voice, 9);
    if (i + 1 < text_lines) continue;
    const rf::plan p = r.make_plan(uint32_t(i + 1));
    EXPECT_FALSE(p.head_is_torso) << e.name;
    EXPECT_LE(p.share, 60) << e.name;
    EXPECT_TRUE(e.donors[0] == 8 || e.donors[1] == 8 || e.donors[2] == 8 || e.donors[0] == 10 || e.donors[1] == 10 ||
                e.donors[2] == 10)
        << e.name;
  }
  // The three extra head words are fighters of the first donor's head.
  int extra_heads = 0;
  for (const auto& e : r.name_list)
    if (e.head_text == "DORVIK" || e.head_text == "SELLAM" || e.head_text == "HOLB") {
      ++extra_heads;
      EXPECT_EQ(e.head, e.donors[0]);
    }
  EXPECT_GT(extra_heads, 0);
}

TEST(RandomNames, PlayerChoices) {
  auto b = fixture_board();
  rf& r = b->randoms();
  const auto& names = b->random_fighter_names();
  const std::string first = names.begin()->first;
  std::string spaced = first;
  for (char& c : spaced) c = char(c - 'A' + 'a');
  spaced.insert(2, " ");
  EXPECT_TRUE(b->set_random_player(0, spaced));
  EXPECT_EQ(r.mode[0], 2);
  EXPECT_EQ(uint32_t(r.place[0]), names.begin()->second);
  EXPECT_FALSE(b->set_random_player(0, "NOBODYHERE"));
  EXPECT_EQ(r.mode[0], 2);  // unchanged
  EXPECT_TRUE(b->set_random_player(1, "*"));
  EXPECT_EQ(r.mode[1], 1);
  EXPECT_TRUE(b->set_random_player(1, ""));
  EXPECT_EQ(r.mode[1], 0);
  EXPECT_FALSE(b->set_random_player(2, "*"));
  EXPECT_TRUE(b->set_random_player_place(1, unsigned(names.size())));
  EXPECT_FALSE(b->set_random_player_place(1, unsigned(names.size() + 1)));
  EXPECT_FALSE(b->set_random_player_place(1, 0));
  EXPECT_EQ(r.place[1], int32_t(names.size()));

  // A program the random fighters don't know: no names, but "" and "*" still take.
  auto plain = std::make_unique<tesk2a>(synthset::scene_set(), false);
  EXPECT_TRUE(plain->random_fighter_names().empty());
  EXPECT_TRUE(plain->set_random_player(0, "*"));
  EXPECT_TRUE(plain->set_random_player(0, ""));
  EXPECT_FALSE(plain->set_random_player(0, first));
  EXPECT_TRUE(plain->apply_random_fighters());  // nothing wanted
  plain->set_random_player(0, "*");
  EXPECT_FALSE(plain->apply_random_fighters());
  EXPECT_FALSE(plain->random_fighters_on());
}

TEST(RandomPlans, FromTheTable) {
  auto a = fixture_board(), b = fixture_board();
  rf& r = a->randoms();
  const uint32_t n = uint32_t(a->random_fighter_names().size());
  b->random_fighter_names();
  for (uint32_t none : {0u, n + 1}) {
    const rf::plan p = r.make_plan(none);
    EXPECT_TRUE(p.name.empty());
    EXPECT_EQ(p.number, 0);
    EXPECT_TRUE(p.keys.empty());
  }
  int two_donor_plans = 0;
  for (uint32_t place = 1; place <= n; ++place) {
    const rf::plan p = r.make_plan(place), q = b->randoms().make_plan(place);
    ASSERT_EQ(p.name, r.name_list[place - 1].name);
    EXPECT_EQ(p.number, int32_t(place));
    // The same on every machine.
    EXPECT_EQ(p.torso, q.torso);
    EXPECT_EQ(p.legs[2], q.legs[2]);
    EXPECT_EQ(p.keys.size(), q.keys.size());
    const int donors = p.donors[2] < 0 ? 2 : 3;
    two_donor_plans += donors == 2;
    for (int g : p.group_donor) EXPECT_LT(g, donors);
    for (int32_t part : {p.torso, p.arms[0], p.arms[1], p.hands, p.legs[0], p.legs[1], p.legs[2]}) {
      bool from_a_donor = false;
      for (int d = 0; d < donors; ++d) from_a_donor = from_a_donor || part % 13 == p.donors[d];
      EXPECT_TRUE(from_a_donor && part < 26) << p.name;
    }
    // Arms of another size class than the torso take the torso's.
    EXPECT_EQ(r.size_class(p.arms[0]), r.size_class(p.torso)) << p.name;
    EXPECT_EQ(r.size_class(p.arms[1]), r.size_class(p.torso)) << p.name;
    // Every move of the donors, from a donor that has it.
    EXPECT_EQ(p.keys.size(), r.move_lists[p.donors[0]].size());
    for (const rf::key_donor& k : p.keys) EXPECT_LT(k.donor, donors);
    EXPECT_EQ(p.head_is_torso, p.head == p.torso % 13);
  }
  EXPECT_GT(two_donor_plans, 0);
}

TEST(RandomPlans, FromNumbers) {
  auto b = fixture_board();
  rf& r = b->randoms();
  int boss_heads = 0;
  for (uint32_t n = 1; n <= 3000; ++n) {
    const rf::plan p = r.make_numeric(n);
    std::set<int> donors(std::begin(p.donors), std::end(p.donors));
    EXPECT_EQ(donors.size(), 3u);
    for (int d : p.donors) EXPECT_TRUE(d >= 0 && d <= 10 && d != 9) << n;
    boss_heads += p.head == 9;
    EXPECT_EQ(p.voice, p.donors[0]);
    EXPECT_FALSE(p.name.empty());
    EXPECT_EQ(p.number, 0);
    EXPECT_TRUE(p.keys.empty());
    EXPECT_EQ(p.name, r.make_numeric(n).name);  // the number decides everything
  }
  EXPECT_GT(boss_heads, 0);  // only the head can be the boss
  // The fixture's category 8 is the same move for every fighter.
  EXPECT_EQ(r.make_numeric(77).categories.at(8), 0);
}
