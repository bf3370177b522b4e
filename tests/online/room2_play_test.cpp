// Three copies of the real program in one Rooms 2 room at the test lobby,
// hidden, on the made-up set: two play and one waits in line; the match's
// result is told, the winner stays and the next in line is seated; the
// challenger's program is killed with SIGKILL and started again, and takes
// its seat back with the kept membership; the owner changes the rules and
// closes the room, and every copy is told.
#include <gtest/gtest.h>
#include <signal.h>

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
  ASSERT_TRUE(ann.start({}, with({{"ZK2_TEST_ONLINE", "room2_create"}, {"ZK2_TEST_ROOM2_OWNER", "3"}})));
  ASSERT_TRUE(ann.wait_for("online: Rooms 2: created room ")) << ann.log();
  const std::string code = created_code(ann.log());
  ASSERT_EQ(code.size(), 6u) << ann.log();
  ASSERT_TRUE(ben.start({}, with({{"ZK2_TEST_ONLINE", "room2_enter:" + code}, {"ZK2_TEST_ROOM2_RESULT", "a"}})));
  ASSERT_TRUE(ann.wait_for("Rooms 2: at the table with BEN (match 1, side a, the session's host)")) << ann.log();
  ASSERT_TRUE(ben.wait_for("Rooms 2: at the table with ANN (match 1, side b, its guest)")) << ben.log();
  auto cat = std::make_unique<program_copy>(set, "CAT");
  ASSERT_TRUE(cat->start({}, with({{"ZK2_TEST_ONLINE", "room2_enter:" + code}})));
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
  ASSERT_TRUE(cat2.start({}, with({{"ZK2_TEST_ONLINE", "room2_enter:" + code}})));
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
// state shows this player AWAY.
TEST(OnlinePlay, AScriptTurnsReadyOffInARooms2Room) {
  online_set set;
  test_lobby lobby;
  ASSERT_GT(lobby.port, 0);
  program_copy ann(set, "ANN");
  const std::string script = ann.data + "/script.txt";
  put_file(script, "wait 300\nreadyoff\n");
  ASSERT_TRUE(ann.start({}, {{"ZK_LOBBY", lobby.url()}, {"ZK2_TEST_ONLINE", "room2_create"}, {"ZK2_SCRIPT", script}}));
  ASSERT_TRUE(ann.wait_for("online: Rooms 2: created room ")) << ann.log();
  ASSERT_TRUE(ann.wait_for("online: Rooms 2: READY: off (AWAY)")) << ann.log();
  ASSERT_TRUE(ann.wait_for("; this player in line, 1 of 1 (AWAY)")) << ann.log();
}
