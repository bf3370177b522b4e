// synthset [SWITCH...] FOLDER: writes a made-up zk2.zip and its zk2.set into
// FOLDER, with a switch for each of synthset::options (README.md says what
// each makes).
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "set_args.h"
#include "synthset/synthset.h"

namespace {

const char* const usage =
    "usage: synthset [--moving-box] [--matches [--rematch]] [--late-start FRAMES] [--texture-churn]\n"
    "                [--culling-probe] [--random-fighters] [--all-voices] [--ring-segments N]\n"
    "                [--tube-segments N] [--floor-columns N] [--floor-rows N] FOLDER\n"
    "(tools/synthset/README.md says what each switch makes)\n";

// Pairs a switch's spelling with the option it turns on. The pointer to member lets main set any
// of them with one loop, so a new on/off switch needs a row in flags and a mention in usage, but
// no new branch.
struct flag {
  const char* name;
  bool synthset::options::*member;
};
const flag flags[] = {
    {"--moving-box", &synthset::options::moving_box},
    {"--matches", &synthset::options::matches},
    {"--rematch", &synthset::options::rematch},
    {"--texture-churn", &synthset::options::texture_churn},
    {"--culling-probe", &synthset::options::culling_probe},
    {"--random-fighters", &synthset::options::random_fighters},
    {"--all-voices", &synthset::options::all_voices},
};

// Like flag, for switches that take a value; low and high are both allowed values, and main uses
// them for the check and for the error text.
struct number {
  const char* name;
  int synthset::options::*member;
  int low, high;
};
// The segment, column and row counts start at 1 because the scene divides by them to get its step
// sizes.
const number numbers[] = {
    {"--late-start", &synthset::options::late_start, 0, 1000000},
    {"--ring-segments", &synthset::options::ring_segments, 1, 64},
    {"--tube-segments", &synthset::options::tube_segments, 1, 64},
    {"--floor-columns", &synthset::options::floor_columns, 1, 64},
    {"--floor-rows", &synthset::options::floor_rows, 1, 64},
};

int bad_arguments(const std::string& why) { return set_args::bad_arguments("synthset", usage, why); }

// A whole number from low to high, all of `text`; false otherwise.
bool whole_number(const char* text, int low, int high, int& out) {
  const char* end = text + std::strlen(text);
  int v = 0;
  const auto [at, error] = std::from_chars(text, end, v);
  // from_chars stops at the first character it can't use, so "12x" leaves at short of end and
  // fails; a value too big for int comes back as an error. out is written only on success.
  if (error != std::errc() || at != end || at == text || v < low || v > high) return false;
  out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  synthset::options o;
  const char* folder = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (set_args::help(a, usage)) return 0;
    // Must come before the folder test below, which would otherwise take "" as the folder.
    if (a[0] == '\0') return bad_arguments("an empty folder name");
    if (a[0] != '-') {
      if (folder) return bad_arguments(std::string("a second folder, ") + a);
      folder = a;
      continue;
    }
    bool known = false;
    for (const flag& f : flags)
      if (std::strcmp(a, f.name) == 0) {
        o.*f.member = true;
        known = true;
      }
    for (const number& n : numbers)
      if (std::strcmp(a, n.name) == 0) {
        const std::string range = std::to_string(n.low) + " to " + std::to_string(n.high);
        if (i + 1 == argc) return bad_arguments(std::string(n.name) + " needs a whole number from " + range);
        // ++i steps over the value so that the loop doesn't read it as a folder: "--floor-rows 8
        // out" leaves "out" as the folder. Given twice, the later value wins.
        if (!whole_number(argv[++i], n.low, n.high, o.*n.member))
          return bad_arguments(std::string(n.name) + " takes a whole number from " + range + ", not \"" + argv[i] +
                               "\"");
        known = true;
      }
    if (!known) return bad_arguments(std::string("unknown switch ") + a);
  }
  if (!folder) return bad_arguments("no folder");
  // Checked after the loop so that the two switches may come in either order.
  if (o.rematch && !o.matches) return bad_arguments("--rematch goes with --matches");
  std::string error;
  if (!synthset::write(folder, error, o)) {
    std::fprintf(stderr, "synthset: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
