// What reaches the second game from outside: special files in the data
// folder, an NVRAM save of the wrong size, a disk that takes no more saves
// when the game ends, and a second copy started meanwhile.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "app/hidden_run.h"
#include "session_fixture.h"
#include "support/temp_folder.h"
#include "tr/tr.h"
#include "wkz/board.h"
#include "wkzset/wkzset.h"

namespace fs = std::filesystem;

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void make_second_set(const temp_folder& tmp) {
  std::string error;
  ASSERT_TRUE(wkzset::write(tmp / "roms", error)) << error;
}

using PelloOddSaves = session_fixture;

}  // namespace

// A FIFO in the place of every file the second game reads from the data
// folder: each is said and left unread, the game runs, and SIGTERM ends it
// at once with its saves.
TEST(PelloOutsideFiles, SpecialFilesInTheDataFolderAreSaidNotWaitedOn) {
  temp_folder tmp;
  make_second_set(tmp);
  const std::vector<std::string> fifos = {"settings.ini", "gamecontrollerdb.txt", "pello/nvram.sav",
                                          "pello/arcade_coins", "pello/gpu-start.crashed"};
  fs::create_directories(tmp / "data/pello");
  for (const std::string& f : fifos) ASSERT_EQ(::mkfifo((tmp / ("data/" + f)).c_str(), 0600), 0) << f;
  const pid_t pid = start_game(tmp, {"ZK2_MENU_KEYS=F9"}, {"--game", "pello", "--no-sound"});
  ASSERT_GT(pid, 0);
  const game_run r = terminated_once(tmp, pid, " frames/s  ");
  ASSERT_EQ(r.code, 0) << r.log;
  EXPECT_TRUE(has(r.log, "quit: SIGTERM: the game ends and saves\n")) << r.log;
  for (const std::string& f : fifos)
    EXPECT_TRUE(has(r.log, tmp / ("data/" + f) + " is a FIFO, not a file: not read\n")) << f << "\n" << r.log;
  EXPECT_EQ(fs::file_size(tmp / "data/pello/nvram.sav"), wkz::board::nvram_size) << "the save replaced the FIFO";
  EXPECT_TRUE(fs::is_regular_file(tmp / "data/settings.ini"));
}

// nvram.sav of the wrong size: said, the board starts with its defaults,
// and the save that replaces it first moves it aside, whole.
TEST_F(PelloOddSaves, AnNvramOfTheWrongSizeIsSaidAndKeptAside) {
  const size_t size = wkz::board::nvram_size;
  for (const size_t odd : {size_t(0), size_t(1), size - 1, size + 1, size_t(10) << 20}) {
    SCOPED_TRACE(odd);
    fs::remove_all(s->pello_dir);
    fs::create_directories(s->pello_dir);
    const std::string bytes(odd, '\x5a');
    put_file(s->nvram_path, bytes);
    testing::internal::CaptureStderr();
    s->read_saves();
    s->shared.nvram_out.assign(size, 7);
    s->shared.nvram_dirty = true;
    s->save_nvram();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(
        has(said, "Pello: " + s->nvram_path + ": " + std::to_string(odd) +
                      " bytes, not the 32896 of the "
                      "board's NVRAM: its defaults instead, and the file kept aside before a save replaces it\n"))
        << said;
    EXPECT_TRUE(has(said, "Pello: " + s->nvram_path + " kept as " + s->nvram_path + ".wrong-size\n")) << said;
    EXPECT_EQ(get_file(s->nvram_path + ".wrong-size"), bytes);
    EXPECT_EQ(fs::file_size(s->nvram_path), size);
  }
}

// A disk that takes no more saves on a first start: the toast claims no
// old settings file, and the end tells which files weren't saved and why,
// the menu's Quit in a box before the window closes, a quit signal on
// standard error.
TEST(PelloOutsideFiles, SavesThatFailAtTheEndAreTold) {
  for (const bool by_signal : {false, true}) {
    SCOPED_TRACE(by_signal ? "SIGTERM" : "the menu's Quit");
    temp_folder tmp;
    make_second_set(tmp);
    for (const char* f : {"settings.ini.tmp", "pello/nvram.sav.tmp"})
      put_file(tmp / ("data/" + std::string(f) + "/in the way"), "x");
    // F9 changes a setting that the menu's closing saves; then the menu's
    // Quit, the last row of its page.
    const pid_t pid = start_game(tmp,
                                 {by_signal ? "ZK2_MENU_KEYS=F9,esc,esc" : "ZK2_MENU_KEYS=F9,esc,esc,esc,up,enter"},
                                 {"--game", "pello", "--no-sound"});
    ASSERT_GT(pid, 0);
    const std::string toast =
        "save failed, the player told: " + std::string(tr::get(tr::SAVE_FAILED_SETTINGS_NEW, tr::lang::en)) + "\n";
    const game_run r = by_signal ? terminated_once(tmp, pid, toast) : end_within(tmp, pid, 240);
    ASSERT_EQ(r.code, 0) << r.log;
    EXPECT_FALSE(has(r.log, tr::get(tr::SAVE_FAILED_SETTINGS, tr::lang::en))) << "there was no file" << r.log;
    const std::string head = tr::get(tr::SAVES_FAILED_AT_END, tr::lang::en);
    const std::string told = head.substr(0, head.find("{files}"));
    EXPECT_TRUE(has(r.log, (by_signal ? "\n" : "\n(hidden: no dialog) ") + told)) << r.log;
    for (const char* f : {"pello/nvram.sav", "settings.ini"})
      EXPECT_TRUE(has(r.log, "\n" + tmp / ("data/" + std::string(f)) + ": Is a directory\n")) << f << "\n" << r.log;
    EXPECT_FALSE(fs::exists(tmp / "data/settings.ini"));
    EXPECT_FALSE(fs::exists(tmp / "data/pello/nvram.sav"));
  }
}

// While the second game runs, "running.pid" names its process, so that a
// second copy on the same data folder says which process and which game
// hold it.
TEST(PelloOutsideFiles, ASecondCopyNamesTheProcessOfTheSecondGame) {
  temp_folder tmp;
  make_second_set(tmp);
  const pid_t pid = start_game(tmp, {"ZK2_MENU_KEYS=F9"}, {"--game", "pello", "--no-sound"});
  ASSERT_GT(pid, 0);
  const bool running = log_reaches(tmp, " frames/s  ");
  EXPECT_EQ(get_file(tmp / "data/running.pid"), std::to_string(pid));
  const pid_t second = start_game(tmp, {},
                                  {"--game", "pello", "--no-sound"});  // its stderr.txt in place of the first's
  const game_run refused = end_within(tmp, second, 60);
  ::kill(pid, SIGTERM);
  const game_run r = end_within(tmp, pid, 90);
  ASSERT_TRUE(running) << r.log;
  EXPECT_EQ(refused.code, 1);
  EXPECT_TRUE(has(get_file(tmp / "stderr.txt"), "Zorvak Pello is already running with the data folder " + tmp / "data" +
                                                    " (process " + std::to_string(pid) + ")"))
      << get_file(tmp / "stderr.txt");
  EXPECT_EQ(r.code, 0) << r.log;
  EXPECT_FALSE(fs::exists(tmp / "data/running.pid"));
}

// Through the program: a 10 MB nvram.sav is kept aside at the end.
TEST(PelloOutsideFiles, AnOddSaveIsKeptAsideByTheRun) {
  temp_folder tmp;
  make_second_set(tmp);
  const std::string big(size_t(10) << 20, '\x5a');
  put_file(tmp / "data/pello/nvram.sav", big);
  const game_run r = run_game(tmp, {"ZK2_QUIT_AFTER=120", "ZK2_TEST_SAVES=1", "ZK2_TEST_FAST=1"}, {"--game", "pello"});
  EXPECT_EQ(r.code, 0) << r.log;
  EXPECT_TRUE(has(r.log, tmp / "data/pello/nvram.sav: 10485760 bytes, not the 32896")) << r.log;
  EXPECT_EQ(get_file(tmp / "data/pello/nvram.sav.wrong-size"), big);
  EXPECT_EQ(fs::file_size(tmp / "data/pello/nvram.sav"), wkz::board::nvram_size);
}
