/*
 * Turns the program's arguments into start options, and combines the join address with a
 * separately given port. Parsing goes left to right and stops at the first error, which is
 * returned as a message; options read before it stay set. A repeated option overwrites the earlier
 * one. join_address is for use after parsing, since the address and port may come in either order.
 */
#include "app/command_line.h"

#include <cstdlib>
#include <filesystem>

#include "base/files.h"
#include "base/helpers.h"
#include "frame/links.h"
#include "frame/online_settings.h"

namespace {

bool starts(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

command_line_result fail(const std::string& message) { return {false, message}; }

// game is written only for a known name; both pello spellings are stored as "pello".
bool game_name(const std::string& value, std::string& game) {
  if (value == "zk2") {
    game = "zk2";
    return true;
  }
  if (value == "pello" || value == "zkpello") {
    game = "pello";
    return true;
  }
  return false;
}

}  // namespace

command_line_result parse_command_line(int argc, const char* const* argv, start_options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i] ? argv[i] : "";
    const bool has_next = i + 1 < argc;
    // Moves i on past the value, so it may be called only when has_next is true. An option missing
    // its value falls through to the unknown option error.
    auto next = [&]() { return std::string(argv[++i]); };
    if (a == "--arcade") {
      o.arcade = true;
    } else if (a == "--roms" && has_next) {
      o.roms = next();
    } else if (starts(a, "--roms=")) {
      o.roms = a.substr(7);
    } else if (a == "--interp") {
      o.interp = true;
    } else if (a == "--game" || starts(a, "--game=")) {
      // A --game at the end gives an empty value, which game_name rejects with the list of names.
      std::string value = a == "--game" ? (has_next ? next() : std::string()) : a.substr(7);
      if (!game_name(value, o.game)) return fail("--game " + value + ": zk2 (Zorvak 2) or pello (Zorvak Pello)\n");
    } else if (a == "--music" && has_next) {
      // Text that is no number reads as 0, so it sets the volume to 0 and isn't an error.
      o.music = clampi(std::atoi(next().c_str()), 0, 100);
    } else if (a == "--window") {
      o.fullscreen = 0;
    } else if (a == "--fullscreen") {
      o.fullscreen = 1;
    } else if (a == "--no-sound") {
      o.sound = false;
    } else if (a == "--effects" && has_next) {
      o.effects = clampi(std::atoi(next().c_str()), 0, 100);
    } else if (a == "--volume" && has_next) {
      o.volume = clampi(std::atoi(next().c_str()), 0, 100);
    } else if (a == "--scale" && has_next) {
      int v = std::atoi(next().c_str());
      // Anything under 2, text included, gives 1, and anything over 6 gives 6.
      o.scale = v < 2 ? 1 : v > 6 ? 6 : v;
    } else if (a == "--aspect" && has_next) {
      std::string v = next();
      if (v == "auto" || v == "fit")
        o.shape = 0;
      else if (v == "4:3")
        o.shape = 1;
      else if (v == "16:10")
        o.shape = 2;
      else if (v == "16:9")
        o.shape = 3;
      else if (v == "21:9")
        o.shape = 4;
      else
        return fail("--aspect: fit, 4:3, 16:10, 16:9 or 21:9\n");
    } else if (a == "--show-boot") {
      o.show_boot = true;
    } else if (a == "--no-scene-sync") {
      o.no_scene_sync = true;
    } else if (a == "--host") {
      o.host = true;
    } else if (a == "--join" && has_next) {
      o.join = next();
    } else if (starts(a, "--join=")) {
      o.join = a.substr(7);
    } else if (a == "--port" && has_next) {
      o.port = clampi(std::atoi(next().c_str()), 1024, 65535);
    } else if (starts(a, "--port=")) {
      o.port = clampi(std::atoi(a.c_str() + 7), 1024, 65535);
    } else if (links::is_link(a)) {
      o.link = a.substr(0, 64);
      // A link ends the parsing; arguments after it are ignored.
      break;
    } else if (starts(a, "--")) {
      return fail("unknown option " + a + "\n");
    } else if (starts(a, "-psn_")) {
      // macOS can add this process argument when it launches an application.
      continue;
    } else {
      // With the error code, a path that can't be examined counts as no file and doesn't throw.
      std::error_code ec;
      if (!a.empty() && std::filesystem::is_regular_file(a, ec))
        o.zip = a;
      else if (const std::string kind = a.empty() ? "" : not_a_file(a); !kind.empty())
        return fail("the ROM set " + a + " is " + kind + ", not a file\n");
      else
        return fail(a + ": no such file (options start with --)\n");
    }
  }
  return {};
}

// A port within the address wins over --port. With port 7000, "host" becomes "host:7000" and
// "host:5000" stays.
std::string join_address(const start_options& o) {
  const std::string a = online_menu::clean_address(o.join);
  if (o.port == 0 || a.empty()) return a;
  const std::string port = ":" + std::to_string(o.port);
  if (a[0] == '[') {
    const size_t close = a.find(']');
    // Without a closing bracket, or with a colon and at least one character after it, the address
    // is left as it is. "[::1]" and "[::1]:" both become "[::1]:7000".
    if (close == std::string::npos || (a.size() >= close + 3 && a[close + 1] == ':')) return a;
    return a.substr(0, close + 1) + port;
  }
  const size_t colon = a.find(':');
  if (colon == std::string::npos) return a + port;
  if (a.find(':', colon + 1) == std::string::npos) return a;  // its own port
  // Two or more colons mean a bare IPv6 address, which needs brackets to set the port apart:
  // "fe80::1" becomes "[fe80::1]:7000".
  return "[" + a + "]" + port;
}
