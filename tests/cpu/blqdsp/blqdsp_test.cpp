// The BLQ DSP through its port: instruction edge cases, DMA with its
// addresses, steps and costs, the program control port, errors through the
// fatal path, state snapshots, the native-code hook, and a small program
// with an exact result.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/tarv.h"
#include "cpu/blqdsp/blqdsp.h"
#include "support/idle_link.h"

namespace {

// ---- instruction words
namespace w {
// Runs small DSP programs and checks registers, data banks, cycle counts and callbacks.
// Instruction words are built by the helpers here, loaded through the control port by
// rig::program(), and run in cycle slices through rig's link. The rig also holds a direct
// reference to the device, so tests can preset or inspect registers that the port does not expose,
// and a log of DMA and end callbacks in the order they came. Tests that compare the log clear it
// after loading, so that it holds just what the run caused.
struct op {
  uint32_t alu = 0, x_load = 0, p_ctl = 0, x_inc = 0, x_bank = 0, y_load = 0, a_ctl = 0, y_inc = 0, y_bank = 0;
  uint32_t d1_mode = 0, d1_dest = 0, d1_low = 0;
  uint32_t word() const {
    // Only the low byte of the D1 field is masked. A larger value in another field would spill
    // into its neighbour, so callers must keep each within its width, for instance 0 to 3 for a
    // bank.
    return alu << 26 | x_load << 25 | p_ctl << 23 | x_inc << 22 | x_bank << 20 | y_load << 19 | a_ctl << 17 |
           y_inc << 16 | y_bank << 14 | d1_mode << 12 | d1_dest << 8 | (d1_low & 0xFF);
  }
};
enum : uint32_t { AND = 1, OR = 2, XOR = 3, ADD = 4, SUB = 5, AD2 = 6, SR = 8, RR = 9, SL = 10, RL = 11, RL8 = 15 };
enum : uint32_t { M0 = 0, MC0 = 4, ALU_LOW = 9, ALU_MID = 10 };
// Number 12 has two names because its meaning depends on the word: a load-immediate to 12 jumps,
// while a D1 move to 12 sets counter 0, with the next counters at 13 and up.
enum : uint32_t { RX = 4, P = 5, RA0 = 6, WA0 = 7, LOP = 10, TOP = 11, JUMP_RET = 12, CT0 = 12 };
enum : uint32_t { ZERO = 1, SIGN = 2, ZS = 3, CARRY = 4, DMA = 8 };
constexpr uint32_t nop = 0;
// The immediate keeps 25 bits, so -2 is stored as 0x1FFFFFE and the DSP has to extend the sign
// again. Bit 25 stays clear.
inline uint32_t mvi(uint32_t dest, uint32_t imm) { return 2u << 30 | dest << 26 | (imm & 0x1FFFFFF); }
inline uint32_t d1_imm(uint32_t dest, uint32_t imm) { return op{.d1_mode = 1, .d1_dest = dest, .d1_low = imm}.word(); }
inline uint32_t d1_src(uint32_t dest, uint32_t src) { return op{.d1_mode = 3, .d1_dest = dest, .d1_low = src}.word(); }
inline uint32_t alu(uint32_t code) { return op{.alu = code}.word(); }
inline uint32_t jmp(uint32_t target) { return 0xD0000000u | target; }
// Bit 23 is left clear here; a test that needs it adds it to the result.
inline uint32_t jmp_if(uint32_t cond, uint32_t sense, uint32_t target) {
  return 0xD0000000u | sense << 24 | cond << 19 | target;
}
constexpr uint32_t loop_bottom = 0xE0000000u, repeat = 0xE8000000u, end = 0xF0000000u, endi = 0xF8000000u;
// `step` is a code, not a distance: in the tests below 1 moves the address by 4 bytes, 3 by 16 and
// 5 by 64. The count must fit in 8 bits or it would change the bank field.
inline uint32_t dma(bool write, uint32_t bank, uint32_t count, uint32_t step, bool hold = false) {
  return 0xC0000000u | step << 15 | (hold ? 1u << 14 : 0) | (write ? 1u << 12 : 0) | bank << 8 | count;
}
// Bit 13 makes the low bits name a source to read the count from, instead of holding the count.
inline uint32_t dma_counted(bool write, uint32_t bank, uint32_t src, uint32_t step) {
  return 0xC0000000u | step << 15 | 1u << 13 | (write ? 1u << 12 : 0) | bank << 8 | src;
}
}  // namespace w

// The callbacks capture `this` and the link points into the port's device, so a rig must stay
// where it was built.
struct rig {
  std::unique_ptr<wkz::blqdsp_port> port = wkz::make_blqdsp();
  idle_link link{wkz::blqdsp_tag, wkz::blqdsp_clock};
  std::vector<std::string> log;
  // Members are initialised in declaration order, so `port` has to stay above this reference. A
  // device of another type would throw here.
  blqdsp_cpu_device& dsp = dynamic_cast<blqdsp_cpu_device&>(port->device());

  rig() {
    link.core = &port->device();
    port->device().attach(&link);
    port->start();
    port->end_w = [this](int s) { log.push_back("end " + std::to_string(s)); };
    // Each halfword reads as half its own address, so the data shows where it came from: 0x400
    // gives 0x0200 and 0x402 gives 0x0201, which together make the word 0x02000201.
    port->dma_r = [this](uint32_t a, uint16_t) -> uint16_t {
      char b[32];
      std::snprintf(b, sizeof b, "r %X", a);
      log.push_back(b);
      return uint16_t(a >> 1);
    };
    port->dma_w = [this](uint32_t a, uint16_t d, uint16_t) {
      char b[32];
      std::snprintf(b, sizeof b, "w %X %04X", a, d);
      log.push_back(b);
    };
  }
  // Loads words from address 0 and points PC at `start`, running.
  void program(const std::vector<uint32_t>& words, uint8_t start = 0) {
    // Bit 15 loads PC with the low byte, here 0, which is where the following program writes
    // begin.
    port->program_control_w(0x8000, 0xFFFF);
    for (uint32_t v : words) port->program_w(v);
    // Bit 15 sets PC to `start` and bit 16 lets the DSP run.
    port->program_control_w(0x18000 | start, 0xFFFFFFFF);
  }
  // One slice of `cycles`; the cycles it took.
  int run(int32_t cycles) { return link.run(cycles); }
  // Instructions one at a time.
  void steps(int n) {
    // A slice of one cycle still finishes the instruction it starts, even a DMA that costs more,
    // so each call runs one instruction.
    for (int i = 0; i < n; i++) run(1);
  }
  // The four banks lie one after another, 64 words each.
  uint32_t& data(int bank, int i) { return dsp.data[bank * 64 + i]; }
};

TEST(BlqDsp, JumpsAndTheirSlots) {
  {
    rig r;
    std::vector<uint32_t> p(256, w::nop);
    p[255] = w::jmp(10);
    p[10] = w::d1_imm(w::LOP, 7);
    // PC wraps from 255 to 0, so this word would be the slot. Had it run as the second step, LOP
    // would be 1.
    p[0] = w::d1_imm(w::LOP, 1);
    r.program(p, 255);
    r.steps(2);
    EXPECT_EQ(r.dsp.r.lop, 7) << "a jump at 255 has no slot: the target runs next";
  }
  {
    rig r;
    // Word 2 is a tripwire: if execution fell through past the slot, LOP would end as 2.
    r.program({w::jmp(5), w::d1_imm(w::LOP, 1), w::d1_imm(w::LOP, 2), w::nop, w::nop, w::d1_imm(w::TOP, 9)});
    r.steps(3);
    EXPECT_EQ(r.dsp.r.lop, 1) << "the slot ran";
    EXPECT_EQ(r.dsp.r.top, 9) << "then the target";
  }
  // A conditional jump with bit 23 and condition code 0 tests a constant 0.
  for (uint32_t sense : {0u, 1u}) {
    rig r;
    // With sense 0 the constant matches and word 4 sets TOP to 2; with sense 1 it does not, and
    // word 2 sets TOP to 1. Both paths reach their mark on the third step.
    r.program({w::jmp_if(0, sense, 4) | 1u << 23, w::nop, w::d1_imm(w::TOP, 1), w::nop, w::d1_imm(w::TOP, 2)});
    r.steps(3);
    EXPECT_EQ(r.dsp.r.top, sense ? 1 : 2) << sense;
  }
  // The load-immediate jump keeps its return address in TOP.
  rig r;
  r.program({w::nop, w::mvi(w::JUMP_RET, 6), w::d1_imm(w::LOP, 3), w::nop, w::nop, w::nop, w::loop_bottom});
  r.steps(2);
  // The jump sits at 1, so the return address is 2. PC already holds the target while `delay`
  // holds the address of the slot, which has yet to run.
  EXPECT_EQ(r.dsp.r.top, 2);
  EXPECT_EQ(r.dsp.r.delay, 2);
  EXPECT_EQ(r.dsp.r.pc, 6);
}

TEST(BlqDsp, RepeatRunsTheNextInstructionLopPlusOneTimes) {
  rig r;
  // Destination 0 writes through counter 0 and advances it, so the repeated word fills successive
  // places in bank 0.
  r.program({w::d1_imm(w::LOP, 3), w::repeat, w::d1_imm(0, 0x11), w::d1_imm(w::TOP, 0x22), w::end});
  r.run(100);
  EXPECT_EQ(r.dsp.r.ct[0], 4) << "four writes to bank 0";
  for (int i = 0; i < 4; i++) EXPECT_EQ(r.data(0, i), 0x11u);
  EXPECT_EQ(r.dsp.r.top, 0x22) << "then on after it";
  // In order: the LOP load, the repeat word four times, its body four times, the TOP load and END.
  // The repeat word is counted again on each pass.
  EXPECT_EQ(r.port->instructions(), 1u + 4 + 4 + 1 + 1);
  EXPECT_EQ(r.link.lines.back(), (std::pair<int, int>{exec_link::reset_line, 1})) << "END stops the DSP";
}

TEST(BlqDsp, BusReadsSeeTheOldCountersAndIncrementOnce) {
  rig r;
  r.data(2, 5) = 0x1234;
  // A different value in the next word exposes a counter that moves between the two bus reads: RY
  // would then be 0x5678.
  r.data(2, 6) = 0x5678;
  r.dsp.r.ct[2] = 5;
  w::op both{.x_load = 1, .x_inc = 1, .x_bank = 2, .y_load = 1, .y_inc = 1, .y_bank = 2};
  w::op unread{.x_inc = 1, .x_bank = 1, .y_inc = 1, .y_bank = 3};
  r.program({both.word(), unread.word()});
  r.dsp.r.ct[2] = 5;
  r.steps(2);
  EXPECT_EQ(r.dsp.r.rx, 0x1234);
  EXPECT_EQ(r.dsp.r.ry, 0x1234);
  EXPECT_EQ(r.dsp.r.ct[2], 6) << "one increment for the two buses";
  EXPECT_EQ(r.dsp.r.ct[1] | r.dsp.r.ct[3], 0) << "an increment without a read does nothing";
  EXPECT_EQ(r.dsp.r.mul, 0x1234 * 0x1234);
}

TEST(BlqDsp, AluFlags) {
  // `alu` is the full 48-bit result for AD2 and just the low 32 bits for the other codes.
  struct row {
    uint32_t code, pl, acl;
    uint16_t ph, ach;
    uint64_t alu;
    uint32_t flags;  // zero, sign, carry, overflow as 4 bits Z S C V
  };
  // In the AD2 row P is 0x7FFFFFFFFFFF, so adding 1 reaches bit 47 and sets sign and overflow. In
  // the RL8 row bit 24 of 0x01000080 wraps round to bit 0, giving 0x00008001, and is also the
  // carry.
  const row rows[] = {
      {w::OR, 0x80000000, 0x00000001, 0, 0, 0x80000001, 0b1100},  // the zero flag on a negative result
      {w::OR, 0, 0, 0, 0, 0, 0b1000},
      {w::AND, 0xF0, 0x0F, 0, 0, 0, 0b1000},
      {w::ADD, 1, 0x7FFFFFFF, 0, 0, 0x80000000, 0b0111},  // sign, carry and overflow
      {w::ADD, 0xFFFFFFFF, 1, 0, 0, 0, 0b1000},           // the carry is the sign, not the carry out
      {w::SUB, 1, 0xFFFFFFFF, 0, 0, 0xFFFFFFFE, 0b0111},  // overflow although -1 - 1 does not overflow
      {w::SUB, 5, 5, 0, 0, 0, 0b1000},
      {w::AD2, 0xFFFFFFFF, 1, 0x7FFF, 0, 0x800000000000, 0b0101},  // 2^47 - 1 + 1
      {w::SR, 0, 0x80000001, 0, 0, 0xC0000000, 0b0110},            // carry from bit 31
      {w::RR, 0, 0x00000001, 0, 0, 0x80000000, 0b0110},
      {w::SL, 0, 0x80000000, 0, 0, 0, 0b1010},
      {w::RL, 0, 0x80000000, 0, 0, 1, 0b0010},
      {w::RL8, 0, 0x01000080, 0, 0, 0x00008001, 0b0010},
  };
  for (const row& x : rows) {
    rig r;
    r.program({w::alu(x.code)});
    r.dsp.r.pl = x.pl;
    r.dsp.r.acl = x.acl;
    r.dsp.r.ph = x.ph;
    r.dsp.r.ach = x.ach;
    // A marker in the upper bits shows that 32-bit operations leave them alone, while AD2 replaces
    // them.
    r.dsp.r.alu = 0x123400000000ull;
    r.steps(1);
    const uint64_t want = x.code == w::AD2 ? x.alu : (0x123400000000ull | x.alu);
    EXPECT_EQ(r.dsp.r.alu, want) << x.code << " " << x.pl << " " << x.acl;
    const uint32_t f = r.dsp.r.flags;
    const uint32_t got = ((f & BLQDSP_ZERO) ? 8 : 0) | ((f & BLQDSP_SIGN) ? 4 : 0) | ((f & BLQDSP_CARRY) ? 2 : 0) |
                         ((f & BLQDSP_OVERFLOW) ? 1 : 0);
    EXPECT_EQ(got, x.flags) << "code " << x.code << " " << std::hex << x.pl << " " << x.acl;
  }
}

TEST(BlqDsp, ProductPipeline) {
  rig r;
  r.data(0, 0) = 3;
  r.data(1, 0) = 5;
  r.data(0, 1) = 7;
  r.data(1, 1) = 11;
  // RX, RY from memory; the next instruction loads P from MUL (the old
  // product) while loading new RX and RY.
  w::op load{.x_load = 1, .x_inc = 1, .x_bank = 0, .y_load = 1, .y_inc = 1, .y_bank = 1};
  w::op both = load;
  // The first word leaves 3 * 5 in MUL. This one must move that 15 to P before its own reads of 7
  // and 11 turn MUL into 77.
  both.p_ctl = 2;
  r.program({load.word(), both.word()});
  r.steps(2);
  EXPECT_EQ(r.dsp.r.pl, 15u) << "the product of the previous RX and RY";
  EXPECT_EQ(r.dsp.r.mul, 77);
}

TEST(BlqDsp, DmaReadAddressesAndCost) {
  for (bool hold : {false, true}) {
    rig r;
    r.dsp.r.ra0 = 0x100;
    // The last two places of the bank, so the two words land at 62 and 63.
    r.dsp.r.ct[1] = 62;
    r.program({w::dma(false, 1, 2, 3, hold)});
    r.log.clear();
    EXPECT_EQ(r.run(1), 3) << "count + 1 cycles";
    // RA0 counts 32-bit words, so 0x100 is byte address 0x400. Each word is read as two halfwords,
    // high half first, and step code 3 puts the next word 16 bytes on.
    EXPECT_EQ(r.log, (std::vector<std::string>{"r 400", "r 402", "r 410", "r 412"}));
    EXPECT_EQ(r.data(1, 62), 0x02000201u);
    EXPECT_EQ(r.data(1, 63), 0x02080209u);
    EXPECT_EQ(r.dsp.r.ct[1], 62) << "the counter itself does not move";
    // Two words, each four words apart, move RA0 by 8; hold leaves it as it was.
    EXPECT_EQ(r.dsp.r.ra0, hold ? 0x100u : 0x108u);
    EXPECT_EQ(r.dsp.r.flags & BLQDSP_DMA_BUSY, 0u);
    EXPECT_EQ(r.dsp.r.dma.count, 2);
    EXPECT_EQ(r.dsp.r.dma.ex, 0);
  }
}

TEST(BlqDsp, DmaWriteAndRegisterCount) {
  rig r;
  r.data(3, 0) = 0xAABBCCDD;
  r.data(3, 1) = 0x11223344;
  r.data(0, 0) = 2;  // the count, read through MC0
  r.dsp.r.wa0 = 0x10;
  r.program({w::dma_counted(true, 3, w::MC0, 1)});
  r.log.clear();
  EXPECT_EQ(r.run(1), 3);
  // WA0 0x10 is byte address 0x40, and step code 1 packs the words 4 bytes apart.
  EXPECT_EQ(r.log, (std::vector<std::string>{"w 40 AABB", "w 42 CCDD", "w 44 1122", "w 46 3344"}));
  EXPECT_EQ(r.dsp.r.ct[0], 1) << "MC0 moved its counter";
  EXPECT_EQ(r.dsp.r.wa0, 0x12u);
  // A transfer of nothing costs one cycle and still records itself.
  rig z;
  z.dsp.r.ra0 = 0x20;
  z.program({w::dma(false, 2, 0, 5)});
  z.log.clear();
  EXPECT_EQ(z.run(1), 1);
  EXPECT_TRUE(z.log.empty());
  // The word address 0x20 is recorded in bytes, and step code 5 as a distance of 64.
  EXPECT_EQ(z.dsp.r.dma.src, 0x80u);
  EXPECT_EQ(z.dsp.r.dma.dst, 2u);
  EXPECT_EQ(z.dsp.r.dma.add, 64);
  EXPECT_EQ(z.dsp.r.dma.ex, 0);
}

TEST(BlqDsp, ALoadedTransferGoesOnAWordAnInstruction) {
  rig r;
  wkz::blqdsp_state s;
  r.port->get_state(s);
  // One word is already done, so reading resumes at 0x200 + 4, and with the counter at 10 that
  // word goes to place 11.
  s.dma = {0x200, 1, 4, 3, 1, 1, 0, 1};  // a read into bank 1, one of three words done
  s.flags |= BLQDSP_DMA_BUSY;
  s.CT[1] = 10;
  s.program[0] = w::nop;
  s.program[1] = w::nop;
  s.icount = 1;
  r.port->set_state(s);
  r.log.clear();
  // The mask covers bit 16 alone, so this starts the DSP without touching PC.
  r.port->program_control_w(0x10000, 0x10000);
  r.run(4);
  EXPECT_EQ(r.log, (std::vector<std::string>{"r 204", "r 206", "r 208", "r 20A"}));
  EXPECT_EQ(r.data(1, 11), 0x01020103u);
  EXPECT_EQ(r.dsp.r.dma.ex, 0);
  EXPECT_EQ(r.dsp.r.flags & BLQDSP_DMA_BUSY, 0u);
  EXPECT_EQ(r.dsp.r.ra0, 2u);
  // A destination of 4 (possible only in a loaded state) stops the DSP.
  s.dma = {0x200, 4, 4, 3, 1, 1, 0, 1};
  r.port->set_state(s);
  r.run(2);
  EXPECT_STREQ(r.port->error(), "set_dest_dma_mem == 4");
}

TEST(BlqDsp, ProgramControlPort) {
  rig r;
  r.program({w::nop, w::nop, w::nop, w::nop, w::nop, w::nop, w::nop, w::nop, w::nop, w::nop, w::endi}, 0);
  r.log.clear();
  r.run(100);
  EXPECT_EQ(r.log, std::vector<std::string>{"end 1"});
  EXPECT_EQ(r.link.lines.back(), (std::pair<int, int>{exec_link::reset_line, 1}));
  // Reading has side effects: it clears the end flag and signals "end 0". The value is therefore
  // kept for several checks. PC itself is 11 here, as checked further down, and the port reports
  // one more.
  const uint32_t first = r.port->program_control_r();
  EXPECT_EQ(first & 0xFF, 12u) << "PC + 1 after an ENDI at 10";
  EXPECT_EQ(first & BLQDSP_END, BLQDSP_END);
  EXPECT_EQ(first & BLQDSP_EXECUTE, 0u);
  EXPECT_EQ(r.port->program_control_r() & BLQDSP_END, 0u) << "cleared by the read";
  EXPECT_EQ(r.log.back(), "end 0");
  // Bit 15 loads PC only when the mask reaches the low half.
  r.port->program_control_w(0x8000 | 0x33, 0xFFFF0000);
  EXPECT_EQ(r.dsp.r.pc, 11);
  r.port->program_control_w(0x8000 | 0x33, 0x0000FFFF);
  EXPECT_EQ(r.dsp.r.pc, 0x33);
  EXPECT_EQ(r.link.lines.back(), (std::pair<int, int>{exec_link::reset_line, 1})) << "every write sets the line";
  // Bit 16 is set, so this write releases the reset line; the writes before it had the bit clear
  // and left the DSP halted.
  r.port->program_control_w(0x00610000, 0xFFFFFFFF);
  EXPECT_EQ(r.dsp.r.flags & 0x00670000, 0x00610000u) << "bits 16, 17, 21, 22 follow; the others do not";
  EXPECT_EQ(r.link.lines.back(), (std::pair<int, int>{exec_link::reset_line, 0}));
}

TEST(BlqDsp, HostDataPort) {
  rig r;
  // The low eight bits count: 0xFE is 3 * 64 + 62, the next to last word of bank 3. Each access
  // then moves on by one.
  r.port->ram_address_control_w(0x1FE);
  r.port->ram_address_w(1);
  r.port->ram_address_w(2);
  r.port->ram_address_w(3);
  EXPECT_EQ(r.data(3, 62), 1u);
  EXPECT_EQ(r.data(3, 63), 2u);
  EXPECT_EQ(r.data(0, 0), 3u) << "the address wraps";
  r.port->ram_address_control_w(0xFF);
  EXPECT_EQ(r.port->ram_address_r(), 2u);
  EXPECT_EQ(r.port->ram_address_r(), 3u);
}

TEST(BlqDsp, ErrorsStopTheDspThroughTheFatalPath) {
  rig r;
  r.program({w::nop, w::nop, 0x40000000});
  EXPECT_NO_THROW(r.run(100));
  // The bad word is at 2. The message gives PC after the fetch, which is 3.
  EXPECT_STREQ(r.port->error(), "blqdsp illegal opcode at 0x0003\n");
  // The rest of the slice is given up, though the illegal word itself is counted as an
  // instruction.
  EXPECT_EQ(r.dsp.r.icount, 0);
  EXPECT_EQ(r.port->instructions(), 3u);
  const uint64_t before = r.port->instructions();
  r.run(100);
  EXPECT_EQ(r.port->instructions(), before) << "a stopped DSP runs no more";
  // The trap is set for the length of a slice and must be gone afterwards.
  EXPECT_EQ(g_tarv_trap, nullptr);
  // An illegal word in a delay slot reports the pending target.
  rig s;
  // PC already holds the jump target when the slot is fetched, hence 9 in the message and not 1 or
  // 2.
  s.program({w::jmp(9), 0x7FFFFFFF});
  s.run(100);
  EXPECT_STREQ(s.port->error(), "blqdsp illegal opcode at 0x0009\n");
  // A fatal error inside a callback stops it too.
  rig t;
  t.port->dma_r = [](uint32_t, uint16_t) -> uint16_t {
    static const std::string message = "test: the bus failed";
    tarv_fatal(message);
  };
  t.program({w::dma(false, 0, 1, 1), w::d1_imm(w::TOP, 5)});
  t.run(10);
  EXPECT_TRUE(t.dsp.stopped);
  // TOP is still 0 because the instruction after the failed transfer did not run.
  EXPECT_EQ(t.dsp.r.top, 0);
  // Starting again clears the error.
  t.port->start();
  EXPECT_STREQ(t.port->error(), "");
}

TEST(BlqDsp, StateSnapshots) {
  rig r;
  r.program({w::mvi(w::RX, 0x12345), w::mvi(w::P, uint32_t(-2)), w::d1_imm(w::LOP, 9)});
  r.steps(3);
  wkz::blqdsp_state s;
  r.port->get_state(s);
  EXPECT_EQ(s.RX, 0x12345u);
  EXPECT_EQ(s.PL, 0xFFFFFFFEu);
  EXPECT_EQ(s.PH, 0xFFFF) << "P takes the sign of its 32 bits";
  EXPECT_EQ(s.LOP, 9);
  EXPECT_EQ(s.PC, 3);
  EXPECT_EQ(s.program[1], w::mvi(w::P, uint32_t(-2)));
  rig q;
  q.port->set_state(s);
  wkz::blqdsp_state t;
  q.port->get_state(t);
  EXPECT_EQ(t.RX, s.RX);
  EXPECT_EQ(t.PL, s.PL);
  EXPECT_EQ(t.PH, s.PH);
  EXPECT_EQ(t.LOP, s.LOP);
  EXPECT_EQ(t.PC, s.PC);
  EXPECT_EQ(t.flags, s.flags);
  EXPECT_EQ(t.MUL, s.MUL);
  // The program and data are compared whole, so words that no test instruction touched must
  // survive too.
  EXPECT_EQ(std::memcmp(t.program, s.program, sizeof s.program), 0);
  EXPECT_EQ(std::memcmp(t.data, s.data, sizeof s.data), 0);
  s.CT[2] = 200;
  q.port->set_state(s);
  // 200 & 63 is 8: the loaded counter is reduced, so it cannot index into the next bank.
  EXPECT_EQ(q.dsp.r.ct[2], 200 & 63) << "counters stay within a bank";
}

// A runner that counts what the port hands it.
struct counting_runner : wkz::blqdsp_runner {
  // The port owns the runner, so the test reads static counts instead of an instance. Nothing
  // resets them, and the checks below rely on their starting at 0.
  static inline int slices = 0, changes = 0;
  blqdsp_cpu_device& dsp;
  explicit counting_runner(blqdsp_cpu_device& d) : dsp(d) {}
  void execute_run() override {
    slices++;
    // Handing the slice on to the interpreter means the program still runs normally.
    dsp.interpret();
  }
  void program_changed() override { changes++; }
};

TEST(BlqDsp, NativeCodeHook) {
  // The maker is shared by the whole process, so it is cleared first to get the case without
  // native code, and again at the end so that later tests are unaffected.
  wkz::set_blqdsp_runner_maker(nullptr);
  rig r;
  EXPECT_TRUE(r.port->set_native(true));
  EXPECT_FALSE(r.port->native()) << "without native code, the interpreter stays";
  wkz::set_blqdsp_runner_maker(
      [](blqdsp_cpu_device& d, const wkz::blqdsp_port&) -> std::unique_ptr<wkz::blqdsp_runner> {
        return std::make_unique<counting_runner>(d);
      });
  EXPECT_TRUE(r.port->set_native(true));
  EXPECT_TRUE(r.port->native());
  r.program({w::nop, w::nop});
  // Two program words were written, and each write notifies the runner.
  EXPECT_EQ(counting_runner::changes, 2);
  r.run(2);
  EXPECT_EQ(counting_runner::slices, 1);
  wkz::blqdsp_state s;
  r.port->get_state(s);
  r.port->set_state(s);
  EXPECT_EQ(counting_runner::changes, 2) << "the same program is no change";
  // A single changed word is enough to make the loaded program count as different.
  s.program[7] = 1;
  r.port->set_state(s);
  EXPECT_EQ(counting_runner::changes, 3);
  r.port->set_native(false);
  EXPECT_FALSE(r.port->native());
  r.run(2);
  // The slice after switching off did not reach the runner.
  EXPECT_EQ(counting_runner::slices, 1);
  wkz::set_blqdsp_runner_maker(nullptr);
}

// A dot product of eight pairs: a pipelined multiply-accumulate in a repeat.
TEST(BlqDsp, DotProductProgram) {
  // Some products, such as 500000 * 400000, do not fit in 32 bits, and signs are mixed, so the sum
  // comes out right only with the full-width add.
  const int32_t x[8] = {3, -70000, 12345, 99, -1, 500000, 7, -123456};
  const int32_t y[8] = {-9, 80000, 54321, -99, 1, 400000, -7, 654321};
  int64_t want = 0;
  for (int i = 0; i < 8; i++) want += int64_t(x[i]) * y[i];
  rig r;
  for (int i = 0; i < 8; i++) {
    r.data(0, i) = uint32_t(x[i]);
    r.data(1, i) = uint32_t(y[i]);
  }
  w::op first{.x_load = 1, .x_inc = 1, .x_bank = 0, .y_load = 1, .a_ctl = 1, .y_inc = 1, .y_bank = 1};
  // A = P + A, P = the last product, and the next pair into RX and RY.
  w::op body = first;
  body.alu = w::AD2;
  // P lags one pair behind: the first pass adds the P it finds, which has to be 0, and picks up
  // product 0. The eighth adds product 6 and picks up product 7. It also reads a ninth pair, whose
  // product is not used.
  body.p_ctl = 2;
  body.a_ctl = 2;
  // Adds the last product, which the repeat has left in P.
  w::op last{.alu = w::AD2, .a_ctl = 2};
  r.program({
      w::d1_imm(w::CT0, 0),
      w::d1_imm(w::CT0 + 1, 0),
      w::d1_imm(w::CT0 + 2, 0),
      w::d1_imm(w::LOP, 7),
      first.word(),
      w::repeat,
      body.word(),
      last.word(),
      w::d1_src(2, w::ALU_LOW),
      w::d1_src(2, w::ALU_MID),
      w::endi,
  });
  const int cycles = r.run(1000);
  EXPECT_EQ(r.data(2, 0), uint32_t(want));
  // The second move stores bits 16 to 47 of the sum, so the two words overlap by 16 bits.
  EXPECT_EQ(r.data(2, 1), uint32_t(uint64_t(want) >> 16));
  // Four setup moves, the first load, eight repeat words with eight bodies, the final add, two
  // stores and ENDI: 25 cycles.
  EXPECT_EQ(cycles, 4 + 1 + 8 + 8 + 1 + 2 + 1);
  EXPECT_EQ(r.port->program_control_r() & BLQDSP_END, BLQDSP_END);
}

}  // namespace
