// A valid settings block in a backup-RAM image, as the game writes it:
// the title, coins 3, versus rounds 3, difficulty 1, ring 15; CRC A from
// offset k (26..36), CRC B over the rows.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "tesk2/tesk2a.h"

namespace board_test {

inline void put_settings_block(std::vector<uint8_t>& b, const uint8_t title[16], int k = 26) {
  std::memcpy(b.data() + 0x3308, title, 16);
  b[0x3306] = 24;
  b[0x3307] = 0;
  for (uint32_t i = 0x3318; i <= 0x332E; ++i) b[i] = uint8_t(i * 13);
  b[0x3324] = 3;
  b[0x3340] = 3;
  b[0x3341] = 3;
  b[0x3342] = 1;
  b[0x334F] = 15;
  b[0x3351] = 0x00;
  const uint32_t from = 0x3300 + uint32_t(k);
  const uint16_t a = tesk2a::crc16_xmodem(b.data() + from, 0x332E - from + 1);
  b[0x3300] = uint8_t(a);
  b[0x3301] = uint8_t(a >> 8);
  const uint16_t c = tesk2a::crc16_xmodem(b.data() + 0x3340, 29);
  b[0x3302] = uint8_t(c);
  b[0x3303] = uint8_t(c >> 8);
}

}  // namespace board_test
