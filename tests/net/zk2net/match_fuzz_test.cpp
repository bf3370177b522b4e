// Random mutations of the fuzz target's inputs, run briefly.
#include <gtest/gtest.h>

#include <random>

#include "net/zk2net/match_fuzz.h"

// Sends 240 inputs from a fixed seed through one shared rig, 60 for each of the four modes, and
// stops at the first one for which run_one reports a fault.
TEST(MatchFuzz, StatesSnapshotsAndBlobs) {
  match_fuzz::rig r;
  std::mt19937 rng(77);
  int accepted_snapshots = 0;
  for (int i = 0; i < 240; ++i) {
    std::vector<uint8_t> in;
    const uint8_t mode = uint8_t(i % 4);
    in.push_back(mode);
    if (mode < 2) {
      std::vector<uint8_t> desc;
      // i % 6 == 0 needs an even i, so snapshots, which have an odd i, are never cut.
      const unsigned cut = i % 6 == 0 ? 0x8000u | unsigned(rng() % 40) : 0;
      desc.push_back(uint8_t(cut));
      desc.push_back(uint8_t(cut >> 8));
      // The bound is drawn again on each pass; two patches of 13 bytes are the most.
      for (int p = 0; p < int(rng() % 3); ++p) {
        desc.push_back(uint8_t(rng() % 8));
        for (int k = 0; k < 3; ++k) desc.push_back(uint8_t(rng()));
        desc.push_back(uint8_t(rng() % 8));
        for (int k = 0; k < 8; ++k) desc.push_back(uint8_t(rng()));
      }
      in.push_back(uint8_t(desc.size()));
      in.push_back(uint8_t(desc.size() >> 8));
      in.insert(in.end(), desc.begin(), desc.end());
      // A sound extra: whole, cut, or noise.
      std::vector<uint8_t> extra = {
          'Z',  'K', '2',  'T', uint8_t(match_fuzz::snapshot_frame - 2), 0, 0, 0, 2, 0, 0, 0, 2, 0, 0xC0, 1, 1, 0, 0x55,
          0x90, 2,   0x90, 0x40};
      if (rng() % 3 == 0) extra.resize(rng() % extra.size());
      if (rng() % 4 == 0) extra[rng() % extra.size() + 0] ^= uint8_t(1 + rng() % 255);
      in.insert(in.end(), extra.begin(), extra.end());
    } else {
      in.resize(1 + rng() % 64);
      for (size_t k = 1; k < in.size(); ++k) in[k] = uint8_t(rng());
      // Random bytes would hardly ever end in this mark; the size check keeps it off the mode
      // byte.
      if (mode == 3 && in.size() > 6) std::memcpy(in.data() + in.size() - 4, "ZK2W", 4);
    }
    const bool snapshot = mode == 1;
    ASSERT_EQ(match_fuzz::run_one(r, in.data(), in.size()), "") << "input " << i;
    // A refused snapshot leaves next_frame at 5; an accepted one loads 77 and plays a frame,
    // giving 78.
    if (snapshot && r.a.next_frame == match_fuzz::snapshot_frame + 1) ++accepted_snapshots;
  }
  EXPECT_GT(accepted_snapshots, 5);
}
