// The golden pictures: the scene workload's pictures, drawn every frame as
// the program draws them (at several render scales, with and without edge
// smoothing, wide, with the motion smoothing on), and two stress runs whose
// 2D RAMs or 3D lists are scrambled by a seeded generator so that the
// drawing paths the scene does not reach are hashed too. Pictures are
// folded into one hash a case, read at checkpoints.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace boardload {

struct picture_case {
  std::string name;
  int scale;
  float aspect;
  bool edge_smoothing;  // the "antialiasing low" setting
  bool background_filter;
  bool smoothing;  // motion smoothing on: a picture and an in-between one a frame
  int stress;      // 0 none, 1 scrambled 2D RAMs, 2 scrambled 3D lists
};
const std::vector<picture_case>& picture_cases();
constexpr int picture_frames = 120, picture_every = 40;

struct picture_point {
  int frame;
  uint64_t hash;
};
// What a run's pictures showed, so that matching hashes mean something.
struct picture_reach {
  int wide = 0, narrow_with_sides = 0, with_3d = 0;
};
// Runs a picture case; empty when the board could not be made.
std::vector<picture_point> run_pictures(const picture_case& c, picture_reach* reach = nullptr);

}  // namespace boardload
