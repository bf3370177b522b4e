#include <gtest/gtest.h>

#include "asm/dsp_asm.h"
#include "tesk2/board/board_fixture.h"

using namespace board_test;
using namespace i960_regs;

namespace {

// A small "game": boots the DSP, then every pass writes the 2D and 3D RAMs,
// a down-counter and the list port, sends a word through the DSP and
// counts its passes in work RAM.
std::vector<uint32_t> game() {
  using namespace dsp_asm;
  const std::vector<uint32_t> dsp = {mov(D, IO | 1), mov(A, D), alu(26), mov(IO | 2, D), jmp(0)};
  i960_asm a(CODE);
  a.ldconst(0x80000000, g0);
  a.abs("st", g0, 0x980000);
  for (uint32_t w : dsp) {
    a.ldconst(w, g1);
    a.abs("st", g1, 0x884000);
  }
  a.ldconst(0, g0);
  a.abs("st", g0, 0x980000);
  a.ldconst(1, g0);
  a.abs("st", g0, 0xE80004);  // frame-start interrupt request on
  a.ldconst(0, g5);
  a.label("loop");
  a.reg("addo", i960_asm::lit(1), g5, g5);
  a.abs("st", g5, 0x500010);     // work RAM
  a.abs("stos", g5, 0x1000100);  // tile RAM
  a.abs("stos", g5, 0x1800010);  // palette
  a.abs("st", g5, 0x12000010);   // texture RAM
  a.abs("st", g5, 0x804000);     // list port
  a.ldconst(500, g6);
  a.abs("st", g6, 0xF00004);  // down-counter 1
  a.abs("st", g5, 0x884000);  // to the DSP
  a.abs("ld", g7, 0x884000);  // and back, doubled
  a.abs("st", g7, 0x500014);
  a.ldconst(0x7FF, g8);
  a.abs("ld", g9, 0x500018);
  a.reg("addo", i960_asm::lit(1), g9, g9);
  a.abs("st", g9, 0x500018);
  a.ctrl("b", "loop");
  return a.finish();
}

TEST(BoardFrames, RunsAGameThatTouchesTheDevices) {
  auto b = make_board(game());
  for (int i = 0; i < 3; ++i) b->run_frame();
  EXPECT_EQ(b->frame_count, 3u);
  EXPECT_FALSE(b->cpu.stopped);
  const uint32_t passes = b->read_dword(0x500010);
  EXPECT_GT(passes, 100u);
  // The frame may end anywhere inside a pass.
  const uint32_t answered = b->read_dword(0x500014), counted = b->read_dword(0x500018);
  EXPECT_TRUE(answered == 2 * passes || answered == 2 * (passes - 1)) << answered << " " << passes;
  EXPECT_TRUE(counted == passes || counted == passes - 1) << counted << " " << passes;
  EXPECT_EQ(b->tile_ram[0x80], uint16_t(passes));
  EXPECT_EQ(b->palette[8], uint16_t(passes));
  EXPECT_EQ(b->texture_ram0[2], passes & 0xFFFF);
  EXPECT_EQ(b->irq_request & 1, 1u) << "frame start requested its interrupt";
  EXPECT_GT(b->irq_counts[0] + b->cpu.line_state[0], 0u);
  EXPECT_TRUE(b->unmapped_counts.empty());
  EXPECT_GT(b->dsp_cycles_total, 1000u);

  // The same program gives the same machine after a power-on.
  const uint32_t first = passes;
  b->power_on();
  for (int i = 0; i < 3; ++i) b->run_frame();
  EXPECT_EQ(b->read_dword(0x500010), first);
}

TEST(BoardFrames, StoppedI960LetsFramesRun) {
  // An undefined opcode stops the i960 for good; the board goes on.
  i960_asm a(CODE);
  a.word(0xFF000000);
  auto b = make_board(a.finish());
  testing::internal::CaptureStderr();
  b->run_frame();
  b->run_frame();
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(b->cpu.stopped);
  EXPECT_EQ(b->frame_count, 2u);
}

TEST(BoardFrames, UnresetBoardReturnsAtOnce) {
  tesk2a b(make_set(idle_program()), false);
  b.run_frame();  // never reset: no timer is armed
  EXPECT_EQ(b.frame_count, 0u);
  EXPECT_EQ(b.reset_count, 1);
  EXPECT_EQ(b.page_gens[0].size(), 16u);
  EXPECT_EQ(b.page_gens[6].size(), 512u);
  EXPECT_EQ(b.pens[0], 0xFF000000u);
  EXPECT_EQ(b.gamma_table[64], 0);
  EXPECT_EQ(b.gamma_table[255], 255);
  EXPECT_EQ(b.gamma_table[100], 48);
}

TEST(BoardFrames, Bit14FlagSetsTheWorkRamBit) {
  auto b = make_board(idle_program());
  b->bit14_flag = true;
  b->system_in = 0xFF;
  b->run_frame();
  EXPECT_EQ(b->read_dword(0x508000) & 0x4000u, 0x4000u);
  EXPECT_EQ(b->system_in, 0xFF) << "the system byte is put back after the frame";
}

// Built with native code, the board runs the game exactly as the
// interpreter does: the same whole machine after every frame.
TEST(BoardFrames, NativeCodeRunsTheGameAsTheInterpreterDoes) {
  tesk2a native(make_set(game()), true);
  tesk2a interp(make_set(game()), false);
  ASSERT_TRUE(native.has_native());
  EXPECT_EQ(native.cpu.runtime, native.native.get());
  EXPECT_FALSE(interp.has_native());
  EXPECT_GT(native.native_statistics().instruction_count, 0u);
  native.power_on();
  interp.power_on();
  std::vector<uint8_t> a, b;
  for (int f = 0; f < 4; ++f) {
    native.run_frame();
    interp.run_frame();
    native.save_state(a);
    interp.save_state(b);
    ASSERT_EQ(a.size(), b.size());
    // bytes 8-11 name the board instance; everything else must match
    size_t first = a.size();
    for (size_t i = 0; i < a.size() && first == a.size(); ++i)
      if (a[i] != b[i] && (i < 8 || i >= 12)) first = i;
    ASSERT_EQ(first, a.size()) << "frame " << f << ": the states differ from byte " << first;
  }
  EXPECT_GT(native.read_dword(0x500010), 100u);
  native.use_interpreter();
  EXPECT_FALSE(native.has_native());
  EXPECT_EQ(native.cpu.runtime, nullptr);
}

}  // namespace
