/*
 * Reads join and watch links, masks addresses for the log, and lets copies of the program share a
 * data folder through small files. The lock on "running.lock" decides who owns the folder;
 * "running.pid" only names the owner. A copy that is refused the lock can leave its link with
 * hand_over, and the owner picks it up with take. The quit signals work beside this: the handler
 * records the first signal for the program to poll, and a second one removes the mark and ends the
 * process, using buffers filled beforehand.
 */
#include "frame/links.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <set>

#include "base/files.h"
#include "base/helpers.h"

namespace links {

namespace {

// A file in the way (a FIFO, a folder) is said once a run: the loop looks
// for links every second.
void say_problem(const std::string& path, const file_read& r) {
  // The set remembers the paths already reported and stops at 16, which bounds both the log and
  // the memory; the mutex lets several threads report.
  static std::mutex lock;
  static std::set<std::string> said;
  const std::string problem = read_problem_line(path, r);
  if (problem.empty()) return;
  std::lock_guard<std::mutex> hold(lock);
  if (said.size() < 16 && said.insert(path).second) std::fprintf(stderr, "links: %s", problem.c_str());
}

}  // namespace

std::string mask_addresses(const std::string& text) {
  const size_t n = text.size();
  auto digit = [&](size_t i) { return i < n && std::isdigit(static_cast<unsigned char>(text[i])); };
  std::string out;
  size_t i = 0;
  while (i < n) {
    const char c = text[i];
    // A match starts only at the head of a dotted number, so the tail of "1.2.3.4.5" isn't taken
    // for an address.
    if (digit(i) && (i == 0 || (!digit(i - 1) && text[i - 1] != '.'))) {
      // Four groups of one to three digits, not followed by a digit or a dot.
      size_t at = i, last = 0;
      int groups = 0;
      while (groups < 4) {
        size_t d = at;
        while (d < n && d - at < 4 && digit(d)) ++d;
        // The scan stops at a fourth digit, which is enough to show that the group is too long.
        if (d == at || d - at > 3) break;
        ++groups;
        last = at;
        at = d;
        if (groups < 4) {
          if (at >= n || text[at] != '.') break;
          ++at;
        }
      }
      if (groups == 4 && !(at < n && (digit(at) || text[at] == '.'))) {
        out.append(text, i, last - i);
        out += 'x';
        i = at;
        continue;
      }
    }
    if (c == '[') {
      const size_t close = text.find(']', i + 1);
      bool hex = close != std::string::npos && close - i - 1 >= 3;
      for (size_t k = i + 1; hex && k < close; ++k)
        hex = std::isxdigit(static_cast<unsigned char>(text[k])) || text[k] == ':' || text[k] == '.';
      if (hex) {
        const size_t first = text.find(':', i + 1);
        // With fewer than two colons inside the brackets only the "[" is kept before the mask.
        const size_t second = first < close ? text.find(':', first + 1) : std::string::npos;
        out.append(text, i, second < close ? second - i : 1);
        out += ":...]";
        i = close + 1;
        continue;
      }
    }
    out += c;
    ++i;
  }
  return out;
}

bool is_link(const std::string& text) { return text.size() >= 10 && lower(text.substr(0, 10)) == "re2ruzadi:"; }

bool parse(const std::string& text, Link& link) {
  if (text.size() >= 65 || text.size() <= 12 || lower(text.substr(0, 12)) != "re2ruzadi://") return false;
  std::string rest = text.substr(12);
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  size_t first = rest.find('/');
  if (first == std::string::npos) return false;
  size_t second = rest.find('/', first + 1);
  if (second == std::string::npos || rest.find('/', second + 1) != std::string::npos) return false;
  std::string game = lower(rest.substr(0, first));
  std::string kind = lower(rest.substr(first + 1, second - first - 1));
  std::string code;
  bool dash_skipped = false;
  for (char c : rest.substr(second + 1)) {
    // One dash is skipped, and only after the third character; anywhere else it fails the alphabet
    // test.
    if (c == '-' && code.size() == 3 && !dash_skipped) {
      dash_skipped = true;
      continue;
    }
    char u = char(std::toupper((unsigned char)c));
    // strchr also finds the ending zero of the alphabet, so a zero character must be refused
    // separately.
    if (u == 0 || !std::strchr(code_alphabet, u)) return false;
    code += u;
  }
  if (game != "zk2" || (kind != "join" && kind != "watch") || code.size() != 6) return false;
  link.game = game;
  link.kind = kind;
  link.code = code;
  return true;
}

std::string register_scheme() { return std::string(); }

std::string pid_path(const std::string& data_folder) { return join(data_folder, "running.pid"); }
std::string link_path(const std::string& data_folder) { return join(data_folder, "link.txt"); }

std::string read_all(const std::string& path) {
  std::vector<uint8_t> bytes;
  say_problem(path, read_regular_file(path, bytes, 4096));
  return std::string(bytes.begin(), bytes.end());
}

void running(const std::string& data_folder) {
  std::string id = std::to_string(long(::getpid()));
  (void)write_file_atomic(pid_path(data_folder), id.data(), id.size());
}

void stopped(const std::string& data_folder) {
  std::string path = pid_path(data_folder);
  std::string held = read_all(path);
  // The id is compared first so that a mark since written by another process stays.
  if (!held.empty() && std::atol(held.c_str()) == long(::getpid())) std::remove(path.c_str());
}

bool take(const std::string& data_folder, std::string& text) {
  // Each call also restores the mark when it is missing or holds another id.
  if (std::atol(read_all(pid_path(data_folder)).c_str()) != long(::getpid())) running(data_folder);
  std::string path = link_path(data_folder);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  // A link left more than 60 seconds ago is removed but not followed.
  bool old = std::time(nullptr) - st.st_mtime > 60;
  std::vector<uint8_t> bytes;
  say_problem(path, read_regular_file(path, bytes, 64));
  text.assign(bytes.begin(), bytes.end());
  // Removed before it is judged, so a stale or malformed link isn't met again on the next call.
  // `text` keeps what was read even when the result is false.
  std::remove(path.c_str());
  if (old) return false;
  Link parsed;
  return parse(text, parsed);
}

namespace {

// The locks this process holds: a forked child (SDL's message box is one)
// closes its copies, so that a child the program outlives, or that
// outlives the program, never keeps a folder locked.
std::atomic<int> g_held[4] = {-1, -1, -1, -1};

// Runs in the child right after a fork. Parent and child share one flock lock, so the child only
// closes its descriptor; an explicit unlock would release the parent's lock too.
void children_drop_locks() {
  for (std::atomic<int>& fd : g_held)
    if (const int f = fd.load(); f >= 0) ::close(f);
}

void remember_held(int fd) {
  static std::once_flag once;
  std::call_once(once, [] { ::pthread_atfork(nullptr, nullptr, children_drop_locks); });
  for (std::atomic<int>& slot : g_held) {
    // A failed exchange overwrites `none` with the slot's value, so it is set afresh for each
    // slot.
    int none = -1;
    if (slot.compare_exchange_strong(none, fd)) return;
  }
}

void forget_held(int fd) {
  for (std::atomic<int>& slot : g_held) {
    int mine = fd;
    slot.compare_exchange_strong(mine, -1);
  }
}

// The game the holder said it runs, from the lock file's text.
std::string holder_game(int fd) {
  char text[16] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  const std::string said = n > 0 ? std::string(text, size_t(n)) : std::string();
  // Only a whole match counts, so a text caught halfway through a change gives no game.
  return said == "pello" || said == "zk2" ? said : std::string();
}

}  // namespace

folder_lock lock_data_folder(const std::string& data_folder) {
  folder_lock lock;
  std::error_code ec;
  std::filesystem::create_directories(data_folder, ec);
  std::string path = join(data_folder, "running.lock");
  lock.path = path;
  // Opened without truncating: the file may belong to a running copy, and its game text must
  // remain readable.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
  // Something else in the lock's place (a folder, a socket, a FIFO) is said
  // for what it is: the folder itself may be writable.
  struct stat st;
  if (fd >= 0 && ::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
    ::close(fd);
    lock.not_a_file = file_kind(unsigned(st.st_mode));
    return lock;
  }
  if (fd < 0) {
    const int why = errno;  // before the look at what is there
    if (!(lock.not_a_file = not_a_file(path)).empty()) return lock;
    // An error from making the folder comes first, as the failed open may merely follow from it.
    lock.why = ec ? ec.message() : std::string(std::strerror(why));
    // A copy holding the lock of a folder that turned read-only is still seen.
    const int ro = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (ro >= 0) {
      // A shared lock is enough to test for an owner, since the owner's exclusive lock refuses it.
      if (::flock(ro, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        lock.taken = true;
        lock.game = holder_game(ro);
        std::string held = read_all(pid_path(data_folder));
        if (!held.empty() && std::atol(held.c_str()) > 0) lock.holder = std::to_string(std::atol(held.c_str()));
      }
      ::close(ro);
    }
    return lock;
  }
  // The system drops this lock when its holder ends, even by a crash, so a leftover file alone
  // blocks nobody.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    lock.fd = fd;
    remember_held(fd);
    return lock;
  }
  // Kept now because the read and the close below may change errno.
  const int why = errno;
  if (why == EWOULDBLOCK) lock.game = holder_game(fd);
  ::close(fd);
  if (why == EWOULDBLOCK) {
    lock.taken = true;
    std::string held = read_all(pid_path(data_folder));
    // Going through a number keeps only a positive id; other text leaves the holder empty.
    if (!held.empty() && std::atol(held.c_str()) > 0) lock.holder = std::to_string(std::atol(held.c_str()));
  }
  return lock;
}

void unlock_data_folder(folder_lock& lock) {
  if (lock.fd >= 0) {
    // Forgotten before closing: the system may reuse the number at once, and a forked child would
    // then close an unrelated file.
    forget_held(lock.fd);
    ::close(lock.fd);
  }
  lock.fd = -1;
}

void say_game(const folder_lock& lock, const std::string& game) {
  if (lock.fd < 0) return;
  // Written first, then cut to length: going from "pello" to "zk2" the file briefly holds "zk2lo",
  // which holder_game ignores.
  if (::pwrite(lock.fd, game.data(), game.size(), 0) == ssize_t(game.size()))
    (void)::ftruncate(lock.fd, off_t(game.size()));
}

// Probes the lock rather than the mark. Two opens of a file conflict under flock even within one
// process, so this is for a copy that doesn't hold the lock itself.
bool hand_over(const std::string& data_folder, const std::string& link) {
  std::string path = join(data_folder, "running.lock");
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  const bool refused = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
  const bool held_elsewhere = refused && errno == EWOULDBLOCK;
  ::close(fd);
  if (!held_elsewhere) return false;
  // 64 characters is also the longest text that parse accepts.
  std::string text = link.substr(0, 64);
  return write_file_atomic(link_path(data_folder), text.data(), text.size());
}

namespace {

// Plain arrays, because the signal handler must not allocate memory.
char g_mark_path[4096];
char g_mark_id[32];
// A file the immediate end takes away with the mark; set only while not armed.
char g_also_path[4096];
std::atomic<bool> g_also_armed{false};
std::atomic<int> g_quit_signal{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler uses them");

// Limited to calls that a signal handler may make. The raised signal stays blocked until the
// handler returns, and then ends the process.
void remove_mark_and_die(int sig) {
  int fd = ::open(g_mark_path, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char held[32];
    ssize_t n = ::read(fd, held, sizeof held - 1);
    ::close(fd);
    if (n > 0) {
      held[n] = 0;
      // running writes the bare id without a line end, so the texts match exactly when the mark is
      // this process's.
      if (std::strcmp(held, g_mark_id) == 0) ::unlink(g_mark_path);
    }
  }
  if (g_also_armed.load()) ::unlink(g_also_path);
  ::signal(sig, SIG_DFL);
  ::raise(sig);  // the default action ends the process
}

std::atomic<void (*)()> g_quit_hook{nullptr};

void ask_to_quit(int sig) {
  if (void (*hook)() = g_quit_hook.load()) hook();
  // The exchange: of two signals at once on two threads, one is the second.
  if (g_quit_signal.exchange(sig) != 0) remove_mark_and_die(sig);
}

}  // namespace

void quit_on_signals(const std::string& data_folder) {
  std::string path = pid_path(data_folder);
  // With a path too long for the buffer g_mark_path stays empty, and the immediate end leaves the
  // mark where it is.
  if (path.size() < sizeof g_mark_path) {
    std::memcpy(g_mark_path, path.c_str(), path.size() + 1);
    std::snprintf(g_mark_id, sizeof g_mark_id, "%ld", long(::getpid()));
  }
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = ask_to_quit;
  sigemptyset(&sa.sa_mask);
  // Interrupted system calls that can be restarted go on instead of failing with EINTR.
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

// There is one hook: a later call replaces the earlier one.
void also_on_quit_signal(void (*hook)()) { g_quit_hook.store(hook); }

void remove_at_immediate_end(const std::string& path) {
  // Disarmed while the path changes, so a signal arriving in between can't unlink a half-copied
  // name.
  g_also_armed.store(false);
  if (path.empty() || path.size() >= sizeof g_also_path) return;
  std::memcpy(g_also_path, path.c_str(), path.size() + 1);
  g_also_armed.store(true);
}

int quit_signal() { return g_quit_signal.load(); }

std::string quit_signal_line() {
  const int sig = g_quit_signal.load();
  return sig ? std::string("quit: ") + signal_name(sig) + ": the game ends and saves\n" : std::string();
}

const char* signal_name(int sig) {
  switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
  }
}

}  // namespace links
