// The first board as the session's game, on the made-up set.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <map>

#include "net/zk2net/adapter.h"
#include "net/zk2net/match_blobs.h"
#include "net/zk2net/match_board.h"
#include "net/zk2net/versions.h"
#include "net/zknet/session.h"
#include "net/zknet/sim_wire.h"
#include "net/zknet/hash.h"
#include "net/zknet/packets.h"
#include "support/temp_folder.h"

using namespace zk2net;
using bytes = std::vector<uint8_t>;

namespace {

struct AdapterTest : ::testing::Test {
  static temp_folder* sets;
  static void SetUpTestSuite() {
    sets = new temp_folder;
    std::string e;
    ASSERT_TRUE(match_board::write_set(sets->path + "/titled", e)) << e;
    ASSERT_TRUE(match_board::write_set(sets->path + "/untitled", e, false)) << e;
    synthset::options fighters;
    fighters.random_fighters = true;  // a program the random fighters know
    ASSERT_TRUE(match_board::write_set(sets->path + "/fighters", e, true, fighters)) << e;
    synthset::options matches;
    matches.matches = true;  // a program whose rounds the KO test decides
    ASSERT_TRUE(match_board::write_set(sets->path + "/matches", e, true, matches)) << e;
  }
  static void TearDownTestSuite() {
    delete sets;
    sets = nullptr;
  }
  static std::unique_ptr<tesk2a> board(bool titled = true, const char* set = nullptr) {
    std::string e;
    auto b = match_board::make_board(sets->path + (set ? set : titled ? "/titled" : "/untitled"), true, e);
    EXPECT_TRUE(b) << e;
    return b;
  }
};
temp_folder* AdapterTest::sets = nullptr;

bytes saved(Adapter& a) {
  bytes s;
  a.save(s);
  return s;
}

// Both sessions polled every ms of the wire's clock until `until`, an end
// or `steps` steps; while both run, each steps once a frame with its
// player's word for the step (0 the host, 1 the guest). The steps taken.
uint32_t play(zknet::SimWire& wire, zknet::Session& hs, zknet::Session& gs, double until, uint32_t steps,
              const std::function<uint16_t(int, uint32_t)>& word) {
  double t = 1000, next = t;
  uint32_t n = 0;
  while (t < until && n < steps && hs.state != zknet::Session::ended && gs.state != zknet::Session::ended) {
    t += 1;
    wire.now = t;
    hs.poll(t);
    gs.poll(t);
    if (hs.state == zknet::Session::running && gs.state == zknet::Session::running && t >= next) {
      next += 17.384;
      hs.step(word(0, n));
      gs.step(word(1, n));
      ++n;
    }
  }
  return n;
}

// A packet of type T read, changed and written again; its last byte then
// gone when `cut`.
template <typename T>
std::function<void(bytes&)> rewritten(const std::function<void(T&)>& change, bool cut) {
  return [change, cut](bytes& p) {
    T body;
    ASSERT_TRUE(zknet::decode(p.data() + zknet::packet_header_bytes, p.size() - zknet::packet_header_bytes, body));
    change(body);
    p = zknet::encode(zknet::packet_session(p.data()), body);
    if (cut) p.pop_back();
  };
}

// One end of a wire whose packets of one type go out changed: the first
// `times` of them (all while negative).
struct changed_link : zknet::Link {
  zknet::Link& inner;
  uint8_t type;
  std::function<void(bytes&)> change;
  int times;
  changed_link(zknet::Link& l, uint8_t t, std::function<void(bytes&)> c, int n = -1)
      : inner(l), type(t), change(std::move(c)), times(n) {}
  void send(const uint8_t* d, size_t n) override {
    bytes p(d, d + n);
    if (change && times != 0 && n > zknet::packet_header_bytes && d[4] == type) {
      change(p);
      times -= times > 0;
    }
    inner.send(p.data(), p.size());
  }
  bool recv(bytes& out) override { return inner.recv(out); }
  void lock() override { inner.lock(); }
};

}  // namespace

TEST_F(AdapterTest, BlobShapes) {
  auto b = board();
  Adapter a(*b);
  const bytes good = a.host_blob(0);
  const size_t s = b->backup_ram.size();
  ASSERT_EQ(good.size(), s + 134);
  struct shape_case {
    const char* what;
    std::function<void(bytes&)> change;
    bool random, ok;
  };
  const shape_case cases[] = {
      {"as made", [](bytes&) {}, false, true},
      {"a byte long", [](bytes& x) { x.push_back(0); }, false, false},
      {"a byte short", [](bytes& x) { x.pop_back(); }, false, false},
      {"another magic", [](bytes& x) { x[3] = 'C'; }, false, false},
      {"secret 10", [s](bytes& x) { x[132 + s] = 10; }, false, false},
      {"secret 9", [s](bytes& x) { x[132 + s] = 9; }, false, true},
      {"secret 11", [s](bytes& x) { x[132 + s] = 11; }, false, true},
      {"secret 12", [s](bytes& x) { x[132 + s] = 12; }, false, true},
      {"random terms, no fighters",
       [](bytes& x) {
         x[3] = 'C';
         x.insert(x.end(), {1, 0, 0, 0, 0});
       },
       true, true},
      {"random terms, a code of the wrong length",
       [](bytes& x) {
         x[3] = 'C';
         x.insert(x.end(), {1, 0, 0, 0, 2, 'R'});
       },
       true, false},
      // A random fighter wanted: this board has none to apply.
      {"random terms, a random fighter",
       [](bytes& x) {
         x[3] = 'C';
         x.insert(x.end(), {1, 0, 0, 0, 1, 'R'});
       },
       true, false},
      {"random terms, a made fighter that isn't there",
       [](bytes& x) {
         x[3] = 'C';
         x.insert(x.end(), {1, 0, 0, 0, 2, 'S', '1'});
       },
       true, false},
  };
  for (const auto& c : cases) {
    bytes blob = good;
    c.change(blob);
    auto g = board();
    Adapter guest(*g);
    guest.random_terms = c.random;
    EXPECT_EQ(guest.begin(blob), c.ok) << c.what;
  }
}

TEST_F(AdapterTest, BeginSetsBothBoardsUpAlike) {
  auto h = board();
  h->eeprom.data[5] = 0x1234;
  Adapter host(*h);
  host.is_host = true;
  const bytes blob = host.host_blob(0);
  int before = 0, began = 0;
  host.before_state = [&] { ++before; };
  host.on_begin = [&] { ++began; };
  ASSERT_TRUE(host.begin(blob));
  EXPECT_GE(before, 1);
  EXPECT_EQ(began, 1);

  auto g = board();
  std::fill(g->backup_ram.begin(), g->backup_ram.end(), 0xFF);  // a board that never played
  Adapter guest(*g);
  ASSERT_TRUE(guest.begin(blob));
  for (tesk2a* b : {h.get(), g.get()}) {
    EXPECT_EQ(b->coin_setting(), 25);  // free play
    EXPECT_EQ(b->assignment(tesk2a::game_assignment::row6), 0);
    EXPECT_EQ(b->assignment(tesk2a::game_assignment::vs_rounds), 3);
    EXPECT_EQ(b->eeprom.data[5], 0x1234);
    EXPECT_EQ(b->work_ram[0x6a] & 1, 1);  // the game finished starting
    EXPECT_TRUE(b->link_mode_request);
    EXPECT_FALSE(b->sound_only);
  }
  EXPECT_EQ(host.next_frame, 0u);
  EXPECT_EQ(host.begin_sound.size(), guest.begin_sound.size());
  EXPECT_EQ(host.stage_digit, guest.stage_digit);
  EXPECT_EQ(Adapter::hash(saved(host)), Adapter::hash(saved(guest)));
}

// A random-fighter match on a program the random fighters know: the host
// brings a made fighter by its code, the guest a random one; both boards
// make the same two fighters from the blob's seed, whatever each board
// had chosen before, and a frame later their states are alike.
TEST_F(AdapterTest, BothBoardsMakeTheSameFighters) {
  auto h = board(true, "/fighters");
  auto g = board(true, "/fighters");
  const auto& names = h->random_fighter_names();
  ASSERT_GT(names.size(), 2u);
  const std::string name = std::next(names.begin(), 2)->first;

  // Left over from playing alone: another fighter and random opponents.
  for (tesk2a* b : {h.get(), g.get()}) {
    b->set_random_player(0, std::prev(names.end())->first);
    b->set_random_opponents(true);
    ASSERT_TRUE(b->apply_random_fighters());
  }
  g->set_random_seed(99);
  g->apply_random_fighters();

  Adapter host(*h), guest(*g);
  host.is_host = true;
  host.random_terms = guest.random_terms = true;
  host.own_fighter = fighter_extra(name, *h);
  EXPECT_EQ(host.own_fighter, "S" + std::to_string(names.at(name)));
  EXPECT_EQ(fighter_words(host.own_fighter, *h), name);
  guest.own_fighter = fighter_extra("*", *g);
  host.take_peer_extra(guest.own_fighter);
  const bytes blob = host.host_blob(0);
  ASSERT_TRUE(host.begin(blob));
  ASSERT_TRUE(guest.begin(blob));
  for (Adapter* a : {&host, &guest}) {
    EXPECT_EQ(a->p1_setting, host.own_fighter);
    EXPECT_EQ(a->p2_setting, "*");
    EXPECT_TRUE(a->board.random_fighters_on());
  }
  EXPECT_EQ(Adapter::hash(saved(host)), Adapter::hash(saved(guest)));
  const uint16_t idle[2] = {0, 0};
  host.advance(idle, false);
  guest.advance(idle, false);
  const bytes state = saved(host);
  EXPECT_EQ(Adapter::hash(state), Adapter::hash(saved(guest)));

  // Rollback keeps the made fighters; spectators can't start from here.
  host.advance(idle, false);
  ASSERT_TRUE(host.load(state));
  EXPECT_EQ(Adapter::hash(saved(host)), Adapter::hash(state));
  EXPECT_FALSE(guest.load_snap(state, {}, 1));

  // The same codes checked against the table: its last place, one past it.
  std::string setting;
  EXPECT_TRUE(fighter_setting("S" + std::to_string(names.size()), *h, setting));
  EXPECT_FALSE(fighter_setting("S" + std::to_string(names.size() + 1), *h, setting));
}

TEST_F(AdapterTest, BeginDumpsItsStateWhenAsked) {
  temp_folder out;
  const std::string path = out / "begin.state";
  auto b = board();
  Adapter a(*b);
  a.dump_begin = path;
  ASSERT_TRUE(a.begin(a.host_blob(0)));
  bytes now;
  b->save_state(now);
  const std::string dumped = get_file(path);
  EXPECT_EQ(dumped.size(), now.size());
  EXPECT_EQ(dumped.compare(24, std::string::npos, std::string(now.begin() + 24, now.end())), 0);
  const std::string sections = get_file(path + ".txt");
  EXPECT_EQ(sections.rfind("ram 200000 24\n", 0), 0u) << sections;
  EXPECT_NE(sections.find("\nwork ram "), std::string::npos);
}

TEST_F(AdapterTest, BeginFailsWhenTheGameWritesNoSettings) {
  auto b = board(false);  // the description names no settings block: it never counts as written
  Adapter a(*b);
  int progress = 0;
  a.on_progress = [&] { ++progress; };
  EXPECT_FALSE(a.begin(a.host_blob(0)));
  EXPECT_EQ(progress, 5);  // every 60th of the 300 frames
}

TEST_F(AdapterTest, SaveLoadAndHashSkip) {
  auto b = board();
  Adapter a(*b);
  ASSERT_TRUE(a.begin(a.host_blob(0)));
  const uint16_t idle[2] = {0, 0};
  for (int i = 0; i < 3; ++i) a.advance(idle, false);
  const bytes at3 = saved(a);
  bytes board_only;
  b->save_state(board_only);
  EXPECT_EQ(at3.size(), board_only.size() + 4);
  for (int i = 0; i < 4; ++i) a.advance(idle, false);
  EXPECT_EQ(a.next_frame, 7u);
  ASSERT_TRUE(a.load(at3));
  EXPECT_EQ(a.next_frame, 3u);
  EXPECT_EQ(Adapter::hash(saved(a)), Adapter::hash(at3));
  EXPECT_EQ(Adapter::hash(at3), zknet::hash64(at3.data() + 24, at3.size() - 24));

  // A state the board refuses changes nothing, the frame number included.
  bytes cut(at3.begin(), at3.begin() + ptrdiff_t(at3.size() / 2));
  cut.insert(cut.end(), {9, 9, 9, 9});
  a.advance(idle, false);
  const bytes now = saved(a);
  EXPECT_FALSE(a.load(cut));
  EXPECT_FALSE(a.load({1, 2, 3}));
  EXPECT_EQ(a.next_frame, 4u);
  EXPECT_EQ(Adapter::hash(saved(a)), Adapter::hash(now));

  EXPECT_EQ(a.hash_skip(), 24u);
  a.desync_test_frame = 6;
  EXPECT_EQ(a.hash_skip(), 24u);
  a.next_frame = 6;
  EXPECT_EQ(a.hash_skip(), 25u);
  a.desync_test_frame = 0;
  EXPECT_EQ(a.hash_skip(), 24u);
}

TEST_F(AdapterTest, AdvanceRunsAFrameAndItsHooks) {
  auto b = board();
  Adapter a(*b);
  ASSERT_TRUE(a.begin(a.host_blob(0)));
  std::vector<std::pair<bool, uint64_t>> runs;
  a.on_run_frame = [&](bool resim) {
    runs.push_back({resim, b->frame_count});
    b->run_frame();
  };
  std::vector<uint32_t> framed;
  a.on_frame = [&](uint32_t f) { framed.push_back(f); };
  std::vector<bytes> heard, unheard;
  a.on_sound = [&](const bytes& x) { heard.push_back(x); };
  a.on_unheard = [&](const bytes& x) { unheard.push_back(x); };
  int starts = 0;
  a.start_sound = [&] { ++starts; };

  const uint16_t words[2] = {0x0101, 0x0280};
  b->uart_tap(0x90);  // as if the game sent these during the frame
  b->uart_tap(0x40);
  a.advance(words, false);
  EXPECT_EQ(b->system_in, 0xEF & 0xFD);
  EXPECT_EQ(b->player_in[0], 0xFE);
  EXPECT_EQ(b->player_in[1], 0x7F);
  EXPECT_TRUE(heard.empty());  // an unfinished message waits
  b->uart_tap(0x7F);
  a.advance(words, true);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_FALSE(runs[0].first);
  EXPECT_TRUE(runs[1].first);
  EXPECT_EQ(framed, (std::vector<uint32_t>{0, 1}));
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0], (bytes{0x90, 0x40, 0x7F}));

  // Catching up: every frame's sound goes to on_unheard, empty or not.
  a.catching_up = true;
  a.start_sound_pending = true;
  a.advance(words, false);
  b->uart_tap(0xB0);
  b->uart_tap(1);
  b->uart_tap(2);
  a.advance(words, false);
  EXPECT_EQ(starts, 1);
  EXPECT_FALSE(a.start_sound_pending);
  EXPECT_EQ(unheard, (std::vector<bytes>{{}, {0xB0, 1, 2}}));
  // Without on_unheard the sound is lost: the next heard sound starts at a status byte.
  a.on_unheard = nullptr;
  b->uart_tap(0xF2);  // and no running status is left
  a.advance(words, false);
  EXPECT_TRUE(a.resync);
  a.catching_up = false;
  b->uart_tap(5);
  b->uart_tap(6);
  b->uart_tap(0xC1);
  b->uart_tap(7);
  a.advance(words, false);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[1], (bytes{0xC1, 7}));

  // The stage of the blob is put in at the character select.
  a.stage_digit = 6;
  b->work_ram[0x2b] = 7;
  b->work_ram[0x56] = 1;
  b->work_ram[0x5b] = 0;
  b->work_ram[0xa2] = 0;
  a.advance(words, false);
  EXPECT_EQ(b->work_ram[0x64], 6);
  EXPECT_EQ(b->work_ram[0x5b], 6);
}

TEST_F(AdapterTest, Snapshots) {
  auto h = board();
  Adapter host(*h);
  const bytes blob = host.host_blob(0);
  ASSERT_TRUE(host.begin(blob));
  EXPECT_EQ(host.snap_format(), 0xf7db9492u);
  const auto range = host.snap_state_bytes();
  EXPECT_EQ(range.first, h->fixed_state_size() + 4);
  EXPECT_EQ(range.second, h->fixed_state_size() + 262144);
  bytes extra;
  host.snap_extra(0, extra);
  EXPECT_EQ(extra, (bytes{'Z', 'K', '2', 'T', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  host.feeding = true;
  const uint16_t words[2] = {0x10, 0x20};
  for (int i = 0; i < 20; ++i) {
    if (i == 3) {
      for (uint8_t x : {0xC2, 0x05}) h->uart_tap(x);
    }
    if (i == 19) {
      for (uint8_t x : {0x90, 0x40}) h->uart_tap(x);  // frame 19 ends inside a message
    }
    host.advance(words, false);
  }
  const bytes state = saved(host);
  host.snap_extra(20, extra);
  EXPECT_EQ(extra[12 - 8 + 4] | extra[13 - 8 + 4] << 8, 20);  // count
  EXPECT_EQ(extra.end()[-4], 0x90);                           // frame 20 starts inside 0x90 0x40
  EXPECT_EQ(extra.end()[-3], 2);

  auto w = board();
  Adapter watcher(*w);
  ASSERT_TRUE(watcher.begin(blob));
  const bytes before = saved(watcher);
  EXPECT_FALSE(watcher.load_snap(state, extra, 21));  // another frame: the board as it was
  EXPECT_EQ(watcher.next_frame, 0u);
  EXPECT_EQ(Adapter::hash(saved(watcher)), Adapter::hash(before));
  EXPECT_FALSE(watcher.load_snap(bytes(state.begin(), state.end() - 5), extra, 20));  // too short a state

  ASSERT_TRUE(watcher.load_snap(state, extra, 20));
  EXPECT_EQ(watcher.next_frame, 20u);
  EXPECT_EQ(watcher.pending_sound.size(), 20u);
  EXPECT_EQ(watcher.pending_sound[3], (bytes{0xC2, 0x05}));
  std::vector<bytes> unheard, heard;
  watcher.on_unheard = [&](const bytes& x) { unheard.push_back(x); };
  watcher.on_sound = [&](const bytes& x) { heard.push_back(x); };
  w->uart_tap(0x7F);
  watcher.advance(words, false);
  host.advance(words, false);
  EXPECT_EQ(unheard.size(), 20u);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0], (bytes{0x90, 0x40, 0x7F}));  // the message cut at the snapshot goes on
  EXPECT_EQ(Adapter::hash(saved(watcher)), Adapter::hash(saved(host)));

  // An extra that doesn't fit is not used, but the state is, and the log
  // says why the sound goes on without it.
  auto v = board();
  Adapter other(*v);
  std::vector<std::string> said;
  other.log = [&](const std::string& line) { said.push_back(line); };
  ASSERT_TRUE(other.begin(blob));
  bytes bad = extra;
  bad[4] = 1;  // first + count no longer reaches the frame
  ASSERT_TRUE(other.load_snap(state, bad, 20));
  EXPECT_TRUE(other.pending_sound.empty());
  const struct {
    bytes extra;
    const char* why;
  } unusable[] = {
      {bad, "20 frames from frame 1, not up to frame 20"},
      {{}, "there is none"},
      {bytes{'Z', 'K', '2', 'X', 0, 0, 0, 0, 0, 0, 0, 0}, "not this game's"},
      {bytes(extra.begin(), extra.end() - 3), "cut short"},
  };
  for (const auto& u : unusable) {
    said.clear();
    ASSERT_TRUE(other.load_snap(state, u.extra, 20)) << u.why;
    ASSERT_EQ(said.size(), 1u) << u.why;
    EXPECT_EQ(said[0],
              std::string("the snapshot's sound section isn't used (") + u.why + "): the sound goes on without it");
  }
  said.clear();
  ASSERT_TRUE(other.load_snap(state, extra, 20));
  EXPECT_TRUE(said.empty()) << "a whole one says nothing";
  // An unfinished message that could never finish is not taken.
  bytes odd = extra;
  odd.end()[-2] = 0x05;
  ASSERT_TRUE(other.load_snap(state, odd, 20));
  EXPECT_TRUE(other.records[20].start.partial.empty());
  EXPECT_EQ(other.records[20].start.status, 0x90);
}

// Two boards in one match over a simulated wire: they agree (their state
// headers differ, the hash leaves them out), until the desync test makes
// one side hash a byte less.
// A match whose sound follows the players' buttons, over a wire that makes
// each side guess the other's inputs and roll back: each side hears every
// note the match made and every music command once, in the music's case
// never a guess; the notes it heard on a guess the match didn't make are the
// ones it counts.
TEST_F(AdapterTest, GuessedSoundOverAWire) {
  auto hb = board(), gb = board();
  Adapter host(*hb), guest(*gb);
  host.is_host = true;
  // Player 1's first button sounds a note, its second sends a program
  // change; player 2's the same on other channels.
  const bytes note[2] = {{0x9D, 0x30, 0x40}, {0x9C, 0x31, 0x40}}, program[2] = {{0xC1, 0x07}, {0xC2, 0x08}};
  bytes heard[2];
  int side = 0;
  for (Adapter* a : {&host, &guest}) {
    a->on_run_frame = [a, &note, &program](bool) {
      a->board.run_frame();
      a->board.samples.clear();
      for (int p = 0; p < 2; ++p) {
        const uint8_t in = a->board.player_in[p];  // active low
        if (!(in & 1))
          for (uint8_t x : note[p]) a->board.uart_tap(x);
        if (!(in & 2))
          for (uint8_t x : program[p]) a->board.uart_tap(x);
      }
    };
    a->on_sound = [&heard, side](const bytes& x) { heard[side].insert(heard[side].end(), x.begin(), x.end()); };
    ++side;
  }
  zknet::SimWire wire({90, 25, 0.05}, {40, 25, 0.05}, 11);
  const zknet::Identity hi{"zk2", "v0.1.16", content_hash(*hb), "H", "", ""};
  const zknet::Identity gi{"zk2", "v0.1.16", content_hash(*gb), "G", "", ""};
  zknet::Session hs(wire.a(), host, hi, zknet::Config{}, true, host.host_blob(0));
  zknet::Session gs(wire.b(), guest, gi, zknet::Config{}, false, {});
  for (auto [a, s] : {std::pair{&host, &hs}, std::pair{&guest, &gs}})
    a->remote_frames = [s = s] {
      return s->state == zknet::Session::running ? uint32_t(s->remote_inputs.size()) : 0xFFFFFFFFu;
    };
  // Each player: music for 10 frames, then notes for 6, every 40 frames,
  // the two half a turn apart; the last frames still, so that every guess
  // of them is right.
  const auto word = [](int who, uint32_t n) -> uint16_t {
    const uint32_t at = (n + (who == 0 ? 0 : 20)) % 40;
    if (n >= 900) return 0;
    return uint16_t((at < 10 ? 2 : 0) | (at >= 10 && at < 16 ? 1 : 0));
  };
  ASSERT_EQ(play(wire, hs, gs, 120000, 1100, word), 1100u) << "the match went on";
  ASSERT_GT(hs.stats.rollbacks, 20u);
  ASSERT_GT(gs.stats.rollbacks, 20u);

  // What the match made, from the inputs both sides ran with.
  const uint32_t frames = std::min(hs.frames, gs.frames);
  size_t made_notes = 0, made_programs[2] = {0, 0};
  for (uint32_t f = 0; f < frames; ++f)
    for (int p = 0; p < 2; ++p) {
      const uint16_t w = (p == 0 ? hs : gs).local_inputs[f];
      made_notes += w & 1;
      made_programs[p] += (w >> 1) & 1;
    }
  for (int k = 0; k < 2; ++k) {
    const Adapter& a = k == 0 ? host : guest;
    Adapter::splitter st;
    std::vector<bytes> messages;
    Adapter::split(heard[k].data(), heard[k].size(), st, messages);
    size_t notes = 0, programs[2] = {0, 0};
    for (const bytes& m : messages)
      for (int p = 0; p < 2; ++p) {
        notes += m == note[p];
        programs[p] += m == program[p];
      }
    EXPECT_EQ(programs[0], made_programs[0]) << k;
    EXPECT_EQ(programs[1], made_programs[1]) << k;
    EXPECT_EQ(notes, made_notes + a.sound_unmade) << k;
    EXPECT_GT(a.sound_late, 0u) << k;
    EXPECT_GT(a.sound_unmade, 0u) << k;
    EXPECT_GT(a.music_held, 0u) << k;
    EXPECT_GT(a.effects_behind, 0u) << k;
    EXPECT_GT(a.music_ahead_most, 0u) << k;
    EXPECT_LE(a.music_ahead_most, uint32_t(zknet::Config{}.max_rollback) + 1) << k;
  }
}

TEST_F(AdapterTest, AMatchOverAWireAndAForcedDesync) {
  auto hb = board(), gb = board();
  Adapter host(*hb), guest(*gb);
  host.is_host = true;
  for (Adapter* a : {&host, &guest})
    a->on_run_frame = [a](bool) {
      a->board.run_frame();
      a->board.samples.clear();
    };
  guest.desync_test_frame = 100;
  zknet::SimWire wire({15, 10, 0.05}, {15, 10, 0.05}, 5);
  const zknet::Identity hi{"zk2", "v0.1.16", content_hash(*hb), "H", "", ""};
  const zknet::Identity gi{"zk2", "v0.1.16", content_hash(*gb), "G", "", ""};
  zknet::Session hs(wire.a(), host, hi, zknet::Config{}, true, host.host_blob(0));
  zknet::Session gs(wire.b(), guest, gi, zknet::Config{}, false, {});
  play(wire, hs, gs, 60000, 0xFFFFFFFF,
       [](int who, uint32_t n) { return who == 0 ? uint16_t(n / 9) : uint16_t(n / 13 << 8); });
  ASSERT_TRUE(hs.local_hashes.count(0) && gs.local_hashes.count(0));
  EXPECT_EQ(hs.local_hashes[0], gs.local_hashes[0]);
  zknet::Session& found = hs.end == zknet::Session::out_of_step ? hs : gs;
  ASSERT_EQ(found.end, zknet::Session::out_of_step);
  zknet::Session::Event e, last;
  while (found.next_event(e)) last = e;
  EXPECT_EQ(last.text, "The match went out of step (a desync) at frame 120.");
}

// The KO test acts only when both copies have the switch; the host decides
// from both copies' texts and its welcome tells the guest what both boards
// run. A word's bit 0x08 (the guest's, every frame) knocks no one out; with
// the switch on one side only, or a guest's text that isn't whole and exact
// (the older hello without one, cut, a control byte, a byte outside the
// form), both boards go hash for hash as with no switch. A welcome whose
// decision is damaged is left for the next; an older host's welcome (its
// own text, no decision) runs the KO as that host does. Over a lagged,
// lossy wire (rollbacks run the KO again).
TEST_F(AdapterTest, TheKoTestActsOnlyWhenBothCopiesHaveIt) {
  const ko_test off, p1{1, 0, 0xFFFFFFFF}, p2{2, 0, 0xFFFFFFFF};
  // The guest's hello with another test text (none: the older form).
  const auto hello_test = [](const std::string& text, bool cut = false) {
    return rewritten<zknet::Hello>([text](zknet::Hello& h) { h.test = text; }, cut);
  };
  using welcome = zknet::Welcome;
  const auto older_host = rewritten<welcome>(
      [](welcome& w) {
        w.decided = false;
        w.test = w.host_test;
      },
      false);
  const std::function<void(bytes&)> as_sent;
  const struct {
    const char* what;
    ko_test host, guest;
    std::function<void(bytes&)> hello;  // empty: as sent
    int loser;                          // the player knocked out, 0 none
    std::function<void(bytes&)> welcomes = {};
    int welcomes_changed = -1;  // the first ones, all while negative
  } cases[] = {
      {"neither", off, off, as_sent, 0},
      {"the guest alone", off, p2, as_sent, 0},
      {"the host alone", p2, off, as_sent, 0},
      {"both", p2, p2, as_sent, 2},
      {"both, the hello in the older form", p2, p2, hello_test(""), 0},
      {"both, the hello's text cut short", p2, p2, hello_test("KO2@0-4294967295", true), 0},
      {"both, a control byte before the text", p2, p2, hello_test("\x01KO2@0-4294967295"), 0},
      {"both, a control byte in the text", p2, p2, hello_test("KO2@0\x7f-4294967295"), 0},
      {"both, a space after the text", p2, p2, hello_test("KO2@0-4294967295 "), 0},
      {"both, a frame with a leading zero", p2, p2, hello_test("KO2@00-4294967295"), 0},
      // A whole text other than the guest's own: both run what the host read.
      {"both, the hello tells player 1", p1, p2, hello_test("KO1@0-4294967295"), 1},
      {"both, the first welcomes' decision damaged", p2, p2, as_sent, 2,
       rewritten<welcome>([](welcome& w) { w.guest_test = "\x01" + w.guest_test; }, false), 3},
      {"both, the first welcomes cut short", p2, p2, as_sent, 2, rewritten<welcome>([](welcome&) {}, true), 3},
      {"both, an older host's welcomes", p2, p2, as_sent, 2, older_host},
      {"the host alone, an older host's welcomes", p2, off, as_sent, 0, older_host},
  };
  std::map<uint32_t, uint64_t> none_hashes;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("the KO switch: ") + c.what);
    auto hb = board(true, "/matches"), gb = board(true, "/matches");
    Adapter host(*hb), guest(*gb);
    host.is_host = true;
    host.own_ko = c.host;
    guest.own_ko = c.guest;
    for (Adapter* a : {&host, &guest})
      a->on_run_frame = [a](bool) {
        a->board.run_frame();
        a->board.samples.clear();
      };
    zknet::SimWire wire({30, 10, 0.05}, {30, 10, 0.05}, 7);
    changed_link host_end(wire.a(), zknet::p_welcome, c.welcomes, c.welcomes_changed);
    changed_link guest_end(wire.b(), zknet::p_hello, c.hello);
    const zknet::Identity hi{"zk2", "v0.1.16", content_hash(*hb), "H", "", ko_text(c.host)};
    const zknet::Identity gi{"zk2", "v0.1.16", content_hash(*gb), "G", "", ko_text(c.guest)};
    zknet::Session hs(host_end, host, hi, zknet::Config{}, true, host.host_blob(0));
    zknet::Session gs(guest_end, guest, gi, zknet::Config{}, false, {});
    EXPECT_EQ(play(wire, hs, gs, 60000, 420, [](int who, uint32_t) { return uint16_t(who == 1 ? 0x08 : 0); }), 420u);
    EXPECT_EQ(hs.end, zknet::Session::not_ended);
    EXPECT_EQ(gs.end, zknet::Session::not_ended);
    EXPECT_LE(host_end.times, 0) << "welcomes changed";
    EXPECT_GE(hs.local_hashes.size(), 3u);
    for (const auto& [frame, h] : hs.local_hashes)
      if (gs.local_hashes.count(frame)) {
        EXPECT_EQ(gs.local_hashes[frame], h) << "frame " << frame;
      }
    for (tesk2a* b : {hb.get(), gb.get()}) {
      EXPECT_EQ(b->work_ram[synthset::rounds_bytes[0] - 0x500000], c.loser == 2 ? synthset::rounds_to_win : 0);
      EXPECT_EQ(b->work_ram[synthset::rounds_bytes[1] - 0x500000], c.loser == 1 ? synthset::rounds_to_win : 0);
    }
    if (!c.host.player && !c.guest.player) {
      none_hashes = hs.local_hashes;
    } else if (!c.loser) {
      for (const auto& [frame, h] : hs.local_hashes)
        if (none_hashes.count(frame)) {
          EXPECT_EQ(none_hashes[frame], h) << "as with no switch, frame " << frame;
        }
    }
  }
  // A peer's test text is read whole and exact (as ko_text writes it) or
  // not at all.
  const struct {
    const char* text;
    int player;
    uint32_t from, to;
  } texts[] = {
      {"KO2@60-4294967295", 2, 60, 0xFFFFFFFF},
      {"KO1@0-0", 1, 0, 0},
      {"KO3@0-9", 0, 0, 0xFFFFFFFF},
      {"KO2@4294967296-9", 0, 0, 0xFFFFFFFF},
      {"KO2@00000000001-2", 0, 0, 0xFFFFFFFF},
      {"KO2@1-2x", 0, 0, 0xFFFFFFFF},
      {"KO2@01-2", 0, 0, 0xFFFFFFFF},
      {"KO2@1-02", 0, 0, 0xFFFFFFFF},
      {"KO2@-2", 0, 0, 0xFFFFFFFF},
      {"KO2@1", 0, 0, 0xFFFFFFFF},
      {"", 0, 0, 0xFFFFFFFF},
  };
  for (const auto& t : texts) {
    const ko_test k = read_ko_text(t.text);
    EXPECT_EQ(k.player, t.player) << t.text;
    EXPECT_EQ(k.from, t.from) << t.text;
    EXPECT_EQ(k.to, t.to) << t.text;
  }
}

// After a rollback the player sees what a board that never guessed shows.
// For rollbacks of 1 to 3 frames and of 8 (deeper than the 3D history) at
// the 3D delays 0 to 2, on boards drawn as the program draws them (the 3D
// deferred as the scene sync has it), one board runs the true words only;
// the other runs the rollback's frames on a guess first, goes back and runs
// them again as the session does (the frames run again not drawn), and the
// pictures both show from then on (and, with the smoothing on, their
// in-between pictures) are the same.
TEST_F(AdapterTest, ARollbackShowsThePicturesOfABoardThatNeverGuessed) {
  const uint16_t none[2] = {0, 0};
  auto truth_word = [](uint32_t f) { return uint16_t(f / 3 % 2 ? 0x40 : 0x80); };  // right, then left
  auto guessed_word = [](uint32_t f) { return uint16_t(f / 3 % 2 ? 0x80 : 0x40); };
  for (const bool smooth : {false, true})
    for (int delay = 0; delay <= 2; ++delay)
      for (const int depth : {1, 2, 3, 8}) {
        SCOPED_TRACE(std::string(smooth ? "smoothing" : "no smoothing") + ", delay " + std::to_string(delay) +
                     ", a rollback of " + std::to_string(depth));
        auto tb = board(), gb = board();
        Adapter truth(*tb), guess(*gb);
        const bytes blob = truth.host_blob(0);
        ASSERT_TRUE(truth.begin(blob));
        ASSERT_TRUE(guess.begin(blob));
        for (Adapter* a : {&truth, &guess}) {
          a->board.video3d->set_smooth(smooth);
          a->board.video3d->defer_drawing(true);
          a->board.video3d->set_delay(delay, true);
          a->on_run_frame = [a](bool) {
            a->board.run_frame();
            a->board.samples.clear();
          };
        }
        // A frame as the session runs it (its state saved first), with
        // the pass's pictures after it; the states by frame.
        std::map<uint32_t, bytes> states[2];
        auto frame = [&](Adapter& a, uint16_t word, bool again) {
          states[&a == &guess][a.next_frame] = saved(a);
          const uint16_t w[2] = {word, none[1]};
          a.advance(w, again);
        };
        const int width = tb->pic->width();
        ASSERT_EQ(gb->pic->width(), width);
        auto pictures = [&](tesk2a& b) {
          std::vector<uint32_t> p(size_t(width) * 384 * 2);
          b.render_into(p.data(), uint64_t(width), true);
          if (smooth) b.render_smooth(0.5f, p.data() + size_t(width) * 384, uint64_t(width), false);
          return p;
        };
        for (uint32_t f = 0; f < 30; ++f) {
          frame(truth, truth_word(f), false);
          frame(guess, truth_word(f), false);
          pictures(*tb), pictures(*gb);
        }
        // The guess, a pass a frame.
        const uint32_t first = guess.next_frame;
        for (int i = 0; i < depth; ++i) {
          frame(guess, guessed_word(first + uint32_t(i)), false);
          pictures(*gb);
        }
        for (int i = 0; i < depth; ++i) {
          frame(truth, truth_word(first + uint32_t(i)), false);
          pictures(*tb);
        }
        // The rollback and the new frame in one pass; then the next passes.
        ASSERT_TRUE(guess.load(states[1][first]));
        for (int i = 0; i < depth; ++i) frame(guess, truth_word(first + uint32_t(i)), true);
        for (int pass = 0; pass < 4; ++pass) {
          const uint32_t f = guess.next_frame;
          frame(guess, truth_word(f), false);
          frame(truth, truth_word(f), false);
          ASSERT_EQ(Adapter::hash(states[0][f]), Adapter::hash(states[1][f])) << "frame " << f;
          const std::vector<uint32_t> t = pictures(*tb), g = pictures(*gb);
          size_t differ[2] = {0, 0};
          for (size_t i = 0; i < t.size(); ++i) differ[i / (t.size() / 2)] += t[i] != g[i];
          EXPECT_EQ(differ[0], 0u) << "pixels of " << size_t(width) * 384 << " differ in the picture after frame " << f
                                   << " (the " << pass + 1 << ". pass after the rollback)";
          EXPECT_EQ(differ[1], 0u) << "pixels of " << size_t(width) * 384 << " differ in the in-between picture after "
                                   << "frame " << f << " (the " << pass + 1 << ". pass after the rollback)";
        }
      }
}

// A lagged match on boards drawn as the program draws them (the smoothing
// recording, the 3D deferred with the scene sync, not without it): the
// frames the rollbacks run again are never rasterised, each step's new frame
// is rasterised at most once up to its picture, and the state hashes are the
// same both ways.
TEST_F(AdapterTest, ALaggedMatchDrawsNoFrameRunAgain) {
  struct result {
    std::map<uint32_t, uint64_t> hashes;
    uint64_t rollbacks = 0, again = 0, shown = 0, drawn = 0;
    uint64_t again_drawn[2] = {0, 0};  // the host's, the guest's
  };
  auto play = [&](bool scene_sync) {
    result out;
    auto hb = board(), gb = board();
    Adapter host(*hb), guest(*gb);
    host.is_host = true;
    for (Adapter* a : {&host, &guest}) {
      a->board.video3d->set_smooth(true);
      a->board.video3d->defer_drawing(scene_sync);
      uint64_t& again_drawn = out.again_drawn[a == &host ? 0 : 1];
      a->on_run_frame = [a, &out, &again_drawn](bool again) {
        const uint64_t before = a->board.video3d->raster_runs;
        a->board.run_frame();
        a->board.samples.clear();
        if (!again) return;
        ++out.again;
        again_drawn += a->board.video3d->raster_runs - before;
      };
    }
    zknet::SimWire wire({45, 25, 0.05}, {35, 30, 0.08}, 11);
    zknet::Config c;
    c.delay = 1;
    c.hash_interval = 40;
    const zknet::Identity hi{"zk2", "v0.1.16", content_hash(*hb), "H", "", ""};
    const zknet::Identity gi{"zk2", "v0.1.16", content_hash(*gb), "G", "", ""};
    zknet::Session hs(wire.a(), host, hi, c, true, host.host_blob(0));
    zknet::Session gs(wire.b(), guest, gi, c, false, {});
    std::vector<uint32_t> picture(size_t(hb->pic->width()) * 384);
    // Words that change every few frames, so that guesses go wrong.
    auto word = [](zknet::Session& s, int side) {
      const uint32_t f = uint32_t(s.local_inputs.size());
      return side ? uint16_t((f / 7 * 91) & 0xFF) : uint16_t((f / 5 * 37) & 0xFF);
    };
    double t = 1000, next = t;
    while (t < 60000 && hs.frames < 400 && hs.state != zknet::Session::ended && gs.state != zknet::Session::ended) {
      t += 1;
      wire.now = t;
      hs.poll(t);
      gs.poll(t);
      if (hs.state != zknet::Session::running || gs.state != zknet::Session::running || t < next) continue;
      next += c.frame_ms;
      const uint64_t again_before = out.again_drawn[0], runs = hb->video3d->raster_runs;
      const bool stepped = hs.step(word(hs, 0));
      gs.step(word(gs, 1));
      if (!stepped) continue;
      hb->render_into(picture.data(), uint64_t(hb->pic->width()), true);  // the pass shows the new frame
      const uint64_t drawn = hb->video3d->raster_runs - runs - (out.again_drawn[0] - again_before);
      EXPECT_LE(drawn, 1u) << "frame " << hs.frames - 1;
      out.drawn += drawn;
      ++out.shown;
    }
    EXPECT_EQ(hs.state, zknet::Session::running) << int(hs.end);
    EXPECT_EQ(gs.state, zknet::Session::running) << int(gs.end);
    for (const auto& [f, h] : hs.local_hashes)
      if (gs.local_hashes.count(f)) {
        EXPECT_EQ(gs.local_hashes[f], h) << "frame " << f;
      }
    out.hashes = hs.local_hashes;
    out.rollbacks = hs.stats.rollbacks + gs.stats.rollbacks;
    return out;
  };
  const result sync = play(true), plain = play(false);
  for (const result* r : {&sync, &plain}) {
    EXPECT_GT(r->rollbacks, 10u);
    EXPECT_GT(r->again, 20u);
    EXPECT_EQ(r->again_drawn[0] + r->again_drawn[1], 0u) << "frames run again were rasterised";
    EXPECT_GT(r->drawn, r->shown / 2) << "the shown frames were drawn";
  }
  size_t both = 0;
  for (const auto& [f, h] : sync.hashes)
    if (plain.hashes.count(f)) {
      ++both;
      EXPECT_EQ(plain.hashes.at(f), h) << "frame " << f;
    }
  EXPECT_GE(both, 8u);
}
