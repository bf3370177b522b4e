// Whole-file writes: a temporary file, flushed and synced, renamed over the
// target; at once or on a background thread.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Renames `temporary` over `target`. On failure removes `temporary`.
// Returns true when the rename succeeded. Never throws.
bool replace_file(const std::string& target, const std::string& temporary);

// Writes path + ".tmp", flushes and syncs it, renames it over `path` and
// syncs the folder. Returns true only when `path` now holds exactly the bytes;
// on failure the target keeps its old contents and no temporary is left.
bool write_file_atomic(const std::string& path, const void* bytes, size_t length);

// Reads a whole file; false when it cannot be opened or read.
bool read_file(const std::string& path, std::vector<uint8_t>& out);
// Reads no more than the first `limit` bytes of a file; `cut` tells that
// the file is longer. False when it cannot be opened or read.
bool read_file(const std::string& path, std::vector<uint8_t>& out, size_t limit, bool& cut);

// Background writer: the latest image posted for each path reaches the disk.
class file_saver {
 public:
  file_saver() = default;
  ~file_saver();
  file_saver(const file_saver&) = delete;
  file_saver& operator=(const file_saver&) = delete;

  void start();
  // Queues a copy of the bytes for the path (replacing an earlier one not yet written).
  void post(const std::string& path, const void* bytes, size_t length);
  // Writes everything pending, then ends the thread.
  void stop();

 private:
  void thread_loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::string, std::vector<uint8_t>> pending_;
  bool stop_ = false;
  std::thread thread_;
};
