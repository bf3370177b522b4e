// The blobs a match starts from: the host's settings blob ("ZK2B", or
// "ZK2C" with random fighters), the watch blob spectators start from, and
// the random-fighter codes players exchange as their extra text.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class tesk2a;

namespace zk2net {

// The backup RAM with the versus rounds set (ZK2_TEST_VS_ROUNDS, else 3),
// the EEPROM, the secret-character value and a random stage digit.
std::vector<uint8_t> start_blob(tesk2a& board, int secret);
// start_blob as "ZK2C", then the seed and the host's fighter code.
std::vector<uint8_t> start_blob_random(tesk2a& board, int secret, const std::string& code, uint32_t seed);

// The settings blob, player 2's extra text (at most 32 bytes), its length, "ZK2W".
std::vector<uint8_t> watch_blob(const std::vector<uint8_t>& blob, const std::string& text);
bool watch_blob_split(const std::vector<uint8_t>& watch, std::vector<uint8_t>& blob, std::string& text);

// A player's fighter choice as a code: "" none, "R" random, "S<n>" a made fighter.
std::string fighter_extra(const std::string& choice, tesk2a& board);
// Whether a code is valid; `setting` gets the board's form ("", "*" or the code).
bool fighter_setting(const std::string& code, tesk2a& board, std::string& setting);
// A code in words for display.
std::string fighter_words(const std::string& code, tesk2a& board);
// Hands both players' settings to the board's random fighters.
void set_players(tesk2a& board, const std::string& s1, const std::string& s2);

}  // namespace zk2net
