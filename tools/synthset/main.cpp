// synthset FOLDER: writes a made-up zk2.zip and its zk2.set into FOLDER.
#include <cstdio>
#include <string>

#include "synthset/synthset.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: synthset FOLDER\n", stderr);
    return 2;
  }
  std::string error;
  if (!synthset::write(argv[1], error)) {
    std::fprintf(stderr, "synthset: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
