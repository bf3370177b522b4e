// The second game's test and diagnostic switches: the lists read from the
// environment once at start-up, and what each pass does with them.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace pello {

struct test_key {
  int scancode = 0;
  uint64_t frame = 0;
};
// ZK2_TEST_KEYS: "Name@frame,..."; items without "@" or with an unknown key
// name are skipped. `scancode_of` gives 0 for an unknown name.
std::vector<test_key> parse_test_keys(const std::string& text,
                                      const std::function<int(const std::string&)>& scancode_of);

struct test_pad_event {
  int button = 0;
  uint64_t at = 0;
  bool per_pass = false;  // at counts loop passes, else board frames
};
// ZK2_TEST_PAD: "button@N" (board frames) or "button@pN" (passes).
// `button_of` gives -1 for an unknown name.
std::vector<test_pad_event> parse_test_pad(const std::string& text,
                                           const std::function<int(const std::string&)>& button_of);
// The 26 virtual buttons' states in a pass.
void test_pad_buttons(const std::vector<test_pad_event>& events, uint64_t pass, uint64_t frame, bool out[26]);

// ZK2_MENU_KEYS: the non-empty words.
std::vector<std::string> parse_menu_keys(const std::string& text);
// The word to send before pass `pass` is counted: every 6th pass from 29.
const std::string* menu_key_due(const std::vector<std::string>& words, uint64_t pass);

struct shot {
  int64_t when = 0;  // picture shots: a board frame; window shots: >= 0 a pass, < 0 the frame -when
  std::string path;
};
// ZK2_PELLO_SHOT_AT "frame:path,..." and the script's named shots
// (build/pello_<name>.png, names cleaned of path parts), stably sorted by frame.
std::vector<shot> parse_picture_shots(const std::string& text,
                                      const std::multimap<uint64_t, std::string>& script_shots);
// ZK2_WINDOW_SHOT_AT "N:path" (pass N) or "fN:path" (board frame N), in order.
std::vector<shot> parse_window_shots(const std::string& text);
// A script's shot name without its folders and dots that lead out of "build".
std::string clean_shot_name(const std::string& name);

// Whether the key is held in the frame for one of the test keys.
bool test_key_held(const std::vector<test_key>& keys, int scancode, uint64_t frame);

}  // namespace pello
