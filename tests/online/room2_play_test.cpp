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

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "lobby/lobby_fixture.h"
#include "program_fixture.h"
#include "support/killed_run.h"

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

// Starts `owner` creating a Rooms 2 room (ZK2_ROOM2_CREATE) and waits till
// it is made: its code (six letters), or empty (the test failed) when it
// wasn't.
std::string room2_created(program_copy& owner, const std::map<std::string, std::string>& env) {
  if (owner.start({}, with(env, {{"ZK2_ROOM2_CREATE", ""}})) && owner.wait_for("online: Rooms 2: created room ")) {
    const std::string code = created_code(owner.log());
    if (code.size() == 6) return code;
  }
  ADD_FAILURE() << "no room made:\n" << owner.log();
  return "";
}

}  // namespace

TEST(OnlinePlay, ARooms2RoomWhereTheWinnerStays) {
  online_set set;
  test_lobby lobby;
  ASSERT_GT(lobby.port, 0);
  const std::map<std::string, std::string> env = {{"ZK_LOBBY", lobby.url()}, {"ZK2_ROOM2_READY", "now"}};
  program_copy ann(set, "ANN"), ben(set, "BEN");
  const std::string code = room2_created(ann, with(env, {{"ZK2_TEST_ROOM2_OWNER", "3"}}));
  ASSERT_EQ(code.size(), 6u);
  ASSERT_TRUE(ben.start({}, with(env, {{"ZK2_ROOM2_ENTER", code}, {"ZK2_TEST_ROOM2_RESULT", "a"}})));
  ASSERT_TRUE(ann.wait_for("Rooms 2: at the table with BEN (match 1, side a, the session's host)")) << ann.log();
  ASSERT_TRUE(ben.wait_for("Rooms 2: at the table with ANN (match 1, side b, its guest)")) << ben.log();
  auto cat = std::make_unique<program_copy>(set, "CAT");
  ASSERT_TRUE(cat->start({}, with(env, {{"ZK2_ROOM2_ENTER", code}})));
  ASSERT_TRUE(cat->wait_for("online: Rooms 2: in room ")) << cat->log();

  // BEN tells side a's win: ANN stays, BEN goes to the line, CAT is seated.
  ASSERT_TRUE(ben.wait_for("Rooms 2: (test) the result told: side a")) << ben.log();
  ASSERT_TRUE(ann.wait_for(
      "Rooms 2: at the table with CAT (match 2, side a, the session's host, staying on: a new challenger)"))
      << ann.log();
  ASSERT_TRUE(cat->wait_for("Rooms 2: at the table with ANN (match 2, side b, its guest)")) << cat->log();
  ASSERT_TRUE(ben.wait_for("Rooms 2: back in the line (")) << ben.log();
  ASSERT_TRUE(cat->wait_for("online: Playing ANN: press Start")) << cat->log();

  // CAT's program dies and comes back within the kept time: its seat again.
  ::kill(cat->pid, SIGKILL);
  ASSERT_TRUE(cat->finish() != 0 || cat->ended);
  cat.reset();
  program_copy cat2(set, "CAT");
  ASSERT_TRUE(cat2.start({}, with(env, {{"ZK2_ROOM2_ENTER", code}})));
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

// A Rooms 2 room's matches decided by the game, on a set whose program puts
// the loser out after a match until their Start: Ben is knocked out each
// round, and his datagrams reach Ann late, so that his game's decision
// comes first and the lobby has gone on to the next match when Ann's own
// comes. With nobody in the line both tell the first match's result, the
// lobby keeps it and Ann's streak, and the two play again at the table:
// Ben's banner asks for his rematch Start (Ann's asks nothing: at a table
// only this player's own rematch is prompted), the fight test's Start takes
// him back in, and the second match is decided and told as the first. Both
// copies have the KO switch (it acts only then).
TEST(OnlinePlay, ARooms2MatchDecidedByTheGameIsPlayedAgain) {
  synthset::options rematch;
  rematch.matches = rematch.rematch = true;
  online_set set(rematch);
  test_lobby lobby;
  ASSERT_GT(lobby.port, 0);
  const std::map<std::string, std::string> env = {
      {"ZK_LOBBY", lobby.url()}, {"ZK2_ROOM2_READY", "now"}, {"ZK2_TEST_HASH_LOG", "1"}};
  // Ben at his own input delay (Ann's is Auto's): a frame named on both
  // sides must not carry either side's delay.
  program_copy ann(set, "ANN"), ben(set, "BEN", "online_delay = 1\n");
  const std::string code = room2_created(ann, with(env, {{"ZK2_KO", "2@1300"}}));
  ASSERT_EQ(code.size(), 6u);
  ASSERT_TRUE(ben.start({}, with(env, {{"ZK2_ROOM2_ENTER", code},
                                       {"ZK2_ROOM2_FIGHT", "lose"},
                                       {"ZK2_ROOM2_REMATCH_AFTER", "2"},
                                       {"ZK2_KO", "2@1300"},
                                       {"ZK3_NET_LAG", "120,0"}})));
  ASSERT_TRUE(ann.wait_for("Rooms 2: at the table with BEN (match 1, side a, the session's host)")) << ann.log();
  const std::string play_on = " (side a); nobody READY in the line: the two play on\n";
  for (const char* n : {"1", "2"}) {
    SCOPED_TRACE(std::string("match ") + n);
    ASSERT_TRUE(ann.wait_for(std::string("online: Rooms 2: match ") + n + " decided: this player won" + play_on))
        << ann.log() << ben.log();
    ASSERT_TRUE(ben.wait_for(std::string("online: Rooms 2: match ") + n + " decided: ANN won" + play_on)) << ben.log();
  }
  const zknet::json::Value room = lobby.rooms2_room(code);
  EXPECT_EQ(room["last"]["result"].text, "a");
  EXPECT_EQ(room["last"]["n"].number, 2);
  EXPECT_EQ(room["holder"].text, "a");
  EXPECT_EQ(room["streak"].number, 2);
  for (program_copy* c : {&ann, &ben}) {
    ::kill(c->pid, SIGTERM);
    EXPECT_EQ(c->finish(), 0) << c->log();
  }
  const std::string a = ann.log(), b = ben.log();
  EXPECT_GE(agreeing_hashes(ann, ben), 8) << a << b;
  EXPECT_FALSE(has(a + b, "out of step")) << a << b;
  const std::string press = banner_line(ben, "PRESS|for a rematch|");
  ASSERT_FALSE(press.empty()) << b;
  EXPECT_GT(banner_text(banner_capture(ben, press)), 200) << press;
  const size_t pressed = b.find("online: player 2 pressed Start at frame ", b.find(press));
  EXPECT_LT(pressed, b.find("online: Rooms 2: match 2 decided: ")) << b;
  EXPECT_TRUE(has(a, "online: to press Start: the other (a rematch)\n")) << a;
  EXPECT_FALSE(has(a, "online: (test) the banner: WAITING FOR ")) << a;
  // Match 2 begins on each board after that board decided match 1, though
  // the lobby counted on when Ben's decision came.
  for (const std::string* log : {&a, &b}) {
    const size_t begun = log->find("online: Rooms 2: match 2 begun (");
    ASSERT_NE(begun, std::string::npos) << *log;
    EXPECT_LT(log->find("online: Rooms 2: match 1 decided: "), begun) << *log;
  }
  // Ben's outs, seen late on Ann's side, are named by the board's frame on
  // both, whatever each side's input delay.
  const auto out_frames = [](const std::string& log) {
    std::vector<std::string> frames;
    const std::string mark = "online: player 2 out of the game at frame ";
    for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1))
      frames.push_back(log.substr(at + mark.size(), log.find(' ', at + mark.size()) - at - mark.size()));
    return frames;
  };
  std::vector<std::string> on_a = out_frames(a), on_b = out_frames(b);
  ASSERT_GE(std::min(on_a.size(), on_b.size()), 1u) << a << b;
  on_a.resize(1), on_b.resize(1);
  EXPECT_EQ(on_a, on_b) << a << b;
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
  ASSERT_TRUE(ann.start(
      {},
      {{"ZK_LOBBY", lobby.url()}, {"ZK2_ROOM2_CREATE", ""}, {"ZK2_SCRIPT", script}, {"ZK2_ROOM2_LEAVE_AT", "1200"}}));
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
  program_copy ann(set, "ANN"), ben(set, "BEN"), cat(set, "CAT");
  // The stories' times leave a loaded machine some 20 s to start a copy
  // and get it into its room, and the match some 30 s to begin.
  const std::string code = room2_created(ann, with(env, {{"ZK2_ROOM2_RULE_CHANGE", ""},
                                                         {"ZK2_HOST_PUBLIC", ""},
                                                         {"ZK2_ROOM2_FIGHT", "win"},
                                                         {"ZK2_ROOM2_SELECT_SHOT", "1"},
                                                         {"ZK2_TEST_STORY_AT", "38:shot:match,48:closeroom"}}));
  ASSERT_EQ(code.size(), 6u);
  const std::string shown = code.substr(0, 3) + "-" + code.substr(3);
  ASSERT_TRUE(ben.start({}, with(env, {{"ZK2_ROOM2_ENTER", code},
                                       {"ZK2_ROOM2_FIGHT", "lose"},
                                       {"ZK2_ROOM2_SPAM_START", ""},
                                       {"ZK2_ROOM2_REMATCH_AFTER", "1"},
                                       {"ZK2_ROOM2_WINNER_IDLE", ""},
                                       {"ZK2_ROOM2_AWAY_AFTER", "32"},
                                       {"ZK2_TEST_STORY_AT", "28:shot:match"}})));
  ASSERT_TRUE(
      cat.start({}, with(env, {{"ZK2_ROOM2_CREATE", ""},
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

// A player at the ready check with the menu closed says ready with Start:
// player 1's Start key on the keyboard, a pad's Start button. Each guest
// presses it every 30 passes (before its check too, when Start does
// nothing); the first press in its check makes it ready, and it is seated.
TEST(OnlinePlay, StartAtTheRooms2ReadyCheckSaysReady) {
  online_set set;
  test_lobby lobby;
  ASSERT_GT(lobby.port, 0);
  std::string keys, pads = "plug@0";
  for (int pass = 60; pass <= 6000; pass += 30) pads += ",1:start@" + std::to_string(pass);
  for (int pass = 30; pass <= 6000; pass += 6)
    keys += std::string(keys.empty() ? "" : ",") + (pass % 30 ? "none" : "1");
  const struct {
    const char *owner, *guest, *way;
    std::map<std::string, std::string> env;
  } cases[] = {{"ANN", "BEN", "keyboard", {{"ZK2_MENU_KEYS", keys}}}, {"DAN", "CAT", "pad", {{"ZK2_PAD_KEYS", pads}}}};
  std::vector<std::unique_ptr<program_copy>> owners, guests;
  for (const auto& c : cases) {
    owners.push_back(std::make_unique<program_copy>(set, c.owner));
    ASSERT_TRUE(
        owners.back()->start({}, {{"ZK_LOBBY", lobby.url()}, {"ZK2_ROOM2_CREATE", ""}, {"ZK2_ROOM2_READY", "now"}}));
  }
  for (size_t i = 0; i < owners.size(); ++i) {
    program_copy& owner = *owners[i];
    ASSERT_TRUE(owner.wait_for("online: Rooms 2: created room ")) << owner.log();
    std::map<std::string, std::string> env = cases[i].env;
    env["ZK_LOBBY"] = lobby.url();
    env["ZK2_ROOM2_ENTER"] = created_code(owner.log());
    guests.push_back(std::make_unique<program_copy>(set, cases[i].guest));
    ASSERT_TRUE(guests.back()->start({}, env));
  }
  for (size_t i = 0; i < guests.size(); ++i) {
    program_copy& guest = *guests[i];
    SCOPED_TRACE(cases[i].way);
    EXPECT_TRUE(guest.wait_for(std::string("online: Rooms 2: Start pressed (") + cases[i].way + "): ready\n", 120))
        << guest.log();
    EXPECT_TRUE(guest.wait_for(std::string("Rooms 2: at the table with ") + cases[i].owner, 120)) << guest.log();
    EXPECT_FALSE(has(guest.log(), "READY: off (AWAY)")) << guest.log();
  }
}

// Watching a Rooms 2 room's table: Ann and Ben play in Ann's room, Cat
// enters and leaves the line to watch (its test story), sees their match and
// agrees with the players' boards; Ann's story closes the room.
TEST(OnlinePlay, AWatcherSeesARooms2Match) {
  online_set set;
  test_lobby lobby;
  ASSERT_GT(lobby.port, 0);
  const std::map<std::string, std::string> env = {
      {"ZK_LOBBY", lobby.url()}, {"ZK2_ROOM2_READY", "now"}, {"ZK2_TEST_HASH_LOG", "1"}};
  program_copy ann(set, "ANN"), ben(set, "BEN"), cat(set, "CAT");
  const std::string code = room2_created(
      ann, with(env, {{"ZK2_ROOM2_FIGHT", "win"}, {"ZK2_TEST_STORY_AT", "60:closeroom"}}));
  ASSERT_EQ(code.size(), 6u);
  const std::string shown = code.substr(0, 3) + "-" + code.substr(3);
  ASSERT_TRUE(ben.start({}, with(env, {{"ZK2_ROOM2_ENTER", code}, {"ZK2_ROOM2_FIGHT", "lose"}})));
  ASSERT_TRUE(ann.wait_for("Rooms 2: at the table with BEN (match 1, side a, the session's host)")) << ann.log();
  ASSERT_TRUE(cat.start({}, with(env, {{"ZK2_ROOM2_ENTER", code}, {"ZK2_TEST_STORY_AT", "25:leaveline"}})));
  ASSERT_TRUE(cat.wait_for("Rooms 2: Leave line: watching the room")) << cat.log();
  ASSERT_TRUE(cat.wait_for("online: watching ANN vs BEN (")) << cat.log();
  ASSERT_TRUE(ann.wait_for("Rooms 2: closed room " + shown)) << ann.log();
  ASSERT_TRUE(cat.wait_for("Rooms 2: out of room " + shown + ": closed (The room was closed.)")) << cat.log();
  const std::string c = cat.log();
  EXPECT_FALSE(has(c, "Nothing to watch")) << c;
  // The watcher's board checked against the players' hashes all along.
  EXPECT_TRUE(has(c, " of the players' hashes matched, ")) << c;
  EXPECT_FALSE(has(c, " 0 of the players' hashes matched, ")) << c;
  EXPECT_FALSE(has(c, "out of step")) << c;
  EXPECT_GE(agreeing_hashes(ann, ben), 3) << ann.log() << ben.log();
  EXPECT_GE(lobby.count("POST /v1/watch/start") + lobby.count("GET /v1/watch/feed"), 1);
}

// That test as ctest runs it, killed while its lobby starts and once its three
// copies are, as at ctest's time limit or by a crash: the lobby and the
// copies go with it, and its output ends at once.
TEST(OnlinePlay, ATestKilledAtAnyMomentLeavesNothingRunning) {
  killed_at_moments("OnlinePlay.AWatcherSeesARooms2Match",
                    {{"its lobby starting", {"python3"}, SIGKILL},
                     {"its copies up", {"python3", "zorvak2", "zorvak2", "zorvak2"}, SIGKILL},
                     {"its copies up", {"python3", "zorvak2", "zorvak2", "zorvak2"}, SIGABRT}});
}

// A Rooms 2 room the lobby doesn't let anyone watch: Cat's watch fails for
// the whole match, and it says so once and asks less often; Ann's feed never
// had its Start taken, so the match's end sends nothing to the watch push.
TEST(OnlinePlay, AFailedRooms2WatchIsToldOnce) {
  online_set set;
  test_lobby lobby;
  ASSERT_GT(lobby.port, 0);
  ASSERT_TRUE(lobby.config(R"({"rooms2_watch":false})"));
  const std::map<std::string, std::string> env = {{"ZK_LOBBY", lobby.url()}, {"ZK2_ROOM2_READY", "now"}};
  program_copy ann(set, "ANN"), ben(set, "BEN"), cat(set, "CAT");
  const std::string code = room2_created(ann, with(env, {{"ZK2_TEST_STORY_AT", "50:closeroom"}}));
  ASSERT_EQ(code.size(), 6u);
  const std::string shown = code.substr(0, 3) + "-" + code.substr(3);
  ASSERT_TRUE(ben.start({}, with(env, {{"ZK2_ROOM2_ENTER", code}})));
  ASSERT_TRUE(ann.wait_for("Rooms 2: at the table with BEN (match 1, side a, the session's host)")) << ann.log();
  ASSERT_TRUE(cat.start({}, with(env, {{"ZK2_ROOM2_ENTER", code}, {"ZK2_TEST_STORY_AT", "25:leaveline"}})));
  ASSERT_TRUE(cat.wait_for("Rooms 2: Leave line: watching the room")) << cat.log();
  ASSERT_TRUE(cat.wait_for(": Nothing to watch with the code ")) << cat.log();
  ASSERT_TRUE(ann.wait_for("Rooms 2: closed room " + shown)) << ann.log();
  ASSERT_TRUE(cat.wait_for("Rooms 2: out of room " + shown)) << cat.log();
  const std::string c = cat.log();
  size_t said = 0;
  for (size_t at = c.find(": Nothing to watch with the code "); at != std::string::npos;
       at = c.find(": Nothing to watch with the code ", at + 1))
    ++said;
  EXPECT_EQ(said, 1u) << c;
  EXPECT_GE(lobby.count("POST /v1/watch/start"), 1) << "Ann's feed tried its Start";
  EXPECT_EQ(lobby.count("POST /v1/watch/push"), 0) << "no Start sent as the last upload";
}
