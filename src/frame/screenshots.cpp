/*
 * Asks `exists` about each number above `last` in turn and takes the first free one; an empty
 * string means that none was left.
 */
#include "frame/screenshots.h"

#include <climits>
#include <cstdio>

std::string next_screenshot(const std::string& folder, const std::string& prefix, int& last,
                            const std::function<bool(const std::string&)>& exists) {
  for (int n = last + 1; n > 0 && n < INT_MAX; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "_%04d.png", n);
    const std::string path = folder + "/" + prefix + name;
    if (!exists(path)) {
      last = n;
      return path;
    }
  }
  return {};
}
