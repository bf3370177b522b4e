// Rounds and matches won by each player, from the round counters in the
// game's work RAM; new counter values count only once they have held for
// 30 more frames.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

class tesk2a;

namespace zk2net {

struct Score {
  uint32_t p1_matches = 0, p2_matches = 0;
  uint32_t p1_rounds = 0, p2_rounds = 0;  // in two-player matches
  uint32_t rounds = 0;                    // every round won, by either side
  uint8_t last_p1 = 0, last_p2 = 0;
  uint8_t raw[3] = {0, 0, 0};
  uint8_t code = 0;
  uint32_t stable = 0;
  bool versus = false;

  // 3 two players in, 2 and 1 one, 0 none.
  static uint8_t players_in(const tesk2a& board);
  // Player 1's and player 2's round counters and the players code.
  static bool bytes(const tesk2a& board, uint8_t out[3]);
  void feed(const uint8_t b[3]);
  void frame(const tesk2a& board);
  // Player 1's and player 2's matches won, with a versus match whose rounds
  // reached `rounds_to_win` (1 to 5) and haven't gone back to 0-0 yet: the
  // counters take it only then, and a session can end before (a make-way
  // comes about 3 s after the decision).
  void matches_won(int rounds_to_win, uint32_t out[2]) const;
};

// The KO test (ZK2_KO): player p (0 or 1) knocked out while both fight a
// round and it still stands; true when it was.
bool knock_out(uint8_t* work_ram, size_t size, int p);

// One copy's KO test switch in a match: player 1 or 2 (0: no switch)
// knocked out while the session's frame is from `from` to `to`. The two
// copies tell theirs at the handshake; the KO acts only when both have one.
struct ko_test {
  int player = 0;
  uint32_t from = 0, to = 0xFFFFFFFF;
};
// The switch as the handshake's test text ("KO2@60-4294967295"); empty
// when off.
std::string ko_text(const ko_test& ko);
// A peer's test text read back; anything but a text exactly as ko_text
// writes it is no switch.
ko_test read_ko_text(const std::string& text);

}  // namespace zk2net
