// The host adapter over the made-up set: making and starting the board,
// frames and inputs, sound out, the settings exchange and play style, the
// packet queue, reset, game options, and the drawing side with and without
// a GPU renderer (a recording stand-in).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "wkz/host_board.h"
#include "wkz/zavo.h"
#include "wkz_test/fake_gpu.h"
#include "wkz_test/synthetic_board.h"

namespace {

using namespace wkz_test;

std::unique_ptr<host::board> make(std::string* error_out = nullptr) {
  std::string error;
  testing::internal::CaptureStderr();
  auto b = host::make_zk_pello(synthetic_folder(), nullptr, host::picture_options{}, error, true);
  testing::internal::GetCapturedStderr();
  if (error_out) *error_out = error;
  return b;
}

void frames(host::board& b, int n, uint8_t system = 0xFF, uint8_t p1 = 0xFF, uint8_t p2 = 0xFF) {
  const uint8_t in[3] = {system, p1, p2};
  for (int i = 0; i < n; ++i) b.run_frame(in);
}

host::wkz_board& inside(host::board& b) { return static_cast<host::wkz_board&>(b); }

std::string quiet_start(host::board& b, const std::vector<uint8_t>& nvram = {}) {
  testing::internal::CaptureStderr();
  EXPECT_TRUE(b.start(nvram));
  return testing::internal::GetCapturedStderr();
}

TEST(WkzHost, MakesTheBoardFromTheFolder) {
  std::string error;
  temp_folder empty;
  testing::internal::CaptureStderr();
  EXPECT_EQ(host::make_zk_pello(empty.path, nullptr, {}, error, true), nullptr);
  testing::internal::GetCapturedStderr();
  EXPECT_NE(error.find("wkz.set"), std::string::npos) << error;
  EXPECT_EQ(host::check_zk_pello(synthetic_folder()), "");
  testing::internal::CaptureStderr();
  auto b = host::make_zk_pello(synthetic_folder(), nullptr, {}, error, false);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_NE(b, nullptr);
  EXPECT_NE(log.find("Pello: the WK-Z BIOS wkz-bios.bin, Zorvak Pello from " + synthetic_folder()), std::string::npos);
  EXPECT_NE(log.find("Pello: no SDL_GPU device: the picture on the CPU"), std::string::npos);
  EXPECT_NE(log.find("Pello: the SH-2s dovivailed once the game's program is in"), std::string::npos);
  EXPECT_EQ(log.find("isn't where board has it"), std::string::npos);
  EXPECT_STREQ(b->name(), "WK-Z (Zorvak Pello)");
  EXPECT_EQ(b->sample_rate(), 44100);
  EXPECT_DOUBLE_EQ(b->frame_rate(), 60.0);
  EXPECT_TRUE(b->nvram().empty());
  std::string report;
  EXPECT_FALSE(host::self_check_zk_pello(nullptr, {}, report));
}

TEST(WkzHost, FramesPicturesAndInputs) {
  auto b = make();
  quiet_start(*b);
  int w0 = -1, h0 = -1;
  EXPECT_NE(b->cpu_picture(&w0, &h0), nullptr) << "on the CPU side before the first picture too";
  EXPECT_EQ(w0, 0);
  EXPECT_NEAR(b->frame_rate(), 59.7648, 1e-3);
  EXPECT_TRUE(b->in_bios());
  frames(*b, 30, 0xFF, 0x05, 0xFF);
  EXPECT_EQ(b->frame_count(), 30u);
  EXPECT_FALSE(b->in_bios());          // the game runs from 0x06020000
  EXPECT_EQ(b->queued_frames(), 16u);  // the queue keeps at most this many
  EXPECT_GT(inside(*b).dropped_packets(), 0u);
  EXPECT_FALSE(b->picture(false));
  EXPECT_EQ(b->queued_frames(), 0u);
  frames(*b, 2, 0xFF, 0x05, 0xFF);
  EXPECT_TRUE(b->picture(true));
  int w = 0, h = 0;
  EXPECT_NE(b->cpu_picture(&w, &h), nullptr);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 224);
  uint64_t gen = 9;
  EXPECT_EQ(b->gpu_picture(&w, &h, &gen), nullptr);
  EXPECT_EQ(gen, 0u);
  EXPECT_EQ(b->screenshot(&w, &h).size(), size_t(w) * size_t(h));
  // Inputs: player 1's 0x05 maps to 0x03, inverted; the system byte 0xFF
  // is stored as 0x00 and gets bits 0-1 while the output latch is 0.
  const wkz::board& m = *inside(*b).machine();
  EXPECT_EQ(m.wram_h[0x110], 0xFC);
  EXPECT_EQ(m.wram_h[0x111], 0x08);  // bit 3 is not carried over
  EXPECT_EQ(m.wram_h[0x112], 0x03);
}

TEST(WkzHost, SoundAndVolumes) {
  auto b = make();
  std::vector<float> got;
  b->audio_out = [&](const float* s, int n) { got.insert(got.end(), s, s + 2 * n); };
  quiet_start(*b);
  frames(*b, 20);
  EXPECT_GT(got.size(), 2u * 44100 / 60 * 15);
  b->set_volumes(-1.0f, 2.0f);
  frames(*b, 1);
  const wkz_zavo_device& chip = inside(*b).machine()->zavo.chip();
  EXPECT_EQ(chip.mix.group_gain[0], 0.0f);
  EXPECT_EQ(chip.mix.group_gain[1], 1.0f);
}

TEST(WkzHost, ArcadeSettingsAndPlayStyle) {
  auto b = make();
  b->set_arcade_settings({3, 0, 4});  // padded with -1
  std::string log = quiet_start(*b);
  // The EEPROM had no settings yet: the BIOS booted for them first.
  EXPECT_NE(log.find("WK-Z (Zorvak Pello): arcade settings: com_life 240, vs_life 120, rounds_cpu 5, rounds_vs 2"),
            std::string::npos)
      << log;
  frames(*b, 25);
  EXPECT_EQ(b->arcade_settings(), (std::vector<int>{3, 0, 4, 1, 2, 1, 2, 0, 1, 0}));
  // Free play on: the arcade's coin setting is kept.
  b->set_play_style(true, -1);
  log = quiet_start(*b, b->nvram());
  EXPECT_EQ(b->saved_coin_setting(), 0x01010000);
  frames(*b, 60);
  EXPECT_EQ(b->arcade_settings()[9], 1);
  // Back to the arcade style: the coin setting restored.
  b->set_play_style(false, b->saved_coin_setting());
  log = quiet_start(*b, b->nvram());
  EXPECT_NE(log.find("Play style Arcade: the arcade's coin setting #1 back over FREE PLAY"), std::string::npos) << log;
  EXPECT_EQ(b->saved_coin_setting(), -1);
  const std::vector<uint8_t> nv = b->nvram();
  EXPECT_EQ(std::vector<uint8_t>(nv.begin() + 18, nv.begin() + 22), (std::vector<uint8_t>{1, 1, 0, 0}));
  // Every four-byte setting survives, the one that used to read as none too.
  b->set_play_style(false, 0xFFFFFFFFll);
  EXPECT_EQ(b->saved_coin_setting(), 0xFFFFFFFFll);
}

TEST(WkzHost, ResetKeepsTheNvramAndEmptiesTheQueue) {
  auto b = make();
  // A bad NVRAM image: the board's defaults.
  const std::string log = quiet_start(*b, std::vector<uint8_t>(100, 1));
  EXPECT_NE(log.find("the saved NVRAM isn't this board's (100 bytes): its defaults instead"), std::string::npos);
  frames(*b, 12);
  EXPECT_EQ(b->nvram()[128], 1);  // the BIOS counts its boots
  EXPECT_GT(b->queued_frames(), 0u);
  testing::internal::CaptureStderr();
  b->reset();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(b->queued_frames(), 0u);
  frames(*b, 12);
  EXPECT_EQ(b->nvram()[128], 2);
}

TEST(WkzHost, GameOptions) {
  auto b = make();
  wkz::game_options o;
  o.aspect = 4.0 / 3.0;
  b->set_game_options(o);
  EXPECT_TRUE(inside(*b).patches(0).patches.empty());
  o.aspect = 1.3334;
  o.parallax = true;
  o.free_play_notices = true;
  o.cheat_mode = 7;
  o.cheat_level = 9;
  b->set_game_options(o);
  EXPECT_EQ(inside(*b).patches(0).patches.size(), 5u);
  EXPECT_EQ(inside(*b).patches(1).patches.size(), 1u);
  EXPECT_TRUE(inside(*b).patches(2).patches.empty());
  EXPECT_EQ(inside(*b).patches(4).patches.size(), 4u);
  EXPECT_EQ(inside(*b).cheats().infinite_energy, 3u);
  EXPECT_EQ(inside(*b).cheats().ring_cheat, 2u);
}

// A packet for the drawing side alone: registers, VRAM and one PXU1 event
// with ten polygons at fixed corners.
wkz::frame_packet packet(uint64_t frame, uint16_t scroll) {
  wkz::frame_packet p;
  p.frame = frame;
  p.pxu2_regs.assign(256, 0);
  p.pxu2_regs[16] = 0x10;  // the rotation background on
  p.pxu2_regs[56] = scroll;
  p.pxu2_vram.assign(0x80000, 0);
  p.color_ram.assign(0x1000, 0);
  auto vram = std::make_shared<std::vector<uint8_t>>(0x80000, 0);
  wkz::pxu1_event e;
  e.kind = wkz::pxu1_event::draw;
  for (uint32_t c = 0; c < 10; ++c) {
    const uint32_t at = 32 * c;
    (*vram)[at + 1] = 4;
    for (uint32_t k = 0; k < 8; ++k) (*vram)[at + 12 + 2 * k + 1] = uint8_t(10 * c + k);
    wkz::command_record r;
    r.address = at;
    e.commands.push_back(r);
  }
  e.vram = vram;
  p.events.push_back(std::move(e));
  return p;
}

struct with_gpu {
  fake_gpu* gpu = nullptr;
  std::unique_ptr<host::wkz_board> b;
  explicit with_gpu(host::picture_options o = {}) {
    auto g = std::make_unique<fake_gpu>();
    gpu = g.get();
    testing::internal::CaptureStderr();
    b = host::make_wkz_board(synthetic_set(), std::move(g), o, true);
    testing::internal::GetCapturedStderr();
  }
};

TEST(WkzHostPicture, HoldsTheBackgroundsWhenOnlyTheyJump) {
  host::picture_options o;
  o.scale = 2;
  o.models_3d = true;
  with_gpu t(o);
  auto draw = [&](wkz::frame_packet p) {
    t.b->queue_for_drawing(std::move(p), 0);
    return t.b->picture(true);
  };
  EXPECT_TRUE(draw(packet(1, 0)));
  EXPECT_EQ(t.b->hold(), 0);
  // The backgrounds jump while the PXU1 layer stays: the previous frame's
  // scrolls are composed.
  EXPECT_TRUE(draw(packet(2, 200)));
  EXPECT_EQ(t.b->hold(), 4);
  EXPECT_EQ(t.gpu->last_composed_regs[56], 0);
  EXPECT_TRUE(draw(packet(3, 400)));
  EXPECT_EQ(t.b->hold(), 3);
  EXPECT_EQ(t.gpu->last_composed_regs[56], 0);
  // The PXU1 layer moves too: the hold ends.
  wkz::frame_packet moved = packet(4, 600);
  auto vram = std::make_shared<std::vector<uint8_t>>(*moved.events[0].vram);
  for (uint32_t c = 0; c < 10; ++c) (*vram)[32 * c + 13] = 200;
  moved.events[0].vram = vram;
  EXPECT_TRUE(draw(std::move(moved)));
  EXPECT_EQ(t.b->hold(), 0);
  EXPECT_EQ(t.gpu->last_composed_regs[56], 600);
  // Without the 3D models (or below scale 2) nothing is held.
  with_gpu flat;
  flat.b->queue_for_drawing(packet(1, 0), 0);
  flat.b->picture(true);
  flat.b->queue_for_drawing(packet(2, 200), 0);
  flat.b->picture(true);
  EXPECT_EQ(flat.b->hold(), 0);
}

TEST(WkzHostPicture, GpuCheckAndGiveUp) {
  with_gpu t;
  quiet_start(*t.b);
  std::string report;
  EXPECT_EQ(t.b->gpu_check(&report), -1);  // not armed
  t.b->gpu_check_begin();
  frames(*t.b, 4);
  t.b->picture(true);
  EXPECT_EQ(t.b->gpu_check(&report), -1);  // 4 packets: still gathering
  frames(*t.b, 1);
  t.b->picture(true);
  EXPECT_EQ(t.b->gpu_check(&report), 0);
  EXPECT_NE(report.find("the test scene and frames 1-5 at 1x"), std::string::npos) << report;
  // The fake has no device and the test no video: the check makes no renderer.
  EXPECT_NE(report.find("no GPU renderer"), std::string::npos) << report;
  EXPECT_EQ(t.b->gpu_check(&report), -1);  // disarmed
  int w, h;
  uint64_t gen;
  EXPECT_NE(t.b->gpu_picture(&w, &h, &gen), nullptr);
  EXPECT_EQ(gen, 3u);
  EXPECT_EQ(t.b->cpu_picture(&w, &h), nullptr);
  t.b->gpu_give_up();
  frames(*t.b, 1);
  EXPECT_TRUE(t.b->picture(true));
  EXPECT_EQ(t.b->gpu_picture(&w, &h, &gen), nullptr);
  EXPECT_NE(t.b->cpu_picture(&w, &h), nullptr);
  EXPECT_EQ(w, 320);
}

// A picture the GPU cannot hold: that frame and the ones after it are drawn
// on the CPU, with no frame lost.
TEST(WkzHostPicture, FallsBackToTheCpuWhenTheGpuCannotHoldThePicture) {
  with_gpu t;
  quiet_start(*t.b);
  frames(*t.b, 1);
  EXPECT_TRUE(t.b->picture(true));
  int w = 0, h = 0;
  uint64_t gen = 0;
  EXPECT_NE(t.b->gpu_picture(&w, &h, &gen), nullptr);
  t.gpu->fits = false;
  frames(*t.b, 1);
  EXPECT_TRUE(t.b->picture(true));
  EXPECT_EQ(t.b->gpu_picture(&w, &h, &gen), nullptr);
  const uint32_t* pixels = t.b->cpu_picture(&w, &h);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(w, 320);
  EXPECT_GT(h, 0);
  frames(*t.b, 1);
  EXPECT_TRUE(t.b->picture(true));
  EXPECT_NE(t.b->cpu_picture(&w, &h), nullptr);
}

TEST(WkzHostPicture, SmoothClockModel) {
  host::picture_options o;
  o.smooth = true;
  with_gpu t(o);
  t.b->set_fixed_clock(true);
  quiet_start(*t.b);
  frames(*t.b, 3);
  EXPECT_TRUE(t.b->picture(true));  // drawn plainly until the first smooth picture
  EXPECT_TRUE(t.b->smooth());
  std::string log;
  EXPECT_TRUE(t.b->smooth_picture(&log, (3 - 1.25) / 60.0 + 0.5 / 60.0));
  EXPECT_NE(log.find("smooth"), std::string::npos) << log;
  EXPECT_FALSE(t.b->smooth_picture(&log, (3 - 1.25) / 60.0 + 0.5 / 60.0));  // the same time again
  // The clock's period stays within 1/75 to 1/45 s however the packets drift.
  for (int i = 0; i < 200; ++i) {
    frames(*t.b, 1);
    t.b->picture(false);
  }
  EXPECT_GE(t.b->clock_period(), 1.0 / 75.0);
  EXPECT_LE(t.b->clock_period(), 1.0 / 45.0);
  // A failed smooth picture while smooth falls back to a plain one once.
  t.gpu->smooth_ok = 0;
  const int before = t.gpu->composes;
  EXPECT_TRUE(t.b->smooth_picture(&log, 10.0));
  EXPECT_EQ(t.gpu->composes, before + 1);
  EXPECT_FALSE(t.b->smooth_picture(&log, 11.0));
}

TEST(WkzHostPicture, MapHash) {
  // A page whose hash is one the matching looks for, made by choosing its
  // last three cells: FNV-1a is invertible step by step.
  std::vector<uint8_t> vram(0x80000, 0);
  const uint32_t target = 0x83A5903Fu, prime = 16777619u;
  uint32_t inverse = 1;  // prime^(2^31 - 1) = prime^-1 mod 2^32
  {
    uint64_t r = 1, b = prime;
    for (uint64_t e = (1ull << 31) - 1; e; e >>= 1, b = (b * b) & 0xFFFFFFFF)
      if (e & 1) r = (r * b) & 0xFFFFFFFF;
    inverse = uint32_t(r);
  }
  ASSERT_EQ(uint32_t(inverse * prime), 1u);
  uint32_t h = 0x811C9DC5u;
  for (int i = 0; i < 28 * 44 - 3; ++i) h = (h ^ 0) * prime;
  const uint32_t want = target * inverse;
  bool found = false;
  uint32_t v0 = 0, v1 = 0, v2 = 0;
  for (v0 = 0; v0 < 256 && !found; ++v0) {
    const uint32_t h1 = (h ^ v0) * prime;
    for (v1 = 0; v1 < 65536; ++v1) {
      const uint32_t h2 = (h1 ^ v1) * prime;
      if (((h2 ^ want) >> 16) == 0) {
        v2 = h2 ^ want;
        found = true;
        break;
      }
    }
  }
  --v0;
  ASSERT_TRUE(found);
  const uint32_t page = 5 * 8192;
  auto cell = [&](int index, uint32_t v) {
    const uint32_t o = page + uint32_t(index / 44) * 128 + uint32_t(index % 44) * 2;
    vram[o] = uint8_t(v >> 8);
    vram[o + 1] = uint8_t(v);
  };
  cell(28 * 44 - 3, v0);
  cell(28 * 44 - 2, v1);
  cell(28 * 44 - 1, v2);
  EXPECT_EQ(host::wkz_board::map_hash(vram, page), target);
}

}  // namespace
