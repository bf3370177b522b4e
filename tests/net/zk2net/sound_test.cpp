// A match's sound commands: the splitter, handing each frame's messages on
// once, the snapshot history; the queue of unheard frames; the score.
#include <gtest/gtest.h>

#include "net/zk2net/adapter.h"
#include "net/zk2net/score.h"
#include "net/zk2net/unheard_queue.h"
#include "tesk2/board/board_fixture.h"

using namespace zk2net;
using bytes = std::vector<uint8_t>;

namespace {

std::vector<bytes> split_all(const bytes& in, Adapter::splitter& st) {
  std::vector<bytes> out;
  Adapter::split(in.data(), in.size(), st, out);
  return out;
}

// An adapter whose frames are played by hand: `frame` sets the bytes the
// board sent and takes the frame's sound.
struct Frames {
  std::unique_ptr<tesk2a> board = board_test::make_board(board_test::idle_program());
  Adapter a{*board};
  Frames() { a.records[0] = {}; }
  bytes frame(uint32_t n, const bytes& sent) {
    a.next_frame = n;
    a.capture = sent;
    bytes out;
    a.take_sound(out);
    a.next_frame = n + 1;
    return out;
  }
};

}  // namespace

TEST(SoundSplitter, Vectors) {
  struct split_case {
    bytes in;
    std::vector<bytes> out;
    uint8_t status_after;
    bytes partial_after;
  };
  const split_case cases[] = {
      {{0x90, 0x40, 0x7F, 0x41, 0x00}, {{0x90, 0x40, 0x7F}, {0x90, 0x41, 0x00}}, 0x90, {}},
      {{0xC3, 0x05, 0x06}, {{0xC3, 0x05}, {0xC3, 0x06}}, 0xC3, {}},
      {{0x90, 0x40, 0xF8, 0x7F}, {{0xF8}, {0x90, 0x40, 0x7F}}, 0x90, {}},
      {{0x90, 0x40}, {}, 0x90, {0x90, 0x40}},
      {{0xF2, 0x10, 0x20}, {{0xF2}, {0x10}, {0x20}}, 0, {}},
      {{0x33}, {{0x33}}, 0, {}},
      {{0xB0, 0x07, 0x90, 0x40, 0x01}, {{0x90, 0x40, 0x01}}, 0x90, {}},  // an unfinished one dropped by a status
      {{0xE0, 0x00, 0x40}, {{0xE0, 0x00, 0x40}}, 0xE0, {}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    Adapter::splitter st;
    EXPECT_EQ(split_all(cases[i].in, st), cases[i].out) << i;
    EXPECT_EQ(st.status, cases[i].status_after) << i;
    EXPECT_EQ(st.partial, cases[i].partial_after) << i;
  }
  // A message cut between two frames is finished by the next one's byte.
  Adapter::splitter st;
  split_all({0x90, 0x40}, st);
  EXPECT_EQ(split_all({0x7F}, st), (std::vector<bytes>{{0x90, 0x40, 0x7F}}));
}

TEST(SoundCommands, HandedOnOnceAcrossRollbacks) {
  Frames f;
  EXPECT_EQ(f.frame(0, {0x90, 0x40}), bytes{});  // unfinished: nothing yet
  EXPECT_EQ(f.a.records[1].start.status, 0x90);
  EXPECT_EQ(f.a.records[1].start.partial, (bytes{0x90, 0x40}));
  EXPECT_EQ(f.frame(1, {0x7F}), (bytes{0x90, 0x40, 0x7F}));
  for (uint32_t n = 2; n < 10; ++n) EXPECT_EQ(f.frame(n, {0xB0, uint8_t(n), 1}), (bytes{0xB0, uint8_t(n), 1})) << n;
  // A rollback of 5 frames: run again, they hand nothing on...
  for (uint32_t n = 5; n < 10; ++n) EXPECT_EQ(f.frame(n, {0xC0, uint8_t(n)}), bytes{}) << n;
  // ... and the next new frame hands on only its own.
  EXPECT_EQ(f.frame(10, {0x33}), (bytes{0xC0, 0x33}));  // the running status of frame 9's new run
  bytes settled;
  f.a.settle_sound(9, settled);
  EXPECT_EQ(settled, (bytes{0xC0, 9}));
  // A frame run again starts from the splitter state it first started from.
  f.frame(1, {0x7F, 0x05});
  f.a.settle_sound(1, settled = {});
  EXPECT_EQ(settled, (bytes{0x90, 0x40, 0x7F}));
}

// Frames run on a guess of the opponent's inputs: notes alone are heard at
// once, music waits for its frame's inputs and what follows waits behind it;
// once the inputs are known, what the guess lacked goes late and what it had
// that the known run didn't make is counted as heard.
TEST(SoundCommands, GuessedFramesHandOnNotesAndHoldMusic) {
  Frames f;
  uint32_t known = 2;
  f.a.remote_frames = [&known] { return known; };
  const bytes note{0x9E, 0x0A, 0x7F}, other{0x9E, 0x0B, 0x7F}, music{0xC0, 0x05}, off{0x8E, 0x0A, 0x00};
  const auto cat = [](std::initializer_list<bytes> parts) {
    bytes o;
    for (const bytes& p : parts) o.insert(o.end(), p.begin(), p.end());
    return o;
  };
  struct step {
    uint32_t frame, known;
    bytes sent, out;
  } steps[] = {
      {0, 2, music, music},                            // inputs known: heard at once
      {1, 2, {}, {}},                                  //
      {2, 2, note, note},                              // a guess of notes alone: heard at once
      {3, 2, cat({note, music}), {}},                  // a guess with music: held
      {4, 2, other, {}},                               // its notes wait behind the music
      {5, 2, {}, {}},                                  //
      {2, 6, other, other},                            // the inputs came: frame 2 made another note than its guess
      {3, 6, cat({note, music}), cat({note, music})},  // the known run of the held frame is heard
      {4, 6, off, off},                                // and the one behind it, as it really was
      {5, 6, {}, {}},                                  //
      {6, 6, cat({note, note}), cat({note, note})},    // a new guess of notes
      {7, 6, cat({off, note}), {}},                    // a note-off sets lasting state: held
      {6, 0xFFFFFFFF, note, {}},                       // every input known now; frame 6 run again, nothing new
      {7, 0xFFFFFFFF, cat({off, note}), cat({off, note})},
      {8, 0xFFFFFFFF, note, note},
  };
  for (const step& s : steps) {
    known = s.known;
    EXPECT_EQ(f.frame(s.frame, s.sent), s.out) << "frame " << s.frame << " with " << s.known << " known";
  }
  EXPECT_EQ(f.a.sound_late, 1u) << "frame 2's other note";
  EXPECT_EQ(f.a.sound_unmade, 2u) << "frame 2's first note, and one of frame 6's two";
  EXPECT_EQ(f.a.music_held, 2u) << "frames 3 and 7";
  EXPECT_EQ(f.a.effects_behind, 1u) << "frame 4";
  EXPECT_EQ(f.a.music_ahead_most, 3u) << "frames 3 to 5 run past the held music";
}

TEST(SoundCommands, RecordsArePrunedAndHistoryFollowsTheLatestRun) {
  Frames f;
  f.a.feeding = true;
  for (uint32_t n = 0; n < 200; ++n) f.frame(n, {0xA0, uint8_t(n & 0x7F), 0});
  EXPECT_LE(f.a.records.size(), 66u);
  EXPECT_GE(f.a.records.begin()->first, 200u - 65);
  ASSERT_EQ(f.a.history.size(), 200u);
  // A frame run again replaces its entry and drops the later frames' entries.
  f.frame(190, {0xC1, 2});
  EXPECT_EQ(f.a.history.size(), 191u);
  EXPECT_EQ(f.a.history.back().frame, 190u);
  EXPECT_EQ(f.a.history.back().bytes, (bytes{0xC1, 2}));

  // The snapshot extra: the unbroken run of entries before the frame.
  bytes extra;
  f.a.snap_extra(191, extra);
  ASSERT_GE(extra.size(), 12u);
  EXPECT_EQ(bytes(extra.begin(), extra.begin() + 4), (bytes{'Z', 'K', '2', 'T'}));
  EXPECT_EQ(extra[4] | extra[5] << 8, 0);    // first
  EXPECT_EQ(extra[8] | extra[9] << 8, 191);  // count
  f.a.snap_extra(500, extra);                // nothing ends at 499: no entries, no record
  EXPECT_EQ(extra, (bytes{'Z', 'K', '2', 'T', 0xF4, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(UnheardQueue, LetsTheOldestFramesGoAndCarriesLastingState) {
  UnheardQueue q;
  for (int i = 0; i < 1200; ++i) q.frame({});
  EXPECT_EQ(q.dropped, 0u);
  q.frame({});
  EXPECT_EQ(q.dropped, 1u);
  EXPECT_EQ(q.frames, 1200u);
  EXPECT_EQ(q.pieces.front().number, 1u);

  // Frames let go that set a program, a controller twice, a note on and off.
  UnheardQueue c(2, 180, 60);
  c.frame({0xC2, 0x05, 0xB2, 0x07, 0x10});
  c.frame({0xB2, 0x07, 0x60, 0x92, 0x40, 0x7F, 0x82, 0x41, 0x00});
  c.frame({0x55});  // data bytes only: stripped after the drop
  c.frame({0x66, 0x90, 0x30, 0x10});
  EXPECT_EQ(c.dropped, 2u);
  ASSERT_EQ(c.pieces.size(), 2u);
  EXPECT_EQ(c.pieces[0].carried, (bytes{0xC2, 0x05, 0xB2, 0x07, 0x60, 0x82, 0x41, 0x00}));
  EXPECT_EQ(c.pieces[0].bytes, bytes{});
  EXPECT_EQ(c.pieces[1].bytes, (bytes{0x90, 0x30, 0x10}));

  UnheardQueue::Piece p;
  p.bytes = {1};
  EXPECT_TRUE(c.next(p));
  EXPECT_EQ(c.frames, 1u);
  EXPECT_TRUE(c.next(p));
  EXPECT_FALSE(c.next(p));
  EXPECT_EQ(p.bytes, (bytes{0x90, 0x30, 0x10}));  // left as it was
  c.clear();
  EXPECT_EQ(c.marker, ~0ull);
  EXPECT_EQ(c.max_frames, 2u);
}

TEST(UnheardQueue, KeepsTheFramesAroundTheMarker) {
  UnheardQueue q;
  for (int i = 0; i < 2261; ++i) q.frame(i == 1000 ? bytes{0xAD, 0x10, 0x01} : bytes{});
  EXPECT_EQ(q.marker, 1000u);
  std::vector<uint64_t> numbers;
  for (const auto& p : q.pieces) numbers.push_back(p.number);
  auto held = [&](uint64_t n) { return std::find(numbers.begin(), numbers.end(), n) != numbers.end(); };
  for (uint64_t n = 820; n < 1060; ++n) EXPECT_TRUE(held(n)) << n;
  EXPECT_EQ(numbers.front(), 820u);  // every older one let go
  EXPECT_FALSE(held(1060));          // and the oldest newer one
  EXPECT_TRUE(held(1061));
  EXPECT_EQ(q.frames, 1200u + 240);

  // A marker early in the stream: its window starts at frame 0, not wrapped.
  UnheardQueue early(100, 180, 60);
  for (int i = 0; i < 400; ++i) early.frame(i == 50 ? bytes{0xAD, 0x10, 0x01} : bytes{});
  EXPECT_EQ(early.pieces.front().number, 0u);
  EXPECT_EQ(early.frames, 100u + 110);

  // A heard piece waits behind the frames and is never let go.
  UnheardQueue h(1, 180, 60);
  h.frame({0xB0, 1, 2});
  h.heard({0x90, 1, 1});
  h.frame({});
  h.frame({});
  ASSERT_EQ(h.pieces.size(), 2u);
  EXPECT_TRUE(h.pieces[0].heard);
  EXPECT_EQ(h.pieces[0].carried, (bytes{0xB0, 1, 2}));
}

TEST(UnheardQueue, RunsPiecesOnTheSoundBoard) {
  auto b = board_test::make_board(board_test::idle_program());
  UnheardQueue::Piece heard{true, {0x90, 1, 2}, 0, 0, {0xB0, 7, 1}};
  const uint64_t frames = b->frame_count;
  run_unheard(*b, heard);
  EXPECT_EQ(b->frame_count, frames);
  EXPECT_EQ(bytes(b->link_queue.begin(), b->link_queue.end()), (bytes{0xB0, 7, 1, 0x90, 1, 2}));
  b->samples.assign(10, 1);
  UnheardQueue::Piece frame{false, {}, 3, 0, {}};
  run_unheard(*b, frame);
  EXPECT_EQ(b->frame_count, frames + 1);
  EXPECT_EQ(b->samples.size(), 10u);
}

TEST(Score, RoundsAndMatches) {
  auto feed = [](Score& s, uint8_t p1, uint8_t p2, uint8_t code, int times) {
    const uint8_t b[3] = {p1, p2, code};
    for (int i = 0; i < times; ++i) s.feed(b);
  };
  Score s;
  feed(s, 0, 0, 3, 31);
  feed(s, 1, 0, 3, 30);
  EXPECT_EQ(s.rounds, 0u);  // not held long enough
  feed(s, 1, 0, 3, 1);
  EXPECT_EQ(s.rounds, 1u);
  EXPECT_EQ(s.p1_rounds, 1u);
  EXPECT_TRUE(s.versus);
  feed(s, 1, 0, 3, 100);  // later repeats do nothing
  EXPECT_EQ(s.rounds, 1u);
  feed(s, 2, 0, 3, 31);
  feed(s, 2, 1, 3, 31);
  EXPECT_EQ(s.p2_rounds, 1u);
  feed(s, 0, 0, 3, 31);
  EXPECT_EQ(s.p1_matches, 1u);
  EXPECT_EQ(s.p2_matches, 0u);

  // A decided match counts as won before its rounds go back to 0-0, once.
  const auto won = [](const Score& x, int rounds_to_win) {
    uint32_t w[2];
    x.matches_won(rounds_to_win, w);
    return std::to_string(w[0]) + "-" + std::to_string(w[1]);
  };
  Score decided;
  feed(decided, 0, 0, 3, 31);
  feed(decided, 0, 1, 3, 31);
  feed(decided, 0, 2, 3, 31);
  EXPECT_EQ(won(decided, 3), "0-0") << "not decided yet";
  EXPECT_EQ(won(decided, 2), "0-1");
  feed(decided, 0, 3, 3, 31);
  EXPECT_EQ(decided.p2_matches, 0u);
  EXPECT_EQ(won(decided, 3), "0-1");
  EXPECT_EQ(won(decided, 0), "0-0") << "rounds to win not known";
  feed(decided, 0, 0, 3, 31);
  EXPECT_EQ(decided.p2_matches, 1u);
  EXPECT_EQ(won(decided, 3), "0-1") << "counted once";
  EXPECT_EQ(won(s, 2), "1-0");

  Score even;
  feed(even, 0, 0, 3, 31);
  feed(even, 1, 0, 3, 31);
  feed(even, 1, 1, 3, 31);
  feed(even, 0, 0, 3, 31);
  EXPECT_EQ(even.p1_matches + even.p2_matches, 0u);

  Score alone;  // a round won while not two players in: no match counted
  feed(alone, 0, 0, 3, 31);
  feed(alone, 1, 0, 1, 31);
  feed(alone, 2, 0, 3, 31);
  feed(alone, 0, 0, 3, 31);
  EXPECT_EQ(alone.rounds, 2u);
  EXPECT_EQ(alone.p1_matches, 0u);
  feed(alone, 1, 0, 1, 31);
  feed(alone, 2, 0, 1, 31);
  EXPECT_EQ(won(alone, 2), "0-0") << "no versus match";

  auto b = board_test::make_board(board_test::idle_program());
  b->work_ram[0x4f] = 2;
  b->work_ram[0x51] = 1;
  struct code_case {
    uint8_t mode, scene, code;
  };
  for (const auto& c : {code_case{2, 0, 3}, code_case{1, 9, 2}, code_case{0, 9, 1}, code_case{5, 4, 0}}) {
    b->work_ram[0x4c] = c.mode;
    b->work_ram[0x2b] = c.scene;
    uint8_t out[3];
    EXPECT_TRUE(Score::bytes(*b, out));
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[2], c.code) << int(c.mode);
  }
}
