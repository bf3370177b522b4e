// The second board's sound chip: voices from the big-endian sound RAM, the
// board's noise, groups and gains, the common registers and the port.
#include <gtest/gtest.h>

#include <cmath>

#include "wkz_test/zavo_fixture.h"

namespace {

using wkz_test::zavo_fixture;

// A 16-bit sample looping forward at one sample per output sample, full
// attack at once, no decay, direct level 7 pan 0.
void steady_voice(zavo_fixture& f, int slot, uint32_t at, uint16_t key_word = 0x0820) {
  f.slot_w(slot, 1, uint16_t(at));
  f.slot_w(slot, 2, 0);
  f.slot_w(slot, 3, 16);
  f.slot_w(slot, 4, 0x001F);  // attack rate 31
  f.slot_w(slot, 5, 0x3C00);  // no key scaling
  f.slot_w(slot, 6, 0);
  f.slot_w(slot, 8, 0);        // one sample per output sample
  f.slot_w(slot, 11, 0xE000);  // direct level 7, pan 0
  f.slot_w(slot, 0, uint16_t(key_word | ((at >> 16) & 0xF)));
}

TEST(WkzZavo, PlaysBigEndianSoundRam) {
  zavo_fixture f;
  for (uint32_t i = 0; i < 32; i += 2) f.put16(0x1000 + i, 0x4000);
  steady_voice(f, 0, 0x1000);
  f.slot_w(0, 0, 0x1820);  // key execute
  ASSERT_EQ(f.key_ons, std::vector<int>{0});
  f.samples(4);
  ASSERT_GE(f.left.size(), 4u);
  // The first sample is still in attack (4092 / 4096), then full level.
  EXPECT_FLOAT_EQ(f.left[0], 16368.0f / 32768.0f);
  EXPECT_FLOAT_EQ(f.left[2], 0.5f);
  EXPECT_FLOAT_EQ(f.right[2], 0.5f);
  EXPECT_EQ(f.chip().slot(0).regs[0] & 0x1000, 0);  // key execute reads back 0
}

TEST(WkzZavo, NoiseIsTheBoardsRandomSource) {
  zavo_fixture f;
  // Direct-only noise: no envelope, no attenuation, so the output is the
  // noise value itself.
  f.slot_w(3, 3, 0xFFFF);
  f.slot_w(3, 6, 0x0100);
  f.slot_w(3, 11, 0xE000);
  f.slot_w(3, 0, 0x1880);  // key on, source 1, key execute
  zavo_fixture shadow(false);
  for (int i = 0; i < 256; ++i) shadow.next_random();  // the LFO tables' draws
  f.samples(3);
  ASSERT_GE(f.left.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const int16_t want = int16_t(uint16_t(shadow.next_random()));
    EXPECT_FLOAT_EQ(f.left[i], float(want) / 32768.0f) << i;
  }
}

TEST(WkzZavo, GroupsAndGains) {
  {
    // Group 1: its gain and the compressor that follows its level.
    zavo_fixture f;
    for (uint32_t i = 0; i < 32; i += 2) f.put16(0x2000 + i, 0x4000);
    int group_seen = -1;
    f.port.key_on_out = [&](int slot) { group_seen = f.port.slot_group(slot); };
    f.port.set_next_group(3, 1);
    steady_voice(f, 3, 0x2000);
    f.port.set_group_gain(1, 0.25f);
    f.slot_w(3, 0, 0x1820);
    EXPECT_EQ(group_seen, 1);  // already the new group during the key-on signal
    EXPECT_EQ(f.port.slot_group(35), 1);
    f.samples(400);
    EXPECT_FLOAT_EQ(f.left[0], 4092.0f / 32768.0f);  // attack sample, compressor still at 1
    EXPECT_LT(f.left[300], 0.12f);                   // held down by the compressor
    EXPECT_GT(f.left[300], 0.01f);
    f.port.set_group_gain(1, 1.0f);  // both at 1.0: the compressor starts afresh
    EXPECT_FLOAT_EQ(f.chip().mix.comp_gain, 1.0f);
    EXPECT_FLOAT_EQ(f.chip().mix.comp_level, 0.0f);
  }
  {
    // Group 0: its gain alone.
    zavo_fixture f;
    for (uint32_t i = 0; i < 32; i += 2) f.put16(0x2000 + i, 0x4000);
    steady_voice(f, 5, 0x2000);
    f.port.set_group_gain(0, 0.25f);
    f.slot_w(5, 0, 0x1820);
    EXPECT_EQ(f.port.slot_group(5), 0);
    f.samples(400);
    EXPECT_FLOAT_EQ(f.left[300], 0.125f);
  }
}

TEST(WkzZavo, ExternalInputsClearedOnlyUnderAReturningSlot) {
  zavo_fixture f;
  f.chip().dsp.exts[0] = 5;
  f.chip().dsp.exts[1] = 7;
  f.samples(2);
  EXPECT_EQ(f.chip().dsp.exts[0], 5);
  f.slot_w(16, 11, 0x0020);  // slot 16 returns DSP output 16's place: effect level 1
  f.samples(2);
  EXPECT_EQ(f.chip().dsp.exts[0], 0);
  EXPECT_EQ(f.chip().dsp.exts[1], 7);
}

TEST(WkzZavo, EighteenBitOutput) {
  zavo_fixture f;
  for (uint32_t i = 0; i < 32; i += 2) f.put16(0x1000 + i, 0x7FFF);
  steady_voice(f, 0, 0x1000);
  steady_voice(f, 1, 0x1000);
  f.slot_w(0, 0, 0x1820);
  f.w(0x400, 0x0100);
  f.samples(4);
  // Two full-scale voices sum past 18 bits: clamped to 0x1FFFF.
  EXPECT_FLOAT_EQ(f.left[3], float(0x1FFFF) / 131072.0f);
  f.w(0x400, 0);
  f.left.clear();
  f.samples(2);
  EXPECT_FLOAT_EQ(f.left.back(), 32767.0f / 32768.0f);
}

TEST(WkzZavo, TimersAndSoundCpuInterrupts) {
  zavo_fixture f;
  // Straight after start the three timers count as expired.
  f.w(0x422, 0);
  EXPECT_EQ(f.r(0x420), 0x1C0);
  f.w(0x424, 0x0040);  // timer A at level 5
  f.w(0x428, 0x0040);
  f.irqs.clear();
  f.w(0x41E, 0x0040);
  ASSERT_EQ(f.irqs.size(), 1u);
  EXPECT_EQ(f.irqs[0], std::make_pair(5u, 1));
  // The reset clears the pending bit, then sets it again: still expired.
  f.w(0x422, 0x0040);
  EXPECT_EQ(f.r(0x420) & 0x40, 0x40);
  // Armed with prescale 0, count 0: about 255 samples at 44,100 Hz.
  f.w(0x418, 0x0000);
  f.w(0x422, 0x01C0);
  EXPECT_EQ(f.r(0x420) & 0x40, 0);
  f.samples(254);
  EXPECT_EQ(f.r(0x420) & 0x40, 0);
  f.irqs.clear();
  f.samples(2);
  EXPECT_EQ(f.r(0x420) & 0x40, 0x40);
  EXPECT_EQ(f.r(0x418) & 0xFF, 0xFF);
  ASSERT_FALSE(f.irqs.empty());
  EXPECT_EQ(f.irqs.back(), std::make_pair(5u, 1));
  // Count 0xFF arms nothing.
  f.w(0x41A, 0x00FF);
  EXPECT_TRUE(f.chip().timer[1]->remaining().is_never());
  // A direct write of the pending word raises and clears nothing.
  f.irqs.clear();
  f.w(0x420, 0x0000);
  f.w(0x420, 0x0040);
  EXPECT_TRUE(f.irqs.empty());
}

TEST(WkzZavo, MainSideInterrupt) {
  zavo_fixture f;
  f.w(0x42A, 0x0060);
  EXPECT_EQ(f.main_irqs.back(), 0);
  f.w(0x42C, 0x0001);  // without bit 5 nothing changes
  EXPECT_EQ(f.r(0x42C), 0);
  f.w(0x42C, 0x0020);
  EXPECT_EQ(f.main_irqs.back(), 1);
  EXPECT_EQ(f.r(0x42C), 0x20);
  f.w(0x42E, 0x0020);
  EXPECT_EQ(f.main_irqs.back(), 0);
  // Timer A reaches the main side too.
  f.w(0x418, 0x00FE);  // one count
  f.samples(4);
  EXPECT_EQ(f.r(0x42C) & 0x40, 0x40);
  EXPECT_EQ(f.main_irqs.back(), 1);
  EXPECT_EQ(f.r(0x42A), 0x60);
}

TEST(WkzZavo, DmaIntoAndOutOfTheRegisters) {
  zavo_fixture f;
  // Memory to registers over 0x410-0x416 leaves the DMA words as they were;
  // the RAM word for 0x416 asks for a start, which does not nest.
  f.put16(0x3000, 0x1111);
  f.put16(0x3002, 0x2222);
  f.w(0x412, 0x3000);
  f.w(0x414, 0x0410);
  f.w(0x416, 0x1008);
  EXPECT_EQ(f.r(0x410), 0x1111);
  EXPECT_EQ(f.r(0x412), 0x3000);
  EXPECT_EQ(f.r(0x414), 0x0410);
  EXPECT_EQ(f.r(0x416), 0x0008);  // start bit cleared afterwards
  // A transfer that writes a start into 0x416 does not start another one
  // inside itself.
  f.put16(0x3006, 0x1002);
  f.w(0x412, 0x3006);
  f.w(0x414, 0x0416);
  f.w(0x416, 0x1002);
  EXPECT_EQ(f.r(0x416), 0x0002);
  // Into a slot: the key-on write has its effect.
  f.put16(0x3100, 0x1800);
  f.w(0x412, 0x3100);
  f.w(0x414, 0x0000);
  f.w(0x416, 0x1002);
  EXPECT_EQ(f.key_ons, std::vector<int>{0});
  // Registers to memory, with the end interrupt at the level of bit 4.
  f.w(0x424, 0x0010);
  f.w(0x426, 0x0010);
  f.w(0x41E, 0x0010);
  f.irqs.clear();
  f.w(0x412, 0x4000);
  f.w(0x414, 0x0600);  // the stack
  f.w(0x600, 0xABCD);
  f.w(0x602, 0x1234);
  f.w(0x416, 0x3004);
  EXPECT_EQ(f.get16(0x4000), 0xABCD);
  EXPECT_EQ(f.get16(0x4002), 0x1234);
  ASSERT_EQ(f.irqs.size(), 1u);
  EXPECT_EQ(f.irqs[0], std::make_pair(3u, 2));
  // Gate: zeros to memory, the register address stays.
  f.put16(0x5000, 0xFFFF);
  f.w(0x412, 0x5000);
  f.w(0x414, 0x0600);
  f.w(0x416, 0x7002);
  EXPECT_EQ(f.get16(0x5000), 0);
}

TEST(WkzZavo, MidiQueues) {
  zavo_fixture f;
  f.w(0x404, 0xAB00);
  f.w(0x420, 0x0008);
  EXPECT_EQ(f.r(0x404), 0xAB00);  // empty: the byte at the read index, pending cleared
  EXPECT_EQ(f.r(0x420) & 8, 0);
  f.w(0x406, 0x41);
  f.w(0x406, 0x42);
  EXPECT_EQ(f.chip().midi_out_w, 2);
  ASSERT_EQ(f.port.messages.size(), 1u);  // logged once, when the queue was empty
  EXPECT_EQ(f.port.messages[0], "ZAVO MIDI out");
}

TEST(WkzZavo, PortBatchesAndMasks) {
  zavo_fixture f;
  f.samples(10);
  const size_t n = f.left.size();
  EXPECT_EQ(f.port.samples_made(), n);
  f.port.update_stream();  // nothing more is due
  EXPECT_EQ(f.left.size(), n);
  f.w(0x600, 0x1234);
  f.w(0x600, 0xABCD, 0x00FF);
  EXPECT_EQ(f.r(0x600), 0x12CD);
  // A board reset leaves a playing slot playing.
  for (uint32_t i = 0; i < 32; i += 2) f.put16(0x1000 + i, 0x4000);
  steady_voice(f, 2, 0x1000);
  f.slot_w(2, 0, 0x1820);
  f.port.device_reset();
  EXPECT_TRUE(f.chip().slot(2).active);
}

TEST(WkzZavo, DspAreasInTheMap) {
  zavo_fixture f;
  f.w(0x780, 0x0123);
  EXPECT_EQ(f.r(0x7C0), 0x0123);  // the second range is the same words
  f.w(0x7C2, 0x0456);
  EXPECT_EQ(f.r(0x782), 0x0456);
  f.chip().dsp.temp[1] = 0x00ABCDEF;
  EXPECT_EQ(f.r(0xC04), 0x00AB);
  EXPECT_EQ(f.r(0xC06), 0xCDEF);
  f.w(0xC04, 0x1111);  // read-only
  EXPECT_EQ(f.chip().dsp.temp[1], 0x00ABCDEF);
  EXPECT_EQ(f.r(0x500), 0);
  EXPECT_EQ(f.r(0xF00), 0);
}

}  // namespace
