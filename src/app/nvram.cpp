#include "app/nvram.h"

#include <sys/stat.h>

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

bool nvram_saver::write(const std::string& path, const void* bytes, size_t length) {
  return writer ? writer(path, bytes, length) : write_file_atomic(path, bytes, length);
}

void nvram_saver::take_results() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!result_ready_) return;
  result_ready_ = false;
  in_flight_ = false;
  if (result_ok_) last_hash_ = result_hash_;
}

void nvram_saver::save(const nvram_image& image, bool now, bool online_board) {
  if (online_board) return;
  if (quit_after_ >= 0 && !test_saves_) return;
  if (now) stop();
  take_results();

  if (image.ranking_text && image.ranking_counter != saved_ranking_) {
    ::mkdir(folder_.c_str(), 0755);
    const std::string text = image.ranking_text();
    if (write(ranking_path, text.data(), text.size())) saved_ranking_ = image.ranking_counter;
  }

  const uint64_t h = hash(image);
  if (h == last_hash_ && !(now && saver_used_)) return;
  ::mkdir(folder_.c_str(), 0755);
  if (now) {
    if (!write(backup_path, image.backup, image.backup_size) || !write(eeprom_path, image.eeprom, 128)) {
      if (log) log("couldn't save the NVRAM in " + folder_ + "\n");
      return;
    }
    last_hash_ = h;
    return;
  }
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (in_flight_ && in_flight_hash_ == h) return;  // this very image is on its way
    in_flight_ = true;
    in_flight_hash_ = h;
  }
  saver_used_ = true;
  // The hash moves only once both files are written, so a failed write is
  // tried again at the next call even when nothing changes meanwhile.
  auto backup = std::make_shared<std::vector<uint8_t>>(image.backup, image.backup + image.backup_size);
  auto eeprom = std::make_shared<std::vector<uint8_t>>(image.eeprom, image.eeprom + 128);
  worker_.post([this, backup, eeprom, h] {
    bool ok = true;
    if (!write(backup_path, backup->data(), backup->size())) {
      ok = false;
      if (log) log("couldn't save " + backup_path + "\n");
    }
    if (!write(eeprom_path, eeprom->data(), eeprom->size())) {
      ok = false;
      if (log) log("couldn't save " + eeprom_path + "\n");
    }
    std::lock_guard<std::mutex> hold(mutex_);
    result_ready_ = true;
    result_ok_ = ok;
    result_hash_ = h;
  });
}

void nvram_saver::stop() {
  worker_.wait();
  take_results();
}
