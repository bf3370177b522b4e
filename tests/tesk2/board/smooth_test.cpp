// Motion smoothing on the board: the made-up set's scene with its moving
// box, recorded frames, in-between pictures and the RAM log.
#include <gtest/gtest.h>

#include "synthset/synthset.h"
#include "tesk2/tesk2a.h"

namespace {

TEST(BoardSmooth, RecordsTheMovingBox) {
  synthset::options o;
  o.moving_box = true;
  tesk2a b(synthset::scene_set(o), true);
  b.power_on();
  b.video3d->set_smooth(true);
  for (int i = 0; i < 40; ++i) b.run_frame();
  ASSERT_EQ(b.video3d->records.size(), 6u);
}

}  // namespace
