// The board as the program builds it runs its geometry DSP on native code,
// and through a state saved and loaded (as rollback does) native code goes
// on exactly as the interpreter does.
#include <gtest/gtest.h>

#include "boardload/boardload.h"
#include "rec/mb86233/mb86233_native.h"

namespace {

// The save state without the bytes that name the board instance and count
// its saves.
std::vector<uint8_t> state_of(tesk2a& b) {
  std::vector<uint8_t> s;
  b.save_state(s);
  if (s.size() >= 20) {
    std::fill(s.begin() + 8, s.begin() + 12, 0);
    std::fill(s.begin() + 16, s.begin() + 20, 0);
  }
  return s;
}

TEST(Mb86233Board, NativeBoardRunsTheDspOnNativeCode) {
  boardload::options o;
  o.native = true;
  o.link_mode = true;
  auto b = boardload::make_board("dsp8", o);
  ASSERT_TRUE(b);
  auto* jit = dynamic_cast<rec::mb86233_jit*>(b->vqn().native.engine);
  ASSERT_NE(jit, nullptr);
  for (int f = 0; f < 20; ++f) b->run_frame();
  EXPECT_GT(b->dsp_cycles_total, 100000u);
  EXPECT_GT(jit->regions_made, 0u);
  EXPECT_GT(jit->entries, 1000u);
  EXPECT_LT(jit->steps * 20, b->dsp_cycles_total) << "most cycles run in native code";

  b->use_interpreter();
  EXPECT_EQ(b->vqn().native.engine, nullptr);
}

// Run on, back to a saved state and on again, then a new board that loads
// it: the states after each, on native code and on the interpreter.
std::vector<std::vector<uint8_t>> through_a_load(bool native) {
  boardload::options o;
  o.native = native;
  auto b = boardload::make_board("dsp12", o);
  if (!b) return {};
  std::vector<std::vector<uint8_t>> out;
  for (int f = 0; f < 10; ++f) b->run_frame();
  std::vector<uint8_t> saved;
  b->save_state(saved);
  for (int f = 0; f < 15; ++f) b->run_frame();
  out.push_back(state_of(*b));
  if (!b->load_state(saved.data(), saved.size())) return {};
  for (int f = 0; f < 15; ++f) b->run_frame();
  out.push_back(state_of(*b));
  auto other = boardload::make_board("dsp12", o);
  if (!other || !other->load_state(saved.data(), saved.size())) return {};
  for (int f = 0; f < 15; ++f) other->run_frame();
  out.push_back(state_of(*other));
  return out;
}

TEST(Mb86233Board, ThroughALoadedStateNativeCodeGoesOnAsTheInterpreter) {
  const auto interp = through_a_load(false), native = through_a_load(true);
  ASSERT_EQ(interp.size(), 3u);
  ASSERT_EQ(native.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(native[i] == interp[i]) << "state " << i;
  EXPECT_TRUE(native[1] == native[0]) << "back to the saved state and on again";
  EXPECT_TRUE(native[2] == native[0]) << "another board from the saved state";
}

}  // namespace
