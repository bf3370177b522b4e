// One player's 16-bit input word as the online session carries it.
#pragma once

#include <cstdint>

class tesk2a;

namespace zk2net {

// From the active-low system byte and one player's active-low port byte:
// bits 0-7 the pressed controls, bit 8 the player's Start (system bit 0x10
// for player 0, 0x20 for player 1) pressed, bit 9 the player's coin (0x01 or
// 0x02) pressed. Test and service do not go online.
uint16_t pack(uint8_t system, uint8_t port, int player);

// The board's five active-low input bytes from the two players' words:
// system, player 1, player 2, a fourth (0xFF) and a fifth (0x00).
void unpack(uint16_t w1, uint16_t w2, uint8_t ports[5]);
// The same into the board's input bytes (the fifth is its bit-14 switch).
void unpack(uint16_t w1, uint16_t w2, tesk2a& board);

}  // namespace zk2net
