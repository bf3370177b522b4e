#include "base/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

bool replace_file(const std::string& target, const std::string& temporary) {
  if (std::rename(temporary.c_str(), target.c_str()) == 0) return true;
  std::remove(temporary.c_str());
  return false;
}

namespace {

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

void sync_folder_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

bool write_file_atomic(const std::string& path, const void* bytes, size_t length) {
  const std::string temporary = path + ".tmp";
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = write_all(fd, static_cast<const uint8_t*>(bytes), length);
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    std::remove(temporary.c_str());
    return false;
  }
  if (!replace_file(path, temporary)) return false;
  sync_folder_of(path);
  return true;
}

bool read_file(const std::string& path, std::vector<uint8_t>& out) {
  bool cut = false;
  return read_file(path, out, SIZE_MAX, cut);
}

bool read_file(const std::string& path, std::vector<uint8_t>& out, size_t limit, bool& cut) {
  out.clear();
  cut = false;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    if (n > limit - out.size()) {
      out.insert(out.end(), buf, buf + (limit - out.size()));
      cut = true;
      break;
    }
    out.insert(out.end(), buf, buf + n);
  }
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

file_saver::~file_saver() { stop(); }

void file_saver::start() {
  std::lock_guard<std::mutex> lk(mutex_);
  if (thread_.joinable() || stop_) return;
  thread_ = std::thread([this] { thread_loop(); });
}

void file_saver::post(const std::string& path, const void* bytes, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  {
    std::lock_guard<std::mutex> lk(mutex_);
    if (stop_) return;
    pending_[path].assign(p, p + length);
  }
  wake_.notify_one();
}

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
    if (pending_.empty()) return;
    std::map<std::string, std::vector<uint8_t>> work;
    work.swap(pending_);
    lk.unlock();
    for (auto& [path, data] : work)
      if (!write_file_atomic(path, data.data(), data.size()))
        std::fprintf(stderr, "couldn't save %s\n", path.c_str());
    lk.lock();
  }
}
