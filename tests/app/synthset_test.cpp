// The made-up set loads as a complete set and its program runs on the board.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_folder.h"
#include "support/ci.h"
#include "synthset/synthset.h"
#include "tesk2/romset.h"
#include "tesk2/tesk2a.h"
#include "app/board_setup.h"
#include "app/board_port.h"
#include "app/nvram.h"
#include "frame/settings.h"
#include "app/hidden_run.h"
#include "net/zk2net/score.h"

TEST(SyntheticSet, LoadsAndItsProgramsRunTheScene) {
  temp_folder tmp;
  std::string error;
  ASSERT_TRUE(synthset::write(tmp.path, error)) << error;
  romset::result set = romset::load(tmp / "zk2.zip");
  ASSERT_TRUE(set.complete) << set.message;
  EXPECT_EQ(set.regions[0], synthset::program_region());
  EXPECT_EQ(set.id_table, synthset::id_table());

  tesk2a b(std::move(set), false);
  b.sound_on = true;
  b.power_on();
  for (int i = 0; i < 40; ++i) b.run_frame();
  EXPECT_FALSE(b.cpu.stopped);
  const uint32_t counted = b.read_dword(synthset::frames_counted);
  EXPECT_GE(counted, 39u);
  EXPECT_LE(counted, 40u);
  EXPECT_EQ(b.read_dword(synthset::id_status), 1u);
  EXPECT_GE(b.read_dword(synthset::lists_built) + 1, counted) << "a display list every frame";
  EXPECT_EQ(b.read_dword(synthset::overruns), 0u);
  EXPECT_EQ(b.work_ram[synthset::booted_byte - 0x500000] & 1, 1);
  EXPECT_GT(b.last_upload_size, 100u) << "the geometry program";
  EXPECT_GT(b.dsp_cycles_total, 40u * 10000) << "the DSP transforms every frame";
  EXPECT_EQ(b.uart_bytes_sent, 2) << "the tune's program change";
  EXPECT_GT(b.video3d->polygons_shown(), synthset::polygons_per_frame({}) / 3);
  EXPECT_EQ(b.read_dword(synthset::backup_ram), synthset::backup_mark);
  EXPECT_TRUE(b.unmapped_counts.empty());
}

// The program's switches for matches: with a late start it marks itself
// started only from that frame; with matches it keeps a versus in the
// game's records, so that the KO test decides rounds and then a match as
// the score counts them, and the next match begins after a pause.
TEST(SyntheticSet, ASlowStartAndMatchesTheKnockOutDecides) {
  temp_folder tmp;
  std::string error;
  synthset::options o;
  o.late_start = 200;
  o.matches = true;
  ASSERT_TRUE(synthset::write(tmp.path, error, o)) << error;
  tesk2a b(romset::load(tmp / "zk2.zip"), false);
  b.power_on();
  const auto byte = [&](uint32_t at) { return b.work_ram[at - 0x500000]; };
  for (int i = 0; i < 150; ++i) b.run_frame();
  EXPECT_EQ(byte(synthset::booted_byte) & 1, 0) << "not started at frame 150";
  for (int i = 0; i < 60; ++i) b.run_frame();
  EXPECT_EQ(byte(synthset::booted_byte) & 1, 1) << "started by frame 210";
  EXPECT_EQ(byte(synthset::players_byte), 2);
  EXPECT_EQ(byte(synthset::fight_bytes[0]), 9);
  EXPECT_EQ(byte(synthset::fight_bytes[1]), 9);

  zk2net::Score score;
  int rounds_seen = 0;
  bool back_to_nil = false;
  for (int i = 0; i < 3 * (synthset::round_pause + 2) + synthset::match_pause + 60; ++i) {
    if (rounds_seen < synthset::rounds_to_win) zk2net::knock_out(b.work_ram.data(), b.work_ram.size(), 1);  // player 2
    b.run_frame();
    score.frame(b);
    rounds_seen = std::max(rounds_seen, int(byte(synthset::rounds_bytes[0])));
    EXPECT_EQ(byte(synthset::rounds_bytes[1]), 0) << "frame " << i;
    if (rounds_seen == synthset::rounds_to_win && byte(synthset::rounds_bytes[0]) == 0) back_to_nil = true;
  }
  EXPECT_EQ(rounds_seen, synthset::rounds_to_win);
  EXPECT_TRUE(back_to_nil) << "the next match";
  EXPECT_EQ(score.p1_rounds, uint32_t(synthset::rounds_to_win));
  EXPECT_EQ(score.p1_matches, 1u);
  EXPECT_EQ(score.p2_matches, 0u);
  // A fighter left standing keeps the round going.
  for (int i = 0; i < 30; ++i) b.run_frame();
  EXPECT_EQ(byte(synthset::fight_bytes[1]), 9);
  EXPECT_EQ(byte(synthset::rounds_bytes[0]), 0);
}

// With rematch too, the loser goes out once the match's pause is over (the
// winner alone in, as the score reads the players byte) and stays out
// until their own Start: the winner's does nothing; the loser's takes them
// back in for a match from 0-0.
TEST(SyntheticSet, ALoserGoesOutAfterAMatchAndComesBackByStart) {
  temp_folder tmp;
  std::string error;
  synthset::options o;
  o.matches = o.rematch = true;
  ASSERT_TRUE(synthset::write(tmp.path, error, o)) << error;
  const struct {
    int loser;
    uint8_t players_in_after;  // as zk2net::Score reads it: the winner's bit
    uint8_t start_bits[2];     // the winner's and the loser's Start (active low)
  } cases[] = {{1, 1, {0x10, 0x20}}, {0, 2, {0x20, 0x10}}};
  for (const auto& c : cases) {
    SCOPED_TRACE("loser: player " + std::to_string(c.loser + 1));
    tesk2a b(romset::load(tmp / "zk2.zip"), false);
    b.power_on();
    const auto byte = [&](uint32_t at) { return b.work_ram[at - 0x500000]; };
    for (int i = 0; i < 10; ++i) b.run_frame();
    for (int i = 0; i < 3 * (synthset::round_pause + 2); ++i) {
      zk2net::knock_out(b.work_ram.data(), b.work_ram.size(), c.loser);
      b.run_frame();
    }
    EXPECT_EQ(byte(synthset::rounds_bytes[1 - c.loser]), synthset::rounds_to_win);
    EXPECT_EQ(zk2net::Score::players_in(b), 3) << "both in through the match's pause";
    for (int i = 0; i < synthset::match_pause + 300; ++i) b.run_frame();
    EXPECT_EQ(zk2net::Score::players_in(b), c.players_in_after);
    EXPECT_EQ(byte(synthset::rounds_bytes[1 - c.loser]), synthset::rounds_to_win) << "the score kept";
    b.system_in = uint8_t(~c.start_bits[0]);
    for (int i = 0; i < 6; ++i) b.run_frame();
    b.system_in = 0xFF;
    b.run_frame();
    EXPECT_EQ(zk2net::Score::players_in(b), c.players_in_after) << "the winner's Start";
    b.system_in = uint8_t(~c.start_bits[1]);
    for (int i = 0; i < 6; ++i) b.run_frame();
    b.system_in = 0xFF;
    EXPECT_EQ(zk2net::Score::players_in(b), 3) << "the loser's Start";
    EXPECT_EQ(byte(synthset::rounds_bytes[0]), 0);
    EXPECT_EQ(byte(synthset::rounds_bytes[1]), 0);
    EXPECT_EQ(byte(synthset::fight_bytes[1]), 9) << "a round fought";
    EXPECT_TRUE(zk2net::knock_out(b.work_ram.data(), b.work_ram.size(), c.loser)) << "at full energy";
  }
}

// The set names the settings block's title, and its program writes the
// block into a backup RAM that holds another title (or none) and keeps it
// otherwise, as the game does: a changed setting outlives a power-on.
TEST(SyntheticSet, ItsProgramKeepsTheGamesSettingsBlock) {
  temp_folder tmp;
  std::string error;
  ASSERT_TRUE(synthset::write(tmp.path, error)) << error;
  tesk2a b(romset::load(tmp / "zk2.zip"), false);
  ASSERT_TRUE(b.constants.have_title);
  EXPECT_EQ(b.constants.title, synthset::settings_title());
  const auto block = [&] {
    return std::vector<uint8_t>(b.backup_ram.begin() + synthset::settings_block_at,
                                b.backup_ram.begin() + synthset::settings_block_at + synthset::settings_block_bytes);
  };
  const auto start = [&](std::vector<uint8_t> backup) {  // a copy: power_on clears the RAM
    b.power_on();
    b.backup_ram = backup;
    for (int i = 0; i < 3; ++i) b.run_frame();
  };
  b.power_on();
  EXPECT_EQ(b.coin_setting(), -1) << "a new board's backup RAM";
  start(b.backup_ram);
  EXPECT_EQ(block(), synthset::settings_block());
  EXPECT_EQ(b.coin_setting(), 0);
  EXPECT_EQ(b.assignment(tesk2a::game_assignment::vs_rounds), 3);
  EXPECT_EQ(b.assignment(tesk2a::game_assignment::ring_size), 1);

  ASSERT_TRUE(b.set_coin_setting(25));
  ASSERT_TRUE(b.set_assignment(tesk2a::game_assignment::vs_rounds, 5));
  start(b.backup_ram);
  EXPECT_EQ(b.coin_setting(), 25) << "kept";
  EXPECT_EQ(b.assignment(tesk2a::game_assignment::vs_rounds), 5);

  std::vector<uint8_t> other = b.backup_ram;
  other[0x3308] ^= 0x20;  // another game's title
  start(other);
  EXPECT_EQ(block(), synthset::settings_block()) << "the defaults";
}

// The benchmark's scene: about 3,000 quads a frame through the DSP, still
// built within each frame, and with the tune a chord on the other voices.
TEST(SyntheticSet, TheBenchmarksSceneKeepsUpAndPlaysAllVoices) {
  const synthset::options heavy = synthset::benchmark_options();
  EXPECT_GE(synthset::polygons_per_frame(heavy), 2900);
  tesk2a b(synthset::scene_set(heavy), true);
  b.sound_on = true;
  b.power_on();
  for (int i = 0; i < 60; ++i) b.run_frame();
  EXPECT_EQ(b.read_dword(synthset::overruns), 0u);
  EXPECT_GE(b.read_dword(synthset::lists_built) + 1, b.read_dword(synthset::frames_counted));
  EXPECT_GT(b.video3d->polygons_shown(), 1000);
  int active = 0;
  for (int k = 0; k < 32; ++k) active += b.zavo->slot(k).active;
  EXPECT_GE(active, 30) << "the tune and the chord";
}

// The settings that reach the board at start-up, and the saved data it takes
// only when the files have exactly the right size.
TEST(SyntheticSet, StartUpPutsTheSettingsAndSavedDataIntoTheBoard) {
  temp_folder tmp;
  std::string error;
  ASSERT_TRUE(synthset::write(tmp.path, error)) << error;
  tesk2a b(romset::load(tmp / "zk2.zip"), false);
  ASSERT_TRUE(b.pic);
  const std::string data = tmp / "data";
  put_file(data + "/backup1", std::string(b.backup_ram.size() - 1, '\x5A'));  // one byte short: ignored
  put_file(data + "/eeprom", std::string(128, '\x33'));
  app_settings s;
  s.hud = false;
  s.background_filter = true;
  s.volume = 50;
  bool dirty = false;
  nvram_saver nvram(data, 0, false);
  board_start start;
  start.data_folder = data;
  start.sound = false;
  start.show_boot = true;
  uint64_t boot = 0;
  auto port = tesk2_board(b);
  set_up_board(
      b, start, s, dirty, nvram, [&] { return port->nvram(); }, boot);
  EXPECT_EQ(b.pic->hud_switch, 1);
  EXPECT_EQ(b.pic->background_filter, 1);
  EXPECT_FLOAT_EQ(b.master_volume, 1.4f);
  EXPECT_FALSE(b.sound_on);
  const uint8_t* eeprom = reinterpret_cast<const uint8_t*>(b.eeprom.data);
  EXPECT_EQ(eeprom[0], 0x33);
  EXPECT_EQ(eeprom[127], 0x33);
  EXPECT_NE(b.backup_ram[1], 0x5A);
}

// A code map beside the set description is the one the native code is built from.
TEST(SyntheticSet, CodeMapBesideTheDescriptionIsUsed) {
  temp_folder tmp;
  std::string error;
  ASSERT_TRUE(synthset::write(tmp.path, error)) << error;
  {
    romset::result set = romset::load(tmp / "zk2.zip");
    EXPECT_TRUE(set.code_map.empty());
    tesk2a b(std::move(set), true);
    EXPECT_TRUE(b.code_map_used.empty()) << "the built-in map";
  }
  put_file(tmp / "zk2.map", "# a map of the made-up program\n");
  romset::result set = romset::load(tmp / "zk2.zip");
  EXPECT_EQ(set.code_map, tmp / "zk2.map");
  tesk2a b(std::move(set), true);
  ZK_SKIP_WITHOUT(b.has_native(), "native code");
  EXPECT_EQ(b.code_map_used, tmp / "zk2.map");
  b.power_on();
  for (int i = 0; i < 20; ++i) b.run_frame();
  EXPECT_GE(b.read_dword(synthset::frames_counted), 19u);
}

// A code map that can't be used is said, with the built-in one in its place;
// and after the native code is gone (a rebuild that failed) the program is
// said to run on the interpreter.
TEST(SyntheticSet, ACodeMapThatCantBeUsedIsSaid) {
  temp_folder tmp;
  std::string error;
  ASSERT_TRUE(synthset::write(tmp.path, error)) << error;
  put_file(tmp / "zk2.map", "entry 1000\n");
  romset::result set = romset::load(tmp / "zk2.zip");
  ASSERT_EQ(set.code_map, tmp / "zk2.map");
  std::filesystem::remove(tmp / "zk2.map");  // gone before it is read: no longer a file
  std::filesystem::create_directories(tmp / "zk2.map");
  tesk2a b(std::move(set), true);
  ZK_SKIP_WITHOUT(b.has_native(), "native code");
  EXPECT_TRUE(b.code_map_used.empty());
  std::vector<std::string> said;
  board_start start;
  start.log = [&](const std::string& line) { said.push_back(line); };
  app_settings s;
  bool dirty = false;
  nvram_saver nvram(tmp / "data", -1, false);
  std::unique_ptr<game_board> port = tesk2_board(b);
  uint64_t boot = 0;
  set_up_board(
      b, start, s, dirty, nvram, [&] { return port->nvram(); }, boot);
  EXPECT_NE(std::find(said.begin(), said.end(),
                      "the i960 code map " + tmp / "zk2.map" +
                          " is a folder, not a file: the built-in one is used instead\n"),
            said.end());
  EXPECT_EQ(port->i960_kind(), "native");
  b.native->native_entry = nullptr;  // what a failed rebuild leaves
  EXPECT_EQ(port->i960_kind(), "interpreted");
}

// A zk2.map that isn't a code map's text (random bytes, a file far larger
// than any map) is refused for what it is, and the built-in map serves.
TEST(SyntheticSet, ACodeMapThatIsntTextIsRefused) {
  temp_folder tmp;
  std::string error;
  ASSERT_TRUE(synthset::write(tmp.path, error)) << error;
  std::string random(4096, '\0');
  uint32_t x = 57;
  for (char& c : random) c = char((x = x * 1103515245u + 12345u) >> 24);
  random[0] = '\0';
  std::string controls = "entry 1000\nentry 2000 \x01\x02\n";
  struct row {
    const char* what;
    std::function<void(const std::string&)> make;
    std::string problem;
  };
  const row rows[] = {
      {"random bytes", [&](const std::string& p) { put_file(p, random); }, " isn't a text file (a NUL byte in line 1)"},
      {"a control byte", [&](const std::string& p) { put_file(p, controls); },
       " isn't a text file (a control byte in line 2)"},
      {"17 MB",
       [](const std::string& p) {
         put_file(p, "");
         std::filesystem::resize_file(p, 17u << 20);
       },
       " is larger than 16 MB, more than a code map"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    r.make(tmp / "zk2.map");
    romset::result set = romset::load(tmp / "zk2.zip");
    ASSERT_EQ(set.code_map, tmp / "zk2.map");
    tesk2a b(std::move(set), true);
    ZK_SKIP_WITHOUT(b.has_native(), "native code");
    EXPECT_TRUE(b.code_map_used.empty());
    EXPECT_EQ(b.code_map_problem, tmp / "zk2.map" + r.problem);
  }
}

// The set writers' command lines: --help is no folder, nor is any other option.
TEST(SyntheticSet, TheWritersTakeNoOptionForAFolder) {
  for (const char* program : {SYNTHSET_PROGRAM, WKZSET_PROGRAM}) {
    const std::string name = std::filesystem::path(program).filename().string();
    for (const char* option : {"--help", "-h"}) {
      temp_folder tmp;
      const game_run r = run_game(tmp, {}, {option}, program);
      EXPECT_EQ(r.code, 0) << name << " " << option;
      EXPECT_EQ(get_file(tmp / "stdout.txt").rfind("usage: " + name + " ", 0), 0u) << name;
      EXPECT_FALSE(std::filesystem::exists(tmp / option)) << name << " wrote a set into " << option;
    }
    temp_folder tmp;
    EXPECT_EQ(run_game(tmp, {}, {"--moving-boxes", "out"}, program).code, 2) << name;
    EXPECT_EQ(run_game(tmp, {}, {}, program).code, 2) << name;
    EXPECT_FALSE(std::filesystem::exists(tmp / "out")) << name;
    EXPECT_FALSE(std::filesystem::exists(tmp / "--moving-boxes")) << name;
    EXPECT_EQ(run_game(tmp, {}, {"out"}, program).code, 0) << name;
    EXPECT_TRUE(std::filesystem::is_directory(tmp / "out")) << name;
  }
}

// Each switch of synthset makes the set its option makes (the zip and the
// description as the library writes them), and each option changes the set.
TEST(SyntheticSet, EachSwitchOfTheWriterMakesItsOption) {
  struct row {
    std::vector<std::string> args;
    std::function<void(synthset::options&)> set;
  };
  const row rows[] = {
      {{"--moving-box"}, [](synthset::options& o) { o.moving_box = true; }},
      {{"--matches"}, [](synthset::options& o) { o.matches = true; }},
      {{"--matches", "--rematch"}, [](synthset::options& o) { o.matches = o.rematch = true; }},
      {{"--late-start", "200"}, [](synthset::options& o) { o.late_start = 200; }},
      {{"--texture-churn"}, [](synthset::options& o) { o.texture_churn = true; }},
      {{"--culling-probe"}, [](synthset::options& o) { o.culling_probe = true; }},
      {{"--random-fighters"}, [](synthset::options& o) { o.random_fighters = true; }},
      {{"--all-voices"}, [](synthset::options& o) { o.all_voices = true; }},
      {{"--ring-segments", "64"}, [](synthset::options& o) { o.ring_segments = 64; }},
      {{"--tube-segments", "1"}, [](synthset::options& o) { o.tube_segments = 1; }},
      {{"--floor-columns", "3"}, [](synthset::options& o) { o.floor_columns = 3; }},
      {{"--floor-rows", "9"}, [](synthset::options& o) { o.floor_rows = 9; }},
      {{"--moving-box", "--late-start", "0", "--floor-rows", "2"},
       [](synthset::options& o) {
         o.moving_box = true;
         o.floor_rows = 2;
       }},
  };
  const synthset::files plain = synthset::make();
  for (const row& r : rows) {
    std::string what;
    for (const std::string& a : r.args) what += a + " ";
    SCOPED_TRACE(what);
    synthset::options o;
    r.set(o);
    const synthset::files want = synthset::make(o);
    EXPECT_TRUE(want.zip != plain.zip || want.description != plain.description) << "the option changes nothing";
    temp_folder tmp;
    std::vector<std::string> args = r.args;
    args.push_back("out");
    ASSERT_EQ(run_game(tmp, {}, args, SYNTHSET_PROGRAM).code, 0) << get_file(tmp / "stderr.txt");
    EXPECT_TRUE(get_file(tmp / "out/zk2.zip") == std::string(want.zip.begin(), want.zip.end()));
    EXPECT_EQ(get_file(tmp / "out/zk2.set"), want.description);
  }
}

// A switch a set writer can't take, or a folder it can't have, is said,
// with the usage, and no set is written: an empty name is no folder (nor is
// it the root folder).
TEST(SyntheticSet, TheWritersSayWhatTheyCantTake) {
  struct row {
    std::vector<std::string> args;
    std::string said;
  };
  const std::vector<row> synthset_rows = {
      {{"--moving-boxes", "out"}, "unknown switch --moving-boxes"},
      {{"out", "more"}, "a second folder, more"},
      {{"--matches"}, "no folder"},
      {{"out", "--late-start"}, "--late-start needs a whole number from 0 to 1000000"},
      {{"--late-start", "out"}, "--late-start takes a whole number from 0 to 1000000, not \"out\""},
      {{"--late-start", "-1", "out"}, "--late-start takes a whole number from 0 to 1000000, not \"-1\""},
      {{"--late-start", "1000001", "out"}, "--late-start takes a whole number from 0 to 1000000, not \"1000001\""},
      {{"--ring-segments", "0", "out"}, "--ring-segments takes a whole number from 1 to 64, not \"0\""},
      {{"--tube-segments", "65", "out"}, "--tube-segments takes a whole number from 1 to 64, not \"65\""},
      {{"--floor-columns", "8x", "out"}, "--floor-columns takes a whole number from 1 to 64, not \"8x\""},
      {{"--floor-rows", "", "out"}, "--floor-rows takes a whole number from 1 to 64, not \"\""},
      {{"--floor-rows", "99999999999", "out"}, "--floor-rows takes a whole number from 1 to 64, not \"99999999999\""},
      {{"--rematch", "out"}, "--rematch goes with --matches"},
      {{""}, "an empty folder name"},
  };
  const std::vector<row> wkzset_rows = {
      {{}, "no folder"},
      {{"--moving-box", "out"}, "unknown switch --moving-box"},
      {{"out", "more"}, "a second folder, more"},
      {{""}, "an empty folder name"},
  };
  const std::pair<const char*, const std::vector<row>*> writers[] = {{SYNTHSET_PROGRAM, &synthset_rows},
                                                                     {WKZSET_PROGRAM, &wkzset_rows}};
  for (const auto& [program, rows] : writers) {
    const std::string name = std::filesystem::path(program).filename().string();
    for (const row& r : *rows) {
      SCOPED_TRACE(name + ": " + r.said);
      temp_folder tmp;
      EXPECT_EQ(run_game(tmp, {}, r.args, program).code, 2);
      const std::string err = get_file(tmp / "stderr.txt");
      EXPECT_EQ(err.rfind(name + ": " + r.said + "\nusage: " + name + " ", 0), 0u) << err;
      EXPECT_FALSE(std::filesystem::exists(tmp / "out"));
      EXPECT_FALSE(std::filesystem::exists(tmp / "more"));
    }
  }
}

// A set that can't be written is said, naming the file and the system's
// reason, and the folder is left as it was: no part of the set, no
// temporary file, an older set's file as it was.
TEST(SyntheticSet, TheWritersWriteTheWholeSetOrNothing) {
  // Everything under the folder but the run's own output, folders with a /.
  const auto listing = [](const temp_folder& tmp) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(tmp.path)) {
      const std::string name = std::filesystem::relative(e.path(), tmp.path).string();
      if (name != "stdout.txt" && name != "stderr.txt") names.push_back(name + (e.is_directory() ? "/" : ""));
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::string not_a_folder = std::strerror(ENOTDIR);
  const struct {
    const char* program;
    std::string first, second;  // the set's first two files, in the order written
  } writers[] = {{SYNTHSET_PROGRAM, "zk2.zip", "zk2.set"}, {WKZSET_PROGRAM, "wkzbios.zip", "zkpello.zip"}};
  for (const auto& w : writers) {
    SCOPED_TRACE(w.program);
    struct row {
      const char* what;
      std::string folder;
      std::function<void(const temp_folder&)> make;
      std::string said;
      std::vector<std::string> left;
    };
    const row rows[] = {
        {"the folder's parent is a file",
         "file/out",
         [](const temp_folder& t) { put_file(t / "file", "x"); },
         "couldn't make the folder file/out: " + not_a_folder,
         {"file"}},
        {"the folder is a file",
         "file",
         [](const temp_folder& t) { put_file(t / "file", "x"); },
         "couldn't write file/" + w.first + ".tmp: " + not_a_folder,
         {"file"}},
        {"a file of the set is a folder, over an older set",
         "out",
         [&](const temp_folder& t) {
           put_file(t / ("out/" + w.first), "an older set");
           std::filesystem::create_directories(t / ("out/" + w.second));
         },
         "out/" + w.second + " is a folder, not a file",
         {"out/", "out/" + w.first, "out/" + w.second + "/"}},
    };
    for (const row& r : rows) {
      SCOPED_TRACE(r.what);
      temp_folder tmp;
      r.make(tmp);
      EXPECT_EQ(run_game(tmp, {}, {r.folder}, w.program).code, 1);
      const std::string name = std::filesystem::path(w.program).filename().string();
      EXPECT_EQ(get_file(tmp / "stderr.txt"), name + ": " + r.said + "\n");
      std::vector<std::string> left = r.left;
      std::sort(left.begin(), left.end());
      EXPECT_EQ(listing(tmp), left);
      if (std::filesystem::is_regular_file(tmp / ("out/" + w.first))) {
        EXPECT_TRUE(get_file(tmp / ("out/" + w.first)) == "an older set") << "the older set's file was replaced";
      }
    }
  }
}
