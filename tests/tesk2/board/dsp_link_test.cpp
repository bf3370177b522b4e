#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "asm/dsp_asm.h"
#include "tesk2/board/board_fixture.h"

using namespace board_test;
using namespace i960_regs;

namespace {

int64_t count(const std::vector<int>& v, int x) { return std::count(v.begin(), v.end(), x); }

// The DSP doubles each word of FIFO 0 into FIFO 1.
std::vector<uint32_t> doubler() {
  using namespace dsp_asm;
  return {mov(D, IO | 1), mov(A, D), alu(26), mov(IO | 2, D), jmp(0)};
}

// i960 code that uploads a DSP program and boots it.
void upload(i960_asm& a, const std::vector<uint32_t>& dsp) {
  a.ldconst(0x80000000, g0);
  a.abs("st", g0, 0x980000);
  for (uint32_t w : dsp) {
    a.ldconst(w, g1);
    a.abs("st", g1, 0x884000);
  }
  a.ldconst(0, g0);
  a.abs("st", g0, 0x980000);
}

// i960 code that counts g0 down from n: time for the DSP.
void spin(i960_asm& a, uint32_t n) {
  a.ldconst(n, g0);
  a.label("wait");
  a.reg("subo", i960_asm::lit(1), g0, g0);
  a.cobr("cmpobne", i960_asm::lit(0), g0, "wait");
}

TEST(DspLink, NinePushesSuspendTheI960UntilTheDspPops) {
  i960_asm a(CODE);
  for (int i = 0; i < 9; ++i) {
    a.ldconst(100 + i, g1);
    a.abs("st", g1, 0x884000);
  }
  a.label("loop");
  a.reg("addo", i960_asm::lit(1), g0, g0);
  a.ctrl("b", "loop");
  auto b = make_board(a.finish());
  std::vector<int> fired;
  b->timer_tap = [&](int t) { fired.push_back(t); };
  advance_to(*b, 2000);
  EXPECT_EQ(b->fifos[0].main.size(), 8u);
  EXPECT_EQ(b->fifos[0].overflow.size(), 1u);
  EXPECT_TRUE(b->fifos[0].full_blocked);
  EXPECT_EQ(count(fired, tesk2a::T_FIFO0_FULL), 1);
  EXPECT_EQ(b->cpus[tesk2a::CPU_I960].suspend & 1, 1u);
  EXPECT_EQ(b->cpu.regs[g0], 0u) << "the loop after the pushes never ran";
  EXPECT_GE(b->now(), 2000u) << "the waiting i960 eats cycles";

  EXPECT_EQ(b->fifo_pop(0), 100u);
  EXPECT_EQ(b->fifos[0].main.size(), 8u);
  EXPECT_TRUE(b->fifos[0].overflow.empty());
  EXPECT_EQ(b->fifos[0].main.back(), 108u) << "no word lost";
  advance_to(*b, 4000);
  EXPECT_GT(b->cpu.regs[g0], 0u);
}

TEST(DspLink, EmptyFifoReadRepeatsTheInstruction) {
  i960_asm a(CODE);
  a.abs("ld", g3, 0x884000);
  a.abs("st", g3, 0x200100);
  a.label("loop");
  a.ctrl("b", "loop");
  auto b = make_board(a.finish());
  std::vector<char> taps;
  b->port_tap = [&](char k, uint32_t off, uint32_t v) { taps.push_back(k); };
  advance_to(*b, 1000);
  EXPECT_EQ(b->read_dword(0x200100), 0u);
  EXPECT_TRUE(b->fifos[1].empty_blocked);
  EXPECT_EQ(b->cpus[tesk2a::CPU_I960].suspend & 1, 1u);
  EXPECT_TRUE(taps.empty()) << "reads that found nothing are not tapped";
  b->fifo_push(1, 0x55);
  advance_to(*b, 2000);
  EXPECT_EQ(b->read_dword(0x200100), 0x55u);
  EXPECT_EQ(taps, std::vector<char>{'r'});
}

TEST(DspLink, UploadBootAndExchange) {
  i960_asm a(CODE);
  upload(a, doubler());
  for (uint32_t i = 1; i <= 12; ++i) {  // more than the FIFO holds: the i960 waits for the DSP
    a.ldconst(i * 7, g2);
    a.abs("st", g2, 0x884000);
  }
  for (uint32_t i = 0; i < 12; ++i) {
    a.abs("ld", g3, 0x884000);
    a.abs("st", g3, 0x200200 + 4 * i);
  }
  a.label("loop");
  a.ctrl("b", "loop");
  auto b = make_board(a.finish());
  std::vector<std::string> log;
  b->log_sink = [&](const std::string& s) { log.push_back(s); };
  b->run_frame();
  for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(b->read_dword(0x200200 + 4 * i), (i + 1) * 14) << i;
  EXPECT_EQ(b->last_upload_size, 5u);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].rfind("VQN upload start (pc 0000", 0), 0u) << log[0];
  EXPECT_EQ(log[1].rfind("VQN upload end: 5 words, VQN started (pc 0000", 0), 0u) << log[1];
  EXPECT_EQ(b->vqn_bus_->program_ram[4], dsp_asm::jmp(0));
  EXPECT_GT(b->dsp_cycles_total, 0u);
  // With nothing more to do the DSP waits on FIFO 0, suspended but keeping pace.
  EXPECT_TRUE(b->fifos[0].empty_blocked);
  EXPECT_EQ(b->cpus[tesk2a::CPU_DSP].suspend, 1u);
  const uint64_t ran = b->dsp_cycles_total;
  b->run_frame();
  EXPECT_EQ(b->dsp_cycles_total, ran) << "a waiting DSP executes nothing";
  EXPECT_GT(b->vqn_now(), 0u);
}

TEST(DspLink, DspWaitsOnAFullFifo1) {
  using namespace dsp_asm;
  // The DSP counts up into FIFO 1 forever; nobody reads it.
  i960_asm a(CODE);
  upload(a, {ldi(D, 0), ldi(A, 1), alu(26), mov(IO | 2, D), jmp(2)});
  a.label("loop");
  a.ctrl("b", "loop");
  auto b = make_board(a.finish());
  b->run_frame();
  EXPECT_EQ(b->fifos[1].main.size(), 8u);
  EXPECT_EQ(b->fifos[1].overflow.size(), 1u) << "the word written before the wait is kept";
  EXPECT_TRUE(b->fifos[1].full_blocked);
  EXPECT_EQ(b->cpus[tesk2a::CPU_DSP].suspend, 1u);
  const uint64_t ran = b->dsp_cycles_total;
  b->run_frame();
  EXPECT_EQ(b->dsp_cycles_total, ran);
  for (uint32_t i = 1; i <= 9; ++i) EXPECT_EQ(b->read_dword(0x884000), i);
  b->run_frame();
  EXPECT_GT(b->dsp_cycles_total, ran) << "released by the reads";
  EXPECT_EQ(b->read_dword(0x884000), 10u);
}

TEST(DspLink, ControlRegisterWithTwoBitsChangingStartsNoUpload) {
  auto b = make_board(idle_program());
  std::vector<std::string> log;
  b->log_sink = [&](const std::string& s) { log.push_back(s); };
  b->write_dword(0x980000, 0x80000001);
  EXPECT_EQ(b->copro_ctl1, 0x80000001u);
  EXPECT_TRUE(log.empty());
  b->write_dword(0x884000, 0x1234);  // upload mode by bit 31 anyway
  EXPECT_EQ(b->vqn_bus_->program_ram[0], 0x1234u);
  b->write_word(0x980002, 0x0000);  // the whole written word counts: 0 ^ 0x80000001
  EXPECT_EQ(b->copro_ctl1, 0x00000001u);
  EXPECT_TRUE(log.empty());
  b->write_dword(0x980000, 0x80000001);
  b->write_dword(0x884000, 0x1234);
  b->write_dword(0x980000, 0x00000001);  // only bit 31 changes: the upload ends
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].rfind("VQN upload end: 1 words", 0), 0u);
  // Program words wrap at 4096.
  b->write_dword(0x980000, 0x80000001);
  for (int i = 0; i < 4097; ++i) b->write_dword(0x884000, uint32_t(i));
  EXPECT_EQ(b->vqn_bus_->program_ram[0], 4096u);
  // Command words at 0x880000 carry the offset's command number.
  b->write_dword(0x980000, 0);
  b->write_dword(0x880230, 0xFFFFFFFF);
  ASSERT_EQ(b->fifos[0].main.size(), 1u);
  EXPECT_EQ(b->fifos[0].main[0], 0x800FFFFFu | (0x23u << 23));
}

TEST(DspLink, FunctionUnits) {
  auto b = make_board(idle_program());
  auto& v = b->dsp_bus();
  auto& table = b->set.regions[7];
  auto put = [&](uint32_t i, uint32_t w) { std::memcpy(table.data() + 4 * i, &w, 4); };
  put(0x0100, 0x11111111);
  put(0x3F00, 0x22222222);
  put(0x3FFF, 0x33333333);
  // Sine: 0x20 at angle 0x100; 0x21 a quarter turn later mirrors to 0x4000 - 0x100.
  v.external_write(0x20, 0x100);
  EXPECT_EQ(v.external_read(0x20), 0x11111111u);
  EXPECT_EQ(v.external_read(0x21), 0x22222222u);
  EXPECT_EQ(v.external_read(0x22), 0x11111111u ^ 0x80000000u) << "half a turn: negative";
  v.external_write(0x20, 0x4000);  // e = 0 in the mirrored half: index min(0x4000, 0x3FFF)
  EXPECT_EQ(v.external_read(0x20), 0x33333333u);
  // Reciprocal: index 0x8000 + ((d >> 9) & 0x3FFE | (address & 1)).
  const uint32_t two = 0x40000000u;  // 2.0f
  put(0x8000, 0x3F000000u);          // mantissa and exponent of 0.5 for 1.0
  v.external_write(0x28, two);
  EXPECT_EQ(v.external_read(0x28), ((0x3F000000u - 0x40000000u + 0x3F800000u) & 0x7F800000u));
  v.external_write(0x28, two | 0x80000000u);
  EXPECT_NE(v.external_read(0x29) & 0x80000000u, 0u);
  EXPECT_EQ(v.external_read(0x28) & 0x80000000u, 0u);
  // Inverse square root: index ((d >> 10) & 0x3FFE | (address & 1)) ^ 0xE000.
  const uint32_t t = 0xBF3504F3u, d = 0x3F400000u;  // (d >> 10) & 0x3FFE = 0x1000
  put(0x1000 ^ 0xE000, t);
  put(0x1001 ^ 0xE000, t);
  v.external_write(0x2A, d);
  const uint32_t want = (t & 0x807FFFFFu) | ((t - ((d >> 1) & 0x3F800000u) + 0x1F800000u) & 0x7F800000u);
  EXPECT_EQ(v.external_read(0x2B), want);
  EXPECT_EQ(v.external_read(0x2A), want & 0x7FFFFFFFu);
  // Arctangent: the compare of |p| and |q| reaches condition input 10.
  v.external_write(0x24, 0x3F800000u);  // p = 1.0
  v.external_write(0x25, 0xC0000000u);  // q = -2.0
  EXPECT_TRUE(b->vqn().condition_input(10));
  v.external_write(0x24, 0xC0400000u);  // p = -3.0
  EXPECT_FALSE(b->vqn().condition_input(10));
  v.external_write(0x27, 0x3F800000u);  // r = 1.0: s = 0x88 - 0x7F = 9, m = 0x4000: index 0x7FFF
  put(0x7FFF, 0x12345678u);
  // |p| > |q| and the signs agree: h = t; result = h + (p's sign >> 16 & 0x8000)
  EXPECT_EQ(v.external_read(0x24), (0x12345678u + 0x8000u) & 0xFFFF);
  // Window onto the buffer RAM.
  v.io_write(3, 0x400000);
  v.external_write(0x1234, 0xCAFEF00D);
  EXPECT_EQ(b->buffer_ram[0x1234], 0xCAFEF00Du);
  EXPECT_EQ(v.external_read(0x9234), 0xCAFEF00Du);
  v.io_write(3, 0xC00000);
  EXPECT_EQ(v.external_read(0x1234), 0u);
  v.external_write(0x1235, 7);
  EXPECT_EQ(b->buffer_ram[0x1235], 7u) << "bit 22 set: writes still reach the buffer RAM";
  v.io_write(3, 0x800000);
  v.external_write(0x1236, 7);
  EXPECT_EQ(b->buffer_ram[0x1236], 0x07800F0Fu);
  EXPECT_EQ(v.external_read(0x1235), 0u);
  // Internal RAMs.
  v.internal_write(0x1FF, 5);
  v.internal_write(0x3FF, 6);
  EXPECT_EQ(v.internal_read(0x1FF), 0u);
  EXPECT_EQ(v.internal_read(0x3FF), 6u);
  EXPECT_EQ(v.ram_b[511], 6u);
}

// Native code hands its multi-word loads and stores at the FIFO port and
// the list port to them whole. Where a FIFO fills or runs empty inside one
// access, or a store runs past the list port's end, the board (as it is
// built with native code) stands where the interpreter leaves it.
TEST(DspLink, MultiWordPortAccessesOnNativeCodeMatchTheInterpreter) {
  struct program {
    const char* what;
    std::vector<uint32_t> code;
    std::function<void(const tesk2a&)> reached;
  };
  std::vector<program> programs;
  {
    // The DSP stays halted: 3 + 3 + 4 words fill FIFO 0 inside the stq.
    i960_asm a(CODE);
    for (uint32_t r = 0; r < 8; ++r) a.ldconst(0x100 + r, r4 + r);
    a.abs("stt", r4, 0x884000);
    a.abs("stt", r4, 0x884000);
    a.abs("stq", r4, 0x884000);
    a.label("loop");
    a.ctrl("b", "loop");
    programs.push_back({"FIFO 0 fills inside a store", a.finish(), [](const tesk2a& b) {
                          EXPECT_EQ(b.fifos[0].main.size(), 8u);
                          ASSERT_EQ(b.fifos[0].overflow.size(), 2u);
                          EXPECT_EQ(b.fifos[0].overflow[0], 0x102u) << "the stq's third word";
                          EXPECT_TRUE(b.fifos[0].full_blocked);
                        }});
  }
  {
    // Two words through the doubler, time for the DSP, then a load of four.
    i960_asm a(CODE);
    upload(a, doubler());
    a.ldconst(5, r4);
    a.ldconst(6, r5);
    a.abs("stl", r4, 0x884000);
    spin(a, 400);
    a.ldconst(0x77, r10);
    a.abs("ldq", r8, 0x884000);
    a.label("loop");
    a.ctrl("b", "loop");
    programs.push_back({"FIFO 1 runs empty inside a load", a.finish(), [](const tesk2a& b) {
                          EXPECT_EQ(b.cpu.regs[r8], 10u);
                          EXPECT_EQ(b.cpu.regs[r9], 12u);
                          EXPECT_EQ(b.cpu.regs[r10], 0x77u) << "the words not loaded are not written";
                          EXPECT_TRUE(b.cpu.burst_active);
                          EXPECT_EQ(b.cpu.burst_index, 2);
                          EXPECT_TRUE(b.fifos[1].empty_blocked);
                        }});
  }
  {
    // The doubler waits on an empty FIFO 0; a store of four wakes it, and a
    // load of four takes its answers.
    i960_asm a(CODE);
    upload(a, doubler());
    for (uint32_t r = 0; r < 4; ++r) a.ldconst(0x10 + r, r4 + r);
    spin(a, 400);
    a.abs("stq", r4, 0x884000);
    a.abs("ldq", r8, 0x884000);
    a.label("loop");
    a.ctrl("b", "loop");
    programs.push_back({"a store wakes the DSP waiting on FIFO 0", a.finish(), [](const tesk2a& b) {
                          for (uint32_t r = 0; r < 4; ++r) EXPECT_EQ(b.cpu.regs[r8 + r], 2 * (0x10 + r)) << r;
                          EXPECT_TRUE(b.fifos[0].empty_blocked) << "waiting again";
                        }});
  }
  {
    // The DSP counts into FIFO 1 until it waits with a word behind the
    // eight; each load of four moves that word up and wakes it.
    using namespace dsp_asm;
    i960_asm a(CODE);
    upload(a, {ldi(D, 0), ldi(A, 1), alu(26), mov(IO | 2, D), jmp(2)});
    spin(a, 400);
    a.abs("ldq", r8, 0x884000);
    a.abs("ldq", r12, 0x884000);
    a.label("loop");
    a.ctrl("b", "loop");
    programs.push_back({"a load moves up the word the DSP waits with", a.finish(), [](const tesk2a& b) {
                          for (uint32_t r = 0; r < 8; ++r) EXPECT_EQ(b.cpu.regs[r8 + r], r + 1) << r;
                          EXPECT_TRUE(b.fifos[1].full_blocked) << "full again";
                          ASSERT_EQ(b.fifos[1].main.size(), 8u);
                          EXPECT_EQ(b.fifos[1].main.front(), 9u);
                        }});
  }
  {
    // A store of four at the list port's last two words: two go past it.
    i960_asm a(CODE);
    for (uint32_t r = 0; r < 4; ++r) a.ldconst(0x200 + r, r4 + r);
    a.ldconst(0x40, g0);
    a.abs("st", g0, 0x801008);  // the list pointer
    a.abs("stq", r4, 0x807FF8);
    a.abs("ldq", r8, 0x807FF8);
    a.label("loop");
    a.ctrl("b", "loop");
    programs.push_back({"a store runs past the list port", a.finish(), [](const tesk2a& b) {
                          EXPECT_EQ(b.list_pointer, 0x48u);
                          EXPECT_EQ(b.buffer_ram[0x10], 0x200u);
                          EXPECT_EQ(b.buffer_ram[0x11], 0x201u);
                          ASSERT_EQ(b.unmapped_counts.count(0x808001), 1u);
                          EXPECT_EQ(b.unmapped_counts.at(0x808001), 2) << "both at 0x808000, whose flags are 0";
                          EXPECT_EQ(b.cpu.regs[r8], 0xFFFFFFFFu);
                          EXPECT_EQ(b.cpu.regs[r10], 0u);
                        }});
  }
  for (const auto& p : programs) {
    SCOPED_TRACE(p.what);
    tesk2a native(make_set(p.code), true), interp(make_set(p.code), false);
    ASSERT_TRUE(native.has_native());
    native.power_on();
    interp.power_on();
    for (uint64_t at : {600u, 3000u, 20000u}) {
      advance_to(native, at);
      advance_to(interp, at);
      std::vector<uint8_t> x, y;
      native.save_state(x);
      interp.save_state(y);
      ASSERT_EQ(x.size(), y.size());
      std::memset(x.data() + 8, 0, 4);  // the instance id
      std::memset(y.data() + 8, 0, 4);
      ASSERT_TRUE(x == y) << "the states differ at cycle " << at;
      EXPECT_EQ(native.unmapped_counts, interp.unmapped_counts);
    }
    p.reached(native);
  }
}

}  // namespace
