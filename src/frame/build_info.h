// What the build says about itself: its version, date and source revision.
#pragma once
#include <string>

namespace build_info {

// The version text of this build ("v0.1.26").
const char* version();
// The build date as the compiler gives it ("Dec 21 2026").
std::string date();
// The first eight hexadecimal digits of the source revision.
const char* revision();
// Version, date and revision separated by blanks: a text that changes with
// every build (kept beside what the GPU checks learnt).
std::string identity();

}  // namespace build_info
