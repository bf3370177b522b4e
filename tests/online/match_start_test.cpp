// Two copies of the program begin a match while this machine is kept busy
// (every core spinning, so that the chime made at start-up at its low
// priority is still being made): joined by a name ("localhost:PORT") and by
// a room code through the test lobby, each side's first frame comes within
// half a second of the match's beginning. A test switch's file stays in the
// data folder whatever path it names.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "lobby/lobby_fixture.h"
#include "net/zknet/turn_server.h"
#include "program_fixture.h"

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every core spins until the end of the test.
struct busy_machine {
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  busy_machine() {
    const unsigned n = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i)
      threads.emplace_back([this] {
        volatile uint64_t x = 0;
        while (!stop.load(std::memory_order_relaxed)) x = x + 1;
      });
  }
  ~busy_machine() {
    stop = true;
    for (std::thread& t : threads) t.join();
  }
};

// The ms the log says the match's first frame came after it began; -1
// without the line.
int first_frame_ms(const std::string& log) {
  const std::string mark = "online: the match's first frame ran ";
  const size_t at = log.find(mark);
  return at == std::string::npos ? -1 : std::atoi(log.c_str() + at + mark.size());
}

}  // namespace

TEST(OnlineMatchStart, TheFirstFrameComesAtOnceOnABusyMachine) {
  online_set set;
  test_lobby lobby;
  ASSERT_GT(lobby.port, 0);
  const std::string port = std::to_string(turn_server::free_port());
  const std::string outside = set.tmp / "outside/begin.state";
  std::filesystem::create_directories(set.tmp / "outside");
  const struct {
    const char* way;
    std::vector<std::string> host_args, guest_args;
    std::map<std::string, std::string> host_env, guest_env;
    std::string hosting;  // the host's line before the guest starts
  } ways[] = {
      {"by name", {"--host", "--port", port}, {"--join", "localhost:" + port}, {}, {}, "online: hosting on UDP port "},
      {"by a room code",
       {},
       {},
       {{"ZK_LOBBY", lobby.url()}, {"ZK2_HOST_ROOM", ""}},
       {{"ZK_LOBBY", lobby.url()}},
       " open: waiting for a player\n"},
  };
  for (const auto& w : ways) {
    program_copy ann(set, std::string("ANN") + (w.host_args.empty() ? "R" : "N")),
        ben(set, std::string("BEN") + (w.host_args.empty() ? "R" : "N"));
    std::map<std::string, std::string> host_env = w.host_env, guest_env = w.guest_env;
    host_env["ZK2_QUIT_AFTER_MATCH"] = "30";
    guest_env["ZK2_QUIT_AFTER"] = "1320";  // 120 frames of the match
    guest_env["ZK2_DUMP_BEGIN"] = outside;
    busy_machine busy;
    ASSERT_TRUE(ann.start(w.host_args, host_env)) << w.way;
    ASSERT_TRUE(ann.wait_for(w.hosting)) << w.way << ann.log();
    if (w.host_args.empty()) guest_env["ZK2_JOIN_CODE"] = open_room_code(ann);
    ASSERT_TRUE(ben.start(w.guest_args, guest_env)) << w.way;
    EXPECT_EQ(ben.finish(), 0) << w.way << ben.log();
    EXPECT_EQ(ann.finish(), 0) << w.way << ann.log();
    for (const program_copy* c : {&ann, &ben}) {
      const std::string log = c->log();
      EXPECT_TRUE(has(log, "online: the match begins (input delay ")) << w.way << log;
      const int ms = first_frame_ms(log);
      std::printf("%s, %s: the first frame %d ms after the match began\n", w.way, c == &ann ? "host" : "guest", ms);
      EXPECT_GE(ms, 0) << w.way << log;
      EXPECT_LT(ms, 500) << w.way << ": the first frame waited" << log;
    }
    EXPECT_TRUE(std::filesystem::exists(ben.data + "/begin.state")) << w.way << ben.log();
    EXPECT_TRUE(std::filesystem::exists(ben.data + "/begin.state.txt")) << w.way;
  }
  EXPECT_FALSE(std::filesystem::exists(outside)) << "a test switch wrote outside the data folder";
}
