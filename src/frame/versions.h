// Release versions: parsing, their order, and the test whether an address is
// a release page of the program's repository.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace update_check {

// The program's repository on the code-hosting service.
inline constexpr const char* repository = "re2-ruzadi";
// The web address of the account that publishes the program, with its slash.
inline constexpr const char* release_page_prefix = "https://github.com/zorvak-doviva/";
// The releases API address of that account's repositories, with its slash.
inline constexpr const char* releases_api_prefix = "https://api.github.com/repos/zorvak-doviva/";

struct version {
  std::vector<int64_t> numbers;  // one to four
  std::string pre;               // the pre-release part, empty for a release
};

// True when the text is a version ("v1.2.3", "1.2", "v1.2.3-rc.1" ...).
bool parse_version(const std::string& text, version& out);

// Where the channel ("beta", "beta3", "rc", "rc12") of a pre-release text
// begins, or -1 when it has none.
int version_key(const std::string& pre);

// -1, 0 or 1 as a is below, equal to or above b.
int compare_versions(const version& a, const version& b);
int compare_prerelease(const std::string& a, const std::string& b);

// The parts between dots; an empty text gives one empty part.
std::vector<std::string> split_dots(const std::string& text);

// True when both texts are versions and the first is above the second.
bool newer_than(const std::string& text, const std::string& other);

// True when the address is a release page of the repository (any repository
// of the account when the name is empty).
bool release_page_ok(const std::string& address, const std::string& repository_name);

// The releases API address this build asks: the repository's latest release,
// or its last ten releases for a beta or rc build.
std::string releases_address(const std::string& repository_name, const std::string& version_text);

}  // namespace update_check

// The text without its first character when that is "v" or "V".
std::string version_without_v(const std::string& text);
