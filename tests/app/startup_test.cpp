/*
 * Tests what the program settles as it starts: the data folder, the update check, the settings and
 * ROM folder, the first start's dialogs, the gamepads and the log. The deciding functions get
 * plain facts, so their tests need no real clock, network or home folder. The ROM set tests hand
 * choose_roms a loader, and where dialogs matter a scripted set of answers, then compare the
 * result with the files on disk and the text caught from standard error. ZK2_HIDDEN is set while
 * the program's static objects are built, before a test body runs, so no real box can open.
 */
#include "app/startup.h"

#include <SDL3/SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "frame/build_info.h"
#include "frame/dialogs.h"
#include "input/pads.h"
#include "synthset/synthset.h"
#include "tesk2/romset.h"
#include "frame/versions.h"
#include "tr/tr.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {

// The ROM search below must never open a dialog.
const bool hidden_for_tests = (::setenv("ZK2_HIDDEN", "1", 1), true);

// The lambda holds tmp by reference, so the facts must not outlive the folder. The preference path
// ends in a slash on purpose: the choice has to come back without it.
data_folder_facts facts_in(const temp_folder& tmp) {
  data_folder_facts f;
  f.current_folder = tmp / "cwd";
  f.pref_path = [&tmp] { return tmp / "pref/"; };
  return f;
}

}  // namespace

TEST(DataFolder, Choice) {
  ASSERT_TRUE(hidden_for_tests);
  temp_folder tmp;
  {
    // With no marker, zip or override the preference folder is taken, and the ROM search stays on.
    data_folder_facts f = facts_in(tmp);
    data_folder_choice c = choose_data_folder(f);
    EXPECT_EQ(c.folder, tmp / "pref");
    EXPECT_TRUE(c.find_roms);
    EXPECT_EQ(c.marker, "");
    // An empty preference path leaves the current folder, ".", as the last resort.
    f.pref_path = [] { return std::string(); };
    EXPECT_EQ(choose_data_folder(f).folder, ".");
  }
  {
    data_folder_facts f = facts_in(tmp);
    // Closing slashes are dropped, however many there are, but a root keeps its own: "/" would
    // become empty, and "C:" means the current folder of that drive.
    f.zk2_data = tmp / "data///";
    EXPECT_EQ(choose_data_folder(f).folder, tmp / "data");
    f.zk2_data = "/";
    EXPECT_EQ(choose_data_folder(f).folder, "/");
    f.zk2_data = "C:/";
    EXPECT_EQ(choose_data_folder(f).folder, "C:/");
  }
  {
    // Portable markers: beside the program first, then in the folder above.
    data_folder_facts f = facts_in(tmp);
    // From here each step adds a marker that ranks above those already there, so the weaker ones
    // stay in place and each check shows which one wins.
    f.program_folder = tmp / "app/bin/";
    std::filesystem::create_directories(tmp / "app/bin/portable");  // a folder doesn't count
    put_file(tmp / "app/portable", "");
    data_folder_choice c = choose_data_folder(f);
    EXPECT_EQ(c.marker, "portable in the folder above");
    // A marker in the folder above still makes the program's own folder the data folder, not the
    // folder the marker lies in.
    EXPECT_EQ(c.folder, tmp / "app/bin");
    put_file(tmp / "app/bin/portable.txt.txt", "");
    EXPECT_EQ(choose_data_folder(f).marker, "portable.txt.txt beside the program");
    put_file(tmp / "app/bin/portable.txt", "");
    EXPECT_EQ(choose_data_folder(f).marker, "portable.txt beside the program");
    // The override decides the folder alone; the marker found is still reported.
    f.zk2_data = tmp / "elsewhere";
    c = choose_data_folder(f);
    EXPECT_EQ(c.folder, tmp / "elsewhere");
    EXPECT_EQ(c.marker, "portable.txt beside the program");
  }
  {
    // A "roms" folder beside the program makes its folder the data folder.
    data_folder_facts f = facts_in(tmp);
    std::filesystem::create_directories(tmp / "base/roms");
    f.base_path = tmp / "base/";
    EXPECT_EQ(choose_data_folder(f).folder, tmp / "base");
  }
  {
    // "roms/zk2.zip" in the current folder: its data go to "roms/zk2_data".
    data_folder_facts f = facts_in(tmp);
    // The zip's place is known from here on, so no search is needed and find_roms goes off.
    put_file(tmp / "cwd/roms/zk2.zip", "x");
    data_folder_choice c = choose_data_folder(f);
    EXPECT_EQ(c.zip, tmp / "cwd/roms/zk2.zip");
    EXPECT_FALSE(c.find_roms);
    EXPECT_EQ(c.folder, tmp / "cwd/roms/zk2_data");
    // ROMs named by the user put the current folder's zip out of play, and the data go back to the
    // preference folder.
    f.roms_given = true;
    EXPECT_EQ(choose_data_folder(f).folder, tmp / "pref");
    f.roms_given = false;
    f.zk2_roms_set = true;
    EXPECT_TRUE(choose_data_folder(f).find_roms);
  }
  {
    // A zip named on the command line keeps its data beside it.
    data_folder_facts f = facts_in(tmp);
    // Nothing is created at this path: the data folder is worked out from the text of the zip's
    // name.
    f.zip = "/games/sets/zk2.zip";
    data_folder_choice c = choose_data_folder(f);
    EXPECT_EQ(c.folder, "/games/sets/zk2_data");
    EXPECT_FALSE(c.find_roms);
    // A bare name has no folder part, so the result is relative too, not "/zk2_data".
    f.zip = "zk2.zip";
    EXPECT_EQ(choose_data_folder(f).folder, "zk2_data");
    f.zk2_data = tmp / "d";
    EXPECT_EQ(choose_data_folder(f).folder, tmp / "d");
  }
}

// One settings object is changed step by step, so a later call sees what the earlier steps stored.
// The time is a fixed number passed in, which keeps the age limits exact.
TEST(UpdateCheck, Decision) {
  app_settings s;
  const int64_t now = 1800000000;
  update_decision d = decide_update_check(s, now, false, nullptr, "v0.1.26");
  EXPECT_TRUE(d.start);
  EXPECT_EQ(d.address, update_check::releases_address("re2-ruzadi", "v0.1.26"));
  EXPECT_EQ(d.line, "updates: asking GitHub\n");

  // A test run without an address neither asks nor prints a line.
  EXPECT_FALSE(decide_update_check(s, now, true, nullptr, "v0.1.26").start);
  EXPECT_EQ(decide_update_check(s, now, true, nullptr, "v0.1.26").line, "");
  d = decide_update_check(s, now, true, "/tmp/answer.json", "v0.1.26");
  EXPECT_TRUE(d.start);
  EXPECT_EQ(d.address, "/tmp/answer.json");
  EXPECT_EQ(d.line, "updates: asking the test's address\n");

  // The tail after the version marks a build made past the tag, which has no release of its own to
  // compare.
  d = decide_update_check(s, now, false, nullptr, "v0.1.26-3-gabcdef0");
  EXPECT_FALSE(d.start);
  EXPECT_EQ(d.line, "updates: not checked: this build (v0.1.26-3-gabcdef0) isn't a release\n");

  s.update_checked = now - 3600;
  s.update_tag = "v1.3.0";
  d = decide_update_check(s, now, false, nullptr, "v0.1.26");
  EXPECT_FALSE(d.start);
  EXPECT_EQ(d.line, "updates: checked less than a day ago (v1.3.0 was out)\n");
  // The age comes out as -3600 seconds here. Taken as "less than a day" it would hold back the
  // checks until the clock caught up, so a time in the future counts as due.
  s.update_checked = now + 3600;  // a clock set back
  EXPECT_TRUE(decide_update_check(s, now, false, nullptr, "v0.1.26").start);
  // Exactly 86400 seconds is due again; the table below has the other side of the limit, 86399.
  s.update_checked = now - 86400;
  EXPECT_TRUE(decide_update_check(s, now, false, nullptr, "v0.1.26").start);

  // The last check is old enough by now, so only the switch can be what stops this one.
  s.update_check = false;
  EXPECT_EQ(decide_update_check(s, now, false, nullptr, "v0.1.26").line,
            "updates: not checked (Game > Check for updates is Off)\n");
}

// Each row gets fresh settings, so rows don't affect one another. Together they fix the order of
// the rules: the switch beats everything, an address lets a test run or a development build ask,
// but an address doesn't lift the one-day limit.
TEST(UpdateCheck, DecisionTable) {
  const int64_t now = 1800000000;
  // Built by the same function the decision is checked against, so the rows alone would not notice
  // a wrong address; the checks after the loop look at its text.
  const std::string latest = update_check::releases_address("re2-ruzadi", "v0.1.26");
  struct {
    const char* what;
    bool check;
    int64_t checked;  // the setting
    const char* tag;
    bool test_run;
    const char* url;
    const char* version;
    bool start;
    std::string address;
    std::string line;
  } cases[] = {
      {"off, even in a test run with an address", false, 0, "", true, "/tmp/a.json", "v0.1.26", false, "",
       "updates: not checked (Game > Check for updates is Off)\n"},
      {"a test run asks nothing, even when due", true, 0, "", true, nullptr, "v0.1.26", false, "", ""},
      {"a test run with an address checked today", true, now - 60, "", true, "/tmp/a.json", "v0.1.26", false, "",
       "updates: checked less than a day ago\n"},
      {"checked a second short of a day", true, now - 86399, "v1.3.0", false, nullptr, "v0.1.26", false, "",
       "updates: checked less than a day ago (v1.3.0 was out)\n"},
      {"never checked", true, 0, "", false, nullptr, "v0.1.26", true, latest, "updates: asking GitHub\n"},
      {"a development build with an address", true, 0, "", false, "http://127.0.0.1:9/x", "v0.1.26-3-gabcdef0", true,
       "http://127.0.0.1:9/x", "updates: asking the test's address\n"},
      {"a dirty build", true, 0, "", false, nullptr, "v0.1.26-dirty", false, "",
       "updates: not checked: this build (v0.1.26-dirty) isn't a release\n"},
      {"a beta build asks for the list", true, 0, "", false, nullptr, "v0.2.0-beta1", true,
       update_check::releases_address("re2-ruzadi", "v0.2.0-beta1"), "updates: asking GitHub\n"},
  };
  for (const auto& c : cases) {
    app_settings s;
    s.update_check = c.check;
    s.update_checked = c.checked;
    s.update_tag = c.tag;
    const update_decision d = decide_update_check(s, now, c.test_run, c.url, c.version);
    EXPECT_EQ(d.start, c.start) << c.what;
    EXPECT_EQ(d.address, c.address) << c.what;
    EXPECT_EQ(d.line, c.line) << c.what;
  }
  EXPECT_NE(latest.find("/re2-ruzadi/releases/latest"), std::string::npos) << latest;
  EXPECT_EQ(latest.rfind("https://", 0), 0u) << "the default address is https";
  // GitHub's "latest" leaves out pre-releases, so a beta build has to ask for the list to hear of
  // a newer beta.
  EXPECT_NE(update_check::releases_address("re2-ruzadi", "v0.2.0-beta1").find("/releases?per_page=10"),
            std::string::npos);
}

TEST(Startup, CommandLineIntoTheSettings) {
  app_settings s;
  // The stored scale is 2 and the command line asks for 3: the run must use 3 while the settings
  // text still says 2.
  s.scale = 2;
  start_options o;
  o.scale = 3;
  o.shape = 4;
  o.fullscreen = 1;
  o.arcade = true;
  // Zero is a real choice and must not be taken for "not given". The effects volume, which no
  // option sets, stays at 100.
  o.volume = 0;
  o.music = 70;
  apply_command_line(o, s);
  EXPECT_EQ(s.scale, 3);
  EXPECT_EQ(s.picture_shape, 4);
  EXPECT_TRUE(s.fullscreen);
  EXPECT_TRUE(s.arcade_mode);
  EXPECT_EQ(s.volume, 0);
  EXPECT_EQ(s.music_volume, 70);
  EXPECT_EQ(s.effects_volume, 100);
  // The newline in front lets the first setting match as well, and ties each search to the start
  // of a line, so "scale" can't match the end of a longer name.
  const std::string text = "\n" + settings::text_of(s);
  EXPECT_NE(text.find("\nscale = 2\n"), std::string::npos) << "the display choices are this run's only";
  EXPECT_NE(text.find("\npicture_shape = 0\n"), std::string::npos);
  EXPECT_NE(text.find("\nfullscreen = 0\n"), std::string::npos);
  // Unlike the display choices, arcade mode and the volumes go into the stored settings.
  EXPECT_NE(text.find("\narcade_mode = 1\n"), std::string::npos);
  EXPECT_NE(text.find("\nmusic_volume = 70\n"), std::string::npos);
}

// Each step adds a stronger source and leaves the weaker ones set: settings.ini, then ZK2_ROMS,
// then --roms.
TEST(Startup, RomFolder) {
  app_settings s;
  start_options o;
  EXPECT_EQ(find_rom_folder(o, nullptr, s, "/data").folder, "");
  // A relative folder counts from the data folder and loses its closing slash: "sets/" with
  // "/data" gives "/data/sets".
  s.roms_folder = "sets/";
  rom_folder_choice r = find_rom_folder(o, nullptr, s, "/data");
  EXPECT_EQ(r.folder, "/data/sets");
  EXPECT_EQ(r.label, "settings.ini");
  r = find_rom_folder(o, "", s, "/data");
  EXPECT_EQ(r.label, "settings.ini") << "an empty ZK2_ROMS doesn't count";
  r = find_rom_folder(o, "/env/roms", s, "/data");
  EXPECT_EQ(r.folder, "/env/roms");
  EXPECT_EQ(r.label, "ZK2_ROMS");
  o.roms = "/cli/roms/";
  r = find_rom_folder(o, "/env/roms", s, "/data");
  EXPECT_EQ(r.folder, "/cli/roms");
  EXPECT_EQ(r.label, "--roms");
}

namespace {

// A set is complete when the file says so.
bool fake_load(const std::string& zip, std::string& message) {
  // The message is written only on failure, so a caller must not read it after a success.
  if (get_file(zip) == "complete") return true;
  message = "not a set: " + zip;
  return false;
}

struct search_result {
  bool found;
  std::string zip;
  std::string log;
};

// Runs choose_roms without dialogs of its own, so the hidden mode must answer for them. Standard
// error is caught around this one call, which lets a test compare the log whole.
search_result search(const std::string& data, const std::string& named) {
  search_result r;
  std::string link;
  testing::internal::CaptureStderr();
  r.found = choose_roms(data, named, fake_load, r.zip, link);
  r.log = testing::internal::GetCapturedStderr();
  return r;
}

}  // namespace

// The steps share one folder and build on each other: the data folder's set made in the second
// step is what the later searches fall back to.
TEST(Startup, RomSetSearchWithoutDialogs) {
  temp_folder tmp;
  const std::string data = tmp / "data";
  search_result r = search(data, "");
  EXPECT_FALSE(r.found);
  EXPECT_EQ(r.log, "no zk2.zip in " + data + "/roms\n");

  put_file(data + "/roms/zk2.zip", "complete");
  r = search(data, "");
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.zip, data + "/roms/zk2.zip");

  // A named folder that doesn't exist is no dead end: the log says so and the data folder's roms
  // are tried.
  r = search(data, tmp / "nowhere");
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.log, "ROM folder: no zk2.zip in " + tmp / "nowhere" + " (no such folder): looking in " + data +
                       "/roms next\nthe game from " + data + "/roms\n");

  // This folder exists but is empty, so the line must come without "(no such folder)".
  std::filesystem::create_directories(tmp / "empty");
  r = search(data, tmp / "empty");
  EXPECT_EQ(r.log.find("ROM folder: no zk2.zip in " + tmp / "empty" + ": looking in "), 0u);

  // The named set is found but refused by fake_load, so the log has both the attempt and the
  // reason for moving on.
  put_file(tmp / "named/zk2.zip", "half");
  r = search(data, tmp / "named");
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.log, "the game from the ROM folder " + tmp / "named" + "\nthe ROM folder's set: not a set: " +
                       tmp / "named/zk2.zip" + "; the game from " + data + "/roms\n");

  put_file(tmp / "named/zk2.zip", "complete");
  r = search(data, tmp / "named");
  EXPECT_EQ(r.zip, tmp / "named/zk2.zip");

  // With both sets bad the search fails, and the message is about the named folder's set, not the
  // one it fell back to.
  put_file(data + "/roms/zk2.zip", "broken");
  put_file(tmp / "named/zk2.zip", "half");
  r = search(data, tmp / "named");
  EXPECT_FALSE(r.found);
  EXPECT_EQ(r.log, "the game from the ROM folder " + tmp / "named" + "\nnot a set: " + tmp / "named/zk2.zip" +
                       "\n\nthe zk2.zip in " + tmp / "named" + " didn't load\n");
}

TEST(Startup, WholeFileCopy) {
  temp_folder tmp;
  put_file(tmp / "a", "bytes");
  std::string why;
  ASSERT_TRUE(copy_files_whole(tmp.path, {{tmp / "a", "b"}}, why));
  EXPECT_EQ(get_file(tmp / "b"), "bytes");
  // The first file could be copied, the second can't be read. The whole copy has to fail, and "c"
  // must not be left behind.
  EXPECT_FALSE(copy_files_whole(tmp.path, {{tmp / "a", "c"}, {tmp / "none", "d"}}, why));
  EXPECT_EQ(why, "couldn't read " + tmp / "none" + ": " + std::strerror(ENOENT));
  // The target folder is a plain file, so opening "a/b.tmp" gives ENOTDIR. The name in the message
  // also shows that a file is written under a temporary name first.
  EXPECT_FALSE(copy_files_whole(tmp / "a", {{tmp / "a", "b"}}, why));
  EXPECT_EQ(why, "couldn't write " + tmp / "a/b.tmp: " + std::strerror(ENOTDIR));
  EXPECT_FALSE(std::filesystem::exists(tmp / "c"));
}

// The version numbers are written out here, so a new version of the program or its online part has
// to be entered in this test too.
TEST(Startup, Banner) {
  std::string b = banner_line();
  EXPECT_EQ(b.rfind("Zorvak 2 Doviva v0.1.26 (", 0), 0u);
  EXPECT_NE(b.find(", online v0.1.16) on "), std::string::npos) << b;
  EXPECT_EQ(b.back(), '\n');
  // The two escaped bytes are a middle dot in UTF-8.
  EXPECT_EQ(menu_footer_line(), "Zorvak 2 Doviva v0.1.26 \xC2\xB7 " + std::string(build_info::date()));
}

// The data folder's file comes before the program's. Folders that differ only in a closing slash
// count as one, so the file isn't read twice, and an empty program folder adds nothing.
TEST(Startup, MappingFiles) {
  EXPECT_EQ(pads::mapping_files("/d/", "/d"), (std::vector<std::string>{"/d/gamecontrollerdb.txt"}));
  EXPECT_EQ(pads::mapping_files("/d", "/p/"),
            (std::vector<std::string>{"/d/gamecontrollerdb.txt", "/p/gamecontrollerdb.txt"}));
  EXPECT_EQ(pads::mapping_files("/d", ""), (std::vector<std::string>{"/d/gamecontrollerdb.txt"}));
}

// The video driver is set without overwriting, so a choice made outside the test stands.
TEST(Startup, GamepadsGetTheStoredMappings) {
  ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
  temp_folder tmp;
  // The file's pad and the stored one differ in their ids, so the log lines can be told apart. SDL
  // takes only mappings for the platform it runs on, which ties this test to Linux.
  put_file(tmp / "gamecontrollerdb.txt",
           "# pads\n03000000de280000ff11000001000000,File Pad,a:b0,b:b1,platform:Linux,\n");
  app_settings s;
  // The bad entry stands first to show that it is reported and passed over without stopping the
  // good one after it.
  s.pad_mapping = {"nonsense", "03000000de280000ff11000002000000,My Pad,a:b0,b:b1,platform:Linux,"};
  SDL_Joystick* stick = nullptr;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(start_gamepads(tmp.path, "", s, stick));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find(" mappings from " + tmp / "gamecontrollerdb.txt\n"), std::string::npos) << log;
  EXPECT_NE(log.find("pads: a pad_mapping in settings.ini wasn't taken ("), std::string::npos) << log;
  EXPECT_NE(log.find("): nonsense\n"), std::string::npos) << log;
  EXPECT_NE(log.find("pads: the buttons set up in Controls for My Pad (03000000de280000ff11000002000000)\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(stick, nullptr);
  // SDL's state belongs to the whole process, so it is shut down before another test runs.
  SDL_Quit();
}

TEST(Startup, NoDialogsWhenHidden) {
  testing::internal::CaptureStderr();
  // A hidden box still answers true, so the caller goes on as if it had been shown, and its text
  // goes to standard error.
  EXPECT_TRUE(message_box(SDL_MESSAGEBOX_INFORMATION, "Start the game again"));
  show_error(tr::line(tr::FAIL_VIDEO, {{"why", tr::raw("no display")}}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "(hidden: no dialog) Start the game again\nCouldn't start the video: no display\n");
}

namespace {

// The file dialog as a test drives it: the answers in order, every text
// shown kept; a pick past the answers fails the test.
struct scripted_dialogs {
  std::vector<rom_pick> answers;
  std::vector<std::string> shown;
  size_t picks = 0;
  // Both functions keep a pointer to this object, so it must stay where it is for as long as the
  // dialogs are in use.
  rom_dialogs make() {
    rom_dialogs d;
    d.inform = [this](const tr::line& text) {
      shown.push_back(text.str());
      return true;
    };
    d.pick = [this](std::string&) {
      // ADD_FAILURE records the failure but doesn't leave the function. The empty pick returned
      // after it counts as a cancel, which ends the asking instead of reading past the answers.
      if (picks >= answers.size()) {
        ADD_FAILURE() << "the dialog came back";
        rom_pick none;
        return none;
      }
      return answers[picks++];
    };
    return d;
  }
};

rom_pick chose(std::vector<std::string> paths) {
  rom_pick p;
  p.paths = std::move(paths);
  return p;
}

// The loader choose_roms takes has no data folder argument, so the tests wrap this in a lambda
// that supplies it.
bool real_load(const std::string& zip, const std::string& data, std::string& message) {
  const romset::result r = romset::load(zip, {data});
  message = r.message;
  return r.complete;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

// The first start asks once: the chosen zip and the set description and
// code map beside it are copied into the data folder's roms, and the next
// start finds the set there with no dialog.
TEST(FirstStart, TheChosenSetIsCopiedWithItsDescriptionAndMap) {
  temp_folder tmp;
  const std::string data = tmp / "data";
  std::string error;
  ASSERT_TRUE(synthset::write(tmp / "downloads", error)) << error;
  // The new name shows that the copy is stored as zk2.zip whatever the user's file is called,
  // while the description beside it is still found under its own name.
  std::filesystem::rename(tmp / "downloads/zk2.zip", tmp / "downloads/my copy.zip");
  put_file(tmp / "downloads/zk2.map", "entry 1000\n");
  const auto load = [&](const std::string& zip, std::string& message) { return real_load(zip, data, message); };

  scripted_dialogs d;
  // The first answer names a file that was never made, so loading fails and the second prompt has
  // to carry the reason.
  d.answers = {chose({tmp / "downloads/not a set.zip"}), chose({tmp / "downloads/my copy.zip"})};
  std::string zip, link;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(choose_roms(data, "", load, zip, link, d.make()));
  const std::string log = testing::internal::GetCapturedStderr();
  // This run goes on with the zip the user chose; the copy is first used at the next start.
  EXPECT_EQ(zip, tmp / "downloads/my copy.zip");
  ASSERT_EQ(d.shown.size(), 2u);
  EXPECT_TRUE(has(d.shown[0], "zk2.set")) << "the prompt names the description too: " << d.shown[0];
  EXPECT_TRUE(has(d.shown[1], "not a set.zip: ")) << d.shown[1];
  EXPECT_TRUE(has(log, "ROM set: " + tmp / "downloads/my copy.zip" + " copied into " + data + "/roms\n")) << log;
  for (const char* name : {"zk2.zip", "zk2.set", "zk2.map"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(data + "/roms/" + name)) << name;
    // A temporary left over would mean that a file was not moved to its final name.
    EXPECT_FALSE(std::filesystem::exists(data + "/roms/" + name + std::string(".tmp"))) << name;
  }
  EXPECT_EQ(get_file(data + "/roms/zk2.set"), get_file(tmp / "downloads/zk2.set"));

  // The next start: no dialog.
  scripted_dialogs again;
  // This script has no answers, so a single pick would already fail the test.
  std::string zip2;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(choose_roms(data, "", load, zip2, link, again.make()));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(zip2, data + "/roms/zk2.zip");
  EXPECT_TRUE(again.shown.empty());
}

// Cancel (no name, or one empty name as some pickers answer) and a system
// without a picker end the first start with what to supply and where.
TEST(FirstStart, CancelEndsWithWhatToSupply) {
  struct row {
    const char* what;
    rom_pick answer;
    tr::text said;
  };
  rom_pick none_picker;
  none_picker.no_picker = true;
  const row rows[] = {{"cancel", chose({}), tr::ROMS_CANCELLED},
                      {"cancel as an empty name", chose({""}), tr::ROMS_CANCELLED},
                      {"no picker", none_picker, tr::ROMS_NO_PICKER}};
  for (const row& r : rows) {
    temp_folder tmp;
    const std::string data = tmp / "data";
    scripted_dialogs d;
    d.answers = {r.answer};
    std::string zip, link;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(choose_roms(data, "", fake_load, zip, link, d.make())) << r.what;
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(d.picks, 1u) << r.what << ": asked once";
    // The first text is the prompt, the second the closing message. Only one answer is scripted,
    // so asking again would fail.
    ASSERT_EQ(d.shown.size(), 2u) << r.what;
    const std::string last = d.shown[1];
    EXPECT_TRUE(has(last, data + "/roms")) << r.what << ": " << last;
    EXPECT_TRUE(has(last, "zk2.zip") && has(last, "zk2.set")) << r.what << ": " << last;
    // The expected start is filled in from the same text table the program uses, so a change of
    // wording doesn't break the test.
    EXPECT_EQ(last.rfind(tr::fill(r.said, {{"folder", data + "/roms"}}), 0), 0u) << r.what;
    EXPECT_TRUE(std::filesystem::is_directory(data + "/roms")) << r.what << ": the folder to put them in";
    EXPECT_TRUE(has(log, "zk2.zip and zk2.set go into " + data + "/roms\n")) << log;
  }
}

// A folder in the place of zk2.zip: the first start's prompt says what is
// there before it asks for the set.
TEST(FirstStart, AZipThatIsAFolderIsSaidInThePrompt) {
  temp_folder tmp;
  const std::string data = tmp / "data";
  std::filesystem::create_directories(data + "/roms/zk2.zip");
  scripted_dialogs d;
  d.answers = {chose({})};
  std::string zip, link;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(choose_roms(data, "", fake_load, zip, link, d.make()));
  testing::internal::GetCapturedStderr();
  ASSERT_FALSE(d.shown.empty());
  EXPECT_EQ(d.shown[0].rfind("The ROM set " + data + "/roms/zk2.zip is a folder, not a file.\n\n", 0), 0u)
      << d.shown[0];
}

// A copy of the chosen set that can't be made whole (something other than
// a file in the place of one of its files, or a temporary that can't be
// written): the prompt says why with the system's reason, and asks again,
// and none of the set's files is left in the ROM folder.
TEST(FirstStart, ASetThatCantBeCopiedWholeIsNotCopiedAtAll) {
  const struct {
    const char* what;
    const char* folder;  // made in the ROM folder
    const char* why;     // after the ROM folder's path
  } rows[] = {
      {"a folder in the place of zk2.zip", "zk2.zip", "/zk2.zip is a folder, not a file"},
      {"the code map's temporary a folder", "zk2.map.tmp", "/zk2.map.tmp: Is a directory"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    temp_folder tmp;
    const std::string data = tmp / "data", roms = data + "/roms";
    std::string error;
    ASSERT_TRUE(synthset::write(tmp / "downloads", error)) << error;
    // Without a code map there would be no zk2.map.tmp to write, and the second row would have
    // nothing to fail on.
    put_file(tmp / "downloads/zk2.map", "entry 1000\n");
    std::filesystem::create_directories(roms + "/" + row.folder);
    const auto load = [&](const std::string& zip, std::string& message) { return real_load(zip, data, message); };
    scripted_dialogs d;
    // The cancel ends the loop after the failed copy, which makes three texts: the prompt, the
    // prompt with the reason, and the closing message.
    d.answers = {chose({tmp / "downloads/zk2.zip"}), chose({})};
    std::string zip, link;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(choose_roms(data, "", load, zip, link, d.make()));
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(d.shown.size(), 3u);
    // A folder in the place of zk2.zip is reported without "couldn't write"; the blocked temporary
    // has it, as in "couldn't write <roms>/zk2.map.tmp: Is a directory". The std::string makes
    // this compare the text and not two pointers.
    const std::string why = (row.folder == std::string("zk2.zip") ? "" : "couldn't write ") + roms + row.why;
    EXPECT_EQ(d.shown[1].rfind(tr::fill(tr::ROMS_NO_COPY, {{"folder", roms}, {"why", why}}), 0), 0u) << d.shown[1];
    EXPECT_TRUE(has(log, "ROM set: couldn't copy " + tmp / "downloads/zk2.zip" + " into " + roms + ": " + why + "\n"))
        << log;
    // The second row fails on the map, so whatever was written of the zip and description must be
    // gone again.
    for (const auto& f : std::filesystem::directory_iterator(roms))
      EXPECT_EQ(f.path().filename(), row.folder) << "only what was there before";
  }
}

// System boxes don't wrap: a long line is broken at blanks, a long path
// after its separators, and no line is wider than asked.
TEST(FirstStart, LongTextsAreWrappedForABox) {
  const std::string path = "/home/someone/a folder with a long name/games/arcade/sets/tarv/zk2/version 2.1/zk2.zip";
  const std::string text = "Couldn't read " + path + " as a zip file.\n\nChoose your zk2.zip.";
  const std::string wrapped = wrap_for_box(text, 40);
  std::string rejoined;
  size_t longest = 0, lines = 0;
  // The "<=" counts an empty last line as well. For "ab\nc", size 4, the lines start at 0 and 3,
  // then the position becomes 5 and the loop ends.
  for (size_t at = 0; at <= wrapped.size();) {
    size_t nl = wrapped.find('\n', at);
    if (nl == std::string::npos) nl = wrapped.size();
    longest = std::max(longest, nl - at);
    ++lines;
    at = nl + 1;
  }
  EXPECT_LE(longest, 40u) << wrapped;
  EXPECT_GE(lines, 5u);
  EXPECT_NE(wrapped.find("\n\nChoose your zk2.zip."), std::string::npos) << "the text's own breaks stay";
  // Nothing is lost but the blanks a break replaced.
  std::string a, b;
  // Blanks and newlines are left out on both sides, because a break takes the place of a blank
  // between words but is added inside a path.
  for (char c : text)
    if (c != ' ' && c != '\n') a += c;
  for (char c : wrapped)
    if (c != ' ' && c != '\n') b += c;
  EXPECT_EQ(a, b);
  // "/aaaaaaaaaa/" takes 12 columns and the next part 11 more, 23 in all against 15, so the break
  // comes after the separator.
  EXPECT_EQ(wrap_for_box("/aaaaaaaaaa/bbbbbbbbbb/cccccccccc", 15), "/aaaaaaaaaa/\nbbbbbbbbbb/\ncccccccccc");
  // With no blank or separator to break at, the text is cut at the width itself: 4, 4 and 2
  // letters.
  EXPECT_EQ(wrap_for_box("abcdefghij", 4), "abcd\nefgh\nij");
  // Characters, not bytes: thirty Cyrillic letters fit in 30 columns.
  std::string cyr;
  // Each letter is two bytes, so the 30 letters make 60 bytes; a count of bytes would break this
  // line in the middle.
  for (int i = 0; i < 30; ++i) cyr += "\xD0\x96";
  EXPECT_EQ(wrap_for_box(cyr, 30), cyr);
  EXPECT_EQ(wrap_for_box(cyr + "\xD0\x96", 30), cyr + "\n\xD0\x96");
}

// The message for a zip without its description names both files.
TEST(FirstStart, AMissingDescriptionNamesBothFiles) {
  temp_folder tmp;
  std::string error;
  ASSERT_TRUE(synthset::write(tmp / "set", error)) << error;
  // The description is now neither beside the zip nor in the data folder, the two places given to
  // the loader.
  std::filesystem::remove(tmp / "set/zk2.set");
  const romset::result r = romset::load(tmp / "set/zk2.zip", {tmp / "data"});
  EXPECT_FALSE(r.complete);
  EXPECT_TRUE(has(r.message, "zk2.zip") && has(r.message, "zk2.set")) << r.message;
  EXPECT_TRUE(has(r.message, "Put zk2.set beside " + tmp / "set/zk2.zip")) << r.message;
}

// A flood of log lines, from several threads at once, can't grow log.txt
// past its bound: the lines before it are whole, one line says the log is
// full, and nothing follows. Run in a child, whose standard error it is.
TEST(Startup, AFloodCannotGrowTheLogPastItsBound) {
  temp_folder tmp;
  const std::string last = "the log has reached its bound of 1 MB: nothing more of this run is written to it\n";
  const int code = in_child([&] {
    // This file takes the place of the child's standard error. It must still be empty at the end,
    // which shows that set_up_log sent the output elsewhere.
    const int fd = ::open((tmp / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 2);  // not a terminal: the log goes to log.txt
    set_up_log(tmp / "data", true, uint64_t(1) << 20);
    std::vector<std::thread> floods;
    for (int t = 0; t < 4; ++t)
      floods.emplace_back([t] {
        // A line has at least 38 bytes, so the million lines come to 38 MB or more against a bound
        // of 1048576 bytes. Each has exactly one "(", which the count of whole lines below relies
        // on.
        for (int i = 0; i < 250000; ++i) std::fprintf(stderr, "online: a hello from 192.0.2.x (%d, %d)\n", t, i);
      });
    for (std::thread& f : floods) f.join();
    return 0;
  });
  ASSERT_EQ(code, 0);
  const std::string log = get_file(tmp / "data/log.txt");
  // The closing line may go past the bound, so its length is allowed on top.
  EXPECT_LE(log.size(), (size_t(1) << 20) + last.size());
  // A flood line has at most 43 bytes, so one that no longer fits leaves a gap well under these
  // 100.
  EXPECT_GT(log.size(), (size_t(1) << 20) - 100) << "filled to the bound";
  ASSERT_GE(log.size(), last.size());
  EXPECT_EQ(log.substr(log.size() - last.size()), last);
  const std::string lines = log.substr(0, log.size() - last.size());
  // A flood line cut off after its "(" would have no newline, and the two counts would differ.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), std::count(lines.begin(), lines.end(), '(')) << "whole lines";
  EXPECT_EQ(get_file(tmp / "stderr.txt"), "");
}
