// Names: the cast, blended names, the names table and the two generators
// (the name picker and the colour generator).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tesk2/random/random_fighters.h"

// Makes the names of blended fighters and the numbers that choose a fighter and its colours.
// names_table fills name_list once, first from the built-in text and then from numbered plans, and
// a name's number is its place in that list counted from 1. random_named draws such a number and
// seed_for picks between it and a side's fixed place. Names and colours have separate xorshift
// states, so drawing from one does not move the other.
bool random_log_on();

namespace {

const char* const cast[13] = {"KORRAN", "BREVAN", "TELETH", "ISMAR", "DUNMO", "HOLBECK", "VELIS",
                              "GRAST",  "OKKO",   "QUESSA", "PARRO", "YEMO",  "TALMAK"};

// The syllables of fighters 0 to 10; put together they give the name.
const std::map<std::string, std::vector<std::string>>& syllables() {
  static const std::map<std::string, std::vector<std::string>> table = {
      {"KORRAN", {"KO", "R", "RAN"}}, {"BREVAN", {"BRE", "VAN"}}, {"TELETH", {"TE", "LETH"}},
      {"ISMAR", {"IS", "MAR"}},       {"DUNMO", {"DUNMO"}},       {"HOLBECK", {"HOL", "BECK"}},
      {"VELIS", {"VELIS"}},           {"GRAST", {"GRAST"}},       {"OKKO", {"OKKO"}},
      {"QUESSA", {"QUES", "SA"}},     {"PARRO", {"PAR", "RO"}},
  };
  return table;
}

std::vector<std::string> syllables_of(const std::string& name) {
  const auto& t = syllables();
  const auto it = t.find(name);
  // A name outside the table counts as a single syllable.
  return it != t.end() ? it->second : std::vector<std::string>{name};
}

std::string join(const std::string& a, const std::string& b) {
  // A letter that would meet itself is written once: KO and OKKO give KOKKO.
  if (!a.empty() && !b.empty() && a.back() == b.front()) return a + b.substr(1);
  return a + b;
}

std::string together(const std::vector<std::string>& s, size_t from) {
  std::string out;
  for (size_t i = from; i < s.size(); ++i) out += s[i];
  return out;
}

uint32_t clock_low() { return uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()); }

}  // namespace

const char* random_fighters::cast_name(int fighter) { return fighter >= 0 && fighter < 13 ? cast[fighter] : ""; }

int random_fighters::cast_number(const std::string& word) {
  // Stops at 10, so the last two of the cast are not found and give -1.
  for (int i = 0; i <= 10; ++i)
    if (word == cast[i]) return i;
  return -1;
}

uint32_t random_fighters::xorshift(uint32_t x) {
  // Zero stays zero and a nonzero state never becomes zero, so callers have to start from a
  // nonzero one.
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

uint32_t random_fighters::mix(uint32_t x) {
  // Each step can be undone, so different inputs give different results.
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

uint32_t random_fighters::fnv1a(const std::string& s) {
  uint32_t h = 0x811C9DC5u;
  // The unsigned type matters: a signed byte above 0x7F would be sign-extended and change the
  // hash.
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

std::string random_fighters::blend_name(const std::map<std::string, int>& weights) {
  std::vector<std::pair<int, std::string>> list;
  for (const auto& [name, w] : weights) list.push_back({w, name});
  if (list.empty()) return "???";
  // The heaviest comes first and equal weights go by name, so the same weights give the same name.
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  if (list.size() == 1) return list[0].second;
  const std::vector<std::string> s1 = syllables_of(list[0].second), s2 = syllables_of(list[1].second);
  // A name of three syllables gives its first two: KORRAN starts as KOR.
  const std::string head = s1.size() < 3 ? s1[0] : s1[0] + s1[1];
  // The second name loses its first syllable unless that is all it has: KORRAN with BREVAN gives
  // KORVAN, with DUNMO KORDUNMO.
  if (list.size() == 2) return join(head, together(s2, s2.size() > 1 ? 1 : 0));
  std::string middle = s2[0];
  for (const std::string& s : s2)
    if (s.size() >= 2) {
      middle = s;
      break;
    }
  const std::string last = syllables_of(list[2].second).back();
  const std::string candidate = join(join(head, middle), last);
  // Over 10 letters the middle is dropped. KORRAN, TELETH and ISMAR give KORTEMAR; KORRAN, HOLBECK
  // and DUNMO would give the 11 letters KORHOLDUNMO and become KORDUNMO.
  return candidate.size() <= 10 ? candidate : join(head, last);
}

// ---------------------------------------------------------------- the names table

const std::map<std::string, uint32_t>& random_fighters::names_table() {
  if (!names.empty() || !available) return names;
  const char* text = builtin_names();
  const char* p = text;
  while (*p) {
    const char* end = std::strchr(p, '\n');
    const std::string line = end ? std::string(p, end) : std::string(p);
    // The last line may lack a newline; p then stops on the terminator and ends the loop.
    p = end ? end + 1 : p + line.size();
    char w[6][24];
    if (std::sscanf(line.c_str(), "%23s %23s %23s %23s %23s %23s", w[0], w[1], w[2], w[3], w[4], w[5]) != 6) continue;
    name_entry e;
    e.name = w[0];
    for (int i = 0; i < 3; ++i) e.donors[i] = cast_number(w[1 + i]);
    int head = cast_number(w[4]), voice = cast_number(w[5]);
    // The first two donors must be known and none may be 9. The third may be unknown, and stays
    // -1.
    if (e.donors[0] < 0 || e.donors[0] == 9 || e.donors[1] < 0 || e.donors[1] == 9 || e.donors[2] == 9) continue;
    if (names.count(e.name)) continue;
    e.head = head < 0 ? e.donors[0] : head;
    e.voice = voice < 0 || voice == 9 ? e.donors[0] : voice;
    e.head_text = w[4];
    name_list.push_back(e);
    // The number is the list size after the push, so the first name is 1.
    names[e.name] = uint32_t(name_list.size());
  }
  // Numbered plans add fighters of the two donors the text leaves out.
  const uint32_t kept_rng = rng;
  for (uint32_t n = 1; n <= 32768; ++n) {
    const plan c = make_numeric(n);
    if (c.head_is_torso || c.share > 60 || names.count(c.name)) continue;
    bool wanted = false;
    for (int d : c.donors) wanted = wanted || d == 8 || d == 10;
    if (!wanted) continue;
    name_entry e;
    e.name = c.name;
    for (int i = 0; i < 3; ++i) e.donors[i] = c.donors[i];
    e.head = c.head;
    e.voice = c.voice;
    e.head_text = cast_name(c.head);
    // Added before the check, because make_plan is asked for it by its number in the list. A
    // rejected entry is taken off again and its number goes to the next one.
    name_list.push_back(e);
    const plan check = make_plan(uint32_t(name_list.size()));
    if (check.head_is_torso || check.share > 60)
      name_list.pop_back();
    else
      names[e.name] = uint32_t(name_list.size());
  }
  rng = kept_rng;
  if (random_log_on()) std::fprintf(stderr, "random fighters: %zu names\n", name_list.size());
  return names;
}

uint32_t random_fighters::random_named() {
  names_table();
  if (name_list.empty()) return 1;
  static uint32_t process_state = clock_low() ^ 0x9E3779B9u;
  // A seeded run draws from plan_state and can be repeated; otherwise the state starts from the
  // clock once per process.
  uint32_t& s = seeded ? plan_state : process_state;
  if (s == 0) s = 1;
  s = xorshift(s);
  // Gives 1 up to the list size, matching the numbers in names_table.
  return s % uint32_t(name_list.size()) + 1;
}

uint32_t random_fighters::seed_for(int side) { return mode[side] == 2 ? uint32_t(place[side]) : random_named(); }

uint32_t random_fighters::next_colour(uint32_t n) {
  // Zero means not started yet, which is safe to use as a mark because xorshift does not return to
  // it.
  if (colour_state == 0) {
    if (seeded) {
      colour_state = 1;
    } else {
      const char* env = std::getenv("ZK2_COLOUR_SEED");
      // Base 0 accepts decimal, octal and 0x forms. An unset, unreadable or zero value falls
      // through to the clock.
      colour_state = env ? uint32_t(std::strtoul(env, nullptr, 0)) : 0;
      if (colour_state == 0) colour_state = (clock_low() * 0x9E3779B1u) ^ 0x85EBCA6Bu;
    }
  }
  colour_state = xorshift(colour_state);
  // The state moves on even for n = 0, which returns 0. The first seeded state is 270369, so n =
  // 10 gives 9.
  return n ? colour_state % n : 0;
}
