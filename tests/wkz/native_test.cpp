// The made-up set through the host with native code asked for, against the
// same set on the interpreter: the self-checks pass, the game's program is
// dovivailed from its set's code map, the BLQ DSP runs its native code, and
// after every frame both boards hold the same work RAM, sound RAM and marks.
#include <gtest/gtest.h>

#include <cstring>

#include "rec/blqdsp/blqdsp_native.h"
#include "rec/sh2/sh2rec.h"
#include "wkz/host_board.h"
#include "wkz_test/synthetic_board.h"

namespace {

using namespace wkz_test;

std::unique_ptr<host::board> made(bool interp, std::string& log) {
  std::string error;
  testing::internal::CaptureStderr();
  auto b = host::make_zk_pello(synthetic_folder(), nullptr, host::picture_options{}, error, interp);
  EXPECT_NE(b, nullptr) << error;
  if (b) EXPECT_TRUE(b->start({}));
  log = testing::internal::GetCapturedStderr();
  return b;
}

TEST(WkzNative, TheSetRunsDovivailedAsOnTheInterpreter) {
  std::string interp_log, native_log;
  auto interp = made(true, interp_log);
  auto native = made(false, native_log);
  ASSERT_TRUE(interp && native);
  EXPECT_NE(native_log.find("SH-2 dovivailer: start-up self-check passed"), std::string::npos) << native_log;
  EXPECT_NE(native_log.find("BLQ DSP native code: start-up self-check passed"), std::string::npos) << native_log;
  wkz::board& a = *static_cast<host::wkz_board&>(*interp).machine();
  wkz::board& b = *static_cast<host::wkz_board&>(*native).machine();
  ASSERT_NE(b.rec, nullptr);
  EXPECT_EQ(a.rec, nullptr);
  EXPECT_TRUE(b.blqdsp->native());
  std::string frames_log;
  for (int f = 0; f < 240; ++f) {
    const uint8_t in[3] = {0xFF, uint8_t(0xFF ^ (f & 0x11)), 0xFF};
    testing::internal::CaptureStderr();
    interp->run_frame(in);
    native->run_frame(in);
    frames_log += testing::internal::GetCapturedStderr();
    ASSERT_EQ(a.wram_h, b.wram_h) << "frame " << f;
    ASSERT_EQ(a.wram_l, b.wram_l) << "frame " << f;
    ASSERT_EQ(a.sound_ram, b.sound_ram) << "frame " << f;
    ASSERT_EQ(a.maincpu->st.PC, b.maincpu->st.PC) << "frame " << f;
    ASSERT_EQ(a.slave->st.PC, b.slave->st.PC) << "frame " << f;
  }
  EXPECT_NE(frames_log.find("SH-2 dovivailer: dovivailed "), std::string::npos) << frames_log;
  EXPECT_TRUE(b.rec->has_code());
  EXPECT_GT(dynamic_cast<sh2rec::Rec&>(b.rec->dovivailer()).native_entries, 1000u);
  EXPECT_EQ(wram_h32(b, wkzset::game_mark), wkzset::game_mark_value);
  EXPECT_GT(wram_h32(b, wkzset::game_passes), 100u);
  const auto* runner =
      dynamic_cast<const wkz::blqdsp_native*>(dynamic_cast<blqdsp_cpu_device&>(b.blqdsp->device()).native_runner);
  ASSERT_NE(runner, nullptr);
  EXPECT_GT(runner->runs, 0u);
}

}  // namespace
