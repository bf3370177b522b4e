/*
 * Fills a buffer from the kernel's random source, with a clock-seeded generator behind it when the
 * kernel gives too little. from_system works on its own copies of pointer and count, so a failure
 * there makes fill_random write the whole buffer again from its start.
 */
#include "net/zknet/entropy.h"

#include <fcntl.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/random.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstring>

namespace zknet {

namespace {

bool from_system(uint8_t* p, size_t n) {
#if defined(__linux__)
  while (n > 0) {
    const ssize_t got = ::getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // A call may deliver fewer bytes than asked; pointer and count move on together, so
    // /dev/urandom continues where getrandom stopped.
    p += got;
    n -= size_t(got);
  }
  if (n == 0) return true;
#endif
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  while (n > 0) {
    const ssize_t got = ::read(fd, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    p += got;
    n -= size_t(got);
  }
  ::close(fd);
  return n == 0;
}

}  // namespace

void fill_random(void* out, size_t n) {
  auto* p = static_cast<uint8_t*>(out);
  if (from_system(p, n)) return;
  // splitmix64 over the clock: unpredictable enough for nothing, but never a fixed sequence.
  static thread_local uint64_t s = 0;
  s ^= uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
  for (size_t i = 0; i < n; i += 8) {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The last word is cut to the bytes left: 20 bytes take 8, 8 and 4.
    std::memcpy(p + i, &z, n - i < 8 ? n - i : 8);
  }
}

}  // namespace zknet
