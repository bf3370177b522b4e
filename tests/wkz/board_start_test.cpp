// The board's start-up choices and its native-code build policy, with a
// made-up engine standing in for the SH-2 dovivailer.
#include <gtest/gtest.h>

#include <cstdlib>

#include "wkz/board.h"

namespace {

struct fake_engine : wkz::native_engine, sh2::dovivailer {
  int builds = 0, failing = 0;
  size_t changed = 0;
  std::vector<uint32_t> built;
  bool code = false;
  void execute(sh2::cpu& c) override { c.execute_run(); }
  sh2::dovivailer& dovivailer() override { return *this; }
  void set_attached(bool) override {}
  bool code_map_empty() const override { return !code; }
  bool marks(uint32_t offset, uint32_t) const override { return offset < 0x100; }
  void code_written(uint32_t, uint32_t) override { ++changed; }
  bool has_code() const override { return code; }
  size_t recheck() override { return changed; }
  bool valid(uint16_t op) const override { return op != 0; }
  std::vector<uint32_t> vector_entries(const std::vector<uint8_t>&, const uint32_t*, size_t) const override {
    return vectors;
  }
  std::vector<uint32_t> vectors;
  bool build(std::vector<uint8_t>&, const uint32_t* e, size_t n, wkz::native_build_stats& s) override {
    if (failing) return false;
    ++builds;
    code = true;
    changed = 0;
    built.assign(e, e + n);
    s.instructions = n * 10;
    s.native_instructions = n * 9;
    s.code_bytes = 4096;
    return true;
  }
};

const uint32_t full_map[] = {0x06020000, 0x06020100, 0x06028000};
const uint32_t boot_map[] = {0x06000000};

struct WkzNativeBuild : testing::Test {
  std::unique_ptr<wkz::board> b;
  fake_engine* engine = nullptr;
  void SetUp() override {
    b = std::make_unique<wkz::board>(std::vector<uint8_t>(0x80000), std::vector<uint8_t>(16), std::vector<uint8_t>{},
                                     wkz::game::zkpello);
    auto e = std::make_unique<fake_engine>();
    engine = e.get();
    b->rec = std::move(e);
    wkz::native_code().code_maps = [](wkz::game, bool boot) {
      return boot ? wkz::code_map{boot_map, 1} : wkz::code_map{full_map, 3};
    };
  }
  void TearDown() override { wkz::native_code() = wkz::native_provider{}; }
  void put(uint32_t address, uint16_t op) {
    b->wram_h[address & 0xFFFFF] = uint8_t(op >> 8);
    b->wram_h[(address & 0xFFFFF) + 1] = uint8_t(op);
  }
  std::string frame() {
    testing::internal::CaptureStderr();
    b->rec_frame();
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(WkzNativeBuild, BootMapThenTheFullProgram) {
  put(0x06000000, 0x0009);
  EXPECT_EQ(frame(), "");  // the span's hash seen once
  const std::string boot = frame();
  EXPECT_NE(boot.find("SH-2 dovivailer: the BIOS's boot dovivailed: 10 instructions (9 native) to 4 KB"),
            std::string::npos)
      << boot;
  EXPECT_EQ(engine->built, std::vector<uint32_t>(boot_map, boot_map + 1));
  EXPECT_FALSE(b->rec_full);
  // The game's program arrives: built once it is stable for a frame.
  for (uint32_t a : full_map) put(a, 0x6103);
  EXPECT_EQ(frame(), "");
  EXPECT_NE(frame().find("SH-2 dovivailer: dovivailed 30 instructions"), std::string::npos);
  EXPECT_TRUE(b->rec_full);
  EXPECT_EQ(engine->builds, 2);
  // Nothing changed: nothing happens.
  EXPECT_EQ(frame(), "");
  EXPECT_EQ(engine->builds, 2);
  // A store into compiled code: made again once the span is stable.
  b->write(0, 0x06000010, 0x1234, 2);
  EXPECT_EQ(engine->changed, 1u);
  b->write(0, 0x06020010, 0x1234, 2);  // a word the engine did not compile
  EXPECT_EQ(engine->changed, 1u);
  EXPECT_EQ(frame(), "");
  EXPECT_NE(frame().find("made again (the program changed):"), std::string::npos);
  EXPECT_EQ(engine->builds, 3);
}

TEST_F(WkzNativeBuild, WaitsForAValidBootMapAndStopsAfterAFailedBuild) {
  // An invalid boot entry is more than the boot map's allowance of 1 in 20:
  // said once, when the span has been the same for a frame.
  EXPECT_EQ(frame(), "");
  EXPECT_EQ(
      frame(),
      "SH-2 dovivailer: no native code yet: the boot map's entry 06000000 holds no instruction yet; the SH-2s run "
      "on the interpreter\n");
  EXPECT_EQ(frame(), "");
  EXPECT_EQ(engine->builds, 0);
  put(0x06000000, 0x0009);
  engine->failing = 1;
  frame();
  const std::string fail = frame();
  EXPECT_NE(fail.find("couldn't dovivaile the game (no executable memory?): running it on the slower interpreter"),
            std::string::npos)
      << fail;
  EXPECT_TRUE(b->rec_failed);
  engine->failing = 0;
  frame();
  frame();
  EXPECT_EQ(engine->builds, 0);
}

TEST_F(WkzNativeBuild, TheSetsMapsComeFirst) {
  b->code_maps[0] = {0x06040000};
  put(0x06040000, 0x0009);
  frame();
  EXPECT_NE(frame().find("dovivailed 10 instructions"), std::string::npos);
  EXPECT_EQ(engine->built, std::vector<uint32_t>{0x06040000});
}

TEST_F(WkzNativeBuild, WithoutMapsTheVectorTablesLead) {
  wkz::native_code().code_maps = nullptr;
  // No vectors in WRAM-H yet: nothing to build from, said once.
  EXPECT_EQ(frame(),
            "SH-2 dovivailer: no native code yet: no vector of the SH-2s' tables (VBR 00000000, 00000000) leads into "
            "work RAM; the SH-2s run on the interpreter\n");
  EXPECT_EQ(frame(), "");
  // Vectors to words that are no instruction: skipped, and none is left.
  engine->vectors = {0x06004000, 0x06004100, 0x06004200};
  EXPECT_EQ(frame(),
            "SH-2 dovivailer: no native code yet: none of the 3 vectors into work RAM leads to an instruction; the "
            "SH-2s run on the interpreter\n");
  EXPECT_EQ(engine->builds, 0);
  // Two of them lead to code now: built from those two.
  put(0x06004000, 0x0009);
  put(0x06004200, 0x0009);
  frame();
  EXPECT_NE(frame().find("dovivailed 20 instructions"), std::string::npos);
  EXPECT_EQ(engine->built, (std::vector<uint32_t>{0x06004000, 0x06004200}));
  // The same vectors: nothing new; other vectors: built again.
  frame();
  EXPECT_EQ(engine->builds, 1);
  engine->vectors.push_back(0x06004300);
  put(0x06004300, 0x0009);
  frame();
  EXPECT_NE(frame().find("made again (the program changed): 30 instructions"), std::string::npos);
  EXPECT_EQ(engine->builds, 2);
}

TEST(WkzBoardStart, InterpreterChoices) {
  // Without native code in this build the SH-2s stay interpreted.
  {
    wkz::board b(std::vector<uint8_t>(0x80000), {}, {}, wkz::game::zkpello);
    b.rec_on = true;
    testing::internal::CaptureStderr();
    b.start();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("SH-2 dovivailer: the start-up self-check failed (no native code in this build): running it "
                       "on the slower interpreter instead"),
              std::string::npos)
        << log;
    EXPECT_EQ(b.rec, nullptr);
    EXPECT_EQ(b.maincpu->dovivailer, nullptr);
  }
  {
    setenv("WKZ_INTERP", "1", 1);
    wkz::board b(std::vector<uint8_t>(0x80000), {}, {}, wkz::game::zkpello);
    b.rec_on = true;
    testing::internal::CaptureStderr();
    b.start();
    const std::string log = testing::internal::GetCapturedStderr();
    unsetenv("WKZ_INTERP");
    EXPECT_NE(log.find("SH-2s on the interpreter (WKZ_INTERP)"), std::string::npos) << log;
    EXPECT_FALSE(b.rec_on);
  }
  {
    // WKZ_REC=0 never turns native code off once asked for; a non-zero number asks.
    setenv("WKZ_REC", "0", 1);
    wkz::board b(std::vector<uint8_t>(0x80000), {}, {}, wkz::game::zkpello);
    testing::internal::CaptureStderr();
    b.start();
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(b.rec_on);
    setenv("WKZ_REC", "2", 1);
    wkz::board c(std::vector<uint8_t>(0x80000), {}, {}, wkz::game::zkpello);
    testing::internal::CaptureStderr();
    c.start();
    testing::internal::GetCapturedStderr();
    unsetenv("WKZ_REC");
    EXPECT_TRUE(c.rec_on);
  }
}

TEST(WkzBoardStart, ResetHoldsTheSlaveAndTheSoundCpu) {
  std::vector<uint8_t> bios(0x80000);
  // Reset vectors: PC 0x400, SP 0x060FFF00; a branch to itself at 0x400.
  const uint8_t vec[] = {0, 0, 4, 0, 0x06, 0x0F, 0xFF, 0x00};
  std::copy(vec, vec + 8, bios.begin());
  bios[0x400] = 0xAF, bios[0x401] = 0xFE, bios[0x402] = 0x00, bios[0x403] = 0x09;
  wkz::board b(bios, {}, {}, wkz::game::zkpello);
  b.start();
  b.reset();
  EXPECT_EQ(b.maincpu->st.PC, 0x400u);
  EXPECT_EQ(b.maincpu->st.R[15], 0x060FFF00u);
  EXPECT_EQ(b.master_device->clock(), wkz::board::slow_clock);
  for (int i = 0; i < 50; ++i) b.scheduler.timeslice();
  EXPECT_GT(b.master_device->total_cycles(), 0u);
  EXPECT_NE(b.slave_device->suspend_reasons & emu::SUSPEND_REASON_RESET, 0u);
  EXPECT_NE(b.audiocpu.suspend_reasons & emu::SUSPEND_REASON_RESET, 0u);
  EXPECT_NE(b.blqdsp_device->suspend_reasons & emu::SUSPEND_REASON_RESET, 0u);
  EXPECT_EQ(b.sound_cpu_running, 0);
}

}  // namespace
