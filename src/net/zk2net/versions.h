// The version texts that decide who may be matched with whom, and the hash
// that proves both players run the same game data.
#pragma once
#include <cstdint>
#include <string>

class tesk2a;

namespace zk2net {

// The text every release and tagged pre-release announces online.
inline constexpr const char* release_online_version = "v0.1.16";

// A release ("v1.2.3") or tagged pre-release ("v1.2.3-beta") gives the
// release text; anything else (a development build's describe suffix, a
// malformed text) is announced as it is.
std::string online_version(const std::string& version);
// At least 8 characters, ending with "+random".
bool random_version(const std::string& version);
// The text before its first "+", then "+mix1".
std::string pool_version(const std::string& version);
// Whether the offered terms can be played with this build's version and
// random version; `random` is set for random-fighter terms.
bool terms_of(const std::string& terms, const std::string& version, const std::string& random_version, bool& random);
// The board's content hash of its game data.
uint64_t content_hash(const tesk2a& board);

}  // namespace zk2net
