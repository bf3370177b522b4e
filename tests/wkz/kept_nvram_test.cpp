// NVRAM files made by an earlier build: the board loads the EEPROM words
// and backup RAM unchanged, and the BIOS, which reads the EEPROM through
// the WOLM's ports and programs it word by word when it isn't set up,
// runs as it did then.
#include <gtest/gtest.h>

#include "support/kept_files.h"
#include "wkz_test/synthetic_board.h"

namespace {

using namespace wkz_test;

const char* const nvram_file = "tests/wkz/kept/nvram.z";

// What the earlier build's board held: 30 frames from an erased EEPROM
// (the BIOS programs all 64 words, waiting out each), then 10 frames from
// the NVRAM it saved.
constexpr uint64_t first_boot = 0x151289a4c2f9d6d4ull, second_boot = 0x30fd55f32a958496ull;

struct booted {
  std::unique_ptr<wkz::board> b = make_board();
  explicit booted(const std::vector<uint8_t>& nvram) {
    b->start();
    if (!nvram.empty()) {
      EXPECT_TRUE(b->load_nvram(nvram));
    }
    b->reset();
  }
  uint64_t digest() const {
    const std::vector<uint8_t> n = b->save_nvram();
    return kept_files::fnv(n.data(), n.size(), kept_files::fnv(b->wram_h.data(), b->wram_h.size()));
  }
};

TEST(KeptNvram, ProgrammingAnErasedEepromTakesAsLongAsBefore) {
  booted first({});
  run_frames(*first.b, 30);
  EXPECT_EQ(first.b->save_nvram(), kept_files::read(nvram_file));
  EXPECT_EQ(first.digest(), first_boot);
}

TEST(KeptNvram, TheStoredFileLoadsAndTheBiosReadsItAsBefore) {
  const std::vector<uint8_t> kept = kept_files::read(nvram_file);
  ASSERT_EQ(kept.size(), wkz::board::nvram_size);
  booted second(kept);
  EXPECT_EQ(second.b->save_nvram(), kept) << "loaded unchanged";
  run_frames(*second.b, 10);
  const std::vector<uint8_t> later = second.b->save_nvram();
  EXPECT_TRUE(std::equal(later.begin(), later.begin() + 128, kept.begin())) << "the EEPROM read, not written";
  EXPECT_EQ(second.digest(), second_boot);
}

}  // namespace
