// Three copies of the real program in one Rooms 2 room at the test lobby,
// hidden, on the made-up set: two play and one waits in line; the match's
// result is told, the winner stays and the next in line is seated; the
// challenger's program is killed with SIGKILL and started again, and takes
// its seat back with the kept membership; the owner changes the rules and
// closes the room, and every copy is told.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "lobby/lobby_fixture.h"
#include "program_fixture.h"

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The room code of a "Rooms 2: created room ABC-DEF" line.
std::string created_code(const std::string& log) {
  const std::string mark = "Rooms 2: created room ";
  const size_t at = log.find(mark);
  if (at == std::string::npos || log.size() < at + mark.size() + 7) return "";
  const std::string shown = log.substr(at + mark.size(), 7);
  return shown.substr(0, 3) + shown.substr(4, 3);
}

}  // namespace

TEST(OnlinePlay, ARooms2RoomWhereTheWinnerStays) {
  online_set set;
  test_lobby lobby;
  ASSERT_GT(lobby.port, 0);
  const std::map<std::string, std::string> env = {{"ZK_LOBBY", lobby.url()}, {"ZK2_ROOM2_READY", "now"}};
  auto with = [&](std::map<std::string, std::string> more) {
    for (const auto& [k, v] : env) more[k] = v;
    return more;
  };
  program_copy ann(set, "ANN"), ben(set, "BEN");
  ASSERT_TRUE(ann.start({}, with({{"ZK2_ROOM2_CREATE", ""}, {"ZK2_TEST_ROOM2_OWNER", "3"}})));
  ASSERT_TRUE(ann.wait_for("online: Rooms 2: created room ")) << ann.log();
  const std::string code = created_code(ann.log());
  ASSERT_EQ(code.size(), 6u) << ann.log();
  ASSERT_TRUE(ben.start({}, with({{"ZK2_ROOM2_ENTER", code}, {"ZK2_TEST_ROOM2_RESULT", "a"}})));
  ASSERT_TRUE(ann.wait_for("Rooms 2: at the table with BEN (match 1, side a, the session's host)")) << ann.log();
  ASSERT_TRUE(ben.wait_for("Rooms 2: at the table with ANN (match 1, side b, its guest)")) << ben.log();
  auto cat = std::make_unique<program_copy>(set, "CAT");
  ASSERT_TRUE(cat->start({}, with({{"ZK2_ROOM2_ENTER", code}})));
  ASSERT_TRUE(cat->wait_for("online: Rooms 2: in room ")) << cat->log();

  // BEN tells side a's win: ANN stays, BEN goes to the line, CAT is seated.
  ASSERT_TRUE(ben.wait_for("Rooms 2: (test) the result told: side a")) << ben.log();
  ASSERT_TRUE(ann.wait_for("Rooms 2: at the table with CAT (match 2, side a, the session's host, staying on: a new challenger)"))
      << ann.log();
  ASSERT_TRUE(cat->wait_for("Rooms 2: at the table with ANN (match 2, side b, its guest)")) << cat->log();
  ASSERT_TRUE(ben.wait_for("Rooms 2: back in the line (")) << ben.log();
  ASSERT_TRUE(cat->wait_for("online: Playing ANN: press Start")) << cat->log();

  // CAT's program dies and comes back within the kept time: its seat again.
  ::kill(cat->pid, SIGKILL);
  ASSERT_TRUE(cat->finish() != 0 || cat->ended);
  cat.reset();
  program_copy cat2(set, "CAT");
  ASSERT_TRUE(cat2.start({}, with({{"ZK2_ROOM2_ENTER", code}})));
  ASSERT_TRUE(cat2.wait_for("asking for it back")) << cat2.log();
  ASSERT_TRUE(cat2.wait_for("its place kept from before")) << cat2.log();
  ASSERT_TRUE(cat2.wait_for("Rooms 2: at the table with ANN (")) << cat2.log();
  ASSERT_TRUE(ann.wait_for("Rooms 2: at the table with CAT (match ")) << ann.log();
  ASSERT_TRUE(ann.wait_for("staying on: the same two again")) << ann.log();

  // ANN's third seat: it lets the winner change side, then closes the room.
  ASSERT_TRUE(ann.wait_for("Rooms 2: the room's rules: the winner may change side yes")) << ann.log();
  ASSERT_TRUE(ann.wait_for("Rooms 2: closed room ")) << ann.log();
  for (program_copy* c : {&ben, &cat2})
    EXPECT_TRUE(c->wait_for("Rooms 2: out of room " + code.substr(0, 3) + "-" + code.substr(3) +
                            ": closed (The room was closed.)"))
        << c->log();
  EXPECT_TRUE(has(ben.log(), "Rooms 2: the room's rules, as the lobby has them: the winner may change side yes"))
      << ben.log();
  EXPECT_FALSE(has(ann.log() + ben.log() + cat2.log(), "mkey=")) << "no member key in a log";
}

// The script's test command turns READY off in the room; the lobby's next
// state shows this player AWAY. Later (ZK2_ROOM2_LEAVE_AT) it leaves the
// room, and the lobby has no one in it.
TEST(OnlinePlay, AScriptTurnsReadyOffInARooms2Room) {
  online_set set;
  test_lobby lobby;
  ASSERT_GT(lobby.port, 0);
  program_copy ann(set, "ANN");
  const std::string script = ann.data + "/script.txt";
  put_file(script, "wait 300\nreadyoff\n");
  ASSERT_TRUE(ann.start({}, {{"ZK_LOBBY", lobby.url()},
                             {"ZK2_ROOM2_CREATE", ""},
                             {"ZK2_SCRIPT", script},
                             {"ZK2_ROOM2_LEAVE_AT", "1200"}}));
  ASSERT_TRUE(ann.wait_for("online: Rooms 2: created room ")) << ann.log();
  const std::string code = created_code(ann.log());
  ASSERT_TRUE(ann.wait_for("online: Rooms 2: READY: off (AWAY)")) << ann.log();
  ASSERT_TRUE(ann.wait_for("; this player in line, 1 of 1 (AWAY)")) << ann.log();
  ASSERT_TRUE(ann.wait_for("online: Rooms 2: left room " + code.substr(0, 3) + "-" + code.substr(3))) << ann.log();
  const std::string a = ann.log();
  EXPECT_LT(a.find("; this player in line, 1 of 1 (AWAY)"), a.find("online: (test) Leave room\n")) << a;
  // The lobby hears the leave on its own time.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!lobby.rooms2_room(code)["members"].items.empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(lobby.rooms2_room(code)["members"].items.empty()) << "the lobby still has a member";
}

// The Rooms 2 test switches on three copies. Ann creates a room with the
// rule-change flag and the detailed net panel (ZK2_ROOM2_RULE_CHANGE,
// ZK2_HOST_PUBLIC) and plays Ben, who enters it (ZK2_ROOM2_ENTER), under the
// fight test: Ann's side with random inputs ("win"), Ben's pressing Start in
// the room (ZK2_ROOM2_SPAM_START) until he goes away late
// (ZK2_ROOM2_AWAY_AFTER); their boards agree all along. Ann's ready check and
// the match are captured (ZK2_ROOM2_SELECT_SHOT, the test story), and her
// story closes the room at the end. Cat, alone in a room of its own, goes
// through the story's line actions and leaves, after a watch request that
// fails at once.
TEST(OnlinePlay, ARooms2RoomByTheTestSwitches) {
  online_set set;
  test_lobby lobby;
  ASSERT_GT(lobby.port, 0);
  const std::map<std::string, std::string> env = {
      {"ZK_LOBBY", lobby.url()}, {"ZK2_ROOM2_READY", "now"}, {"ZK2_TEST_HASH_LOG", "1"}};
  auto with = [&](std::map<std::string, std::string> more) {
    for (const auto& [k, v] : env) more[k] = v;
    return more;
  };
  program_copy ann(set, "ANN"), ben(set, "BEN"), cat(set, "CAT");
  // The stories' times leave a loaded machine some 20 s to start a copy
  // and get it into its room, and the match some 30 s to begin.
  ASSERT_TRUE(ann.start({}, with({{"ZK2_ROOM2_CREATE", ""},
                                  {"ZK2_ROOM2_RULE_CHANGE", ""},
                                  {"ZK2_HOST_PUBLIC", ""},
                                  {"ZK2_ROOM2_FIGHT", "win"},
                                  {"ZK2_ROOM2_SELECT_SHOT", "1"},
                                  {"ZK2_TEST_STORY_AT", "38:shot:match,48:closeroom"}})));
  ASSERT_TRUE(ann.wait_for("online: Rooms 2: created room ")) << ann.log();
  const std::string code = created_code(ann.log());
  ASSERT_EQ(code.size(), 6u) << ann.log();
  const std::string shown = code.substr(0, 3) + "-" + code.substr(3);
  ASSERT_TRUE(ben.start({}, with({{"ZK2_ROOM2_ENTER", code},
                                  {"ZK2_ROOM2_FIGHT", "lose"},
                                  {"ZK2_ROOM2_SPAM_START", ""},
                                  {"ZK2_ROOM2_REMATCH_AFTER", "1"},
                                  {"ZK2_ROOM2_WINNER_IDLE", ""},
                                  {"ZK2_ROOM2_AWAY_AFTER", "32"},
                                  {"ZK2_TEST_STORY_AT", "28:shot:match"}})));
  ASSERT_TRUE(cat.start({}, with({{"ZK2_ROOM2_CREATE", ""},
                                  {"ZK2_WATCH_CODE", "AB"},
                                  {"ZK2_TEST_STORY_AT", "20:readyoff,23:readyon,26:leaveline,29:joinline,32:leave"}})));
  ASSERT_TRUE(ann.wait_for("Rooms 2: at the table with BEN (match 1, side a, the session's host)")) << ann.log();
  ASSERT_TRUE(ben.wait_for("Rooms 2: at the table with ANN (match 1, side b, its guest)")) << ben.log();
  ASSERT_TRUE(ann.wait_for("Rooms 2: closed room " + shown)) << ann.log();
  EXPECT_TRUE(ben.wait_for("Rooms 2: out of room " + shown + ": closed (The room was closed.)")) << ben.log();
  ASSERT_TRUE(cat.wait_for("online: Rooms 2: left room ")) << cat.log();
  const std::string a = ann.log(), b = ben.log(), c = cat.log();

  EXPECT_GE(agreeing_hashes(ann, ben), 8) << a << b;
  EXPECT_FALSE(has(a + b, "out of step")) << a << b;
  EXPECT_TRUE(has(b, "Rooms 2: the room's rules, as the lobby has them: the winner may change side no, character yes,"))
      << b;

  // The ready check's banner, and the net panel: two rows with Ann's
  // detailed cells, one with Ben's.
  EXPECT_TRUE(has(a, "(test) the ready check's banner: build/host_room2_ready.png\n")) << a;
  EXPECT_GT(banner_white(ann.data + "/build/host_room2_ready.png"), 200) << "GET READY";
  const int ann_rows = panel_rows(ann.data + "/build/story_match.png"),
            ben_rows = panel_rows(ben.data + "/build/story_match.png");
  EXPECT_GT(ben_rows, 10);
  EXPECT_GT(ann_rows, ben_rows * 3 / 2);

  // Cat's story in its own room, a failed request before it.
  EXPECT_TRUE(has(c, "online: (test) A watch code is 6 letters and numbers")) << c;
  size_t at = 0;
  for (const char* step : {"(test) story at 20.0 s: readyoff", "Rooms 2: READY: off (AWAY)",
                           "(test) story at 23.0 s: readyon", "Rooms 2: READY: on", "(test) story at 26.0 s: leaveline",
                           "Rooms 2: Leave line: watching the room", "(test) story at 29.0 s: joinline",
                           "Rooms 2: Join the line", "(test) story at 32.0 s: leave", "Rooms 2: left room "}) {
    const size_t next = c.find(step, at);
    ASSERT_NE(next, std::string::npos) << step << "\n" << c;
    at = next;
  }
}

// A quit signal in a Rooms 2 room ends online play as the menu's Quit does:
// the room is left at the lobby and its kept membership removed.
TEST(OnlinePlay, AQuitSignalInARooms2RoomLeavesIt) {
  online_set set;
  test_lobby lobby;
  ASSERT_GT(lobby.port, 0);
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    program_copy ann(set, "ANN" + std::to_string(sig));
    ASSERT_TRUE(ann.start({}, {{"ZK_LOBBY", lobby.url()}, {"ZK2_ROOM2_CREATE", ""}}));
    ASSERT_TRUE(ann.wait_for("online: Rooms 2: created room ")) << ann.log();
    const std::string code = created_code(ann.log());
    ASSERT_TRUE(ann.wait_for("; this player ")) << ann.log();
    ASSERT_TRUE(has(get_file(ann.data + "/room2.txt"), code)) << "the membership kept";
    ::kill(ann.pid, sig);
    EXPECT_EQ(ann.finish(), 0) << ann.log();
    const std::string a = ann.log();
    EXPECT_TRUE(has(a, "online: Rooms 2: left room " + code.substr(0, 3) + "-" + code.substr(3))) << a;
    EXPECT_TRUE(get_file(ann.data + "/room2.txt").empty()) << "no kept membership: " << sig;
    EXPECT_TRUE(lobby.rooms2_room(code)["members"].items.empty()) << "the lobby still has a member: " << sig;
  }
}

// A newer release learnt while in a Rooms 2 room is not announced there: the
// update row and its note wait while online play is under way. The check's
// answer comes through a pipe once the room is made; the test story's line
// at 40 s (the program's clock) comes after the note's 30 s.
TEST(OnlinePlay, NoUpdateNoteInARooms2Room) {
  online_set set;
  test_lobby lobby;
  ASSERT_GT(lobby.port, 0);
  program_copy ann(set, "ANN");
  const std::string answer = ann.data + "/answer.json";
  ASSERT_EQ(::mkfifo(answer.c_str(), 0600), 0);
  ASSERT_TRUE(ann.start({}, {{"ZK_LOBBY", lobby.url()},
                             {"ZK2_ROOM2_CREATE", ""},
                             {"ZK2_ROOM2_READY", "now"},
                             {"ZK2_UPDATE_URL", answer},
                             {"ZK2_3D", "cpu"},  // Auto's notice of the software driver would hold the note back
                             {"ZK2_TEST_STORY_AT", "40:close"}}));
  ASSERT_TRUE(ann.wait_for("online: Rooms 2: created room ")) << ann.log();
  int fd = -1;
  for (int i = 0; i < 2400 && fd < 0; ++i) {
    fd = ::open(answer.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GE(fd, 0) << "the update check never read its answer: " << ann.log();
  const std::string text =
      "{\"tag_name\":\"v9.0.0\",\"html_url\":\"https://github.com/zorvak-doviva/re2-ruzadi/releases/tag/v9.0.0\"}";
  EXPECT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
  ::close(fd);
  ASSERT_TRUE(ann.wait_for("updates: v9.0.0 is out (this is v0.1.26)\n")) << ann.log();
  ASSERT_TRUE(ann.wait_for("(test) story at 40.0 s: close")) << ann.log();
  EXPECT_FALSE(has(ann.log(), "updates: the note said")) << ann.log();
  ::kill(ann.pid, SIGTERM);
  EXPECT_EQ(ann.finish(), 0) << ann.log();
}
