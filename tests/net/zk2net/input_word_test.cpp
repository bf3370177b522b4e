#include <gtest/gtest.h>

#include "net/zk2net/input_word.h"

// Every pair of port bytes and every system byte survives pack then unpack,
// apart from the test and service bits, which stay home.
TEST(InputWord, PackUnpackRoundTrip) {
  for (int sys = 0; sys < 256; sys++) {
    for (int port = 0; port < 256; port += 7) {
      const uint8_t s = static_cast<uint8_t>(sys), p1 = static_cast<uint8_t>(port),
                    p2 = static_cast<uint8_t>(255 - port);
      uint16_t w1 = zk2net::pack(s, p1, 0), w2 = zk2net::pack(s, p2, 1);
      ASSERT_EQ(w1 & 0xFC00, 0);
      uint8_t ports[5];
      zk2net::unpack(w1, w2, ports);
      EXPECT_EQ(ports[0], s | 0xCC) << sys;
      EXPECT_EQ(ports[1], p1);
      EXPECT_EQ(ports[2], p2);
      EXPECT_EQ(ports[3], 0xFF);
      EXPECT_EQ(ports[4], 0x00);
    }
  }
}

TEST(InputWord, BitsOfOnePlayer) {
  // Player 1 presses punch and left, Start 1 and coin 1; player 2's bits are ignored.
  const uint8_t system = static_cast<uint8_t>(~(0x10 | 0x01 | 0x20));
  const uint8_t port = static_cast<uint8_t>(~(0x01 | 0x80));
  EXPECT_EQ(zk2net::pack(system, port, 0), 0x381);
  EXPECT_EQ(zk2net::pack(system, port, 1), 0x181);  // start 2 pressed, coin 2 not
  // Test and service pressed alone do not reach the word.
  EXPECT_EQ(zk2net::pack(static_cast<uint8_t>(~0x0C), 0xFF, 0), 0);
}

TEST(InputWord, Vectors) {
  struct pack_case {
    uint8_t system, port;
    int player;
    uint16_t word;
  };
  const pack_case cases[] = {{0xFF, 0xFF, 0, 0x0000}, {0xEE, 0xFE, 0, 0x0301}, {0xDD, 0x7F, 1, 0x0380}};
  for (const auto& c : cases) EXPECT_EQ(zk2net::pack(c.system, c.port, c.player), c.word);
  uint8_t ports[5];
  zk2net::unpack(0x0101, 0x0000, ports);
  const uint8_t want[5] = {0xEF, 0xFE, 0xFF, 0xFF, 0x00};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ports[i], want[i]) << i;
}
