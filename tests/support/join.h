// The lines of a list as one text, each ended by a newline: a check's
// findings shown whole in its failure message.
#pragma once
#include <string>
#include <vector>

inline std::string join(const std::vector<std::string>& v) {
  std::string s;
  for (auto& x : v) s += x + "\n";
  return s;
}
