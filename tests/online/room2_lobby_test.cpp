// Rooms 2 against the test lobby on 127.0.0.1, controllers in this process:
// three players in one room, two at the table and one in line; the winner
// stays and the next in line is seated; a player whose program died comes
// back into its seat with the kept membership; the owner changes the rules
// and closes the room.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "base/files.h"
#include "lobby/lobby_fixture.h"
#include "net/zknet/steady.h"
#include "net/zknet/turn_server.h"
#include "online/online_detail.h"
#include "online/online_menu.h"
#include "online_fixture.h"
#include "private_stun.h"

namespace {

struct room_players {
  std::vector<std::unique_ptr<online_board>> boards;
  std::string lobby;

  explicit room_players(const std::string& url) : lobby(url) {
    for (const char* n : {"ANN", "BEN", "CAT"}) add(n);
  }
  ~room_players() {
    for (auto& b : boards)
      if (b) b->online->stop();
  }
  void add(const char* name, size_t at = size_t(-1)) {
    auto b = std::make_unique<online_board>(name);
    Online& o = *b->online;
    o.room2_ready_test = "now";  // Start pressed a second into each ready check
    o.room2_path = b->tmp.path + "/room2.txt";
    if (at < boards.size())
      boards[at] = std::move(b);
    else
      boards.push_back(std::move(b));
  }
  Online& operator[](size_t i) { return *boards[i]->online; }
  OnlineSettings as(size_t i) {
    OnlineSettings s;
    s.online_lobby = lobby;
    s.online_name = boards[i]->online->me.name;
    return s;
  }
  bool until(const std::function<bool()>& done, double seconds = 120) {
    const double end = zknet::steady_ms() + seconds * 1000;
    while (!done()) {
      if (zknet::steady_ms() > end) return false;
      for (auto& b : boards) {
        if (!b) continue;
        Online& o = *b->online;
        o.poll(zknet::steady_ms());
        if (o.mode == 3) o.step(0);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  bool in_room(size_t i) { return (*this)[i].room2 && (*this)[i].room2->stage == 2 && (*this)[i].room2->state_seen; }
  int pos(size_t i) { return (*this)[i].room2 ? (*this)[i].room2->pos : -9; }

  // Player i opens a room (with as(i), or the settings given) and is in it,
  // first in the room's order.
  testing::AssertionResult open_room(size_t i) { return open_room(i, as(i)); }
  testing::AssertionResult open_room(size_t i, const OnlineSettings& s) {
    tr::line why;
    if (!(*this)[i].room2_create(s, why)) return testing::AssertionFailure() << why.en();
    if (!until([&] { return in_room(i) && pos(i) == 0; }))
      return testing::AssertionFailure() << (*this)[i].failure.en();
    return testing::AssertionSuccess();
  }
  // Player i enters player 0's room and waits second in the line, not
  // shown ready, nothing asked of the lobby: a calm moment.
  testing::AssertionResult wait_in_line(size_t i) {
    return enter_until(i, [&] {
      return in_room(i) && pos(i) == 1 && !(*this)[i].room2->shown_ready && (*this)[i].room2->ops.empty();
    });
  }
  // Player i enters player 0's room and the two play at its table.
  testing::AssertionResult play_owner(size_t i) {
    return enter_until(i, [&] { return (*this)[0].mode == 3 && (*this)[i].mode == 3; });
  }
  testing::AssertionResult enter_until(size_t i, const std::function<bool()>& done) {
    tr::line why;
    if (!(*this)[i].room2_enter(as(i), (*this)[0].room2->code, why, false))
      return testing::AssertionFailure() << why.en();
    if (!until(done)) return testing::AssertionFailure() << (*this)[0].failure.en() << " / " << (*this)[i].failure.en();
    return testing::AssertionSuccess();
  }
};

}  // namespace

TEST(Room2Lobby, ThreePlayersTakeTurnsAtOneTable) {
  test_lobby lobby;
  ASSERT_GT(lobby.port, 0);
  room_players p(lobby.url());
  tr::line why;
  OnlineSettings owner = p.as(0);
  owner.online_room_name = "LATE NIGHT";
  owner.online_room_listed = 1;
  ASSERT_TRUE(p.open_room(0, owner));
  const std::string code = p[0].room2->code;
  EXPECT_EQ(p[0].room2->owner_key.size(), 32u);
  EXPECT_EQ(p[0].room2->name, "LATE NIGHT");
  Room2Kept kept;
  ASSERT_TRUE(room2_kept_read(p[0].room2_path, kept));
  EXPECT_EQ(kept.code, code);
  // Listed: the room browser shows it as a Rooms 2 room.
  bool listed = false;
  ASSERT_TRUE(p.until(
      [&] {
        for (const Online::RoomRow& row : p[2].rooms_list(p.as(2), true))
          listed = listed || (row.v2 && row.code == code);
        return listed;
      },
      30));

  ASSERT_TRUE(p.play_owner(1));
  EXPECT_EQ(p[0].opponent(), "BEN");
  EXPECT_EQ(p[1].opponent(), "ANN");
  EXPECT_TRUE(p[0].hosting);
  EXPECT_EQ(p[0].room_token, p[1].room_token);
  ASSERT_TRUE(p[2].room2_enter(p.as(2), code, why, false)) << why.en();
  ASSERT_TRUE(p.until([&] { return p.in_room(2) && p.pos(2) == 1; })) << p[2].failure.en();
  ASSERT_TRUE(p.until([&] { return p[0].room2->phase == "PLAYING"; })) << "the match began";

  // The match decided for side a, as the game would tell it: the winner
  // stays, the loser goes to the line, and the next in line is seated.
  const int n = p[1].room2->match_n;
  p[1].room2->told_match = n;
  p[1].room2_send("result", ",\"winner\":\"a\",\"n\":" + std::to_string(n), true, n);
  ASSERT_TRUE(p.until([&] { return p[0].mode == 3 && p[2].mode == 3 && p[0].opponent() == "CAT"; }))
      << p[2].failure.en();
  ASSERT_TRUE(p.until([&] { return p.pos(1) == 1; }));
  EXPECT_FALSE(p[1].room2->seated);
  EXPECT_EQ(p[0].room2->holder, "a");
  EXPECT_EQ(p[0].room2->streak, 1);
  EXPECT_EQ(p[2].room2->seat_side, "b");
  EXPECT_GT(p[0].room2->match_n, n);

  // CAT's program dies: nothing is said to the lobby. A new one with the
  // kept membership enters the room again and is given its seat back.
  const std::string cat_file = p.boards[2]->tmp.path + "/room2.txt";
  std::vector<uint8_t> kept_text;
  ASSERT_TRUE(read_file(cat_file, kept_text));
  p[2].session.reset();
  p.boards[2].reset();
  p.add("CAT", 2);
  ASSERT_TRUE(write_file_atomic(p[2].room2_path, kept_text.data(), kept_text.size()));
  ASSERT_TRUE(p[2].room2_enter(p.as(2), code, why, false)) << why.en();
  ASSERT_TRUE(p.until([&] { return p.in_room(2); })) << p[2].failure.en();
  EXPECT_TRUE(p[2].room2->back);
  EXPECT_TRUE(p[2].room2->asked_back);
  ASSERT_TRUE(p.until([&] { return p[0].mode == 3 && p[2].mode == 3; }, 180))
      << "the two play on: " << p[0].failure.en() << " / " << p[2].failure.en();
  EXPECT_EQ(p[2].opponent(), "ANN");

  // The owner changes the rules, then closes the room for everyone.
  OnlineSettings rules = owner;
  rules.rule_side = true;
  rules.rule_max = 8;
  p[0].room2_rules(rules);
  ASSERT_TRUE(p.until([&] { return p[1].room2 && p[1].room2->rules.side && p[1].room2->rules.max == 8; }));
  p[0].room2_close();
  EXPECT_FALSE(p[0].room2);
  ASSERT_TRUE(p.until([&] { return !p[1].room2 && !p[2].room2; }));
  Online::Notice note;
  std::string told;
  while (p[1].next_notice(note))
    if (note.kind == Online::notice_room2_ended) told = note.text.en();
  EXPECT_EQ(told, "The room was closed.");
  EXPECT_FALSE(room2_kept_read(p[1].room2_path, kept)) << "the kept membership goes with the room";
}

// Leaving before the lobby's answer to entering: the leave goes once the
// answer comes, and the lobby keeps no member of this player.
TEST(Room2Lobby, ALeaveBeforeTheEntryAnswerIsSentOnceItComes) {
  test_lobby lobby;
  ASSERT_GT(lobby.port, 0);
  room_players p(lobby.url());
  tr::line why;
  ASSERT_TRUE(p[0].room2_create(p.as(0), why)) << why.en();
  ASSERT_TRUE(p.until([&] { return p[0].room2 && p[0].room2->stage == 1; })) << p[0].failure.en();
  const std::string log = stderr_of([&] { p[0].room2_leave(false); });
  EXPECT_TRUE(has(log, "Rooms 2: left before the lobby's answer to entering: the leave sent once it comes")) << log;
  EXPECT_FALSE(p[0].room2);
  ASSERT_TRUE(p.until([&] { return lobby.count("POST /v2/room/leave") == 1; }, 30));
  zknet::json::Value v;
  zknet::json::parse(zknet::http::request("GET", lobby.url() + "/test/rooms2", "", 5000, 65536).body, v);
  ASSERT_EQ(v["rooms"].items.size(), 1u);
  EXPECT_TRUE(v["rooms"].items[0]["members"].items.empty());
}

// A regather's answer (the relay) reaches the new link even when the
// controller's activity stops while it is asked for, as when a watched match
// ends or a seat comes: the room's gather job has a slot of its own.
TEST(Room2Lobby, ARegatherKeepsItsRelayThroughAStop) {
  turn_server turn;
  ASSERT_GT(turn.port, 0) << "coturn (/usr/bin/turnserver) didn't start";
  test_lobby lobby({"--turn", turn.address(), "--turn-user", turn_server::user, "--turn-pass", turn_server::password});
  ASSERT_GT(lobby.port, 0);
  room_players p(lobby.url());
  p[1].room2_ready_test = "away";  // BEN waits in the line, AWAY: a calm moment
  ASSERT_TRUE(p.open_room(0));
  ASSERT_TRUE(p.wait_in_line(1));
  ASSERT_FALSE(p[1].room2->link->relay_address().empty()) << "the entry's link has its relay";
  Online& ben = p[1];
  ben.room2_regather_ms = 5000;
  ben.room2->gathered_at = ben.now_ms - 5000;
  const std::string log = stderr_of([&] {
    ASSERT_TRUE(p.until([&] { return ben.room2_new_link != nullptr; }, 60)) << "a regather began";
    ben.stop_activity(false, 0);
    ASSERT_TRUE(p.until([&] { return !ben.room2_new_link; }, 60));
  });
  EXPECT_TRUE(has(log, "Rooms 2: the room's link gathered again (")) << log;
  EXPECT_TRUE(has(log, ", relay yes; the lobby told")) << log;
  EXPECT_TRUE(has(log, "Rooms 2: the room's link gathered again: in use")) << log;
  ASSERT_TRUE(ben.room2 && ben.room2->link);
  EXPECT_FALSE(ben.room2->link->relay_address().empty()) << "the link in use has a relay";
}

// A member who entered by a link from outside keeps its private addresses
// to itself when it gathers again: the re-entry's description strips them as
// the entry's did, and the player seated against it never learns one.
TEST(Room2Lobby, ARegatherAfterALinkSendsNoPrivateAddress) {
  private_stun stun;
  stun_setting setting(stun.sock.address());
  test_lobby lobby;
  ASSERT_GT(lobby.port, 0);
  room_players p(lobby.url());
  p[1].room2_ready_test = "away";  // BEN waits in the line until the regather is in use
  ASSERT_TRUE(p.open_room(0));
  p[1].room2_by_link = true;
  ASSERT_TRUE(p.wait_in_line(1));
  Online& ben = p[1];
  ASSERT_TRUE(ben.room2->by_link);
  bool has_private = false;
  for (const std::string& c : ben.room2->link->candidates())
    has_private = has_private || online_detail::private_address(c);
  ASSERT_TRUE(has_private) << "the STUN server's answer";
  ben.room2_regather_ms = 5000;
  ben.room2->gathered_at = ben.now_ms - 5000;
  const std::string log = stderr_of([&] {
    ASSERT_TRUE(p.until([&] { return ben.room2_new_link != nullptr; }, 60)) << "a regather began";
    ASSERT_TRUE(p.until([&] { return !ben.room2_new_link; }, 60));
  });
  ASSERT_TRUE(has(log, "Rooms 2: the room's link gathered again: in use")) << log;
  ben.room2_ready_test = "now";
  ben.room2_set_ready(true, "");
  ASSERT_TRUE(p.until([&] { return p[0].room2 && p[0].room2->has_seat && !p[0].room2->peer_cands.empty(); }))
      << p[1].failure.en();
  for (const std::string& c : p[0].room2->peer_cands) EXPECT_FALSE(online_detail::private_address(c)) << c;
}

// A room of two with two members in it turns a third away: the failure
// screen shows the room found, and the step after it as the one that failed.
TEST(Room2Lobby, AFullRoomWasFound) {
  test_lobby lobby;
  ASSERT_GT(lobby.port, 0);
  room_players p(lobby.url());
  tr::line why;
  OnlineSettings two = p.as(0);
  two.rule_max = 2;
  ASSERT_TRUE(p[0].room2_create(two, why)) << why.en();
  ASSERT_TRUE(p.until([&] { return p.in_room(0); })) << p[0].failure.en();
  const std::string code = p[0].room2->code;
  ASSERT_TRUE(p[1].room2_enter(p.as(1), code, why, false)) << why.en();
  ASSERT_TRUE(p.until([&] { return p.in_room(1); })) << p[1].failure.en();
  ASSERT_TRUE(p[2].room2_enter(p.as(2), code, why, false)) << why.en();
  ASSERT_TRUE(p.until([&] { return !p[2].room2; })) << "turned away";
  EXPECT_EQ(p[2].failure.en(), "The room is full.");
  const std::string shown = online_menu::failure_screen(p[2], p.as(2), 0, 1, nullptr, 0, false);
  // The steps in order: CODE done, ROOM FOUND done, CONNECT bad, FIGHT.
  std::string classes;
  for (size_t at = shown.find("<div class=\"st"); at != std::string::npos; at = shown.find("<div class=\"st", at + 1)) {
    const size_t end = shown.find('"', at + 12);
    const std::string c = shown.substr(at + 12, end - at - 12);
    if (c == "st" || c == "st done" || c == "st bad" || c == "st now") classes += (classes.empty() ? "" : "|") + c;
  }
  EXPECT_EQ(classes, "st done|st done|st bad|st") << shown;
}

// The lobby goes away while two play at a Rooms 2 table: each player is told
// that the lobby doesn't answer, once; a new lobby that never heard of the
// room ends it for both as closed, and the host's log names that end.
TEST(Room2Lobby, ALobbyThatStopsAnsweringAndComesBackWithoutTheRoom) {
  test_lobby lobby;
  ASSERT_GT(lobby.port, 0);
  room_players p(lobby.url());
  ASSERT_TRUE(p.open_room(0));
  ASSERT_TRUE(p.play_owner(1));
  const auto trouble = [&](size_t i) {
    int n = 0;
    for (const Online::Notice& x : p[i].notices) n += x.text.en() == tr::line(tr::LOBBY_TROUBLE).en();
    return n;
  };
  std::string log = stderr_of([&] {
    lobby.stop();
    // (a loaded machine may take long over the two polls that go unanswered)
    EXPECT_TRUE(p.until([&] { return trouble(0) > 0 && trouble(1) > 0; }, 120))
        << "told while the lobby doesn't answer";
    p.until([] { return false; }, 10);  // told once however long it lasts
    ASSERT_TRUE(lobby.start_again());
    EXPECT_TRUE(p.until([&] { return !p[0].room2 && !p[1].room2; }, 90)) << "the room ended";
  });
  EXPECT_EQ(trouble(0), 1) << log;
  EXPECT_EQ(trouble(1), 1) << log;
  EXPECT_TRUE(has(log, "Rooms 2: out of room ")) << log;
  EXPECT_TRUE(has(log, "online: ended: The room was closed.\n")) << log;
  EXPECT_FALSE(has(log, "You left the match.")) << log;
}
