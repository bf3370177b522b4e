// The program's command line.
#pragma once
#include <string>

struct start_options {
  bool arcade = false;
  bool interp = false;
  std::string game;  // "zk2" or "pello" when given
  std::string roms;  // --roms
  int music = -1;    // -1: not given
  int effects = -1;
  int volume = -1;
  int scale = 0;        // 0: not given
  int shape = -1;       // picture shape 0..4, -1: not given
  int fullscreen = -1;  // 0 --window, 1 --fullscreen, -1: not given
  bool sound = true;
  bool show_boot = false;
  bool no_scene_sync = false;
  bool host = false;
  std::string join;
  int port = 0;      // 0: not given
  std::string link;  // a join or watch link, at most 64 characters
  std::string zip;   // a ROM set named on the command line
};

struct command_line_result {
  bool ok = true;
  std::string message;  // the line to write when not ok, with its line feed
};

// Reads argv[1..argc-1] into the options. Errors end the program with exit code 2.
command_line_result parse_command_line(int argc, const char* const* argv, start_options& options);

// The address a --join goes to: the --join text cleaned as a typed address,
// with --port's port when it names none of its own (a bare IPv6 address is
// put in brackets for it).
std::string join_address(const start_options& options);
