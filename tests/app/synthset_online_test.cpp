// Two copies of the program on fresh sets from the synthset tool, as a new
// user tries them: one hosts, the other joins it by address, and they play
// a match on this machine.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/hidden_run.h"
#include "net/zknet/packets.h"
#include "support/child_process.h"

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A copy in its own folder: the set the tool wrote into roms, its name.
struct copy {
  temp_folder tmp;
  pid_t pid = 0;
  bool ended = false;
  int code = -1;

  explicit copy(const std::string& name) {
    const std::string roms = tmp / "roms";
    EXPECT_EQ(run_child({SYNTHSET_PROGRAM, roms}, {.out = tmp / "synthset.txt"}), 0) << "synthset " << roms << "\n"
                                                                                     << get_file(tmp / "synthset.txt");
    put_file(tmp / "data/settings.ini", "online_name = " + name + "\n");
  }
  ~copy() {
    if (!ended) end_child(pid);
  }
  void start(const std::vector<std::string>& env, const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--scale", "1"};  // the least work: the tests share the machine
    all.insert(all.end(), args.begin(), args.end());
    std::vector<std::string> e = env;
    e.push_back("ZK2_THREADS=1");
    pid = start_game(tmp, e, all);
    ASSERT_GT(pid, 0);
  }
  std::string log() const {
    return get_file(tmp / "data/log.txt") + get_file(tmp / "stdout.txt") + get_file(tmp / "stderr.txt");
  }
  bool poll() { return reaped(pid, ended, code); }
};

// Polls until `done` holds; false after `seconds`.
template <class F>
bool within(double seconds, F done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Starts the host by address on a free port and waits until it hosts: the
// port, or 0 (a failure said). It plays one match and ends 60 passes after.
int host_by_address(copy& host) {
  const int port = unused_loopback_port(SOCK_DGRAM);
  EXPECT_GT(port, 0);
  if (port <= 0) return 0;
  host.start({"ZK2_QUIT_AFTER_MATCH=60"}, {"--host", "--port", std::to_string(port)});
  const std::string hosting = "online: hosting on UDP port " + std::to_string(port) + " (";
  within(240, [&] { return has(host.log(), hosting) || host.poll(); });
  EXPECT_TRUE(has(host.log(), hosting)) << host.log();
  return has(host.log(), hosting) ? port : 0;
}

}  // namespace

TEST(SynthsetOnline, TwoCopiesPlayAMatchByHostAndJoin) {
  copy ann("ANN"), ben("BEN");
  // The guest plays 600 frames of the match (its count starts at 1200 when
  // the match begins) and leaves; the host then runs 60 passes more and ends.
  const int port = host_by_address(ann);
  ASSERT_GT(port, 0);
  ben.start({"ZK2_QUIT_AFTER=1800"}, {"--join", "127.0.0.1:" + std::to_string(port)});

  // The match begins on both, or one of them says why not (and the test
  // ends at once, not at its time limit).
  const auto failed = [&] {
    const std::string h = ann.log(), g = ben.log();
    return has(g, "The game couldn't start") || has(h, "A player couldn't join") || ann.poll() || ben.poll();
  };
  const auto playing = [&] {
    return has(ann.log(), "online: Playing BEN: press Start\n") && has(ben.log(), "online: Playing ANN: press Start\n");
  };
  ASSERT_TRUE(within(240, [&] { return playing() || failed(); })) << ann.log() << ben.log();
  ASSERT_TRUE(playing()) << "host:\n" << ann.log() << "guest:\n" << ben.log();

  // Both end by themselves once the guest has left.
  EXPECT_TRUE(within(240, [&] { return ann.poll() && ben.poll(); })) << ann.log() << ben.log();
  EXPECT_EQ(ben.code, 0) << ben.log();
  EXPECT_EQ(ann.code, 0) << ann.log();
  const std::string h = ann.log(), g = ben.log();
  EXPECT_TRUE(has(g, "You left the match.\n")) << g;
  EXPECT_TRUE(has(h, "online: BEN left the match.\n")) << h;
  EXPECT_FALSE(has(h + g, "out of step")) << h << g;
}

// A host that waits by address is open to the whole network: 750,000 forged
// hellos of another version, from several ports of this machine over about
// 20 s, are answered and logged within bounds (log.txt stays under a
// megabyte), and a real guest still joins once they are over.
TEST(SynthsetOnline, AFloodOfForgedHellosNeitherFillsTheLogNorKeepsAGuestOut) {
  copy ann("ANN"), ben("BEN");
  const int port = host_by_address(ann);
  ASSERT_GT(port, 0);

  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(uint16_t(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int senders[4];
  for (int& fd : senders) {
    fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
  }
  zknet::Hello h;
  h.game = "zk2";
  h.version = "v9.9.9";
  h.name = "FLOOD";
  const auto start = std::chrono::steady_clock::now();
  const int total = 750000, per_burst = 375;  // a burst every 10 ms: 20 s
  for (int sent = 0, burst = 0; sent < total; ++burst) {
    for (int k = 0; k < per_burst && sent < total; ++k, ++sent) {
      const std::vector<uint8_t> p = zknet::encode(0x100000000ull + uint64_t(sent), h);
      ::sendto(senders[sent % 4], p.data(), p.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * (burst + 1)));
  }
  for (int fd : senders) ::close(fd);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_FALSE(ann.poll()) << ann.log();
  const std::string during = get_file(ann.tmp / "data/log.txt");
  EXPECT_LT(during.size(), 1000000u);
  EXPECT_TRUE(has(during, "online: a hello turned away (Your opponent has v9.9.9, you have ")) << during;
  EXPECT_TRUE(has(during, " more hellos turned away in 10 s, not answered\n")) << during;

  ben.start({"ZK2_QUIT_AFTER=1800"}, {"--join", "127.0.0.1:" + std::to_string(port)});
  const auto playing = [&] {
    return has(ann.log(), "online: Playing BEN: press Start\n") && has(ben.log(), "online: Playing ANN: press Start\n");
  };
  ASSERT_TRUE(within(240, [&] { return playing() || ann.poll() || ben.poll(); })) << ann.log() << ben.log();
  ASSERT_TRUE(playing()) << "host:\n" << ann.log() << "guest:\n" << ben.log();
  EXPECT_TRUE(within(240, [&] { return ann.poll() && ben.poll(); })) << ann.log() << ben.log();
  EXPECT_EQ(ann.code, 0) << ann.log();
  EXPECT_EQ(ben.code, 0) << ben.log();
  EXPECT_LT(get_file(ann.tmp / "data/log.txt").size(), 1000000u);
}
