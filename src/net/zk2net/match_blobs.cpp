/*
 * Builds and reads the byte blobs a match starts from, and turns random-fighter choices into codes
 * and board settings. start_blob writes its tag, memories and two last bytes without lengths, so a
 * reader has to know the memory sizes; start_blob_random appends to that layout, and watch_blob
 * adds a trailer that is read from the end. A choice becomes a code in fighter_extra,
 * fighter_setting validates it, and set_players hands the resulting settings to the board.
 */
#include "net/zk2net/match_blobs.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "tesk2/tesk2a.h"

namespace zk2net {

namespace {

uint64_t ticks() { return uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()); }

int vs_rounds() {
  static const int rounds = [] {
    const char* v = std::getenv("ZK2_TEST_VS_ROUNDS");
    if (!v) return 3;
    const int n = std::atoi(v);
    // Text that is not a number reads as 0 and so gives 1 round, while 9 gives 5. The value is
    // read once and kept for the whole run.
    return n < 2 ? 1 : n > 5 ? 5 : n;
  }();
  return rounds;
}

bool printable_word(const std::string& t) {
  for (char c : t)
    if (c <= 32 || c > 126) return false;
  return true;
}

}  // namespace

std::vector<uint8_t> start_blob(tesk2a& board, int secret) {
  std::vector<uint8_t> b = {'Z', 'K', '2', 'B'};
  // The rounds are set in a copy, so the board's own backup RAM keeps its setting.
  std::vector<uint8_t> bram = board.backup_ram;
  tesk2a::set_vs_rounds_in(bram, board.constants, vs_rounds());
  b.insert(b.end(), bram.begin(), bram.end());
  const uint8_t* e = reinterpret_cast<const uint8_t*>(board.eeprom.data);
  b.insert(b.end(), e, e + sizeof board.eeprom.data);
  b.push_back(uint8_t(secret));
  b.push_back(uint8_t(((ticks() * 0x9e3779b1ull) >> 24) % 10));
  return b;
}

std::vector<uint8_t> start_blob_random(tesk2a& board, int secret, const std::string& code, uint32_t seed) {
  std::vector<uint8_t> b = start_blob(board, secret);
  b[3] = 'C';
  // The seed goes low byte first whatever the machine's byte order: 0x12345678 is stored as 78 56
  // 34 12.
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(seed >> (8 * i)));
  const size_t n = code.size() < 32 ? code.size() : 32;
  b.push_back(uint8_t(n));
  b.insert(b.end(), code.begin(), code.begin() + ptrdiff_t(n));
  return b;
}

std::vector<uint8_t> watch_blob(const std::vector<uint8_t>& blob, const std::string& text) {
  std::vector<uint8_t> w = blob;
  const size_t n = text.size() < 32 ? text.size() : 32;
  w.insert(w.end(), text.begin(), text.begin() + ptrdiff_t(n));
  w.push_back(uint8_t(n));
  w.insert(w.end(), {'Z', 'K', '2', 'W'});
  return w;
}

bool watch_blob_split(const std::vector<uint8_t>& w, std::vector<uint8_t>& blob, std::string& text) {
  if (w.size() <= 4 || std::memcmp(w.data() + w.size() - 4, "ZK2W", 4) != 0) return false;
  // The length sits just before the four tag bytes, so the text is found without knowing the size
  // of the blob in front. The outputs are written only after every check has passed.
  const size_t n = w.size() >= 5 ? w[w.size() - 5] : 0;
  if (n > 32 || w.size() < n + 5) return false;
  const std::string t(w.end() - ptrdiff_t(n) - 5, w.end() - 5);
  if (!printable_word(t)) return false;
  blob.assign(w.begin(), w.end() - ptrdiff_t(n) - 5);
  text = t;
  return true;
}

std::string fighter_extra(const std::string& choice, tesk2a& board) {
  if (choice.empty()) return "";
  if (choice == "*") return "R";
  // Spaces are dropped and small letters raised to match the map's keys, so "ab c" looks up "ABC".
  // An unknown name falls back to a random fighter.
  std::string key;
  for (char c : choice)
    if (c != ' ') key.push_back(c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
  const auto& names = board.random_fighter_names();
  const auto it = names.find(key);
  return it == names.end() ? "R" : "S" + std::to_string(it->second);
}

namespace {

// "S" and 1 to 5 digits: the number, else -1.
long s_code_number(const std::string& code) {
  if (code.size() < 2 || code.size() > 6 || code[0] != 'S') return -1;
  long n = 0;
  for (size_t i = 1; i < code.size(); ++i) {
    if (code[i] < '0' || code[i] > '9') return -1;
    n = n * 10 + (code[i] - '0');
  }
  return n;
}

}  // namespace

bool fighter_setting(const std::string& code, tesk2a& board, std::string& setting) {
  setting.clear();
  if (code.empty()) return true;
  if (code == "R") {
    setting = "*";
    return true;
  }
  const long n = s_code_number(code);
  // Malformed codes arrive here as -1 and fail together with "S0"; the upper bound relies on the
  // made fighters being numbered from 1 without gaps.
  if (n < 1 || n > long(board.random_fighter_names().size())) return false;
  setting = code;
  return true;
}

std::string fighter_words(const std::string& code, tesk2a& board) {
  if (code == "R") return "RANDOM";
  if (code.size() < 2 || code[0] != 'S') return "";
  const std::string rest = code.substr(1);
  long n = -1;
  // Nine digits fit even a 32-bit long. Anything longer, or with other characters, keeps -1 and is
  // shown as a seed.
  if (rest.size() <= 9 && rest.find_first_not_of("0123456789") == std::string::npos) n = std::atol(rest.c_str());
  for (const auto& [name, number] : board.random_fighter_names())
    if (long(number) == n) return name;
  return "SEED " + rest;
}

void set_players(tesk2a& board, const std::string& s1, const std::string& s2) {
  const std::string* s[2] = {&s1, &s2};
  for (int p = 0; p < 2; ++p) {
    // A code goes to the board as a number, "S12" as 12 and a malformed one as 0; "" and "*" go
    // through as text.
    if (s[p]->size() >= 2 && (*s[p])[0] == 'S')
      board.set_random_player_place(p, unsigned(std::max(0L, s_code_number(*s[p]))));
    else
      board.set_random_player(p, *s[p]);
  }
}

}  // namespace zk2net
