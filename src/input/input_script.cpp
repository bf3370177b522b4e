/*
 * Turns a line-based text script into presses and releases, screenshots and commands, each stamped
 * with a frame, and plays the presses back as port bytes. load reads the whole file and hands it
 * to load_text, which moves a running frame number along as it reads and sorts the events at the
 * end. apply then walks the sorted events with next_event, which only moves forward, so frames
 * have to be asked for in rising order. The pressed masks carry held controls from one call to the
 * next.
 */
#include "input/input_script.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

const char* const port_names[4] = {"in0", "in1", "in2", "sw"};

struct named_control {
  const char* name;
  int port;
  uint8_t bit;
};

const named_control script_controls[] = {
    {"coin1", 0, 0x01},   {"coin2", 0, 0x02},   {"test", 0, 0x04},   {"service", 0, 0x08}, {"start1", 0, 0x10},
    {"start2", 0, 0x20},  {"p1punch", 1, 0x01}, {"p1kick", 1, 0x02}, {"p1guard", 1, 0x04}, {"p1down", 1, 0x10},
    {"p1up", 1, 0x20},    {"p1right", 1, 0x40}, {"p1left", 1, 0x80}, {"p2punch", 2, 0x01}, {"p2kick", 2, 0x02},
    {"p2guard", 2, 0x04}, {"p2down", 2, 0x10},  {"p2up", 2, 0x20},   {"p2right", 2, 0x40}, {"p2left", 2, 0x80},
};

// Leaves out the newline, since load_text has split the lines already; '\r' is in so that CRLF
// files read the same.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> w;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && blank(line[i])) i++;
    size_t start = i;
    while (i < line.size() && !blank(line[i])) i++;
    if (i > start) w.push_back(line.substr(start, i - start));
  }
  return w;
}

// An unsigned decimal number that fits 64 bits, digits only.
bool read_count(const std::string& s, uint64_t& v) {
  if (s.empty() || s.size() > 20) return false;
  uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    uint64_t d = static_cast<uint64_t>(c - '0');
    // Tested before the multiplication, which could wrap: 18446744073709551615 passes,
    // 18446744073709551616 fails at its last digit.
    if (n > (UINT64_MAX - d) / 10) return false;
    n = n * 10 + d;
  }
  v = n;
  return true;
}

struct control_bit {
  int port;
  uint8_t mask;
};

// Takes a name from the table or port:hex; in1:30 gives port 1 and mask 0x30, player 1's down and
// up together.
bool read_control_word(const std::string& w, control_bit& out) {
  for (const auto& c : script_controls)
    if (w == c.name) {
      out = {c.port, c.bit};
      return true;
    }
  size_t colon = w.find(':');
  if (colon == std::string::npos) return false;
  std::string port = w.substr(0, colon), hex = w.substr(colon + 1);
  int index = -1;
  for (int i = 0; i < 4; i++)
    if (port == port_names[i]) index = i;
  // strtoul would skip white space and take a sign by itself, turning -1 into a mask of all ones,
  // so both are refused first.
  if (index < 0 || hex.empty() || hex[0] == '-' || hex[0] == '+' || blank(hex[0])) return false;
  char* end = nullptr;
  errno = 0;
  unsigned long mask = std::strtoul(hex.c_str(), &end, 16);
  if (errno != 0 || end == hex.c_str() || *end != 0) return false;
  out = {index, static_cast<uint8_t>(mask & 0xFF)};
  return true;
}

// Splits at each plus. An empty part, as in coin1++start1 or after a last plus, matches no name
// and has no colon, so the whole word fails.
bool read_controls(const std::string& w, std::vector<control_bit>& out) {
  out.clear();
  size_t start = 0;
  for (;;) {
    size_t plus = w.find('+', start);
    std::string part = w.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    control_bit c{};
    if (!read_control_word(part, c)) return false;
    out.push_back(c);
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  return !out.empty();
}

}  // namespace

bool script_shot_name_ok(const std::string& name) {
  if (name.empty() || name.find("..") != std::string::npos) return false;
  for (char c : name) {
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, aren't taken for control characters
    // where char is signed.
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

bool input_script::load(const std::string& path, std::string& error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    error = "can't read " + path;
    return false;
  }
  std::ostringstream ss;
  ss << f.rdbuf();
  if (f.bad()) {
    error = "can't read " + path;
    return false;
  }
  return load_text(ss.str(), path, error);
}

// Appends to the lists without clearing them. The first bad line ends the reading, with what
// earlier lines added still in place and unsorted.
bool input_script::load_text(const std::string& text, const std::string& path, std::string& error) {
  uint64_t current = 0;
  uint64_t line_number = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    line_number++;
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::vector<std::string> w = words_of(line);
    if (w.empty()) continue;

    auto fail = [&]() {
      std::string shown = line;
      while (!shown.empty() && shown.back() == '\r') shown.pop_back();
      error = path + ":" + std::to_string(line_number) + ": can't read \"" + shown + "\"";
      return false;
    };
    const std::string& cmd = w[0];
    std::vector<control_bit> controls;
    uint64_t n = 0;
    if (cmd == "at") {
      if (w.size() < 2 || !read_count(w[1], n)) return fail();
      current = n;
    } else if (cmd == "wait") {
      if (w.size() < 2 || !read_count(w[1], n) || n > UINT64_MAX - current) return fail();
      current += n;
    } else if (cmd == "press") {
      if (w.size() < 2 || !read_controls(w[1], controls)) return fail();
      // Without a count a press lasts 6 frames. After "at 100", "press p1punch 4" presses at 100,
      // releases at 104 and moves the script on to 104.
      n = 6;
      if (w.size() >= 3 && !read_count(w[2], n)) return fail();
      if (n > UINT64_MAX - current) return fail();
      for (const control_bit& c : controls) {
        events.push_back({current, true, c.port, c.mask});
        events.push_back({current + n, false, c.port, c.mask});
      }
      current += n;
    } else if (cmd == "hold" || cmd == "release") {
      if (w.size() < 2 || !read_controls(w[1], controls)) return fail();
      for (const control_bit& c : controls) events.push_back({current, cmd == "hold", c.port, c.mask});
    } else if (cmd == "shot") {
      if (w.size() < 2 || !script_shot_name_ok(w[1])) return fail();
      // The upper bound as hint puts a shot after the others of its frame, which keeps the
      // script's order.
      shots.emplace_hint(shots.upper_bound(current), current, w[1]);
    } else if (cmd == "readyon" || cmd == "readyoff") {
      commands.emplace_hint(commands.upper_bound(current), current, cmd);
    } else {
      return fail();
    }
    end_frame = std::max(end_frame, current);
  }
  // Stable, because order within a frame matters: two presses of p1punch in a row give a release
  // and a press at the same frame, and swapped they would leave punch up.
  std::stable_sort(events.begin(), events.end(),
                   [](const script_event& a, const script_event& b) { return a.frame < b.frame; });
  return true;
}

void input_script::apply(uint64_t frame, uint8_t out[4]) {
  while (next_event < events.size() && events[next_event].frame <= frame) {
    const script_event& e = events[next_event++];
    if (e.port < 0 || e.port > 3) continue;
    if (e.press)
      pressed[e.port] |= e.mask;
    else
      pressed[e.port] &= static_cast<uint8_t>(~e.mask);
  }
  // Active low: a port with only 0x01 pressed reads 0xFE.
  for (int i = 0; i < 4; i++) out[i] = static_cast<uint8_t>(~pressed[i]);
}

bool input_script::write_events(const std::string& path) const {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  for (const script_event& e : events)
    std::fprintf(f, "%llu %s %02x %d\n", static_cast<unsigned long long>(e.frame),
                 port_names[e.port >= 0 && e.port < 4 ? e.port : 0], e.mask, e.press ? 1 : 0);
  return std::fclose(f) == 0;
}
