// Two copies of the first board play an online match as two processes over
// UDP on this machine, their datagrams lagged and lost; both boards agree at
// every checked frame, and with one board fed the same words alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/zk2net/match_board.h"
#include "support/child_process.h"
#include "support/ci.h"
#include "support/temp_folder.h"

namespace {

constexpr int frames = 600;

struct child {
  pid_t pid = -1;
  std::string log;
  bool ended = false;
  int code = -1;  // the exit code once ended, -1 for a signal
  // Whether it has ended, reaping it once.
  bool poll() { return reaped(pid, ended, code); }
};

child start(const std::vector<std::string>& args, const std::string& lag, const std::string& log) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "ZK3_NET_LAG=", 12) != 0) env.push_back(*e);
  if (!lag.empty()) env.push_back("ZK3_NET_LAG=" + lag);
  child c;
  c.log = log;
  c.pid = start_child(args, {.out = log, .env = &env});
  return c;
}

// The exit code, or -1 when it had to be stopped after `seconds`.
int finish(child& c, double seconds) {
  if (c.pid < 0) return -1;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!c.poll()) {
    if (std::chrono::steady_clock::now() > until) {
      end_child(c.pid);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return c.code;
}

std::vector<std::string> lines_of(const std::string& text, const std::string& kind) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (l.rfind(kind + " ", 0) == 0) out.push_back(l);
  return out;
}

void play_match(const std::string& address) {
  temp_folder tmp;
  std::string error;
  const std::string set = tmp / "set";
  ASSERT_TRUE(match_board::write_set(set, error)) << error;
  const std::string driver = ZK2NET_MATCH_DRIVER;

  // The host's datagrams 25 ms late (+ up to 15), 5 % lost; the guest's 20 ms
  // late (+ up to 20), 8 % lost, and 150 ms late in the last half second of
  // every 3.
  child host = start({driver, "host", set, tmp / "blob", tmp / "port", std::to_string(frames), tmp / "host.out"},
                     "25,15,0.05", tmp / "host.log");
  ASSERT_GT(host.pid, 0);
  std::string port;
  for (int i = 0; i < 1000 && port.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    port = get_file(tmp / "port");
  }
  ASSERT_FALSE(port.empty()) << get_file(host.log);
  child guest = start({driver, "guest", set, address, port, std::to_string(frames), tmp / "guest.out"},
                      "20,20,0.08,3,150,0.5", tmp / "guest.log");
  child alone = start({driver, "single", set, tmp / "blob", std::to_string(frames), tmp / "single.out"}, "",
                      tmp / "single.log");
  // Each side answers the other until both have their results.
  for (int i = 0; i < 6000; ++i) {
    if (!get_file(tmp / "host.out").empty() && !get_file(tmp / "guest.out").empty()) break;
    if (host.poll() || guest.poll()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  put_file(tmp / "host.out.stop", "");
  put_file(tmp / "guest.out.stop", "");
  const int h = finish(host, 60), g = finish(guest, 60), s = finish(alone, 120);
  const std::string logs = "host:\n" + get_file(host.log) + "\nguest:\n" + get_file(guest.log);
  ASSERT_EQ(h, 0) << logs;
  ASSERT_EQ(g, 0) << logs;
  ASSERT_EQ(s, 0) << get_file(alone.log);

  const std::string ho = get_file(tmp / "host.out"), go = get_file(tmp / "guest.out"),
                    so = get_file(tmp / "single.out");
  const auto hashes = lines_of(so, "hash");
  ASSERT_EQ(hashes.size(), size_t(frames / 60));
  EXPECT_EQ(lines_of(ho, "hash"), hashes) << logs;
  EXPECT_EQ(lines_of(go, "hash"), hashes) << logs;
  const auto after = lines_of(so, "frame");
  ASSERT_EQ(after.size(), size_t(frames));
  const auto ha = lines_of(ho, "frame"), ga = lines_of(go, "frame");
  ASSERT_EQ(ha.size(), after.size());
  ASSERT_EQ(ga.size(), after.size());
  for (size_t f = 0; f < after.size(); ++f) {
    ASSERT_EQ(ha[f], after[f]) << "the host at frame " << f;
    ASSERT_EQ(ga[f], after[f]) << "the guest at frame " << f;
  }
  // The lag made both sides guess wrong and go back.
  EXPECT_EQ(get_file(host.log).find("rollbacks 0,"), std::string::npos) << logs;
  EXPECT_EQ(get_file(guest.log).find("rollbacks 0,"), std::string::npos) << logs;
}

bool have_ipv6_loopback() {
  const int fd = ::socket(AF_INET6, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

TEST(LoopbackMatch, OverIpv4) { play_match("127.0.0.1"); }

TEST(LoopbackMatch, OverIpv6) {
  ZK_SKIP_WITHOUT(have_ipv6_loopback(), "an IPv6 loopback");
  play_match("::1");
}
