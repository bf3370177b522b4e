// The BLQ DSP's native code through the DSP's port: the same results as
// the interpreter at the places where the two hand over (delay slots, the
// budget's end, illegal words, untranslated words), the program cache, and
// a translation that cannot get executable memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "rec/blqdsp/blqdsp_native.h"
#include "support/child_process.h"
#include "support/ci.h"

namespace {

// Instruction words.
constexpr uint32_t nop = 0;
constexpr uint32_t end = 0xF0000000u;
inline uint32_t jmp(uint32_t target) { return 0xD0000000u | target; }
inline uint32_t mvi(uint32_t dest, uint32_t imm) { return 2u << 30 | dest << 26 | (imm & 0x1FFFFFF); }
inline uint32_t d1_imm(uint32_t dest, uint32_t imm) { return 1u << 12 | dest << 8 | (imm & 0xFF); }
inline uint32_t alu(uint32_t code) { return code << 26; }
constexpr uint32_t illegal = 0x40000000u;
constexpr uint32_t add_and_load = 4u << 26 | 1u << 25 | 3u << 23 | 1u << 19 | 3u << 17 | 1u << 16;  // buses too

struct dsp {
  std::unique_ptr<wkz::blqdsp_port> port = wkz::make_blqdsp();
  blqdsp_cpu_device& dev = dynamic_cast<blqdsp_cpu_device&>(port->device());
  explicit dsp(bool native) {
    dev.quiet_errors = true;
    port->start();
    if (native) {
      wkz::install_blqdsp_native();
      port->set_native(true);
    }
    uint32_t n = 0;
    port->dma_r = [n](uint32_t address, uint16_t) mutable -> uint16_t { return uint16_t(address * 7 + n++); };
  }
  wkz::blqdsp_native& runner() { return *dynamic_cast<wkz::blqdsp_native*>(dev.native_runner); }
  void load(const std::vector<uint32_t>& program, uint8_t pc = 0, uint8_t delay = 0) {
    wkz::blqdsp_state s;
    for (size_t i = 0; i < program.size(); i++) s.program[i] = program[i];
    for (int i = 0; i < 256; i++) s.data[i] = uint32_t(i) * 0x01010101u;
    s.PC = pc;
    s.DELAY = delay;
    s.LOP = 2;
    s.PL = 0x7FFFFFFF;
    s.ACL = 1;
    port->set_state(s);
  }
  void slice(int32_t budget) {
    dev.r.icount = budget;
    port->device().execute_run();
  }
};

// Both engines from the same start, slice by slice; "" when they agree.
std::string compare(const std::vector<uint32_t>& program, uint8_t pc, uint8_t delay,
                    const std::vector<int32_t>& budgets, dsp& native) {
  dsp interp(false);
  interp.load(program, pc, delay);
  native.load(program, pc, delay);
  const uint64_t i0 = interp.port->instructions(), n0 = native.port->instructions();
  for (size_t k = 0; k < budgets.size(); k++) {
    interp.slice(budgets[k]);
    native.slice(budgets[k]);
    wkz::blqdsp_state a, b;
    interp.port->get_state(a);
    native.port->get_state(b);
    std::string d = a.diff(b);
    if (std::string(interp.port->error()) != native.port->error())
      d += " thrown '" + std::string(interp.port->error()) + "' / '" + native.port->error() + "'";
    if (interp.port->instructions() - i0 != native.port->instructions() - n0) d += " instruction counts differ";
    if (!d.empty()) return "slice " + std::to_string(k) + ": " + d;
  }
  return {};
}

TEST(BlqdspNative, StartsInADelaySlotFromItsDelayEntry) {
  dsp native(true);
  const std::vector<uint32_t> p = {alu(4), jmp(6), d1_imm(5, 3), nop, nop, nop, add_and_load, jmp(0), alu(2)};
  // DELAY at the word after the jump at 1: native from the delay entry.
  EXPECT_EQ(compare(p, 6, 2, {1, 7, 30}, native), "");
  EXPECT_EQ(native.runner().runs, 3u);
  EXPECT_EQ(native.runner().handed, 0u);
  // DELAY at a word that follows no jump: handed over at once.
  EXPECT_EQ(compare(p, 6, 4, {5}, native), "");
  EXPECT_EQ(native.runner().handed, 1u);
}

TEST(BlqdspNative, BudgetSpentRightAfterATakenJump) {
  dsp native(true);
  const std::vector<uint32_t> p = {nop, jmp(9), alu(4), nop};
  for (int32_t b = 1; b <= 4; b++) EXPECT_EQ(compare(p, 0, 0, {b, b, b}, native), "") << b;
  native.load(p);
  native.slice(2);
  EXPECT_EQ(native.dev.r.pc, 9);
  EXPECT_EQ(native.dev.r.delay, 2);
}

TEST(BlqdspNative, WordsTheNativeCodeLeavesToTheInterpreter) {
  dsp native(true);
  // An illegal word: native code runs up to it; the error is the interpreter's.
  EXPECT_EQ(compare({alu(1), alu(4), illegal, nop}, 0, 0, {20}, native), "");
  EXPECT_STREQ(native.port->error(), "blqdsp illegal opcode at 0x0003\n");
  EXPECT_EQ(native.runner().handed, 1u);
  // A jump in the delay slot of a jump.
  EXPECT_EQ(
      compare({jmp(5), jmp(8), nop, nop, nop, alu(4), nop, nop, nop, alu(10), jmp(0), nop}, 0, 0, {3, 3, 40}, native),
      "");
  EXPECT_GE(native.runner().handed, 2u);
  // A loop bottom back to TOP and a repeat with a counted DMA around them.
  EXPECT_EQ(compare({d1_imm(11, 2), mvi(10, 3), 0xE8000000u, alu(4), 0xC0008004u, 0xE0000000u, alu(8), end}, 0, 0,
                    {2, 3, 50, 50}, native),
            "");
}

TEST(BlqdspNative, CachesProgramsByTheirWords) {
  dsp native(true);
  auto program = [](uint32_t k) { return std::vector<uint32_t>{mvi(5, k), alu(4), jmp(0), nop}; };
  for (uint32_t k = 0; k < 8; k++) {
    native.load(program(k));
    native.slice(10);
  }
  EXPECT_EQ(native.runner().made, 8u);
  native.load(program(0));  // found again: now the latest looked up
  native.slice(10);
  EXPECT_EQ(native.runner().made, 8u);
  EXPECT_EQ(native.runner().found_again, 1u);
  native.load(program(8));  // a ninth evicts the oldest look-up, program 1
  native.slice(10);
  EXPECT_EQ(native.runner().programs.size(), 8u);
  native.load(program(0));
  native.slice(10);
  EXPECT_EQ(native.runner().found_again, 2u);
  native.load(program(1));
  native.slice(10);
  EXPECT_EQ(native.runner().made, 10u);
  // Writing program RAM through the port makes the next slice look again.
  native.port->program_control_w(0x8000, 0xFFFF);
  native.port->program_w(mvi(5, 99));
  native.slice(10);
  EXPECT_EQ(native.runner().made, 11u);
}

TEST(BlqdspNative, OnAndOffThroughThePort) {
  dsp d(false);
  EXPECT_FALSE(d.port->native());
  wkz::install_blqdsp_native();
  EXPECT_TRUE(d.port->set_native(true));
  EXPECT_TRUE(d.port->native());
  EXPECT_TRUE(d.port->set_native(false));
  EXPECT_FALSE(d.port->native());
  EXPECT_EQ(d.dev.native_runner, nullptr);
}

// A program that cannot be translated (no executable memory) is cached
// without code and runs on the interpreter, with the same results.
TEST(BlqdspNative, UntranslatableProgramRunsOnTheInterpreter) {
  const int status = in_child([] {
    // No new executable memory; what earlier tests left is used up by
    // translations of the same program, kept.
    if (!deny_new_executable_memory()) return child_cannot;
    const std::vector<uint32_t> program = {alu(4), d1_imm(0, 5), jmp(0), alu(10)};
    dsp native(true);
    std::vector<std::unique_ptr<wkz::blqdsp_program>> kept;
    for (int i = 0; i < 100000; i++) {
      auto p = std::make_unique<wkz::blqdsp_program>();
      std::copy(program.begin(), program.end(), p->words);
      if (!wkz::blqdsp_translate(native.dev, *p)) break;
      kept.push_back(std::move(p));
    }
    const std::string d = compare(program, 0, 0, {9, 9}, native);
    return d.empty() && native.runner().made == 1 && native.runner().runs == 0 ? 0 : 1;
  });
  ZK_SKIP_WITHOUT(status != child_cannot, "a kernel that can deny executable memory");
  EXPECT_EQ(status, 0);
}

}  // namespace
