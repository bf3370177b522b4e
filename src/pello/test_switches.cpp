/*
 * Turns the text of the test switches into lists of keys, pad buttons, menu words and pictures,
 * and answers which of them are due at a given frame or pass. The parsers split on commas and drop
 * items they can't use without a word, so a typing mistake shows as something that doesn't happen.
 * The due functions keep no state: the same lists and counters give the same answer.
 */
#include "pello/test_switches.h"

#include <algorithm>
#include <cstdlib>

namespace pello {

namespace {

// The items of a comma list (a trailing comma's empty item included).
std::vector<std::string> items_of(const std::string& text) {
  std::vector<std::string> out;
  // The added comma closes the last item, so the loop needs no extra step: "a,b" gives a and b,
  // and an empty text gives one empty item.
  const std::string all = text + ",";
  size_t start = 0;
  for (size_t comma = all.find(','); comma != std::string::npos; comma = all.find(',', start)) {
    out.push_back(all.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

}  // namespace

std::vector<test_key> parse_test_keys(const std::string& text,
                                      const std::function<int(const std::string&)>& scancode_of) {
  std::vector<test_key> out;
  for (const std::string& item : items_of(text)) {
    const size_t at = item.find('@');
    if (at == std::string::npos) continue;
    const int code = scancode_of(item.substr(0, at));
    if (code <= 0) continue;
    out.push_back({code, std::strtoull(item.c_str() + at + 1, nullptr, 10)});
  }
  return out;
}

std::vector<test_pad_event> parse_test_pad(const std::string& text,
                                           const std::function<int(const std::string&)>& button_of) {
  std::vector<test_pad_event> out;
  for (const std::string& item : items_of(text)) {
    const size_t at = item.find('@');
    if (at == std::string::npos) continue;
    const int button = button_of(item.substr(0, at));
    if (button < 0 || button >= 26) continue;
    test_pad_event e;
    e.button = button;
    const char* number = item.c_str() + at + 1;
    // "p" before the number counts passes instead of frames: a@p40 is pass 40, a@40 is frame 40.
    if (*number == 'p') {
      e.per_pass = true;
      ++number;
    }
    e.at = std::strtoull(number, nullptr, 10);
    out.push_back(e);
  }
  return out;
}

void test_pad_buttons(const std::vector<test_pad_event>& events, uint64_t pass, uint64_t frame, bool out[26]) {
  std::fill(out, out + 26, false);
  for (const test_pad_event& e : events) {
    const uint64_t now = e.per_pass ? pass : frame;
    const uint64_t span = e.per_pass ? 4 : 8;
    // The first test keeps the unsigned subtraction from wrapping. A button at frame 100 is held
    // from 100 to 107; one at pass 40 from 40 to 43.
    if (now >= e.at && now - e.at < span) out[e.button] = true;
  }
}

std::vector<std::string> parse_menu_keys(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& item : items_of(text))
    if (!item.empty()) out.push_back(item);
  return out;
}

const std::string* menu_key_due(const std::vector<std::string>& words, uint64_t pass) {
  // The first word is due at pass 29, the second at 35, the third at 41; between them nothing is.
  if (pass < 29 || (pass - 29) % 6 != 0) return nullptr;
  const uint64_t k = (pass - 29) / 6;
  return k < words.size() ? &words[size_t(k)] : nullptr;
}

// Keeps what follows the last slash of either kind, without leading dots, so a script's name can't
// leave the build folder: "../a/.b" becomes "b".
std::string clean_shot_name(const std::string& name) {
  std::string base = name.substr(name.find_last_of("/\\") == std::string::npos ? 0 : name.find_last_of("/\\") + 1);
  while (!base.empty() && base[0] == '.') base.erase(0, 1);
  return base.empty() ? "shot" : base;
}

std::vector<shot> parse_picture_shots(const std::string& text,
                                      const std::multimap<uint64_t, std::string>& script_shots) {
  std::vector<shot> out;
  if (!text.empty())
    for (const std::string& item : items_of(text)) {
      const size_t colon = item.find(':');
      if (colon == std::string::npos) continue;
      out.push_back({int64_t(std::strtoull(item.c_str(), nullptr, 10)), item.substr(colon + 1)});
    }
  for (const auto& [frame, name] : script_shots)
    out.push_back({int64_t(frame), "build/pello_" + clean_shot_name(name) + ".png"});
  // Stable, so pictures of the same frame keep their order, the switch's before the script's.
  std::stable_sort(out.begin(), out.end(), [](const shot& a, const shot& b) { return a.when < b.when; });
  return out;
}

std::vector<shot> parse_window_shots(const std::string& text) {
  std::vector<shot> out;
  if (text.empty()) return out;
  for (const std::string& item : items_of(text)) {
    const size_t colon = item.find(':');
    if (colon == std::string::npos) continue;
    const bool by_frame = !item.empty() && item[0] == 'f';
    const int64_t n = std::strtoll(item.c_str() + (by_frame ? 1 : 0), nullptr, 10);
    // The sign tells the two counts apart: "f300:x.png" is stored as -300, "300:x.png" as 300.
    out.push_back({by_frame ? -n : n, item.substr(colon + 1)});
  }
  return out;
}

bool test_key_held(const std::vector<test_key>& keys, int scancode, uint64_t frame) {
  for (const test_key& k : keys)
    if (k.scancode == scancode && frame >= k.frame && frame - k.frame < 8) return true;
  return false;
}

}  // namespace pello
