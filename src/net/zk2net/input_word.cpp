/*
 * Converts between the board's active-low input bytes and active-high words, where a set bit means
 * pressed and a zero word means nothing is held. The array form of unpack does the decoding, and
 * the board form only stores its result.
 */
#include "net/zk2net/input_word.h"

#include "tesk2/tesk2a.h"

namespace zk2net {

uint16_t pack(uint8_t system, uint8_t port, int player) {
  const uint8_t start = player == 0 ? 0x10 : 0x20;
  const uint8_t coin = player == 0 ? 0x01 : 0x02;
  uint16_t w = static_cast<uint8_t>(~port);
  if (!(system & start)) w |= 0x100;
  if (!(system & coin)) w |= 0x200;
  return w;
}

void unpack(uint16_t w1, uint16_t w2, uint8_t ports[5]) {
  // Every bit starts released, so system bits that no word carries stay released: w1 = 0x101 gives
  // system 0xEF and player 1 port 0xFE.
  uint8_t system = 0xFF;
  if (w1 & 0x100) system &= static_cast<uint8_t>(~0x10);
  if (w1 & 0x200) system &= static_cast<uint8_t>(~0x01);
  if (w2 & 0x100) system &= static_cast<uint8_t>(~0x20);
  if (w2 & 0x200) system &= static_cast<uint8_t>(~0x02);
  ports[0] = system;
  ports[1] = static_cast<uint8_t>(~(w1 & 0xFF));
  ports[2] = static_cast<uint8_t>(~(w2 & 0xFF));
  ports[3] = 0xFF;
  ports[4] = 0x00;
}

void unpack(uint16_t w1, uint16_t w2, tesk2a& board) {
  uint8_t ports[5];
  unpack(w1, w2, ports);
  board.system_in = ports[0];
  board.player_in[0] = ports[1];
  board.player_in[1] = ports[2];
  board.in0 = ports[3];
  board.bit14_flag = ports[4] != 0;
}

}  // namespace zk2net
