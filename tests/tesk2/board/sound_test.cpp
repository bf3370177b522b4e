// The sound side: the 68000's bus map with its wait states and interrupt
// acknowledge, the chip's host record, the sound reset and take_audio.
#include <gtest/gtest.h>

#include <cmath>

#include "board_fixture.h"

using namespace board_test;

namespace {

constexpr unsigned __int128 SECOND = 1000000000000000000ull;

std::unique_ptr<tesk2a> sound_board() {
  romset::result s = make_set(idle_program());
  s.regions[5].assign(romset::region_size(5), 0);
  s.regions[6].assign(romset::region_size(6), 0);
  for (size_t i = 0; i < s.regions[5].size(); ++i) s.regions[5][i] = uint8_t(i * 3 + 1);
  for (size_t i = 0; i < s.regions[6].size(); ++i) s.regions[6][i] = uint8_t(i * 5 + 2);
  auto b = std::make_unique<tesk2a>(std::move(s), false);
  b->power_on();
  return b;
}

// Gives the sound CPU a running slice of `left` cycles after `before` cycles.
void slice(tesk2a& b, uint64_t before, int32_t given, int32_t left) {
  cpu_device& c = *b.m68k;
  c.cycles_before_slice = before;
  c.slice_cycles = given;
  *c.icount_ref = left;
  c.bus_retry = 0;
  c.bus_wait_token = nullptr;
}

TEST(SoundSide, ResetBuildsTheSideAndCopiesTheVectors) {
  auto b = sound_board();
  ASSERT_TRUE(b->zavo && b->snd_bus_ && b->m68k);
  ASSERT_EQ(b->sound_ram.size(), 0x40000u);
  EXPECT_EQ(b->sound_ram[0], 0x0104) << "big-endian ROM words";
  EXPECT_EQ(b->sound_ram[7], uint16_t((43 << 8) | 46));
  EXPECT_EQ(b->sound_ram[8], 0);
  b->sound_ram[0x100] = 0xBEEF;
  b->sound_ram[0] = 0;
  b->zavo->write(0x400 / 2, 0x000F, 0xFFFF);
  b->reset();
  EXPECT_EQ(b->sound_ram[0x100], 0xBEEF) << "the RAM survives a reset";
  EXPECT_EQ(b->sound_ram[0], 0x0104) << "only its first 16 bytes are reloaded";
  EXPECT_EQ(b->zavo->master_level(), 0.0f) << "a new chip";
  EXPECT_TRUE(b->timers[tesk2a::T_SOUND_UPDATE].enabled);
  EXPECT_EQ(b->timers[tesk2a::T_SOUND_UPDATE].period, SECOND / 50);
}

TEST(SoundSide, BusMap) {
  auto b = sound_board();
  auto& bus = *b->snd_bus_;
  slice(*b, 0, 1000, 1000);
  bus.write(0x001234, 0xA1B2, 0xFFFF);
  EXPECT_EQ(b->sound_ram[0x1234 / 2], 0xA1B2);
  bus.write(0x001234, 0x00CC, 0x00FF);  // the odd byte only
  EXPECT_EQ(bus.read(0, 0x001234, 0xFFFF), 0xA1CC);
  bus.write(0x07FFFE, 0x1111, 0xFFFF);
  EXPECT_EQ(b->sound_ram[0x3FFFF], 0x1111);
  EXPECT_EQ(bus.read(1, 0x600000, 0xFFFF), 0x0104) << "audiocpu ROM, big-endian";
  EXPECT_EQ(bus.read(0, 0x67FFFE, 0xFFFF), bus.read_direct(0x67FFFE));
  EXPECT_EQ(bus.read(0, 0x680000, 0xFFFF), 0) << "past the audiocpu ROM";
  EXPECT_EQ(bus.read(0, 0x800002, 0xFFFF), uint16_t((12 << 8) | 17)) << "samples ROM";
  EXPECT_EQ(bus.read(0, 0xFFFFFE, 0xFFFF), uint16_t(((0x7FFFFE * 5 + 2) & 0xFF) << 8 | ((0x7FFFFF * 5 + 2) & 0xFF)));
  EXPECT_EQ(bus.read(0, 0x200000, 0xFFFF), 0);
  const uint16_t rom_before = bus.read_direct(0x600010), samples_before = bus.read_direct(0x800010);
  bus.write(0x600010, 0xFFFF, 0xFFFF);
  bus.write(0x800010, 0xFFFF, 0xFFFF);
  EXPECT_EQ(bus.read_direct(0x600010), rom_before);
  EXPECT_EQ(bus.read_direct(0x800010), samples_before);
  // The chip: register index (address - 0x100000) / 2. Master volume at 0x400.
  bus.write(0x100400, 0x000F, 0xFFFF);
  EXPECT_FLOAT_EQ(b->zavo->master_level(), 1.0f);
  EXPECT_EQ(*b->m68k->icount_ref, 1000 - 5) << "one wait cycle per RAM or chip access, none elsewhere";
}

TEST(SoundSide, WaitCycleDefersAnAccessThatDoesNotFitAndDoesNotChargeItAgain) {
  auto b = sound_board();
  auto& bus = *b->snd_bus_;
  b->sound_ram[0x10] = 0x7777;
  slice(*b, 0, 10, 1);
  EXPECT_EQ(bus.read(0, 0x20, 0xFFFF), 0);
  EXPECT_EQ(b->m68k->bus_retry, 1);
  EXPECT_LE(*b->m68k->icount_ref, 0);
  EXPECT_EQ(b->m68k->bus_wait_token, &bus.ram_marker);
  // The next slice repeats it: answered at once, no cycle taken.
  b->m68k->bus_retry = 0;
  b->m68k->slice_cycles = 50;
  *b->m68k->icount_ref = 50;
  EXPECT_EQ(bus.read(0, 0x20, 0xFFFF), 0x7777);
  EXPECT_EQ(*b->m68k->icount_ref, 50);
  EXPECT_EQ(b->m68k->bus_wait_token, nullptr);
  // A deferred write changes nothing until it is repeated.
  slice(*b, 0, 10, 1);
  bus.write(0x20, 0x1234, 0xFFFF);
  EXPECT_EQ(b->sound_ram[0x10], 0x7777);
  *b->m68k->icount_ref = 5;
  bus.write(0x20, 0x1234, 0xFFFF);
  EXPECT_EQ(b->sound_ram[0x10], 0x1234);
  EXPECT_EQ(*b->m68k->icount_ref, 5);
  // The chip has its own marker: a deferred RAM access does not excuse it.
  slice(*b, 0, 10, 1);
  bus.read(0, 0x20, 0xFFFF);
  *b->m68k->icount_ref = 5;
  bus.read(0, 0x100400, 0xFFFF);
  EXPECT_EQ(*b->m68k->icount_ref, 4);
}

TEST(SoundSide, InterruptAcknowledgeWaitsForTheEClock) {
  struct row {
    uint64_t cycle;
    int32_t left;
    bool answered;
    int32_t left_after;
  };
  const row rows[] = {
      {36, 100, true, 100 - 5},   // edge at 40: wait 4, plus 1
      {37, 100, true, 100 - 14},  // edge at 50
      {40, 100, true, 100 - 11},  // edge at 50: the first multiple of 10 from 44
      {36, 4, false, 0},          // not more cycles left than the wait
      {36, 5, true, 0},
  };
  for (const auto& r : rows) {
    auto b = sound_board();
    auto& bus = *b->snd_bus_;
    b->snd_bus_->next_edge = 0;
    slice(*b, r.cycle - 10, 10 + r.left, r.left);  // run so far: r.cycle
    const uint16_t v = bus.read(2, 0xFFFFF0 | (5 << 1), 0xFFFF);
    if (r.answered) {
      EXPECT_EQ(v, 24 + 5) << r.cycle;
      EXPECT_EQ(b->m68k->bus_retry, 0);
    } else {
      EXPECT_EQ(v, 0);
      EXPECT_EQ(b->m68k->bus_retry, 1);
    }
    EXPECT_EQ(*b->m68k->icount_ref, r.left_after) << r.cycle;
  }
  auto b = sound_board();
  slice(*b, 30, 110, 100);
  b->snd_bus_->read(2, 0xFFFFF2, 0xFFFF);
  EXPECT_EQ(b->snd_bus_->next_edge, 50u);
  EXPECT_EQ(*b->m68k->icount_ref, 100 - 11);
  // A kept edge still ahead is used as it is.
  slice(*b, 30, 110 + 2, 100);  // cycle 42
  b->snd_bus_->read(2, 0xFFFFF2, 0xFFFF);
  EXPECT_EQ(*b->m68k->icount_ref, 100 - 9);
}

TEST(SoundSide, VoiceGroupIsChosenAtTheDriversVoiceStart) {
  auto b = sound_board();
  auto& bus = *b->snd_bus_;
  m68000_device& c = *b->m68k_core;
  struct row {
    uint32_t pc, a0;
    uint8_t flag_byte, d2;
    uint32_t address;
    int group;
  };
  const row rows[] = {
      {0x600A96, 0x4010, 1, 0x00, 0x100000 + 32 * 3, 1},  // effects channel
      {0x600A96, 0x4011, 1, 0x00, 0x100000 + 32 * 3, 1},  // A0 bit 0 ignored
      {0x600A96, 0x4010, 0, 0x00, 0x100000 + 32 * 3, 0},  // no flag: music
      {0x600A96, 0x3FF0, 1, 0x00, 0x100000 + 32 * 3, 0},  // outside the channel records
      {0x600A96, 0x40E0, 1, 0x28, 0x100000 + 32 * 3, 0},  // the excluded channel and sound
      {0x600A96, 0x40E0, 1, 0x30, 0x100000 + 32 * 3, 1},
      {0x600A98, 0x4010, 1, 0x00, 0x100000 + 32 * 3, -1},      // elsewhere: untouched
      {0x600A96, 0x4010, 1, 0x00, 0x100000 + 32 * 3 + 2, -1},  // not the slot's first word
  };
  for (const auto& r : rows) {
    b->zavo->set_next_group(3, 7);
    slice(*b, 0, 100, 100);
    c.curpc = r.pc;
    c.regs[8] = r.a0;
    c.regs[2] = 0xFFFFFF00u | r.d2;
    b->sound_ram[(r.a0 & ~1u) >> 1] = uint16_t(0xAB00 | r.flag_byte);
    bus.write(r.address, 0, 0xFFFF);
    EXPECT_EQ(int(b->zavo->next_group(3)), r.group < 0 ? 7 : r.group) << std::hex << r.a0 << " " << r.pc;
  }
}

TEST(SoundSide, ChipHostRecordDrivesTheScheduler) {
  auto b = sound_board();
  zavo_device::host h = b->sound_host();
  h.interrupt(2, 2);
  h.interrupt(2, 0);
  ASSERT_EQ(b->line_queues[9].size(), 2u);
  EXPECT_EQ(b->line_queues[9][0], 1) << "any non-zero state asserts";
  EXPECT_EQ(b->line_queues[9][1], 0);
  EXPECT_TRUE(b->timers[25 + 2].enabled);
  EXPECT_EQ(b->timers[25 + 2].expire, b->time());

  h.timer(1, 5000, 7000);
  EXPECT_TRUE(b->timers[13].enabled);
  EXPECT_EQ(b->timers[13].expire, b->time() + 5000);
  EXPECT_EQ(b->timers[13].period, 7000u);
  h.timer(1, 0, 7000);
  EXPECT_FALSE(b->timers[13].enabled);

  EXPECT_TRUE(h.at_time_zero());
  EXPECT_EQ(h.sample_count(), 0u);
  b->base_time = SECOND;
  EXPECT_FALSE(h.at_time_zero());
  EXPECT_EQ(h.sample_count(), 44100u);
  b->base_time = SECOND / 44100 * 3 + SECOND / 44100 / 2;  // three and a half samples (floored period)
  EXPECT_EQ(h.sample_count(), 3u);
  b->base_time = (unsigned __int128)1 << 100;  // exact in 128 bits
  EXPECT_EQ(h.sample_count(), uint64_t(((unsigned __int128)1 << 100) * 44100 / SECOND));

  const uint64_t zeros = b->serial_zero_levels;
  h.serial_tx(0);
  h.serial_tx(1);
  EXPECT_EQ(b->serial_zero_levels, zeros + 1);
}

TEST(SoundSide, TheScheduledChipTimersAndTheSoundCpuRun) {
  // A sound program of ORI.B #0,D0 from 0x600100 (the stack at 0x1000).
  romset::result s = make_set(idle_program());
  s.regions[5].assign(romset::region_size(5), 0);
  s.regions[5][2] = 0x10;  // SSP 0x00001000
  s.regions[5][5] = 0x60;  // PC 0x00600100
  s.regions[5][6] = 0x01;
  auto b = std::make_unique<tesk2a>(std::move(s), false);
  b->sound_on = true;
  b->power_on();
  b->zavo->write(0x400 / 2, 0x000F, 0xFFFF);
  b->run_frame();
  EXPECT_EQ(b->zavo->samples_made(), 0u) << "nothing asked the chip yet";
  b->run_frame();
  EXPECT_GT(b->cpus[tesk2a::CPU_68K].cycles, 400000u);
  EXPECT_GT(b->m68k_core->pc, 0x600100u);
  // Timer 17 at 20 ms brought the chip up to date and took its samples.
  EXPECT_NEAR(double(b->zavo->samples_made()), 882.0, 2.0);
  EXPECT_NEAR(double(b->samples.size()), 2.0 * 882, 4.0);
}

TEST(SoundSide, TakeAudio) {
  auto b = sound_board();
  b->zavo->write(0x400 / 2, 0x000F, 0xFFFF);  // chip level 1.0
  auto feed = [&](std::initializer_list<float> f) {
    b->zavo->sample_buffer().assign(f);
    b->take_audio();
  };
  // Sound off: nothing made, the pending samples are dropped all the same.
  b->raw_samples_on = true;
  feed({0.5f, -0.5f});
  EXPECT_TRUE(b->samples.empty());
  EXPECT_EQ(b->raw_samples.size(), 2u);
  EXPECT_TRUE(b->zavo->sample_buffer().empty());

  b->sound_on = true;
  feed({0.5f, -0.25f, 1.5f, -1.5f, 0.0f, 1.0f / 32768});
  EXPECT_EQ(b->samples, (std::vector<int16_t>{16384, -8192, 32767, -32768, 0, 1})) << "master 1.0: no limiting";
  EXPECT_FLOAT_EQ(b->limiter_gain, 1.0f);
  EXPECT_EQ(b->raw_samples.size(), 8u);

  b->samples.clear();
  b->master_volume = 0.99f;
  feed({1.0f / 0.99f, 0.5f});  // peak 1.0 after the master volume
  ASSERT_EQ(b->samples.size(), 2u);
  EXPECT_NEAR(b->samples[0], 29196, 1);
  EXPECT_NEAR(b->limiter_gain, 0.891f, 1e-6);
  // Quiet pairs let the gain come back by 1/4410 of the gap per pair.
  b->samples.clear();
  const float g0 = b->limiter_gain;
  feed({0.1f, 0.1f});
  EXPECT_EQ(b->limiter_gain, g0 + (1.0f - g0) * 0.00022675737f);
  // A chip level of 0 silences.
  b->samples.clear();
  b->master_volume = 1.0f;
  b->zavo->write(0x400 / 2, 0x0000, 0xFFFF);
  feed({0.9f, -0.9f});
  EXPECT_EQ(b->samples, (std::vector<int16_t>{0, 0}));
}

TEST(SoundSide, VolumesOutliveResets) {
  auto b = sound_board();
  b->set_volumes(0.5f, 0.25f);
  b->reset();
  EXPECT_FLOAT_EQ(b->group_gains[0], 0.5f);
  EXPECT_FLOAT_EQ(b->group_gains[1], 0.25f);
}

}  // namespace
