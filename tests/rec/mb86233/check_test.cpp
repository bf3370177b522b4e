// Native code for the MB86233 against its interpreter on generated programs.
#include <gtest/gtest.h>

#include <cstdio>

#include "rec/mb86233/mb86233_native.h"

TEST(Mb86233Native, MatchesTheInterpreterSliceBySlice) {
  const auto counts = rec::mb86233_check(300, 200, 0x5EEDu);
  for (const auto& m : counts.messages) ADD_FAILURE() << m;
  EXPECT_EQ(counts.failed, 0u);
  EXPECT_GT(counts.native_entries, counts.slices);  // the native code did run
  EXPECT_GT(counts.fifo_words_in_place, 1000u);
  std::printf("%llu slices, %llu cycles, %llu native runs, %llu interpreter turns, %llu FIFO words in place\n",
              (unsigned long long)counts.slices, (unsigned long long)counts.cycles,
              (unsigned long long)counts.native_entries, (unsigned long long)counts.interpreter_steps,
              (unsigned long long)counts.fifo_words_in_place);
}
