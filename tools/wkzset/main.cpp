// wkzset FOLDER: writes a made-up wkzbios.zip, zkpello.zip and wkz.set into FOLDER.
#include <cstdio>
#include <cstring>
#include <string>

#include "wkzset/wkzset.h"

int main(int argc, char** argv) {
  const char* usage = "usage: wkzset FOLDER\n(tools/wkzset/README.md says what the set shows)\n";
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(usage, stdout);
    return 0;
  }
  if (argc != 2 || argv[1][0] == '-') {  // a folder starting with '-' is given as ./-name
    std::fputs(usage, stderr);
    return 2;
  }
  std::string error;
  if (!wkzset::write(argv[1], error)) {
    std::fprintf(stderr, "wkzset: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
