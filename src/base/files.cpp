/*
 * Reads regular files, whole or up to a limit, and writes files by way of a synced ".tmp" that is
 * renamed over the target, so a failed write leaves the old content in place. A set of files goes
 * through the same steps, with an undo that puts the earlier ones back. The background saver
 * queues copies of the data by path and hands them to the atomic write on its own thread. Several
 * helpers keep errno across their cleanup, because callers build their messages from it.
 */
#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

// The rename swaps the content in one step. On failure the temporary is removed, and errno is put
// back because the removal may overwrite it.
bool replace_file(const std::string& target, const std::string& temporary) {
  if (std::rename(temporary.c_str(), target.c_str()) == 0) return true;
  const int why = errno;
  std::remove(temporary.c_str());
  errno = why;
  return false;
}

namespace {

// write() may take fewer bytes than asked, so the rest is offered again; an interrupted call is
// retried, and a result of 0 counts as failure rather than looping forever.
bool write_all(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

// A rename is kept in the folder, so the folder needs its own sync to survive a power cut. This is
// best effort: errors are ignored, as the file itself is already in place.
void sync_folder_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  // "a/b.bin" gives "a", "b.bin" gives "." and "/b.bin" gives "/".
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

int open_to_write(const std::string& path) {
  // O_NONBLOCK keeps a FIFO without a reader from hanging the open; the check of the open
  // descriptor then refuses whatever isn't a regular file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = ENXIO;
    return -1;
  }
  // Non-blocking mode was wanted for the open only; the writes that follow use the normal mode.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

namespace {

// Writes the temporary file whole, flushed and synced; on failure none is
// left and errno tells why.
bool write_temporary(const std::string& temporary, const void* bytes, size_t length) {
  int fd = open_to_write(temporary);
  if (fd < 0) return false;
  bool ok = write_all(fd, static_cast<const uint8_t*>(bytes), length);
  // The data must reach the disk before the caller's rename, or a crash could leave the final name
  // on incomplete content.
  ok = ok && ::fsync(fd) == 0;
  // close() stands first so that the descriptor is released even after a failed write; its own
  // error counts as well.
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    const int why = errno;
    std::remove(temporary.c_str());
    errno = why;
  }
  return ok;
}

}  // namespace

bool write_file_atomic(const std::string& path, const void* bytes, size_t length) {
  // Beside the target, so that both are in the same folder and the rename needn't cross file
  // systems.
  const std::string temporary = path + ".tmp";
  if (!write_temporary(temporary, bytes, length) || !replace_file(path, temporary)) return false;
  sync_folder_of(path);
  return true;
}

std::string file_kind(unsigned mode) {
  switch (mode & S_IFMT) {
    case S_IFREG: return "a file";
    case S_IFDIR: return "a folder";
    case S_IFIFO: return "a FIFO";
    case S_IFCHR: return "a character device";
    case S_IFBLK: return "a block device";
    case S_IFSOCK: return "a socket";
    default: return "not a file";
  }
}

// Empty means no objection: a regular file, or a path that stat can't reach, such as one not yet
// created.
std::string not_a_file(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return std::string();
  return file_kind(unsigned(st.st_mode));
}

std::pair<std::string, std::string> first_not_a_file(const std::vector<std::string>& folders, const std::string& name) {
  for (const auto& f : folders) {
    // An empty folder would turn the path into "/name", at the root.
    if (f.empty()) continue;
    const std::string p = f + "/" + name;
    if (std::string kind = not_a_file(p); !kind.empty()) return {p, kind};
  }
  return {};
}

file_read read_regular_file(const std::string& path, std::vector<uint8_t>& out, size_t limit) {
  file_read r;
  out.clear();
  // Nothing that isn't a file is opened; the open never waits (a FIFO's
  // writer, a device), and the open file is looked at again.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    r.status = errno == ENOENT || errno == ENOTDIR ? file_read::missing : file_read::failed;
    r.what = std::strerror(errno);
    return r;
  }
  if (!S_ISREG(st.st_mode)) {
    r.status = file_read::not_a_file;
    r.what = file_kind(unsigned(st.st_mode));
    return r;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    r.status = errno == ENOENT ? file_read::missing : file_read::failed;
    r.what = std::strerror(errno);
    return r;
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    r.status = file_read::not_a_file;
    r.what = file_kind(unsigned(st.st_mode));
    ::close(fd);
    return r;
  }
  r.size = uint64_t(st.st_size);
  // Reserves only below the limit, so a huge file can't claim memory that the cut would leave
  // unused.
  if (uint64_t(st.st_size) < limit) out.reserve(size_t(st.st_size));
  uint8_t buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      r.what = std::strerror(errno);
      ::close(fd);
      out.clear();
      return r;
    }
    if (n == 0) break;
    // With a limit of 100000 and full reads, the first gives 65536 bytes and the second is trimmed
    // to 34464 and marked cut. A file of exactly the limit isn't cut: its next read returns 0.
    if (size_t(n) > limit - out.size()) {
      out.insert(out.end(), buf, buf + (limit - out.size()));
      r.cut = true;
      break;
    }
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  r.status = file_read::read;
  return r;
}

// A missing file gives an empty line, like a successful read, so only real trouble is reported.
std::string read_problem_line(const std::string& path, const file_read& r) {
  if (r.status == file_read::not_a_file) return path + " is " + r.what + ", not a file: not read\n";
  if (r.status == file_read::failed) return "couldn't read " + path + ": " + r.what + "\n";
  return std::string();
}

bool read_file(const std::string& path, std::vector<uint8_t>& out) {
  bool cut = false;
  return read_file(path, out, SIZE_MAX, cut);
}

bool read_file(const std::string& path, std::vector<uint8_t>& out, size_t limit, bool& cut) {
  const file_read r = read_regular_file(path, out, limit);
  cut = r.cut;
  return r.ok();
}

// For tag "old" the names tried are path.old, path.old-2 and so on to path.old-9. If all nine are
// taken, the last is overwritten. Returns the new name, or empty when the rename fails.
std::string keep_aside(const std::string& path, const std::string& tag) {
  std::string to;
  for (int n = 1; n <= 9; ++n) {
    to = path + "." + tag + (n == 1 ? std::string() : "-" + std::to_string(n));
    struct stat st;
    if (::lstat(to.c_str(), &st) != 0) break;
  }
  return std::rename(path.c_str(), to.c_str()) == 0 ? to : std::string();
}

bool write_files_whole(const std::string& folder, const std::vector<file_image>& files, std::string& error) {
  // Remembered so that undo removes only a folder this call created.
  const bool made = ::mkdir(folder.c_str(), 0755) == 0;
  if (!made && errno != EEXIST) {
    error = "couldn't make the folder " + folder + ": " + std::strerror(errno);
    return false;
  }
  const auto path = [&](size_t i) { return folder + "/" + files[i].name; };
  const auto temporary = [&](size_t i) { return path(i) + ".tmp"; };
  std::vector<std::string> aside(files.size());  // where a replaced file waits
  // Files below placed have their final names; those from placed up to written are still
  // temporaries. If file 1 of 3 fails to go in place (placed 1, written 3), undo removes file 0,
  // restores what was set aside, and deletes temporaries 1 and 2.
  size_t written = 0, placed = 0;
  const auto undo = [&] {
    for (size_t i = placed; i-- > 0;) std::remove(path(i).c_str());
    for (size_t i = 0; i < files.size(); ++i)
      if (!aside[i].empty()) std::rename(aside[i].c_str(), path(i).c_str());
    for (size_t i = placed; i < written; ++i) std::remove(temporary(i).c_str());
    if (made) ::rmdir(folder.c_str());
    return false;
  };
  const auto fail = [&](const std::string& what) {
    // The message is built before undo runs, since undo's own calls may change errno.
    error = "couldn't write " + what + ": " + std::strerror(errno);
    return undo();
  };
  for (size_t i = 0; i < files.size(); ++i)
    if (const std::string kind = not_a_file(path(i)); !kind.empty()) {
      error = path(i) + " is " + kind + ", not a file";
      return undo();
    }
  // Every temporary is complete before the first old file is touched, so a full disk shows up
  // while nothing has been replaced.
  for (; written < files.size(); ++written)
    if (!write_temporary(temporary(written), files[written].bytes, files[written].length))
      return fail(temporary(written));
  for (; placed < files.size(); ++placed) {
    const std::string target = path(placed);
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      aside[placed] = keep_aside(target, "old");
      if (aside[placed].empty()) return fail(target);
    }
    if (std::rename(temporary(placed).c_str(), target.c_str()) != 0) return fail(target);
  }
  // The old files go only now, with all the new ones in place; until then undo needs them.
  for (const std::string& a : aside)
    if (!a.empty()) std::remove(a.c_str());
  if (!files.empty()) sync_folder_of(path(0));
  return true;
}

file_saver::~file_saver() { stop(); }

// Does nothing while the thread runs, or once stop() has been called.
void file_saver::start() {
  std::lock_guard<std::mutex> lk(mutex_);
  if (thread_.joinable() || stop_) return;
  thread_ = std::thread([this] { thread_loop(); });
}

// Copies the bytes, so the caller may reuse its buffer at once. A second post for a path still
// waiting replaces the first, and only the newest is written.
void file_saver::post(const std::string& path, const void* bytes, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  {
    std::lock_guard<std::mutex> lk(mutex_);
    if (stop_) return;
    pending_[path].assign(p, p + length);
  }
  wake_.notify_one();
}

// The lock is released before the join because the thread needs it to finish. Saves already queued
// are written first, and calling this again is harmless.
void file_saver::stop() {
  {
    std::lock_guard<std::mutex> lk(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void file_saver::thread_loop() {
  std::unique_lock<std::mutex> lk(mutex_);
  for (;;) {
    wake_.wait(lk, [this] { return stop_ || !pending_.empty(); });
    // Reached with nothing pending only after stop(), so leaving here loses no queued save.
    if (pending_.empty()) return;
    std::map<std::string, std::vector<uint8_t>> work;
    // Takes the whole queue and writes it unlocked, so post() doesn't wait for the disk; what
    // arrives meanwhile is picked up in the next round.
    work.swap(pending_);
    lk.unlock();
    for (auto& [path, data] : work)
      if (!write_file_atomic(path, data.data(), data.size())) std::fprintf(stderr, "couldn't save %s\n", path.c_str());
    lk.lock();
  }
}
