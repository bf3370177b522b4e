// Screenshot names in the data folder's "Screenshots": the next number not
// taken, counted on from the last one of the run, never over an earlier
// file (past 9999 the numbers grow a digit).
#pragma once
#include <functional>
#include <string>

// "<folder>/<prefix>_NNNN.png" for the first number above `last` that no
// file has; `last` becomes that number.
std::string next_screenshot(const std::string& folder, const std::string& prefix, int& last,
                            const std::function<bool(const std::string&)>& exists);
