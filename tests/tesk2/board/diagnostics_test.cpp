// The board's diagnostic switches, read once per process: this program runs
// with ZK2_SCHED_LOG, ZK2_SCHED_LOG_END and ZK2_LOG_UNMAPPED set.
#include <gtest/gtest.h>

#include <string>

#include "tesk2/board/board_fixture.h"

using namespace board_test;

namespace {

int lines_with(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(Diagnostics, UnmappedAccessIsPrintedOnce) {
  auto b = make_board(idle_program());
  // The pc is set by hand because the accesses below come from the test, not from running code;
  // both expected lines must print it as 00001234.
  b->cpu.pip = 0x1234;
  testing::internal::CaptureStderr();
  b->read_dword(0x30000000);
  b->read_dword(0x30000000);
  b->write_dword(0x30000000, 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(lines_with(err, "unmapped read 30000000 (pc 00001234)\n"), 1) << err;
  EXPECT_EQ(lines_with(err, "unmapped write 30000000 (pc 00001234)\n"), 1) << err;
  // Printing once does not stop the counting: both reads are here. The write has its own key, the
  // address with bit 0 set (0x30000001), so this count stays at 2.
  EXPECT_EQ(b->unmapped_counts[0x30000000], 2);
}

TEST(Diagnostics, SchedulerLogWithinItsWindow) {
  auto b = make_board(idle_program());
  testing::internal::CaptureStderr();
  // A cycle is 40 ns, so cycle 100 is 4000 ns. Slices of 25 cycles (1000 ns) make the fourth one
  // end exactly there, which is the line looked for below.
  advance_to(*b, 100);
  advance_to(*b, 10000);  // 400,000 ns: past the window's end
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[0.000 ns] fire timer 18\n"), std::string::npos) << err.substr(0, 2000);
  // The UART's 1 us clock cuts the slices.
  EXPECT_NE(err.find("[4000.000 ns] cpu 0 ran 25 of 25 cycles to 4000.000 (target 4000.000)\n"), std::string::npos)
      << err.substr(0, 2000);
  EXPECT_NE(err.find("ate"), std::string::npos) << "the waiting DSP eats";
  // The line is written when the timer is set, inside the window, although its target of 400000 ns
  // lies past the end.
  EXPECT_NE(err.find("] adjust timer 16 to 400000.000 (cpu -1)\n"), std::string::npos) << err.substr(0, 3000);
  EXPECT_EQ(err.find("fire timer 16\n[400000"), std::string::npos);
  EXPECT_EQ(err.find("[400000.000 ns] cpu"), std::string::npos) << "after the window: no lines";
}

}  // namespace
