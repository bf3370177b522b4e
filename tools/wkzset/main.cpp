// wkzset FOLDER: writes a made-up wkzbios.zip, zkpello.zip and wkz.set into FOLDER.
#include <cstdio>
#include <string>

#include "wkzset/wkzset.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: wkzset FOLDER\n", stderr);
    return 2;
  }
  std::string error;
  if (!wkzset::write(argv[1], error)) {
    std::fprintf(stderr, "wkzset: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
