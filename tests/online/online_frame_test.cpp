// The frame's online handling: a match's beginning and end on screen over a
// real menu, the start key's name, the flags of countries, the fighter
// line; the chime's bell and coin-sound trimming; the match sound board on
// the dummy audio device.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "net/zknet/steady.h"
#include "net/zknet/turn_server.h"
#include "support/loopback_port.h"
#include "online_frame_fixture.h"
#include "tesk2/video/picture.h"

// A match begins on its notice (the versus screen, the frame count the
// scripts count on, the menu closed) and ends back with the player's own
// board, the game restarted and the Online page open.
TEST(OnlineFrame, AMatchBeginsAndEndsOnScreen) {
  online_frame_rig rig;
  // References, not a structured binding, for the lambdas: clang 14 captures no binding.
  online_board& b = rig.b;
  menu_env& env = rig.env;
  online_frame_context& c = rig.c;
  uint64_t& frames = rig.frames;
  ASSERT_TRUE(env.init_ok);
  Online& o = *b.online;
  int root_row = 2, restarts = 0;
  frames = 77;
  rig.wire_pages(root_row);
  c.restart_game = [&] { ++restarts; };
  o.session_hook = [&](bool) { keep_board(c); };

  env.menu.open(c.root_page());
  b.fake_session(true).peer_name = "ZED";
  o.game.on_begin();  // the session takes the board
  ASSERT_TRUE(c.board_kept);
  const uint8_t own = b.board->backup_ram[100];
  b.board->backup_ram[100] = uint8_t(own + 1);  // the host's settings
  o.begin_match("ZED");
  std::string log = stderr_of([&] { online_frame(c); });
  EXPECT_TRUE(has(log, "online: Playing ZED: press Start\n")) << log;
  EXPECT_TRUE(has(log, "online: the HUD's names: the game's own (no one in the game yet)\n")) << log;
  EXPECT_TRUE(c.in_match);
  EXPECT_EQ(frames, 1200u);
  EXPECT_FALSE(env.menu.shown) << "a match that begins closes the menu";
  EXPECT_TRUE(c.menu_closed_for_match);
  EXPECT_GT(env.menu.versus_until, menu_clock());
  EXPECT_EQ(c.player_names[0], "SAM");
  EXPECT_EQ(c.player_names[1], "ZED");
  EXPECT_TRUE(env.menu.toast_text.empty()) << "the terms are a toast only in a Rooms 2 room";

  o.mode = 0;
  o.session.reset();
  log = stderr_of([&] { online_frame(c); });
  EXPECT_TRUE(has(log, "online: the match ended at frame 1200; back to playing alone\n")) << log;
  EXPECT_FALSE(c.in_match);
  EXPECT_FALSE(c.board_kept);
  EXPECT_EQ(b.board->backup_ram[100], own) << "the player's own backup RAM is back";
  EXPECT_EQ(restarts, 1);
  ASSERT_TRUE(env.menu.shown);
  EXPECT_EQ(env.menu.pages.size(), 2u);
  EXPECT_EQ(env.menu.pages.back().title, tr::get(tr::P_ONLINE));
  {
    std::lock_guard<std::mutex> g(b.board->pic->hud_mutex);
    EXPECT_TRUE(b.board->pic->plate_text[0].empty());
  }
  log = stderr_of([&] { online_frame(c); });
  EXPECT_FALSE(has(log, "back to playing alone")) << "once";
}

// The versus screen of a match keeps its 3.5 s through the passes of the
// match, whatever they meet (the Start prompts, a connection that drops and
// comes back, the menu opened and closed), and ends at
// once when the match ends: only the end of a match, a Rooms 2 watch that
// failed and a Rooms 2 table's screen under the menu end it early.
TEST(OnlineFrame, TheVersusScreenLastsUntilTheMatchEnds) {
  online_frame_rig rig;
  online_board& b = rig.b;
  menu_env& env = rig.env;
  online_frame_context& c = rig.c;
  ASSERT_TRUE(env.init_ok);
  Online& o = *b.online;
  c.root_page = online_frame_rig::root_of(2);
  rig.match_with_zed(false);
  stderr_of([&] { online_frame(c); });
  const uint64_t until = env.menu.versus_until;
  ASSERT_GT(until, menu_clock());
  ASSERT_LE(until, menu_clock() + 3500);
  const struct {
    const char* what;
    std::function<void()> change;
  } passes[] = {
      {"a pass", [] {}},
      {"the menu opened", [&] { env.menu.open(c.root_page()); }},
      {"a pass with the menu open", [] {}},
      {"the menu closed", [&] { env.menu.close(); }},
      {"the connection dropped", [&] { o.session_interrupted = true; }},
      {"a pass while it stays away", [] {}},
      {"the connection back", [&] { o.session_interrupted = false; }},
      {"the players in the game", [&] { o.live_players_in = o.settled_players_in = 3; }},
  };
  for (const auto& p : passes) {
    p.change();
    stderr_of([&] { online_frame(c); });
    EXPECT_EQ(env.menu.versus_until, until) << p.what;
  }
  o.mode = 0;
  o.session.reset();
  stderr_of([&] { online_frame(c); });
  EXPECT_LE(env.menu.versus_until, menu_clock()) << "the match's end ends it";
  EXPECT_LT(env.menu.versus_until, until);
}

// The game's sound pauses with the menu, but not while a match is played:
// the device follows the frame's flag as the match begins, as the menu
// opens over it, and as the match ends on the Online page.
TEST(OnlineFrame, TheSoundPausesWithTheMenuOnlyOffAMatch) {
  online_frame_rig rig;
  online_board& b = rig.b;
  menu_env& env = rig.env;
  online_frame_context& c = rig.c;
  ASSERT_TRUE(env.init_ok);
  SDL_AudioStream* stream = playing_stream();
  ASSERT_TRUE(stream) << SDL_GetError();
  bool paused = false;
  c.audio_stream = stream;
  c.audio_paused = &paused;
  Online& o = *b.online;
  int root_row = 0;
  rig.wire_pages(root_row);
  o.session_hook = [&](bool) { keep_board(c); };
  const auto check = [&](const char* what, bool want) {
    EXPECT_EQ(paused, want) << what;
    EXPECT_EQ(SDL_AudioStreamDevicePaused(stream), want) << what;
  };

  env.menu.open(c.root_page());
  online_sound_pause(c);
  check("the menu open, no match", true);
  rig.match_with_zed(true);
  stderr_of([&] { online_frame(c); });
  check("the match began (the menu closed)", false);
  env.menu.open(c.root_page());
  stderr_of([&] { online_frame(c); });
  check("the menu open over the match", false);
  env.menu.close();
  o.mode = 0;
  o.session.reset();
  stderr_of([&] { online_frame(c); });
  ASSERT_TRUE(env.menu.shown) << "the Online page";
  check("the match over, the Online page open", true);
  c.audio_stream = nullptr;
  SDL_DestroyAudioStream(stream);
}

// The chime is made on a thread of its own; a match that begins before it
// is made goes on without it, and the next one has it.
TEST(OnlineFrame, AChimeNotMadeYetDelaysNoFrame) {
  online_frame_rig rig;
  auto& [b, env, s, sb, c, page, frames] = rig;
  ASSERT_TRUE(env.init_ok);
  s.online.online_chime = true;
  std::promise<std::vector<int16_t>> made;
  c.chime = made.get_future().share();
  std::mutex m;
  std::condition_variable cv;
  bool frame_done = false, chime_set = false;
  // Made only once the frame is through, or after 10 s if the frame waits.
  std::thread maker([&] {
    std::unique_lock<std::mutex> g(m);
    cv.wait_for(g, std::chrono::seconds(10), [&] { return frame_done; });
    chime_set = true;
    made.set_value(chime_bell(44100));
  });
  Online& o = *b.online;
  rig.match_with_zed(false);
  std::string log = stderr_of([&c = c] { online_frame(c); });
  {
    std::lock_guard<std::mutex> g(m);
    EXPECT_FALSE(chime_set) << "the frame waited for the chime";
    frame_done = true;
  }
  cv.notify_all();
  maker.join();
  EXPECT_TRUE(c.in_match);
  EXPECT_TRUE(has(log, "online: the match found chime isn't made yet: none this time\n")) << log;
  EXPECT_TRUE(has(log, "online: Playing ZED: press Start\n")) << log;

  o.begin_match("ZED");
  log = stderr_of([&c = c] { online_frame(c); });
  EXPECT_FALSE(has(log, "isn't made yet")) << log;
  EXPECT_TRUE(has(log, "online: Playing ZED: press Start\n")) << log;
}

TEST(OnlineFrame, NamesOfTheStartKey) {
  const struct {
    int binding;
    const char* pad;
    int type;
    const char* button;
    int key;
    const char* text;
  } cases[] = {
      {SDL_GAMEPAD_BUTTON_START, "Steam Deck Controller", SDL_GAMEPAD_TYPE_PS5, nullptr, 0, "MENU"},
      {SDL_GAMEPAD_BUTTON_START, "Pro", SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_PRO, nullptr, 0, "+"},
      {SDL_GAMEPAD_BUTTON_START, "Joy-Cons", SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_PAIR, nullptr, 0, "+"},
      {SDL_GAMEPAD_BUTTON_START, "DualShock 4", SDL_GAMEPAD_TYPE_PS4, nullptr, 0, "OPTIONS"},
      {SDL_GAMEPAD_BUTTON_START, "Xbox", SDL_GAMEPAD_TYPE_XBOXONE, nullptr, 0, "MENU"},
      {SDL_GAMEPAD_BUTTON_START, "Pad", SDL_GAMEPAD_TYPE_STANDARD, nullptr, 0, "START"},
      {100, "Pad", SDL_GAMEPAD_TYPE_STANDARD, nullptr, 0, "LT"},
      {101, "Pad", SDL_GAMEPAD_TYPE_STANDARD, nullptr, 0, "RT"},
      {SDL_GAMEPAD_BUTTON_SOUTH, "Pad", SDL_GAMEPAD_TYPE_STANDARD, "a", 0, "A"},
      {-1, "Pad", SDL_GAMEPAD_TYPE_STANDARD, nullptr, SDL_SCANCODE_RETURN, "RETURN"},
      {SDL_GAMEPAD_BUTTON_START, nullptr, -1, nullptr, SDL_SCANCODE_KP_ENTER, "KEYPAD ENTER"},
      {-1, nullptr, -1, nullptr, 0, "-"},
      {-1, nullptr, -1, nullptr, 500, "KEY 500"},
  };
  for (const auto& c : cases) EXPECT_EQ(start_key_for(c.binding, c.pad, c.type, c.button, c.key), c.text) << c.text;
}

TEST(OnlineFrame, FlagsOfCountriesAndFighterLines) {
  for (const char* yes : {"FR", "fr", "XX", "XK", "ad", "zw"}) EXPECT_TRUE(country_has_flag(yes)) << yes;
  for (const char* no : {"F", "FRA", "", "QQ", "1a"}) EXPECT_FALSE(country_has_flag(no)) << no;

  online_board b;
  Online& o = *b.online;
  b.fake_session(true);
  o.me.extra = "R";
  EXPECT_EQ(fighter_line(o, 0), "RANDOM");
  o.session->peer_extra = "S17";
  EXPECT_EQ(fighter_line(o, 1), "SEED 17") << "no made fighter of that place";
  o.session->peer_extra = "";
  EXPECT_EQ(fighter_line(o, 1), "");

  t2hud::Flag f;
  f.width = 12;
  f.height = 9;
  const std::string n0 = "SAM", n1 = "ZED", s0 = "2 WINS";
  set_hud_names(*b.board, n0, n1, &f, nullptr, &s0, nullptr);
  std::lock_guard<std::mutex> g(b.board->pic->hud_mutex);
  EXPECT_EQ(b.board->pic->plate_text[1], "ZED");
  EXPECT_EQ(b.board->pic->flag[0].width, 12);
  EXPECT_EQ(b.board->pic->flag[1].width, 0);
  EXPECT_EQ(b.board->pic->streak_text[0], "2 WINS");
  EXPECT_EQ(room2_streak_text(0), "");
  EXPECT_EQ(room2_streak_text(3), "3 WINS IN A ROW");
}

// A room's table over the game, the menu closed: its line's dot says how
// things stand, green only while all is well; a member waiting in the line,
// whose line says nothing, sees no dot; the lobby's trouble takes the
// trouble colour.
TEST(OnlineFrame, TheRoomsLineCarriesTheDotOfItsState) {
  online_frame_rig rig;
  ASSERT_TRUE(rig.env.init_ok);
  Online& o = *rig.b.online;
  const auto state = [](int pos, bool both) {
    return std::string(
               "{\"seq\":1,\"room\":{\"name\":\"FRIDAY\",\"owner\":false},\"table\":{\"a\":{\"name\":\"ANN\"}") +
           (both ? ",\"b\":{\"name\":\"BOB\"}" : "") + ",\"phase\":\"" + (both ? "PLAYING" : "WAITING") +
           "\",\"holder\":\"a\",\"streak\":1,\"n\":2},\"you\":{\"pos\":" + std::to_string(pos) +
           "},\"line\":[{\"name\":\"P1\"},{\"name\":\"SAM\"}]}";
  };
  const struct {
    const char* what;
    std::string state;
    bool trouble;
    const char* line;  // the line shown, nullptr: no dot
    bool green;
  } cases[] = {
      {"waiting for a challenger", state(0, false), false, "Waiting for a challenger", true},
      {"waiting in the line", state(2, true), false, nullptr, false},
      {"the lobby's trouble", state(0, false), true, "Having trouble reaching the online service: still trying...",
       false},
  };
  for (const auto& k : cases) {
    o.set_room2_test(k.state, "KXQ4M7");
    o.room2->lobby_trouble = k.trouble;
    rig.env.menu.versus_until = 0;
    online_frame(rig.c);
    rig.env.frame();
    Rml::Element* line = rig.env.overlay()->QuerySelector("#vs .line");
    ASSERT_TRUE(line) << k.what;
    Rml::Element* dot = line->QuerySelector(".dot");
    std::string text;
    for (int i = 0; i < line->GetNumChildren(); ++i)
      if (line->GetChild(i)->is_text_) text += static_cast<Rml::ElementText*>(line->GetChild(i))->GetText();
    if (!k.line) {
      EXPECT_EQ(text, "") << k.what;
      EXPECT_FALSE(dot && dot->IsVisible()) << k.what << ": a dot over no line";
      continue;
    }
    EXPECT_EQ(text, k.line) << k.what;
    ASSERT_TRUE(dot && dot->IsVisible()) << k.what;
    const Rml::Colourb c = dot->GetComputedValues().background_color();
    const bool green = c.green > 150 && c.red < 150;
    EXPECT_EQ(green, k.green) << k.what << ": the dot is " << int(c.red) << "," << int(c.green) << "," << int(c.blue);
  }
  o.set_room2_test("", "");
}

TEST(OnlineChime, TheBell) {
  const std::vector<int16_t> bell = chime_bell(44100);
  ASSERT_EQ(bell.size(), 2u * 33075);
  for (size_t i = 0; i < bell.size(); i += 2) ASSERT_EQ(bell[i], bell[i + 1]);
  EXPECT_EQ(bell[0], 0);
  // Sample 100 of the first strike, from the formula as written.
  const double pi = 3.14159265358979323846, t = 100.0 / 44100, f = 987.77;
  const double v = std::min(t / 0.004, 1.0) *
                   (std::exp(-t / 0.22) * std::sin(2 * pi * f * t) +
                    0.3 * std::exp(-t / 0.09) * std::sin(4 * pi * f * t) +
                    0.12 * std::exp(-t / 0.05) * std::sin(2 * pi * 3.01 * f * t)) *
                   std::min((0.12 - t) / 0.03, 1.0);
  EXPECT_EQ(bell[200], int16_t(std::clamp(v * 0.35, -1.0, 1.0) * 32767));
  // The second strike from frame 4,851 adds to the first until 0.12 s.
  EXPECT_NE(bell[2 * 4852], 0);
  int loudest = 0;
  for (int16_t x : bell) loudest = std::max(loudest, std::abs(int(x)));
  EXPECT_LE(loudest, 32767);
  EXPECT_GT(loudest, 3000);
  EXPECT_EQ(chime_bell(8000).size(), 2u * 6000);
}

TEST(OnlineChime, TheCoinSoundTrimmedAndFaded) {
  std::vector<int16_t> in(2000, 0);
  in[301] = 9;  // right channel of frame 150: the sound starts with frame 150
  for (size_t i = 302; i < 1400; ++i) in[i] = 1000;
  in[1401] = 40;  // the last loud sample ends frame 700
  in[1500] = 20;  // too quiet to count
  const std::vector<int16_t> out = coin_sound::trim(in);
  ASSERT_EQ(out.size(), 2u * (701 - 150));
  EXPECT_EQ(out[0], 0) << "aligned to the stereo frame";
  EXPECT_EQ(out[1], 9);
  const size_t frames = out.size() / 2;
  EXPECT_EQ(out[2 * (frames - 1)], 0) << "faded to 0";
  EXPECT_EQ(out[2 * (frames - 1) - 2], int16_t(1000 * 1 / 220));
  EXPECT_EQ(out[2 * (frames - 110)], int16_t(1000 * 109 / 220));
  EXPECT_EQ(out[2 * (frames - 221)], 1000) << "before the last 220 frames, untouched";

  std::vector<int16_t> short_sound(20, 100);
  const std::vector<int16_t> s = coin_sound::trim(short_sound);
  ASSERT_EQ(s.size(), 20u);
  EXPECT_EQ(s[0], 100 * 9 / 10) << "all of it faded";
  EXPECT_EQ(s[2], 100 * 8 / 10);
  EXPECT_EQ(s[18], 0);
  EXPECT_TRUE(coin_sound::trim(std::vector<int16_t>(100, 7)).empty());

  romset::result none;
  const std::string log = stderr_of([&] { EXPECT_EQ(make_chime(none).size(), 2u * 33075); });
  EXPECT_EQ(log, "the match found chime: the coin sound couldn't be made, the bell instead\n");
}

// The sound board runs frames while the device takes them, works off the
// frames a watcher caught up silently even while held, and keeps the order
// of what came between.
TEST(OnlineSoundBoard, PlaysAndWorksOffUnheardFrames) {
  online_board b;
  SDL_AudioStream* stream = playing_stream();
  ASSERT_TRUE(stream) << SDL_GetError();
  match_sound_board sb;
  std::string said;
  sb.log = [&](const std::string& line) { said += line; };
  sb.stream = stream;
  sb.set = &b.board->set;
  Online& o = *b.online;
  bool started = false;
  install_sound_hooks(sb, o, [&] { started = true; });
  o.game.on_sound({0x90, 1, 2});
  EXPECT_EQ(sb.bytes_from_game.load(), 0u) << "nothing while stopped";
  EXPECT_EQ(o.unheard_query(), 0u);

  o.game.start_sound();
  EXPECT_TRUE(started);
  ASSERT_TRUE(sb.running());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (sb.frames_played.load() < 3 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(sb.frames_played.load(), 3u);

  sb.hold = true;
  const uint64_t held_at = sb.frames_played.load();
  for (int i = 0; i < 5; ++i) o.game.on_unheard({0x90, 60, 0});
  o.game.on_sound({0x80, 60, 0});
  EXPECT_EQ(sb.bytes_from_game.load(), 3u);
  {
    std::lock_guard<std::mutex> g(sb.lock);
    EXPECT_TRUE(sb.pending.empty()) << "came while frames were unheard: queued among them";
  }
  while (o.unheard_query() > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(o.unheard_query(), 0u) << "worked off while held";
  EXPECT_LE(sb.frames_played.load(), held_at + 1) << "no frame for output while held";

  stop_sound_board(sb);
  EXPECT_FALSE(sb.running());
  EXPECT_TRUE(has(said, "online: the match's sound board played ")) << said;
  EXPECT_EQ(sb.frames_played.load(), 0u);
  SDL_DestroyAudioStream(stream);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// A direct host turns away a guest it can't play (a random fighter against
// its normal one) and goes on hosting: its waiting screen and a toast say
// why, once for the reason however often the guest tries.
TEST(OnlineFrame, ADirectHostSaysWhyAGuestCouldntJoin) {
  online_frame_rig rig;
  menu_env& env = rig.env;
  online_frame_context& c = rig.c;
  online_page_entry& page = rig.page;
  ASSERT_TRUE(env.init_ok);
  Online& host = *rig.b.online;
  int root_row = 2;
  rig.wire_pages(root_row);
  c.restart_game = [] {};
  OnlineSettings hs;
  hs.online_port = turn_server::free_port();
  tr::line why;
  ASSERT_TRUE(host.host(hs, why)) << why.en();
  online_board cy("CY");
  cy.online->me.version = online_identity_version("v0.1.26", "SEED7");
  OnlineSettings gs;
  gs.online_fighter = "SEED7";
  gs.online_address = "127.0.0.1:" + std::to_string(hs.online_port);
  ASSERT_TRUE(cy.online->join(gs, why)) << why.en();
  const std::string said = "A player couldn't join: Your opponent has a random fighter";
  std::string log;
  // A pass of the guest's controller and of the host's frame.
  const auto pass = [&] {
    log += stderr_of([&] {
      cy.online->poll(zknet::steady_ms());
      online_frame(c);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  };
  const double end = zknet::steady_ms() + 60000;
  while (zknet::steady_ms() < end && !has(log, said)) pass();
  ASSERT_TRUE(has(log, "online: " + said)) << log << cy.online->failure.en();
  EXPECT_EQ(host.mode, 1) << "still hosting";
  EXPECT_TRUE(has(env.menu.toast_text, said)) << env.menu.toast_text;
  EXPECT_TRUE(has(host.status(), said)) << host.status();
  const menu_page p = page.open();
  ASSERT_TRUE(p.screen);
  EXPECT_TRUE(has(p.screen(0, false), said)) << p.screen(0, false);
  // The same guest again: no second notice for the same reason.
  cy.online->stop();
  env.menu.toast("", 0);
  ASSERT_TRUE(cy.online->join(gs, why)) << why.en();
  const double again = zknet::steady_ms() + 60000;
  for (int after = 0; zknet::steady_ms() < again && after < 200; after += !cy.online->failure.empty()) pass();
  ASSERT_TRUE(has(cy.online->failure.en(), "random fighter")) << "turned away again: " << cy.online->failure.en();
  size_t count = 0;
  for (size_t at = log.find(said); at != std::string::npos; at = log.find(said, at + 1)) ++count;
  EXPECT_EQ(count, 1u) << log;
  EXPECT_TRUE(env.menu.toast_text.empty()) << env.menu.toast_text;
  EXPECT_TRUE(has(host.status(), said)) << "shown until the next player arrives";
  cy.online->stop();
  host.stop();
}

// Hosting by address with no name set, as --host does it (a copy of the
// settings plays as "PLAYER"), against a guest that plays as "PLAYER" too:
// the Match Over screen names this side as the other side sees it, not a
// blank left of "VS".
TEST(OnlineFrame, TheMatchOverScreenNamesAHostWithoutAName) {
  online_frame_rig rig;
  menu_env& env = rig.env;
  online_frame_context& c = rig.c;
  ASSERT_TRUE(env.init_ok);
  Online& host = *rig.b.online;
  int root_row = 2;
  rig.wire_pages(root_row);
  c.restart_game = [] {};
  host.session_hook = [&c](bool) { keep_board(c); };
  rig.s.online.online_name.clear();
  rig.page.prepare();
  OnlineSettings hs = rig.s.online;
  hs.online_name = "PLAYER";
  hs.online_port = turn_server::free_port();
  tr::line why;
  ASSERT_TRUE(host.host(hs, why)) << why.en();
  online_board guest("PLAYER");
  OnlineSettings gs;
  gs.online_name = "PLAYER";
  gs.online_address = "127.0.0.1:" + std::to_string(hs.online_port);
  ASSERT_TRUE(guest.online->join(gs, why)) << why.en();
  bool begun = false;
  std::string log;
  const double end = zknet::steady_ms() + 120000;
  while (zknet::steady_ms() < end && !(begun && env.menu.shown && host.mode == 0)) {
    log += stderr_of([&] {
      Online& g = *guest.online;
      g.poll(zknet::steady_ms());
      if (g.mode == 3) g.step(0);
      online_frame(c);
      if (host.mode == 3) host.step(0);
      if (host.mode == 3 && g.mode == 3 && !begun) {
        begun = true;
        g.stop();  // the guest leaves the match
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(begun) << log << host.failure.en() << guest.online->failure.en();
  ASSERT_TRUE(env.menu.shown && host.last_match.valid) << log;
  const menu_page& p = env.menu.pages.back();
  ASSERT_EQ(p.title, tr::get(tr::P_ONLINE));
  ASSERT_TRUE(p.screen);
  const std::string shown = p.screen(0, false);
  // This side's cell (the host's, left of "VS" or the score) and the other's.
  const auto cell = [&](const std::string& cls) {
    const std::string open = "<div class=\"" + cls + "\">";
    const size_t at = shown.find(open);
    return at == std::string::npos ? std::string("(none)")
                                   : shown.substr(at + open.size(), shown.find("</div>", at) - at - open.size());
  };
  const std::string own = cell("n me"), other = cell("n");
  EXPECT_EQ(own.substr(own.size() < 6 ? 0 : own.size() - 6), "PLAYER") << shown;
  EXPECT_EQ(other.substr(0, 6), "PLAYER") << shown;
  EXPECT_LT(shown.find("<div class=\"n me\">"), shown.find("<div class=\"n\">")) << "this side on the left";
  host.stop();
}

// Hosting by address on a port another program holds, as --host --port
// asks it (the port in a copy of the settings): once the port is free, the
// failure page's TRY AGAIN hosts on that port, not on the settings' one.
TEST(OnlineFrame, TryAgainHostsOnThePortTriedLast) {
  online_frame_rig rig;
  ASSERT_TRUE(rig.env.init_ok);
  Online& o = *rig.b.online;
  held_udp_port held;
  ASSERT_GT(held.port, 0);
  rig.s.online.online_port = turn_server::free_port();
  OnlineSettings asked = rig.s.online;
  asked.online_port = held.port;
  tr::line why;
  std::string log = stderr_of([&] { EXPECT_FALSE(o.host(asked, why)); });
  o.failure = why;
  held.release();
  const menu_page p = rig.page.open();
  ASSERT_FALSE(p.rows.empty());
  ASSERT_TRUE(p.rows[0].activate) << "TRY AGAIN";
  log = stderr_of([&] { p.rows[0].activate(); });
  EXPECT_EQ(o.mode, 1) << log;
  EXPECT_TRUE(has(log, "online: hosting on UDP port " + std::to_string(held.port) + " (")) << log;
  o.stop();
}

// The line over the game while this side waits for a player (hosting a
// room, or at an address) wraps within the picture in every language, from
// the smallest window up: nothing of it past the window's edge.
TEST(OnlineFrame, TheWaitingLineStaysInTheWindow) {
  online_frame_rig rig;
  menu_env& env = rig.env;
  online_frame_context& c = rig.c;
  ASSERT_TRUE(env.init_ok);
  Online& o = *rig.b.online;
  const tr::lang before = tr::current();
  std::string said;
  for (auto [w, h] : {std::pair{512, 384}, std::pair{800, 600}})
    for (int l = 0; l < 13; ++l)
      for (bool room : {true, false}) {
        SDL_SetWindowSize(env.window, w, h);
        tr::set(tr::lang(l));
        env.menu.set_language();
        o.mode = 1, o.via_lobby = room, o.quick_match = false;
        o.code = room ? "KXQ4M7" : "";
        o.lan_address = "192.168.100.200", o.host_port = 65535, o.phase = 3;
        o.search_line = room ? tr::line() : tr::line(tr::PLAYER_COULDNT_JOIN, {{"why", tr::line(tr::NEVER_REACHED)}});
        stderr_of([&] { online_frame(c); });
        env.frame();
        const std::string where = std::string(tr::code(tr::lang(l))) + " " + std::to_string(w) + "x" +
                                  std::to_string(h) + (room ? " a room: " : " an address: ");
        if (env.menu.net_key.find("plain") == std::string::npos || env.menu.net_key.size() < 40)
          said += where + "no waiting line\n";
        for (const std::string& f : env.menu.overflow()) said += where + f + "\n";
        for (const std::string& f : env.menu.clashes()) said += where + f + "\n";
      }
  o.mode = 0, o.phase = 0;
  o.code.clear();
  o.search_line = tr::line();
  env.menu.set_net("", 0);
  tr::set(before);
  env.menu.set_language();
  SDL_SetWindowSize(env.window, 1280, 720);
  env.frame();
  EXPECT_EQ(said, "");
}
