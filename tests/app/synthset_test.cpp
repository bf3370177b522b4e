// The made-up set loads as a complete set and its program runs on the board.
#include <gtest/gtest.h>

#include "support/temp_folder.h"
#include "synthset/synthset.h"
#include "tesk2/romset.h"
#include "tesk2/tesk2a.h"

TEST(SyntheticSet, LoadsAndItsProgramCountsFrames) {
  temp_folder tmp;
  std::string error;
  ASSERT_TRUE(synthset::write(tmp.path, error)) << error;
  romset::result set = romset::load(tmp / "zk2.zip");
  ASSERT_TRUE(set.complete) << set.message;
  EXPECT_EQ(set.regions[0], synthset::program_region());

  tesk2a b(std::move(set), false);
  b.power_on();
  for (int i = 0; i < 40; ++i) b.run_frame();
  EXPECT_FALSE(b.cpu.stopped);
  const uint32_t counted = b.read_dword(synthset::frames_counted);
  EXPECT_GE(counted, 39u);
  EXPECT_LE(counted, 40u);
  EXPECT_GT(b.read_dword(synthset::loop_passes), 1000u) << "the idle loop runs between interrupts";
  EXPECT_EQ(b.work_ram[synthset::booted_byte - 0x500000] & 1, 1);
  for (int i : {0, 1, 100, 255}) EXPECT_EQ(b.palette[size_t(i)], synthset::palette_value(i)) << i;
  EXPECT_EQ(b.tile_ram[513], 513);
  EXPECT_EQ(b.char_ram[17], 0x1111);
  EXPECT_EQ(b.read_dword(synthset::backup_ram), synthset::backup_mark);
  EXPECT_TRUE(b.unmapped_counts.empty());
}
