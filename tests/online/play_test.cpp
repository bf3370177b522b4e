// Copies of the real program play the first game online on this machine,
// hidden, on the made-up set: by address, through the test lobby (a room by
// its code, a room from the browser, quick match), with late watchers that
// start from a snapshot, and through coturn as the relay when neither side
// shows its own addresses. The lobby requests come from the test switches
// of the environment (ZK2_HOST_ROOM, ZK2_JOIN_CODE, ZK2_RANDOM,
// ZK2_WATCH_CODE) or from the menus (ZK2_MENU_KEYS, the test story). Each
// checks the log lines, that both boards' state hashes agree, and that every
// copy ends cleanly, and at once when its match ended early.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <thread>

// stb_image for every test of this program (the fixture reads captures)
#define STB_IMAGE_IMPLEMENTATION
#include "program_fixture.h"

#include "lobby/lobby_fixture.h"
#include "net/zknet/packets.h"
#include "net/zknet/turn_server.h"

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The guest plays 600 frames of the match (its count starts at 1200 when the
// match begins) and leaves; a copy whose match ended (the host when the
// guest left, the guest when the match ended early) runs 60 passes more and
// ends.
const std::map<std::string, std::string> host_env = {{"ZK2_QUIT_AFTER_MATCH", "60"}, {"ZK2_TEST_HASH_LOG", "1"}};
const std::map<std::string, std::string> guest_env = {
    {"ZK2_QUIT_AFTER", "1800"}, {"ZK2_QUIT_AFTER_MATCH", "60"}, {"ZK2_TEST_HASH_LOG", "1"}};

// Starts `host` hosting by address (--host) on a free port and waits till it
// does: the port, or 0 (the test failed) when it didn't.
int hosting(program_copy& host, const std::map<std::string, std::string>& env) {
  const int port = turn_server::free_port();
  if (host.start({"--host", "--port", std::to_string(port)}, env) &&
      host.wait_for("online: hosting on UDP port " + std::to_string(port) + " ("))
    return port;
  ADD_FAILURE() << "not hosting:\n" << host.log();
  return 0;
}
std::vector<std::string> joining(int port) { return {"--join", "127.0.0.1:" + std::to_string(port)}; }

// Starts `host` opening a room at the test lobby (ZK2_HOST_ROOM) and waits
// till it is open: its code as shown ("ABC-DEF"), or empty (the test
// failed) when it didn't open.
std::string room_opened(program_copy& host, const std::map<std::string, std::string>& env) {
  if (host.start({}, with(env, {{"ZK2_HOST_ROOM", ""}})) && host.wait_for(" open: waiting for a player\n")) {
    const std::string code = open_room_code(host);
    if (code.size() == 7) return code;
  }
  ADD_FAILURE() << "no room open:\n" << host.log();
  return "";
}

// The guest left the match by its frame limit; a match that ended another
// way, or never began, fails here at once with the guest's reason (the host
// would then never end).
void guest_left(program_copy& guest, const std::string& host_name) {
  const int code = guest.finish();
  const std::string g = guest.log();
  ASSERT_TRUE(has(g, "online: Playing " + host_name + ": press Start\n")) << "no match began:\n" << g;
  const std::string end = guest.line_with("online: the match with " + host_name + " ended after ");
  ASSERT_TRUE(has(end, ": You left the match."))
      << "the match ended early: " << (end.empty() ? "(no end)" : end) << "\n"
      << g;
  EXPECT_EQ(code, 0) << g;
}

// The copies' scripts (presses.txt in their data folders): a press every
// `every` frames from `from` to `to`, the guest's `late` frames after the
// host's; what each presses at frame f ("button frames-held").
void script_presses(program_copy& host, program_copy& guest, int from, int to, int every, int late,
                    const std::function<std::string(int)>& host_press,
                    const std::function<std::string(int)>& guest_press) {
  std::string presses[2];
  for (int f = from; f < to; f += every) {
    presses[0] += "at " + std::to_string(f) + "\npress " + host_press(f) + "\n";
    presses[1] += "at " + std::to_string(f + late) + "\npress " + guest_press(f) + "\n";
  }
  put_file(host.data + "/presses.txt", presses[0]);
  put_file(guest.data + "/presses.txt", presses[1]);
}

// The frames a copy's session ran again in its match, from its test line;
// -1 without the line.
long long frames_run_again(const std::string& log) {
  const std::string mark = "online: (test) ";
  const size_t at = log.find(" frames run again, ");
  const size_t from = at == std::string::npos ? at : log.rfind(mark, at);
  if (from == std::string::npos) return -1;
  return std::stoll(log.substr(from + mark.size(), at - from - mark.size()));
}

// A relay on loopback between a guest and a host by address: the guest's
// datagrams go on to the host with its hellos' test text replaced (the
// older hello without one when `test` is null), the host's back to the guest.
struct hello_relay {
  udp_peer sock;
  const std::string host;
  const char* const test;
  std::atomic<bool> stop{false};
  std::thread thread;
  hello_relay(int host_port, const char* t) : host("127.0.0.1:" + std::to_string(host_port)), test(t) {
    thread = std::thread([this] { run(); });
  }
  ~hello_relay() {
    stop = true;
    thread.join();
  }
  void run() {
    std::string guest;
    while (!stop) {
      udp_peer::datagram d = sock.next(50);
      if (d.bytes.empty()) continue;
      if (d.from == host) {
        if (!guest.empty()) sock.send_to(guest, d.bytes);
        continue;
      }
      guest = d.from;
      zknet::Hello h;
      const size_t head = zknet::packet_header_bytes;
      if (d.bytes.size() > head && d.bytes[4] == zknet::p_hello &&
          zknet::decode(d.bytes.data() + head, d.bytes.size() - head, h)) {
        h.test = test ? test : "";
        d.bytes = zknet::encode(zknet::packet_session(d.bytes.data()), h);
      }
      sock.send_to(host, d.bytes);
    }
  }
};

// Both played the match, the guest left it, both ended cleanly and their
// boards agreed all along.
void played_and_ended(program_copy& host, program_copy& guest) {
  guest_left(guest, "ANN");
  if (testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(host.finish(), 0) << host.log();
  const std::string h = host.log(), g = guest.log();
  EXPECT_TRUE(has(h, "online: Playing BEN: press Start\n")) << h;
  EXPECT_TRUE(has(h, "online: BEN left the match.\n")) << h;
  EXPECT_TRUE(has(h, "online: the match ended at frame ")) << h;
  EXPECT_TRUE(has(h, "; back to playing alone\n")) << h;
  EXPECT_TRUE(has(h, "the game restarted\n"));
  EXPECT_TRUE(has(h, "online: the match's sound board played ")) << h;
  EXPECT_FALSE(has(h + g, "out of step")) << h << g;
  EXPECT_GE(agreeing_hashes(host, guest), 3) << h << g;
}

}  // namespace

TEST(OnlinePlay, TwoCopiesByAddress) {
  online_set set;
  program_copy ann(set, "ANN"), ben(set, "BEN");
  const int port = hosting(ann, host_env);
  ASSERT_GT(port, 0);
  ASSERT_TRUE(ben.start(joining(port), guest_env));
  played_and_ended(ann, ben);
  EXPECT_TRUE(has(ben.log(), "online: joining 127.0.0.x, port " + std::to_string(port) + "\n")) << ben.log();
  EXPECT_FALSE(has(ann.log() + ben.log(), "127.0.0.1")) << "addresses masked";
}

// A direct host turns away a guest it can't play (a random fighter against
// its normal one): the host is told why and goes on hosting, and the next
// guest plays.
TEST(OnlinePlay, ADirectHostTellsWhyAGuestCouldntJoin) {
  online_set set;
  program_copy ann(set, "ANN"), cy(set, "CY", "online_fighter = SEED7\n"), ben(set, "BEN");
  const int port = hosting(ann, host_env);
  ASSERT_GT(port, 0);
  ASSERT_TRUE(cy.start(joining(port), guest_env));
  ASSERT_TRUE(ann.wait_for("online: A player couldn't join: Your opponent has a random fighter")) << ann.log();
  ASSERT_TRUE(cy.wait_for("online: Your opponent's fighter is Normal, and you have a random fighter")) << cy.log();
  ::kill(cy.pid, SIGTERM);  // its failure page holds its frames
  EXPECT_EQ(cy.finish(), 0) << cy.log();
  ASSERT_TRUE(ben.start(joining(port), guest_env));
  played_and_ended(ann, ben);
}

// A lagged match between a copy with the scene sync and one without it
// (--no-scene-sync), both pressing buttons every few frames: the guesses go
// wrong and both sides run frames again, neither draws a picture for them,
// and the two boards agree all along.
TEST(OnlinePlay, ALaggedMatchDrawsNoFrameRunAgain) {
  online_set set;
  program_copy ann(set, "ANN"), ben(set, "BEN");
  script_presses(
      ann, ben, 1000, 6000, 5, 2, [](int f) { return std::string(f / 5 % 2 ? "p1punch" : "p1kick") + " 2"; },
      [](int f) { return std::string(f / 5 % 3 ? "p1guard" : "p1right") + " 3"; });
  const int port = hosting(ann, with(host_env, {{"ZK2_SCRIPT", ann.data + "/presses.txt"}, {"ZK3_NET_LAG", "45,20"}}));
  ASSERT_GT(port, 0);
  ASSERT_TRUE(ben.start({"--join", "127.0.0.1:" + std::to_string(port), "--no-scene-sync"},
                        with(guest_env, {{"ZK2_SCRIPT", ben.data + "/presses.txt"}, {"ZK3_NET_LAG", "35,20"}})));
  // (The guest's goodbye may be held in its lag when it leaves.)
  EXPECT_EQ(ben.finish(), 0) << ben.log();
  EXPECT_EQ(ann.finish(), 0) << ann.log();
  EXPECT_FALSE(has(ann.log() + ben.log(), "out of step")) << ann.log() << ben.log();
  EXPECT_GE(agreeing_hashes(ann, ben), 3) << ann.log() << ben.log();
  for (const program_copy* c : {&ann, &ben}) {
    const std::string log = c->log();
    EXPECT_GT(frames_run_again(log), 20) << log;
    EXPECT_TRUE(has(log, " frames run again, 0 pictures rasterised in them\n")) << log;
  }
}

// The guest's F6 steps through all five picture shapes in a lagged match
// in which both press buttons (the narrow 4:3 among the shapes, from the
// window's own), on a set whose program adds up a byte that the scenery
// culling rewrites: both boards stay on one program, and every state hash
// agrees to the match's end.
TEST(OnlinePlay, PictureShapesChangedInALaggedMatchKeepBothBoardsOnOneProgram) {
  synthset::options probe;
  probe.culling_probe = true;
  online_set set(probe);
  program_copy ann(set, "ANN"), ben(set, "BEN");
  script_presses(
      ann, ben, 1250, 1800, 6, 3, [](int f) { return std::string(f / 6 % 2 ? "p1right" : "p1left") + " 3"; },
      [](int f) { return std::string(f / 6 % 3 ? "p1left" : "p1right") + " 2"; });
  const int port = hosting(ann, with(host_env, {{"ZK2_SCRIPT", ann.data + "/presses.txt"}, {"ZK3_NET_LAG", "40,20"}}));
  ASSERT_GT(port, 0);
  const std::vector<std::string> at = {"1300", "1330", "1360", "1390", "1420"};
  std::string keys;
  for (const std::string& f : at) keys += (keys.empty() ? "F6@" : ",F6@") + f;
  ASSERT_TRUE(ben.start(
      joining(port),
      with(guest_env, {{"ZK2_KEYS", keys}, {"ZK2_SCRIPT", ben.data + "/presses.txt"}, {"ZK3_NET_LAG", "35,20"}})));
  guest_left(ben, "ANN");
  EXPECT_EQ(ann.finish(), 0) << ann.log();  // (the guest's goodbye may be held in its lag)
  const std::string h = ann.log(), g = ben.log();
  EXPECT_FALSE(has(h + g, "out of step")) << h << g;
  EXPECT_GE(agreeing_hashes(ann, ben), 4) << h << g;
  EXPECT_GT(frames_run_again(h), 0) << "the guesses went wrong\n" << h;
  EXPECT_GT(frames_run_again(g), 0) << "the guesses went wrong\n" << g;
  for (const std::string& f : at)
    EXPECT_TRUE(std::filesystem::exists(ben.data + "/build/host_window_" + f + ".png")) << "the F6 of frame " << f;
}

// The free camera and an online match: the host's, switched on by F4 before
// the match, goes off as the match begins; the guest's F4 and Back + R3 in
// the match are refused (its fighter would lose its input otherwise).
TEST(OnlinePlay, TheFreeCameraIsOffThroughAMatch) {
  online_set set;
  program_copy ann(set, "ANN"), ben(set, "BEN");
  const int port = hosting(ann, with(host_env, {{"ZK2_KEYS", "F4@5"}}));
  ASSERT_GT(port, 0);
  ASSERT_TRUE(ann.wait_for("free camera: on\n")) << ann.log();
  // Back + R3 every 40 passes: those before the match flip the camera, the
  // rest fall in the match.
  std::string pad = "plug@0";
  for (int pass = 100; pass < 1500; pass += 40) pad += ",1:back+rightstick@" + std::to_string(pass);
  ASSERT_TRUE(ben.start(joining(port), with(guest_env, {{"ZK2_KEYS", "F4@1300,F4@1500"}, {"ZK2_PAD_KEYS", pad}})));
  played_and_ended(ann, ben);
  const std::string h = ann.log(), g = ben.log();
  const size_t h_match = h.find("online: Playing BEN: press Start\n"),
               g_match = g.find("online: Playing ANN: press Start\n");
  ASSERT_NE(h_match, std::string::npos);
  ASSERT_NE(g_match, std::string::npos);
  EXPECT_LT(h.find("free camera: on\n"), h_match) << h;
  EXPECT_NE(h.find("free camera: off\n", h.rfind("free camera: on\n")), std::string::npos) << h;
  EXPECT_EQ(h.find("free camera: on\n", h_match), std::string::npos) << h;
  EXPECT_EQ(g.find("free camera: on\n", g_match), std::string::npos) << g;
  EXPECT_TRUE(std::filesystem::exists(ben.data + "/build/host_window_1300.png")) << "the F4 of frame 1300";
}

// A set whose program takes 1,100 frames to start: while the match's first
// frames run outside the passes, both copies keep their windows serviced
// (the menu drawn and presented), and the match plays on as ever.
TEST(OnlinePlay, TheWindowIsServicedThroughALongMatchStart) {
  synthset::options slow;
  slow.late_start = 1100;
  online_set set(slow);
  program_copy ann(set, "ANN"), ben(set, "BEN");
  const int port = hosting(ann, host_env);
  ASSERT_GT(port, 0);
  ASSERT_TRUE(ben.start(joining(port), guest_env));
  played_and_ended(ann, ben);
  for (const program_copy* c : {&ann, &ben}) {
    const std::string log = c->log();
    const size_t drawn = log.find("online: (test) the menu drawn while the match starts\n");
    EXPECT_NE(drawn, std::string::npos) << log;
    EXPECT_LT(drawn, log.find("online: Playing ")) << log;
  }
}

// The command line's requests: --port serves a --join of an address without
// a port as it serves --host, a player without a name plays as PLAYER, and
// the address joined is kept in the settings for the Online page.
TEST(OnlinePlay, TwoCopiesByTheCommandLinesPort) {
  online_set set;
  program_copy ann(set, "ANN"), ben(set, "BEN");
  put_file(ben.data + "/settings.ini", "online_name = \nroms_folder = " + set.roms + "\n");
  const std::string port = std::to_string(turn_server::free_port());
  ASSERT_TRUE(ann.start({"--host", "--port", port}, host_env));
  ASSERT_TRUE(ann.wait_for("online: hosting by address from the command line\n")) << ann.log();
  ASSERT_TRUE(ben.start({"--join", "127.0.0.1", "--port", port}, with(guest_env, {{"ZK2_TEST_SAVES", "1"}})));
  EXPECT_EQ(ben.finish(), 0) << ben.log();
  EXPECT_EQ(ann.finish(), 0) << ann.log();
  const std::string h = ann.log(), g = ben.log();
  EXPECT_TRUE(has(g, "online: joining 127.0.0.x, port " + port + "\n")) << g;
  EXPECT_TRUE(has(g, "online: joining 127.0.0.x:" + port + " from the command line\n")) << g;
  EXPECT_TRUE(has(h, "online: Playing PLAYER: press Start\n")) << h;
  EXPECT_TRUE(has(g, "online: Playing ANN: press Start\n")) << g;
  EXPECT_TRUE(has(h, "online: the match ended at frame ")) << h;
  EXPECT_GE(agreeing_hashes(ann, ben), 3) << h << g;
  const std::string settings = get_file(ben.data + "/settings.ini");
  EXPECT_TRUE(has(settings, "\nonline_address = 127.0.0.1:" + port + "\n")) << settings;
  EXPECT_TRUE(has(settings, "\nonline_name = \n")) << "the name stays the player's to give" << settings;
}

// The host leaves in the middle of the match: the guest's match ends early,
// and it ends soon after (not at its frame limit, which frames that stopped
// never reach), with the reason in its log.
TEST(OnlinePlay, AGuestWhoseMatchEndedEarlyEndsAtOnce) {
  online_set set;
  program_copy ann(set, "ANN"), ben(set, "BEN");
  const int port = hosting(ann, with(host_env, {{"ZK2_QUIT_AFTER", "1500"}}));
  ASSERT_GT(port, 0);
  ASSERT_TRUE(ben.start(joining(port), guest_env));
  EXPECT_EQ(ann.finish(), 0) << ann.log();
  EXPECT_EQ(ben.finish(60), 0) << "the guest went on after its match:\n" << ben.log();
  EXPECT_TRUE(has(ben.line_with("online: the match with ANN ended after "), "ANN left the match.")) << ben.log();
  EXPECT_TRUE(has(ann.log(), "You left the match.\n")) << ann.log();
}

// ZK2_HOST_ROOM opens a room with the code the lobby gives; ZK2_JOIN_CODE
// joins it, typed as a player might.
TEST(OnlinePlay, ARoomByItsCodeThroughTheLobby) {
  online_set set;
  test_lobby lobby;
  ASSERT_GT(lobby.port, 0);
  const std::map<std::string, std::string> env = {{"ZK_LOBBY", lobby.url()}};
  program_copy ann(set, "ANN"), ben(set, "BEN");
  const std::string code = room_opened(ann, with(host_env, env));
  ASSERT_EQ(code.size(), 7u);
  std::string typed = code.substr(0, 3) + code.substr(4);
  for (char& c : typed) c = char(std::tolower(c));
  ASSERT_TRUE(ben.start({}, with(with(guest_env, env), {{"ZK2_JOIN_CODE", typed}})));
  played_and_ended(ann, ben);
  EXPECT_TRUE(has(ben.log(), "online: found room " + code + " (ANN)")) << ben.log();
  EXPECT_TRUE(has(ann.log(), "online: this match may be watched: watch code ")) << ann.log();
  EXPECT_TRUE(has(ann.log(), "online: the room stays: open again for the next in line\n")) << ann.log();
  EXPECT_GE(lobby.count("POST /v1/close"), 1) << "the room closed at the exit";
}

// A room's host turns away a guest it can't play (other game files, which
// the lobby doesn't know of): it reopens its room at the lobby, and the
// next guest plays.
TEST(OnlinePlay, ARoomsHostReopensAfterTurningAGuestAway) {
  online_set set;
  synthset::options other_files;
  other_files.moving_box = true;
  online_set other(other_files);
  test_lobby lobby;
  ASSERT_GT(lobby.port, 0);
  const std::map<std::string, std::string> env = {{"ZK_LOBBY", lobby.url()}};
  program_copy ann(set, "ANN"), cy(other, "CY"), ben(set, "BEN");
  const std::string code = room_opened(ann, with(host_env, env));
  ASSERT_EQ(code.size(), 7u);
  ASSERT_TRUE(cy.start({}, with(with(guest_env, env), {{"ZK2_JOIN_CODE", code}})));
  ASSERT_TRUE(ann.wait_for("online: A player couldn't join: ")) << ann.log() << cy.log();
  ::kill(cy.pid, SIGTERM);  // its failure page holds its frames
  EXPECT_EQ(cy.finish(), 0) << cy.log();
  ASSERT_TRUE(ben.start({}, with(with(guest_env, env), {{"ZK2_JOIN_CODE", code}})));
  played_and_ended(ann, ben);
  EXPECT_GE(lobby.count("POST /v1/reopen"), 1);
  EXPECT_TRUE(has(ben.log(), "online: found room " + code + " (ANN)")) << ben.log();
}

// Three copies and a room's line, on a set whose program decides matches:
// Ben's fighter is knocked out each round (ZK2_KO on his copy and Ann's),
// the match is decided on both boards, and with Cat in the room's line the
// host has Ben make way (his Match Over with the match's score); Cat, first
// in line, plays next.
TEST(OnlinePlay, ALoserMakesWayForTheNextInLine) {
  synthset::options decides;
  decides.matches = true;
  online_set set(decides);
  test_lobby lobby;
  ASSERT_GT(lobby.port, 0);
  const std::map<std::string, std::string> env = {{"ZK_LOBBY", lobby.url()}, {"ZK2_TEST_HASH_LOG", "1"}};
  program_copy ann(set, "ANN"), ben(set, "BEN"), cat(set, "CAT");
  const std::string code = room_opened(ann, with(env, {{"ZK2_KO", "2@1260"}}));
  ASSERT_EQ(code.size(), 7u);
  ASSERT_TRUE(ben.start(
      {}, with(with(guest_env, env), {{"ZK2_JOIN_CODE", code}, {"ZK2_KO", "2@1260"}, {"ZK2_QUIT_AFTER", "6000"}})));
  ASSERT_TRUE(ann.wait_for("online: Playing BEN: press Start\n")) << ann.log() << ben.log();
  ASSERT_TRUE(cat.start({}, with(with(guest_env, env), {{"ZK2_JOIN_CODE", code}})));
  ASSERT_TRUE(cat.wait_for("online: in line for room " + code + ": 1 of 1")) << cat.log() << ann.log();
  EXPECT_EQ(ben.finish(), 0) << ben.log();
  guest_left(cat, "ANN");
  ::kill(ann.pid, SIGTERM);
  EXPECT_EQ(ann.finish(), 0) << ann.log();
  const std::string a = ann.log(), b = ben.log(), c = cat.log();
  EXPECT_TRUE(has(a, "online: the match decided: 1 in the room's line: the guest makes way\n")) << a;
  EXPECT_TRUE(has(a, "online: someone in the room's line: BEN makes way for them\n")) << a;
  EXPECT_TRUE(has(b, "online: ANN's room has someone in its line: this player made way for them\n")) << b;
  // The session's own end line says so on both sides.
  EXPECT_TRUE(has(a, "online: ended: BEN made way for the next player in your room's line.\n")) << a;
  EXPECT_TRUE(has(b, "online: ended: Others are waiting in ANN's room: you made way for the next in line.\n")) << b;
  // Ben's Match Over has the decided match's score, though its rounds never
  // went back to 0-0 on his board.
  EXPECT_TRUE(has(b, "online: (test) the match over's score: 1 - 0\n")) << b;
  EXPECT_LT(a.find("online: Playing BEN"), a.find("online: Playing CAT")) << a;
  EXPECT_GE(lobby.count("POST /v1/hold"), 1);
  EXPECT_FALSE(has(a + b + c, "out of step")) << a << b << c;
  // The host's banner between the decision and the making way.
  const std::string next = banner_line(ann, "NEXT IN LINE|BEN makes way for the next player in your room's line|");
  ASSERT_FALSE(next.empty()) << a;
  EXPECT_LT(a.find("online: the match decided: 1 in the room's line"), a.find(next)) << a;
  EXPECT_LT(a.find(next), a.find("online: someone in the room's line: BEN makes way for them\n")) << a;
  EXPECT_GT(banner_text(banner_capture(ann, next)), 200) << next;
}

// The KO test (ZK2_KO) acts in a match only when both copies have the
// switch, as the host decides and its welcome tells: with it on one copy
// only (the guest's, the host's), or on both with the guest's hello
// changed on the way (the older hello without the text, a control byte in
// it), both boards go, hash for hash on both sides, as with it on neither;
// with it on both, the KO'd player's rounds are lost on both boards alike.
TEST(OnlinePlay, TheKoTestActsOnlyWhenBothCopiesHaveTheSwitch) {
  synthset::options decides;
  decides.matches = true;
  const char* none = "is off: the opponent's copy has no KO switch";
  const char* other = "is off: the opponent's copy has a KO switch, this one none";
  const char* lost = "is off: the opponent's copy has a KO switch and didn't get this one's whole";
  const char* both = "on both copies: KO2@60-4294967295 here, KO2@60-4294967295 there";
  static constexpr const char* as_sent = "as sent";
  const struct {
    const char* what;
    const char *host_ko, *guest_ko;      // "" off
    const char *host_says, *guest_says;  // the KO test's line, null none
    const char* hello = as_sent;         // the hello's test text on the way (null: the older hello)
  } cases[] = {
      {"neither", "", "", nullptr, nullptr},
      {"the guest alone", "", "2@1260", other, none},
      {"the host alone", "1@1260", "", none, other},
      {"both", "2@1260", "2@1260", both, both},
      {"both, the older hello", "2@1260", "2@1260", none, lost, nullptr},
      {"both, a control byte in the hello's text", "2@1260", "2@1260", none, lost, "\x01KO2@60-4294967295"},
  };
  const auto ko = [](const char* k) {
    return *k ? std::map<std::string, std::string>{{"ZK2_KO", k}} : std::map<std::string, std::string>{};
  };
  const auto said = [](const std::string& log, const char* line) {
    return line ? has(log, std::string("online: (test) the KO test ") + line + "\n") : !has(log, "the KO test");
  };
  std::map<uint32_t, std::string> neither;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("the KO switch: ") + c.what);
    online_set set(decides);
    program_copy ann(set, "ANN"), ben(set, "BEN");
    const int port = hosting(ann, with(host_env, ko(c.host_ko)));
    ASSERT_GT(port, 0);
    std::unique_ptr<hello_relay> relay;
    if (c.hello != as_sent) relay = std::make_unique<hello_relay>(port, c.hello);
    ASSERT_TRUE(ben.start(joining(relay ? relay->sock.port : port), with(guest_env, ko(c.guest_ko))));
    played_and_ended(ann, ben);
    const std::string a = ann.log(), b = ben.log();
    EXPECT_TRUE(said(a, c.host_says)) << a;
    EXPECT_TRUE(said(b, c.guest_says)) << b;
    if (!c.host_says) {
      neither = ann.hashes();
      continue;
    }
    // Each side's hashes against those of the match with no switch.
    int same = 0, changed = 0;
    for (const auto& h : {ann.hashes(), ben.hashes()})
      for (const auto& [frame, hash] : h)
        if (neither.count(frame)) ++(neither[frame] == hash ? same : changed);
    if (c.host_says == both) {
      EXPECT_GE(changed, 4) << "the KO acts\n" << a << b;
    } else {
      EXPECT_EQ(changed, 0) << a << b;
      EXPECT_GE(same, 6) << a << b;
    }
  }
}

// A rematch by Start, on a set whose program puts the loser out after a
// match and takes their Start back in: Ben is knocked out each round (the
// KO switch on both copies), the match is decided and he goes out; his
// banner asks him to press Start for a rematch, Ann's says she waits for
// it; his Start takes him back in, and the next match is decided as the
// first (he goes out again). At no input delay the game takes him in within
// the step his Start is sent in.
class rematch_at_delay : public ::testing::TestWithParam<int> {};

TEST_P(rematch_at_delay, TheLoserPressesStartForARematch) {
  synthset::options rematch;
  rematch.matches = rematch.rematch = true;
  online_set set(rematch);
  const std::string delay = "online_delay = " + std::to_string(GetParam()) + "\n";
  program_copy ann(set, "ANN", delay), ben(set, "BEN", delay);
  // Both press Start as the match begins (at frame 1200); Ben again once
  // out (the match decided by about frame 1450, then the 600 frames' pause).
  put_file(ann.data + "/presses.txt", "at 1230\npress start1\n");
  put_file(ben.data + "/presses.txt", "at 1230\npress start1\nat 2400\npress start1\n");
  const int port = hosting(ann, with(host_env, {{"ZK2_SCRIPT", ann.data + "/presses.txt"}, {"ZK2_KO", "2@1260"}}));
  ASSERT_GT(port, 0);
  ASSERT_TRUE(ben.start(
      joining(port),
      with(guest_env, {{"ZK2_SCRIPT", ben.data + "/presses.txt"}, {"ZK2_KO", "2@1260"}, {"ZK2_QUIT_AFTER", "3600"}})));
  played_and_ended(ann, ben);
  const std::string a = ann.log(), b = ben.log();
  const std::string press = banner_line(ben, "PRESS|for a rematch|"),
                    wait = banner_line(ann, "WAITING FOR BEN|to press Start for a rematch|");
  ASSERT_FALSE(press.empty()) << b;
  ASSERT_FALSE(wait.empty()) << a;
  EXPECT_GT(banner_text(banner_capture(ben, press)), 200) << press;
  EXPECT_GT(banner_text(banner_capture(ann, wait)), 200) << wait;
  EXPECT_LT(b.find("online: to press Start: this player (a rematch)\n"), b.find(press)) << b;
  EXPECT_TRUE(has(a, "online: to press Start: the other (a rematch)\n")) << a;
  // Out, the Start seen, the prompt gone; then out again after the next match.
  const size_t out = b.find("online: player 2 out of the game at frame ");
  const size_t pressed = b.find("online: player 2 pressed Start at frame ", out);
  ASSERT_NE(pressed, std::string::npos) << b;
  EXPECT_LT(b.find(press), pressed) << b;
  EXPECT_NE(b.find("online: to press Start: no one\n", pressed), std::string::npos) << b;
  EXPECT_NE(b.find("online: player 2 out of the game at frame ", pressed), std::string::npos)
      << "back in, and out again\n"
      << b;
  EXPECT_NE(a.find("online: player 2 out of the game at frame ", a.find("online: player 2 pressed Start at frame ")),
            std::string::npos)
      << a;
}

INSTANTIATE_TEST_SUITE_P(OnlinePlay, rematch_at_delay, ::testing::Values(0, 2),
                         [](const auto& i) { return "delay_" + std::to_string(i.param); });

// The guest finds the room in the Online page's room list (the test story:
// the page opened, Down to the list, Enter on the room), and the page as
// it opened is captured in the same pass.
TEST(OnlinePlay, ARoomFromTheBrowser) {
  online_set set;
  test_lobby lobby;
  ASSERT_GT(lobby.port, 0);
  const std::map<std::string, std::string> env = {{"ZK_LOBBY", lobby.url()}};
  program_copy ann(set, "ANN", "online_room_listed = 2\nonline_room_name = ann's den\n"), ben(set, "BEN");
  ASSERT_EQ(room_opened(ann, with(host_env, env)).size(), 7u);
  EXPECT_TRUE(has(ann.log(), "online: listed in Rooms as ANN'S DEN\n")) << ann.log();
  // Down from the page's first row: to the filters, to the room, and once
  // more (the list's end), late enough for a loaded machine's list.
  ASSERT_TRUE(ben.start(
      {}, with(with(guest_env, env),
               {{"ZK2_TEST_STORY_AT", "1:open,1:shot:online,10:key:down,11:key:down,12:key:down,13:key:enter,junk"}})));
  played_and_ended(ann, ben);
  const std::string b = ben.log();
  EXPECT_TRUE(has(b, "(test) story at 1.0 s: open\n(test) story at 1.0 s: shot:online\n")) << b;
  EXPECT_TRUE(has(b, "(test) story at 13.0 s: key:enter\n")) << b;
  EXPECT_FALSE(has(b, "junk")) << "an item without a time";
  EXPECT_TRUE(has(b, "online: joining room " + open_room_code(ann) + ": getting ready")) << b;
  EXPECT_GT(title_yellow(ben.data + "/build/story_online.png"), 100) << "the Online page's title";
}

// A room of the older API entered by its code through the menu: the
// lobby's Rooms 2 entry answers that the code is a room as before, and the
// guest joins it that way and plays.
TEST(OnlinePlay, AnOlderRoomEnteredByItsCodeThroughTheMenu) {
  online_set set;
  test_lobby lobby;
  ASSERT_GT(lobby.port, 0);
  const std::map<std::string, std::string> env = {{"ZK_LOBBY", lobby.url()}};
  program_copy ann(set, "ANN"), ben(set, "BEN");
  const std::string code = room_opened(ann, with(host_env, env));
  ASSERT_EQ(code.size(), 7u);
  // The Online page, Enter code (two right of QUICK MATCH), the code typed.
  ASSERT_TRUE(ben.start(
      {}, with(with(guest_env, env), {{"ZK2_TEST_STORY_AT", "2:open,6:key:right,7:key:right,8:key:enter,10:text:" +
                                                                code.substr(0, 3) + code.substr(4)}})));
  played_and_ended(ann, ben);
  const std::string b = ben.log();
  EXPECT_TRUE(has(b, "Rooms 2: " + code + " is a room as before: joining it that way")) << b;
  EXPECT_TRUE(has(b, "online: found room " + code + " (ANN)")) << b;
  EXPECT_GE(lobby.count("POST /v2/room/enter"), 1);
}

// Two players are paired by quick match (ZK2_RANDOM); two more copies come
// late to watch their match, one by a watch link on its command line, one by
// the watch code (ZK2_WATCH_CODE); both start from the host's snapshot,
// catch up and match the players' hashes.
TEST(OnlinePlay, QuickMatchAndLateWatchers) {
  online_set set;
  test_lobby lobby;
  ASSERT_GT(lobby.port, 0);
  const std::map<std::string, std::string> env = {{"ZK_LOBBY", lobby.url()}, {"ZK2_RANDOM", ""}};
  program_copy ann(set, "ANN"), ben(set, "BEN"), cat(set, "CAT"), dan(set, "DAN");
  ASSERT_TRUE(ann.start({}, with(host_env, env)));
  ASSERT_TRUE(ann.wait_for("online: searching for a random opponent\n")) << ann.log();
  // Ben plays 2400 frames of the match: long enough for late watchers.
  ASSERT_TRUE(ben.start({}, with(with(guest_env, env), {{"ZK2_QUIT_AFTER", "3600"}})));
  ASSERT_TRUE(ann.wait_for("online: a random opponent (BEN, FR): hosting room ")) << ann.log();
  ASSERT_TRUE(ann.wait_for("online: (test) the state hash of frame 1440: ")) << ann.log() << ben.log();
  // The watch code the lobby gave the match.
  const zknet::json::Value state = lobby.state();
  ASSERT_EQ(state["watches"].items.size(), 1u);
  const std::string wid = state["watches"].items[0]["wid"].text;
  const std::string shown = wid.substr(0, 3) + "-" + wid.substr(3);
  // The watchers run 2400 passes (40 s): past a slow start on a busy
  // machine, long enough to check some of the players' hashes.
  const std::map<std::string, std::string> watcher_env = {{"ZK_LOBBY", lobby.url()},
                                                          {"ZK2_TEST_HASH_LOG", "1"},
                                                          {"ZK2_QUIT_AFTER", "2400"},
                                                          {"ZK2_QUIT_AFTER_MATCH", "60"}};
  // Cat follows a watch link given on its command line, once the player
  // says so on the page that asks (Up to WATCH, then Enter).
  ASSERT_TRUE(cat.start({"re2ruzadi://zk2/watch/" + shown},
                        with(watcher_env, {{"ZK2_MENU_KEYS", "wait,wait,wait,wait,wait,wait,wait,wait,up,enter"}})));
  ASSERT_TRUE(dan.start({}, with(watcher_env, {{"ZK2_WATCH_CODE", wid}})));
  for (program_copy* w : {&cat, &dan}) {
    ASSERT_TRUE(w->wait_for("online: Watching ANN vs BEN\n")) << w->log();
    EXPECT_EQ(w->finish(), 0) << w->log();
  }
  played_and_ended(ann, ben);
  for (program_copy* w : {&cat, &dan}) {
    const std::string c = w->log();
    EXPECT_TRUE(has(c, "online: watching ANN vs BEN (")) << c;
    EXPECT_TRUE(has(c, "online: watching: from the host's snapshot at frame ")) << c;
    EXPECT_TRUE(has(c, "online: (test) the watched match's hashes matched: ")) << c;
    EXPECT_FALSE(has(c, "out of step")) << c;
    EXPECT_TRUE(has(c, "online: stopped watching " + shown)) << c;
  }
  EXPECT_TRUE(has(cat.log(), "links: watch " + shown + ": followed\n")) << cat.log();
  EXPECT_TRUE(has(ann.log(), "online: watching: a snapshot for a watcher come late, frame ")) << ann.log();
  EXPECT_TRUE(has(ann.log(), "online: a random opponent (BEN, FR)")) << ann.log();
}

// Neither side shows its own addresses (Hide my IP): the only path is
// coturn's relay on loopback.
TEST(OnlinePlay, ThroughTheRelayOnly) {
  turn_server turn;
  ASSERT_GT(turn.port, 0) << "coturn (/usr/bin/turnserver) didn't start";
  online_set set;
  test_lobby lobby({"--turn", turn.address(), "--turn-user", turn_server::user, "--turn-pass", turn_server::password});
  ASSERT_GT(lobby.port, 0);
  const std::map<std::string, std::string> env = {{"ZK_LOBBY", lobby.url()}, {"ZK2_STUN", turn.address()}};
  program_copy ann(set, "ANN", "online_hide_ip = 1\n"), ben(set, "BEN", "online_hide_ip = 1\n");
  ASSERT_EQ(room_opened(ann, with(host_env, env)).size(), 7u);
  EXPECT_TRUE(has(ann.log(), "online: this side: on its network and public none, relay 127.0.0.x:")) << ann.log();
  ASSERT_TRUE(ben.start({}, with(with(guest_env, env), {{"ZK2_JOIN_CODE", open_room_code(ann)}})));
  played_and_ended(ann, ben);
  EXPECT_TRUE(has(ann.log(), "online: connected through a relay")) << ann.log();
  EXPECT_TRUE(has(ben.log(), "online: connected through a relay")) << ben.log();
  EXPECT_FALSE(has(ann.log() + ben.log(), "credential")) << "no secret in the logs";
}

// One room made and joined through the menus alone: Ann (ZK2_MENU_KEYS)
// opens the Online page, creates a room and copies its code; Ben (the test
// story) has the Online page opened, picks Enter code and types the code;
// the two are seated at the room's table and their match begins.
TEST(OnlinePlay, ARoomMadeAndJoinedThroughTheMenus) {
  online_set set;
  test_lobby lobby;
  ASSERT_GT(lobby.port, 0);
  const std::map<std::string, std::string> env = {
      {"ZK_LOBBY", lobby.url()}, {"ZK2_ROOM2_READY", "now"}, {"ZK2_TEST_HASH_LOG", "1"}};
  std::string waits;
  for (int i = 0; i < 80; ++i) waits += "wait,";  // about 8 s: the room made and Ann seated
  program_copy ann(set, "ANN"), ben(set, "BEN");
  // The menu, Online (the root's sixth row), Create room (right of QUICK
  // MATCH), CREATE; once at the room's table: Copy code (in the room the
  // selection is on the ready row: one down).
  ASSERT_TRUE(ann.start(
      {}, with(with(host_env, env),
               {{"ZK2_MENU_KEYS", "esc,down,down,down,down,down,enter,right,enter,enter," + waits + "down,enter"}})));
  ASSERT_TRUE(ann.wait_for("online: Rooms 2: room ")) << ann.log();
  ASSERT_TRUE(ann.wait_for(" is on the clipboard\n", 120)) << ann.log();
  const std::string a = ann.log();
  const size_t at = a.find("online: the room code ");
  ASSERT_NE(at, std::string::npos) << a;
  const std::string code = a.substr(at + 22, 7);  // "KXQ-4M7"
  ASSERT_EQ(code[3], '-') << a;
  // Ben: the Online page, Enter code (two right of QUICK MATCH), the code typed.
  ASSERT_TRUE(ben.start(
      {}, with(with(guest_env, env), {{"ZK2_TEST_STORY_AT", "2:open,6:key:right,7:key:right,8:key:enter,10:text:" +
                                                                code.substr(0, 3) + code.substr(4)}})));
  ASSERT_TRUE(ben.wait_for("online: Playing ANN")) << ben.log();
  ASSERT_TRUE(ann.wait_for("online: Playing BEN")) << ann.log();
  EXPECT_TRUE(ben.wait_for("online: (test) the state hash of frame ")) << ben.log();
  EXPECT_EQ(ben.finish(), 0) << ben.log();
  EXPECT_EQ(ann.finish(), 0) << ann.log();
  EXPECT_GE(agreeing_hashes(ann, ben), 1) << ann.log() << ben.log();
  EXPECT_TRUE(has(ben.log(), "Rooms 2: room " + code)) << ben.log();
  EXPECT_TRUE(has(ben.log(), "(test) story at 10.0 s: text:" + code.substr(0, 3) + code.substr(4) + "\n")) << ben.log();
  EXPECT_TRUE(has(ann.log(), "online: Rooms 2: the room's match over for this player at frame ")) << ann.log();
  EXPECT_FALSE(has(ann.log() + ben.log(), "out of step"));
}
