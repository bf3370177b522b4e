// The first board's NVRAM on disk: backup RAM ("backup1"), EEPROM ("eeprom")
// and the ranking names, written when they change (hashed, not compared),
// in the background while the game runs and at once at exit.
#pragma once
#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/workers.h"
#include "frame/save_notices.h"

struct nvram_image {
  const uint8_t* backup = nullptr;
  size_t backup_size = 0;
  const uint8_t* eeprom = nullptr;  // 128 bytes
  int64_t ranking_counter = 0;
  std::function<std::string()> ranking_text;  // empty: the board keeps no names
};

class nvram_saver {
 public:
  // quit_after: -1 when no test limit is set.
  nvram_saver(const std::string& data_folder, int64_t quit_after, bool test_saves);
  ~nvram_saver();

  static uint64_t hash(const nvram_image& image);
  // The NVRAM as loaded: nothing is written until it changes.
  void baseline(const nvram_image& image);

  // Writes what changed: in the background (now false) or at once (now true).
  // A background save never waits for the disk: while a write is under way
  // the newest image waits for it, replacing one that waited before.
  // online_board: the board runs an online match's NVRAM; nothing is saved.
  // failures: the files a save at once couldn't write, and why.
  void save(const nvram_image& image, bool now, bool online_board = false, end_saves* failures = nullptr);
  // Waits for the background writes in flight and waiting.
  void stop();
  // A file there that isn't this board's save (of another size): the first
  // write that would replace it moves it aside ("backup1.wrong-size"), and
  // when that can't be done the write fails, so the file stays whole.
  void keep_before_replacing(const std::string& path);

  std::function<void(const std::string&)> log;  // lines with their line feed
  // A save failed (on the writer's thread when in the background).
  std::function<void()> failed;
  // For tests: the background writes call this instead of write_file_atomic.
  std::function<bool(const std::string&, const void*, size_t)> writer;

  const std::string backup_path, eeprom_path, ranking_path;

 private:
  bool write(const std::string& path, const void* bytes, size_t length);
  void take_results();

  std::string folder_;
  std::mutex keep_lock_;
  std::vector<std::string> keep_;  // files to move aside before they are replaced
  int64_t quit_after_;
  bool test_saves_;
  uint64_t last_hash_ = 0;
  int64_t saved_ranking_ = 0;
  bool saver_used_ = false;

  // One image for the background writer.
  struct image_copy {
    std::vector<uint8_t> backup, eeprom;
    uint64_t hash = 0;
    bool names = false;  // the ranking names too
    std::string names_text;
    int64_t names_counter = 0;
  };
  void write_in_background();

  job_worker worker_;
  std::mutex mutex_;
  bool writer_on_ = false;  // the worker's job runs (it takes what waits)
  bool waiting_ = false;
  image_copy waiting_image_;
  bool result_ready_ = false;  // the last written image's result
  bool result_ok_ = false;
  uint64_t result_hash_ = 0;
  bool names_ready_ = false;
  int64_t names_saved_ = 0;
  bool in_flight_ = false;  // an image is waiting or being written
  uint64_t in_flight_hash_ = 0;
  int64_t names_in_flight_ = INT64_MIN;
};
