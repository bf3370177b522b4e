// A stored EEPROM file and a save state made by an earlier build, taken in
// a READ of the EEPROM: both load unchanged, and the board goes on from
// the state as the earlier build did.
#include <gtest/gtest.h>

#include <cstring>

#include "support/kept_files.h"
#include "tesk2/board/board_fixture.h"

using namespace board_test;

namespace {

const char* const state_file = "tests/tesk2/state/kept/eeprom_read.state.z";
const char* const eeprom_file = "tests/tesk2/state/kept/eeprom.z";

// What the earlier build gave after the kept state: the rest of the READ
// of word 9 and one bit past it, then the state two frames later.
constexpr uint32_t rest_of_read = 0x1DE;  // 10 bits
constexpr uint64_t later_state = 0x69119ff6f18b7c8bull;

// The EEPROM's pins through I/O port 0, one write a cycle, and its data-out
// through bit 5 of port 1.
struct pins {
  tesk2a& b;
  void port0(int cs, int clk, int di) {
    b.write_byte(0x1C00000, uint8_t(1 | di << 5 | cs << 6 | clk << 7));
    advance_to(b, b.now() + 1);
  }
  int bit(int di) {
    port0(1, 0, di);
    port0(1, 1, di);
    return (b.read_byte(0x1C00002) >> 5) & 1;
  }
  uint32_t bits(uint32_t v, int n) {
    uint32_t got = 0;
    for (int i = n - 1; i >= 0; --i) got = got << 1 | uint32_t(bit(int(v >> i) & 1));
    return got;
  }
  void select() {
    port0(0, 0, 0);
    port0(1, 0, 0);
  }
  void deselect() { port0(0, 0, 0); }
  uint16_t read(int address) {
    select();
    bits(0x180u | uint32_t(address), 9);
    const uint32_t w = bits(0, 16);
    deselect();
    return uint16_t(w);
  }
};

uint64_t digest(const std::vector<uint8_t>& blob) { return kept_files::fnv(blob.data() + 20, blob.size() - 20); }

// The kept files were made by the build before the EEPROM became one device
// of both boards: the EEPROM after EWEN and WRITEs of 0x1234 to word 5 and
// 0xBEEF to word 9, and the board's state 7 bits into a READ of word 9.
TEST(KeptEeprom, TheStoredFileReadsBackThroughThePins) {
  const std::vector<uint8_t> image = kept_files::read(eeprom_file);
  ASSERT_EQ(image.size(), 128u);
  auto b = make_board(idle_program());
  b->timeslice();
  std::memcpy(b->eeprom.data, image.data(), image.size());  // as the frame loads the file
  pins p{*b};
  for (int address = 0; address < 64; ++address) {
    const uint16_t stored = uint16_t(image[size_t(2 * address)] | image[size_t(2 * address + 1)] << 8);
    EXPECT_EQ(p.read(address), stored) << address;
    EXPECT_EQ(stored, address == 5 ? 0x1234 : address == 9 ? 0xBEEF : 0xFFFF) << address;
  }
}

TEST(KeptEeprom, TheStoredStateLoadsAndGoesOnAsBefore) {
  const std::vector<uint8_t> kept = kept_files::read(state_file);
  auto b = make_board(idle_program());
  ASSERT_TRUE(b->load_state(kept.data(), kept.size())) << b->load_error();
  std::vector<uint8_t> again;
  b->save_state(again);
  ASSERT_EQ(again.size(), kept.size());
  EXPECT_EQ(std::memcmp(again.data(), kept.data(), 8), 0);
  EXPECT_EQ(std::memcmp(again.data() + 20, kept.data() + 20, kept.size() - 20), 0) << "the same bytes saved again";
  pins p{*b};
  EXPECT_EQ(p.bits(0, 10), rest_of_read) << "the rest of word 9, then a 0";
  p.deselect();
  b->run_frame();
  b->run_frame();
  b->save_state(again);
  EXPECT_EQ(digest(again), later_state);
}

}  // namespace
