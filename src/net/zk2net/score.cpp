/*
 * Counts rounds and matches from samples of the game's round counters. frame reads the three bytes
 * and passes them to feed, which waits until they hold still and then compares them with the last
 * accepted pair. A rise by one is a won round, and a return to 0-0 closes the match; matches_won
 * adds a decided match that has not closed yet. The rest handles the KO test: its effect on work
 * RAM and its text form.
 */
#include "net/zk2net/score.h"

#include <algorithm>
#include <cstring>

#include "tesk2/tesk2a.h"

namespace zk2net {

uint8_t Score::players_in(const tesk2a& board) {
  const uint8_t mode = board.work_ram[0x4c];
  if (mode == 2) return 3;
  if (mode == 1) return 2;
  return board.work_ram[0x2b] == 9 ? 1 : 0;
}

bool Score::bytes(const tesk2a& board, uint8_t out[3]) {
  out[0] = board.work_ram[0x4f];
  out[1] = board.work_ram[0x51];
  out[2] = players_in(board);
  return true;
}

void Score::feed(const uint8_t b[3]) {
  if (b[0] != raw[0] || b[1] != raw[1] || b[2] != raw[2]) {
    raw[0] = b[0];
    raw[1] = b[1];
    raw[2] = b[2];
    stable = 0;
    return;
  }
  if (stable >= 30) return;  // taken already
  stable += 1;
  // Acts exactly once per steady value, on the 30th repeat; the count then stays at 30 until a
  // byte changes.
  if (stable != 30) return;
  code = b[2];
  const int p1 = b[0], p2 = b[1], a = last_p1, c = last_p2;
  auto round_won = [&](uint32_t& player_rounds) {
    rounds += 1;
    // A match's first round, won from 0-0, decides whether it is versus. Any later round without
    // both players in cancels that for the rest of the match.
    if (a == 0 && c == 0) versus = code == 3;
    if (code == 3) {
      if (versus) player_rounds += 1;
    } else {
      versus = false;
    }
  };
  if (p1 == a + 1) round_won(p1_rounds);
  if (p2 == c + 1) round_won(p2_rounds);
  // The winner comes from the counters accepted before the reset: 3-1 followed by 0-0 gives player
  // 1 the match, while equal counts give it to nobody.
  if (p1 == 0 && p2 == 0 && (a != 0 || c != 0)) {
    if (a != c && versus) (a > c ? p1_matches : p2_matches) += 1;
    versus = false;
  }
  last_p1 = b[0];
  last_p2 = b[1];
}

void Score::matches_won(int rounds_to_win, uint32_t out[2]) const {
  out[0] = p1_matches;
  out[1] = p2_matches;
  const int a = last_p1, c = last_p2;
  if (versus && rounds_to_win >= 1 && rounds_to_win <= 5 && a != c && std::max(a, c) >= rounds_to_win)
    out[a > c ? 0 : 1] += 1;
}

bool knock_out(uint8_t* w, size_t size, int p) {
  // The size check covers the highest byte touched, 0x12B2D, for either player.
  if (size <= 0x12B2E || (p != 0 && p != 1) || w[0x2B] != 9 || w[0x31] != 9) return false;
  const uint32_t energy = p == 0 ? 0x10B2C : 0x12B2C;
  const uint32_t flags = p == 0 ? 0x10980 : 0x12980;
  int16_t e;
  uint32_t f;
  std::memcpy(&e, w + energy, 2);
  std::memcpy(&f, w + flags, 4);
  if (e <= 0 || (f & 0x20)) return false;
  e = 0;
  f |= 0x20;
  std::memcpy(w + energy, &e, 2);
  std::memcpy(w + flags, &f, 4);
  return true;
}

void Score::frame(const tesk2a& board) {
  uint8_t b[3];
  bytes(board, b);
  feed(b);
}

namespace {

// Decimal digits up to a stop byte (or the end) as a frame: false when
// none, too many, or past 32 bits.
bool read_frame(const std::string& t, size_t& at, uint32_t& out) {
  // Ten digits are enough for 4294967295 and cannot overflow 64 bits; an eleventh is left unread,
  // which makes the caller reject the text.
  uint64_t v = 0;
  const size_t first = at;
  while (at < t.size() && t[at] >= '0' && t[at] <= '9' && at - first < 10) v = v * 10 + uint64_t(t[at++] - '0');
  if (at == first || v > 0xFFFFFFFFu) return false;
  out = uint32_t(v);
  return true;
}

}  // namespace

std::string ko_text(const ko_test& ko) {
  if (ko.player != 1 && ko.player != 2) return "";
  return "KO" + std::to_string(ko.player) + "@" + std::to_string(ko.from) + "-" + std::to_string(ko.to);
}

ko_test read_ko_text(const std::string& t) {
  ko_test ko;
  size_t at = 4;
  // The shortest valid text, "KO1@0-0", has 7 characters. The conditions run left to right because
  // each read_frame moves `at` on to what the next one tests.
  if (t.size() < 7 || t.compare(0, 2, "KO") != 0 || (t[2] != '1' && t[2] != '2') || t[3] != '@' ||
      !read_frame(t, at, ko.from) || at >= t.size() || t[at++] != '-' || !read_frame(t, at, ko.to) || at != t.size())
    return {};
  ko.player = t[2] - '0';
  // Only as ko_text writes it: no leading zeros.
  return ko_text(ko) == t ? ko : ko_test();
}

}  // namespace zk2net
