#include "frame/build_info.h"

#ifndef ZK_SOURCE_REVISION
#define ZK_SOURCE_REVISION "00000000"
#endif

namespace build_info {

const char* version() { return "v0.1.26"; }

std::string date() {
  // __DATE__ pads a one-digit day with a blank ("Dec  7 2026"): one blank is kept.
  std::string d = __DATE__;
  std::string out;
  for (char c : d) {
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

const char* revision() { return ZK_SOURCE_REVISION; }

std::string identity() { return std::string(version()) + " " + date() + " " + revision(); }

}  // namespace build_info
