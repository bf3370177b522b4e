// Controllers in this process, each over its own board, against the test
// lobby on 127.0.0.1: a room by its code with a waiting line, quick match,
// the room socket refused, answers that come back at once, the goodbyes of a
// stop, the room browser and the player count.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "lobby/lobby_fixture.h"
#include "net/zknet/steady.h"
#include "net/zknet/stun.h"
#include "net/zknet/udp_peer.h"
#include "online/online_detail.h"
#include "online_fixture.h"
#include "private_stun.h"

namespace {

struct players {
  std::vector<std::unique_ptr<online_board>> boards;
  OnlineSettings settings;

  players(int n, const std::string& lobby) {
    static const char* names[] = {"ANN", "BEN", "CAT"};
    for (int i = 0; i < n; ++i) boards.push_back(std::make_unique<online_board>(names[i]));
    settings.online_lobby = lobby;
  }
  Online& operator[](size_t i) { return *boards[i]->online; }
  OnlineSettings as(size_t i) const {
    OnlineSettings s = settings;
    s.online_name = boards[i]->online->me.name;
    return s;
  }

  // Polls and steps every controller until `done` holds; false after
  // `seconds` (generous: the machine may be busy).
  bool until(const std::function<bool()>& done, double seconds = 90) {
    const double end = zknet::steady_ms() + seconds * 1000;
    while (!done()) {
      if (zknet::steady_ms() > end) return false;
      for (auto& b : boards) {
        Online& o = *b->online;
        o.poll(zknet::steady_ms());
        if (o.mode == 3) o.step(0);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  void stop_all() {
    for (auto& b : boards) b->online->stop();
  }
};

// The lobby's room with this code (its host's and guest's addresses); null
// when there is none.
zknet::json::Value lobby_room(const test_lobby& lobby, const std::string& code) {
  const zknet::json::Value state = lobby.state();
  for (const zknet::json::Value& r : state["rooms"].items)
    if (r["code"].text == code) return r;
  return {};
}

bool holds(const zknet::json::Value& list, const std::string& text) {
  for (const zknet::json::Value& v : list.items)
    if (v.text == text) return true;
  return false;
}

}  // namespace

// A host asks for its code; a guest joins it, a third player waits in the
// room's line; when the guest leaves, the room stays open under the same
// code and the next in line plays the host.
TEST(OnlineLobby, RoomByCodeWithAWaitingLine) {
  test_lobby lobby;
  ASSERT_GT(lobby.port, 0);
  players p(3, lobby.url());
  tr::line why;
  ASSERT_TRUE(p[0].host_room(p.as(0), why, "kxq-4m7")) << why.en();
  EXPECT_EQ(p[0].mode, 1);
  EXPECT_EQ(p[0].phase, 1);
  ASSERT_TRUE(p.until([&] { return p[0].phase == 3; })) << p[0].failure.en();
  EXPECT_EQ(p[0].room_code(), "KXQ-4M7");
  EXPECT_TRUE(p[0].persist);
  EXPECT_EQ(p[0].wkey.size(), 32u);
  ASSERT_TRUE(p[1].join_room(p.as(1), "kxq4m7", why, false)) << why.en();
  ASSERT_TRUE(p.until([&] { return p[0].mode == 3 && p[1].mode == 3; })) << p[1].failure.en();
  EXPECT_EQ(p[0].opponent(), "BEN");
  EXPECT_EQ(p[1].opponent(), "ANN");
  EXPECT_EQ(p[1].room_token, p[0].room_token) << "both sessions carry the lobby's token";
  EXPECT_TRUE(p[0].feed.started) << "the host's match may be watched";

  ASSERT_TRUE(p[2].join_room(p.as(2), "KXQ-4M7", why, false)) << why.en();
  ASSERT_TRUE(p.until([&] { return p[2].line_place == 1; })) << p[2].failure.en();
  EXPECT_EQ(p[2].status(), "In line for room KXQ-4M7: 1 of 1. You play the host when it's your turn.");

  p[1].stop();
  EXPECT_EQ(p[1].last_match.reason.en(), "You left the match.");
  ASSERT_TRUE(p.until([&] { return p[0].mode == 3 && p[2].mode == 3; })) << p[2].failure.en();
  EXPECT_EQ(p[0].room_code(), "KXQ-4M7") << "the same code";
  EXPECT_EQ(p[0].opponent(), "CAT");
  EXPECT_EQ(p[0].last_match.opponent, "BEN") << "the room's record of the match before kept";
  p.stop_all();
  ASSERT_TRUE(p.until([&] { return lobby.count("POST /v1/close") >= 1; }, 30));
}

TEST(OnlineLobby, QuickMatchPairsTwoPlayers) {
  test_lobby lobby;
  players p(2, lobby.url());
  tr::line why;
  ASSERT_TRUE(p[0].find_random(p.as(0), why)) << why.en();
  ASSERT_TRUE(p.until([&] { return p[0].phase == 5 && lobby.state()["queue"].number == 1; }, 60)) << p[0].failure.en();
  ASSERT_TRUE(p[1].find_random(p.as(1), why)) << why.en();
  ASSERT_TRUE(p.until([&] { return p[0].mode == 3 && p[1].mode == 3; })) << p[0].failure.en() << p[1].failure.en();
  EXPECT_TRUE(p[0].hosting) << "the one who waited hosts";
  EXPECT_FALSE(p[1].hosting);
  EXPECT_TRUE(p[0].quick_match && p[1].quick_match);
  EXPECT_EQ(p[0].peer_country, "FR");
  EXPECT_TRUE(p[0].feed.started);
  // A frame run by both, and both books alike.
  ASSERT_TRUE(p.until([&] { return p[0].session->confirmed() > 130 && p[1].session->confirmed() > 130; }));
  ASSERT_FALSE(p[0].session->local_hashes.empty());
  for (const auto& [frame, hash] : p[0].session->local_hashes) {
    const auto other = p[1].session->local_hashes.find(frame);
    if (other != p[1].session->local_hashes.end()) {
      EXPECT_EQ(other->second, hash) << frame;
    }
  }
  p.stop_all();
}

// Stopping while the search is held open by the lobby leaves the queue; a
// lobby that answers every long poll at once is asked at most about once a
// second, never every frame.
TEST(OnlineLobby, SearchGoodbyesAndPollsAnsweredAtOnce) {
  test_lobby lobby;
  ASSERT_TRUE(lobby.config("{\"hold_ms\":0}"));
  players p(1, lobby.url());
  tr::line why;
  ASSERT_TRUE(p[0].find_random(p.as(0), why));
  ASSERT_TRUE(p.until([&] { return !p[0].ticket.empty(); }, 60));
  const int before = lobby.count("POST /v1/random/wait");
  const double t0 = zknet::steady_ms();
  p.until([] { return false; }, 3);
  const double seconds = (zknet::steady_ms() - t0) / 1000;
  const int polls = lobby.count("POST /v1/random/wait") - before;
  EXPECT_GE(polls, 1) << [&] {
    std::string all;
    for (const std::string& r : lobby.requests()) all += r + "\n";
    return all;
  }();
  EXPECT_LE(polls, int(seconds) + 2) << polls << " polls in " << seconds << " s";
  p[0].stop();
  EXPECT_TRUE(p[0].ticket.empty());
  ASSERT_TRUE(p.until([&] { return lobby.count("POST /v1/random/leave") >= 1; }, 30));
  EXPECT_EQ(lobby.state()["queue"].number, 0);
}

TEST(OnlineLobby, ARoomWithoutItsSocketWaitsOverHttps) {
  test_lobby lobby;
  ASSERT_TRUE(lobby.config("{\"room_ws\":false}"));
  players p(2, lobby.url());
  tr::line why;
  std::string log = stderr_of([&] {
    ASSERT_TRUE(p[0].host_room(p.as(0), why, ""));
    ASSERT_TRUE(p.until([&] { return p[0].room_ws_off; }, 60));
  });
  EXPECT_TRUE(has(log, "online: no WebSocket to the room (the lobby said 403): waiting over HTTPS\n")) << log;
  EXPECT_FALSE(has(log, "key=")) << "no key in the log";
  ASSERT_TRUE(p[1].join_room(p.as(1), p[0].code, why, false));
  ASSERT_TRUE(p.until([&] { return p[0].mode == 3 && p[1].mode == 3; })) << p[1].failure.en();
  EXPECT_GE(lobby.count("POST /v1/wait"), 1);
  p.stop_all();
}

// A listed room shows in the browser's list with its name; the count of
// searching players comes from the lobby while idle.
TEST(OnlineLobby, TheRoomBrowserAndThePlayerCount) {
  test_lobby lobby;
  players p(2, lobby.url());
  OnlineSettings host = p.as(0);
  host.online_room_listed = 2;
  host.online_room_name = "ann's place";
  tr::line why;
  ASSERT_TRUE(p[0].host_room(host, why, ""));
  ASSERT_TRUE(p.until([&] { return p[0].phase == 3; })) << p[0].failure.en();
  EXPECT_EQ(p[0].listed_as, "ANN'S PLACE");
  p[1].rooms_list(p.settings, true);
  ASSERT_TRUE(p.until(
      [&] {
        p[1].rooms_list(p.settings, false);
        return p[1].rooms_state == 1;
      },
      60));
  ASSERT_EQ(p[1].rooms.size(), 1u);
  EXPECT_EQ(p[1].rooms[0].code, p[0].code);
  EXPECT_EQ(p[1].rooms[0].name, "ANN'S PLACE");
  EXPECT_EQ(p[1].rooms[0].names[0], "ANN");
  // The first call asks; the answer may come before it returns.
  const int first = p[1].players_online(p.settings);
  EXPECT_TRUE(first == -1 || first == 0) << first;
  ASSERT_TRUE(p.until([&] { return p[1].players_online(p.settings) == 0; }, 60));
  EXPECT_EQ(lobby.count("POST /v1/random/count"), 1) << "once, not every call";
  p.stop_all();
}

// A listed room's host and the player who joins it from the browser give
// the lobby their addresses on their own networks too, so that two players
// behind one router meet directly; the two of a quick match, strangers,
// give none.
TEST(OnlineLobby, PrivateAddressesGoToRoomsNotToQuickMatches) {
  private_stun stun;
  stun_setting setting(stun.sock.address());  // set while this test's controllers live (they go first)
  test_lobby lobby;
  players p(2, lobby.url());
  const std::string private_one = "10.1.2.3:4000";
  OnlineSettings host = p.as(0);
  host.online_room_listed = 1;
  host.online_room_name = "DOWNSTAIRS";
  tr::line why;
  ASSERT_TRUE(p[0].host_room(host, why, ""));
  ASSERT_TRUE(p.until([&] { return p[0].phase == 3; })) << p[0].failure.en();
  p[1].rooms_list(p.settings, true);
  ASSERT_TRUE(p.until(
      [&] {
        p[1].rooms_list(p.settings, false);
        return p[1].rooms_state == 1 && !p[1].rooms.empty();
      },
      60));
  ASSERT_EQ(p[1].rooms[0].code, p[0].code);
  ASSERT_TRUE(p[1].join_room(p.as(1), p[1].rooms[0].code, why, false)) << why.en();
  const std::string code = p[0].code;
  ASSERT_TRUE(p.until([&] { return !lobby_room(lobby, code)["guest_cands"].items.empty(); })) << p[1].failure.en();
  const zknet::json::Value room = lobby_room(lobby, code);
  EXPECT_TRUE(holds(room["host_cands"], private_one)) << "the host's";
  EXPECT_TRUE(holds(room["guest_cands"], private_one)) << "the guest's";
  p.stop_all();

  ASSERT_TRUE(p[0].find_random(p.as(0), why)) << why.en();
  ASSERT_TRUE(p.until([&] { return p[0].phase == 5 && lobby.state()["queue"].number == 1; }, 60)) << p[0].failure.en();
  ASSERT_TRUE(p[1].find_random(p.as(1), why)) << why.en();
  zknet::json::Value quick;
  ASSERT_TRUE(p.until([&] {
    const zknet::json::Value state = lobby.state();
    for (const zknet::json::Value& r : state["rooms"].items)
      if (r["quick"].boolean && !r["guest_cands"].items.empty()) quick = r;
    return quick.kind != zknet::json::null_value;
  })) << p[0].failure.en()
      << p[1].failure.en();
  EXPECT_FALSE(holds(quick["host_cands"], private_one)) << "the one who waited";
  EXPECT_FALSE(holds(quick["guest_cands"], private_one)) << "the one who came";
  EXPECT_FALSE(quick["host_cands"].items.empty()) << "its other addresses go";
  p.stop_all();
}

// A match the lobby doesn't take for watching (it doesn't know the watch
// code): the Start is asked again after 1, 2, 4 and 8 s, not every frame.
// The frames go by a made-up clock, each upload's answer waited for before
// the next.
TEST(OnlineLobby, AFeedTheLobbyRefusesBacksOff) {
  test_lobby lobby;
  ASSERT_GT(lobby.port, 0);
  players p(1, lobby.url());
  Online& o = p[0];
  begin_feed(o, lobby.url());
  for (double t = 0; t <= 16000; t += 50) {
    o.now_ms = t;
    o.feed_poll();
    for (const Online::FeedSend& f : o.feed_sends)
      for (int i = 0; i < 1000 && f.reply && !f.reply->done.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(lobby.count("POST /v1/watch/start"), 5) << "at 0, 1, 3, 7 and 15 s";
  EXPECT_FALSE(o.feed.start_sent);
  EXPECT_EQ(o.feed.failures, 5);
}
