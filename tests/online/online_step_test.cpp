// The step's readers of the game's memory, the cursor at the character
// select, the Start presses between games and the score books kept on
// confirmed frames.
#include <gtest/gtest.h>

#include <cstring>

#include "online_fixture.h"

namespace {

void put32(tesk2a& b, uint32_t at, uint32_t v) { std::memcpy(b.work_ram.data() + at, &v, 4); }
void put16(tesk2a& b, uint32_t at, uint16_t v) { std::memcpy(b.work_ram.data() + at, &v, 2); }

// Player p's select record at work-RAM offset `at`: state word, player, column.
void select_record(tesk2a& b, int p, uint32_t at, uint32_t state, uint16_t player, uint16_t column) {
  put32(b, 0x83C + 4 * uint32_t(p), 0x500000 + at);
  put32(b, at, state);
  put16(b, at + 4, player);
  put16(b, at + 6, column);
}

}  // namespace

TEST(OnlineStep, ReadersOfTheCharacterSelect) {
  online_board b;
  Online& o = *b.online;
  tesk2a& board = *b.board;
  board.work_ram[0x2B] = 7;
  const struct {
    uint32_t state;
    uint16_t player, column;
    uint32_t pointer_at;  // 0: a usable pointer
    bool on;
    int col;  // -1: not set
  } cases[] = {
      {0x8000000A, 0, 4, 0, true, 4},          {0xFFFFFFFF, 0, 9, 0, true, 9},
      {0x8000000A, 0, 10, 0, false, 10},       {0x80000008, 0, 4, 0, false, -1},
      {0x0000000A, 0, 4, 0, false, -1},        {0x8000000A, 1, 4, 0, false, -1},
      {0x8000000A, 0, 4, 0x400000, false, -1}, {0x8000000A, 0, 4, 0x500000 + 0xFFFFC, false, -1},
  };
  for (const auto& c : cases) {
    select_record(board, 0, 0x900, c.state, c.player, c.column);
    if (c.pointer_at) put32(board, 0x83C, c.pointer_at);
    int row = -1, col = -1;
    EXPECT_EQ(o.sel_cursor(0, row, col), c.on) << std::hex << c.state;
    EXPECT_EQ(col, c.col);
    EXPECT_EQ(row, c.col < 0 ? -1 : 0);
  }
  select_record(board, 1, 0x980, 0x80000000, 1, 2);
  EXPECT_TRUE(o.sel_joined(1));
  put32(board, 0x980, 0x7FFFFFFF);
  EXPECT_FALSE(o.sel_joined(1));
  board.work_ram[0x2B] = 9;
  o.score.raw[2] = 2;
  EXPECT_TRUE(o.sel_joined(1)) << "outside the select: the players in";
  EXPECT_FALSE(o.sel_joined(0));

  put32(board, 0x808, 0x500A00);
  board.work_ram[0xA00 + 0x1B0] = 22;
  EXPECT_EQ(o.sel_fighter(1), 22);
  put32(board, 0x808, 0x500000 + uint32_t(board.work_ram.size()) - 0x100);
  EXPECT_EQ(o.sel_fighter(1), -1);
  put32(board, 0x808, 0x100);
  EXPECT_EQ(o.sel_fighter(1), -1);
}

TEST(OnlineStep, CursorDriverAtTheSelect) {
  Online::Pick t{0, 5, 0x02, 3};
  const struct {
    bool on;
    int row, col;
    int64_t since;
    uint16_t input;
  } cases[] = {
      {false, 0, 5, 3, 0},     // no cursor: nothing pressed
      {true, 1, 5, 0, 0x20},   // up to the fighter row
      {true, -1, 5, 1, 0x10},  // down
      {true, 0, 7, 0, 0x80},   // left
      {true, 0, 2, 18, 0x40},  // right, on the next beat (a period of 2 x 5 + 8)
      {true, 0, 2, 5, 0},      // between beats
      {true, 0, 5, 3, 0x02},   // on the column: the buttons on phases 3 and 4
      {true, 0, 5, 6, 0},      // and not otherwise
  };
  for (const auto& c : cases)
    EXPECT_EQ(online_detail::cursor_input(c.on, c.row, c.col, t, 5, c.since), c.input)
        << c.row << " " << c.col << " " << c.since;
  Online::Pick nine{0, 5, 0x01, 9};
  EXPECT_EQ(online_detail::cursor_input(true, 0, 5, nine, 2, 0), 0x100) << "Start held for fighter 9";
  EXPECT_EQ(online_detail::cursor_input(true, 0, 5, nine, 2, 3), 0x101);
  Online::Pick none{0, 5, 0x100, -1};
  EXPECT_EQ(online_detail::cursor_input(true, 0, 5, none, 2, 3), 0x100);
  EXPECT_EQ(online_detail::cursor_input(true, 0, 5, none, 2, 5), 0x100);
  EXPECT_EQ(online_detail::cursor_input(true, 0, 5, none, 2, 9), 0) << "after phase 7";
}

// Who must press Start before the game goes on, at a match's start and
// after a player went out of the game.
TEST(OnlineStep, StartPressesAndRematches) {
  online_board b;
  Online& o = *b.online;
  zknet::Session& s = b.fake_session(true);
  o.mode = 3;
  o.begin_match("ZED");
  o.notices.clear();
  s.local_inputs.assign(50, 0);
  s.remote_inputs.assign(50, 0);
  EXPECT_EQ(o.start_wait(), 1);
  s.remote_inputs.push_back(0x100);
  EXPECT_EQ(o.start_wait(), 1) << "this player first, even when the other pressed";
  s.local_inputs.push_back(0x100);
  EXPECT_EQ(o.start_wait(), 0) << "both pressed, no versus yet";

  // The versus began; player 2 went out at frame 60.
  o.versus_begun = true;
  o.score.code = 1;
  o.score.raw[2] = 1;
  o.players_in_after = 1;
  o.out_frame[1] = 59;
  s.local_inputs.assign(100, 0);
  s.remote_inputs.assign(100, 0);
  std::string log = stderr_of([&] { EXPECT_EQ(o.start_wait(), 4); });
  EXPECT_NE(log.find("online: player 2 out of the game at frame 59 (seen at 100)\n"), std::string::npos) << log;
  EXPECT_FALSE(o.rematch_coming());
  s.remote_inputs.push_back(0x100);
  log = stderr_of([&] { EXPECT_EQ(o.start_wait(), 0); });
  EXPECT_NE(log.find("online: player 2 pressed Start at frame 100\n"), std::string::npos) << log;
  EXPECT_TRUE(o.rematch_coming());
  o.players_in_after = 3;
  EXPECT_FALSE(o.rematch_coming());
  o.mode = 2;
  EXPECT_EQ(o.start_wait(), 0) << "only while playing";
}

// A match followed on confirmed frames: the winner once a player reaches the
// rounds to win, from the ring's scores of the frames run.
TEST(OnlineStep, ConfirmedWinnerFromTheScoreRing) {
  const struct {
    int rounds_to_win;
    int r1, r2;  // the last rounds
    int winner;
  } cases[] = {{2, 2, 0, 1}, {2, 1, 2, 2}, {2, 1, 1, -1}, {0, 3, 0, -1}, {6, 6, 0, -1}};
  for (const auto& c : cases) {
    online_board b;
    Online& o = *b.online;
    zknet::Session& s = b.fake_session(true);
    o.rounds_to_win = c.rounds_to_win;
    uint32_t f = 0;
    const auto put = [&](int n, uint8_t r1, uint8_t r2) {
      for (int i = 0; i < n; ++i, ++f) o.score_ring[f % 1024] = {f, r1, r2, 3};
    };
    put(40, 0, 0);
    put(40, uint8_t(std::min(c.r1, 1)), 0);
    put(40, uint8_t(c.r1), uint8_t(c.r2));
    s.frames = f;
    s.remote_inputs.assign(f, 0);
    o.confirm_scores();
    EXPECT_EQ(o.confirmed_upto, f);
    EXPECT_EQ(o.confirmed_winner, c.winner) << c.rounds_to_win << " " << c.r1 << "-" << c.r2;
    EXPECT_TRUE(o.confirmed_both_in);
  }
  // A slot that holds another frame is skipped.
  online_board b;
  Online& o = *b.online;
  zknet::Session& s = b.fake_session(true);
  o.score_ring[5] = {1029, 1, 0, 3};
  s.frames = 6;
  s.remote_inputs.assign(6, 0);
  o.confirm_scores();
  EXPECT_EQ(o.confirmed_score.raw[0], 0);
}

// While a match is not being played, step runs no frame and leaves the
// session alone; while watching without a replay, none either.
TEST(OnlineStep, NoFrameOutsideAMatch) {
  online_board b;
  Online& o = *b.online;
  EXPECT_FALSE(o.step(0x100));
  zknet::Session& s = b.fake_session(true);
  o.mode = 1;
  EXPECT_FALSE(o.step(0));
  EXPECT_TRUE(s.local_inputs.empty());
  o.session.reset();
  o.mode = 4;
  EXPECT_FALSE(o.step(0));
}
