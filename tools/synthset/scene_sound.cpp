/*
 * Copies the linked-in sound program array into a vector once, on first call, and returns that
 * same vector to callers.
 */
#include "scene_sound_image.h"
#include "synthset/scene.h"

namespace synthset::scene {

const std::vector<uint8_t>& sound_program() {
  static const std::vector<uint8_t> image(scene_sound_image, scene_sound_image + sizeof scene_sound_image);
  return image;
}

}  // namespace synthset::scene
