// Drawing over several workers: the busy scene and the test scene give the
// same pictures as on one worker (this file also runs under
// ThreadSanitizer).
#include <gtest/gtest.h>

#include "wkz/video/busy_packet.h"
#include "wkz/video/renderer.h"
#include "wkz/video/test_scene.h"

namespace {

using namespace wkz;

std::vector<uint32_t> draw(const std::vector<frame_packet>& packets, bool tarv, int scale, double aspect, int n,
                           row_pool* pool) {
  renderer r(scale, tarv_quirks::all(tarv), n, pool);
  r.set_aspect(aspect);
  r.set_hud_layers(tarv ? -1 : 0x8);
  for (int round = 0; round < 2; ++round)
    for (const frame_packet& p : packets) r.apply(p, true);
  return r.picture();
}

TEST(wkz_threads, pictures_do_not_depend_on_the_worker_count) {
  row_pool pool(7);
  const std::vector<frame_packet> busy = {wkz_test::busy_packet()};
  const std::vector<frame_packet> scene = test_scene();
  for (bool tarv : {true, false})
    for (const auto* packets : {&busy, &scene}) {
      SCOPED_TRACE(testing::Message() << (tarv ? "tarv" : "hardware") << (packets == &busy ? " busy" : " scene"));
      const std::vector<uint32_t> one = draw(*packets, tarv, 2, 16.0 / 9, 1, &pool);
      EXPECT_EQ(draw(*packets, tarv, 2, 16.0 / 9, 8, &pool), one);
    }
}

}  // namespace
