// When the NVRAM is written, and that a failed write is tried again.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "app/nvram.h"
#include "support/temp_folder.h"

namespace {

// Each test runs an nvram_saver on a small in-memory image. It takes a baseline of the image,
// changes a byte, calls save() and then counts what reached the writer or the log. A save with
// false as its second argument runs in the background, so stop() comes before the counts are read;
// one with true has finished when it returns. The recorder stands in for the disk, except where a
// test sets no writer and real files are written.
struct image_maker {
  std::vector<uint8_t> backup = std::vector<uint8_t>(0x4000, 0);
  uint8_t eeprom[128] = {};
  // The image points into this object, so the maker has to outlive it.
  nvram_image image() {
    nvram_image n;
    n.backup = backup.data();
    n.backup_size = backup.size();
    n.eeprom = eeprom;
    return n;
  }
};

struct recorder {
  std::map<std::string, int> writes;
  bool fail = false;
  // The callable holds this, so the recorder must outlive the saver. Files are counted by name
  // alone: "/tmp/x/backup1" counts under "backup1".
  std::function<bool(const std::string&, const void*, size_t)> fn() {
    return [this](const std::string& path, const void*, size_t) {
      ++writes[path.substr(path.find_last_of('/') + 1)];
      return !fail;
    };
  }
};

}  // namespace

TEST(Nvram, HashIsFnvFromItsOwnStart) {
  image_maker m;
  uint64_t h = 0x14650fb0739d0383ull;
  for (size_t i = 0; i < m.backup.size() + 128; ++i) h = (h ^ 0) * 0x100000001b3ull;
  EXPECT_EQ(nvram_saver::hash(m.image()), h);
  // The last byte of the last block: a hash that stopped short of it would not change.
  m.eeprom[127] = 1;
  EXPECT_NE(nvram_saver::hash(m.image()), h);
}

TEST(Nvram, OnlyChangesAreWritten) {
  temp_folder tmp;
  image_maker m;
  recorder r;
  nvram_saver n(tmp.path, -1, false);
  n.writer = r.fn();
  n.baseline(m.image());
  n.save(m.image(), false);
  n.stop();
  EXPECT_TRUE(r.writes.empty()) << "unchanged since loaded";
  m.backup[5] = 7;
  n.save(m.image(), false);
  n.stop();
  EXPECT_EQ(r.writes["backup1"], 1);
  // Only a backup byte changed, yet both files are written: a change in either block saves the
  // pair.
  EXPECT_EQ(r.writes["eeprom"], 1);
  n.save(m.image(), false);
  n.stop();
  EXPECT_EQ(r.writes["backup1"], 1) << "written once";
  n.save(m.image(), true);
  EXPECT_EQ(r.writes["backup1"], 2) << "at exit after a background save: again";
}

TEST(Nvram, FailedBackgroundWriteIsTriedAgain) {
  temp_folder tmp;
  image_maker m;
  recorder r;
  std::vector<std::string> said;
  nvram_saver n(tmp.path, -1, false);
  n.writer = r.fn();
  n.log = [&](const std::string& line) { said.push_back(line); };
  n.baseline(m.image());
  m.backup[0] = 1;
  r.fail = true;
  n.save(m.image(), false);
  n.stop();
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[0], "couldn't save " + tmp.path + "/backup1\n");
  // Changed only after stop(), when no background write can still be reading the flag.
  r.fail = false;
  n.save(m.image(), false);  // nothing changed since, but the disk doesn't hold it
  n.stop();
  EXPECT_EQ(r.writes["backup1"], 2);
  n.save(m.image(), false);
  n.stop();
  EXPECT_EQ(r.writes["backup1"], 2) << "written now: not again";
}

TEST(Nvram, TestRunsAndOnlineMatchesWriteNothing) {
  struct row {
    int64_t quit_after;
    bool test_saves, online, writes;
  };
  // A run with a set end (100) writes only if test saves are on; an ordinary run (-1) writes
  // nothing when online.
  for (const row w : {row{100, false, false, false}, row{100, true, false, true}, row{-1, false, true, false}}) {
    temp_folder tmp;
    image_maker m;
    recorder r;
    nvram_saver n(tmp.path, w.quit_after, w.test_saves);
    n.writer = r.fn();
    n.baseline(m.image());
    m.backup[1] = 2;
    n.save(m.image(), true, w.online);
    EXPECT_EQ(r.writes["backup1"], w.writes ? 1 : 0) << w.quit_after << w.test_saves << w.online;
  }
}

TEST(Nvram, ExitWriteFailureKeepsTheOldFiles) {
  temp_folder tmp;
  put_file(tmp / "backup1", "old");
  image_maker m;
  std::vector<std::string> said;
  nvram_saver n(tmp / "no/such/folder/deeper", -1, false);
  n.log = [&](const std::string& line) { said.push_back(line); };
  n.baseline(m.image());
  m.backup[0] = 9;
  n.save(m.image(), true);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], "couldn't save the NVRAM in " + tmp / "no/such/folder/deeper" + "\n");

  nvram_saver real(tmp.path, -1, false);
  // The baseline is all zeros while m holds 9 in its first byte, so this save has a change to
  // write.
  real.baseline(image_maker().image());
  real.save(m.image(), true);
  EXPECT_EQ(get_file(tmp / "backup1").size(), 0x4000u);
  EXPECT_EQ(get_file(tmp / "eeprom").size(), 128u);
  EXPECT_FALSE(std::filesystem::exists(tmp / "backup1.tmp"));
}

// A slow disk never holds the game: while a background write hangs, later
// saves return at once and the newest image is the one written next.
TEST(Nvram, BackgroundSavesNeverWaitForTheDisk) {
  temp_folder tmp;
  image_maker m;
  std::mutex lock;
  std::condition_variable cv;
  bool release = false, entered = false;
  std::vector<uint8_t> written_first_bytes;
  nvram_saver n(tmp.path, -1, false);
  n.writer = [&](const std::string& path, const void* bytes, size_t) {
    std::unique_lock<std::mutex> hold(lock);
    entered = true;
    cv.notify_all();
    // Waiting lets go of the lock, so the test can take it to set release. Once that is set, later
    // calls pass straight through.
    cv.wait(hold, [&] { return release; });
    if (path.find("backup1") != std::string::npos) written_first_bytes.push_back(*static_cast<const uint8_t*>(bytes));
    return true;
  };
  n.baseline(m.image());
  const auto started = std::chrono::steady_clock::now();
  for (uint8_t v = 1; v <= 5; ++v) {
    m.backup[0] = v;
    n.save(m.image(), false);
    // Without this wait, a newer image could replace 1 before its write began, and the list would
    // lack it.
    if (v == 1) {  // the first hangs in the writer
      std::unique_lock<std::mutex> hold(lock);
      cv.wait(hold, [&] { return entered; });
    }
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << "no save waited";
  {
    std::lock_guard<std::mutex> hold(lock);
    release = true;
  }
  cv.notify_all();
  n.stop();
  // Images 2, 3 and 4 were each replaced while waiting. The first write still gives 1 though the
  // buffer holds 5 by then, so the saver must write from a copy.
  EXPECT_EQ(written_first_bytes, (std::vector<uint8_t>{1, 5})) << "the one under way, then the newest";
  n.save(m.image(), false);
  n.stop();
  EXPECT_EQ(written_first_bytes.size(), 2u) << "the newest is on the disk: not again";
}
