#include <gtest/gtest.h>

#include "compare.h"

namespace {

using wkz::gpu_renderer;
using wkz::tarv_quirks;

TEST(gpu_self_check, test_scene_agrees_at_scale_one) {
  SDL_GPUDevice* d = wkz_test::gpu_device();
  ASSERT_NE(d, nullptr);
  for (bool tarv : {true, false}) {
    std::string why = "unset";
    EXPECT_TRUE(gpu_renderer::self_check(d, 1, tarv_quirks::all(tarv), {}, &why)) << tarv << ": " << why;
    EXPECT_TRUE(why.empty());
  }
}

// The test scene at scales 1 to 4 in both quirk modes, also widescreen so
// that the sides are compared.
TEST(gpu_pictures, test_scene_at_every_scale_and_aspect) {
  const std::vector<wkz::frame_packet> scene = gpu_renderer::test_scene();
  for (bool tarv : {true, false})
    for (int scale = 1; scale <= 4; ++scale)
      for (double aspect : {4.0 / 3.0, 16.0 / 9.0}) {
        const wkz_test::picture_diff d = wkz_test::run_both(tarv, scale, aspect, scene);
        EXPECT_TRUE(d.same()) << "tarv " << tarv << " scale " << scale << " aspect " << aspect << ": " << d.text();
      }
}

}  // namespace
