// Watching, the lobby's lists and the host's feed, with the lobby's answers
// put into the controller's records as its threads would (requests still go
// out to a closed port on 127.0.0.1 and fail there).
#include <gtest/gtest.h>

#include "online/online_detail.h"
#include "online_fixture.h"
#include "online_fuzz.h"

namespace {

// Plain http passes here because the address is this machine's own; the same scheme with
// lobby.example is refused as LOBBY_NOT_HTTPS.
const char* closed_lobby = "http://127.0.0.1:9";

// Settings whose lobby is a closed port on this machine.
OnlineSettings closed_settings() {
  OnlineSettings s;
  s.online_lobby = closed_lobby;
  return s;
}

using online_fuzz::answer;

}  // namespace

TEST(OnlineWatch, StartsAndRefusals) {
  online_board b;
  Online& o = *b.online;
  OnlineSettings s;
  tr::line why;
  // The lambda holds s and why by reference, so each call leaves its lobby behind in s. That is
  // why online_lobby is set again before the watch that must be accepted.
  const auto refused = [&](const char* code, const char* lobby, tr::text t) {
    s.online_lobby = lobby;
    EXPECT_FALSE(o.watch(s, code, why)) << code << " " << lobby;
    EXPECT_EQ(why.id, t.id) << code << " " << lobby;
  };
  // Without its dash this code has five characters, one short of the accepted QX7-KMP. The lobby
  // is a good one, so only the code can be the reason.
  refused("QX7-KM", closed_lobby, tr::WATCH_CODE_BAD);
  refused("qx7-kmp", "http://lobby.example", tr::LOBBY_NOT_HTTPS);
  EXPECT_EQ(o.mode, 0);
  s.online_lobby = closed_lobby;
  // Typed in lower case with a dash, the code comes back from watch_code() as QX7-KMP, while
  // last_wid in the next test holds the plain QX7KMP.
  const std::string log = stderr_of([&] { EXPECT_TRUE(o.watch(s, "qx7-kmp", why)) << why.en(); });
  EXPECT_EQ(o.mode, 4);
  EXPECT_EQ(o.kind, 6);
  EXPECT_EQ(o.watch_code(), "QX7-KMP");
  EXPECT_EQ(o.watcher_id.size(), 16u);
  EXPECT_EQ(o.next_seen_ms, -1e18) << "the first seen request at once";
  EXPECT_TRUE(has(log, "online: watching QX7-KMP\n")) << log;
  EXPECT_EQ(o.watch_status(), "Looking for the match QX7-KMP...");
  // An empty game name is enough for a refusal although code and lobby are both good, so the
  // reason is ONLINE_NOT_READY.
  o.me.game.clear();
  refused("QX7KMP", closed_lobby, tr::ONLINE_NOT_READY);
  EXPECT_EQ(o.mode, 4) << "a refusal leaves the watch running";
}

TEST(OnlineWatch, TheLobbysSeenAnswers) {
  // The status alone doesn't decide. A 404 with the error "bad" ends even a watch whose match is
  // named; a bare 404 ends it only before a match is named. The two 429 rows differ by their error
  // text alone, and a 500 is passed over.
  const struct {
    int status;
    const char* body;
    bool named;  // a match already named
    int notice;  // -1 none
    int text;    // the reason's id
  } cases[] = {
      {503, "{\"error\":\"off\"}", false, 2, tr::WATCH_OFF.id},
      {404, "{\"error\":\"bad\"}", true, 2, tr::WATCH_OFF.id},
      {404, "{}", false, 2, tr::WATCH_NOTHING.id},
      {404, "{}", true, -1, 0},
      {429, "{\"error\":\"full\"}", false, 2, tr::WATCH_FULL.id},
      {429, "{\"error\":\"busy\"}", false, 2, tr::WATCH_BUSY.id},
      {500, "oops", false, -1, 0},
  };
  for (const auto& c : cases) {
    online_board b;
    Online& o = *b.online;
    OnlineSettings s = closed_settings();
    tr::line why;
    ASSERT_TRUE(o.watch(s, "QX7KMP", why));
    // Setting the id by hand replaces an earlier answer that named a match; it is all that
    // separates the two rows with a bare 404.
    if (c.named) o.watched_match = 7;
    o.seen_fetch = answer(c.status, c.body);
    o.now_ms = 100;
    stderr_of([&] { o.watch_poll(); });
    if (c.notice < 0) {
      EXPECT_TRUE(o.notices.empty()) << c.status << " " << c.body;
      EXPECT_EQ(o.mode, 4);
      continue;
    }
    // An ASSERT, because the lines below index the first notice.
    ASSERT_EQ(o.notices.size(), 1u) << c.status << " " << c.body;
    EXPECT_EQ(o.notices[0].kind, c.notice);
    EXPECT_EQ(o.notices[0].text.id, c.text) << c.status << " " << c.body;
    EXPECT_EQ(o.failure.id, c.text);
    // The failure takes mode back to 0 but leaves kind at 6 and the code in last_wid, which is
    // what a second try needs.
    EXPECT_EQ(o.mode, 0);
    EXPECT_EQ(o.kind, 6);
    EXPECT_EQ(o.last_wid, "QX7KMP") << "try again watches the same code";
  }
}

// The lobby names the code's match: a replay is made for it, the pair's
// next match later switches it; poll_ms and live follow the answers.
TEST(OnlineWatch, NamedMatchesAndTheirReplays) {
  online_board b;
  Online& o = *b.online;
  OnlineSettings s = closed_settings();
  tr::line why;
  ASSERT_TRUE(o.watch(s, "QX7KMP", why));
  o.now_ms = 1000;
  // The id is 16 hex digits, here 0xAB. The poll_ms of 100 comes in the very answer that first
  // names the match, before there is a replay to take it, so poll_min is expected at 1000.
  o.seen_fetch = answer(200, "{\"match\":\"00000000000000ab\",\"watchers\":3,\"random\":true,\"poll_ms\":100}");
  EXPECT_EQ(stderr_of([&] { o.watch_poll(); }).find("their next match"), std::string::npos) << "silent";
  // An ASSERT, since spectator is dereferenced from here on.
  ASSERT_TRUE(o.spectator);
  EXPECT_EQ(o.watched_match, 0xABu);
  EXPECT_EQ(o.watcher_count, 3);
  EXPECT_TRUE(o.random_pair);
  EXPECT_EQ(o.spectator->poll_min, 1000) << "poll_ms without a replay is ignored";
  EXPECT_EQ(o.watch_step(), 1);
  // With a replay in place poll_ms is taken, but capped: 20000 becomes 10000.
  o.seen_fetch = answer(200, "{\"match\":\"00000000000000ab\",\"poll_ms\":20000,\"live\":1}");
  o.watch_poll();
  EXPECT_EQ(o.spectator->poll_min, 10000);
  EXPECT_TRUE(o.live) << "a live that isn't a bool counts as true";
  o.seen_fetch = answer(200, "{\"match\":\"00000000000000c\"}");
  o.watch_poll();
  EXPECT_EQ(o.lobby_match, 0xABu) << "15 characters change nothing";
  // Frames still come: the switch waits for 3 s without them.
  o.seen_fetch = answer(200, "{\"match\":\"00000000000000cd\"}");
  // A replay in the playing state holds the switch back: the lobby has already named 0xCD, yet
  // watched_match must stay 0xAB on this poll.
  o.spectator->state = zknet::watch::Spectator::playing;
  o.watch_poll();
  EXPECT_EQ(o.watched_match, 0xABu);
  // The clock moves to 11001 ms, 10001 ms after the poll that made the replay, and no frame came
  // in between. No new answer is put in either, so the switch to 0xCD has to come from the id kept
  // from the poll before.
  o.now_ms = 1000 + 10001;
  const std::string log = stderr_of([&] { o.watch_poll(); });
  EXPECT_EQ(o.watched_match, 0xCDu);
  EXPECT_TRUE(has(log, "online: watching QX7-KMP: their next match (no more frames of the last)\n")) << log;
}

TEST(OnlineWatch, QueriesOfAReplay) {
  online_board b;
  Online& o = *b.online;
  // Mode and replay are set by hand, without watch(): the queries below work from these fields and
  // need no lobby.
  o.mode = 4;
  o.spectator = std::make_unique<zknet::watch::Spectator>();
  zknet::watch::Spectator& sp = *o.spectator;
  using S = zknet::watch::Spectator;
  // Progress is next as a percentage of live: 50 of 200 gives 25, with 200 - 50 = 150 frames
  // behind. With live at 0 there is nothing to divide by and both are 0.
  const struct {
    int32_t state;
    // Both are unsigned, so a replay ahead of live needs care: 200 - 250 would wrap to 4294967246.
    // The row with 250 of 200 expects 0 behind and progress held at 100.
    uint32_t next, live;
    const char* status;
    int progress;
    uint32_t behind;
  } cases[] = {
      {S::loaded, 0, 0, "Getting the match's start...", 0, 0},
      {S::catching_up, 50, 0, "Getting the match's start...", 0, 0},
      {S::catching_up, 50, 200, "Catching up... 25%", 25, 150},
      {S::catching_up, 250, 200, "Catching up... 100%", 100, 0},
      {S::stalled, 10, 20, "Waiting for the players' next frames...", 50, 10},
      {S::playing, 10, 20, "Watching", 50, 10},
      {S::over, 10, 20, "The match is over: waiting for their next one...", 50, 10},
  };
  for (const auto& c : cases) {
    sp.state = c.state;
    sp.next = c.next;
    sp.live = c.live;
    EXPECT_EQ(o.watch_status(), c.status) << c.state;
    EXPECT_EQ(o.watch_progress(), c.progress);
    EXPECT_EQ(o.watch_behind(), c.behind);
  }
  sp.state = S::playing;
  // With the last frame at 0 ms, the two clock values put the limit about a second past the
  // replay's buffer: buffer + 1001 has ended, buffer + 999 has not.
  o.lobby_done = true;
  o.received_ms = 0;
  o.now_ms = sp.buffer + 1001;
  EXPECT_TRUE(o.watch_ended()) << "no frame for longer than the lag after the lobby had no more";
  // Turning the clock back gives false again, so the result is worked out anew at each call and
  // isn't remembered.
  o.now_ms = sp.buffer + 999;
  EXPECT_FALSE(o.watch_ended());
}

// A late watcher asks for a snapshot well past its frame, waits while one is
// made, and otherwise replays from the start.
TEST(OnlineWatch, SnapshotQuestions) {
  // The replay stands at frame 50. A snapshot at 600, 550 frames on, isn't worth taking (state 3),
  // while one at 700, 650 frames on, is: state 4 while it is pending, state 2 once it is ready. An
  // answer that isn't JSON counts as no snapshot.
  const struct {
    const char* body;
    int state_after;
    const char* said;
  } cases[] = {
      {"{\"frame\":600,\"pending\":false}", 3, "online: watching: no snapshot needed: the match from its start\n"},
      {"{\"frame\":700,\"pending\":true}", 4, ""},
      {"{\"frame\":700,\"pending\":false}", 2, ""},
      {"not json", 3, "online: watching: no snapshot (the lobby has none): the match from its start\n"},
  };
  for (const auto& c : cases) {
    online_board b;
    Online& o = *b.online;
    o.mode = 4;
    o.lobby = closed_lobby;
    o.wid = "QX7KMP";
    o.spectator = std::make_unique<zknet::watch::Spectator>();
    o.spectator->state = zknet::watch::Spectator::loaded;
    o.spectator->next = 50;
    // This flag is what lets snap_poll() ask at all; the block after the loop leaves it unset and
    // goes straight to state 3.
    o.watched_meta.snap = true;
    o.now_ms = 1000;
    // Two polls are needed: the first sends the question and sets state 1, the second reads the
    // answer put in snap_fetch in between.
    o.snap_poll();
    ASSERT_EQ(o.snap_state, 1) << "asked";
    o.snap_fetch = answer(200, c.body);
    const std::string log = stderr_of([&] { o.snap_poll(); });
    EXPECT_EQ(o.snap_state, c.state_after) << c.body;
    // An empty text means the log isn't checked for that row, not that it must be empty.
    if (*c.said) {
      EXPECT_EQ(log, c.said);
    }
    if (c.state_after == 4) {
      EXPECT_EQ(o.snap_frame, 700);
      // The poll ran at 1000 ms, so the lobby is asked again one second later.
      EXPECT_EQ(o.snap_next_ms, 2000);
    }
  }
  online_board b;
  Online& o = *b.online;
  o.mode = 4;
  o.spectator = std::make_unique<zknet::watch::Spectator>();
  o.spectator->state = zknet::watch::Spectator::loaded;
  o.snap_poll();
  EXPECT_EQ(o.snap_state, 3) << "a match without snapshots asks nothing";
  EXPECT_FALSE(o.snap_fetch);
}

// The live HTTPS stream's frames: split anywhere, keep-alives skipped, and a
// lobby can't make the program hold more than a few MiB.
TEST(OnlineWatch, LiveStreamFraming) {
  Online::Stream s;
  // Bytes of a frame not yet whole wait here between calls. The caller owns it, so it is cleared
  // before each new stream.
  std::string pending;
  std::string data;
  // Adds one frame to data: a four-byte length in this machine's byte order, then the payload.
  // "abc" takes 7 bytes.
  const auto frame = [&](const std::string& payload) {
    const uint32_t n = uint32_t(payload.size());
    data.append(reinterpret_cast<const char*>(&n), 4);
    data += payload;
  };
  frame("abc");
  // A frame of length 0 is the keep-alive. It takes four bytes of the stream but no place in the
  // queue, so three frames leave two entries.
  frame("");
  frame("defgh");
  // The 7 + 4 + 9 = 20 bytes go in as ten pairs. Each length is cut in two, and one pair holds the
  // "c" of the first payload with the first byte of the keep-alive's length.
  for (size_t i = 0; i < data.size(); i += 2)
    ASSERT_TRUE(online_detail::stream_chunk(s, pending, data.data() + i, std::min<size_t>(2, data.size() - i)));
  ASSERT_EQ(s.queue.size(), 2u);
  EXPECT_EQ(std::string(s.queue[0].begin(), s.queue[0].end()), "abc");
  EXPECT_EQ(std::string(s.queue[1].begin(), s.queue[1].end()), "defgh");
  EXPECT_TRUE(pending.empty());
  // The length alone is enough for the refusal: one byte over the limit ends the stream before any
  // payload has come.
  const uint32_t huge = uint32_t(Online::stream_frame_limit + 1);
  EXPECT_FALSE(online_detail::stream_chunk(s, pending, reinterpret_cast<const char*>(&huge), 4));

  Online::Stream full;
  pending.clear();
  data.clear();
  const std::string big(60000, 'x');
  bool going = true;
  // The bound of 200 frames, 12,000,000 payload bytes, ends the loop even if nothing is refused;
  // the check on going then fails instead of the test running on.
  for (int i = 0; i < 200 && going; ++i) {
    data.clear();
    frame(big);
    going = online_detail::stream_chunk(full, pending, data.data(), data.size());
  }
  EXPECT_FALSE(going) << "the queue's bytes are capped";
  EXPECT_LE(full.queued_bytes, Online::stream_queue_limit);

  // As many payloads: the stream ends once more than 4096 wait.
  Online::Stream counted;
  pending.clear();
  data.clear();
  for (size_t i = 0; i < Online::stream_queue_count + 1; ++i) frame("p");
  // One chunk may take the queue to one past stream_queue_count and still be accepted; the next
  // chunk is refused and its payload isn't queued.
  EXPECT_TRUE(online_detail::stream_chunk(counted, pending, data.data(), data.size()));
  EXPECT_EQ(counted.queue.size(), Online::stream_queue_count + 1);
  // Without this, frame() would append to the old bytes and send all the earlier payloads again.
  data.clear();
  frame("q");
  EXPECT_FALSE(online_detail::stream_chunk(counted, pending, data.data(), data.size()));
  EXPECT_EQ(counted.queue.size(), Online::stream_queue_count + 1);
  // Once stop is set the next chunk is refused, so the thread reading the stream can end.
  s.stop = true;
  EXPECT_FALSE(online_detail::stream_chunk(s, pending, "x", 1));
}

TEST(OnlineBrowse, TheLobbysRoomList) {
  online_board b;
  Online& o = *b.online;
  OnlineSettings s;
  s.online_lobby = "none";
  // Even with true passed, no request may start while the lobby is "none", and rooms_state says so
  // with -1.
  o.rooms_list(s, true);
  EXPECT_FALSE(o.rooms_fetch);
  EXPECT_EQ(o.rooms_state, -1);
  s.online_lobby = "http://lobby.example";
  o.rooms_list(s, true);
  EXPECT_FALSE(o.rooms_fetch) << "plain http elsewhere than this machine is never asked";

  s.online_lobby = closed_lobby;
  // Four of the eight rooms become rows: the first, second, seventh and eighth. The others are a
  // random one still open, another game's, one with an empty player name, and a playing one
  // without a watch code.
  const std::string body = R"({"features":{"watch":true},"you":"DE","rooms":[
    {"game":"zk2","code":"kxq4m7","name":"sam's room","queue":3,"p1":{"name":"sam","country":"FR"}},
    {"game":"zk2","random":true,"state":"playing","watch":"QX7KMP","p1":{"name":"a"},"p2":{"name":"b"}},
    {"game":"zk2","random":true,"state":"open","watch":"QX7KMP","p1":{"name":"a"}},
    {"game":"zk1","code":"AAAAAA","p1":{"name":"x"}},
    {"game":"zk2","code":"BBBBBB","p1":{"name":""}},
    {"game":"zk2","state":"playing","code":"CCCCCC","p1":{"name":"x"}},
    {"game":"zk2","code":"","locked":true,"p1":{"name":"x"},"score":[1,2,3],"region":"EUR"},
    {"game":"zk2","v":2,"room2":{"code":"DDDDDD"},"table":[{"name":""},{"name":"lee","country":"KR"}],"state":"playing","streak":12000}
  ]})";
  o.rooms_fetch = answer(200, body);
  const auto& rows = o.rooms_list(s, false);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].code, "KXQ4M7");
  EXPECT_EQ(rows[0].name, "SAM'S ROOM");
  EXPECT_EQ(rows[0].line, 3);
  EXPECT_EQ(rows[0].countries[0], "FR");
  EXPECT_TRUE(rows[1].random);
  EXPECT_EQ(rows[1].code, "");
  EXPECT_EQ(rows[1].watch, "QX7KMP");
  EXPECT_TRUE(rows[2].locked);
  EXPECT_EQ(rows[2].score[0], 0) << "a score of three elements";
  // A region of three letters is dropped while its row stays, just as "DEU" further down leaves
  // own_region at "DE".
  EXPECT_EQ(rows[2].region, "");
  EXPECT_TRUE(rows[3].v2);
  EXPECT_EQ(rows[3].names[0], "LEE") << "the seats change places";
  // The room says it is playing, but only one of its two seats has a name, and the row isn't
  // counted as playing.
  EXPECT_FALSE(rows[3].playing);
  // The streak is capped: 12000 is kept as 9999.
  EXPECT_EQ(rows[3].streak, 9999);
  EXPECT_EQ(o.rooms_state, 1);
  EXPECT_EQ(o.own_region, "DE");
  EXPECT_TRUE(o.rooms_watchable);
  const uint32_t version = o.rooms_version;
  EXPECT_GE(version, 1u);

  // The 9 is the length of "queue":3 with its quotes. The rest of the text is unchanged, so a new
  // version could come only from since.
  o.rooms_fetch = answer(200, std::string(body).replace(body.find("\"queue\":3"), 9, "\"queue\":3,\"since\":7"));
  o.rooms_list(s, false);
  EXPECT_EQ(o.rooms_version, version) << "since alone moves nothing";
  o.rooms_fetch = answer(500, "");
  o.rooms_list(s, false);
  EXPECT_EQ(o.rooms.size(), 4u) << "one failure keeps the rows";
  EXPECT_EQ(o.rooms_state, 2);
  // Status 0 is a lobby that wasn't reached. It counts as a failure just as the 500 did, so this
  // is the second in a row.
  o.rooms_fetch = answer(0, "");
  o.rooms_list(s, false);
  EXPECT_TRUE(o.rooms.empty()) << "the second failure empties them";
  // An answer without a rooms list is still a success: it gives state 3 and sets the count of
  // failures back to 0.
  o.rooms_fetch = answer(200, "{\"you\":\"DEU\"}");
  o.rooms_list(s, false);
  EXPECT_EQ(o.rooms_state, 3);
  EXPECT_EQ(o.own_region, "DE");
  EXPECT_EQ(o.rooms_failures, 0);
}

TEST(OnlineBrowse, ATypedCodeIsLookedUp) {
  // Only a room that is playing and may be watched turns the code into a watch (mode 4). Even
  // no_room goes on to joining, while a busy lobby ends the attempt with a notice.
  const struct {
    int status;
    const char* body;
    int mode;  // after the answer
    int failure;
  } cases[] = {
      {200, "{\"state\":\"playing\",\"watch\":true}", 4, -1},
      {200, "{\"state\":\"playing\",\"watch\":false}", 2, -1},
      {404, "{\"error\":\"no_room\"}", 2, -1},
      {503, "{\"error\":\"busy\"}", 0, tr::LOBBY_BUSY.id},
  };
  for (const auto& c : cases) {
    online_board b;
    Online& o = *b.online;
    OnlineSettings s = closed_settings();
    tr::line why;
    EXPECT_FALSE(o.enter_code(s, "KXQ4M", why));
    EXPECT_EQ(why.id, tr::CODE_BAD.id);
    ASSERT_TRUE(o.enter_code(s, "kxq-4m7", why));
    EXPECT_EQ(o.mode, 2);
    EXPECT_EQ(o.phase, 4);
    o.peek_fetch = answer(c.status, c.body);
    stderr_of([&] { o.poll(1000); });
    EXPECT_EQ(o.mode, c.mode) << c.body;
    // Mode was already 2 during the lookup, so it can't show by itself that the join is under way;
    // kind is checked as well.
    if (c.mode == 2) {
      EXPECT_EQ(o.kind, 2) << "joining the room";
    }
    if (c.failure >= 0) {
      EXPECT_EQ(o.failure.id, c.failure);
      EXPECT_EQ(o.failed_phase, 4);
      ASSERT_EQ(o.notices.size(), 1u);
    }
    // The rows that join or watch leave the controller at work, so it is stopped before its board
    // goes at the end of the pass.
    o.stop();
  }
}

TEST(OnlineFeed, TheLobbysAnswersToUploads) {
  // A status of 200 isn't enough. A start needs "ok" to be true, and "has" doesn't replace it; a
  // later upload needs "has" as a number, so the text "12" fails.
  const struct {
    bool start;
    const char* body;
    bool ok;
  } cases[] = {
      {true, "{\"ok\":true}", true},      {true, "{\"ok\":false}", false},  // a refusal is no acceptance
      {true, "{\"has\":0}", false},       {false, "{\"has\":12,\"watchers\":2}", true},
      {false, "{\"has\":\"12\"}", false}, {false, "not json", false},
  };
  for (const auto& c : cases) {
    online_board b;
    Online& o = *b.online;
    begin_feed(o, closed_lobby);
    // With the start marked as sent, next() gives out a later upload instead of the start.
    if (!c.start) o.feed.start_sent = true;
    ASSERT_TRUE(o.feed.next(0, o.feed_sends[0].upload));
    o.feed_sends[0].reply = answer(200, c.body);
    o.now_ms = 100;
    o.feed_poll();
    if (c.start) {
      EXPECT_EQ(o.feed.start_sent, c.ok) << c.body;
    }
    EXPECT_EQ(o.feed.last_failed, !c.ok) << c.body;
    if (c.ok && !c.start) {
      EXPECT_EQ(o.feed.watchers, 2u);
    }
  }
}

// No upload taken for a minute: the feed gives up, and the line says what
// the lobby answered (a refusal is no unreached lobby).
TEST(OnlineFeed, AFeedGivenUpSaysWhatTheLobbyAnswered) {
  // The last row is a 200 that still counts as a failure, because {} has no "has"; its line
  // therefore says the lobby answered without taking an upload.
  const struct {
    int status;
    const char* body;
    const char* why;
  } cases[] = {
      {0, "", "the lobby wasn't reached for a minute"},
      {404, "{\"error\":\"no such match\"}", "the lobby answered 404 for a minute"},
      {503, "", "the lobby answered 503 for a minute"},
      {200, "{}", "the lobby answered 200 without taking an upload for a minute"},
  };
  for (const auto& c : cases) {
    online_board b;
    Online& o = *b.online;
    begin_feed(o, closed_lobby);
    o.feed.start_sent = true;
    ASSERT_TRUE(o.feed.next(0, o.feed_sends[0].upload));
    o.feed_sends[0].reply = answer(c.status, c.body);
    // The upload was handed out at 0 ms, so 61 seconds have passed. One failed reply is enough to
    // give up: the time without an accepted upload counts, not the number of failures.
    o.now_ms = 61000;
    const std::string log = stderr_of([&] { o.feed_poll(); });
    EXPECT_TRUE(o.feed.given_up) << c.status;
    EXPECT_TRUE(has(log, std::string("watching: ") + c.why + ": this match can't be watched any more (it goes on)\n"))
        << c.status << "\n"
        << log;
  }
}

TEST(OnlineFeed, OffAndTheWatchersCount) {
  online_board b;
  Online& o = *b.online;
  zknet::json::Value v;
  // Here a number isn't taken for true, unlike the stream's "live" in NamedMatchesAndTheirReplays:
  // only a real true turns the feed off.
  ASSERT_TRUE(zknet::json::parse("{\"off\":1}", v));
  EXPECT_FALSE(o.lobby_off(v));
  zknet::watch::Start start;
  start.id = 9;
  // The feed has to be running first, or the check that started is false would hold without
  // lobby_off() doing anything.
  o.feed.begin(start, 0);
  ASSERT_TRUE(zknet::json::parse("{\"off\":true}", v));
  const std::string log = stderr_of([&] { EXPECT_TRUE(o.lobby_off(v)); });
  EXPECT_FALSE(o.feed.started);
  EXPECT_TRUE(o.feed_socket_off);
  EXPECT_TRUE(has(log, "this one isn't sent (it goes on)")) << log;

  // The host's count needs a session, mode 3, a watch code and a begun feed. They are added one by
  // one, and the result stays -1 until the last is there.
  EXPECT_EQ(o.watchers(), -1);
  b.fake_session(true);
  o.mode = 3;
  EXPECT_EQ(o.watchers(), -1) << "no watch code";
  o.wid = "QX7KMP";
  EXPECT_EQ(o.watchers(), -1) << "the host's feed not begun";
  // The feed is begun again because lobby_off() ended it above.
  o.feed.begin(start, 0);
  o.feed.watchers = 4;
  EXPECT_EQ(o.watchers(), 4);
  // A guest's count comes from watchers_seen, not from the feed: the 4 is still in feed.watchers,
  // yet the result is 0.
  o.hosting = false;
  EXPECT_EQ(o.watchers(), 0) << "the guest before a count";
  o.watchers_seen = 3;
  EXPECT_EQ(o.watchers(), 3);
}
