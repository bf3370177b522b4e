// Random fighters in the real program, hidden, on the made-up set: with the
// made-up fighting game's tables laid in (which the random fighters know)
// and without them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/hidden_run.h"
#include "support/temp_folder.h"

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void make_fighters_set(const temp_folder& tmp) {
  synthset::options o;
  o.random_fighters = true;
  std::string error;
  ASSERT_TRUE(synthset::write(tmp / "roms", error, o)) << error;
}

// The names of the made fighters built into a slot, in the order of the log.
std::vector<std::string> made_in(const std::string& log, int slot) {
  std::vector<std::string> names;
  const std::string mark = "MADE " + std::to_string(slot) + " ";
  for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
    const size_t from = at + mark.size(), colon = log.find(':', from);
    if (colon != std::string::npos) names.push_back(log.substr(from, colon - from));
  }
  return names;
}

}  // namespace

// The settings name player 1's fighter (typed loosely) and ask for random
// opponents: at start the program knows the tables, builds that fighter into
// slot 11 and a random opponent into slot 12, and the scene plays on.
TEST(RandomFighters, SettingsBuildTheFightersAtStart) {
  temp_folder tmp;
  make_fighters_set(tmp);
  // A name of the table: the fighter built for a random choice.
  put_file(tmp / "data/settings.ini", "settings_version = 5\nrandom_p1 = *\n");
  const game_run first = run_game(tmp, {"ZK2_QUIT_AFTER=5", "ZK2_RANDLOG=1"}, {"--no-sound"});
  ASSERT_EQ(first.code, 0) << first.log;
  EXPECT_TRUE(has(first.log, "random fighters: tables crc c4b50cfa\n")) << first.log;
  const std::vector<std::string> random = made_in(first.log, 11);
  ASSERT_EQ(random.size(), 1u) << first.log;
  EXPECT_TRUE(made_in(first.log, 12).empty()) << "no second player, no random opponents";

  std::string loose;
  for (char c : random[0]) loose += char(c - 'A' + 'a'), loose += loose.size() == 2 ? " " : "";
  put_file(tmp / "data/settings.ini", "settings_version = 5\nrandom_p1 = " + loose + "\nrandom_opponents = 1\n");
  const game_run r = run_game(tmp, {"ZK2_QUIT_AFTER=60", "ZK2_RANDLOG=1", "ZK2_TEST_SAVES=1"}, {"--no-sound"});
  ASSERT_EQ(r.code, 0) << r.log;
  EXPECT_FALSE(has(r.log, "random fighters: not the program known")) << r.log;
  EXPECT_TRUE(has(r.log, "random fighters: tables crc c4b50cfa\n")) << r.log;
  EXPECT_EQ(made_in(r.log, 11), std::vector<std::string>{random[0]}) << r.log;
  EXPECT_EQ(made_in(r.log, 12).size(), 1u) << r.log;
  EXPECT_TRUE(has(get_file(tmp / "data/settings.ini"), "\nrandom_p1 = " + loose + "\n"))
      << "a name the table knows is kept as typed";
}

// The Cheats page's first row turned to Random in the menu: when the menu
// closes the settings are written and the game starts again with a made
// fighter in slot 11.
TEST(RandomFighters, TheMenuRowChoosesARandomFighter) {
  temp_folder tmp;
  make_fighters_set(tmp);
  // Escape, down to Cheats, into it, Player 1 fighter one step on, back, close.
  const std::string keys = "esc,down,down,down,down,down,down,down,enter,right,esc,esc";
  const game_run r = run_game(
      tmp, {"ZK2_TEST_VJOY=p0@99999,q0@160", "ZK2_MENU_KEYS=" + keys, "ZK2_RANDLOG=1", "ZK2_TEST_SAVES=1"},
      {"--no-sound"});
  ASSERT_EQ(r.code, 0) << r.log;
  EXPECT_EQ(made_in(r.log, 11).size(), 1u) << r.log;
  EXPECT_TRUE(has(get_file(tmp / "data/settings.ini"), "\nrandom_p1 = *\n"));
}

// On a program the random fighters don't know, a saved fighter's name
// becomes a random choice, and the last seed goes with it when it was that
// name; the log says why nothing is made, and the scene plays unchanged.
TEST(RandomFighters, AnUnknownProgramMakesNoFighters) {
  temp_folder tmp;
  make_set(tmp);
  put_file(tmp / "data/settings.ini",
           "settings_version = 5\nrandom_p1 = KORRAN\nrandom_p1_name = KORRAN\n"
           "random_p2 = VESSA\nrandom_p2_name = ORLEK\n");
  const game_run r = run_game(tmp, {"ZK2_QUIT_AFTER=20", "ZK2_RANDLOG=1", "ZK2_TEST_SAVES=1"}, {"--no-sound"});
  ASSERT_EQ(r.code, 0) << r.log;
  EXPECT_TRUE(has(r.log, " (not the program known)\n")) << r.log;
  EXPECT_TRUE(has(r.log, "random fighters: not the program known\n")) << r.log;
  EXPECT_TRUE(made_in(r.log, 11).empty()) << r.log;
  const std::string ini = get_file(tmp / "data/settings.ini");
  EXPECT_TRUE(has(ini, "\nrandom_p1 = *\n")) << ini;
  EXPECT_FALSE(has(ini, "random_p1_name")) << "the refused name was the seed: " << ini;
  EXPECT_TRUE(has(ini, "\nrandom_p2 = *\n")) << ini;
  EXPECT_TRUE(has(ini, "\nrandom_p2_name = ORLEK\n")) << "another seed stays: " << ini;
}
