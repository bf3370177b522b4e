/*
 * Each accessor keeps its answer in a function-local static, initialised once even when several
 * threads call it, so a change to the environment after the first call has no effect.
 */
#include "frame/switches.h"

#include <cstdlib>
#include <cstring>

namespace switches {

bool hidden() {
  static const bool on = std::getenv("ZK2_HIDDEN") != nullptr;
  return on;
}

bool quit_after_set() {
  static const bool on = std::getenv("ZK2_QUIT_AFTER") != nullptr;
  return on;
}

int64_t quit_after() {
  static const int64_t frames = [] {
    const char* v = std::getenv("ZK2_QUIT_AFTER");
    // Text that doesn't start with a number gives 0 here, not -1.
    return v ? int64_t(std::atoll(v)) : int64_t(-1);
  }();
  return frames;
}

bool test_saves() {
  static const bool on = std::getenv("ZK2_TEST_SAVES") != nullptr;
  return on;
}

bool pace_log() {
  static const bool on = std::getenv("ZK2_PACE_LOG") != nullptr;
  return on;
}

const std::string* script() {
  static const std::string* path = [] {
    const char* v = std::getenv("ZK2_SCRIPT");
    // Never freed, so the pointer stays valid until the process ends. A variable set to empty text
    // gives an empty string, not null.
    return v ? new std::string(v) : nullptr;
  }();
  return path;
}

const std::vector<int64_t>& shot_at() {
  static const std::vector<int64_t> passes = parse_number_list(std::getenv("ZK2_SHOT_AT"));
  return passes;
}

std::vector<int64_t> parse_number_list(const char* text) {
  std::vector<int64_t> out;
  if (!text) return out;
  std::string item;
  for (const char* p = text;; ++p) {
    // The closing zero counts as a separator too, so the last item is stored before the loop ends:
    // "10,,20" gives 10 and 20.
    if (*p == ',' || *p == 0) {
      if (!item.empty()) out.push_back(std::atoll(item.c_str()));
      item.clear();
      if (*p == 0) break;
    } else {
      item += *p;
    }
  }
  return out;
}

}  // namespace switches
