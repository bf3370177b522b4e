// The CPU frame: the slice loop and its budget, interrupts and the NMI
// around delay slots and masks, exception entry, address folding, reset,
// sleep, the hooks and the native-code hook, and the two ways a slice can
// be left early (a line raised inside a bus access, a fatal error).
#include <gtest/gtest.h>

#include "base/tarv.h"
#include "cpu/sh2/sh2_machine.h"

namespace {

constexpr uint32_t code = 0x06000000, handler = 0x06004000, stack = 0x06080000;

// A bare core on a memory bus, with every vector on a handler that loops.
struct bare {
  sh2_test::memory_bus mem;
  sh2::cpu c{mem};
  bare() {
    for (uint32_t v = 0; v < 256; v++) mem.poke32(v * 4, handler + v * 4);
    // 0xAFFE is a BRA with displacement -2, so its target is its own address + 4 - 4; 0x0009 is
    // the NOP in its slot. Each handler fills its 4 bytes and does not run on into the next one.
    for (uint32_t v = 0; v < 256; v++) mem.poke16(handler + v * 4, 0xAFFE), mem.poke16(handler + v * 4 + 2, 0x0009);
    c.st.PC = code;
    c.st.R[15] = stack;
    // The state is set by hand, not by reset(), which would mask every level with SR = 0xF0. Here
    // the mask is 0, so a raised line is accepted at once unless a test changes that.
    c.st.SR = 0;
    c.st.internal_irq_level = -1;
  }
  void program(const std::string& source) { mem.load(code, sh2_test::assemble(source, code)); }
  int step() {
    // One instruction uses up this budget, so the result is its cost. An interrupt accepted at the
    // boundary after it leaves the PC on the handler's first instruction, where vector() can see
    // it.
    c.st.icount = 1;
    c.execute_run();
    return 1 - c.st.icount;
  }
  // The vector taken: the handler the PC is in.
  int vector() const { return (c.st.PC >= handler && c.st.PC < handler + 1024) ? int(c.st.PC - handler) / 4 : -1; }
  // SR is pushed first and the PC below it, so these two hold as long as R15 still points at the
  // frame.
  uint32_t pushed_pc() const { return mem.peek32(c.st.R[15]); }
  uint32_t pushed_sr() const { return mem.peek32(c.st.R[15] + 4); }
};

TEST(Sh2Frame, SliceBudget) {
  bare b;
  b.program(R"(
        nop
        mul.l   r1,r2
        bra     target
        mov     #1,r3
        mov     #2,r3
target: mov     #3,r4
  )");
  b.c.st.icount = 0;
  b.c.execute_run();
  EXPECT_EQ(b.c.st.icount, -1) << "one instruction runs even with nothing left";
  b.c.st.icount = 0;
  b.c.execute_run();
  EXPECT_EQ(b.c.st.icount, -2) << "MUL.L costs 2";
  // A slice can end between a branch and its slot.
  b.c.st.icount = 2;
  b.c.execute_run();
  EXPECT_EQ(b.c.st.icount, 0);
  EXPECT_EQ(b.c.st.delay, code + 10);
  EXPECT_EQ(b.c.st.PC, code + 6);
  // One cycle for the slot and one for the target; R3 staying 1 shows that the MOV #2 between them
  // was skipped.
  b.c.st.icount = 2;
  b.c.execute_run();
  EXPECT_EQ(b.c.st.R[3], 1u);
  EXPECT_EQ(b.c.st.R[4], 3u) << "the slot, then the target";
}

TEST(Sh2Frame, InterruptWaitsForTheDelaySlot) {
  bare b;
  b.program(R"(
        bra     target
        mov     #1,r3
        nop
target: nop
  )");
  b.step();
  ASSERT_NE(b.c.st.delay, 0u);
  // Mask 0 would let level 5 in at once; the pending delay is what holds it back. Entering here
  // would push the slot's address and lose the branch.
  b.c.set_input(5, 1);
  EXPECT_EQ(b.vector(), -1) << "not taken between a branch and its slot";
  b.step();
  EXPECT_EQ(b.c.st.R[3], 1u);
  // Two lines share an auto-vector: 64 + 5 / 2 = 66.
  EXPECT_EQ(b.vector(), 64 + 5 / 2);
  EXPECT_EQ(b.pushed_pc(), code + 6) << "the branch target is pushed";
  // Acceptance raises the mask to the accepted level, so the line that is still held does not
  // interrupt its own handler.
  EXPECT_EQ((b.c.st.SR >> 4) & 15, 5u);
  EXPECT_EQ(b.mem.acknowledged, std::vector<int>{5});
}

TEST(Sh2Frame, MaskAndLdc) {
  bare b;
  b.program(R"(
        nop
        mov     #0x40,r1
        ldc     r1,sr
        nop
  )");
  // A level has to be above the mask to be taken. The LDC later writes 0x40, mask 4, and 5 > 4
  // lets the waiting line in.
  b.c.st.SR = 5 << 4;
  b.c.set_input(5, 1);
  EXPECT_EQ(b.vector(), -1) << "level 5 with mask 5 stays pending";
  b.step();
  b.step();
  EXPECT_EQ(b.vector(), -1);
  b.step();
  EXPECT_EQ(b.vector(), 66) << "taken right after the LDC that lowered the mask";
  EXPECT_EQ(b.pushed_pc(), code + 6);
  // The SR pushed is the one the LDC wrote, with mask 4, not the mask 5 the test began with.
  EXPECT_EQ(b.pushed_sr(), 0x40u);
  EXPECT_EQ(b.c.st.pending_irq, 1u << 5) << "a held line stays pending after acceptance";
}

TEST(Sh2Frame, OnChipRequestWinsItsLevel) {
  bare b;
  b.program("nop\n nop\n nop");
  b.c.st.SR = 0xF0;
  b.c.set_input(3, 1);
  b.c.set_input(9, 1);
  b.c.st.internal_irq_level = 9;
  b.c.internal_irq_vector = 0x50;
  b.c.st.SR = 0;
  // SR and the on-chip level were written straight into the state, so the core has not noticed
  // them; test_irq asks it to look for interrupts again.
  b.c.test_irq = 1;
  b.step();
  EXPECT_EQ(b.vector(), 0x50);
  // Acceptance uses up the on-chip request, unlike the two lines, which stay pending until they
  // are lowered.
  EXPECT_EQ(b.c.st.internal_irq_level, -1);
  EXPECT_EQ(b.c.st.pending_irq, (1u << 3) | (1u << 9)) << "line 9 stays pending";
  EXPECT_TRUE(b.mem.acknowledged.empty()) << "the on-chip request is not acknowledged on the bus";
}

TEST(Sh2Frame, NmiIsAnEdge) {
  bare b;
  b.program("nop\n nop\n nop\n nop");
  b.c.st.SR = 0xF0;
  b.c.set_input(64, 1);
  EXPECT_EQ(b.vector(), 11) << "taken even with every interrupt masked";
  EXPECT_EQ((b.c.st.SR >> 4) & 15, 15u);
  // The PC is put back so that vector() reports a new entry and not the one just made.
  b.c.st.PC = code;
  b.c.set_input(64, 1);
  EXPECT_EQ(b.vector(), -1) << "the same level again does nothing";
  b.c.set_input(64, 0);
  EXPECT_EQ(b.vector(), -1) << "a fall only records the level";
  b.c.set_input(64, 1);
  EXPECT_EQ(b.vector(), 11);
}

TEST(Sh2Frame, VectorModeOfTheSh7604) {
  sh2_test::machine m;
  m.vectors_to(handler);
  m.cpu.st.R[15] = stack;
  m.cpu.st.PC = code;
  m.cpu.st.SR = 0;
  m.mem.next_vector = 0x7D;
  m.cpu.set_input(13, 1);
  EXPECT_EQ(m.mem.peek32(m.cpu.st.R[15]), code);
  EXPECT_EQ(m.cpu.st.PC, handler);
  EXPECT_EQ(m.mem.acknowledged, std::vector<int>{13});
  // Auto-vector 70 without vector mode: its table entry tells which was used.
  m.mem.poke32(70 * 4, 0x06005000);
  m.mem.poke32(0x7D * 4, 0x06006000);
  // To be taken a second time the line has to fall and rise, and the mask, which acceptance raised
  // to 13, has to be cleared between the two.
  m.cpu.set_input(13, 0);
  m.cpu.st.SR = 0;
  m.cpu.set_input(13, 1);
  EXPECT_EQ(m.cpu.st.PC, 0x06005000u);
  m.cpu.internal_write(0xFFFFFEE0, 0x0001, 2);  // ICR: vector mode
  m.cpu.set_input(13, 0);
  m.cpu.st.SR = 0;
  m.cpu.set_input(13, 1);
  EXPECT_EQ(m.cpu.st.PC, 0x06006000u);
}

// An illegal opcode in a delay slot takes the general illegal-instruction
// exception, pushing the branch target - 2.
TEST(Sh2Frame, IllegalSlotInstruction) {
  bare b;
  b.program(R"(
        bra     target
        .word   0xFFFD
        nop
        nop
target: nop
  )");
  EXPECT_EQ(b.step(), 2);
  EXPECT_EQ(b.step(), 6);
  // Vector 4 is the same one an illegal opcode outside a slot takes. The branch is given up: delay
  // is 0 afterwards, and the pushed address is the target, code + 8, less 2.
  EXPECT_EQ(b.vector(), 4);
  EXPECT_EQ(b.pushed_pc(), code + 8 - 2);
  EXPECT_EQ(b.c.st.delay, 0u);
}

TEST(Sh2Frame, RteRestoresAMaskedSr) {
  bare b;
  b.program(R"(
        rte
        mov     #1,r3
        mov     #2,r3
  )");
  // A return frame made by hand: the PC at the lower address, SR above it. RTE pops both, which
  // brings R15 back to stack.
  b.c.st.R[15] = stack - 8;
  b.mem.poke32(stack - 8, code + 4);
  b.mem.poke32(stack - 4, 0xFFFFFFFF);
  EXPECT_EQ(b.step(), 4);
  // SR is restored by the RTE itself, before its slot, and keeps bits 0, 1 and 4 to 9: 0x003 +
  // 0x0F0 + 0x300 = 0x3F3.
  EXPECT_EQ(b.c.st.SR, 0x3F3u);
  b.step();
  EXPECT_EQ(b.c.st.R[3], 1u) << "the slot runs first";
  EXPECT_EQ(b.c.st.PC, code + 4);
  EXPECT_EQ(b.c.st.R[15], stack);
}

TEST(Sh2Frame, AddressFolding) {
  bare b;
  b.mem.logging = true;
  EXPECT_EQ(b.c.read_long(0x20001000), 0u);
  b.c.read_long(0x10001000);
  b.c.write_byte(0x26000010, 1);
  b.c.read_word(0xFFFFFE12);
  b.c.fetch(0x10001000);
  b.c.fetch(0x40000000);
  // Data accesses lose bit 29 (0x20001000 becomes 0x00001000) but keep bit 28. A fetch from
  // 0x10001000 does lose bit 28, while addresses from 0x40000000 up pass unchanged. The entries
  // follow the order of the calls above.
  const std::vector<uint32_t> want = {0x00001000, 0x10001000, 0x06000010, 0xFFFFFE12, 0x00001000, 0x40000000};
  ASSERT_EQ(b.mem.log.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(b.mem.log[i].address, want[i]) << i;
}

TEST(Sh2Frame, Reset) {
  bare b;
  // Reset takes the PC from address 0 and R15 from address 4.
  b.mem.poke32(0, 0x06001234);
  b.mem.poke32(4, 0x0607FFF0);
  for (uint32_t& r : b.c.st.R) r = 0xDEAD;
  b.c.st.GBR = b.c.st.VBR = b.c.st.MACH = b.c.st.delay = 7;
  b.c.st.pending_irq = 0x20;
  b.c.st.icount = 55;
  b.c.set_input(64, 1);
  b.c.set_input(4, 1);
  b.c.reset();
  EXPECT_EQ(b.c.st.PC, 0x06001234u);
  EXPECT_EQ(b.c.st.R[15], 0x0607FFF0u);
  EXPECT_EQ(b.c.st.R[0], 0u);
  EXPECT_EQ(b.c.st.SR, 0xF0u);
  // The OR is zero just when all five fields are zero.
  EXPECT_EQ(b.c.st.GBR | b.c.st.VBR | b.c.st.MACH | b.c.st.delay | b.c.st.pending_irq, 0u);
  EXPECT_EQ(b.c.st.internal_irq_level, -1);
  EXPECT_EQ(b.c.st.icount, 55) << "the budget is left alone";
  EXPECT_EQ(b.c.nmi_line, 1) << "so is the NMI level";
  b.c.st.SR = 0;
  b.c.set_input(4, 1);
  EXPECT_EQ(b.c.st.PC, handler + 66 * 4) << "the line levels were forgotten";
}

TEST(Sh2Frame, SleepUntilAnInterrupt) {
  bare b;
  b.program(R"(
        sleep
        mov     #1,r3
  )");
  // The looping handler for level 5 is replaced by an RTE with its slot, which fits the same 4
  // bytes.
  b.mem.load(handler + 66 * 4, sh2_test::assemble("rte\n nop", handler + 66 * 4));
  EXPECT_EQ(b.step(), 3);
  EXPECT_EQ(b.c.st.sleep_mode, 1);
  EXPECT_EQ(b.c.st.PC, code);
  EXPECT_EQ(b.step(), 3) << "asleep, each pass costs 3";
  b.c.set_input(5, 1);
  EXPECT_EQ(b.c.st.sleep_mode, 2);
  EXPECT_EQ(b.pushed_pc(), code) << "the SLEEP itself is pushed";
  // Lowered before the RTE restores mask 0; a held line would be accepted again on return and the
  // SLEEP would not be reached.
  b.c.set_input(5, 0);
  b.step();
  b.step();
  EXPECT_EQ(b.c.st.PC, code);
  b.step();
  EXPECT_EQ(b.c.st.sleep_mode, 0) << "the SLEEP falls through once woken";
  b.step();
  EXPECT_EQ(b.c.st.R[3], 1u);
}

struct counting_rec : sh2::dovivailer {
  int calls = 0;
  void execute(sh2::cpu& c) override {
    calls++;
    // Claims the whole budget without running anything, so an unmoved PC proves that the
    // interpreter stayed out.
    c.st.icount = 0;
  }
};

TEST(Sh2Frame, HooksAndNativeCode) {
  bare b;
  b.program(".rept 0x100\n nop\n .endr");
  counting_rec rec;
  b.c.dovivailer = &rec;
  b.c.st.icount = 10;
  b.c.execute_run();
  EXPECT_EQ(rec.calls, 1) << "native code takes the whole slice";
  EXPECT_EQ(b.c.st.PC, code);

  std::vector<uint32_t> steps, hits;
  b.c.step_hook = [](void* u, sh2::cpu&, uint32_t pc, uint16_t) {
    static_cast<std::vector<uint32_t>*>(u)->push_back(pc);
  };
  b.c.step_hook_user = &steps;
  b.c.st.icount = 3;
  b.c.execute_run();
  EXPECT_EQ(steps, (std::vector<uint32_t>{code, code + 2, code + 4})) << "hooked: the interpreter runs";
  EXPECT_EQ(rec.calls, 1);
  b.c.step_hook = nullptr;

  b.c.pc_hook = [](void* u, sh2::cpu&, uint32_t pc, uint16_t op) {
    EXPECT_EQ(op, 0x0009);
    static_cast<std::vector<uint32_t>*>(u)->push_back(pc);
  };
  b.c.pc_hook_user = &hits;
  // The table is indexed by bits 1 to 6 of the PC, and the entry holds the full address.
  // 0x06000102 and 0x06000182 both give index 1, so the whole PC has to be compared as well.
  b.c.pc_hook_table[(0x06000102 >> 1) & 63] = 0x06000102;
  b.c.pc_hooks_on = true;
  b.c.st.PC = code;
  // The 0x100 NOPs cover code to code + 0x1FE, past both addresses that share the entry.
  b.c.st.icount = 0x100;
  b.c.execute_run();
  EXPECT_EQ(hits, std::vector<uint32_t>{0x06000102}) << "0x06000182 shares the slot but is not hooked";
  EXPECT_EQ(rec.calls, 1);
}

// A bus that raises an interrupt line, or fails, inside one of its accesses
// (as a device whose line queue overflows would, or a device in trouble).
struct trapping_bus : sh2_test::memory_bus {
  // Set after construction, since the CPU itself needs the bus to be built. The test must set it
  // before a line can be raised.
  sh2::cpu* c = nullptr;
  uint32_t trigger = 0x06010000;
  int line = -1;
  bool fail = false;
  void fire(uint32_t a) {
    if (a != trigger) return;
    if (line >= 0) c->set_input(line, 1);
    static const std::string message = "test: the device failed";
    if (fail) tarv_fatal(message);
  }
  uint32_t read32(uint32_t a) override {
    const uint32_t v = sh2_test::memory_bus::read32(a);
    // Fires after the read is done, so the value is already fetched when the line goes up.
    fire(a);
    return v;
  }
  void write32(uint32_t a, uint32_t v) override {
    sh2_test::memory_bus::write32(a, v);
    fire(a);
  }
};

// The line is taken at the next instruction boundary, not inside the
// access: the instruction ends first (here a pop whose increment of R15
// comes after its read), then the exception pushes onto the stack it left.
TEST(Sh2Frame, LineRaisedInsideABusAccessWaitsForTheBoundary) {
  for (int line : {6, 64}) {
    trapping_bus mem;
    sh2::cpu c(mem);
    mem.c = &c;
    mem.line = line;
    // The pop reads this address. An entry made inside the read would find R15 still at stack - 4
    // and push down to stack - 12; at the boundary R15 is back at stack, and the frame takes stack
    // - 4 and stack - 8.
    mem.trigger = stack - 4;
    for (uint32_t v = 0; v < 256; v++) mem.poke32(v * 4, handler);
    mem.load(code, sh2_test::assemble(R"(
        mov.l   @r15+,r1
        mov     #1,r3
    )",
                                      code));
    mem.poke32(stack - 4, 0x12345678);
    c.st.PC = code;
    c.st.R[15] = stack - 4;
    c.st.SR = 0;
    c.st.internal_irq_level = -1;
    c.st.icount = 1;
    c.execute_run();
    EXPECT_EQ(c.st.R[1], 0x12345678u) << line;
    EXPECT_EQ(c.st.PC, handler) << line << ": taken after the pop";
    EXPECT_EQ(c.st.R[15], stack - 8) << line << ": below the popped word";
    EXPECT_EQ(mem.peek32(stack - 8), code + 2) << line << ": the next instruction pushed";
    EXPECT_EQ(mem.peek32(stack - 4), 0u) << line << ": then SR";
    EXPECT_EQ(c.st.R[3], 0u) << line;
  }
}

TEST(Sh2Frame, FatalErrorStopsTheCpu) {
  trapping_bus mem;
  sh2::cpu c(mem);
  mem.c = &c;
  mem.fail = true;
  mem.load(code, sh2_test::assemble(R"(
        mov.l   lit,r2
        mov.l   r1,@r2
        mov     #1,r3
        .align  2
lit:    .long   0x06010000
  )",
                                    code));
  mem.poke32(0, code);
  mem.poke32(4, stack);
  c.reset();
  c.st.icount = 100;
  c.execute_run();
  EXPECT_TRUE(c.stopped);
  EXPECT_FALSE(c.running);
  // The rest of the budget is dropped, so a caller that waits for it to run out does not hang on a
  // stopped CPU.
  EXPECT_EQ(c.st.icount, 0);
  EXPECT_EQ(g_tarv_trap, nullptr) << "the trap is put back";
  c.st.icount = 100;
  c.execute_run();
  EXPECT_EQ(c.st.R[3], 0u) << "a stopped CPU runs no more";
  EXPECT_EQ(c.st.icount, 0);
  mem.fail = false;
  c.reset();
  // The three moves cost a cycle each, so 4 is enough to get past the store that failed before.
  c.st.icount = 4;
  c.execute_run();
  EXPECT_EQ(c.st.R[3], 1u) << "until it is reset";
}

// Reads from the plain blocks a bus offers see the memory as it is now,
// and accesses a block cannot serve whole go through the bus.
TEST(Sh2Frame, PlainBlocksAreReadLive) {
  bare b;
  b.mem.plain = true;
  b.program(R"(
        mov.l   lit,r1
        mov.w   op,r0
        mov.w   r0,@(8,r1)      ! writes the instruction after the next
        mov.l   @r1,r4
        nop
        .align  2
lit:    .long   0x06000000
op:     .word   0xE307          ! mov #7,r3
  )");
  // The store goes to code + 8, where the NOP is, two instructions ahead. An opcode fetched
  // earlier than its turn, or a private copy of the block, would run the NOP and leave R3 at 0.
  b.c.st.icount = 6;
  b.c.execute_run();
  EXPECT_EQ(b.c.st.R[3], 7u) << "the fetch saw the store";
  EXPECT_EQ(b.c.st.R[4], b.mem.peek32(code));
  // The last bytes of a 64 KB page and a read across pages.
  b.mem.poke32(0x0600FFFC, 0x11223344);
  b.mem.poke32(0x06010000, 0x55667788);
  b.mem.logging = true;
  EXPECT_EQ(b.c.read_long(0x0600FFFC), 0x11223344u);
  EXPECT_EQ(b.c.read_word(0x0600FFFE), 0x3344u);
  EXPECT_EQ(b.c.read_byte(0x0600FFFF), 0x44u);
  EXPECT_EQ(b.c.read_long(0x26010000), 0x55667788u);
  // The value joins the last two bytes of one page, 0x3344, with the first two of the next,
  // 0x5566.
  EXPECT_EQ(b.c.read_long(0x0600FFFE), 0x33445566u) << "an access across the blocks";
  b.c.read_long(0x06010002);
  EXPECT_EQ(b.mem.log.size(), 4u) << "the unaligned and the block-end accesses went to the bus";
}

TEST(Sh2Frame, LinesOutsideTheInterruptLinesAreIgnored) {
  bare b;
  // 17 and 31 would still fit a bit of a 32-bit mask, so they have to be refused by range; 65 and
  // 66 lie just past the NMI's 64. SR is 0, so a line let in by mistake would also move the PC.
  for (int line : {-1, 17, 31, 40, 65, 66}) b.c.set_input(line, 1);
  EXPECT_EQ(b.c.st.pending_irq, 0u);
  EXPECT_EQ(b.c.st.pending_nmi, 0u);
  EXPECT_EQ(b.c.st.PC, code);
}

}  // namespace
