// Writes the golden hashes of the board workloads (tests/tesk2/golden/
// board_hashes.txt): each golden case run on the interpreter and on native
// code, which must agree. Run it, after a change that is meant to change
// the emulated results, as
//   build/release/tools/boardload/boardgold > tests/tesk2/golden/board_hashes.txt
#include <cinttypes>
#include <cstdio>

#include "boardload/boardload.h"

int main() {
  std::printf("# workload mode frame state sound (made by tools/boardload/boardgold)\n");
  int failed = 0;
  for (const auto& c : boardload::golden_cases()) {
    const auto interp = boardload::run_golden(c, false);
    const auto native = boardload::run_golden(c, true);
    if (interp.empty() || native.size() != interp.size()) {
      std::fprintf(stderr, "%s: the board could not be made\n", c.name().c_str());
      return 1;
    }
    for (size_t i = 0; i < interp.size(); ++i) {
      const auto& p = interp[i];
      std::printf("%s %d %016" PRIx64 " %016" PRIx64 "\n", c.name().c_str(), p.frame, p.state, p.sound);
      if (native[i].state != p.state || native[i].sound != p.sound) {
        std::fprintf(stderr, "%s frame %d: native code differs from the interpreter\n", c.name().c_str(), p.frame);
        failed = 1;
      }
    }
  }
  return failed;
}
