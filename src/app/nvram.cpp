/*
 * Saves the board's NVRAM and ranking names, skipping images that match what was last written. The
 * game's thread calls save, which compares the image's hash and ranking counter with the last ones
 * known saved. It then writes the files itself or leaves a copy for the worker. One copy at most
 * waits, and one job drains it. The worker hands its outcome back under mutex_, and take_results
 * moves it into last_hash_ and saved_ranking_, which the worker doesn't touch.
 */
#include "app/nvram.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/files.h"

nvram_saver::nvram_saver(const std::string& data_folder, int64_t quit_after, bool test_saves)
    : backup_path(data_folder + "/backup1"),
      eeprom_path(data_folder + "/eeprom"),
      ranking_path(data_folder + "/ranking_names.txt"),
      folder_(data_folder),
      quit_after_(quit_after),
      test_saves_(test_saves) {}

nvram_saver::~nvram_saver() { stop(); }

// XORs in each byte, then multiplies, so the order of the bytes counts too. The ranking names
// aren't part of it: their own counter tells when they changed.
uint64_t nvram_saver::hash(const nvram_image& image) {
  uint64_t h = 0x14650fb0739d0383ull;
  for (size_t i = 0; i < image.backup_size; ++i) h = (h ^ image.backup[i]) * 0x100000001b3ull;
  if (image.eeprom)
    for (size_t i = 0; i < 128; ++i) h = (h ^ image.eeprom[i]) * 0x100000001b3ull;
  return h;
}

void nvram_saver::baseline(const nvram_image& image) {
  last_hash_ = hash(image);
  saved_ranking_ = image.ranking_counter;
}

void nvram_saver::keep_before_replacing(const std::string& path) {
  std::lock_guard<std::mutex> hold(keep_lock_);
  keep_.push_back(path);
}

// Both the worker and a save at once come through here, so keep_lock_ covers the search, the move
// and the erase. A path leaves keep_ once its file is moved or wasn't there (ENOENT). After any
// other error it stays listed, and the next write tries the move again.
bool nvram_saver::write(const std::string& path, const void* bytes, size_t length) {
  {
    std::lock_guard<std::mutex> hold(keep_lock_);
    const auto it = std::find(keep_.begin(), keep_.end(), path);
    if (it != keep_.end()) {
      const std::string kept = keep_aside(path, "wrong-size");
      if (kept.empty() && errno != ENOENT) {
        const int why = errno;
        if (log) log("couldn't move " + path + " aside (" + std::strerror(why) + "): it isn't replaced\n");
        // The log call may change errno, and save reads it afterwards to say why the file failed.
        errno = why;
        return false;
      }
      if (log && !kept.empty()) log(path + " kept as " + kept + "\n");
      keep_.erase(it);
    }
  }
  return writer ? writer(path, bytes, length) : write_file_atomic(path, bytes, length);
}

void nvram_saver::take_results() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (names_ready_) {
    names_ready_ = false;
    saved_ranking_ = names_saved_;
  }
  // An image still waiting, or a job still running, keeps the mark set, so the same image isn't
  // queued twice.
  if (!waiting_ && !writer_on_) in_flight_ = false;
  if (!result_ready_) return;
  result_ready_ = false;
  if (result_ok_) last_hash_ = result_hash_;
}

void nvram_saver::save(const nvram_image& image, bool now, bool online_board, end_saves* failures) {
  if (online_board) return;
  if (quit_after_ >= 0 && !test_saves_) return;
  // The background writes end first, so an older image can't land on top of this one, and their
  // results count in the comparisons below.
  if (now) stop();
  take_results();
  const bool names_due = image.ranking_text && image.ranking_counter != saved_ranking_;
  const uint64_t h = hash(image);

  if (now) {
    const auto said = [&](const std::string& path) {
      if (failures) failures->failed(path, std::strerror(errno));
    };
    if (names_due) {
      ::mkdir(folder_.c_str(), 0755);
      const std::string text = image.ranking_text();
      if (write(ranking_path, text.data(), text.size())) {
        saved_ranking_ = image.ranking_counter;
      } else {
        said(ranking_path);
        if (failed) failed();
      }
    }
    // Once the worker was used, an equal hash isn't enough. Say A is saved, then B's backup is
    // written but its EEPROM fails, and the game returns to A: last_hash_ still says A while the
    // disk holds a mix.
    if (h == last_hash_ && !saver_used_) return;
    ::mkdir(folder_.c_str(), 0755);
    // Both files are tried, each whole or not at all.
    const bool backup_ok = write(backup_path, image.backup, image.backup_size);
    if (!backup_ok) said(backup_path);
    const bool eeprom_ok = write(eeprom_path, image.eeprom, 128);
    if (!eeprom_ok) said(eeprom_path);
    if (!backup_ok || !eeprom_ok) {
      if (log) log("couldn't save the NVRAM in " + folder_ + "\n");
      if (failed) failed();
      return;
    }
    last_hash_ = h;
    return;
  }

  bool post = false;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    const bool names_new = names_due && image.ranking_counter != names_in_flight_;
    const bool image_new = h != last_hash_ && !(in_flight_ && in_flight_hash_ == h);
    if (!names_new && !image_new) return;  // nothing new, or this very image is on its way
    image_copy& c = waiting_image_;
    c.backup.assign(image.backup, image.backup + image.backup_size);
    c.eeprom.assign(image.eeprom, image.eeprom + 128);
    c.hash = h;
    // names_due compares with the saved counter, not the one in flight, so an image that replaces
    // a waiting one carries the names along.
    c.names = names_due;
    if (names_due) {
      c.names_text = image.ranking_text();
      c.names_counter = image.ranking_counter;
      names_in_flight_ = image.ranking_counter;
    }
    waiting_ = true;
    in_flight_ = true;
    in_flight_hash_ = h;
    // Set under the same lock in which the worker clears it: either the running job sees this
    // image or a new job is posted.
    if (!writer_on_) post = writer_on_ = true;
  }
  saver_used_ = true;
  if (post) worker_.post([this] { write_in_background(); });
}

// The worker's job: every image that waits, until none does. The hash
// moves only once both files are written, so a failed write is tried
// again at the next save even when nothing changes meanwhile.
void nvram_saver::write_in_background() {
  for (;;) {
    image_copy c;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (!waiting_) {
        writer_on_ = false;
        return;
      }
      waiting_ = false;
      c = std::move(waiting_image_);
    }
    ::mkdir(folder_.c_str(), 0755);
    bool names_ok = false;
    if (c.names) names_ok = write(ranking_path, c.names_text.data(), c.names_text.size());
    bool ok = true;
    if (!write(backup_path, c.backup.data(), c.backup.size())) {
      ok = false;
      if (log) log("couldn't save " + backup_path + "\n");
    }
    if (!write(eeprom_path, c.eeprom.data(), c.eeprom.size())) {
      ok = false;
      if (log) log("couldn't save " + eeprom_path + "\n");
    }
    if ((!ok || (c.names && !names_ok)) && failed) failed();
    std::lock_guard<std::mutex> hold(mutex_);
    // A later image overwrites this result before anyone takes it. If A succeeds and B then fails,
    // last_hash_ keeps its older value and the next save writes again.
    result_ready_ = true;
    result_ok_ = ok;
    result_hash_ = c.hash;
    if (names_ok) {
      names_ready_ = true;
      names_saved_ = c.names_counter;
    }
    if (!names_ok && c.names) names_in_flight_ = INT64_MIN;  // tried again at the next save
  }
}

void nvram_saver::stop() {
  // The job uses this object's members, so the destructor depends on this wait.
  worker_.wait();
  take_results();
}
