// What the set writers' command lines share.
#pragma once
#include <cstdio>
#include <cstring>
#include <string>

namespace set_args {

// For --help and -h: prints the usage on standard output and says true.
inline bool help(const char* arg, const char* usage) {
  if (std::strcmp(arg, "--help") != 0 && std::strcmp(arg, "-h") != 0) return false;
  std::fputs(usage, stdout);
  return true;
}

// Says what is wrong, then the usage, on standard error; the exit code.
inline int bad_arguments(const char* tool, const char* usage, const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", tool, why.c_str());
  std::fputs(usage, stderr);
  return 2;
}

}  // namespace set_args
