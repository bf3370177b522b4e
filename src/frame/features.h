// What of the program this build holds. Rows and switches of features that
// are not built yet ask here (and say so to the player) instead of doing
// nothing, so that building a feature changes its answer in this one place.
#pragma once

namespace features {

enum class feature {
  online_play,      // the Online menu, hosting, joining, links
  free_camera,      // Display > Free camera
  second_game,      // Zorvak Pello: Game > Add Zorvak Pello
  random_fighters,  // Cheats > the fighter rows, Random opponents
  smooth_motion,    // in-between pictures: Display > Quality > Smooth motion
  gpu_picture,      // the 2D composed and the 3D drawn on the GPU
};

constexpr bool built(feature f) {
  switch (f) {
    case feature::online_play: return true;
    case feature::free_camera: return true;
    case feature::second_game: return true;
    case feature::random_fighters: return true;
    case feature::smooth_motion: return true;
    case feature::gpu_picture: return true;
  }
  return false;
}

}  // namespace features
