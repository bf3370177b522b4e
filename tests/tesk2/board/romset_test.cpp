/*
 * Exercises ROM set loading from a zip and a text description, using small made-up files instead
 * of real ones. Most tests build both inputs from one list of files, damage one of them, then load
 * the zip and check the region bytes, file statuses and message. The list is the shared state: the
 * description and the zip entries are taken from it when a test asks for them, so a change to it
 * has to come first if both are to agree. The last test needs no disk and feeds edited description
 * text straight to the parser and the table reader.
 */
#include "tesk2/romset.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "base/files.h"
#include "tesk2/board/synthetic_set.h"

namespace {

// Gives each test its own folder and file list. Nothing is on disk but the empty folder until a
// test calls the write helpers, which is how a missing description is set up.
struct Romset : ::testing::Test {
  std::string dir, zip_path, set_path;
  std::vector<synthetic_set::file> fs = synthetic_set::files();

  void SetUp() override {
    // The process id and test name keep tests running at the same time out of each other's files.
    dir = std::string(::testing::TempDir()) + "/zk_romset_" + std::to_string(getpid()) + "_" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ::mkdir(dir.c_str(), 0755);
    zip_path = dir + "/zk2.zip";
    set_path = dir + "/zk2.set";
  }
  // rmdir removes only an empty folder, so a test that creates anything beyond these two files has
  // to delete it itself.
  void TearDown() override {
    std::remove(zip_path.c_str());
    std::remove(set_path.c_str());
    ::rmdir(dir.c_str());
  }
  // A failed ASSERT in a helper leaves only the helper; the calling test is marked failed but
  // carries on.
  void write(const std::string& path, const std::string& text) {
    ASSERT_TRUE(write_file_atomic(path, text.data(), text.size()));
  }
  void write_zip(const std::vector<test_zip::entry>& e) {
    auto bytes = test_zip::build(e);
    ASSERT_TRUE(write_file_atomic(zip_path, bytes.data(), bytes.size()));
  }
  void write_set() { write(set_path, synthetic_set::description(fs)); }
};

TEST_F(Romset, CompleteSetLaysOutEveryMode) {
  // Mode 0 and 1 files with an odd final byte, which is not copied.
  fs[0].data.push_back(0xEE), fs[0].crc = test_zip::crc(fs[0].data);
  // The CRC is worked out again after the extra byte, so description and zip still agree and the
  // odd length is the only unusual thing about the file.
  fs[22].data.push_back(0xEE), fs[22].crc = test_zip::crc(fs[22].data);
  write_set();
  write_zip(synthetic_set::entries(fs));
  romset::result r = romset::load(zip_path);
  ASSERT_TRUE(r.complete) << r.message;
  EXPECT_TRUE(r.message.empty());
  // Fatal checks on the counts, because the lines below index the regions directly.
  ASSERT_EQ(r.regions.size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(r.regions[i].size(), romset::region_size(i));
  ASSERT_EQ(r.files.size(), 36u);
  for (const auto& f : r.files) EXPECT_EQ(f.status, romset::loaded) << f.name;

  // Mode 0: rows 0 and 1 interleave as 16-bit halves of 32-bit words.
  const auto& main = r.regions[0];
  EXPECT_EQ(main[0], fs[0].data[0]);
  EXPECT_EQ(main[1], fs[0].data[1]);
  EXPECT_EQ(main[2], fs[1].data[0]);
  EXPECT_EQ(main[3], fs[1].data[1]);
  EXPECT_EQ(main[4], fs[0].data[2]);
  // Pair n of row 0 lands at offset 4n, so offset 128 is where pair 32, bytes 64 and 65, would go.
  // A lone byte 64 makes no pair and the fill value stays.
  EXPECT_EQ(main[4 * 32], 0) << "the odd last byte stays out";
  // Mode 1: byte-swapped halfwords (row 22 is the audio CPU's).
  const auto& audio = r.regions[5];
  EXPECT_EQ(audio[0], fs[22].data[1]);
  EXPECT_EQ(audio[1], fs[22].data[0]);
  EXPECT_EQ(audio[64], 0);
  // Mode 2: one byte lane of four.
  const auto& unk = r.regions[9];
  // Row 33 + k fills lane k: byte 5 of row 34 lands at 4 * 5 + 1 = 21. No row supplies lane 3, so
  // it keeps the region's zero fill.
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(unk[4 * i + 0], fs[33].data[i]);
    EXPECT_EQ(unk[4 * i + 1], fs[34].data[i]);
    EXPECT_EQ(unk[4 * i + 2], fs[35].data[i]);
    EXPECT_EQ(unk[4 * i + 3], 0);
  }
  EXPECT_EQ(r.regions[4][4000], 0xFF) << "textures fill with 0xFF";
  EXPECT_EQ(r.regions[2][0], 0) << "region 2 has no file";
  EXPECT_EQ(r.id_table[0], 0x5A);
  EXPECT_EQ(r.id_table[15], 0xCC);
  ASSERT_NE(r.description.find("set"), nullptr);
}

// Entry i of the zip starts out matching row i of the description, so each edit below damages one
// known row and its status can be checked by the same index.
TEST_F(Romset, FileStatusesAndMessage) {
  write_set();
  auto e = synthetic_set::entries(fs);
  e[3].name = "renamed.bin";                                  // right CRC, other name: accepted
  e[5].data[0] ^= 1;                                          // right name, wrong CRC: status 2
  e[7].set_crc = true, e[7].crc = fs[7].crc;                  // the directory claims the CRC, the data differ
  e[7].data[0] ^= 1;                                          //   unreadable after unpacking: status 3
  e[9].deflate = false, e[9].set_size = true, e[9].size = 3;  // stored with two sizes: 3
  e[9].set_crc = true, e[9].crc = fs[9].crc;
  // Erasing shifts the later entries down by one, so edits by index belong above this line.
  e.erase(e.begin() + 11);  // missing: status 1
  write_zip(e);
  romset::result r = romset::load(zip_path);
  EXPECT_FALSE(r.complete);
  ASSERT_EQ(r.files.size(), 36u);
  EXPECT_EQ(r.files[3].status, romset::loaded);
  EXPECT_EQ(r.files[5].status, romset::wrong);
  EXPECT_EQ(r.files[7].status, romset::unreadable);
  EXPECT_EQ(r.files[9].status, romset::unreadable);
  EXPECT_EQ(r.files[11].status, romset::missing);
  // Names are listed in table order and come from the description. Row 3 is absent because its CRC
  // was enough to find it.
  EXPECT_EQ(r.message, "This isn't a complete Zorvak 2 (Version 2.1) set, TARV's \"zk2\". Not usable: " + fs[5].name +
                           " " + fs[7].name + " " + fs[9].name + " " + fs[11].name);
  EXPECT_EQ(r.regions.size(), 10u) << "what loaded is still in place";
  EXPECT_EQ(r.regions[0][0], fs[0].data[0]);
}

TEST_F(Romset, EveryFileMissingListsAll36) {
  write_set();
  // A readable zip with one unrelated entry, so the failure comes from the search for files and
  // not from opening the archive.
  write_zip({{"other.bin", test_zip::pattern(10, 99)}});
  romset::result r = romset::load(zip_path);
  EXPECT_FALSE(r.complete);
  std::string want = "This isn't a complete Zorvak 2 (Version 2.1) set, TARV's \"zk2\". Not usable:";
  for (const auto& f : fs) want += " " + f.name;
  EXPECT_EQ(r.message, want);
}

TEST_F(Romset, NotAZip) {
  // With a good description in place, the zip is the only thing that can fail.
  write_set();
  write(zip_path, "this is not a zip file at all, but long enough");
  romset::result r = romset::load(zip_path);
  EXPECT_FALSE(r.complete);
  EXPECT_EQ(r.message, "Couldn't read " + zip_path + " as a zip file.");
  EXPECT_TRUE(r.regions.empty());
  EXPECT_TRUE(r.files.empty());
}

TEST_F(Romset, DescriptionMissingOrMalformedLoadsNothing) {
  write_zip(synthetic_set::entries(fs));
  // No description has been written yet; the message has to give both the file name and the
  // folder.
  romset::result r = romset::load(zip_path);
  EXPECT_FALSE(r.complete);
  EXPECT_NE(r.message.find("zk2.set"), std::string::npos) << r.message;
  EXPECT_NE(r.message.find(dir), std::string::npos) << r.message;
  EXPECT_TRUE(r.regions.empty());

  std::string text = synthetic_set::description(fs);
  text.replace(text.find(synthetic_set::hex8(fs[2].crc)), 8, "xyz");
  write(set_path, text);
  r = romset::load(zip_path);
  EXPECT_FALSE(r.complete);
  EXPECT_NE(r.message.find(set_path + " line 8"), std::string::npos) << r.message;
  EXPECT_TRUE(r.regions.empty());
  EXPECT_TRUE(r.files.empty());
}

TEST_F(Romset, DescriptionFromAnotherFolder) {
  write_zip(synthetic_set::entries(fs));
  std::string assets = dir + "/assets";
  ::mkdir(assets.c_str(), 0755);
  std::string elsewhere = assets + "/zk2.set";
  write(elsewhere, synthetic_set::description(fs));
  // The folder that doesn't exist is passed over and the search goes on to the next one.
  EXPECT_EQ(romset::find_description(zip_path, {"/nonexistent", assets}), elsewhere);
  romset::result r = romset::load(zip_path, {assets});
  EXPECT_TRUE(r.complete) << r.message;
  // Beside the zip wins.
  write_set();
  // The copy in the assets folder still exists here, so this checks precedence and not just a
  // fallback.
  EXPECT_EQ(romset::find_description(zip_path, {assets}), set_path);
  std::remove(elsewhere.c_str());
  ::rmdir(assets.c_str());
}

TEST(RomsetTable, RejectsBadTables) {
  const auto fs = synthetic_set::files();
  const std::string good = synthetic_set::description(fs);
  // Returns a copy of the good text with the first match replaced. The check on the position
  // catches a search string that no longer fits the description's format, which would otherwise
  // leave the text unedited.
  auto edit = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    size_t at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) t.replace(at, from.size(), to);
    return t;
  };
  // Must match the description's row character for character, spacing included, as it is used as a
  // search string.
  std::string first_row = fs[0].name + "  " + synthetic_set::hex8(fs[0].crc) + "  maincpu  0x00000000  0\n";
  const struct {
    std::string text;
    const char* want;
  } cases[] = {
      {edit("set = zk2", "set = other"), "line 2: this describes the set \"other\""},
      {edit("set = zk2\n", ""), "no \"set = zk2\" line"},
      {edit("5a 4b", "5a"), "line 3: id_table needs exactly 16 bytes"},
      {edit(first_row, ""), "[roms] has 35 rows"},
      {edit("maincpu  0x00000000  0", "maincpu  0x00000000"), "line 6: a row needs 5 fields"},
      {edit("maincpu  0x00000000  0", "main_data  0x00000000  0"), "line 6: this row should be in region maincpu"},
      {edit("maincpu  0x00000000  0", "maincpu  0x00000000  1"), "line 6: region maincpu takes mode 0"},
      {edit("maincpu  0x00000000  0", "maincpu  0x00200000  0"), "line 6: offset outside region maincpu"},
      {edit("maincpu  0x00000002  0", "maincpu  0x00000004  0"), "line 7: a 16-bit pair"},
      {edit("video_unk  0x00000002  2", "video_unk  0x00000003  2"), "byte-lane files"},
      {edit("maincpu  0x00000000  0", "nowhere  0x00000000  0"), "unknown region \"nowhere\""},
  };
  for (const auto& c : cases) {
    set_description d;
    std::string error;
    romset::table t;
    // Either stage may reject the text, and both report through the same string; the table is read
    // only if parsing succeeded.
    bool ok = d.parse(c.text, "zk2.set", error) && romset::read_table(d, t, error);
    EXPECT_FALSE(ok) << c.want;
    EXPECT_NE(error.find(c.want), std::string::npos) << "want: " << c.want << "\ngot: " << error;
  }
  // The unedited text must pass, or the rejections above would prove nothing about the edits.
  set_description d;
  std::string error;
  romset::table t;
  ASSERT_TRUE(d.parse(good, "zk2.set", error));
  EXPECT_TRUE(romset::read_table(d, t, error)) << error;
  EXPECT_EQ(t.rows.size(), 36u);
  EXPECT_EQ(romset::region_name(7), std::string("copro_vqn_tables"));
  // Ten regions are numbered 0 to 9, so 10 and -1 are the nearest values outside the range on each
  // side.
  EXPECT_EQ(romset::region_name(10), std::string("?"));
  EXPECT_EQ(romset::region_name(-1), std::string("?"));
}

}  // namespace
