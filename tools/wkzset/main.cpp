// wkzset FOLDER: writes a made-up wkzbios.zip, zkpello.zip and wkz.set into FOLDER.
#include <cstdio>
#include <string>

#include "set_args.h"
#include "wkzset/wkzset.h"

namespace {

const char* const usage = "usage: wkzset FOLDER\n(tools/wkzset/README.md says what the set shows)\n";

int bad_arguments(const std::string& why) { return set_args::bad_arguments("wkzset", usage, why); }

}  // namespace

int main(int argc, char** argv) {
  const char* folder = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (set_args::help(a, usage)) return 0;
    if (a[0] == '\0') return bad_arguments("an empty folder name");
    // A folder starting with '-' is given as ./-name.
    if (a[0] == '-') return bad_arguments(std::string("unknown switch ") + a);
    if (folder) return bad_arguments(std::string("a second folder, ") + a);
    folder = a;
  }
  if (!folder) return bad_arguments("no folder");
  std::string error;
  if (!wkzset::write(folder, error)) {
    std::fprintf(stderr, "wkzset: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
