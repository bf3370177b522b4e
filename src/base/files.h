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
#include <utility>
#include <vector>

// Renames `temporary` over `target`. On failure removes `temporary`.
// Returns true when the rename succeeded. Never throws.
bool replace_file(const std::string& target, const std::string& temporary);

// Opens a file to be written whole (created or emptied) without waiting on
// it, and only when it is a regular file: a FIFO, a device or a folder in its
// place fails (errno ENXIO, or the system's own). The descriptor, or -1.
int open_to_write(const std::string& path);

// Writes path + ".tmp", flushes and syncs it, renames it over `path` and
// syncs the folder. Returns true only when `path` now holds exactly the bytes;
// on failure the target keeps its old contents, no temporary is left and
// errno tells why.
bool write_file_atomic(const std::string& path, const void* bytes, size_t length);

// One of the files write_files_whole writes: its name in the folder and its bytes.
struct file_image {
  std::string name;
  const void* bytes = nullptr;
  size_t length = 0;
};

// Writes all the files into `folder` (made when it isn't there) or none: each
// is written whole to its name + ".tmp" first, and only once all are written
// are they renamed into place, the files they replace kept aside until then.
// Something other than a file in the place of one fails before anything is
// written. On failure the folder holds what it held before (one made here is
// removed again) and `error` names the file and the system's reason.
bool write_files_whole(const std::string& folder, const std::vector<file_image>& files, std::string& error);

// How a read of a file went.
struct file_read {
  enum result { read, missing, not_a_file, failed };
  result status = failed;
  bool cut = false;   // longer than the limit: only its first bytes were read
  uint64_t size = 0;  // the file's size when it was opened
  std::string what;   // not_a_file: what is there ("a FIFO"); failed: the system's reason
  bool ok() const { return status == read; }
};

// Reads no more than `limit` bytes of a regular file. It is opened without
// blocking and used only when the open file is a regular one, so that a
// FIFO, a device or a folder in its place never holds the caller.
file_read read_regular_file(const std::string& path, std::vector<uint8_t>& out, size_t limit = SIZE_MAX);
// The log line for a file that is there but wasn't read ("<path> is a FIFO,
// not a file: not read\n"); empty when it was read or there is none.
std::string read_problem_line(const std::string& path, const file_read& r);
// What a file of that mode is, for messages: "a folder", "a FIFO", ...
std::string file_kind(unsigned mode);
// What is at the path when it is something other than a regular file
// ("a folder"); empty when it is a file or nothing is there.
std::string not_a_file(const std::string& path);
// The first of folder/name over `folders` (empty ones skipped) that is
// there but isn't a regular file: its path and what it is, else two empties.
std::pair<std::string, std::string> first_not_a_file(const std::vector<std::string>& folders, const std::string& name);

// Reads a whole file; false when it cannot be opened or read, or isn't a
// regular file.
bool read_file(const std::string& path, std::vector<uint8_t>& out);
// Reads no more than the first `limit` bytes of a file; `cut` tells that
// the file is longer. False when it cannot be opened or read, or isn't a
// regular file.
bool read_file(const std::string& path, std::vector<uint8_t>& out, size_t limit, bool& cut);

// Moves a file the game can't use out of the way of the save that would
// replace it: renamed to path + "." + tag, or path + "." + tag + "-2" up to
// "-9" when that is taken (the last is replaced when all are). The new
// path, or "" when the rename failed.
std::string keep_aside(const std::string& path, const std::string& tag);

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
