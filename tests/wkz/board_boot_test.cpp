// The board with the made-up BIOS and game: boot, interrupts, the sound
// side, frame packets and the NVRAM.
#include <gtest/gtest.h>

#include <cmath>

#include "wkz/arcade.h"
#include "wkz_test/synthetic_board.h"

namespace {

using namespace wkz_test;

struct booted {
  std::unique_ptr<wkz::board> b = make_board();
  std::vector<float> left, right;
  booted(const std::vector<uint8_t>& nvram = {}) {
    b->zavo.sound_out = [this](int n, const float* l, const float* r) {
      left.insert(left.end(), l, l + n);
      right.insert(right.end(), r, r + n);
    };
    b->v1.recording = true;
    b->start();
    if (!nvram.empty()) {
      EXPECT_TRUE(b->load_nvram(nvram));
    }
    b->reset();
  }
};

TEST(WkzBoard, BootsTheMadeUpSet) {
  booted m;
  wkz::board& b = *m.b;
  run_frames(b, 30);
  EXPECT_EQ(wram_h32(b, wkzset::game_mark), wkzset::game_mark_value);
  // The game loops; its vertical-blank interrupt counts frames.
  EXPECT_GT(wram_h32(b, wkzset::game_passes), 1000u);
  const uint32_t frames = wram_h32(b, wkzset::master_frames);
  EXPECT_GT(frames, 10u);
  EXPECT_LE(frames, 30u);
  run_frames(b, 5);
  EXPECT_EQ(wram_h32(b, wkzset::master_frames), frames + 5);
  // The slave runs with its line and frame interrupts.
  EXPECT_GT(wram_h32(b, wkzset::slave_passes), 1000u);
  const uint32_t lines = wram_h32(b, wkzset::slave_lines);
  const uint32_t slave_frames = wram_h32(b, wkzset::slave_frames);
  EXPECT_GT(slave_frames, 10u);
  EXPECT_NEAR(double(lines) / slave_frames, 224.0, 12.0);
  // The 68000 was released and takes its timer interrupts.
  EXPECT_EQ(b.sound_cpu_running, 1);
  EXPECT_GT(sound32(b, wkzset::sound_passes), 1000u);
  EXPECT_GT(sound32(b, wkzset::sound_timer_irqs), 50u);
  // The BLQ DSP ran its program to its end interrupt.
  EXPECT_GT(b.blqdsp->instructions(), 60000u * 10);
  EXPECT_NE(b.blq->irq_status & (1u << 5), 0u);
  // The screen at 320 x 224 from the TV mode the BIOS wrote.
  EXPECT_EQ(b.pxu2_regs[0], 0x8000);
  EXPECT_EQ(b.screen.visible_area().max_x, 319);
  EXPECT_EQ(b.screen.height(), 263);
}

TEST(WkzBoard, SoundFromTheChip) {
  booted m;
  run_frames(*m.b, 20);
  ASSERT_GT(m.left.size(), 44100u / 60 * 15);
  double energy = 0;
  float peak = 0;
  for (float v : m.left) {
    energy += double(v) * v;
    peak = std::max(peak, std::fabs(v));
  }
  EXPECT_GT(energy / double(m.left.size()), 1e-3);  // the melody plays
  EXPECT_LT(peak, 1.0f);
  EXPECT_EQ(m.b->zavo.samples_made(), m.left.size());
}

TEST(WkzBoard, FramePacketsCarryThePictureState) {
  booted m;
  wkz::board& b = *m.b;
  run_frames(b, 12);
  wkz::frame_packet p;
  b.capture(p, 7);
  EXPECT_EQ(p.frame, 7u);
  EXPECT_EQ(p.vblank_count, b.frame_count);
  ASSERT_EQ(p.pxu2_regs.size(), wkz::pxu2_reg_words);
  EXPECT_EQ(p.pxu2_regs[0], 0x8000);
  EXPECT_EQ(p.pxu2_vram.size(), wkz::pxu2_vram_bytes);
  EXPECT_EQ(p.color_ram.size(), wkz::color_ram_bytes);
  bool drew = false;
  for (const auto& e : p.events)
    if (e.kind == wkz::pxu1_event::draw && !e.commands.empty()) drew = true;
  EXPECT_TRUE(drew);
  EXPECT_TRUE(b.v1.events.empty());  // taken over by the packet
  EXPECT_EQ(p.game_state, b.wram_h[0xE0003]);
  run_frames(b, 1);
  wkz::frame_packet q;
  b.capture(q, 8);
  EXPECT_EQ(q.vblank_count, p.vblank_count + 1);
  EXPECT_FALSE(q.events.empty());
}

TEST(WkzBoard, NvramRoundTrip) {
  std::vector<uint8_t> saved;
  {
    booted m;
    run_frames(*m.b, 30);
    saved = m.b->save_nvram();
    ASSERT_EQ(saved.size(), wkz::board::nvram_size);
    // The BIOS wrote its default settings through the WOLM's port.
    const std::vector<uint8_t> e = wkzset::eeprom_image();
    EXPECT_TRUE(std::equal(e.begin(), e.end(), saved.begin()));
    EXPECT_TRUE(wkz::settings_valid(saved));
    EXPECT_EQ(saved[128 + wkzset::backup_boots], 1);
  }
  booted again(saved);
  EXPECT_EQ(again.b->eeprom.data[0], 0x5645);
  run_frames(*again.b, 10);
  const std::vector<uint8_t> later = again.b->save_nvram();
  EXPECT_EQ(later[128 + wkzset::backup_boots], 2);
  EXPECT_TRUE(std::equal(later.begin(), later.begin() + 128, saved.begin()));
  // Sizes one byte off are refused and change nothing.
  for (size_t n : {size_t(wkz::board::nvram_size - 1), size_t(wkz::board::nvram_size + 1)}) {
    std::vector<uint8_t> odd(n, 0xAB);
    EXPECT_FALSE(again.b->load_nvram(odd));
  }
  EXPECT_EQ(again.b->save_nvram(), later);
}

TEST(WkzBoard, InputsReachTheGame) {
  booted m;
  wkz::board& b = *m.b;
  run_frames(b, 25);
  b.ioga_in[0] = 0x12;
  b.ioga_in[1] = 0x34;
  b.ioga_in[2] = 0x56;
  run_frames(b, 1);
  EXPECT_EQ(b.wram_h[0x110], 0x12);
  EXPECT_EQ(b.wram_h[0x111], 0x34);
  EXPECT_EQ(b.wram_h[0x112], 0x56);
}

}  // namespace
