// Writes the golden picture hashes (tests/tesk2/golden/picture_hashes.txt):
//   build/release/tools/boardload/picgold > tests/tesk2/golden/picture_hashes.txt
#include <cinttypes>
#include <cstdio>

#include "boardload/pictures.h"

int main() {
  std::printf("# case frame hash (made by tools/boardload/picgold)\n");
  for (const auto& c : boardload::picture_cases()) {
    const auto points = boardload::run_pictures(c);
    // No points means no board: the tool stops with exit code 1, though the lines of the cases
    // before it are already on standard output.
    if (points.empty()) {
      std::fprintf(stderr, "%s: the board could not be made\n", c.name.c_str());
      return 1;
    }
    // Each hash also covers the frames before it.
    for (const auto& p : points) std::printf("%s %d %016" PRIx64 "\n", c.name.c_str(), p.frame, p.hash);
  }
  return 0;
}
