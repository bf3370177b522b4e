// The made-up second-game set through the host adapter with a GPU device,
// as the front end makes it: the pictures come from the GPU renderer, agree
// with the same frames drawn on the CPU, and the adapter's check of the
// first frames passes.
#include <gtest/gtest.h>

#include "gpu_device.h"
#include "random_packet.h"
#include "wkz/host_board.h"
#include "wkz_test/synthetic_board.h"

namespace {

std::unique_ptr<host::board> made(void* device, const host::picture_options& o, std::string& log) {
  std::string error;
  testing::internal::CaptureStderr();
  auto b = host::make_zk_pello(wkz_test::synthetic_folder(), device, o, error, true);
  if (b) {
    EXPECT_TRUE(b->start({}));
  }
  log = testing::internal::GetCapturedStderr();
  EXPECT_NE(b, nullptr) << error;
  return b;
}

TEST(gpu_host, the_set_pictured_on_the_gpu_as_on_the_cpu) {
  for (bool quirks_off : {false, true}) {
    host::picture_options o;
    o.tarv_quirks_off = quirks_off;
    o.scale = quirks_off ? 2 : 1;
    std::string gpu_log, cpu_log;
    auto g = made(wkz_test::gpu_device(), o, gpu_log);
    auto c = made(nullptr, o, cpu_log);
    ASSERT_TRUE(g && c);
    EXPECT_NE(gpu_log.find("Pello: the picture on the GPU (llvmpipe"), std::string::npos) << gpu_log;
    g->gpu_check_begin();
    const uint8_t in[3] = {0xFF, 0xFF, 0xFF};
    for (int f = 0; f < 12; ++f) {
      g->run_frame(in);
      c->run_frame(in);
      EXPECT_TRUE(g->picture(true));
      EXPECT_TRUE(c->picture(true));
    }
    int w = 0, h = 0;
    uint64_t generation = 0;
    EXPECT_NE(g->gpu_picture(&w, &h, &generation), nullptr);
    EXPECT_EQ(g->cpu_picture(&w, &h), nullptr);
    int cw = 0, ch = 0;
    const std::vector<uint32_t> gpu = g->screenshot(&w, &h), cpu = c->screenshot(&cw, &ch);
    ASSERT_EQ(w, cw);
    ASSERT_EQ(h, ch);
    ASSERT_EQ(gpu.size(), cpu.size());
    EXPECT_EQ(w, 320 * o.scale);
    size_t differ = 0;
    for (size_t i = 0; i < gpu.size(); ++i) differ += ((gpu[i] ^ cpu[i]) & 0xFFFFFF) != 0;
    EXPECT_EQ(differ, 0u) << "quirks off " << quirks_off;
    std::string report;
    testing::internal::CaptureStderr();
    EXPECT_EQ(g->gpu_check(&report), 1) << report;
    testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("the same"), std::string::npos) << report;
  }
}

// Busy generated packets through the adapter's drawing side, with a GPU
// renderer and without: the same pictures, so the adapter hands the GPU the
// options and packets the CPU gets.
TEST(gpu_host, generated_packets_through_the_adapter) {
  for (bool quirks_off : {false, true}) {
    host::picture_options o;
    o.tarv_quirks_off = quirks_off;
    const wkz::tarv_quirks q = wkz::tarv_quirks::all(!quirks_off);
    testing::internal::CaptureStderr();
    auto g = host::make_wkz_board(wkz_test::synthetic_set(), wkz::gpu_renderer::create(1, q, wkz_test::gpu_device()), o,
                                  true);
    auto c = host::make_wkz_board(wkz_test::synthetic_set(), nullptr, o, true);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(g && c);
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      const wkz::frame_packet p = wkz_test::random_packet(seed * 104729);
      g->queue_for_drawing(p, 0);
      c->queue_for_drawing(p, 0);
      EXPECT_TRUE(g->picture(true));
      EXPECT_TRUE(c->picture(true));
      int w = 0, h = 0, cw = 0, ch = 0;
      ASSERT_NE(g->gpu_picture(&w, &h, nullptr), nullptr);
      const std::vector<uint32_t> gpu = g->screenshot(&w, &h), cpu = c->screenshot(&cw, &ch);
      ASSERT_EQ(gpu.size(), cpu.size());
      size_t differ = 0, lit = 0;
      for (size_t i = 0; i < gpu.size(); ++i) {
        differ += ((gpu[i] ^ cpu[i]) & 0xFFFFFF) != 0;
        lit += (cpu[i] & 0xFFFFFF) != 0;
      }
      EXPECT_EQ(differ, 0u) << "seed " << seed << " quirks off " << quirks_off;
      EXPECT_GT(lit, 0u);  // not a blank picture
    }
  }
}

}  // namespace
