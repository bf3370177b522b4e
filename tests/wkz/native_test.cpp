// The made-up set through the host with native code asked for, against the
// same set on the interpreter: the self-checks pass, the game's program is
// dovivailed from what its vector tables lead to, the BLQ DSP runs its
// native code, and after every frame both boards hold the same work RAM,
// sound RAM and marks; so too after a system reset that clears the
// program, and while the game writes into data that one of its vectors
// leads to.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "rec/blqdsp/blqdsp_native.h"
#include "rec/sh2/sh2rec.h"
#include "wkz/host_board.h"
#include "wkz_test/fake_gpu.h"
#include "wkz_test/synthetic_board.h"

namespace {

using namespace wkz_test;

std::unique_ptr<host::board> made(bool interp, std::string& log) {
  std::string error;
  testing::internal::CaptureStderr();
  auto b = host::make_zk_pello(synthetic_folder(), nullptr, host::picture_options{}, error, interp);
  EXPECT_NE(b, nullptr) << error;
  if (b) {
    EXPECT_TRUE(b->start({}));
  }
  log = testing::internal::GetCapturedStderr();
  return b;
}

wkz::board& machine(host::board& b) { return *static_cast<host::wkz_board&>(b).machine(); }
sh2rec::Rec& rec_of(wkz::board& b) { return dynamic_cast<sh2rec::Rec&>(b.rec->dovivailer()); }

// The two boards side by side.
struct pair_of_boards {
  std::string interp_log, native_log, frames_log;
  std::unique_ptr<host::board> interp = made(true, interp_log), native = made(false, native_log);
  int frame = 0;

  wkz::board& a() { return machine(*interp); }
  wkz::board& b() { return machine(*native); }
  // Runs n frames on both, `before` first on each board every frame; ""
  // when they agree after every frame.
  std::string run(int n, const std::function<void(wkz::board&, int)>& before = {}) {
    for (int i = 0; i < n; ++i, ++frame) {
      const uint8_t in[3] = {0xFF, uint8_t(0xFF ^ (frame & 0x11)), 0xFF};
      testing::internal::CaptureStderr();
      for (host::board* h : {interp.get(), native.get()}) {
        if (before) before(machine(*h), frame);
        h->run_frame(in);
      }
      frames_log += testing::internal::GetCapturedStderr();
      const std::string f = "frame " + std::to_string(frame);
      if (a().wram_h != b().wram_h) return f + ": WRAM-H differs";
      if (a().wram_l != b().wram_l) return f + ": WRAM-L differs";
      if (a().sound_ram != b().sound_ram) return f + ": sound RAM differs";
      for (int c = 0; c < 2; ++c) {
        const sh2::core_state &x = a().cpu(c).st, &y = b().cpu(c).st;
        if (x.PC != y.PC || std::memcmp(x.R, y.R, sizeof x.R) != 0 || x.SR != y.SR)
          return f + ": the " + (c ? "slave" : "master") + " differs";
      }
    }
    return "";
  }
};

TEST(WkzNative, TheSetRunsWithNativeCodeAsOnTheInterpreter) {
  pair_of_boards p;
  ASSERT_TRUE(p.interp && p.native);
  EXPECT_NE(p.native_log.find("SH-2 dovivailer: start-up self-check passed"), std::string::npos) << p.native_log;
  EXPECT_NE(p.native_log.find("BLQ DSP native code: start-up self-check passed"), std::string::npos) << p.native_log;
  wkz::board& b = p.b();
  ASSERT_NE(b.rec, nullptr);
  EXPECT_EQ(p.a().rec, nullptr);
  EXPECT_TRUE(b.blqdsp->native());
  ASSERT_EQ(p.run(240), "");
  // Until the game has its vector tables in WRAM-H nothing is built, and
  // the log says why; then both SH-2s' code is made from them.
  EXPECT_NE(p.frames_log.find("SH-2 dovivailer: no native code yet: no vector of the SH-2s' tables (VBR 00000000, "
                              "00000000) leads into work RAM; the SH-2s run on the interpreter\n"),
            std::string::npos)
      << p.frames_log;
  EXPECT_NE(p.frames_log.find("SH-2 dovivailer: dovivailed "), std::string::npos) << p.frames_log;
  EXPECT_TRUE(b.rec->has_code());
  sh2rec::Rec& r = rec_of(b);
  EXPECT_GT(r.native_entries, 1000u);
  auto compiled = [&r](uint32_t address) { return r.code_map[(address & 0xFFFFF) >> 1] != 0; };
  EXPECT_EQ(b.maincpu->st.VBR, wkzset::game_base);
  EXPECT_EQ(b.slave->st.VBR, wkzset::slave_vectors);
  EXPECT_TRUE(compiled(wkzset::slave_vectors + 0x400));  // the master's start, after the tables
  // The tables and what their stack-pointer entries hold are no code.
  for (uint32_t data : {wkzset::game_base, wkzset::slave_vectors, wkzset::master_stack, wkzset::slave_stack})
    EXPECT_FALSE(compiled(data)) << std::hex << data;
  // Both SH-2s' loops are native code: their PCs are compiled.
  EXPECT_TRUE(compiled(b.maincpu->st.PC)) << std::hex << b.maincpu->st.PC;
  EXPECT_TRUE(compiled(b.slave->st.PC)) << std::hex << b.slave->st.PC;
  EXPECT_EQ(wram_h32(b, wkzset::game_mark), wkzset::game_mark_value);
  EXPECT_GT(wram_h32(b, wkzset::game_passes), 100u);
  EXPECT_GT(wram_h32(b, wkzset::slave_passes), 100u);
  const auto* runner = dynamic_cast<const wkz::blqdsp_native*>(
      dynamic_cast<blqdsp_cpu_device&>(b.blqdsp->device()).native_runner);
  ASSERT_NE(runner, nullptr);
  EXPECT_GT(runner->runs, 0u);
}

TEST(WkzNative, NoStaleCodeAfterASystemReset) {
  // The WOLM's system reset clears WRAM-H under the running slave and
  // restarts the master, whose BIOS loads the game again.
  pair_of_boards p;
  ASSERT_TRUE(p.interp && p.native);
  ASSERT_EQ(p.run(30), "");
  ASSERT_TRUE(p.b().rec->has_code());
  ASSERT_EQ(p.run(90,
                  [](wkz::board& b, int f) {
                    if (f == 30) b.write(0, 0x0010001F, 0x0D, 1);
                  }),
            "");
  EXPECT_EQ(wram_h32(p.b(), wkzset::game_mark), wkzset::game_mark_value);  // the game runs again
}

TEST(WkzNative, WritesIntoDataAVectorLeadsToLeaveTheRestNative) {
  // A vector of the game's table leads to data that happens to decode; it
  // is built with the rest, and the data then changes every frame.
  pair_of_boards p;
  ASSERT_TRUE(p.interp && p.native);
  ASSERT_EQ(p.run(20), "");
  constexpr uint32_t data = wkzset::game_base + 0x1800, vector = wkzset::game_base + 200 * 4;
  for (wkz::board* b : {&p.a(), &p.b()}) {
    b->write(0, data, 0x7001000B, 4);  // ADD #1,R0; RTS
    b->write(0, data + 4, 0x00090009, 4);
    b->write(0, vector, data, 4);
  }
  ASSERT_EQ(p.run(10), "");
  sh2rec::Rec& r = rec_of(p.b());
  ASSERT_EQ(r.code_map[(data & 0xFFFFF) >> 1], 1) << p.frames_log;
  const uint64_t off = r.off_steps, entries = r.native_entries;
  ASSERT_EQ(p.run(30, [](wkz::board& b, int f) { b.write(0, data, uint32_t(f), 2); }), "");
  EXPECT_GE(r.islands_off, 1u);
  EXPECT_LT(r.off_steps - off, 1000u);  // nothing but the data's own code is off
  EXPECT_GT(r.native_entries - entries, 1000u);
}

// The 3D-model capture keeps both SH-2s on the hooked interpreter, so the
// adapter has it only while a GPU renderer draws the 3D models: with them
// off, and once the GPU gave up, the SH-2s run native code.
TEST(WkzNative, TheModelCaptureOnlyWhileTheGpuDrawsTheModels) {
  host::picture_options o;
  o.models_3d = true;
  testing::internal::CaptureStderr();
  auto b = host::make_wkz_board(synthetic_set(), std::make_unique<fake_gpu>(), o, false);
  ASSERT_TRUE(b && b->start({}));
  testing::internal::GetCapturedStderr();
  const auto run = [&](int n) {
    const uint8_t in[3] = {0xFF, 0xFF, 0xFF};
    testing::internal::CaptureStderr();
    for (int i = 0; i < n; ++i) b->run_frame(in);
    testing::internal::GetCapturedStderr();
  };
  const auto hooked = [&] {
    wkz::board& m = *b->machine();
    return m.cpu(0).pc_hooks_on || m.cpu(1).pc_hooks_on || m.cpu(0).step_hook || m.cpu(1).step_hook;
  };
  const auto entries = [&] { return rec_of(*b->machine()).native_entries; };
  // The models on the GPU: the capture from the board's build on.
  run(120);
  EXPECT_TRUE(hooked());
  EXPECT_EQ(entries(), 0u);
  // Turned off: native code from the next frame.
  o.models_3d = false;
  b->set_picture_options(o);
  run(1);
  EXPECT_FALSE(hooked());
  run(120);
  uint64_t seen = entries();
  EXPECT_GT(seen, 1000u);
  // On again: captured, no more native code.
  o.models_3d = true;
  b->set_picture_options(o);
  run(1);
  EXPECT_TRUE(hooked());
  seen = entries();
  run(30);
  EXPECT_EQ(entries(), seen);
  // The GPU gave up: the CPU draws, the capture goes, also after a reset.
  b->gpu_give_up();
  run(30);
  EXPECT_FALSE(hooked());
  EXPECT_GT(entries(), seen + 1000);
  testing::internal::CaptureStderr();
  b->reset();
  testing::internal::GetCapturedStderr();
  run(1);
  EXPECT_FALSE(hooked());
}

}  // namespace
