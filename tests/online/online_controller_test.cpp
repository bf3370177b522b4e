// The controller's own decisions over a board on the made-up set: its stop
// and repeats, direct play's starts, the terms of a match, the end of a
// session by its reasons, the first ping of a quick match, the statistics
// and delay lines, and the status line.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "frame/settings.h"
#include "net/zknet/sim_wire.h"
#include "net/zknet/steady.h"
#include "online/online_detail.h"
#include "online_fixture.h"
#include "support/child_process.h"
#include "support/ci.h"

// Nothing was started, matched or failed here, so stop has no session to end and no goodbye to
// send, and try_again and play_again must refuse with their own reasons, given as ids so that a
// change of wording doesn't break the checks.
TEST(OnlineLifecycle, StopWhenIdleAndNothingToRepeat) {
  online_board b;
  Online& o = *b.online;
  const std::string log = stderr_of([&] { o.stop(); });
  EXPECT_EQ(o.generation, 1);
  EXPECT_EQ(o.mode, 0);
  EXPECT_TRUE(o.notices.empty());
  EXPECT_FALSE(has(log, "online:")) << log;
  EXPECT_EQ(online_detail::pending_goodbyes.load(), 0);

  tr::line why;
  EXPECT_FALSE(o.try_again(o.settings, why));
  EXPECT_EQ(why.id, tr::NOTHING_TO_TRY.id);
  EXPECT_FALSE(o.play_again(o.settings, why));
  EXPECT_EQ(why.id, tr::NO_MATCH_AGAIN.id);

  // Put in by hand to show the order: next_notice hands out the oldest first, and once the queue
  // is empty it returns false and leaves the caller's Notice as it was, so a caller must go by the
  // return value.
  o.notices.push_back({1, tr::raw("a")});
  o.notices.push_back({2, tr::raw("b")});
  Online::Notice n;
  ASSERT_TRUE(o.next_notice(n));
  EXPECT_EQ(n.text.raw, "a");
  ASSERT_TRUE(o.next_notice(n));
  EXPECT_EQ(n.kind, 2);
  EXPECT_FALSE(o.next_notice(n));
  EXPECT_EQ(n.text.raw, "b") << "left as it was";
}

TEST(OnlineLifecycle, SessionConfigAndDelay) {
  online_board b;
  Online& o = *b.online;
  OnlineSettings s;
  // Setting to delay: -1 (automatic) begins at 2, 3 passes unchanged and 12 is cut to 10.
  for (const auto& [setting, delay] : std::vector<std::pair<int, int>>{{-1, 2}, {3, 3}, {12, 10}}) {
    s.online_delay = setting;
    EXPECT_EQ(o.config(s).delay, delay) << setting;
  }
  const zknet::Config c = o.config(s);
  EXPECT_EQ(c.max_rollback, 7);
  EXPECT_EQ(c.hash_interval, 120);
  // About 57.5 frames a second. The sound test further down steps both players at the same pace,
  // 17.384 ms a frame.
  EXPECT_DOUBLE_EQ(c.frame_ms, 17.38400004450304);
  EXPECT_EQ(c.interrupted_ms, 1000);
  EXPECT_EQ(c.lost_ms, 8000);
  EXPECT_EQ(c.handshake_ms, 15000);
  EXPECT_EQ(c.max_blob, 0x400000u);
  EXPECT_EQ(c.session_id, 0u);
  EXPECT_DOUBLE_EQ(c.sync_threshold, 2.5);

  zknet::Session& session = b.fake_session(false);
  session.config.delay = 4;
  // Going automatic must not touch the running session: its delay stays at the 4 set above until
  // an estimate is made.
  o.set_delay(-1);
  EXPECT_TRUE(o.auto_delay);
  EXPECT_EQ(session.config.delay, 4) << "the estimator moves it later";
  // A fixed delay set during a session has a higher ceiling than the setting: 20 becomes 15 here,
  // while config cuts 12 to 10.
  o.set_delay(20);
  EXPECT_FALSE(o.auto_delay);
  EXPECT_EQ(session.config.delay, 15);
}

TEST(OnlineDirect, JoinStartsAGuestSessionOrSaysWhyNot) {
  online_board b;
  Online& o = *b.online;
  OnlineSettings s;
  s.online_name = "GUEST";
  const struct {
    const char* typed;
    bool ok;
    const char* join_address;
  } cases[] = {
      {"127.0.0.1", true, "127.0.0.1"},
      {"127.0.0.1:7700", true, "127.0.0.1"},
      {"127.0.0.1:7800", true, "127.0.0.1:7800"},
      {"[::1]:7800", true, "::1:7800"},
      {"127.0.0.1:0", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    s.online_address = c.typed;
    tr::line why;
    std::string log;
    bool ok = false;
    log = stderr_of([&] { ok = o.join(s, why); });
    EXPECT_EQ(ok, c.ok) << c.typed << ": " << why.en();
    // Checked before the split on c.ok: a refused address leaves kind at 4 as well.
    EXPECT_EQ(o.kind, 4);
    EXPECT_FALSE(o.hosting);
    if (!c.ok) {
      EXPECT_EQ(o.mode, 0);
      EXPECT_FALSE(o.session);
      continue;
    }
    EXPECT_EQ(o.mode, 2);
    ASSERT_TRUE(o.session);
    EXPECT_FALSE(o.session->host);
    EXPECT_EQ(o.join_address, c.join_address);
    EXPECT_EQ(o.me.name, "GUEST");
    EXPECT_TRUE(has(log, "online: joining ")) << log;
    // join_address holds the address in full, but the log must not show it.
    EXPECT_FALSE(has(log, "127.0.0.1")) << "masked: " << log;
  }
}

// A host name is looked up on a thread of its own: the call returns at once
// and the session follows on a later poll.
TEST(OnlineDirect, NameLookupsLeaveTheFrame) {
  online_board b;
  Online& o = *b.online;
  OnlineSettings s;
  s.online_address = "localhost:7801";
  tr::line why;
  ASSERT_TRUE(o.join(s, why)) << why.en();
  EXPECT_EQ(o.mode, 2);
  // join has returned true with mode 2 and no session yet. Code that runs between the join and a
  // later poll has to allow for this state.
  EXPECT_FALSE(o.session) << "no lookup on the frame";
  EXPECT_EQ(o.join_address, "localhost:7801");
  EXPECT_FALSE(o.status().empty());
  // Up to 600 turns of 10 ms, about 6 s of real time for the lookup's thread. The controller is
  // told only 0 to 599 ms, so its own 15 s limit for a lookup can't end the wait. A failure would
  // leave mode 2 and stop the loop early.
  for (int i = 0; i < 600 && !o.session && o.mode == 2; ++i) {
    o.poll(double(i));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(o.session) << o.failure.en();
  EXPECT_EQ(o.mode, 2);
}

// A lookup belongs to its join: a stop, another activity or its own
// silence ends it, and an answer that comes after that joins nothing.
TEST(OnlineDirect, ALookupEndsWithItsJoin) {
  // A resolver that holds its answer until the test lets it go, which makes the order of "join
  // ended" and "answer came" certain. The flags are shared pointers because the lookup's thread
  // may still use them after this object and its board are gone.
  struct lookup {
    std::shared_ptr<std::atomic<bool>> go = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<int>> answered = std::make_shared<std::atomic<int>>(0);
    // Answers 127.0.0.1 once let go.
    std::function<std::string(const std::string&, int)> fn() const {
      // Captures copies of the two pointers and not this, so the function can outlive the lookup
      // that made it.
      return [go = go, answered = answered](const std::string&, int port) {
        while (!go->load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Counted just before the return: a count of 1 says that the lookup ran and is handing its
        // answer back.
        answered->fetch_add(1);
        return "127.0.0.1:" + std::to_string(port);
      };
    }
    void answer_now() const {
      go->store(true);
      // Waits 10 s at most (2000 times 5 ms). The count must then be exactly 1, as one join makes
      // one lookup. A failed ASSERT here leaves this helper, not the test that called it.
      for (int i = 0; i < 2000 && answered->load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ASSERT_EQ(answered->load(), 1);
    }
  };
  OnlineSettings s;
  s.online_address = "localhost:7801";
  // Makes the watch in the second case fail at once, with no lobby asked.
  s.online_lobby = "none";
  const struct {
    const char* what;
    // What happens between the join and the lookup's answer.
    std::function<void(Online&)> meanwhile;
  } ends[] = {
      {"stopped", [](Online& o) { o.stop(); }},
      {"a watch tried",
       [&s](Online& o) {
         tr::line why;
         // The watch is refused, and yet the join before it must be over: trying another activity
         // is enough to end it, whether or not that one starts.
         EXPECT_FALSE(o.watch(s, "QX7KMP", why)) << "the lobby is none";
       }},
  };
  for (const auto& e : ends) {
    online_board b;
    Online& o = *b.online;
    lookup l;
    o.resolve_name = l.fn();
    tr::line why;
    ASSERT_TRUE(o.join(s, why)) << why.en();
    o.poll(1);
    EXPECT_EQ(o.mode, 2) << e.what;
    e.meanwhile(o);
    l.answer_now();
    // The answer is let go after the join has ended, and these polls are where it could wrongly be
    // taken up. The clock stays under 40 ms, so mode 0 comes from the stop or the watch and not
    // from the lookup's time limit.
    for (int t = 2; t < 40; ++t) o.poll(t);
    EXPECT_EQ(o.mode, 0) << e.what;
    EXPECT_FALSE(o.session) << e.what;
  }

  // A lookup that never answers fails the join after the handshake's time.
  online_board b;
  Online& o = *b.online;
  lookup l;
  o.resolve_name = l.fn();
  tr::line why;
  // Gives the controller its time before the join, so that the lookup is timed from 1000. With the
  // handshake's 15000 ms it runs out at 16000: the poll at 15999 must still be waiting and the
  // next one must fail.
  o.poll(1000);
  ASSERT_TRUE(o.join(s, why)) << why.en();
  o.poll(15999);
  EXPECT_EQ(o.mode, 2);
  EXPECT_EQ(o.status(), "Connecting to localhost:7801...");
  const std::string log = stderr_of([&] { o.poll(16000); });
  EXPECT_EQ(o.mode, 0);
  EXPECT_EQ(o.failure.en(), "Couldn't find localhost.");
  // The phase the attempt was in when it failed: 6, the one whose status line speaks of connecting
  // to the other player.
  EXPECT_EQ(o.failed_phase, 6);
  EXPECT_TRUE(has(log, "online: the name lookup of localhost didn't answer in 15 s")) << log;
  Online::Notice n;
  ASSERT_TRUE(o.next_notice(n));
  EXPECT_EQ(n.kind, Online::notice_failure);
  // Besides testing a late answer, this lets the lookup's thread out of its loop, which would
  // otherwise go on waiting for go.
  l.answer_now();
  o.poll(16001);
  EXPECT_FALSE(o.session) << "its late answer joins nothing";
}

// settings.ini's lobby over plain http to another machine stays in the file
// and is refused, with its reason, when online play would use it.
TEST(OnlineLobby, APlainHttpLobbyIsKeptAndRefusedWhenUsed) {
  app_settings read;
  settings::read_text(read, "settings_version = 5\nonline_lobby = http://lobby.example\n");
  // Reading must not drop or mend the address: written out again, the settings carry the same
  // line, and the refusal is left to the calls below.
  EXPECT_TRUE(has(settings::text_of(read), "\nonline_lobby = http://lobby.example\n"));
  online_board b;
  Online& o = *b.online;
  const std::string log = stderr_of([&] {
    tr::line why;
    EXPECT_FALSE(o.find_random(read.online, why));
    EXPECT_EQ(why.id, tr::LOBBY_NOT_HTTPS.id) << why.en();
    EXPECT_FALSE(o.room2_create(read.online, why));
    EXPECT_EQ(why.id, tr::LOBBY_NOT_HTTPS.id) << why.en();
  });
  EXPECT_EQ(o.mode, 0);
  EXPECT_FALSE(has(log, "lobby.example")) << "nothing asked of it: " << log;
}

// Ports outside 1024 to 65535 are moved to the nearer end: 80 becomes 1024 and 70000 becomes
// 65535.
TEST(OnlineDirect, HostClampsItsPort) {
  online_board b;
  Online& o = *b.online;
  OnlineSettings s;
  for (const auto& [port, used] : std::vector<std::pair<int, int>>{{80, 1024}, {70000, 65535}}) {
    s.online_port = port;
    tr::line why;
    std::string log = stderr_of([&] {
      // The port may be taken on the machine that runs the test, so a host that can't open it is
      // no failure here. The clamped port, the kind and the hosting flag are checked either way,
      // the log line only when hosting began.
      if (o.host(s, why)) {
        EXPECT_EQ(o.mode, 1);
      }
    });
    EXPECT_EQ(o.host_port, used);
    EXPECT_EQ(o.kind, 3);
    EXPECT_TRUE(o.hosting);
    if (o.mode == 1) {
      EXPECT_TRUE(has(log, "online: hosting on UDP port " + std::to_string(used) + " (")) << log;
    }
    o.stop();
  }
}

// Terms decide which fighters a match allows. Empty terms stand for this side's plain version, the
// pool or the version with "+random" allows random fighters, and terms this side doesn't know are
// refused with the earlier ones kept.
TEST(OnlineMatch, TermsAndWhatTheMatchSays) {
  online_board b;
  Online& o = *b.online;
  EXPECT_TRUE(o.use_terms(""));
  EXPECT_EQ(o.match_terms, o.me.version);
  EXPECT_FALSE(o.game.random_terms);
  EXPECT_EQ(o.match_said().en(), "This match: Normal fighters");
  // A fighter of "*" can't be honoured under plain terms: the match stays at Normal fighters and
  // its sentence adds the reason.
  o.fighter = "*";
  EXPECT_TRUE(o.use_terms(""));
  EXPECT_EQ(o.match_said().en(),
            "This match: Normal fighters (your opponent's version has no random fighters for this match)");
  // The same "*" under the pool's terms: random_terms goes on, and both the extra this side sends
  // along and the game's own fighter become "R".
  const std::string log = stderr_of([&] { EXPECT_TRUE(o.use_terms(o.pool)); });
  EXPECT_TRUE(o.game.random_terms);
  EXPECT_EQ(o.me.extra, "R");
  EXPECT_EQ(o.game.own_fighter, "R");
  EXPECT_TRUE(has(log, "online: the match's terms: " + o.pool + " (each player's own fighter)")) << log;
  EXPECT_EQ(o.match_said().id, tr::THIS_MATCH.id);
  EXPECT_TRUE(has(o.match_said().en(), "each player's own fighter"));
  EXPECT_TRUE(o.use_terms(o.me.version + "+random"));
  EXPECT_FALSE(o.use_terms("v9.9.9"));
  EXPECT_EQ(o.match_terms, o.me.version + "+random") << "unchanged";

  // Two capital letters pass. Small letters, a digit or another length give an empty country
  // instead of an error.
  EXPECT_EQ(Online::country("FR"), "FR");
  for (const char* no : {"fr", "F", "FRA", "F1", ""}) EXPECT_EQ(Online::country(no), "") << no;
}

// The opponent's name is taken from the best source there is: the session's peer name, then the
// name from the lobby, then the number of the side they play. Names are shown trimmed and in
// capitals, so " zed " reads "ZED".
TEST(OnlineMatch, NamesAndTheRecordOfAnEnd) {
  online_board b;
  Online& o = *b.online;
  EXPECT_EQ(o.opponent(), "");
  zknet::Session& session = b.fake_session(true);
  EXPECT_EQ(o.opponent(), "PLAYER 2");
  // The fallback name depends on this side's role: the host is player 1 and so faces PLAYER 2, a
  // guest faces PLAYER 1.
  o.hosting = false;
  EXPECT_EQ(o.opponent(), "PLAYER 1");
  o.peer_name = "lobby name";
  EXPECT_EQ(o.opponent(), "LOBBY NAME");
  session.peer_name = " zed ";
  EXPECT_EQ(o.opponent(), "ZED");
  // This side is a guest by now, so its own name is at index 1 and the opponent's at 0. The
  // countries of the match record below follow the same order.
  EXPECT_EQ(o.player_name(1), "SAM");
  EXPECT_EQ(o.player_name(0), "ZED");

  o.own_country = "FR";
  o.peer_country = "DE";
  o.match_start_ms = 1000;
  // 95.9 s of play is recorded as 95: whole seconds, cut and not rounded. The ping below is
  // rounded, 42.5 to 43.
  o.now_ms = 1000 + 95900;
  session.stats.ping_ms = 42.5;
  const std::string log = stderr_of([&] { o.ended(tr::line(tr::NET_YOU_LEFT), false); });
  EXPECT_TRUE(o.last_match.valid);
  EXPECT_EQ(o.last_match.seconds, 95);
  EXPECT_EQ(o.last_match.ping, 43);
  EXPECT_EQ(o.last_match.countries[1], "FR");
  EXPECT_EQ(o.last_match.countries[0], "DE");
  EXPECT_FALSE(o.last_match.watched);
  EXPECT_TRUE(has(log, "online: the match with ZED ended after 95 s: You left the match.\n")) << log;
}

// The end of a session, by how it ended and what this side was doing.
TEST(OnlinePoll, TheEndOfASession) {
  using E = zknet::Session::End;
  // mode is what this side was doing: 3 playing, 2 joining, 1 hosting. An end during a match gives
  // a notice of kind 1, a connection that never became a match gives kind 2, and leaving by one's
  // own choice gives none.
  const struct {
    const char* what;
    int mode;
    bool hosting, lobby, quick;
    E end;
    // The code the other side sent with its goodbye. With 2 in a lobby match, peer_left is told as
    // making way for those waiting in the room; with 0 it is told as plain leaving.
    uint8_t quit;
    // The session's own reason. Where the end has no sentence of its own, this is what the player
    // reads. For a refused guest "Your opponent has" is turned into "The host has".
    const char* text;
    int notice;        // -1 none
    const char* line;  // the notice's English text (a prefix)
    int mode_after;
  } cases[] = {
      {"left", 3, true, false, false, E::peer_left, 0, "", 1, "ZED left the match.", 0},
      {"stopped", 3, false, false, false, E::connection_lost, 0, "", 1, "ZED's game stopped answering.", 0},
      {"desync", 3, true, false, false, E::out_of_step, 0, "", 1, "The match went out of step.", 0},
      {"made way", 3, false, true, false, E::peer_left, 2, "", 1, "Others are waiting in ZED's room", 0},
      {"I left", 3, true, false, false, E::you_left, 0, "", -1, "", 0},
      {"other", 3, true, false, false, E::refused, 0, "It broke.", 1, "It broke.", 0},
      {"guest refused", 2, false, false, false, E::refused, 0, "Your opponent has v0.2.0, you have v0.1.16.", 2,
       "The host has v0.2.0, you have v0.1.16", 0},
      {"guest lost", 2, false, false, false, E::handshake_timeout, 0, "No answer.", 2, "No answer.", 0},
      {"host lost", 1, true, false, false, E::handshake_timeout, 0, "No answer.", 2,
       "A player couldn't join: No answer.", 1},
  };
  for (const auto& c : cases) {
    online_board b;
    Online& o = *b.online;
    zknet::Session& s = b.fake_session(c.hosting);
    s.peer_name = "ZED";
    s.end = c.end;
    s.peer_quit = c.quit;
    s.state = zknet::Session::ended;
    o.mode = c.mode;
    o.via_lobby = c.lobby;
    o.quick_match = c.quick;
    // A port from 20000 to 39999, because the "host lost" case really opens it again to go on
    // hosting. A fixed one would be likelier to be in use.
    o.host_port = uint16_t(20000 + (std::rand() % 20000));
    o.join_address = "203.0.113.9";
    zknet::Session::Event e{3, c.text};
    // Called directly and not through poll, which is why the session's state, end and peer_quit
    // were filled in by hand above.
    const std::string log = stderr_of([&] { o.session_ended(e); });
    if (c.notice < 0) {
      EXPECT_TRUE(o.notices.empty()) << c.what;
    } else {
      ASSERT_FALSE(o.notices.empty()) << c.what;
      EXPECT_EQ(o.notices.front().kind, c.notice) << c.what;
      // True when the text begins with c.line, so the table can hold just the telling part of a
      // long sentence.
      EXPECT_EQ(o.notices.front().text.en().rfind(c.line, 0), 0u) << c.what << ": " << o.notices.front().text.en();
    }
    EXPECT_EQ(o.mode, c.mode_after) << c.what;
    if (c.mode == 3) {
      EXPECT_TRUE(o.last_match.valid || c.end == E::you_left) << c.what;
    }
    if (c.end == E::connection_lost) {
      EXPECT_TRUE(o.last_match.lost);
    }
    // A guest who fails to connect ends that session but not the hosting: a new session must be
    // waiting, with the reason kept in the search line for the status.
    if (c.mode_after == 1) {
      EXPECT_TRUE(o.session) << "hosting again on the same port";
      EXPECT_EQ(o.search_line.en(), "A player couldn't join: No answer.");
    }
    (void)log;
  }
}

// A direct host that turns players away goes on hosting and tells why; a
// flood of them is told once for a reason, and a new reason once in 2 s.
TEST(OnlinePoll, PlayersTurnedAwayAreToldWithoutAFlood) {
  online_board b;
  Online& o = *b.online;
  b.fake_session(true);
  o.mode = 1;
  const std::string theirs = "Your opponent has v0.1.16+random, you have v0.1.16: you both need the same version.";
  const struct {
    double at;
    const char* text;
    bool told;
  } cases[] = {
      {1000, theirs.c_str(), true},
      {1100, theirs.c_str(), false},
      {5000, theirs.c_str(), false},  // the same reason, shown already
      {5100, "Your opponent is playing another game.", true},
      {6000, "Your game files (the ROM) aren't the same as your opponent's.", false},
      {7200, "Your game files (the ROM) aren't the same as your opponent's.", true},
  };
  // With 2 s between tellings: 5100 is 4.1 s after the one at 1000 and has a new reason, so it is
  // told. 6000 is 0.9 s after that and is held back although its reason is new. 7200 is 2.1 s
  // after it and is told.
  for (const auto& c : cases) {
    // Emptied for each case, so that the count below is of this call's notices alone.
    o.notices.clear();
    o.now_ms = c.at;
    o.turned_away(c.text);
    ASSERT_EQ(o.notices.size(), c.told ? 1u : 0u) << c.at;
    if (c.told) {
      EXPECT_EQ(o.notices.front().kind, Online::notice_failure);
      EXPECT_EQ(o.search_line.en(), o.notices.front().text.en());
    }
  }
  EXPECT_EQ(o.mode, 1) << "still hosting";
  o.now_ms = 1000;
  o.search_line = tr::line();
  // The clock goes back to 1000 here, before the last telling. A last time far in the past keeps
  // the 2 s gap from silencing the call, and the emptied search line makes sure that its text
  // comes from this call.
  o.turned_away_ms = -1e18;
  // The two versions differ only by "+random", so the advice is about the fighter setting and not
  // about getting the same version.
  o.turned_away(theirs);
  EXPECT_EQ(
      o.search_line.en(),
      "A player couldn't join: Your opponent has a random fighter (Online > Settings > Your fighter): pick Random "
      "or Seed there too to play them, or ask them to pick Normal.");
}

TEST(OnlinePoll, ADirectGuestToALocalAddressHearsSo) {
  online_board b;
  Online& o = *b.online;
  zknet::Session& s = b.fake_session(false);
  s.end = zknet::Session::handshake_timeout;
  o.mode = 2;
  o.join_address = "192.168.1.20";
  stderr_of([&] { o.session_ended({3, "Couldn't reach the host."}); });
  ASSERT_EQ(o.notices.size(), 1u);
  EXPECT_EQ(o.failure.id, tr::LOCAL_ADDRESS_FAIL.id);
  EXPECT_TRUE(has(o.failure.en(), "Couldn't reach the host. 192.168.1.20 is a local address")) << o.failure.en();
  EXPECT_EQ(o.failed_phase, 6);
}

// A quick-match guest whose connection fails tries the same pairing twice
// more without a word; the third failure is told.
TEST(OnlinePoll, QuickMatchGuestRetriesSilently) {
  online_board b;
  Online& o = *b.online;
  o.room_link = std::make_unique<zknet::RoomLink>();
  o.via_lobby = o.quick_match = true;
  // One board for all three failures, since the count of tries lives in the controller and not in
  // the session: the first two lead back to phase 5, the third to mode 0 and a notice.
  for (int attempt = 0; attempt < 3; ++attempt) {
    zknet::Session& s = b.fake_session(false);
    s.end = zknet::Session::handshake_timeout;
    // The failure before has put the phase back to searching, so each turn has to set the
    // connecting state again.
    o.mode = 2;
    o.phase = 6;
    stderr_of([&] { o.session_ended({3, "No answer."}); });
    if (attempt < 2) {
      EXPECT_TRUE(o.notices.empty()) << attempt;
      EXPECT_EQ(o.phase, 5) << "searching again";
      EXPECT_EQ(o.mode, 2);
    }
  }
  ASSERT_EQ(o.notices.size(), 1u);
  EXPECT_EQ(o.failure.id, tr::COULDNT_CONNECT_TO.id);
  EXPECT_EQ(o.mode, 0);
}

// The limit is 150 ms and a ping equal to it passes. With 30 samples 151.2 is judged at once, with
// 10 samples it is still open after 5 s and judged at 10 s by what there is. 40 ms with just 3
// samples begins the match once the time is up.
TEST(OnlinePoll, PingCheckOfAQuickMatch) {
  const struct {
    double ping;
    uint64_t samples;
    double since;
    int mode_after;  // 3 begun, 2 searching again, -1 still checking
  } cases[] = {{150.0, 30, 0, 3}, {151.2, 30, 0, 2}, {151.2, 10, 5000, -1}, {151.2, 10, 10000, 2}, {40, 3, 10001, 3}};
  for (const auto& c : cases) {
    online_board b;
    Online& o = *b.online;
    o.room_link = std::make_unique<zknet::RoomLink>();
    o.via_lobby = o.quick_match = true;
    o.settings.online_max_ping = 150;
    o.code = "KXQ4M7";
    zknet::Session& s = b.fake_session(true);
    s.state = zknet::Session::running;
    s.stats.ping_ms = c.ping;
    s.stats.pings = c.samples;
    s.peer_name = "FAR";
    o.mode = 1;
    o.ping_check = true;
    // The check began at 1000, so c.since is the time it has been going on.
    o.ping_check_ms = 1000;
    o.ping_check_name = "FAR";
    o.now_ms = 1000 + c.since;
    const std::string log = stderr_of([&] { o.ping_check_step(); });
    if (c.mode_after < 0) {
      EXPECT_TRUE(o.ping_check) << c.ping;
      continue;
    }
    EXPECT_FALSE(o.ping_check);
    EXPECT_EQ(o.mode, c.mode_after) << c.ping << " " << log;
    if (c.mode_after == 2) {
      EXPECT_TRUE(has(log, "online: the ping to FAR 151 ms, over the 150 ms allowed")) << log;
      // The room is remembered by its code, so that the new search can pass over the opponent just
      // found too far away. This side was hosting (mode 1) and now looks again as mode 2.
      ASSERT_EQ(o.avoid.size(), 1u);
      EXPECT_EQ(o.avoid[0].code, "KXQ4M7");
      EXPECT_EQ(o.search_line.id, tr::TOO_FAR_FOR_YOU.id);
      EXPECT_EQ(o.phase, 5);
    }
  }
}

TEST(OnlinePoll, StatisticsLinesEveryTenSeconds) {
  online_board b;
  Online& o = *b.online;
  zknet::Session& s = b.fake_session(true);
  o.mode = 3;
  o.stats_ms = 1000;
  // 9,999 ms after stats_ms, one short of the 10 s.
  o.now_ms = 10999;
  EXPECT_EQ(stderr_of([&] { o.stats_lines(); }), "") << "not 10 s yet";
  o.now_ms = 11000;
  s.frames = 575;
  s.stats.ping_ms = 31.6;
  s.stats.rollbacks = 4;
  // 10 frames run again over 4 rollbacks give the line's 2.5 on average. The step time below is
  // (100 + 400) ms over 500 frames, 1.00 ms, and the ping of 31.6 is shown as 32.
  s.stats.resimulated = 10;
  s.stats.max_rollback_1s = 3;
  s.stats.held_back = 2;
  s.stats.sync_waits = 5;
  s.stats.ahead_frames = 0.3;
  s.stats.frames_run = 500;
  s.stats.save_ms = 100;
  s.stats.advance_ms = 400;
  const std::string log = stderr_of([&] { o.stats_lines(); });
  EXPECT_TRUE(has(log,
                  "online: frame 575, ping 32 ms, delay 2, 4 rollbacks (2.5 frames on average, 3 the most in the "
                  "last second), 2 stalls for the other side, 5 waits to keep in time, 0.3 frames ahead\n"))
      << log;
  EXPECT_TRUE(has(log, "online: a frame's step 1.00 ms on average")) << log;
  EXPECT_EQ(o.stats_ms, 11000);
  // The totals as they stood at this line. The next line tells the difference from them, so with
  // nothing new it must say 0 rollbacks and 0.0 frames, and leave out the step time, where no
  // frames would mean a division by zero.
  EXPECT_EQ(o.stats_base.rollbacks, 4u);
  o.now_ms = 21000;
  const std::string next = stderr_of([&] { o.stats_lines(); });
  EXPECT_TRUE(has(next, "0 rollbacks (0.0 frames on average")) << "counts since the last line: " << next;
  EXPECT_FALSE(has(next, "a frame's step")) << "no frames stepped since";
}

// Two controllers play over a wire that makes each guess the other's inputs,
// on a game whose sound follows the players' buttons: the poll's sound line
// tells, ten seconds by ten seconds, what the adapters counted, and says
// nothing once the players are still.
TEST(OnlinePoll, TheSoundLineTellsTheGuessedSound) {
  online_board ann("ANN", true), ben("BEN", true);
  Online& h = *ann.online;
  Online& g = *ben.online;
  // Player 1's first button sounds a note, its second sends a program
  // change; player 2's on another channel.
  for (Online* o : {&h, &g}) {
    zk2net::Adapter& a = o->game;
    // Takes the place of the board's usual frame, so that the sound depends on the inputs alone. A
    // wrong guess of the other player's buttons then makes wrong sound, which is what the counters
    // are about.
    a.on_run_frame = [&a](bool) {
      a.board.run_frame();
      a.board.samples.clear();
      for (int p = 0; p < 2; ++p) {
        const uint8_t in = a.board.player_in[p];  // active low
        const uint8_t ch = uint8_t(p + 1);
        // MIDI bytes: a note on (status, note, velocity), then a program change (status, program).
        // For player 1 they are 91 30 40 and C1 07 in hex, for player 2 the statuses are 92 and
        // C2.
        const uint8_t sent[5] = {uint8_t(0x90 | ch), 0x30, 0x40, uint8_t(0xC0 | ch), 0x07};
        // A cleared bit is a pressed button, the reverse of the words handed to step below, where
        // a set bit is a press.
        if (!(in & 1))
          for (int i = 0; i < 3; ++i) a.board.uart_tap(sent[i]);
        if (!(in & 2))
          for (int i = 3; i < 5; ++i) a.board.uart_tap(sent[i]);
      }
    };
    o->use_terms("");
  }
  zknet::SimWire wire({90, 25, 0.05}, {40, 25, 0.05}, 11);
  // The two sessions are put together by hand, with no address or lobby. The host's flags are set
  // first, and its start blob goes in with its session; the guest passes an empty one.
  h.hosting = h.game.is_host = true;
  h.mode = 1;
  h.new_session(wire.a(), true, h.game.host_blob(0), h.config(h.settings));
  g.mode = 2;
  g.new_session(wire.b(), false, {}, g.config(g.settings));
  // A fixed input delay: the automatic one follows the measured cost of a
  // frame, which the machine's load would decide.
  h.auto_delay = g.auto_delay = false;
  // Each player: music for 10 frames, then notes for 6, every 40 frames,
  // the two half a turn apart; still from frame 900.
  const auto word = [](int who, uint32_t n) -> uint16_t {
    // For player 1, n = 0 to 9 gives 2 (music), 10 to 15 gives 1 (notes) and 16 to 39 nothing.
    // Player 2 is 20 frames off: n = 0 falls at 20, still, and its music begins at n = 20.
    const uint32_t at = (n + (who == 0 ? 0 : 20)) % 40;
    if (n >= 900) return 0;
    return uint16_t((at < 10 ? 2 : 0) | (at >= 10 && at < 16 ? 1 : 0));
  };
  uint32_t n = 0;
  const std::string log = stderr_of([&] {
    double t = 1000, next = t;
    // t is made-up time, 1 ms a turn. 1800 frames need about 31 s of it, so the limit of 90000
    // leaves plenty for the handshake, and a session that ends stops the loop instead of hanging
    // it.
    while (t < 90000 && n < 1800 && h.session && g.session) {
      t += 1;
      wire.now = t;
      h.poll(t);
      g.poll(t);
      if (h.mode == 3 && g.mode == 3 && t >= next) {
        next += 17.384;
        h.step(word(0, n));
        g.step(word(1, n));
        // Counts the turns in which both sides were stepped. It goes up whatever a step did, so
        // both players' words keep to the same n.
        ++n;
      }
    }
  });
  ASSERT_EQ(n, 1800u) << log.substr(0, 4000);
  // Without a good number of wrong guesses the sound counters would have little to count and the
  // sums below would prove nothing.
  ASSERT_GT(h.session->stats.rollbacks + g.session->stats.rollbacks, 40u);

  // The lines' counts add up to what both adapters counted.
  uint64_t late = 0, unmade = 0, held = 0, behind = 0;
  unsigned ahead = 0, lines = 0;
  const std::string mark = "online: the sound: ";
  size_t last = 0;
  for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
    unsigned long long l = 0, u = 0, m = 0, b = 0;
    unsigned a = 0;
    // The format repeats the log's sentence, so a change of its wording has to be made here as
    // well.
    ASSERT_EQ(std::sscanf(log.c_str() + at,
                          "online: the sound: %llu effects sent late (their frame's guess hadn't them), %llu a "
                          "guess's never made (heard), music held for its frame's inputs in %llu frames (%u frames "
                          "ahead at most this match), %llu frames' effects behind it\n",
                          &l, &u, &m, &a, &b),
              5)
        << log.substr(at, 300);
    // Four of the figures are counts since the line before and are added up, over both players'
    // lines mixed in one log. The frames ahead are the most of the whole match, so the largest is
    // taken.
    late += l, unmade += u, held += m, behind += b, ahead = std::max(ahead, a);
    ++lines;
    last = at;
  }
  EXPECT_GE(lines, 2u) << log.substr(0, 4000);
  // The sums can match because the players are still from frame 900: the other 900 frames last
  // about 15.6 s, longer than the 10 s between lines, so the last counts get their line before the
  // loop ends.
  EXPECT_EQ(late, h.game.sound_late + g.game.sound_late);
  EXPECT_EQ(unmade, h.game.sound_unmade + g.game.sound_unmade);
  EXPECT_EQ(held, h.game.music_held + g.game.music_held);
  EXPECT_EQ(behind, h.game.effects_behind + g.game.effects_behind);
  EXPECT_EQ(ahead, std::max(h.game.music_ahead_most, g.game.music_ahead_most));
  // Checked for each player, as sums that agree at zero would say nothing.
  for (const Online* o : {&h, &g}) {
    EXPECT_GT(o->game.sound_late, 0u);
    EXPECT_GT(o->game.sound_unmade, 0u);
    EXPECT_GT(o->game.music_held, 0u);
    EXPECT_GT(o->game.effects_behind, 0u);
  }
  // The players still: the lines of the last ten seconds say nothing of the sound.
  const std::string after = log.substr(last);
  size_t frame_lines = 0;
  for (size_t at = after.find("online: frame "); at != std::string::npos; at = after.find("online: frame ", at + 1))
    ++frame_lines;
  EXPECT_GE(frame_lines, 2u) << after;
  // Out of a running match no frame is a guess.
  EXPECT_EQ(h.game.remote_frames(), uint32_t(h.session->remote_inputs.size()));
  h.session->quit(0);
  // The largest 32-bit number, so that no frame number lies beyond the inputs that are in. While
  // the match runs it is the count of the other side's inputs received.
  EXPECT_EQ(h.game.remote_frames(), 0xFFFFFFFFu);
}

TEST(OnlinePoll, AutomaticDelayIsToldOnceThenOnChanges) {
  online_board b;
  Online& o = *b.online;
  zknet::Session& s = b.fake_session(true);
  o.mode = 3;
  o.auto_delay = true;
  s.frames = 200;
  s.stats.ping_ms = 20;
  s.config.delay = 1;
  std::string log = stderr_of([&] { o.auto_delay_step(); });
  EXPECT_TRUE(has(log, "online: Auto input delay ")) << log;
  EXPECT_TRUE(o.auto_delay_logged);
  EXPECT_LE(s.wanted_room, 30);
  // The same session with nothing changed in between: the first call has told the estimate, and a
  // repeat of it must stay silent.
  log = stderr_of([&] { o.auto_delay_step(); });
  EXPECT_EQ(log, "") << "an unchanged estimate says nothing";
}

TEST(OnlineStatus, LinesByPhaseAndMode) {
  online_board b;
  Online& o = *b.online;
  EXPECT_EQ(o.status(), "");
  o.via_lobby = true;
  o.code = "KXQ4M7";
  const struct {
    int phase;
    bool quick;
    int players;
    const char* text;
  } cases[] = {{1, false, 0, "Getting ready..."},
               {2, false, 0, "Opening a room..."},
               {3, false, 0, "Send it to your opponent: they choose Online > Enter code and type it"},
               {3, true, 0, "Connecting to your opponent..."},
               {4, false, 0, "Finding room KXQ-4M7..."},
               {5, true, 0, "Looking for an opponent near you..."},
               {5, true, 3, "Looking for an opponent near you (2 more searching)..."},
               {6, false, 0, "Connecting to the other player..."}};
  // players counts this side too, so 3 reads "2 more searching", and 0 leaves the brackets out.
  // The same phase can read differently in a quick match, as phase 3 shows. The code KXQ4M7 is
  // shown as KXQ-4M7.
  for (const auto& c : cases) {
    o.phase = c.phase;
    o.quick_match = c.quick;
    o.players = c.players;
    EXPECT_EQ(o.status(), c.text) << c.phase;
  }
  o.phase = 4;
  // A place in the line takes over the text of phase 4. It stays set below, where phase 5 must
  // take no notice of it.
  o.line_place = 2;
  o.line_length = 5;
  EXPECT_EQ(o.status(), "In line for room KXQ-4M7: 2 of 5. You play the host when it's your turn.");
  o.phase = 5;
  o.search_line = tr::line(tr::LOBBY_TROUBLE);
  EXPECT_EQ(o.status(), "Having trouble reaching the online service: still trying...");
  // The ping check comes before the phase and the search line, both still set here.
  o.ping_check = true;
  o.peer_name = "zed";
  EXPECT_EQ(o.status(), "Connected to ZED: checking the ping...");

  // The lobby's state is cleared so that the lines of a direct host can show; they depend on the
  // mode and the session.
  o.via_lobby = o.ping_check = false;
  o.phase = 0;
  o.peer_name.clear();
  b.fake_session(true);
  o.mode = 1;
  o.search_line = tr::line();
  EXPECT_EQ(o.status(), "Waiting for a player to join...");
  o.search_line = tr::line(tr::PLAYER_COULDNT_JOIN, {{"why", tr::line(tr::NEVER_REACHED)}});
  EXPECT_EQ(o.status(), o.search_line.str()) << "why the last guest was turned away";
  // Someone joining now matters more than why the last one failed, so the name wins over the
  // search line that is still set.
  o.session->peer_name = "ZED";
  EXPECT_EQ(o.status(), "ZED is joining...");
  o.mode = 3;
  EXPECT_EQ(o.status(), "Playing ZED");
}

TEST(OnlineStatus, NetPanelCellsAndQuality) {
  online_board b;
  Online& o = *b.online;
  game_menu::net_cells cells;
  EXPECT_FALSE(o.connection(cells, false)) << "no match";
  zknet::Session& s = b.fake_session(true);
  o.mode = 1;
  EXPECT_FALSE(o.connection(cells, false)) << "hosting, waiting";
  o.mode = 3;
  s.peer_name = "ZED";
  // Delay and rollback weigh alike here: 2 and 1 are good (0), 8 and 2 as well as 2 and 8 are
  // middling (1), a delay of 11 is poor (2) with no rollback at all. An interrupted session is
  // poor whatever its numbers.
  const struct {
    int delay, rollback;
    bool interrupted;
    int quality;
  } cases[] = {{2, 1, false, 0}, {8, 2, false, 1}, {2, 8, false, 1}, {11, 0, false, 2}, {1, 1, true, 2}};
  for (const auto& c : cases) {
    s.config.delay = c.delay;
    s.stats.last_rollback = c.rollback;
    o.session_interrupted = c.interrupted;
    ASSERT_TRUE(o.connection(cells, true));
    EXPECT_EQ(cells.quality, c.quality) << c.delay << " " << c.rollback;
    EXPECT_EQ(cells.name, "ZED");
    EXPECT_TRUE(cells.details);
    EXPECT_EQ(cells.watchers, -1) << "no watch code";
  }
  s.stats.ping_ms = 42.5;
  o.connection(cells, false);
  EXPECT_EQ(cells.ping, 43);
  EXPECT_FALSE(cells.details);
  // With a watch code the cell changes from -1, nothing to show, to a real count, which is 0 until
  // one arrives.
  o.wid = "QX7KMP";
  o.hosting = false;
  o.connection(cells, false);
  EXPECT_EQ(cells.watchers, 0) << "a guest before any count";
}

// One long hold (the other side silent, this one held back) turns the
// panel poor while it lasts, not only once a frame runs again.
TEST(OnlineStatus, AHoldInProgressCountsOnTheMeter) {
  online_board b;
  Online& o = *b.online;
  zknet::Session& s = b.fake_session(true);
  o.mode = 3;
  s.state = zknet::Session::running;
  s.frames = uint32_t(s.config.max_rollback);  // no word of the peer's: held back from here
  EXPECT_FALSE(s.step(0));
  EXPECT_EQ(s.stats.held_back, 1u);
  double now = zknet::steady_ms();  // the hold began before this
  // The meter's clock is the test's own, so 1.5 s can pass without a sleep. It starts from the
  // real steady time because the session timed the start of its hold by itself.
  o.held_clock = [&now] { return now; };
  game_menu::net_cells cells;
  ASSERT_TRUE(o.connection(cells, false));
  EXPECT_EQ(cells.quality, 0) << "the first call only samples";
  now += 1500;
  EXPECT_FALSE(s.step(0)) << "still held";
  ASSERT_TRUE(o.connection(cells, false));
  EXPECT_EQ(cells.quality, 2) << "held back all the last 1.5 s";
  // The session adds a hold's time when the hold ends, so this is still 0. The meter has to count
  // the hold in progress itself or it would show a good connection during the silence.
  EXPECT_EQ(s.stats.held_ms, 0) << "the hold hasn't ended";
}

// The drop link loses every datagram both ways inside its window, and only
// there; what arrives meanwhile is gone, not late.
TEST(OnlineDirect, TheDropLinksWindow) {
  // Keeps what is sent and hands out what the test puts in, so that a datagram lost in the drop
  // link can be told from one passed on.
  struct queue_link : zknet::Link {
    std::vector<std::vector<uint8_t>> in, out;
    void send(const uint8_t* d, size_t n) override { out.emplace_back(d, d + n); }
    bool recv(std::vector<uint8_t>& o) override {
      if (in.empty()) return false;
      o = in.front();
      in.erase(in.begin());
      return true;
    }
    void lock() override {}
  } inner;
  // The window takes in its start and not its end: 999 passes, 1000 and 3999 are lost, 4000 passes
  // again. That makes 1 datagram out after the first three and 2 after the fourth.
  DropLink drop(inner, 1000, 4000);
  double now = 999;
  drop.clock = [&] { return now; };
  const uint8_t d[1] = {7};
  drop.send(d, 1);
  now = 1000;
  drop.send(d, 1);
  now = 3999;
  drop.send(d, 1);
  EXPECT_EQ(inner.out.size(), 1u);
  inner.in = {{1}, {2}};
  std::vector<uint8_t> got;
  // recv must read and throw away both waiting datagrams and still say there is nothing. Left in
  // the queue, they would turn up after 4000 as late packets.
  EXPECT_FALSE(drop.recv(got)) << "emptied inside the window";
  EXPECT_TRUE(inner.in.empty());
  now = 4000;
  drop.send(d, 1);
  EXPECT_EQ(inner.out.size(), 2u);
  inner.in = {{3}};
  ASSERT_TRUE(drop.recv(got));
  EXPECT_EQ(got, std::vector<uint8_t>{3});
}

// ZK2_TEST_NET_DROP=from,length,sessions: the first sessions of the process
// get a window each, with a line in the log; later ones none.
TEST(OnlineDirect, DroppedPacketsOfTheFirstSessions) {
  setenv("ZK2_TEST_NET_DROP", "5,3,2", 1);
  online_board b;
  Online& o = *b.online;
  null_link base;
  std::string log;
  // The first two sessions get a link put around base, the third gets base itself, and the
  // controller must let go of the drop link it made for the second.
  for (int i = 0; i < 3; ++i) {
    zknet::Link* l = nullptr;
    log += stderr_of([&] { l = o.lagged(base); });
    EXPECT_EQ(l == &base, i == 2) << i;
    EXPECT_EQ(bool(o.drop_link), i < 2) << i;
  }
  // Taken away again so that sessions of later tests in this process don't lose packets.
  unsetenv("ZK2_TEST_NET_DROP");
  size_t lines = 0;
  for (size_t at = 0; (at = log.find("online: (test) this session's packets dropped from 5 s for 3 s, each way\n",
                                     at)) != std::string::npos;
       ++at)
    ++lines;
  EXPECT_EQ(lines, 2u) << log;
}

// With no room left for a thread's stack, every background start fails
// with a line and leaves nothing counted: a goodbye (flush does not wait for
// it), a plain request (answered at once with the reason) and a quick
// match's gather job, whose failure the next poll reports.
TEST(OnlineLifecycle, AThreadThatCannotStart) {
  online_board b;
  Online& o = *b.online;
  OnlineSettings s = o.settings;
  s.online_lobby = "http://127.0.0.1:9";
  const std::string log_path = b.tmp / "child.log";
  // The limit on memory is put on a child, so the tests that follow keep theirs. The number
  // returned names the check that failed, 13 for the plain request for example, and child_cannot
  // means that the machine couldn't set up the case.
  const int code = in_child([&] {
    if (!std::freopen(log_path.c_str(), "w", stderr)) return 10;
    // No buffering, so that what was logged is in the file however the child ends.
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    // The address space as it is plus 2 MiB: room for small allocations,
    // none for a thread's stack (8 MiB).
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      // The first number in statm is the size of the whole address space in pages, the same thing
      // that RLIMIT_AS limits.
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    if (pages <= 0) return child_cannot;
    // With 25,600 pages of 4,096 bytes, for example, the process has 100 MiB and the limit becomes
    // 102 MiB.
    const rlim_t room = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (2u << 20);
    const rlimit lim{room, room};
    if (setrlimit(RLIMIT_AS, &lim) != 0) return child_cannot;
    std::atomic<bool> ran{false};
    // Tries the limit out first: if a thread still starts, the checks below would prove nothing.
    if (online_detail::detach("a probe", [&ran] { ran = true; })) return child_cannot;  // a stack was at hand
    online_detail::goodbye("http://127.0.0.1:9/v1/random/leave", "{}");
    // The goodbye is counted before its thread exists, or may be, so a failed start has to leave
    // the count at zero again.
    if (online_detail::pending_goodbyes.load() != 0) return 12;
    std::shared_ptr<Online::Fetch> f = Online::fetch("GET", "http://127.0.0.1:9/v1/online", "", 1000, 65536);
    // The caller still gets a Fetch, already done, with status 0 and an error. One never marked
    // done would keep its caller waiting.
    if (!f->done.load() || f->reply.status != 0 || f->reply.error.empty()) return 13;
    tr::line why;
    // The search counts as begun although its job couldn't start. The job is marked done at once,
    // and the poll below turns it into mode 0 and a failure notice.
    if (!o.find_random(s, why)) return 11;
    if (!o.job || !o.job->done.load()) return 14;
    o.poll(100);
    if (o.mode != 0) return 15;
    bool failed = false;
    for (const Online::Notice& n : o.notices) failed = failed || n.kind == Online::notice_failure;
    if (!failed) return 16;
    if (online_detail::detached_running.load() != 0) return 17;
    return 0;
  });
  // Comes before the check of the code, since child_cannot is a reason to skip and not a failure.
  ZK_SKIP_WITHOUT(code != child_cannot, "an address-space limit that stops a thread from starting");
  const std::string log = get_file(log_path);
  EXPECT_EQ(code, 0) << log;
  EXPECT_TRUE(has(log, "online: couldn't start a thread for a goodbye to the lobby (")) << log;
  EXPECT_TRUE(has(log, "online: couldn't start a thread for a lobby request (")) << log;
}
