// Copies of the real program for the online tests: hidden, each with its own
// data folder (also its current folder, where its "build/" captures go) over
// one made-up ROM set whose backup RAM holds a settings block; started with
// the environment a test gives, waited for by the lines of their logs (never
// by fixed sleeps), and stopped with the test.
#pragma once
#include <stb_image.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/zk2net/match_board.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

// The environment `env` with `more` over it.
inline std::map<std::string, std::string> with(std::map<std::string, std::string> env,
                                               const std::map<std::string, std::string>& more) {
  for (const auto& [k, v] : more) env[k] = v;
  return env;
}

// The made-up set with the settings block's title, and the block itself.
struct online_set {
  temp_folder tmp;
  std::string roms;
  std::vector<uint8_t> backup;
  explicit online_set(const synthset::options& o = {}) : roms(tmp / "roms") {
    std::string error;
    if (!match_board::write_set(roms, error, true, o)) ADD_FAILURE() << error;
    std::unique_ptr<tesk2a> b = match_board::make_board(roms, false, error);
    if (b) backup = b->backup_ram;
  }
};

struct program_copy {
  std::string data;  // its data folder
  pid_t pid = -1;
  int code = -1;  // the exit code once ended (-1 a signal)
  bool ended = false;

  program_copy(const online_set& set, const std::string& name, const std::string& settings_lines = "")
      : data(set.tmp / name) {
    put_file(data + "/settings.ini",
             "# settings\nonline_name = " + name + "\nroms_folder = " + set.roms + "\n" + settings_lines);
    put_file(data + "/backup1", std::string(set.backup.begin(), set.backup.end()));
  }
  program_copy(const program_copy&) = delete;
  program_copy& operator=(const program_copy&) = delete;
  ~program_copy() {
    if (!ended) end_child(pid);
  }

  bool start(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    std::map<std::string, std::string> all;
    for (char** e = environ; *e; ++e) {
      const char* eq = std::strchr(*e, '=');
      if (eq) all[std::string(*e, size_t(eq - *e))] = eq + 1;
    }
    for (const auto& [k, v] : env) all[k] = v;
    all["ZK2_HIDDEN"] = "1";
    all["ZK2_DATA"] = data;
    if (!env.count("ZK2_THREADS")) all["ZK2_THREADS"] = "1";  // the picture drawn by the loop alone
    std::vector<std::string> envs;
    for (const auto& [k, v] : all) envs.push_back(k + "=" + v);
    // The picture at its smallest: the tests share the machine.
    std::vector<std::string> argv = {ZK2_PROGRAM, "--scale", "1"};
    argv.insert(argv.end(), args.begin(), args.end());
    // its own group: the program starts children of its own (a message box)
    pid = start_child(argv, {.dir = data, .out = data + "/out.txt", .env = &envs, .group = true});
    return pid > 0;
  }

  std::string log() const { return get_file(data + "/log.txt") + get_file(data + "/out.txt"); }

  // Whether it has ended (reaped once).
  bool poll() { return reaped(pid, ended, code); }

  // Waits for a log line holding `text`; false when it ended without one or
  // the time (generous: the machine may be busy) ran out.
  bool wait_for(const std::string& text, double seconds = 240) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      if (log().find(text) != std::string::npos) return true;
      if (poll()) return log().find(text) != std::string::npos;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // The exit code, or -1 when it had to be stopped after `seconds`.
  int finish(double seconds = 240) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!poll()) {
      if (std::chrono::steady_clock::now() > until) {
        end_child(pid);
        ended = true;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return code;
  }

  // The first log line holding `text` (empty without one).
  std::string line_with(const std::string& text) const {
    const std::string l = log();
    const size_t at = l.find(text);
    if (at == std::string::npos) return "";
    const size_t begin = l.rfind('\n', at), end = l.find('\n', at);
    return l.substr(begin == std::string::npos ? 0 : begin + 1,
                    end == std::string::npos ? std::string::npos : end - begin - 1);
  }

  // The state hashes this copy logged, by frame.
  std::map<uint32_t, std::string> hashes() const {
    std::map<uint32_t, std::string> out;
    std::istringstream in(log());
    std::string line;
    const std::string mark = "(test) the state hash of frame ";
    while (std::getline(in, line)) {
      const size_t at = line.find(mark);
      if (at == std::string::npos) continue;
      const std::string rest = line.substr(at + mark.size());
      const size_t colon = rest.find(": ");
      if (colon != std::string::npos) out[uint32_t(std::stoul(rest.substr(0, colon)))] = rest.substr(colon + 2);
    }
    return out;
  }
};

// How many pixels of a window capture's rectangle (fractions of its width
// and height) pass the test (red, green, blue); -1 when it can't be read.
inline int pixels_where(const std::string& png, double x0, double y0, double x1, double y1,
                        const std::function<bool(int, int, int)>& test) {
  int w = 0, h = 0, n = 0;
  unsigned char* d = stbi_load(png.c_str(), &w, &h, &n, 3);
  if (!d) return -1;
  int count = 0;
  for (int y = int(y0 * h); y < int(y1 * h); ++y)
    for (int x = int(x0 * w); x < std::max(int(x1 * w), int(x0 * w) + 1); ++x) {
      const unsigned char* p = d + 3 * (size_t(y) * size_t(w) + size_t(x));
      count += test(p[0], p[1], p[2]);
    }
  stbi_image_free(d);
  return count;
}
// The menu titles' yellow in the top-left corner (the Online page's title).
inline int title_yellow(const std::string& png) {
  return pixels_where(png, 0, 0, 1.0 / 8, 1.0 / 10, [](int r, int g, int b) { return r > 200 && g > 160 && b < 120; });
}
// The rows of the bottom sixth where the net panel's dark background lies
// over the picture at its left edge: dark there, and unlike the picture
// just left of the panel (a row of cells is about a twentieth of the height).
inline int panel_rows(const std::string& png) {
  int w = 0, h = 0, n = 0;
  unsigned char* d = stbi_load(png.c_str(), &w, &h, &n, 3);
  if (!d) return -1;
  int count = 0;
  for (int y = h * 5 / 6; y < h; ++y) {
    const unsigned char* in = d + 3 * (size_t(y) * size_t(w) + size_t(w / 80));
    const unsigned char* out = d + 3 * (size_t(y) * size_t(w) + size_t(w / 400));
    const int change = std::abs(in[0] - out[0]) + std::abs(in[1] - out[1]) + std::abs(in[2] - out[2]);
    count += in[0] < 40 && in[1] < 50 && in[2] < 90 && change > 15;
  }
  stbi_image_free(d);
  return count;
}
inline bool text_white(int r, int g, int b) { return r > 220 && g > 220 && b > 220; }
// The white of a banner's text at the bottom's middle.
inline int banner_white(const std::string& png) { return pixels_where(png, 0.4, 0.86, 0.6, 1, text_white); }

// The test line of a banner a copy showed ("title|sub line|key cap"), and
// the capture of the window that showed it.
inline std::string banner_line(const program_copy& c, const std::string& shown) {
  return c.line_with("online: (test) the banner: " + shown);
}
inline std::string banner_capture(const program_copy& c, const std::string& line) {
  const size_t at = line.rfind(" (build/");
  return at == std::string::npos ? "" : c.data + "/" + line.substr(at + 2, line.size() - at - 3);
}
// The white of a banner's text over the middle of the picture, wherever the
// banner stands (the made-up scene has no white there).
inline int banner_text(const std::string& png) { return pixels_where(png, 0.3, 0, 0.7, 1, text_white); }

// How many state hashes two copies both logged; every one of them must agree.
inline int agreeing_hashes(const program_copy& a, const program_copy& b) {
  const auto ha = a.hashes(), hb = b.hashes();
  int same = 0;
  for (const auto& [frame, hash] : ha) {
    const auto it = hb.find(frame);
    if (it == hb.end()) continue;
    EXPECT_EQ(it->second, hash) << "frame " << frame;
    ++same;
  }
  return same;
}

// The code of a room's "online: room ABC-DEF open" line, as shown.
inline std::string open_room_code(const program_copy& c) {
  const std::string line = c.line_with(" open: waiting for a player");
  const size_t at = line.find("online: room ");
  return at == std::string::npos || line.size() < at + 20 ? "" : line.substr(at + 13, 7);
}
