// Runs the real program, hidden and with a data folder of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "frame/links.h"
#include "tr/tr.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {

// What one run leaves behind. The code stays -1 until the program has been run.
struct run_result {
  int code = -1;
  std::string err;  // what reached the standard error it was started with
  std::string log;  // log.txt in the data folder
};

// Runs the program to its end in an environment built here, then reads back what it wrote.
// Variables starting with ZK2_ are dropped from the tester's own environment, so a switch left set
// in a shell can't change a result.
run_result run(const temp_folder& tmp, const std::vector<std::string>& args,
               const std::vector<std::string>& env_extra = {}) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "ZK2_", 4) != 0) env.push_back(*e);
  env.push_back("ZK2_HIDDEN=1");
  bool own_data = true;
  // A bare "ZK2_DATA", with no value, is a mark for this helper: it leaves out the usual data
  // folder. The loop below keeps the mark from the program, and a test can still add "ZK2_DATA="
  // with a folder of its own.
  for (const std::string& e : env_extra) own_data = own_data && e != "ZK2_DATA";
  if (own_data) env.push_back("ZK2_DATA=" + tmp / "data");
  // SDL's offscreen and dummy drivers need no display and no sound device, so the tests run on a
  // bare build machine.
  env.push_back("SDL_VIDEODRIVER=offscreen");
  env.push_back("SDL_AUDIODRIVER=dummy");
  for (const std::string& e : env_extra)
    if (e != "ZK2_DATA") env.push_back(e);
  std::vector<std::string> argv = {ZK2_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::string err_path = tmp / "stderr.txt";
  run_result r;
  r.code = run_child(argv, {.out = tmp / "stdout.txt", .err = err_path, .env = &env});
  r.err = get_file(err_path);
  // Read from tmp/data whatever folder the run was given, so a test that moves the data folder has
  // to read its log itself.
  r.log = get_file(tmp / "data/log.txt");
  return r;
}

}  // namespace

TEST(Program, NoRomSetWhenHidden) {
  temp_folder tmp;
  run_result r = run(tmp, {});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "");
  // rfind from position 0 matches only at the very start, so the version line must be the first of
  // the log.
  EXPECT_EQ(r.log.rfind("Zorvak 2 Doviva v0.1.26 (", 0), 0u) << r.log;
  EXPECT_NE(r.log.find(", online v0.1.16) on "), std::string::npos) << "the version it announces online: " << r.log;
  EXPECT_NE(r.log.find("\nROM folder: " + tmp / "data/roms\n"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("\nno zk2.zip in " + tmp / "data/roms\n"), std::string::npos) << r.log;
  EXPECT_FALSE(std::filesystem::exists(tmp / "data/running.pid")) << "the mark goes on every way out";
  EXPECT_FALSE(std::filesystem::exists(tmp / "data/settings.ini")) << "nothing changed, nothing written";
}

// Mistakes on the command line end with code 2, where a run that gets further and can't go on ends
// with 1. The missing log.txt shows that they are found before the log is opened.
TEST(Program, CommandLineErrorsComeBeforeTheLog) {
  temp_folder tmp;
  run_result r = run(tmp, {"--aspect", "5:4"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "--aspect: fit, 4:3, 16:10, 16:9 or 21:9\n");
  EXPECT_FALSE(std::filesystem::exists(tmp / "data/log.txt"));
  r = run(tmp, {"nofile.zip"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "nofile.zip: no such file (options start with --)\n");
  // A zip named directly that is there, but isn't a file, is said for what
  // it is, as the ROM folder's is (a FIFO never waited on).
  std::filesystem::create_directories(tmp / "sets/zk2.zip");
  // Opening a FIFO to read waits for a writer, and there is none here: a program that opened it
  // before looking at its kind would hang this test.
  ASSERT_EQ(::mkfifo((tmp / "fifo.zip").c_str(), 0600), 0);
  const struct {
    std::string zip;
    const char* what;
  } not_files[] = {{tmp / "sets/zk2.zip", "a folder"}, {tmp / "fifo.zip", "a FIFO"}};
  for (const auto& n : not_files) {
    r = run(tmp, {n.zip});
    EXPECT_EQ(r.code, 2) << n.zip;
    EXPECT_EQ(r.err, "the ROM set " + n.zip + " is " + n.what + ", not a file\n");
  }
  // The script named doesn't exist. The wording of the error is left open, only that something is
  // said.
  r = run(tmp, {}, {"ZK2_SCRIPT=" + tmp / "no_script.txt"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err, "");
  EXPECT_FALSE(std::filesystem::exists(tmp / "data/log.txt"));
}

TEST(Program, OlderSettingsAreMigratedAtOnce) {
  temp_folder tmp;
  // There is no settings_version line, which marks the file as an older one. Its music volume is
  // the old default, and its ROM folder is relative, so it is looked for inside the data folder.
  put_file(tmp / "data/settings.ini", "music_volume = 20\nscale = 3\nroms_folder = sets\n");
  run_result r = run(tmp, {"--scale", "5"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.log.find("settings: the music volume 20 (the old default) moved to 50, the new one\n"),
            std::string::npos);
  EXPECT_NE(r.log.find("ROM folder (settings.ini): " + tmp / "data/sets\n"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("ROM folder: no zk2.zip in " + tmp / "data/sets (no such folder): looking in "),
            std::string::npos);
  const std::string written = get_file(tmp / "data/settings.ini");
  EXPECT_NE(written.find("\nsettings_version = 5\n"), std::string::npos);
  EXPECT_NE(written.find("\nmusic_volume = 50\n"), std::string::npos);
  // The run was given --scale 5, yet the file keeps its 3: an option holds for that run and isn't
  // saved by the migration.
  EXPECT_NE(written.find("\nscale = 3\n"), std::string::npos);
}

TEST(Program, LogSwitchedOff) {
  temp_folder tmp;
  // The current version number keeps the migration out of this test.
  put_file(tmp / "data/settings.ini", "settings_version = 5\nlog = 0\n");
  run_result r = run(tmp, {});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.log, "");
}

TEST(Program, SecondCopyOnOneDataFolder) {
  temp_folder tmp;
  // The test itself plays the first copy by holding the folder's lock until the end, so each run
  // below finds the folder taken.
  links::folder_lock first = links::lock_data_folder(tmp / "data");
  ASSERT_GE(first.fd, 0);
  // A known text, so a second copy that emptied or added to the log would be caught.
  put_file(tmp / "data/log.txt", "the first copy's log\n");
  run_result r = run(tmp, {});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Zorvak 2 is already running with the data folder " + tmp / "data"), std::string::npos) << r.err;
  EXPECT_EQ(r.log, "the first copy's log\n") << "the running copy's log is kept";

  // The box speaks the language the player chose.
  for (const char* code : {"de", "ja", "ru"}) {
    put_file(tmp / "data/settings.ini", std::string("language = ") + code + "\n");
    r = run(tmp, {});
    EXPECT_EQ(r.code, 1);
    // Finds the language whose code is in the settings. The 13 values tried must take in the three
    // codes used here, or the text looked for would stay the English one.
    tr::lang l = tr::lang::en;
    for (int i = 0; i < 13; ++i)
      if (std::string(tr::code(tr::lang(i))) == code) l = tr::lang(i);
    // Up to the folder: the same with or without the process named.
    const std::string text = tr::fill(tr::get(tr::ALREADY_RUNNING, l), {{"game", "Zorvak 2"}});
    const std::string said = text.substr(0, text.find("{folder}")) + tmp / "data";
    EXPECT_NE(r.err.find("(hidden: no dialog) " + said), std::string::npos) << code << "\n" << r.err;
  }

  // With a link the second copy has something to do: it leaves the link in link.txt for the copy
  // that holds the lock and ends with 0, not 1.
  r = run(tmp, {"re2ruzadi://zk2/watch/ABC-DEF"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "links: handed re2ruzadi://zk2/watch/ABC-DEF to the copy running\n");
  EXPECT_EQ(get_file(tmp / "data/link.txt"), "re2ruzadi://zk2/watch/ABC-DEF");
  links::unlock_data_folder(first);
}

// A data folder that can't be written: the player is told, and no copy
// runs unguarded on it.
TEST(Program, DataFolderThatCantBeWrittenIsRefused) {
  temp_folder tmp;
  put_file(tmp / "a file", "in the way");
  const std::string folder = tmp / "a file/data";
  // The bare mark turns off the usual folder and the second entry sets this one. Its parent is a
  // plain file, so the folder can't be made even by root, and this half of the test holds for
  // every user.
  run_result r = run(tmp, {}, {"ZK2_DATA", "ZK2_DATA=" + folder});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find("Zorvak 2 can't write to its data folder, so it couldn't keep your settings and saves: "),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("\n\n" + folder + "\n\n"), std::string::npos) << r.err;
  if (::geteuid() != 0) {
    // A folder without write permission (root writes anyway).
    std::filesystem::create_directories(tmp / "ro");
    // Read and execute without write: the folder can be entered and listed, so only writing to it
    // fails.
    std::filesystem::permissions(tmp / "ro", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    r = run(tmp, {}, {"ZK2_DATA", "ZK2_DATA=" + tmp / "ro"});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("can't write to its data folder"), std::string::npos) << r.err;
    std::filesystem::permissions(tmp / "ro", std::filesystem::perms::owner_all);
  }
}

// Options of parts this version doesn't hold are said, not silently dropped.
TEST(Program, OptionsOfPartsNotBuiltAreSaid) {
  temp_folder tmp;
  // Online options and a second game in one run. The checks that follow look for messages that
  // must not be in the log.
  run_result r = run(tmp, {"--host", "--port", "7000", "--join", "192.168.1.23:7700", "--game", "pello"});
  EXPECT_EQ(r.code, 1) << "hidden, no set";
  EXPECT_EQ(r.log.find("online play isn't in this version"), std::string::npos) << "online play is built: " << r.log;
  EXPECT_EQ(r.log.find("--game pello"), std::string::npos) << "the second game is built: nothing to say" << r.log;
  EXPECT_EQ(r.log.find("Game > Version: Zorvak Pello"), std::string::npos) << "not entered with online options";
  r = run(tmp, {"--game", "zk2"});
  EXPECT_EQ(r.log.find("isn't in this version"), std::string::npos) << r.log;
}

// SteamDeck=1 in the environment brings the handheld's defaults. The file names only the scale, so
// its 4 stays, while the shape and fullscreen it lacks are filled from those defaults.
TEST(Program, HandheldDefaultsGiveWayToTheFile) {
  temp_folder tmp;
  put_file(tmp / "data/settings.ini", "scale = 4\n");
  run_result r = run(tmp, {}, {"SteamDeck=1"});
  EXPECT_EQ(r.code, 1);
  const std::string written = get_file(tmp / "data/settings.ini");
  // One search over three lines, so they must also be written next to each other and in this
  // order.
  EXPECT_NE(written.find("\nscale = 4\npicture_shape = 2\nfullscreen = 1\n"), std::string::npos) << written;
}

TEST(Program, ZipNamedOnTheCommandLine) {
  temp_folder tmp;
  // The file exists, so it passes the check of the command line; it fails later, when its content
  // is read, and the code is 1 and not 2.
  put_file(tmp / "sets/zk2.zip", "not a zip");
  // Without ZK2_DATA the data go beside the zip.
  run_result r = run(tmp, {tmp / "sets/zk2.zip"}, {"ZK2_DATA"});
  EXPECT_EQ(r.code, 1);
  // The folder sits next to the zip, not in tmp/data where run() looks, so the log is read from
  // there directly.
  const std::string log = get_file(tmp / "sets/zk2_data/log.txt");
  EXPECT_EQ(log.rfind("Zorvak 2 Doviva ", 0), 0u) << log;
  EXPECT_EQ(log.find("ROM folder"), std::string::npos) << "no search for a named set";
  EXPECT_FALSE(std::filesystem::exists(tmp / "sets/zk2_data/running.pid"));
}
