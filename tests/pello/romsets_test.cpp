// Finding the second game's zips and adding the ones a player picks, over
// the made-up sets.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "pello/pello.h"
#include "support/temp_folder.h"
#include "tr/tr.h"
#include "wkzset/wkzset.h"

namespace fs = std::filesystem;

namespace {

// A folder with the made-up sets, and a start record over data and roms.
struct rig {
  temp_folder tmp;
  pello::start s;
  std::string sets;
  rig() {
    tr::set(tr::lang::en);
    sets = tmp / "sets";
    std::string error;
    EXPECT_TRUE(wkzset::write(sets, error)) << error;
    s.data_folder = tmp / "data";
  }
  std::string in(const std::string& folder, const char* name) const { return folder + "/" + name; }
};

bool same_bytes(const std::string& a, const std::string& b) { return get_file(a) == get_file(b); }

}  // namespace

TEST(PelloRomSets, FoldersAndFinding) {
  rig r;
  EXPECT_EQ(pello::rom_folders(r.s), std::vector<std::string>{r.tmp / "data/roms"});
  std::string why;
  EXPECT_EQ(pello::find_files(r.s, &why), "");
  EXPECT_EQ(why, "no wkzbios.zip and zkpello.zip in " + r.tmp / "data/roms");
  r.s.roms_folder = r.tmp / "roms";
  EXPECT_EQ(pello::rom_folders(r.s), (std::vector<std::string>{r.tmp / "roms", r.tmp / "data/roms"}));
  EXPECT_EQ(pello::copy_to(r.s), r.tmp / "roms");
  // A folder named wkzbios.zip doesn't count; the data folder's sets do.
  fs::create_directories(r.tmp / "roms/wkzbios.zip");
  fs::copy_file(r.sets + "/zkpello.zip", r.tmp / "roms/zkpello.zip");
  fs::create_directories(r.tmp / "data/roms");
  fs::copy_file(r.sets + "/zkpello.zip", r.tmp / "data/roms/zkpello.zip");
  fs::copy_file(r.sets + "/wkzbios.zip", r.tmp / "data/roms/wkzbios.zip");
  EXPECT_EQ(pello::find_files(r.s), r.tmp / "data/roms");
}

TEST(PelloRomSets, AddingWhatIsChosen) {
  struct {
    const char* name;
    std::vector<std::string> chosen;  // in the sets folder
    const char* message;              // "" when added
  } cases[] = {
      {"the game zip, the BIOS beside it", {"zkpello.zip"}, ""},
      {"the BIOS, the game beside it", {"wkzbios.zip"}, ""},
      {"both", {"wkz.set", "wkzbios.zip", "zkpello.zip"}, ""},
      {"nothing", {}, "Not added: no zip chosen"},
      {"neither", {"wkz.set"}, "Not added: wkz.set is neither Zorvak Pello (TARV's zkpello.zip) nor the WK-Z BIOS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rig r;
    std::vector<std::string> paths;
    for (const std::string& n : c.chosen) paths.push_back(r.sets + "/" + n);
    const std::string message = pello::add_files(r.s, paths).str();
    if (!*c.message) {
      EXPECT_EQ(message, "");
      const std::string roms = r.tmp / "data/roms";
      EXPECT_TRUE(same_bytes(roms + "/wkzbios.zip", r.sets + "/wkzbios.zip"));
      EXPECT_TRUE(same_bytes(roms + "/zkpello.zip", r.sets + "/zkpello.zip"));
      EXPECT_TRUE(same_bytes(roms + "/wkz.set", r.sets + "/wkz.set")) << "the description goes along";
      EXPECT_FALSE(fs::exists(roms + "/zkpello.zip.tmp"));
      EXPECT_EQ(pello::find_files(r.s), roms);
    } else {
      EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    }
  }
}

TEST(PelloRomSets, HalfASetAndTheTargetsAlreadyThere) {
  rig r;
  // Only the BIOS, no game beside it.
  fs::create_directories(r.tmp / "bios_only");
  fs::copy_file(r.sets + "/wkzbios.zip", r.tmp / "bios_only/wkzbios.zip");
  fs::copy_file(r.sets + "/wkz.set", r.tmp / "bios_only/wkz.set");
  EXPECT_EQ(pello::add_files(r.s, {r.tmp / "bios_only/wkzbios.zip"}).str(),
            "Not added: wkzbios.zip is in; now add zkpello.zip (Zorvak Pello, TARV's set)");
  // Then only the game: both are in.
  fs::create_directories(r.tmp / "game_only");
  fs::copy_file(r.sets + "/zkpello.zip", r.tmp / "game_only/zkpello.zip");
  fs::copy_file(r.sets + "/wkz.set", r.tmp / "game_only/wkz.set");
  EXPECT_EQ(pello::add_files(r.s, {r.tmp / "game_only/zkpello.zip"}).str(), "");

  // Choosing the very files in place copies nothing and succeeds.
  const std::string roms = r.tmp / "data/roms";
  const auto before = fs::last_write_time(roms + "/zkpello.zip");
  EXPECT_EQ(pello::add_files(r.s, {roms + "/zkpello.zip"}).str(), "");
  EXPECT_EQ(fs::last_write_time(roms + "/zkpello.zip"), before);

  // A target BIOS of the wrong kind is replaced; one of the right kind stays.
  put_file(roms + "/wkzbios.zip", "not a zip");
  EXPECT_EQ(pello::add_files(r.s, {r.sets + "/wkzbios.zip"}).str(), "");
  EXPECT_TRUE(same_bytes(roms + "/wkzbios.zip", r.sets + "/wkzbios.zip"));
}

TEST(PelloRomSets, AFailedCopyKeepsTheOldFile) {
  // The temporary file can't be made: a folder or a FIFO (never waited on) in its place.
  for (const bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "a FIFO" : "a folder");
    rig r;
    const std::string roms = r.tmp / "data/roms";
    fs::create_directories(roms);
    fs::copy_file(r.sets + "/wkz.set", roms + "/wkz.set");
    put_file(roms + "/wkzbios.zip", "an old file");
    const std::string temporary = roms + "/wkzbios.zip.tmp";
    if (fifo)
      ASSERT_EQ(::mkfifo(temporary.c_str(), 0600), 0);
    else
      fs::create_directories(temporary);
    const std::string message = pello::add_files(r.s, {r.sets + "/zkpello.zip"}).str();
    EXPECT_EQ(message, "Couldn't copy it: can't write " + temporary);
    EXPECT_EQ(get_file(roms + "/wkzbios.zip"), "an old file") << "never removed before its copy is whole";
  }
}

// Zips chosen without their set description: the message names it with
// the zips, and it follows the menu's language after it was made.
TEST(PelloRomSets, ZipsWithoutTheirSetDescription) {
  rig r;
  fs::create_directories(r.tmp / "no_set");
  fs::copy_file(r.sets + "/wkzbios.zip", r.tmp / "no_set/wkzbios.zip");
  fs::copy_file(r.sets + "/zkpello.zip", r.tmp / "no_set/zkpello.zip");
  const tr::line message = pello::add_files(r.s, {r.tmp / "no_set/wkzbios.zip", r.tmp / "no_set/zkpello.zip"});
  const std::string why =
      "no wkz.set beside wkzbios.zip: put the set description wkz.set beside wkzbios.zip and zkpello.zip and "
      "choose them again";
  EXPECT_EQ(message.str(), "Not added: " + why);
  EXPECT_FALSE(fs::exists(r.tmp / "data/roms/wkzbios.zip"));
  tr::set(tr::lang::de);
  EXPECT_EQ(message.str(), tr::fill(tr::G_ADD_NOT_PELLO, {{"why", why}}));
  EXPECT_NE(message.str().rfind("Not added", 0), 0u);
  tr::set(tr::lang::en);
}
