// Rooms 2 rooms from fixture states: the order of states, what a state
// writes and logs, the change mark, the line rows, the op queue and its
// resends, the ready check, turns and seating, the lobby's answers, the
// owner's requests, the kept membership file and the room's end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "online_frame_fixture.h"

namespace {

using Room2 = Online::Room2;

// A state with a table, a line and this member's place; extra members are
// spliced in at the end.
std::string state(int seq, int n, const std::string& phase, int pos, const std::string& more = "") {
  // The first line entry has no "ready" and is read as READY; the second is AWAY. The position is
  // written as given, even 0 or one past the two entries. `more` goes in just before the closing
  // brace, so it must begin with a comma.
  return "{\"seq\":" + std::to_string(seq) +
         ",\"table\":{\"a\":{\"name\":\"ann\"},\"b\":{\"name\":\"bob\"},\"phase\":\"" + phase +
         "\",\"holder\":\"a\",\"streak\":2,\"n\":" + std::to_string(n) + "},\"you\":{\"pos\":" + std::to_string(pos) +
         "},\"line\":[{\"name\":\"cy\"},{\"name\":\"dee\",\"ready\":false}]" + more + "}";
}

// A done request with this answer, as the lobby's reply to `op`.
std::shared_ptr<Online::Fetch> answered(int status, const std::string& body) {
  // `done` is set last, after status and body, so a reader that waits for it finds the whole
  // reply. No request goes out: a test puts this in a queued request's place and calls
  // room2_answers().
  auto f = std::make_shared<Online::Fetch>();
  f->reply.status = status;
  f->reply.body = body;
  f->done.store(true);
  return f;
}

// A record in the room (not the test mode's) that talks to no lobby.
Room2& member(Online& o, const std::string& mid = "ab12") {
  // This replaces the record the board had, so a reference from an earlier call must not be used
  // after a second one. The code is written to both the room and the controller.
  o.room2 = std::make_unique<Room2>();
  Room2& r = *o.room2;
  r.stage = 2;
  r.code = o.code = "KXQ4M7";
  r.mid = mid;
  r.mkey = "0123456789abcdef0123456789abcdef";
  o.lobby = "http://127.0.0.1:9";    // nothing answers there
  r.poll_next = r.poll_last = 1e18;  // no poll unless a test asks
  r.socket_next = 1e18;
  return r;
}

// A member seated at the table playing match 4 on side a (the host) or b.
Room2& playing_at_table(online_board& b, bool host, int rounds_to_win) {
  // confirmed_winner is left to the test, because room2_decided() first has to be called with no
  // winner (-1) to take match 4 as the one being played.
  Online& o = *b.online;
  Room2& r = member(o);
  b.fake_session(host);
  o.session->state = zknet::Session::running;
  o.mode = 3;
  o.rounds_to_win = rounds_to_win;
  r.seated = true;
  r.state_seen = true;
  r.phase = "PLAYING";
  r.match_n = 4;
  r.seat_side = host ? "a" : "b";
  return r;
}

}  // namespace

// Each case starts from a record at seq 5, match 3, time 100 and offers one more state. With a seq
// on both, the match counts before the seq; without one, the match number and then the time
// decide.
TEST(room2, states_are_taken_in_order_by_seq_time_and_match) {
  struct Case {
    const char* what;
    std::string second;
    double t;
    bool applied;
    const char* log;
  };
  // In the third case seq 4 and time 50 are both behind the record, yet match 4 is newer than 3,
  // so the state is taken. In the fifth, time 200 is later, but match 2 is older than 3, so it is
  // not. A state without "n" is logged as match -1.
  const Case cases[] = {
      {"the same seq", state(5, 3, "PLAYING", 1), 100, true, ""},
      {"a lower seq", state(4, 3, "PLAYING", 1), 100, false, "a state older than the last (seq 4): not applied"},
      {"a lower seq of a newer match", state(4, 4, "PLAYING", 1), 50, true, ""},
      {"no seq, earlier", R"({"table":{"phase":"X"}})", 50, false,
       "a state older than the last (match -1, 50 ms): not applied"},
      {"no seq, an older match", R"({"table":{"n":2}})", 200, false, "(match 2, "},
      {"no seq, later, same match", R"({"table":{"n":3}})", 200, true, ""},
  };
  for (const Case& c : cases) {
    online_board b;
    Online& o = *b.online;
    o.set_room2_test(state(5, 3, "PLAYING", 1), "KXQ4M7");
    // The same state goes in twice: set_room2_test() has applied it already, and this call gives
    // the record its time mark of 100. It must be accepted, as an equal seq is not an older one.
    ASSERT_TRUE(o.room2_test_state(state(5, 3, "PLAYING", 1), 100)) << c.what;
    bool ok = false;
    const std::string log = stderr_of([&] { ok = o.room2_test_state(c.second, c.t); });
    EXPECT_EQ(ok, c.applied) << c.what;
    EXPECT_TRUE(has(log, c.log)) << c.what << ": " << log;
  }
  // A newer match's earlier time stamp becomes the record's mark.
  online_board b;
  Online& o = *b.online;
  o.set_room2_test("{}", "KXQ4M7");
  // The mark may go back from 100 to 40, because the times of one match say nothing about the
  // next. If it stayed at 100, a state of match 4 without a seq at 50 would be taken for an old
  // one.
  ASSERT_TRUE(o.room2_test_state(state(5, 3, "PLAYING", 1), 100));
  ASSERT_TRUE(o.room2_test_state(state(1, 4, "PLAYING", 1), 40));
  EXPECT_EQ(o.room2->state_time, 40);
  EXPECT_EQ(o.room2->max_match, 4);
}

TEST(room2, a_state_writes_the_record_and_logs_once) {
  online_board b;
  Online& o = *b.online;
  o.set_room2_test("{}", "KXQ4M7");
  // Nearly every value here is out of range or of an odd type, to show what the record makes of
  // it: numbers are held to a limit, a bad text is emptied, and a missing rule keeps its default.
  const std::string s =
      R"({"room":{"name":"Late Night","listed":true,"rules":{"side":true,"max":4},"ready_ms":999999},
          "table":{"a":{"name":"ann","country":"FRA"},"b":{"name":"bob","country":"FR","ready":7},"n":2147483648,
                   "phase":"DECIDED","streak":12000,"holder":"b"},
          "you":{"pos":2,"seat":{"token":""}},"watch":"ABCDE",
          "line":[{"name":"cy"},{"name":"dee","ready":false},{"name":"eve"}],"watchers":5})";
  std::string log = stderr_of([&] { o.room2_test_state(s, 10); });
  const Room2& r = *o.room2;
  EXPECT_EQ(r.name, "LATE NIGHT");
  // 2147483648 is one more than a 32-bit int can hold. The match number is held to 1073741824 (2
  // to the 30th), which leaves room to add to it without overflow.
  EXPECT_EQ(r.match_n, 1073741824);
  EXPECT_EQ(r.streak, 9999);
  // 999999 ms is held to two minutes, the most a state may set. The owner's own setting has
  // narrower limits, 5000 to 60000 ms.
  EXPECT_EQ(r.ready_ms, 120000);
  // A country is kept only as two letters: "FRA" is dropped whole, not cut to "FR".
  EXPECT_EQ(r.seat_a.country, "");
  EXPECT_EQ(r.seat_b.country, "FR");
  // "ready":7 is no boolean, and the seat still counts as READY, as does a line entry with no
  // "ready" at all.
  EXPECT_TRUE(r.seat_b.ready);
  // The five characters of "ABCDE" are no watch code; the six of "QX7KMP" further down are taken.
  EXPECT_EQ(r.watch, "");
  EXPECT_FALSE(r.has_seat);
  // "stage" is missing from the rules sent and comes out true, so an absent rule is not read as
  // switched off.
  EXPECT_TRUE(r.rules.side && r.rules.stage && r.rules.max == 4);
  EXPECT_TRUE(has(log, "Rooms 2: the room's rules, as the lobby has them: the winner may change side yes"));
  EXPECT_TRUE(has(log, "players at most 4"));
  // The star marks a member who is AWAY. Places count from 1, so pos 2 of 3 is DEE's row, at index
  // 1.
  EXPECT_TRUE(has(log, "line [CY,DEE*,EVE]; this player in line, 2 of 3"));
  // The revision is the change mark. It has to stay put when a state repeats what is known, or
  // whatever is redrawn by it would be redrawn with each state that comes in.
  const int rev = r.revision;
  // The same state again: no new state line, no new rules line, no revision.
  log = stderr_of([&] { o.room2_test_state(s, 20); });
  EXPECT_FALSE(has(log, "line ["));
  EXPECT_FALSE(has(log, "rules"));
  EXPECT_EQ(o.room2->revision, rev);
  // No rules and no phase: the rules stay, the phase empties; a watch code
  // that is no string leaves it.
  o.room2_test_state(R"({"watch":"QX7KMP"})", 30);
  // A number in place of the code leaves the earlier one standing, while a text that is no code
  // empties it, as "ABCDE" did above.
  o.room2_test_state(R"({"watch":5})", 40);
  EXPECT_EQ(o.room2->watch, "QX7KMP");
  EXPECT_EQ(o.room2->phase, "");
  EXPECT_TRUE(o.room2->rules.side);
}

// room2_line_fit() turns a height into a number of rows, at least 15; the step to 16 lies at
// exactly 747.5. room2_line_rows() then picks which members get those rows.
TEST(room2, line_rows_fit_the_menu) {
  EXPECT_EQ(room2_line_fit(0), 15);
  EXPECT_EQ(room2_line_fit(720), 15);
  EXPECT_EQ(room2_line_fit(747.4f), 15);
  EXPECT_EQ(room2_line_fit(747.5f), 16);
  struct Case {
    int count, pos, fit;
    std::vector<int> rows;
  };
  // In the expected rows a number from 0 up is an index into the line, and a negative one is a
  // single row standing for that many members left out: -7 means seven not shown.
  const std::vector<int> first14 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  auto with = [](std::vector<int> v, std::initializer_list<int> tail) {
    v.insert(v.end(), tail);
    return v;
  };
  const std::vector<int> first12 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  // With 30 in line, place 20 and 15 rows, the first 12 are shown, -7 covers indexes 12 to 18, 19
  // is this member and -10 covers 20 to 29. That is 12 + 1 + 1 + 1 = 15 rows for 12 + 7 + 1 + 10 =
  // 30 members. At place 29 the last member gets a row of its own, since a gap of one would take
  // just as much space.
  const Case cases[] = {
      {15, 0, 15, with(first14, {14})},
      {16, 0, 15, with(first14, {-2})},
      {30, 20, 15, with(first12, {-7, 19, -10})},
      {30, 29, 15, with(first12, {-16, 28, 29})},
      {30, 30, 15, with(with(first12, {12}), {-16, 29})},
      {16, 40, 15, with(first14, {-2})},  // beyond the line: not in it
      {10, 0, 1, {0, -9}},                // too few rows: taken as three
  };
  for (const Case& c : cases) {
    std::vector<int> rows = room2_line_rows(c.count, c.pos, c.fit);
    // With room for one row the function still gives three, enough for a head, a gap and an end.
    // Only the count and the first row are checked in this case.
    if (c.fit == 1) {
      EXPECT_EQ(rows.size(), 3u);
      EXPECT_EQ(rows.front(), 0);
      continue;
    }
    EXPECT_EQ(rows, c.rows) << c.count << " " << c.pos;
  }
  // One win is singular, and zero or a negative count gives no text at all, so the caller has no
  // "0 WINS" to hide.
  EXPECT_EQ(room2_streak_text(1), "1 WIN");
  EXPECT_EQ(room2_wins_text(1), "1 WIN");
  EXPECT_EQ(room2_wins_text(0), "");
  EXPECT_EQ(room2_wins_text(2), "2 WINS");
  EXPECT_EQ(room2_streak_text(-3), "");
}

// Before the first state there is no lobby's word to compare with, so room2_ops() can neither drop
// the change nor settle it. READY and AWAY share one place in the queue: the later press replaces
// the earlier, and the lobby is not sent both.
TEST(room2, ready_changes_before_the_first_state_are_kept_and_replace_each_other) {
  online_board b;
  Online& o = *b.online;
  Room2& r = member(o);
  o.now_ms = 1000;
  o.room2_set_ready(true, "");
  o.room2_set_ready(false, "");
  ASSERT_EQ(r.ops.size(), 1u);
  EXPECT_EQ(r.ops[0].op, "away");
  EXPECT_FALSE(r.shown_ready);
  // No state yet: the change stays queued across frames.
  o.now_ms = 1100;
  o.room2_ops();
  ASSERT_EQ(r.ops.size(), 1u);
  // The first state still shows READY: the queued AWAY is what is shown.
  o.room2_apply(zknet::json::Value(), 0);
  zknet::json::Value s;
  zknet::json::parse(R"({"seq":1,"you":{"pos":1,"ready":true},"line":[{"name":"x"}]})", s);
  // The lobby says READY, but the member's last press was AWAY. Showing the lobby's word here
  // would flip the menu back and forth until the queued op is taken.
  o.room2_apply(s, 1200);
  EXPECT_FALSE(r.shown_ready);
  // A state with AWAY takes it.
  zknet::json::parse(R"({"seq":2,"you":{"pos":1,"ready":false},"line":[{"name":"x"}]})", s);
  o.room2_apply(s, 1300);
  // The queued AWAY and the lobby's word now agree, which counts as the op being taken. Ops are
  // settled by what a state shows as well as by the answer to a request.
  o.room2_ops();
  EXPECT_TRUE(r.ops.empty());
  // join_line and leave_line replace each other too.
  o.room2_line(true);
  o.room2_line(false);
  ASSERT_EQ(r.ops.size(), 1u);
  EXPECT_EQ(r.ops[0].op, "leave_line");
}

// A queued op is sent again after waits of 3, 6, 12 and 24 s, which add up to 3, 9, 21 and 45 s.
// The fifth send gets a last wait of 48 s, hence the end at 93 s.
TEST(room2, ops_are_sent_again_then_given_up_and_started_is_judged_by_the_table) {
  online_board b;
  Online& o = *b.online;
  Room2& r = member(o);
  zknet::json::Value s;
  zknet::json::parse(R"({"seq":1,"you":{"pos":1,"ready":false}})", s);
  o.now_ms = 0;
  o.room2_apply(s, 0);
  o.room2_set_ready(true, "");
  // Sent again at 3, 9, 21, 45 s; given up at 93 s.
  std::string log;
  double t = 0;
  int tries = 1;
  // Each round looks one millisecond before the op is due and then exactly at that time, so both
  // an early and a late resend would show. The requests are cleared before each look, so that none
  // from the look before is still open.
  for (double due : {3000.0, 9000.0, 21000.0, 45000.0}) {
    o.now_ms = due - 1;
    o.room2_requests.clear();
    o.room2_ops();
    ASSERT_EQ(r.ops.size(), 1u);
    EXPECT_EQ(r.ops[0].tries, tries);  // not before it is due
    o.now_ms = due;
    o.room2_requests.clear();
    log += stderr_of([&] { o.room2_ops(); });
    EXPECT_EQ(r.ops[0].tries, ++tries);
    t = due;
  }
  EXPECT_TRUE(has(log, "Rooms 2: ready sent again (2)"));
  EXPECT_TRUE(has(log, "Rooms 2: ready sent again (5)"));
  ASSERT_EQ(r.ops.size(), 1u);
  // The last send was at 45000 ms, and its wait of 48000 ms ends at 93000. The op is dropped
  // instead of sent a sixth time.
  o.now_ms = t + 48000;
  o.room2_requests.clear();
  log = stderr_of([&] { o.room2_ops(); });
  EXPECT_TRUE(has(log, "Rooms 2: ready not seen taken after 5 tries: given up (the lobby's word stands)"));
  EXPECT_TRUE(r.ops.empty());
  EXPECT_FALSE(r.shown_ready);  // the lobby's word
  o.room2_requests.clear();

  // "started" queued while CONNECTING is taken as soon as the table plays
  // that match; queued while PLAYING, only after its third send.
  struct Case {
    const char* queued_in;
    int sends;
    bool taken;
  };
  // An op queued while CONNECTING sees the phase change to PLAYING, which shows the lobby took it.
  // One queued while the phase was PLAYING already sees no change, so the phase proves nothing
  // until it has gone out three times.
  for (const Case& c : {Case{"CONNECTING", 1, true}, Case{"PLAYING", 2, false}, Case{"PLAYING", 3, true}}) {
    r.ops.clear();
    r.seated = true;
    r.phase = c.queued_in;
    r.match_n = 7;
    o.room2_send("started", ",\"n\":7", true, 7);
    // The send count is set by hand, so the case needs no waiting through the resend times.
    r.ops[0].tries = c.sends;
    r.phase = "PLAYING";
    o.room2_requests.clear();
    o.room2_ops();
    EXPECT_EQ(r.ops.empty(), c.taken) << c.queued_in << " " << c.sends;
  }
  r.seated = false;
  // A refusal "busy" keeps the op and puts its next look 3 s away; any
  // other refusal drops it.
  r.ops.clear();
  // The lobby's word is set to AWAY first, so that READY is a real change and stays in the queue.
  r.lobby_ready = false;
  o.now_ms = 500000;
  o.room2_set_ready(true, "");
  o.room2_refused("ready", "busy");
  ASSERT_EQ(r.ops.size(), 1u);
  // 500000 + 3000: "busy" means asking again later, so the op stays and only its time moves. It is
  // a lower bound, as the due time may already have been later.
  EXPECT_GE(r.ops[0].due, 503000);
  o.room2_refused("ready", "bad");
  EXPECT_TRUE(r.ops.empty());
  o.room2_requests.clear();
}

// A state with "ready":{"you":true} opens the check, and later states repeat it while it runs. The
// log line and the turn notice must come with the first one only, and Start may answer it once.
TEST(room2, the_ready_check_is_announced_once_and_answered_once) {
  online_board b;
  Online& o = *b.online;
  Room2& r = member(o);
  o.now_ms = 10000;
  zknet::json::Value s;
  zknet::json::parse(R"({"seq":1,"you":{"pos":1},"line":[{"name":"sam"}],"ready":{"you":true,"deadline_ms":3500}})", s);
  std::string log = stderr_of([&] { o.room2_apply(s, 10000); });
  EXPECT_TRUE(has(log, "Rooms 2: getting ready: seated in 4 s (AWAY: the menu's SKIP THIS TURN)")) << log;
  int turn = 0;
  Online::Notice n;
  while (o.next_notice(n)) turn += n.kind == Online::notice_room2_turn;
  EXPECT_EQ(turn, 1);
  // The same state with a higher seq is accepted as new, so it is the check already open, not the
  // order rule, that keeps the second announcement away.
  s.members["seq"].number = 2;
  log = stderr_of([&] { o.room2_apply(s, 10100); });
  EXPECT_FALSE(has(log, "getting ready: seated"));
  // The times are set from the record's own ready_deadline. With 3500 ms left the count says 4,
  // with 5 ms left 0, and past the deadline it stays 0 instead of going negative, because -1 means
  // there is nothing to count.
  o.now_ms = r.ready_deadline - 3500;
  EXPECT_EQ(o.room2_ready_left(), 4);
  o.now_ms = r.ready_deadline - 5;
  EXPECT_EQ(o.room2_ready_left(), 0);
  o.now_ms = r.ready_deadline + 100;
  EXPECT_EQ(o.room2_ready_left(), 0);
  o.now_ms = r.ready_deadline - 2000;
  log = stderr_of([&] {
    // The second press finds the check answered and returns false, so a button held or pressed
    // twice queues one op.
    EXPECT_TRUE(o.room2_ready());
    EXPECT_FALSE(o.room2_ready());
  });
  EXPECT_TRUE(has(log, "Rooms 2: ready (Start pressed, 2 s left)"));
  EXPECT_EQ(o.room2_ready_left(), -1);
  ASSERT_EQ(r.ops.size(), 1u);
  // The mark tells this "ready" from an ordinary READY change. An ordinary one waits until the
  // lobby's word matches; an answer to a check has served its purpose once the check is over.
  EXPECT_TRUE(r.ops[0].answers_check);
  // The check over: its "ready" is taken even though the lobby says AWAY.
  zknet::json::parse(R"({"seq":3,"you":{"pos":1,"ready":false},"line":[{"name":"sam"}]})", s);
  o.room2_apply(s, 10200);
  o.room2_requests.clear();
  o.room2_ops();
  EXPECT_TRUE(r.ops.empty());
  o.room2_requests.clear();
}

// The forfeit of match 3 arrives in "last" of the state that begins match 4. The banner is raised
// once for that result and not again when the state is repeated.
TEST(room2, a_forfeit_raises_its_banner_once) {
  online_board b;
  Online& o = *b.online;
  o.set_room2_test(state(1, 3, "READY", 0), "KXQ4M7");
  o.room2->prev_peer = "BOB";
  o.now_ms = 1000;
  const std::string s = state(2, 4, "READY", 0, R"(,"x":{})");
  std::string with_last = s;
  // The five characters replaced are "n":4 inside the table. The result of match 3 is spliced in
  // after them, so "last" becomes part of the table and not of the state around it.
  with_last.replace(with_last.find("\"n\":4"), 5, "\"n\":4,\"last\":{\"n\":3,\"result\":\"forfeit\",\"winner\":\"a\"}");
  o.room2_test_state(with_last, 1000);
  std::string text;
  EXPECT_EQ(o.room2_banner(text), 5);
  EXPECT_EQ(text, "BOB");
  // Four seconds after it was raised the banner is over, and room2_banner() gives 0, the kind for
  // none.
  o.now_ms = 5000;
  EXPECT_EQ(o.room2_banner(text), 0);
  // The kind is cleared by hand so that a second raising would show. The repeated state has the
  // same seq and is accepted, so only the memory of match 3's result keeps the banner down.
  o.room2->banner_kind = 0;
  o.now_ms = 6000;
  o.room2_test_state(with_last, 6000);
  EXPECT_EQ(o.room2->banner_kind, 0);
}

// The room ends only on an answer that says so clearly: 410, a 404 with a known error name, or
// "closed" in a good reply. A 404 that is no JSON may come from something between here and the
// lobby, and a 429 only asks for patience, so neither costs the member its place.
TEST(room2, answers_by_status) {
  struct Case {
    const char* op;
    int status;
    const char* body;
    bool room_left;
    const char* notice;  // the English of the room's end, or ""
  };
  const Case cases[] = {
      {"poll", 410, R"({"why":"ready"})", true, "You missed your turn three times: you're out of the room."},
      {"poll", 404, R"({"error":"no_room"})", true, "The room was closed."},
      {"poll", 404, R"({"error":"not_member"})", true, "You were away too long: you're out of the room."},
      {"poll", 404, "not json", false, ""},
      {"ready", 429, "", false, ""},
      {"poll", 200, R"({"closed":true})", true, "The room was closed."},
      {"result", 200, R"({"ok":true})", false, ""},
  };
  for (const Case& c : cases) {
    online_board b;
    Online& o = *b.online;
    Room2& r = member(o);
    // A told result waits in the queue in each case, so that the last one can show its "ok" taking
    // it out without a state having to confirm it.
    r.ops.push_back({"result", ",\"n\":1", 1, 1e18, 1, false, false});
    o.room2_requests.push_back({c.op, answered(c.status, c.body), 0, "", 0, 0});
    o.room2_answers();
    EXPECT_EQ(!o.room2, c.room_left) << c.op << " " << c.status;
    std::string said;
    Online::Notice n;
    while (o.next_notice(n))
      if (n.kind == Online::notice_room2_ended) said = n.text.en();
    EXPECT_EQ(said, c.notice) << c.op << " " << c.status;
    // room2_answers() may have freed the record that `r` refers to, so the queue is read through
    // o.room2 and only if it is still there.
    if (o.room2 && std::string(c.op) == "result") {
      EXPECT_TRUE(o.room2->ops.empty());
    }
  }
}

// An owner's change is shown or marked before the lobby answers. What comes back decides: 403 is
// final and brings the lobby's own rules back, while no answer at all (status 0) is tried again.
TEST(room2, owner_requests_keep_serials_retry_and_show_the_lobby_rules_again) {
  online_board b;
  Online& o = *b.online;
  Room2& r = member(o);
  r.owner_key = "fedcba9876543210fedcba9876543210";
  zknet::json::Value s;
  zknet::json::parse(R"({"seq":1,"room":{"rules":{"side":false,"max":6}},"you":{"pos":1}})", s);
  o.room2_apply(s, 0);
  OnlineSettings rules;
  rules.rule_side = true;
  rules.rule_max = 0;
  rules.rule_third = true;
  o.now_ms = 1000;
  std::string log = stderr_of([&] { o.room2_rules(rules); });
  EXPECT_TRUE(has(log, "players at most no limit"));
  // The new rule shows at once, before any answer. The state's side false and max 6 are still
  // remembered as the lobby's word, which the refusal below falls back on.
  EXPECT_TRUE(r.rules.side);
  EXPECT_FALSE(r.rules.custom);
  ASSERT_EQ(o.room2_requests.size(), 1u);
  EXPECT_TRUE(has(o.room2_requests[0].body, "\"custom\":false,\"max\":0,"));
  const int rev = r.revision;
  // 403: no retry, the lobby's rules shown again, one owner-only notice.
  o.room2_requests[0].fetch = answered(403, R"({"error":"owner"})");
  // The fallback changes what the page shows, so the revision must go up by one; without that the
  // refused rules would stay on the screen.
  log = stderr_of([&] { o.room2_answers(); });
  EXPECT_TRUE(has(log, "Rooms 2: the room's rules not taken (the lobby said 403): given up"));
  EXPECT_FALSE(r.rules.side);
  EXPECT_EQ(r.rules.max, 6);
  EXPECT_EQ(r.revision, rev + 1);
  EXPECT_TRUE(o.room2_owner.retries.empty());
  int owner_only = 0;
  Online::Notice n;
  while (o.next_notice(n)) owner_only += n.text.en() == "Only the room's creator can change its rules.";
  EXPECT_EQ(owner_only, 1);

  // Two quick settings: the first's failure has a newer one after it.
  tr::line why;
  // The quotes and the backslash in the name must be escaped in the body, or it would be broken
  // JSON. The ready time is held between 5000 and 60000 ms: 3000 goes out as 5000, and 90000 as
  // 60000.
  ASSERT_TRUE(o.room2_settings("ROOM \"1\"\\", true, 3000, why));
  ASSERT_TRUE(o.room2_settings("ROOM", true, 90000, why));
  ASSERT_EQ(o.room2_requests.size(), 2u);
  EXPECT_TRUE(has(o.room2_requests[0].body, R"("room":"ROOM \"1\"\\","listed":true,"ready_ms":5000})"));
  EXPECT_TRUE(has(o.room2_requests[1].body, "\"ready_ms\":60000}"));
  o.room2_requests[0].fetch = answered(0, "");
  o.room2_requests[1].fetch = answered(0, "");
  // Both fail, but only the newer is kept for another try. Sending the first again could put the
  // old settings over the new ones. This is what the serial numbers of the requests are for.
  log = stderr_of([&] { o.room2_answers(); });
  EXPECT_TRUE(has(log, "a newer one went after it"));
  EXPECT_TRUE(has(log, "sent again in 3 s"));
  // The latest is sent five times in all, after 3, 6, 12 and 24 s.
  double t = o.now_ms;
  // The first send and four more make five. Each wait counts from the failure before it, and each
  // round fails again at the moment it is sent, so the waits simply add up to 45 s.
  for (int wait : {3000, 6000, 12000, 24000}) {
    t += wait;
    o.now_ms = t - 1;
    o.room2_owner_retry();
    EXPECT_TRUE(o.room2_requests.empty());
    o.now_ms = t;
    o.room2_owner_retry();
    ASSERT_EQ(o.room2_requests.size(), 1u);
    o.room2_requests[0].fetch = answered(0, "");
    log = stderr_of([&] { o.room2_answers(); });
  }
  EXPECT_TRUE(has(log, "given up")) << log;
  EXPECT_TRUE(o.room2_owner.retries.empty());
}

// A member without the owner key is refused here, before anything is sent. room2_settings() tells
// the reason through `why`; the three calls together raise a single notice.
TEST(room2, the_owner_controls_refuse_a_member_without_the_key) {
  online_board b;
  Online& o = *b.online;
  member(o);
  tr::line why;
  std::string log = stderr_of([&] { EXPECT_FALSE(o.room2_settings("X", true, 15000, why)); });
  EXPECT_EQ(why.en(), "Only the room's creator can change its rules.");
  OnlineSettings s;
  log = stderr_of([&] {
    o.room2_rules(s);
    o.room2_close();
  });
  EXPECT_TRUE(has(log, "only its creator can"));
  EXPECT_FALSE(has(log, "closed room"));
  // A refused room2_close() must leave the member in the room: closing is the one control here
  // that would otherwise drop the record.
  EXPECT_TRUE(o.room2 != nullptr);
  EXPECT_TRUE(o.room2_requests.empty());
  int notices = 0;
  Online::Notice n;
  while (o.next_notice(n)) ++notices;
  EXPECT_EQ(notices, 1);
}

// `listed` holds the lobby's word and listing_pending the wish on its way: 1 while "listed" is
// asked for, -1 when nothing is. The menu can so show the change as under way without claiming it
// is done.
TEST(room2, a_listing_change_shows_as_pending_until_the_lobby_answers) {
  online_board b;
  Online& o = *b.online;
  Room2& r = member(o);
  r.owner_key = "fedcba9876543210fedcba9876543210";
  zknet::json::Value s;
  zknet::json::parse(R"({"seq":1,"room":{"listed":false},"you":{"pos":1}})", s);
  o.room2_apply(s, 0);
  tr::line why;
  ASSERT_TRUE(o.room2_settings("ROOM", true, 15000, why));
  EXPECT_FALSE(r.listed);
  EXPECT_EQ(r.listing_pending, 1);
  // Refused for good: the lobby's word is shown again.
  o.room2_requests[0].fetch = answered(403, "{}");
  o.room2_answers();
  EXPECT_EQ(r.listing_pending, -1);
  EXPECT_FALSE(r.listed);
  // Taken: the next state confirms it.
  ASSERT_TRUE(o.room2_settings("ROOM", true, 15000, why));
  zknet::json::parse(R"({"seq":2,"room":{"listed":true},"you":{"pos":1}})", s);
  // The request has had no answer yet, but the state already shows the listing asked for, and that
  // is enough to end the wait.
  o.room2_apply(s, 1);
  EXPECT_EQ(r.listing_pending, -1);
  EXPECT_TRUE(r.listed);
  o.room2_requests.clear();
}

// The line is written to a .tmp file beside the real one and then put in its place, so a reader
// finds either the old line or the new one, never half of one. The file holds the member's key,
// hence mode 0600.
TEST(room2, the_kept_membership_is_written_whole_and_private_and_read_with_strings) {
  temp_folder tmp;
  const std::string path = tmp.path + "/room2.txt";
  // A member id of 200 characters must come back whole; reading into small fixed buffers would cut
  // it or run over.
  const std::string long_mid(200, 'a');
  ASSERT_TRUE(room2_kept_write(path, "KXQ4M7 " + long_mid + " 0123456789abcdef0123456789abcdef -", 1700000000000.0));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No .tmp file may stay behind after a good write, since it would hold the same key.
  EXPECT_NE(stat((path + ".tmp").c_str(), &st), 0);
  Room2Kept k;
  ASSERT_TRUE(room2_kept_read(path, k));
  EXPECT_EQ(k.mid, long_mid);
  // The "-" in the last field stands for no owner key and must not be read as a key of one
  // character.
  EXPECT_EQ(k.owner_key, "");
  EXPECT_EQ(k.written_ms, 1700000000000.0);
  // This line lacks fields and its key is too short; it is refused whole, not filled in with
  // defaults.
  std::ofstream(path) << "KXQ4M7 ab12 key\n";
  EXPECT_FALSE(room2_kept_read(path, k));
  EXPECT_FALSE(room2_kept_write(tmp.path + "/no/such/room2.txt", "x", 0));
  // A FIFO in the temporary file's place fails at once, the kept line stays.
  ASSERT_TRUE(room2_kept_write(path, "KXQ4M7 ab12 0123456789abcdef0123456789abcdef -", 1.0));
  // A plain blocking open of a FIFO for writing waits until someone reads from it. Without a
  // reader the write would hang here, and in the game it would stop the frame.
  ASSERT_EQ(::mkfifo((path + ".tmp").c_str(), 0600), 0);
  EXPECT_FALSE(room2_kept_write(path, "ZZZZZZ ab12 0123456789abcdef0123456789abcdef -", 2.0));
  ASSERT_TRUE(room2_kept_read(path, k));
  EXPECT_EQ(k.code, "KXQ4M7");
}

// At 11 h 59 min the kept place is still asked for; at exactly 12 h it no longer is, so the limit
// itself is outside. In both cases the entry goes on, only without the old place.
TEST(room2, entering_asks_for_a_kept_place_within_12_hours) {
  struct Case {
    double age_ms;
    const char* owner;
    bool asked;
  };
  for (const Case& c :
       {Case{11 * 3600000.0 + 59 * 60000.0, "-", true}, Case{12 * 3600000.0, "fedcba9876543210fedcba9876543210", false},
        Case{60000, "fedcba9876543210fedcba9876543210", true}}) {
    online_board b;
    Online& o = *b.online;
    o.room2_path = b.tmp.path + "/room2.txt";
    // The wall clock stands still at a fixed time, so the ages come out exact to the millisecond
    // and the 12-hour edge can be tested.
    o.wall_clock = [] { return 2e12; };
    ASSERT_TRUE(room2_kept_write(o.room2_path, std::string("KXQ4M7 ab12 0123456789abcdef0123456789abcdef ") + c.owner,
                                 2e12 - c.age_ms));
    Room2& r = member(o);
    // Without a member id and at stage 0 the record is one that has yet to enter, which is when
    // the kept line is looked at.
    r.mid.clear();
    r.stage = 0;
    const std::string log = stderr_of([&] { o.room2_entry_send(); });
    EXPECT_EQ(r.asked_back, c.asked) << c.age_ms;
    EXPECT_EQ(has(log, "asking for it back"), c.asked);
    // The kept owner key is taken over only together with the place. The second case has a key in
    // its file, but it is too old, so the key must not turn up in the record.
    EXPECT_EQ(r.owner_key.empty(), !(c.asked && std::string(c.owner) != "-"));
    EXPECT_EQ(r.stage, 1);
  }
}

// An entry answer has three ways out: a place in the room, a failure told to the player, or the
// older kind of room. The last is for a lobby or a room that doesn't know Rooms 2, and is no
// failure.
TEST(room2, the_entry_answer_is_taken_refused_or_turned_to_the_older_rooms) {
  struct Case {
    bool creating;
    int status;
    const char* body;
    bool in_room;
    bool older;          // the older room API was taken
    const char* reason;  // part of the failure told, "" none
  };
  // "room_version" turns a joining player to the older rooms, since the room is there and merely
  // older, but fails one who is creating. The seventh case has a mkey of 31 characters, one short
  // of 32, so its 200 is not taken as an entry.
  const Case cases[] = {
      {true, 400, R"({"error":"bad_request"})", false, false, "Couldn't open a room"},
      {true, 404, "<html>", false, true, ""},
      {false, 404, R"({"error":"off"})", false, true, ""},
      {false, 404, R"({"error":"gone"})", false, false, ""},
      {false, 412, R"({"error":"room_version"})", false, true, ""},
      {true, 412, R"({"error":"room_version"})", false, false, "Couldn't open a room"},
      {false, 200, R"({"code":"KXQ4M7","mid":"ab","mkey":"0123456789abcdef0123456789abcde"})", false, false, ""},
      {false, 409, R"({"error":"full"})", false, false, "The room is full."},
      {false, 412, R"({"error":"version","update":true})", false, false, "needs the latest version"},
      {false, 200,
       R"({"code":"KXQ4M7","mid":"ab","mkey":"0123456789abcdef0123456789abcdef","wid":"QX7KMP","back":true,"state":{"seq":1,"you":{"pos":3}}})",
       true, false, ""},
  };
  for (const Case& c : cases) {
    online_board b;
    Online& o = *b.online;
    o.room2_path = b.tmp.path + "/room2.txt";
    Room2& r = member(o);
    r.mid.clear();
    r.stage = 1;
    r.creating = c.creating;
    zknet::http::Reply rep;
    rep.status = c.status;
    rep.body = c.body;
    const std::string log = stderr_of([&] { o.room2_joined(rep); });
    EXPECT_EQ(o.room2 != nullptr, c.in_room) << c.status << " " << c.body;
    // Creating and joining word the change to the older rooms differently, so either text counts.
    const bool older = has(log, "a room as before") || has(log, "not a Rooms 2 room here");
    EXPECT_EQ(older, c.older) << c.status << " " << c.body << log;
    if (!c.in_room && !c.older) {
      // A full room was found: the step after it failed.
      EXPECT_EQ(o.failed_phase, c.status == 409 ? 6 : 4) << c.status << " " << c.body;
    }
    if (*c.reason) {
      EXPECT_TRUE(has(o.failure.en(), c.reason)) << o.failure.en();
    }
    if (c.in_room) {
      // The state inside the answer is applied at once, so the place in line is known without
      // waiting for a poll. "wid" is the watch code.
      EXPECT_EQ(o.room2->pos, 3);
      EXPECT_EQ(o.room2->watch, "QX7KMP");
      EXPECT_TRUE(has(log, "Rooms 2: back in room KXQ-4M7 (member ab): its place kept from before"));
      // The membership is on disk as soon as the entry is taken, so a restart right after it can
      // ask for the place again.
      Room2Kept k;
      ASSERT_TRUE(room2_kept_read(o.room2_path, k));
      EXPECT_EQ(k.mid, "ab");
    }
    // Taking the older way starts an entry of its own, so it is stopped before the board of this
    // case goes away.
    o.stop();
  }
}

TEST(room2, the_room_ends_at_the_lobbys_word_and_forgets_its_membership) {
  online_board b;
  Online& o = *b.online;
  o.room2_path = b.tmp.path + "/room2.txt";
  Room2& r = member(o);
  o.room2_keep();
  const std::string kept = r.kept_line;
  EXPECT_FALSE(kept.empty());
  // Unchanged: not written again.
  std::remove(o.room2_path.c_str());
  // The file was removed behind the room's back to show whether anything is written. kept_line
  // still equals the line to keep, so the call leaves the disk alone; emptying kept_line below
  // makes it write again.
  o.room2_keep();
  Room2Kept k;
  EXPECT_FALSE(room2_kept_read(o.room2_path, k));
  r.kept_line.clear();
  o.room2_keep();
  ASSERT_TRUE(room2_kept_read(o.room2_path, k));
  const int gen = o.generation;
  zknet::json::Value s;
  zknet::json::parse(R"({"closed":true})", s);
  // "closed" ends the room from inside room2_apply(), so `r` is not valid after this call. The
  // kept file goes too, or the next entry would ask for a place in a room that is gone.
  const std::string log = stderr_of([&] { o.room2_apply(s, 0); });
  EXPECT_TRUE(has(log, "Rooms 2: out of room KXQ-4M7: closed (The room was closed.)"));
  EXPECT_FALSE(o.room2);
  EXPECT_EQ(o.generation, gen + 1);
  EXPECT_FALSE(room2_kept_read(o.room2_path, k));
}

// The test follows one member through a seat, a match that falls apart, and the way back to the
// line. The network link changes hands on the way: the room's while waiting, the controller's
// while seated.
TEST(room2, seating_unseating_and_the_end_of_a_seated_session) {
  online_board b;
  Online& o = *b.online;
  Room2& r = member(o);
  r.link = std::make_unique<zknet::RoomLink>();
  r.link->allow_loopback(true);
  std::string error;
  ASSERT_TRUE(r.link->open(0, error)) << error;
  o.now_ms = 1000;
  // The seat has all that a session needs: the role, the side, the match number, the token both
  // players share and the opponent's addresses. Its arrival alone seats the member.
  const std::string seat =
      R"({"seq":1,"table":{"a":{"name":"sam"},"b":{"name":"bob"},"phase":"CONNECTING","holder":"b","n":5},
          "you":{"pos":0,"side":"a","seat":{"token":"00ff00ff00ff00ff","role":"host","side":"a","as":"","n":5,
                 "peer":{"name":"bob","cands":["127.0.0.1:9"]}}},"line":[{"name":"cy"}]})";
  zknet::json::Value s;
  zknet::json::parse(seat, s);
  std::string log = stderr_of([&] { o.room2_apply(s, 1000); });
  ASSERT_TRUE(o.room2);
  EXPECT_TRUE(r.seated) << log;
  EXPECT_TRUE(has(log, "Rooms 2: at the table with BOB (match 5, side a, the session's host): their addresses"));
  EXPECT_EQ(o.mode, 1);
  EXPECT_TRUE(o.hosting);
  // The token's 16 hexadecimal digits are read as one 64-bit number, leading zeros included.
  EXPECT_EQ(o.room_token, 0x00ff00ff00ff00ffull);
  EXPECT_FALSE(r.link);  // in the controller's hands while seated
  ASSERT_TRUE(o.session);
  // The match runs; it ends with a desync, told once for the match.
  o.mode = 3;
  zknet::Session::Event e{3, "out of step"};
  // The session's end reason is what makes the result a desync; there is no winner to tell in this
  // case.
  o.session->end = zknet::Session::out_of_step;
  log = stderr_of([&] { o.room2_session_ended(e); });
  EXPECT_TRUE(has(log, "ended: out of step: result desync")) << log;
  EXPECT_EQ(r.told_match, 5);
  EXPECT_EQ(r.failed_token, "00ff00ff00ff00ff");
  EXPECT_FALSE(r.seated);
  EXPECT_TRUE(r.link);  // back with the room
  int results = 0;
  for (const Room2::Op& q : r.ops) results += q.op == "result";
  EXPECT_EQ(results, 1);
  // The end of the same match is reported again, now without a session. told_match is 5 already,
  // so no second result goes into the queue.
  o.session.reset();
  o.mode = 3;
  o.room2->seated = true;
  o.room2_session_ended(e);
  results = 0;
  for (const Room2::Op& q : r.ops) results += q.op == "result";
  EXPECT_EQ(results, 1);
  // Back to the line after a lost match: the banner names the next player.
  r.seated = true;
  r.seat_side = "a";
  o.mode = 0;
  zknet::json::parse(
      R"({"seq":2,"table":{"a":{"name":"cy"},"b":{"name":"bob"},"phase":"CONNECTING","n":6,"last":{"n":5,"result":"b"}},
          "you":{"pos":2},"line":[{"name":"dee"},{"name":"sam"}]})",
      s);
  log = stderr_of([&] { o.room2_apply(s, 2000); });
  EXPECT_TRUE(has(log, "Rooms 2: back in the line (2 of 2): next is CY; watching the room")) << log;
  std::string name;
  EXPECT_EQ(o.room2_banner(name), 1);
  EXPECT_EQ(name, "CY");
  EXPECT_FALSE(o.room2->seated);
  o.room2_requests.clear();
}

// After its match a seated player may be kept looking at an ending while others wait. The room
// moves on for someone else's ready check, or when a READY player is in line and the table shows
// that this seat's match is over.
TEST(room2, the_room_moves_on_when_a_ready_player_waits) {
  online_board b;
  Online& o = *b.online;
  Room2& r = member(o);
  r.seated = true;
  struct Case {
    bool check, getting;
    bool line_ready;
    int told, n;
    const char* phase;
    bool moving;
  };
  // The table counts as done with this match when the match told is the one now DECIDED (3 and 3),
  // or the one just before a match already PLAYING (2 and 3). Told 1 with match 3 playing is two
  // behind and does not count.
  const Case cases[] = {
      {true, false, false, -1, 3, "PLAYING", true},   // someone else's check
      {false, false, false, 3, 3, "DECIDED", false},  // nobody ready
      {false, false, true, 3, 3, "DECIDED", true},
      {false, false, true, 2, 3, "PLAYING", true},  // the next match already playing
      {false, false, true, 1, 3, "PLAYING", false},
      {false, false, true, 3, 3, "CONNECTING", false},
  };
  for (const Case& c : cases) {
    r.ready_check = c.check;
    r.getting_ready = c.getting;
    r.line = {{"cy", "", c.line_ready}};
    r.told_match = c.told;
    r.match_n = c.n;
    r.phase = c.phase;
    EXPECT_EQ(o.room2_moving_on(), c.moving) << c.phase << " " << c.told;
  }
}

// The test mode feeds states in by hand and runs the same order rule and the same parsing, but
// makes no session and waits for no lobby.
TEST(room2, the_test_room_shows_any_state_without_a_lobby) {
  online_board b;
  Online& o = *b.online;
  o.set_room2_test("", "KXQ4M7");
  EXPECT_FALSE(o.room2);
  o.set_room2_test(R"({"entering":true,"room":{"name":"late night","owner":true}})", "KXQ4M7");
  ASSERT_TRUE(o.room2);
  // "entering" shows the page of a member still on its way in: no member id, no state seen, and
  // the name as typed, not in capitals as a lobby's state gives it.
  EXPECT_TRUE(o.room2->mid.empty());
  EXPECT_FALSE(o.room2->state_seen);
  EXPECT_EQ(o.room2->name, "late night");
  // "owner":true fills in a key of the full 32 characters, so the owner's controls are open in the
  // test room.
  EXPECT_EQ(o.room2->owner_key.size(), 32u);
  EXPECT_TRUE(o.room2->line.empty());
  const int rev = o.room2->revision;
  o.set_room2_test(state(3, 2, "PLAYING", 1), "QX7KMP");
  EXPECT_EQ(o.room2->code, "QX7KMP");
  EXPECT_EQ(o.room2->line.size(), 2u);
  // The record starts anew with another code, but its revision goes on from the last one. Starting
  // again from a low number could make a different room look unchanged to the page.
  EXPECT_GT(o.room2->revision, rev);
  EXPECT_TRUE(o.room2->owner_key.empty());
  EXPECT_TRUE(o.room2_test_state(state(3, 2, "PLAYING", 1), 0));
  EXPECT_FALSE(o.room2_test_state(state(2, 2, "PLAYING", 1), 0));
  // Even a limit of 0 ms does not make a test room unsure, as no lobby is expected to send it
  // anything.
  EXPECT_FALSE(o.room2_unsure(0));
  // A test room takes no seat.
  o.room2_test_state(R"({"seq":5,"table":{"a":{"name":"ann"},"b":{"name":"bob"},"phase":"PLAYING","n":3},
                          "you":{"pos":0,"seat":{"token":"ab","role":"host","n":3}}})",
                     1);
  // The seat is read and remembered, so the page can show it, but it is not acted on: there is no
  // opponent to connect to.
  EXPECT_TRUE(o.room2->has_seat);
  EXPECT_FALSE(o.room2->seated);
  o.room2_leave(false);
  EXPECT_FALSE(o.room2);
}

// Two counts are at work. A socket that opened (101) and closed is tried again after 2 s, five
// times, then after 15 s. One that was refused starts at 15 s and doubles to 240, with 300 s as
// the most.
TEST(room2, the_room_socket_backs_off_by_how_it_ended) {
  online_board b;
  Online& o = *b.online;
  Room2& r = member(o);
  // Each round closes a socket and gives back the whole seconds until the next try, counted from
  // the new now_ms.
  auto delays = [&](int status, int times, bool opened) {
    std::vector<int> out;
    for (int i = 0; i < times; ++i) {
      if (opened) r.socket_failures = 0;  // each socket that opens starts the count again
      o.now_ms += 1000;
      stderr_of([&] { o.room2_socket_closed(status, "closed"); });
      out.push_back(int((r.socket_next - o.now_ms) / 1000));
    }
    return out;
  };
  EXPECT_EQ(delays(101, 7, true), (std::vector<int>{2, 2, 2, 2, 2, 15, 15}));
  r.socket_reopens = r.socket_failures = 0;
  EXPECT_EQ(delays(403, 7, false), (std::vector<int>{15, 30, 60, 120, 240, 300, 300}));
  // A socket open a minute or more sets both counts back.
  r.socket_since = o.now_ms - 61000;
  // Seven refusals came before this, so without the reset the wait would still be a long one.
  // `opened` is false here, so the lambda doesn't clear the count itself.
  EXPECT_EQ(delays(101, 1, false), (std::vector<int>{2}));
  EXPECT_LE(r.poll_next, o.now_ms) << "an HTTP poll goes out at once";
}

// The other side told the match first and the lobby began the next one
// (the same two play on) before this side's game decided it: the result
// told is still for the match the game played, and the next one runs on.
TEST(room2, a_decision_after_the_lobby_went_on_is_told_for_the_match_played) {
  // The match number of the result comes from the game being played, noted while it had no winner,
  // and not from match_n at the moment of the decision. With match_n, the winner of match 4 would
  // be told for match 5.
  online_board b;
  Online& o = *b.online;
  Room2& r = playing_at_table(b, true, 3);
  o.confirmed_winner = -1;
  // With no winner yet this call only notes that match 4 is running. The one after match_n has
  // become 5 must not change that note.
  o.room2_decided();
  r.match_n = 5;  // the other side's "result" taken
  o.room2_decided();
  o.confirmed_winner = 1;
  const std::string log = stderr_of([&] { o.room2_decided(); });
  EXPECT_TRUE(has(log, "Rooms 2: match 4 decided: this player won (side a)")) << log;
  EXPECT_EQ(r.told_match, 4);
  ASSERT_FALSE(r.ops.empty());
  EXPECT_EQ(r.ops.back().rest, ",\"winner\":\"a\",\"n\":4");
  // The next match, played and decided at 5.
  o.confirmed_winner = -1;
  // A call without a winner has to lie between two decisions: it is what lets the next match
  // begin, here at 5. Until then the winner still set belongs to match 4.
  o.room2_decided();
  o.confirmed_winner = 1;
  EXPECT_TRUE(has(stderr_of([&] { o.room2_decided(); }), "Rooms 2: match 5 decided: ")) << "the next match";
  EXPECT_EQ(r.told_match, 5);
}

// Both seats see the same game, so both tell the same winner and number. They differ in what
// follows: the winner gets banner 4, and the loser gets banner 1 with the next player's name and
// tells the lobby it stays out.
TEST(room2, the_game_decides_the_match_and_the_loser_stays_out) {
  for (bool host : {true, false}) {
    online_board b;
    Online& o = *b.online;
    Room2& r = playing_at_table(b, host, 2);
    r.line = {{"CY", "", true}};
    o.now_ms = 1000;
    o.confirmed_winner = -1;
    o.room2_decided();
    EXPECT_TRUE(r.match_running);
    o.confirmed_winner = 1;  // player 1, side a, won
    o.live_players_in = host ? 1 : 0;
    const std::string log = stderr_of([&] { o.room2_decided(); });
    EXPECT_TRUE(
        has(log, host ? "Rooms 2: match 4 decided: this player won (side a); CY is next" : " won (side a); CY is next"))
        << log;
    EXPECT_EQ(r.told_match, 4);
    EXPECT_EQ(r.decided_won, host);
    ASSERT_FALSE(r.ops.empty());
    EXPECT_EQ(r.ops.back().rest, ",\"winner\":\"a\",\"n\":4");
    EXPECT_EQ(r.banner_kind, host ? 4 : 1);
    if (!host) {
      EXPECT_EQ(r.banner_text, "CY");
    }
    // The loser tells the lobby it stays out: three times at most, 5 s apart.
    for (double t = 1000; t <= 30000; t += 500) {
      o.now_ms = t;
      o.room2_decided();
    }
    int outs = 0;
    for (const Online::Room2Request& q : o.room2_requests) outs += q.op == "out";
    EXPECT_EQ(outs, host ? 0 : 3);
    o.room2_requests.clear();
  }
}

// The ending is held until the session has run enough frames since the decision, or too much time
// has passed. At 30 s it still holds with no frames run and is over with 1438; at 56 s it ends
// even if the frames stand still.
TEST(room2, the_winners_ending_holds_the_board_a_while) {
  online_board b;
  Online& o = *b.online;
  Room2& r = member(o);
  b.fake_session(true);
  o.mode = 3;
  r.seated = r.decided = true;
  o.live_players_in = 3;
  o.now_ms = 100000;
  r.decided_frame = o.session->frames;
  struct Case {
    double since_ms;
    uint32_t frames;
    bool holds;
  };
  for (const Case& c : {Case{1000, 0, true}, Case{30000, 0, true}, Case{30000, 1438, false}, Case{56000, 0, false}}) {
    r.decided_at = o.now_ms - c.since_ms;
    o.session->frames = r.decided_frame + c.frames;
    EXPECT_EQ(o.room2_win_sequence(), c.holds) << c.since_ms << " " << c.frames;
  }
}

TEST(room2, a_forced_refresh_of_the_room_list_waits_2_s) {
  online_board b;
  Online& o = *b.online;
  OnlineSettings s;
  s.online_lobby = "http://127.0.0.1:9";
  o.rooms_list(s, true);
  ASSERT_TRUE(o.rooms_fetch);
  // This waits up to 5 s (500 times 10 ms) for the request to fail, since nothing listens at that
  // address. The answer has to be in before the next call can read it.
  for (int i = 0; i < 500 && !o.rooms_fetch->done.load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The time of asking is set to now, so the wait above doesn't count towards the 2 s and the next
  // call is surely too early.
  o.rooms_asked_ms = Online::clock_ms();
  o.rooms_list(s, true);  // reads the answer; asks nothing so soon
  EXPECT_FALSE(o.rooms_fetch);
  // Moving the mark 2 s back has the same effect as waiting, without slowing the test.
  o.rooms_asked_ms -= 2000;
  o.rooms_list(s, true);
  EXPECT_TRUE(o.rooms_fetch);
}

TEST(room2, a_room_reached_by_a_link_learns_no_private_address) {
  for (bool by_link : {false, true}) {
    online_board b;
    Online& o = *b.online;
    OnlineSettings s;
    s.online_lobby = "http://127.0.0.1:9";
    s.online_name = "SAM";
    // The mark is set before the entry and moved into the record by it. If it stayed on the
    // controller, a later entry with a typed code would count as one by link too.
    o.room2_by_link = by_link;
    tr::line why;
    ASSERT_TRUE(o.room2_enter(s, "kxq-4m7", why, false)) << why.en();
    EXPECT_EQ(o.room2->by_link, by_link);
    EXPECT_FALSE(o.room2_by_link) << "taken by this entry";
    const std::string body = o.room2_entry_body();
    EXPECT_TRUE(has(body, "\"cands\":[")) << body;
    EXPECT_FALSE(o.quick_match);
    // The link's own addresses are compared one by one with the body. All of them must be there
    // when the code was typed; by link, the private ones and only those must be missing.
    for (const std::string& c : o.room2->link->candidates())
      EXPECT_EQ(has(body, "\"" + c + "\""), !(by_link && online_detail::private_address(c))) << c;
    o.stop();
  }
}

// The frame's online handling over a real menu: the room's page is built
// again only when what it shows changed, not every frame.
TEST(room2, the_room_page_is_built_again_only_when_it_changed) {
  online_frame_rig rig;
  // References, not a structured binding, for the lambdas: clang 14 captures no binding.
  online_board& b = rig.b;
  menu_env& env = rig.env;
  online_frame_context& c = rig.c;
  online_page_entry& page = rig.page;
  ASSERT_TRUE(env.init_ok);
  Online& o = *b.online;
  // The page's opener is wrapped so that each building is counted; the first one comes from the
  // test's own menu.open() below.
  int built = 0;
  c.open_online_page = [&] {
    ++built;
    return page.open();
  };
  o.set_room2_test(state(1, 2, "PLAYING", 2), "KXQ4M7");
  env.menu.open(c.open_online_page());
  // The first frames may build the page again while the menu takes up the record's state. The
  // count is taken after them, so that only later buildings are judged.
  for (int i = 0; i < 5; ++i) online_frame(c);
  const int settled = built;
  for (int i = 0; i < 30; ++i) online_frame(c);
  EXPECT_EQ(built, settled) << "nothing changed";
  o.room2_test_state(state(2, 2, "PLAYING", 1), 10);  // one place up the line
  for (int i = 0; i < 30; ++i) online_frame(c);
  // Exactly one building in 30 frames: the change is seen, and it is marked as seen, so it doesn't
  // build the page again with each frame.
  EXPECT_EQ(built, settled + 1);
}

// Gathering a new link disturbs the way to the other players, so it waits for a member who is not
// next, with no change under way. Two clocks limit it: the regather time and a floor of one minute
// between starts.
TEST(room2, the_link_is_gathered_again_only_at_calm_moments_and_not_too_often) {
  online_board b;
  Online& o = *b.online;
  Room2& r = member(o);
  r.state_seen = true;
  r.pos = 2;
  r.line = {{"CY", "", true}, {"SAM", "", true}};  // someone READY ahead: not next
  r.seat_a_present = r.seat_b_present = true;
  r.link = std::make_unique<zknet::RoomLink>();
  std::string error;
  ASSERT_TRUE(r.link->open(0, error)) << error;
  o.room2_regather_ms = 5000;  // ZK2_ROOM2_REGATHER_S=1 gives 5 s
  // Tells from the log whether a gathering began, then throws it away, so that the next call isn't
  // held back by one still running.
  const auto starts = [&](double at) {
    o.now_ms = at;
    const std::string log = stderr_of([&] { o.room2_regather(); });
    const bool started = has(log, "Rooms 2: the room's link");
    o.room2_new_link.reset();  // as if it failed at once
    o.room2_gather.reset();
    return started;
  };
  EXPECT_TRUE(starts(10000));
  // 20 s after the last start the 5 s of the setting are long over, so it is the one-minute floor
  // that refuses. 70001 is just past 60 s after 10000.
  EXPECT_FALSE(starts(30000)) << "at most once a minute";
  EXPECT_TRUE(starts(70001));
  // A READY change waiting for the lobby: not calm.
  o.room2_set_ready(false, "");
  EXPECT_FALSE(starts(200000));
  r.ops.clear();
  r.shown_ready = r.lobby_ready;
  // A relay that went missing: again after 3, 6, 12, then every 24 min.
  o.room2_regather_ms = 18000000;
  // The regather time is now 5 hours, so any start below comes from the missing relay: one was
  // given, but the link in use has none.
  r.relay_given = true;
  r.gathered_at = 0;
  r.regather_after = 0;
  double at = 0;
  for (double minutes : {3.0, 6.0, 12.0, 24.0, 24.0}) {
    EXPECT_FALSE(starts(at + minutes * 60000 - 1000)) << minutes;
    // Clearing this lifts the one-minute hold the earlier look may have left, so that only the
    // relay's own schedule is tested.
    r.regather_after = 0;
    EXPECT_TRUE(starts(at + minutes * 60000)) << minutes;
    // gathered_at is moved as a finished gathering would move it, and the next wait counts from
    // there. The waits double from 3 minutes and stay at 24.
    at = r.gathered_at = o.now_ms;
    r.regather_after = 0;
  }
}

// The refusal frees the record, so the room's code has to be remembered outside it. try_again() is
// given only the settings and must still find the same room.
TEST(room2, try_again_enters_the_same_room_after_a_refusal) {
  online_board b;
  Online& o = *b.online;
  OnlineSettings s;
  s.online_lobby = "http://127.0.0.1:9";
  tr::line why;
  ASSERT_TRUE(o.room2_enter(s, "kxq-4m7", why, false));
  // The stage is set as if the entry request had gone out, which is when an answer is expected.
  o.room2->stage = 1;
  zknet::http::Reply full;
  full.status = 409;
  full.body = R"({"error":"full"})";
  o.room2_joined(full);
  ASSERT_FALSE(o.room2);
  EXPECT_EQ(o.failure.en(), "The room is full.");
  const std::string log = stderr_of([&] { EXPECT_TRUE(o.try_again(s, why)) << why.en(); });
  EXPECT_TRUE(has(log, "Rooms 2: entering room KXQ-4M7: getting ready")) << log;
  o.stop();
}

TEST(room2, the_read_outs_unsure_streak_and_leaving_to_watch) {
  online_board b;
  Online& o = *b.online;
  Room2& r = member(o);
  o.now_ms = 10000;
  r.state_time = 7000;
  r.poll_next = 1e18;
  // The last state is 10000 - 7000 = 3000 ms old, over the limit of 2000. Asking also has an
  // effect: it brings the next poll forward to now, so the doubt is soon cleared up.
  EXPECT_TRUE(o.room2_unsure(2000)) << "no socket and no state for 3 s";
  EXPECT_EQ(r.poll_next, 10000) << "a poll goes out at once";
  r.state_time = 9000;
  EXPECT_FALSE(o.room2_unsure(2000));
  // The streak shown for the side of the holder of a match of this seat.
  r.state_seen = true;
  r.seated = true;
  r.seat_match = 3;
  r.shown_n = 3;
  r.shown_streak = 3;
  r.shown_side = "b";
  o.mode = 3;
  // Player 1 is side b, the holder's side, and gets the streak; player 0 is side a and gets 0.
  EXPECT_EQ(o.room2_streak(1), 3);
  EXPECT_EQ(o.room2_streak(0), 0);
  // Match 2 is older than this seat's first match, 3, so the streak belongs to a pair that has
  // left the table and is not shown.
  r.shown_n = 2;  // a match from before this seat
  EXPECT_EQ(o.room2_streak(1), 0);
  o.mode = 4;  // watching: the pair watched must be the one shown
  r.shown_pair = 5;
  r.watched_pair = 4;
  EXPECT_EQ(o.room2_streak(1), 0);
  r.watched_pair = 5;
  EXPECT_EQ(o.room2_streak(1), 3);
  o.mode = 0;
  r.seated = false;
  // Leaving and going on watching the room's matches, when it has a code.
  r.watch = "QX7KMP";
  // The watch code must outlive the record: leaving frees the room, and watching then goes on as
  // mode 4 with the code shown as QX7-KMP.
  std::string log = stderr_of([&] { o.room2_leave(true); });
  EXPECT_TRUE(has(log, "Rooms 2: left room KXQ-4M7 (its matches still watched)")) << log;
  EXPECT_FALSE(o.room2);
  EXPECT_EQ(o.mode, 4);
  EXPECT_EQ(o.watch_code(), "QX7-KMP");
  // Leaving without it while watching stops the watching.
  member(o).watch = "QX7KMP";
  o.mode = 4;
  // Asked not to go on watching, the call also ends the watching that was already under way, so
  // the mode returns to 0 even though the room has a code.
  o.room2_leave(false);
  EXPECT_EQ(o.mode, 0);
  o.stop();
}
