#include <gtest/gtest.h>

#include "gpu_device.h"
#include "wkz/gpu/gpu_renderer.h"
#include "wkz/video/renderer.h"

namespace {

using wkz::gpu_renderer;
using wkz::tarv_quirks;

TEST(gpu_self_check, test_scene_agrees_at_scale_one) {
  SDL_GPUDevice* d = wkz_test::gpu_device();
  ASSERT_NE(d, nullptr);
  for (bool tarv : {true, false}) {
    std::string why;
    EXPECT_TRUE(gpu_renderer::self_check(d, 1, tarv_quirks::all(tarv), {}, &why)) << tarv << ": " << why;
  }
}

}  // namespace
