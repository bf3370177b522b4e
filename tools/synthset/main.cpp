// synthset [--moving-box] FOLDER: writes a made-up zk2.zip and its zk2.set
// into FOLDER (with --moving-box, a square slides to and fro in the scene).
#include <cstdio>
#include <cstring>
#include <string>

#include "synthset/synthset.h"

int main(int argc, char** argv) {
  const char* usage = "usage: synthset [--moving-box] FOLDER\n";
  synthset::options o;
  const char* folder = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(usage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--moving-box") == 0) {
      o.moving_box = true;
    } else if (argv[i][0] == '-' || folder) {  // an unknown option, or a second folder
      std::fputs(usage, stderr);
      return 2;
    } else {
      folder = argv[i];
    }
  }
  if (!folder) {
    std::fputs(usage, stderr);
    return 2;
  }
  std::string error;
  if (!synthset::write(folder, error, o)) {
    std::fprintf(stderr, "synthset: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
