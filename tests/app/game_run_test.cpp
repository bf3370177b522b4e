// The real program on the made-up set: hidden, a fixed number of frames,
// its own data folder and working folder.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <stb_image.h>

#include "app/hidden_run.h"
#include "tr/tr.h"
#include "support/temp_folder.h"

namespace {

struct png_size {
  int w = 0, h = 0;
};
png_size png_of(const std::string& path) {
  png_size s;
  int n = 0;
  if (!stbi_info(path.c_str(), &s.w, &s.h, &n)) return {};
  return s;
}

// How many different colours a PNG holds (0 when it can't be read).
size_t colours_of(const std::string& path) {
  int w = 0, h = 0, n = 0;
  unsigned char* d = stbi_load(path.c_str(), &w, &h, &n, 4);
  if (!d) return 0;
  std::set<uint32_t> seen;
  for (int i = 0; i < w * h; ++i) {
    uint32_t c;
    std::memcpy(&c, d + 4 * i, 4);
    seen.insert(c);
  }
  stbi_image_free(d);
  return seen.size();
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// How many pixels of a PNG have the colour 0xRRGGBB (-1 when it can't be read).
long pixels_of(const std::string& path, uint32_t rgb) {
  int w = 0, h = 0, n = 0;
  unsigned char* d = stbi_load(path.c_str(), &w, &h, &n, 4);
  if (!d) return -1;
  long count = 0;
  for (int i = 0; i < w * h; ++i)
    count += (uint32_t(d[4 * i]) << 16 | uint32_t(d[4 * i + 1]) << 8 | d[4 * i + 2]) == rgb;
  stbi_image_free(d);
  return count;
}

}  // namespace

TEST(GameRun, RunsTheFramesAskedAndSavesWhenAllowed) {
  temp_folder tmp;
  make_set(tmp);
  const game_run r = run_game(tmp,
                              {"ZK2_QUIT_AFTER=90", "ZK2_TEST_SAVES=1", "ZK2_PACE_LOG=1", "ZK2_WINDOW=800x600",
                               "ZK2_TEST_RAM_LOG=" + tmp / "ram.txt", "ZK2_SHOT_AT=3"},
                              {"--scale", "2"});
  EXPECT_EQ(r.code, 0) << r.log;
  EXPECT_TRUE(has(r.log, "the game from the ROM folder " + tmp / "roms\n")) << r.log;
  EXPECT_TRUE(
      has(r.log, "\nthe game's thread: on (with smooth motion, the next frame run during the present's wait)\n"))
      << r.log;
  EXPECT_FALSE(has(r.log, "menu: couldn't load assets/ui")) << "the build's assets hold the menu";
  EXPECT_TRUE(has(r.log, "boot: ")) << r.log;
  EXPECT_TRUE(has(r.log, " frames in ")) << r.log;
  EXPECT_TRUE(has(r.log, "frame 60 at ")) << r.log;
  EXPECT_FALSE(has(r.log, "frame 120 at ")) << "exactly the frames asked";
  // The renderer's set-up as the start left it: --scale 2 in an 800 x 600 window of the fit shape.
  EXPECT_TRUE(has(r.log,
                  "\nrender state (the start): 2x (drawn at 2x), antialiasing off, fit 1.33:1, pipelined no, "
                  "the 3D on the CPU (Auto, exact; last check CPU "))
      << r.log;
  EXPECT_TRUE(has(r.log, "), the 2D on the CPU (")) << r.log;
  EXPECT_TRUE(has(r.log, "smooth motion on, governor off (over 0, short 0), ")) << r.log;
  EXPECT_TRUE(has(r.log, ", window 800 x 600, i960 ")) << r.log;
  EXPECT_FALSE(std::filesystem::exists(tmp / "data/running.pid"));

  // Every 30th frame of the RAM log, and the frames run.
  std::istringstream lines(get_file(tmp / "ram.txt"));
  std::vector<unsigned long long> frames;
  std::vector<std::string> hashes;
  for (std::string line; std::getline(lines, line);) {
    frames.push_back(std::stoull(line));
    hashes.push_back(line.substr(line.find(' ') + 1, 16));
  }
  EXPECT_EQ(frames, (std::vector<unsigned long long>{30, 60, 90}));
  ASSERT_EQ(hashes.size(), 3u);
  EXPECT_NE(hashes[0], hashes[1]) << "the game's program runs between the lines";
  EXPECT_NE(hashes[1], hashes[2]);

  // The NVRAM, whole and atomically: the program's backup RAM mark.
  const std::string backup = get_file(tmp / "data/backup1");
  ASSERT_EQ(backup.size(), 0x4000u);
  EXPECT_EQ(backup.substr(0, 4), "ZK2T");
  EXPECT_EQ(get_file(tmp / "data/eeprom").size(), 128u);
  EXPECT_FALSE(std::filesystem::exists(tmp / "data/backup1.tmp"));
  const std::string ini = get_file(tmp / "data/settings.ini");
  EXPECT_EQ(ini.rfind("# Zorvak 2 settings", 0), 0u) << ini;
  EXPECT_TRUE(has(ini, "\nsettings_version = 5\n"));

  // The pictures: the board's at its size and render scale, the window's at the window's.
  const png_size last = png_of(tmp / "build/host_last.png");
  EXPECT_EQ(last.w, 2 * 496);
  EXPECT_EQ(last.h, 2 * 384);
  const png_size window = png_of(tmp / "build/host_window.png");
  EXPECT_EQ(window.w, 800) << "ZK2_WINDOW's size";
  EXPECT_EQ(window.h, 600);
  EXPECT_EQ(png_of(tmp / "build/host_window_at_3.png").w, 800);
  EXPECT_FALSE(has(ini, "\nwindow_w = 800\n")) << "a forced size is not remembered";
  // The program's palette and tiles reach the picture and the window.
  EXPECT_GT(colours_of(tmp / "build/host_last.png"), 2u);
  EXPECT_GT(colours_of(tmp / "build/host_window.png"), 2u);
}

// Ended by a signal (Ctrl-C in a terminal, SIGTERM from the system), the
// program ends as its Quit does: the NVRAM and the settings changed during
// the run are written before it goes.
TEST(GameRun, ASignalEndsTheRunWithEverySave) {
  for (int sig : {SIGTERM, SIGINT}) {
    temp_folder tmp;
    make_set(tmp);
    // F9 at frame 30 changes a setting (the frame timings); no frame limit.
    const pid_t pid = start_game(tmp, {"ZK2_PACE_LOG=1", "ZK2_KEYS=F9@30"}, {"--no-sound"});
    ASSERT_GT(pid, 0);
    bool running = false;
    for (int i = 0; i < 3000 && !running; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      running = has(get_file(tmp / "data/log.txt"), "frame 60 at ");
    }
    ASSERT_TRUE(running) << get_file(tmp / "data/log.txt");
    ASSERT_FALSE(std::filesystem::exists(tmp / "data/backup1")) << "no save before the signal";
    ::kill(pid, sig);
    const game_run r = end_of(tmp, pid);
    EXPECT_EQ(r.code, 0) << r.log;
    EXPECT_TRUE(
        has(r.log, std::string("quit: ") + (sig == SIGTERM ? "SIGTERM" : "SIGINT") + ": the game ends and saves\n"))
        << r.log;
    EXPECT_EQ(get_file(tmp / "data/backup1").substr(0, 4), "ZK2T");
    EXPECT_EQ(get_file(tmp / "data/eeprom").size(), 128u);
    EXPECT_TRUE(has(get_file(tmp / "data/settings.ini"), "\nframe_timings = 1\n"));
    EXPECT_FALSE(std::filesystem::exists(tmp / "data/running.pid"));
  }
}

// The play style through the program's own wiring: in the Arcade style a
// held Start stays held (in the PC style it is one press), whether the
// style comes from --arcade or from the Game page's Play style row. A test
// pad holds Start and Left together; the input log shows what the game got.
TEST(GameRun, ThePlayStyleReachesTheInput) {
  struct row {
    const char* what;
    std::vector<std::string> env, args;
    bool arcade;
  };
  const std::string pad = "ZK2_PAD_KEYS=plug@0,1:start+dpleft@90/30";
  const row rows[] = {
      {"PC", {pad}, {}, false},
      {"--arcade", {pad}, {"--arcade"}, true},
      // Escape, down to Game, into it, down to Play style, right: Arcade.
      {"the Game page", {pad, "ZK2_MENU_KEYS=esc,down,down,down,enter,down,right"}, {}, true},
  };
  for (const row& r : rows) {
    temp_folder tmp;
    make_set(tmp);
    // The test stick's schedule ends the run at pass 130, however many
    // frames the passes ran ("p": no stick until a pass never reached).
    std::vector<std::string> env = {"ZK2_TEST_VJOY=p0@99999,q0@130", "ZK2_WINDOW=320x240"};
    env.insert(env.end(), r.env.begin(), r.env.end());
    std::vector<std::string> args = {"--no-sound", "--scale", "1"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    const game_run g = run_game(tmp, env, args);
    EXPECT_EQ(g.code, 0) << r.what << "\n" << g.log;
    EXPECT_TRUE(has(g.log, "test: Virtual pad 1 plugged in at pass 0\n")) << r.what << "\n" << g.log;
    EXPECT_TRUE(has(g.log, "test: player 1: left start\n")) << r.what << "\n" << g.log;
    EXPECT_EQ(has(g.log, "test: player 1: left\n"), !r.arcade) << r.what << ": Start held only in the Arcade style\n"
                                                               << g.log;
    EXPECT_EQ(has(get_file(tmp / "data/settings.ini"), "\narcade_mode = 1\n"), r.arcade) << r.what;
  }
}

// ZK2_TEST_VJOY's schedule drives the test stick pass by pass: its axis
// reaches player 1 through the mapping of unknown joysticks, and "q" ends
// the run as a quit does.
TEST(GameRun, TheTestStickFollowsItsSchedule) {
  temp_folder tmp;
  make_set(tmp);
  const game_run r = run_game(tmp, {"ZK2_QUIT_AFTER=1000", "ZK2_TEST_VJOY=+0@60,q0@100", "ZK2_PACE_LOG=1"},
                              {"--no-sound"});
  EXPECT_EQ(r.code, 0) << r.log;
  EXPECT_TRUE(has(r.log, "test: a virtual stick: ")) << r.log;
  EXPECT_TRUE(has(r.log, "test: the virtual stick: +0 at pass 60\ntest: player 1: right\n")) << r.log;
  EXPECT_TRUE(has(r.log, "test: the virtual stick: q0 at pass 100\n")) << r.log;
  EXPECT_FALSE(has(r.log, "frame 300 at ")) << "the quit event ended it";
}

// Menu rows through the program's own wiring, driven by ZK2_MENU_KEYS:
// Arcade settings > Service menu holds the game's test switch, which opens
// the game's own test menu, once the game is past its start (mode 3 on).
// (Every feature is built: no row says it isn't.)
TEST(GameRun, MenuRowsReachWhatTheyName) {
  struct row {
    const char* keys;
    std::vector<std::string> env;
    const char* said;
  };
  const row rows[] = {
      // Escape, down to Arcade settings, into it, up twice (past Back to Service menu), choose.
      {"esc,down,down,down,down,enter,up,up,enter",
       {"ZK2_TEST_POKE=2B=3@10"},
       "Arcade settings > Service menu: the game's test switch held for 10 frames\n"},
  };
  for (const row& r : rows) {
    temp_folder tmp;
    make_set(tmp);
    // Ended at pass 120 by the test stick's schedule, past the last menu key.
    std::vector<std::string> env = {"ZK2_TEST_VJOY=p0@99999,q0@120", std::string("ZK2_MENU_KEYS=") + r.keys};
    env.insert(env.end(), r.env.begin(), r.env.end());
    const game_run g = run_game(tmp, env, {"--no-sound"});
    EXPECT_EQ(g.code, 0) << r.keys << "\n" << g.log;
    EXPECT_TRUE(has(g.log, r.said)) << r.keys << "\n" << g.log;
  }
}

// The render state says where the 2D is composed: on the GPU where ZK2_GPU
// asks the renderer for it, on the CPU on a software renderer otherwise.
TEST(GameRun, TheRenderStateSaysWhereThe2DIsComposed) {
  temp_folder tmp;
  make_set(tmp);
  game_run r = run_game(tmp, {"ZK2_QUIT_AFTER=10", "ZK2_GPU=1", "ZK2_3D=cpu"}, {"--no-sound", "--scale", "2"});
  EXPECT_EQ(r.code, 0) << r.log;
  EXPECT_TRUE(has(r.log, ": the 2D put together on the GPU\n")) << r.log;
  EXPECT_TRUE(has(r.log, ", the 2D on the GPU (")) << r.log;
  r = run_game(tmp, {"ZK2_QUIT_AFTER=10", "ZK2_3D=cpu"}, {"--no-sound", "--scale", "2"});
  EXPECT_EQ(r.code, 0) << r.log;
  EXPECT_TRUE(has(r.log, ": the 2D put together on the CPU\n")) << r.log;
  EXPECT_TRUE(has(r.log, ", the 2D on the CPU (")) << r.log;
}

// The board's own texts (the DSP program's upload) come without a line end;
// in the log each is a line of its own.
TEST(GameRun, TheBoardsTextsAreLinesOfTheLog) {
  temp_folder tmp;
  make_set(tmp);
  const game_run r = run_game(tmp, {"ZK2_QUIT_AFTER=2"}, {"--no-sound"});
  EXPECT_EQ(r.code, 0) << r.log;
  for (const char* text : {"\nVQN upload start (pc ", "\nVQN upload end: "}) {
    const size_t at = r.log.find(text);
    ASSERT_NE(at, std::string::npos) << text << "\n" << r.log;
    const size_t end = r.log.find(')', at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(r.log.substr(end, 2), ")\n") << r.log;
  }
}

// A test run writes nothing, and takes away what a write cut short left.
TEST(GameRun, TestRunWritesNothingWithoutTestSaves) {
  temp_folder tmp;
  make_set(tmp);
  put_file(tmp / "data/settings.ini.tmp", "# Zorvak 2 settings (the in-");
  const game_run r = run_game(tmp, {"ZK2_QUIT_AFTER=20"}, {"--no-sound", "--show-boot", "--no-scene-sync"});
  EXPECT_EQ(r.code, 0) << r.log;
  EXPECT_FALSE(has(r.log, "no audio"));
  EXPECT_TRUE(has(r.log, "settings: settings.ini.tmp, left by a write cut short, removed\n")) << r.log;
  EXPECT_FALSE(std::filesystem::exists(tmp / "data/settings.ini.tmp"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "data/settings.ini"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "data/backup1"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "data/eeprom"));
  EXPECT_TRUE(std::filesystem::exists(tmp / "build/host_last.png"));
}

TEST(GameRun, UpdateCheckFromTheTestsAddressIsRememberedAndAnnouncedOnce) {
  temp_folder tmp;
  make_set(tmp);
  const std::string& page = release_page;
  const std::string answer = put_release_answer(tmp);
  // The 3D on the CPU: Auto's notice of the software driver would hold the note back.
  const std::vector<std::string> env = {"ZK2_QUIT_AFTER=60", "ZK2_TEST_SAVES=1", "ZK2_UPDATE_URL=" + answer,
                                        "ZK2_3D=cpu"};
  const game_run r = run_game(tmp, env, {"--no-sound"});
  EXPECT_EQ(r.code, 0) << r.log;
  EXPECT_TRUE(has(r.log, "updates: asking the test's address\n")) << r.log;
  EXPECT_TRUE(has(r.log, "updates: v9.0.0 is out (this is v0.1.26)\n")) << r.log;
  EXPECT_TRUE(has(r.log, "updates: the note said (v9.0.0 is out)\n")) << r.log;
  const std::string ini = get_file(tmp / "data/settings.ini");
  EXPECT_TRUE(has(ini, "\nupdate_tag = v9.0.0\nupdate_url = " + page + "\nupdate_seen = v9.0.0\n")) << ini;
  EXPECT_FALSE(has(ini, "\nupdate_checked = 0\n")) << "the day of the check is kept";

  // The next run the same day asks nothing and says nothing more of the note.
  const game_run again = run_game(tmp, env, {"--no-sound"});
  EXPECT_TRUE(has(again.log, "updates: checked less than a day ago (v9.0.0 was out)\n")) << again.log;
  EXPECT_FALSE(has(again.log, "updates: asking")) << again.log;
  EXPECT_FALSE(has(again.log, "the note said")) << again.log;
}

// A join asked on the command line goes to --port's port, keeps its address
// in the settings and opens the Online page: the player sees the wait and,
// when nobody answers there, why it failed.
TEST(GameRun, AJoinFromTheCommandLineShowsItsWaitAndItsFailure) {
  temp_folder tmp;
  make_set(tmp);
  const int port = unused_loopback_port(SOCK_DGRAM);
  ASSERT_GT(port, 0);
  const std::string p = std::to_string(port);
  // The request comes at pass 60, the shot of the wait at pass 120; the menu
  // holds the frames, so the run ends by a signal once the join failed.
  const pid_t pid = start_game(
      tmp, {"ZK2_QUIT_AFTER=1000000", "ZK2_TEST_SAVES=1", "ZK2_SHOT_AT=120", "ZK2_WINDOW=1280x720", "ZK2_3D=cpu"},
      {"--no-sound", "--join", "127.0.0.1", "--port", p});
  ASSERT_GT(pid, 0);
  const bool failed = log_reaches(tmp, "online: Couldn't reach the host");
  ::kill(pid, SIGTERM);
  const game_run r = end_within(tmp, pid);
  ASSERT_TRUE(failed) << r.log;
  EXPECT_EQ(r.code, 0) << r.log;
  EXPECT_TRUE(has(r.log, "online: joining 127.0.0.x, port " + p + "\n")) << r.log;
  EXPECT_TRUE(has(r.log, "online: joining 127.0.0.x:" + p + " from the command line\n")) << r.log;
  EXPECT_TRUE(has(get_file(tmp / "data/settings.ini"), "\nonline_address = 127.0.0.1:" + p + "\n"))
      << get_file(tmp / "data/settings.ini");
  // The waiting screen's yellow title and Stop button; the failure screen's
  // red title and step.
  const uint32_t yellow = 0xf2d14b, red = 0xff6a6a, red_step = 0xd04040;
  const std::string waiting = tmp / "build/host_window_at_120.png", failure = tmp / "build/host_window.png";
  EXPECT_GT(pixels_of(waiting, yellow), 2000) << waiting;
  EXPECT_EQ(pixels_of(waiting, red), 0) << waiting;
  EXPECT_GT(pixels_of(failure, red), 500) << failure;
  EXPECT_GT(pixels_of(failure, red_step), 200) << failure;
}

// Hosting asked on the command line on a port another program holds: the
// Online page shows the failure screen with the reason, as for a join.
TEST(GameRun, AHostFromTheCommandLineOnAPortInUseShowsItsFailure) {
  temp_folder tmp;
  make_set(tmp);
  held_udp_port held;
  ASSERT_GT(held.port, 0);
  const std::string p = std::to_string(held.port);
  const pid_t pid = start_game(tmp, {"ZK2_QUIT_AFTER=1000000", "ZK2_TEST_SAVES=1", "ZK2_WINDOW=1280x720", "ZK2_3D=cpu"},
                               {"--no-sound", "--host", "--port", p});
  ASSERT_GT(pid, 0);
  const bool failed = log_reaches(tmp, "online: --host: Couldn't use port " + p);
  ::kill(pid, SIGTERM);
  const game_run r = end_within(tmp, pid);
  held.release();
  ASSERT_TRUE(failed) << r.log;
  EXPECT_EQ(r.code, 0) << r.log;
  // The failure screen's red title and its step.
  const uint32_t red = 0xff6a6a, red_step = 0xd04040;
  const std::string failure = tmp / "build/host_window.png";
  EXPECT_GT(pixels_of(failure, red), 500) << failure;
  EXPECT_GT(pixels_of(failure, red_step), 200) << failure;
}

TEST(GameRun, SavedNvramIsLoadedAndAnUnchangedOneNotRewritten) {
  temp_folder tmp;
  make_set(tmp);
  // A backup one byte short is ignored; an EEPROM of the right size is taken
  // and, unchanged, not written again.
  put_file(tmp / "data/backup1", std::string(0x4000 - 1, 'x'));
  std::string eeprom(128, '\0');
  for (int i = 0; i < 128; ++i) eeprom[i] = char(i);
  put_file(tmp / "data/eeprom", eeprom);
  const game_run r = run_game(tmp, {"ZK2_QUIT_AFTER=10", "ZK2_TEST_SAVES=1"}, {"--interp"});
  EXPECT_EQ(r.code, 0) << r.log;
  EXPECT_FALSE(has(r.log, "dovivail")) << "--interp: neither line";
  EXPECT_EQ(get_file(tmp / "data/backup1").size(), 0x4000u) << "the board's own, written over the short file";
  EXPECT_EQ(get_file(tmp / "data/eeprom"), eeprom);
}

// Colours of two same-sized PNGs that differ, as a share of the pixels (-1
// when either can't be read or the sizes differ).
double share_differing(const std::string& a, const std::string& b) {
  int aw = 0, ah = 0, bw = 0, bh = 0, n = 0;
  unsigned char* da = stbi_load(a.c_str(), &aw, &ah, &n, 4);
  unsigned char* db = stbi_load(b.c_str(), &bw, &bh, &n, 4);
  double share = -1;
  if (da && db && aw == bw && ah == bh && aw > 0) {
    size_t differ = 0;
    for (int i = 0; i < aw * ah; ++i) differ += std::memcmp(da + 4 * i, db + 4 * i, 4) != 0;
    share = double(differ) / double(aw * ah);
  }
  if (da) stbi_image_free(da);
  if (db) stbi_image_free(db);
  return share;
}

TEST(GameRun, EscapeOpensTheMenuAndASecondClosesIt) {
  temp_folder tmp;
  make_set(tmp);
  // Escape at frame 40 opens the pause menu; the frames stop while it is
  // open, so the second Escape (due at the same frame, sent a pass later)
  // is the menu's and closes it, and the run reaches its 80 frames.
  const game_run r = run_game(tmp, {"ZK2_QUIT_AFTER=80", "ZK2_TEST_SAVES=1", "ZK2_WINDOW=800x600",
                                    "ZK2_KEYS=Escape@40,Escape@40", "ZK2_PACE_LOG=1"});
  EXPECT_EQ(r.code, 0) << r.log;
  EXPECT_FALSE(has(r.log, "menu: couldn't load assets/ui")) << r.log;
  EXPECT_TRUE(has(r.log, "frame 60 at ")) << "the game ran on after the menu closed\n" << r.log;
  const std::string open = tmp / "build/host_window_menu.png";
  ASSERT_TRUE(std::filesystem::exists(open)) << "the window while the menu was open\n" << r.log;
  EXPECT_EQ(png_of(open).w, 800);
  // The menu covers much of the window; the last window (menu closed) has none of it.
  const double differ = share_differing(open, tmp / "build/host_window.png");
  EXPECT_GT(differ, 0.05) << "the menu is drawn over the picture";
  EXPECT_FALSE(std::filesystem::exists(tmp / "data/running.pid"));
}

// ZK2_SHOT_AT's shots are the window as presented, the menu included.
TEST(GameRun, WindowShotsHoldTheMenu) {
  temp_folder tmp;
  make_set(tmp);
  const game_run r = run_game(
      tmp, {"ZK2_TEST_VJOY=p0@99999,q0@50", "ZK2_WINDOW=800x600", "ZK2_MENU_KEYS=esc,esc", "ZK2_SHOT_AT=20,33"},
      {"--no-sound"});
  EXPECT_EQ(r.code, 0) << r.log;
  const double differ = share_differing(tmp / "build/host_window_at_33.png", tmp / "build/host_window_at_20.png");
  EXPECT_GT(differ, 0.05) << "the menu, open from pass 30 to 36, is in the later shot";
}

TEST(GameRun, WithoutTheMenuAssetsTheGameRunsOn) {
  temp_folder tmp;
  make_set(tmp);
  // The program alone in a folder with no assets beside or above it.
  std::filesystem::create_directories(tmp / "bin/deep");
  const std::string program = tmp / "bin/deep/zorvak2";
  std::filesystem::copy_file(ZK2_PROGRAM, program);
  const game_run r = run_game(tmp, {"ZK2_QUIT_AFTER=30", "ZK2_PACE_LOG=1", "ZK2_KEYS=Escape@5"}, {}, program);
  EXPECT_EQ(r.code, 0) << r.log;
  EXPECT_TRUE(has(r.log, "menu: couldn't load assets/ui (the game runs without it)\n")) << r.log;
  EXPECT_TRUE(has(r.log, " frames in ")) << "Escape without a menu doesn't stop the game\n" << r.log;
  EXPECT_FALSE(std::filesystem::exists(tmp / "build/host_window_menu.png"));
}

TEST(GameRun, PipelinedPicturesReachTheWindow) {
  // The board draws each picture alongside the next pass's frames, into the
  // locked texture or into memory; the window still shows the game.
  for (const char* locked : {"ZK2_DRAW_LOCKED=1", "ZK2_DRAW_LOCKED=0"}) {
    temp_folder tmp;
    make_set(tmp);
    const game_run r = run_game(tmp, {"ZK2_QUIT_AFTER=40", "ZK2_WINDOW=640x480", "ZK2_PIPELINE=1", locked},
                                {"--scale", "1"});
    EXPECT_EQ(r.code, 0) << r.log;
    EXPECT_TRUE(has(r.log, "render state (the start): 1x (drawn at 1x), antialiasing off, fit 1.33:1, pipelined yes, "))
        << r.log;
    EXPECT_TRUE(
        has(r.log, std::string(", drawn ") + (locked[16] == '1' ? "into the texture" : "in memory, then sent up")))
        << r.log;
    EXPECT_GT(colours_of(tmp / "build/host_window.png"), 2u) << locked;
  }
}

TEST(GameRun, BorderlessFullscreenAtStartIsNoChangeOfTheSettings) {
  temp_folder tmp;
  make_set(tmp);
  // The coin setting as the game keeps it (the PC way remembers it).
  const std::string ini = "settings_version = 5\nfullscreen = 1\nfullscreen_window = 1\narcade_coins = 0\n";
  put_file(tmp / "data/settings.ini", ini);
  // The 3D on the CPU: Auto would learn its verdict into the settings.
  const game_run r = run_game(tmp, {"ZK2_QUIT_AFTER=20", "ZK2_TEST_SAVES=1", "ZK2_3D=cpu"});
  EXPECT_EQ(r.code, 0) << r.log;
  EXPECT_TRUE(has(r.log, "fullscreen: a borderless window, ")) << r.log;
  EXPECT_EQ(get_file(tmp / "data/settings.ini"), ini) << "nothing to write back";
}

// The scale at which the governor turned pipelining on is kept in the
// settings: a start at that scale begins pipelined, a start at another not.
TEST(GameRun, PipeliningStartsOnAtTheScaleTheGovernorKept) {
  for (const char* scale : {"1", "2"}) {
    temp_folder tmp;
    make_set(tmp);
    put_file(tmp / "data/settings.ini", "settings_version = 5\npipelined_at = 1\n");
    const game_run r = run_game(tmp, {"ZK2_QUIT_AFTER=5", "ZK2_WINDOW=800x600"}, {"--scale", scale});
    EXPECT_EQ(r.code, 0) << r.log;
    const std::string pipelined = scale[0] == '1' ? "yes" : "no";
    EXPECT_TRUE(has(r.log, std::string("render state (the start): ") + scale + "x (drawn at " + scale +
                               "x), antialiasing off, fit 1.33:1, pipelined " + pipelined + ", "))
        << scale << "\n"
        << r.log;
  }
}

// Auto's start-up scale is capped by the cores the program may use (taskset,
// a container's cpuset), not the machine's: a 1920 x 1080 window shows 3x,
// which two cores can't draw at full speed. The machine's line still tells
// the machine.
TEST(GameRun, AutoScaleCountsTheCoresTheProgramMayUse) {
  const struct {
    int cores;
    const char* scale;
  } cases[] = {{2, "2x"}, {6, "3x"}};
  const std::string machine = ", " + std::to_string(::sysconf(_SC_NPROCESSORS_ONLN)) + " logical processors; ";
  for (const auto& c : cases) {
    if (c.cores > allowed_cores()) continue;  // a machine with fewer cores pins no more
    temp_folder tmp;
    make_set(tmp);
    const pid_t pid = start_game_on_cores(c.cores, tmp, {"ZK2_QUIT_AFTER=5", "ZK2_WINDOW=1920x1080", "ZK2_3D=cpu"});
    ASSERT_GT(pid, 0) << c.cores;
    const game_run r = end_of(tmp, pid);
    EXPECT_EQ(r.code, 0) << r.log;
    EXPECT_TRUE(has(r.log, std::string("render state (the start): ") + c.scale + " (drawn at " + c.scale + "), "))
        << c.cores << " cores\n"
        << r.log;
    EXPECT_TRUE(has(r.log, machine)) << c.cores << " cores\n" << r.log;
  }
}

namespace {

// A program's standard output (empty when it can't run).
std::string output_of(const temp_folder& tmp, const std::vector<std::string>& args) {
  return run_child(args, {.out = tmp / "out.txt", .err = tmp / "err.txt"}) == 0 ? get_file(tmp / "out.txt")
                                                                                : std::string();
}

}  // namespace

TEST(GameRun, RecordingMakesAVideoAndASoundFileInAFolderWithShellCharacters) {
  ZK_SKIP_WITHOUT(on_path("ffmpeg"), "ffmpeg");
  temp_folder tmp;
  make_set(tmp);
  const std::string folder = tmp / "rec 'x'; touch INJECTED; $(touch INJECTED2) `touch INJECTED3` &";
  // 8 frames a pass until frame 16; then each of 60 pictures at 60 a second
  // advances the game by 1/60 s, until frame 16 + 57 stops the run.
  const game_run r = run_game(tmp, {"ZK2_RECORD=" + folder, "ZK2_RECORD_FROM=14", "ZK2_RECORD_TO=73",
                                    "ZK2_WINDOW=320x240", "ZK2_QUIT_AFTER=400"});
  EXPECT_EQ(r.code, 0) << r.log;
  EXPECT_TRUE(has(r.log, "record: from frame 16, 320x240\n")) << r.log;
  EXPECT_TRUE(has(r.log, "record: 60 pictures, 1.00 s, to " + folder + "\n")) << r.log;
  EXPECT_FALSE(has(r.log, "frame 120 at ")) << "the to frame ends the run";
  for (const char* name : {"INJECTED", "INJECTED2", "INJECTED3"}) EXPECT_FALSE(std::filesystem::exists(tmp / name));

  const std::string wav = get_file(folder + "/sound.wav");
  ASSERT_GE(wav.size(), 44u);
  uint32_t data = 0;
  for (int i = 3; i >= 0; --i) data = data << 8 | uint8_t(wav[40 + i]);
  EXPECT_EQ(data, wav.size() - 44) << "the header holds the final size";
  // The sound of the 57 frames run while recording, within a frame's worth.
  const double seconds = double(data) / 176400, want = 57 / 57.52416014726185;
  EXPECT_NEAR(seconds, want, 1 / 57.0) << data;

  ZK_SKIP_WITHOUT(on_path("ffprobe"), "ffprobe");
  const std::string probe = output_of(
      tmp, {"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
            "stream=width,height,nb_read_frames", "-of", "csv=p=0", folder + "/video.mp4"});
  EXPECT_EQ(probe, "320,240,60\n");
}

TEST(GameRun, WithoutFfmpegTheGameRunsOnUnrecorded) {
  temp_folder tmp;
  make_set(tmp);
  const game_run r = run_game(tmp, {"ZK2_RECORD=" + tmp / "rec", "ZK2_QUIT_AFTER=40", "PATH=" + tmp / "nothing here"});
  EXPECT_EQ(r.code, 0) << r.log;
  EXPECT_TRUE(has(r.log, "record: couldn't start ffmpeg (No such file or directory): no recording\n")) << r.log;
  EXPECT_TRUE(has(r.log, "\nthe game's thread: off (ZK2_NO_EMU_THREAD)\n")) << "a recording asked for" << r.log;
  EXPECT_FALSE(has(r.log, "record: from frame")) << r.log;
  EXPECT_FALSE(std::filesystem::exists(tmp / "rec/sound.wav"));
  EXPECT_TRUE(has(r.log, " frames in ")) << "the run's frames: " << r.log;
}

// A set description that doesn't load: hidden, the last line says the zip
// is there but didn't load, and the file's text reaches the message as
// valid UTF-8 (its other bytes in the file's own escape).
TEST(GameRun, AnUnusableSetDescriptionIsToldForWhatItIs) {
  struct row {
    const char* what;
    std::function<void(const temp_folder&, const std::string& set)> make;
    std::string said;  // in the log
  };
  const row rows[] = {
      {"another set's name, with bytes that aren't text",
       [](const temp_folder& tmp, const std::string& set) {
         const size_t at = set.find("set = zk2\n");
         ASSERT_NE(at, std::string::npos);
         put_file(tmp / "roms/zk2.set", set.substr(0, at) + "set = zk\xFF\x1B[2J2\n" + set.substr(at + 10));
       },
       "this describes the set \"zk\\xFF\\x1B[2J2\", not \"zk2\""},
      {"a file name of 64 KB: cut in the message",
       [](const temp_folder& tmp, const std::string& set) {
         const size_t at = set.find("[roms]\n");
         ASSERT_NE(at, std::string::npos);
         const size_t row_end = set.find('\n', at + 7);
         const std::string first_row = set.substr(at + 7, row_end - at - 7);
         put_file(tmp / "roms/zk2.set", set.substr(0, at + 7) + std::string(65536, 'n') +
                                            first_row.substr(first_row.find(' ')) + set.substr(row_end));
       },
       ": bad file name \"" + std::string(64, 'n') + "... (65536 bytes)\""},
      {"a folder",
       [](const temp_folder& tmp, const std::string&) {
         std::filesystem::remove(tmp / "roms/zk2.set");
         std::filesystem::create_directories(tmp / "roms/zk2.set");
       },
       "The set description " + std::string() + "<roms>/zk2.set is a folder, not a file."},
      {"a FIFO",
       [](const temp_folder& tmp, const std::string&) {
         std::filesystem::remove(tmp / "roms/zk2.set");
         ASSERT_EQ(::mkfifo((tmp / "roms/zk2.set").c_str(), 0600), 0);
       },
       "The set description <roms>/zk2.set is a FIFO, not a file."},
  };
  for (const row& w : rows) {
    SCOPED_TRACE(w.what);
    temp_folder tmp;
    make_set(tmp);
    w.make(tmp, get_file(tmp / "roms/zk2.set"));
    std::string said = w.said;
    if (const size_t at = said.find("<roms>"); at != std::string::npos) said.replace(at, 6, tmp / "roms");
    const game_run r = run_game(tmp, {"ZK2_QUIT_AFTER=5"}, {"--no-sound"});
    EXPECT_EQ(r.code, 1) << r.log;
    EXPECT_TRUE(has(r.log, said)) << said << "\n" << r.log.substr(0, 4000);
    EXPECT_FALSE(has(r.log, "\xFF")) << r.log;
    EXPECT_LT(r.log.size(), 8000u) << "no name is echoed whole";
    EXPECT_FALSE(has(r.log, "Couldn't find the set description")) << r.log;
    const std::string last = "the zk2.zip in " + tmp / "roms" + " didn't load\n";
    EXPECT_EQ(r.log.substr(r.log.size() - std::min(r.log.size(), last.size())), last) << r.log;
    EXPECT_FALSE(has(r.log, "no zk2.zip in " + tmp / "roms")) << r.log;
  }
}

// Saves that fail (here: folders in the way of the temporary files, as a
// full disk fails them) are told over the game, once each, and the old
// files stay whole.
TEST(GameRun, FailedSavesAreToldOverTheGameOnceEach) {
  temp_folder tmp;
  make_set(tmp);
  std::filesystem::create_directories(tmp / "data/settings.ini.tmp");
  std::filesystem::create_directories(tmp / "data/backup1.tmp");
  put_file(tmp / "data/settings.ini", "volume = 40\n");
  put_file(tmp / "data/Screenshots", "a file where the folder would be");
  // F9 changes a setting, F12 takes a screenshot, F3 restarts the game and
  // so saves the NVRAM; the settings are saved every 3 seconds.
  const game_run r = run_game(tmp, {"ZK2_QUIT_AFTER=330", "ZK2_TEST_SAVES=1", "ZK2_KEYS=F9@10,F12@20,F3@60,F12@80"},
                              {"--no-sound"});
  EXPECT_EQ(r.code, 0) << r.log;
  const auto count = [&](const std::string& part) { return times_in(r.log, part); };
  for (const tr::text t : {tr::SAVE_FAILED_SETTINGS, tr::SAVE_FAILED_NVRAM, tr::SAVE_FAILED_SHOT})
    EXPECT_EQ(count(std::string("save failed, the player told: ") + tr::get(t, tr::lang::en) + "\n"), 1u) << r.log;
  EXPECT_EQ(get_file(tmp / "data/settings.ini"), "volume = 40\n");
  EXPECT_FALSE(std::filesystem::exists(tmp / "data/backup1"));
  EXPECT_EQ(get_file(tmp / "data/Screenshots"), "a file where the folder would be");
}

// Over the game the overlay is laid out in the picture it is drawn over, in
// every picture shape: the start-up notice's letters lie whole inside the
// window's shot of the picture, and the frame-rate label stands in its top
// right corner.
TEST(GameRun, TheOverlayIsWholeOverEveryPictureShape) {
  for (int shape : {1, 2, 3, 4}) {
    SCOPED_TRACE("picture_shape " + std::to_string(shape));
    temp_folder tmp;
    make_set(tmp);
    put_file(tmp / "data/settings.ini", "picture_shape = " + std::to_string(shape) + "\nshow_fps = 1\n");
    const game_run r = run_game(tmp, {"ZK2_QUIT_AFTER=600", "ZK2_WINDOW=1280x720", "ZK2_SHOT_AT=150"}, {"--no-sound"});
    ASSERT_EQ(r.code, 0) << r.log;
    ASSERT_TRUE(has(r.log, "the notice: The 3D is on the CPU")) << "the start-up notice is the toast looked for\n"
                                                                << r.log;
    const std::string shot = tmp / "build/host_window_at_150.png";
    int w = 0, h = 0, n = 0;
    unsigned char* d = stbi_load(shot.c_str(), &w, &h, &n, 4);
    ASSERT_TRUE(d) << shot;
    int toast_left = w, toast_right = -1;
    long corner = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const unsigned char* p = d + 4 * (size_t(y) * size_t(w) + size_t(x));
        // The notice's white letters near the foot; the label's yellow ones.
        if (y > h * 3 / 4 && p[0] > 200 && p[1] > 200 && p[2] > 200)
          toast_left = std::min(toast_left, x), toast_right = std::max(toast_right, x);
        if (y < h / 8 && x > w * 3 / 4 && p[0] > 200 && p[1] > 170 && p[2] < 120) ++corner;
      }
    stbi_image_free(d);
    EXPECT_GT(toast_right, toast_left) << "the notice is in the shot";
    EXPECT_GT(toast_left, 4) << "the notice's left end is in the picture";
    EXPECT_LT(toast_right, w - 5) << "the notice's right end is in the picture";
    EXPECT_GT(corner, 20) << "the frame rate shows in the picture's top right corner";
  }
}

// One run's log.txt, in either game, grows to its bound (here a small one
// given by the test switch) and ends with one line that says so; the run
// goes on to its end unharmed.
TEST(GameRun, TheLogStopsAtItsBoundInEitherGame) {
  const std::string last = "the log has reached its bound of 1000 bytes: nothing more of this run is written to it\n";
  const struct {
    const char* game;
    std::vector<std::string> env, args;
  } runs[] = {
      {"zk2", {"ZK2_QUIT_AFTER=120", "ZK2_PACE_LOG=1"}, {"--no-sound"}},
      {"pello", {"ZK2_QUIT_AFTER=120", "ZK2_TEST_FAST=1", "ZK2_PACE_LOG=1"}, {"--game", "pello", "--no-sound"}},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.game);
    temp_folder tmp;
    if (std::string(run.game) == "zk2")
      make_set(tmp);
    else
      ASSERT_EQ(run_child({WKZSET_PROGRAM, tmp / "roms"}, {.err = tmp / "wkzset.txt"}), 0)
          << get_file(tmp / "wkzset.txt");
    std::vector<std::string> env = run.env;
    env.push_back("ZK2_TEST_LOG_BOUND=1000");
    const game_run r = run_game(tmp, env, run.args);
    EXPECT_EQ(r.code, 0) << r.log;
    ASSERT_GE(r.log.size(), last.size()) << r.log;
    EXPECT_LE(r.log.size(), 1000 + last.size()) << r.log;
    EXPECT_EQ(r.log.substr(r.log.size() - last.size()), last) << r.log;
    EXPECT_EQ(times_in(r.log, "the log has reached its bound"), 1u) << r.log;
  }
}
