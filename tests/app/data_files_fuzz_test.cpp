// Random mutations of the data-folder files' fuzz target's inputs, run
// briefly, from seeds of each kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "app/data_files_fuzz.h"
#include "base/png.h"
#include "support/png_bombs.h"

namespace {

// The vector is filled with the mode and the file's bytes are then laid over it from index 1, so
// byte 0 alone keeps the mode, and empty bytes give an input of one byte.
std::vector<uint8_t> with_mode(uint8_t mode, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> in(bytes.size() + 1, mode);
  std::copy(bytes.begin(), bytes.end(), in.begin() + 1);
  return in;
}

std::vector<uint8_t> of(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

}  // namespace

TEST(DataFilesFuzz, MutatedMapsMappingsPicturesAndSettings) {
  const uint32_t pixels[6] = {0xFF102030u, 0x80405060u, 0xFFFFFFFFu, 0, 0xFF00FF00u, 0x7F0000FFu};
  const std::vector<std::vector<uint8_t>> seeds = {
      with_mode(0, of(std::string(i960rec::zk2_map_text).substr(0, 600) + "pc 1b0 12\nedge 100\n")),
      with_mode(1, of("# pads\n03000000de280000ff11000001000000,Pad,a:b0,b:b1,platform:Linux,\n"
                      "03000000de280000ff11000002000000,Mac Pad,a:b0,platform:Mac OS X,\n"
                      "03000000de280000ff11000003000000,No Platform,a:b0,\r\n")),
      with_mode(2, png_bytes(pixels, 3, 2, true)),
      with_mode(3, of("scale = 9\nvolume=-4\npicture_shape = 7\npad_mapping = a,b,c\nlanguage =\n")),
      with_mode(2, png_bombs::inflating_to(1, 1, 1)),
      with_mode(2, png_bombs::refused_past_picture(png_bombs::refused_block::dynamic, 64)),
      with_mode(2, png_bombs::refused_past_picture(png_bombs::refused_block::fixed, 64)),
  };
  std::mt19937 rng(57);
  // Seven seeds taken in turn give each 400 of the 2800 runs.
  for (int i = 0; i < 2800; ++i) {
    std::vector<uint8_t> in = seeds[size_t(i) % seeds.size()];
    // The bound is drawn afresh before each mutation, so 0 to 4 of them run.
    for (int k = 0; k < int(rng() % 5); ++k) {
      // Never 0: the mode byte stays, so a mutated input still goes to its seed's reader.
      const size_t at = 1 + rng() % (in.size() - 1);
      switch (rng() % 4) {
        case 0:
          in.erase(in.begin() + ptrdiff_t(at), in.begin() + ptrdiff_t(std::min(in.size(), at + rng() % 16)));
          break;
        // The 13 counts the literal's closing NUL, so a NUL comes up twice as often as the others.
        case 1: in.insert(in.begin() + ptrdiff_t(at), uint8_t("\n\r\t\0#,:= 0fx"[rng() % 13])); break;
        case 2: in[at] = uint8_t(rng()); break;
        default: {
          // Copied out first, since inserting a vector's own range into itself isn't allowed.
          const std::vector<uint8_t> again(in.begin() + 1, in.begin() + ptrdiff_t(at));
          in.insert(in.end(), again.begin(), again.end());
          break;
        }
      }
      // An erase can leave the mode byte alone, and the next draw of a position would then divide
      // by zero.
      if (in.size() < 2) in.push_back(0);
    }
    // The generator's seed is fixed, so the printed index names the same input on each run.
    ASSERT_EQ(data_files_fuzz::run_one(in.data(), in.size()), "") << i;
  }
}
