/*
 * Runs argument lists through the command line parser and checks the options it fills in, the
 * messages it gives on refusal and the address a join ends up with. Most tests are tables: a row
 * holds the arguments and the expected outcome, and one loop parses each row into fresh options.
 * The parse helper supplies the program name, so rows list only what a user would type. Rows about
 * ROM sets need real files or folders, which are made in a temporary folder first.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "support/temp_folder.h"

namespace {

// The pointers in argv point into the strings of args, so args must not change once they are
// collected. The program name takes index 0, where a C command line has it.
command_line_result parse(std::vector<std::string> args, start_options& o) {
  args.insert(args.begin(), "zorvak2");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  return parse_command_line(int(argv.size()), argv.data(), o);
}

struct good_case {
  std::vector<std::string> args;
  std::function<bool(const start_options&)> check;
};

// An empty message means the loop checks only that parsing fails.
struct bad_case {
  std::vector<std::string> args;
  const char* message;
};

}  // namespace

// The unset marks lie outside what a user can choose. Music can really be 0, so its mark is -1;
// shape 0 is "auto", so its mark is -1 too. Scale starts at 1 and port at 1024, which leaves 0
// free for them.
TEST(CommandLine, NoArgumentsKeepTheDefaults) {
  start_options o;
  EXPECT_TRUE(parse({}, o).ok);
  EXPECT_FALSE(o.arcade || o.interp || o.show_boot || o.no_scene_sync || o.host);
  EXPECT_TRUE(o.sound);
  EXPECT_EQ(o.music, -1);
  EXPECT_EQ(o.effects, -1);
  EXPECT_EQ(o.volume, -1);
  EXPECT_EQ(o.scale, 0);
  EXPECT_EQ(o.shape, -1);
  EXPECT_EQ(o.fullscreen, -1);
  EXPECT_EQ(o.port, 0);
  EXPECT_TRUE(o.game.empty() && o.roms.empty() && o.join.empty() && o.link.empty() && o.zip.empty());
}

TEST(CommandLine, EveryOption) {
  temp_folder tmp;
  // A bare argument is taken as a ROM set only if it exists, so the file must be there before the
  // cases run.
  put_file(tmp / "set.zip", "x");
  const std::string zip = tmp / "set.zip";
  // Numbers out of range are moved to the nearest limit instead of refused: scale 9 gives 6, port
  // 80 gives 1024, volume 250 gives 100. "7x" counts as 7, and a repeated option keeps its last
  // value. After a link the bogus option and the absent file no longer cause an error, though
  // either would alone. The scheme matches in capitals too, and the last link, 90 characters long,
  // is cut to 64.
  const good_case cases[] = {
      {{"--arcade"}, [](auto& o) { return o.arcade; }},
      {{"--roms", "/r"}, [](auto& o) { return o.roms == "/r"; }},
      {{"--roms=/r2"}, [](auto& o) { return o.roms == "/r2"; }},
      {{"--interp"}, [](auto& o) { return o.interp; }},
      {{"--game", "zk2"}, [](auto& o) { return o.game == "zk2"; }},
      {{"--game=pello"}, [](auto& o) { return o.game == "pello"; }},
      {{"--game", "zkpello"}, [](auto& o) { return o.game == "pello"; }},
      {{"--music", "40"}, [](auto& o) { return o.music == 40; }},
      {{"--music", "-5"}, [](auto& o) { return o.music == 0; }},
      {{"--window"}, [](auto& o) { return o.fullscreen == 0; }},
      {{"--fullscreen"}, [](auto& o) { return o.fullscreen == 1; }},
      {{"--fullscreen", "--window"}, [](auto& o) { return o.fullscreen == 0; }},
      {{"--no-sound"}, [](auto& o) { return !o.sound; }},
      {{"--effects", "7x"}, [](auto& o) { return o.effects == 7; }},
      {{"--volume", "250"}, [](auto& o) { return o.volume == 100; }},
      {{"--scale", "0"}, [](auto& o) { return o.scale == 1; }},
      {{"--scale", "-3"}, [](auto& o) { return o.scale == 1; }},
      {{"--scale", "9"}, [](auto& o) { return o.scale == 6; }},
      {{"--scale", "4"}, [](auto& o) { return o.scale == 4; }},
      {{"--aspect", "auto"}, [](auto& o) { return o.shape == 0; }},
      {{"--aspect", "fit"}, [](auto& o) { return o.shape == 0; }},
      {{"--aspect", "4:3"}, [](auto& o) { return o.shape == 1; }},
      {{"--aspect", "16:10"}, [](auto& o) { return o.shape == 2; }},
      {{"--aspect", "16:9"}, [](auto& o) { return o.shape == 3; }},
      {{"--aspect", "21:9"}, [](auto& o) { return o.shape == 4; }},
      {{"--show-boot"}, [](auto& o) { return o.show_boot; }},
      {{"--no-scene-sync"}, [](auto& o) { return o.no_scene_sync; }},
      {{"--host"}, [](auto& o) { return o.host; }},
      {{"--join", "10.0.0.2"}, [](auto& o) { return o.join == "10.0.0.2"; }},
      {{"--join=host:1"}, [](auto& o) { return o.join == "host:1"; }},
      {{"--port", "80"}, [](auto& o) { return o.port == 1024; }},
      {{"--port=70000"}, [](auto& o) { return o.port == 65535; }},
      {{"--port", "7777"}, [](auto& o) { return o.port == 7777; }},
      {{"-psn_0_12345"}, [](auto& o) { return o.zip.empty(); }},
      {{"--scale", "2", "--scale", "5"}, [](auto& o) { return o.scale == 5; }},
      {{zip}, [&](auto& o) { return o.zip == zip; }},
      {{"re2ruzadi://zk2/join/ABC-DEF", "--bogus", "nofile"},
       [](auto& o) { return o.link == "re2ruzadi://zk2/join/ABC-DEF"; }},
      {{"--host", "RE2RUZADI:" + std::string(80, 'x')}, [](auto& o) { return o.host && o.link.size() == 64; }},
  };
  for (const good_case& c : cases) {
    // Fresh options per case, so a value left by one row cannot satisfy the next.
    start_options o;
    command_line_result r = parse(c.args, o);
    // All rows share one loop, so the arguments are joined to show which row failed.
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    EXPECT_TRUE(r.ok) << shown << r.message;
    EXPECT_TRUE(c.check(o)) << shown;
  }
}

TEST(CommandLine, Errors) {
  temp_folder tmp;
  std::filesystem::create_directories(tmp / "folder.zip");
  // A missing value is reported in two ways: --game complains about an empty name, while --roms,
  // --scale and --join come back as unknown options. Without its colon the link scheme is just a
  // file name.
  const bad_case cases[] = {
      {{"--aspect", "5:4"}, "--aspect: fit, 4:3, 16:10, 16:9 or 21:9\n"},
      {{"--game", "zk3"}, "--game zk3: zk2 (Zorvak 2) or pello (Zorvak Pello)\n"},
      {{"--game"}, "--game : zk2 (Zorvak 2) or pello (Zorvak Pello)\n"},
      {{"--game="}, "--game : zk2 (Zorvak 2) or pello (Zorvak Pello)\n"},
      {{"--roms"}, "unknown option --roms\n"},
      {{"--scale"}, "unknown option --scale\n"},
      {{"--join"}, "unknown option --join\n"},
      {{"--"}, "unknown option --\n"},
      {{"--bogus"}, "unknown option --bogus\n"},
      {{"-x"}, "-x: no such file (options start with --)\n"},
      {{"missing.zip"}, "missing.zip: no such file (options start with --)\n"},
      {{tmp / "folder.zip"}, ""},
      {{"re2ruzadi"}, "re2ruzadi: no such file (options start with --)\n"},
  };
  for (const bad_case& c : cases) {
    start_options o;
    command_line_result r = parse(c.args, o);
    EXPECT_FALSE(r.ok) << c.args[0];
    if (*c.message) {
      EXPECT_EQ(r.message, c.message);
    }
  }
  // This message contains the temporary path, so it is put together here instead of in the table.
  start_options o;
  EXPECT_EQ(parse({tmp / "folder.zip"}, o).message, "the ROM set " + tmp / "folder.zip" + " is a folder, not a file\n");
}

// --port gives a --join its port when the address names none; an address
// with its own port keeps it.
TEST(CommandLine, TheAddressAJoinGoesTo) {
  // A bare IPv6 address gets brackets before the port is added, since its own colons would hide
  // where the port begins. "[::1]:" counts as having no port, while the unclosed "[::1" stays as
  // typed. Host names become lower case. In the last row the space and semicolon are dropped and
  // port 80 is raised to 1024.
  const struct {
    std::vector<std::string> args;
    const char* address;
  } cases[] = {
      {{"--join", "10.0.0.2", "--port", "7811"}, "10.0.0.2:7811"},
      {{"--port", "7811", "--join=Host.Example"}, "host.example:7811"},
      {{"--join", "10.0.0.2:7800", "--port", "7811"}, "10.0.0.2:7800"},
      {{"--join", "10.0.0.2"}, "10.0.0.2"},
      {{"--join", "fe80::1", "--port", "7811"}, "[fe80::1]:7811"},
      {{"--join", "[::1]", "--port", "7811"}, "[::1]:7811"},
      {{"--join", "[::1]:", "--port", "7811"}, "[::1]:7811"},
      {{"--join", "[::1]:7800", "--port", "7811"}, "[::1]:7800"},
      {{"--join", "[::1", "--port", "7811"}, "[::1"},
      {{"--join", "10.0.0.2 ;rm", "--port", "80"}, "10.0.0.2rm:1024"},
  };
  for (const auto& c : cases) {
    start_options o;
    // Stops at the first failed parse, as its options would give no meaningful address. The
    // failure text reads args[1], so a row needs at least two arguments.
    ASSERT_TRUE(parse(c.args, o).ok) << c.args[1];
    EXPECT_EQ(join_address(o), c.address) << c.args[0] << " " << c.args[1];
  }
}
