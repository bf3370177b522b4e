// synthset [--moving-box] FOLDER: writes a made-up zk2.zip and its zk2.set
// into FOLDER (with --moving-box, a square slides to and fro in the scene).
#include <cstdio>
#include <cstring>
#include <string>

#include "synthset/synthset.h"

int main(int argc, char** argv) {
  synthset::options o;
  int at = 1;
  if (argc == 3 && std::strcmp(argv[1], "--moving-box") == 0) o.moving_box = true, at = 2;
  if (argc != at + 1) {
    std::fputs("usage: synthset [--moving-box] FOLDER\n", stderr);
    return 2;
  }
  std::string error;
  if (!synthset::write(argv[at], error, o)) {
    std::fprintf(stderr, "synthset: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
