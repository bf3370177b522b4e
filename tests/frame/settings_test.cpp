#include "frame/settings.h"

#include <SDL3/SDL_scancode.h>
#include <gtest/gtest.h>

#include <functional>

#include "frame/build_info.h"
#include "support/temp_folder.h"

namespace {

app_settings read_of(const std::string& text) {
  app_settings s;
  settings::read_text(s, "settings_version = 5\n" + text);
  return s;
}

bool has_line(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

bool has_key(const std::string& text, const std::string& key) {
  return ("\n" + text).find("\n" + key + " = ") != std::string::npos;
}

struct int_case {
  const char* line;
  std::function<int(const app_settings&)> field;
  int expected;
};

}  // namespace

TEST(Settings, EveryNumberKeyIsClampedToItsRange) {
  const int_case cases[] = {
      {"scale = 9", [](auto& s) { return s.scale; }, 6},
      {"scale = -1", [](auto& s) { return s.scale; }, 0},
      {"picture_shape = 7", [](auto& s) { return s.picture_shape; }, 4},
      {"fullscreen = 5", [](auto& s) { return int(s.fullscreen); }, 1},
      {"frame_timings = 1", [](auto& s) { return int(s.frame_timings); }, 1},
      {"volume = 250", [](auto& s) { return s.volume; }, 100},
      {"arcade_mode = 1", [](auto& s) { return int(s.arcade_mode); }, 1},
      {"background_filter = 1", [](auto& s) { return int(s.background_filter); }, 1},
      {"music_volume = -4", [](auto& s) { return s.music_volume; }, 0},
      {"effects_volume = 30", [](auto& s) { return s.effects_volume; }, 30},
      {"antialiasing = 4", [](auto& s) { return s.antialiasing; }, 3},
      {"show_fps = 1", [](auto& s) { return int(s.show_fps); }, 1},
      {"screen_filter = 3", [](auto& s) { return s.screen_filter; }, 2},
      {"ring_size = 1350", [](auto& s) { return s.ring_size; }, 0},
      {"ring_size = 2000", [](auto& s) { return s.ring_size; }, 1600},
      {"ring_size = 1400", [](auto& s) { return s.ring_size; }, 1400},
      {"smooth_motion = 0", [](auto& s) { return int(s.smooth_motion); }, 0},
      {"pipelined_at = 9", [](auto& s) { return s.pipelined_at; }, 6},
      {"arcade_coins = -5", [](auto& s) { return s.arcade_coins; }, -2},
      {"arcade_coins = 30", [](auto& s) { return s.arcade_coins; }, 24},
      {"vsync = 2", [](auto& s) { return s.vsync; }, 1},
      {"frames_in_flight = 0", [](auto& s) { return s.frames_in_flight; }, 1},
      {"frames_in_flight = 9", [](auto& s) { return s.frames_in_flight; }, 3},
      {"log = 0", [](auto& s) { return int(s.log); }, 0},
      {"update_check = 0", [](auto& s) { return int(s.update_check); }, 0},
      {"update_checked = -7", [](auto& s) { return int(s.update_checked); }, 0},
      {"window_scale = 17", [](auto& s) { return s.window_scale; }, 16},
      {"hud = 0", [](auto& s) { return int(s.hud); }, 0},
      {"frame_limit = 75", [](auto& s) { return s.frame_limit; }, -1},
      {"frame_limit = 144", [](auto& s) { return s.frame_limit; }, 144},
      {"frame_limit = -9", [](auto& s) { return s.frame_limit; }, -1},
      {"fullscreen_window = 1", [](auto& s) { return int(s.fullscreen_window); }, 1},
      {"fullscreen_exclusive = 1", [](auto& s) { return int(s.fullscreen_exclusive); }, 1},
      {"window_x = -70000", [](auto& s) { return s.window_x; }, -65535},
      {"window_y = 70000", [](auto& s) { return s.window_y; }, 65535},
      {"window_maximised = 1", [](auto& s) { return int(s.window_maximised); }, 1},
      {"renderer_3d = 5", [](auto& s) { return s.renderer_3d; }, 2},
      {"renderer_3d = 0", [](auto& s) { return s.renderer_3d; }, 0},
      {"gpu_quality = 3", [](auto& s) { return s.gpu_quality; }, 1},
      {"perf_hints = 3", [](auto& s) { return s.perf_hints; }, 1},
      {"secret_character = 10", [](auto& s) { return s.secret_character; }, 0},
      {"secret_character = 11", [](auto& s) { return s.secret_character; }, 11},
      {"random_opponents = 1", [](auto& s) { return int(s.random_opponents); }, 1},
      {"infinite_energy = 8", [](auto& s) { return s.infinite_energy; }, 3},
      {"one_hit_ko = 1", [](auto& s) { return int(s.one_hit_ko); }, 1},
      {"no_time_limit = 1", [](auto& s) { return int(s.no_time_limit); }, 1},
      {"ring_cheat = 3", [](auto& s) { return s.ring_cheat; }, 2},
      {"brevan_bird = 3", [](auto& s) { return s.brevan_bird; }, 2},
      {"debug_mode = 1", [](auto& s) { return int(s.debug_mode); }, 1},
      {"stage_select = 0", [](auto& s) { return s.stage_select; }, -1},
      {"stage_select = 4", [](auto& s) { return s.stage_select; }, 4},
      {"stage_select = 12", [](auto& s) { return s.stage_select; }, 10},
      {"crt_colours = 6", [](auto& s) { return s.crt_colours; }, 5},
      {"brightness = 10", [](auto& s) { return s.brightness; }, 50},
      {"brightness = 200", [](auto& s) { return s.brightness; }, 150},
      {"gamma = 300", [](auto& s) { return s.gamma; }, 200},
      {"on_screen_controls = 3", [](auto& s) { return s.on_screen_controls; }, 2},
      {"graphics = 2", [](auto& s) { return s.graphics; }, 1},
      {"backdrop_turns = 0", [](auto& s) { return int(s.backdrop_turns); }, 0},
      {"crisp_3d = 0", [](auto& s) { return int(s.crisp_3d); }, 0},
      {"pello_window_scale = -1", [](auto& s) { return s.pello_window_scale; }, 0},
      {"pello_window_scale = 20", [](auto& s) { return s.pello_window_scale; }, 16},
      {"sharp_texels = 0", [](auto& s) { return int(s.sharp_texels); }, 0},
      {"arcade_shadows = 1", [](auto& s) { return int(s.arcade_shadows); }, 1},
      {"online_delay = -3", [](auto& s) { return s.online.online_delay; }, -1},
      {"online_delay = 11", [](auto& s) { return s.online.online_delay; }, 10},
      {"online_connection = 3", [](auto& s) { return s.online.online_connection; }, 2},
      {"online_port = 80", [](auto& s) { return s.online.online_port; }, 1024},
      {"online_hide_ip = 1", [](auto& s) { return int(s.online.online_hide_ip); }, 1},
      {"online_max_ping = 5000", [](auto& s) { return s.online.online_max_ping; }, 1000},
      {"online_chime = 0", [](auto& s) { return int(s.online.online_chime); }, 0},
      {"online_room_listed = 3", [](auto& s) { return s.online.online_room_listed; }, 2},
      {"online_rooms_show = 3", [](auto& s) { return s.online.online_rooms_show; }, 2},
      {"online_quick_listed = 0", [](auto& s) { return int(s.online.online_quick_listed); }, 0},
      {"scale = 3abc", [](auto& s) { return s.scale; }, 3},
      {"scale = x", [](auto& s) { return s.scale; }, 0},
  };
  for (const int_case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.field(read_of(std::string(c.line) + "\n")), c.expected);
  }
}

TEST(Settings, DefaultsMatchTheKeyTable) {
  app_settings s;
  EXPECT_EQ(s.settings_version, 5);
  EXPECT_EQ(s.volume, 100);
  EXPECT_EQ(s.music_volume, 50);
  EXPECT_EQ(s.antialiasing, 1);
  EXPECT_TRUE(s.smooth_motion);
  EXPECT_EQ(s.arcade_coins, -2);
  EXPECT_EQ(s.frame_limit, -1);
  EXPECT_EQ(s.renderer_3d, 2);
  EXPECT_EQ(s.stage_select, -1);
  EXPECT_EQ(s.brightness, 100);
  EXPECT_EQ(s.gamma, 100);
  EXPECT_EQ(s.on_screen_controls, 1);
  EXPECT_EQ(s.pello_window_scale, -1);
  EXPECT_TRUE(s.backdrop_turns && s.crisp_3d && s.sharp_texels && !s.arcade_shadows);
  EXPECT_EQ(s.language, "auto");
  EXPECT_EQ(s.online.online_port, 7700);
  EXPECT_EQ(s.online.online_delay, -1);
  EXPECT_TRUE(s.online.online_chime && s.online.online_quick_listed && s.online.rule_stage);
  EXPECT_TRUE(s.board_migration_due);
  EXPECT_FALSE(s.dirty);
  EXPECT_EQ(s.controls[0].key[act_guard], 29);
  EXPECT_EQ(s.controls[1].key[act_start], 31);
  EXPECT_EQ(s.controls[0].pad[act_menu], 4);
}

TEST(Settings, LineSyntax) {
  EXPECT_EQ(read_of("Scale = 3\n").scale, 0);
  EXPECT_EQ(read_of("scale=3\n").scale, 3);
  EXPECT_EQ(read_of("   scale   =   3   \r\n").scale, 3);
  EXPECT_EQ(read_of("scale = 2\nscale = 4\n").scale, 4);
  EXPECT_EQ(read_of("language =\n").language, "auto");
  EXPECT_EQ(read_of("# comment\n\n  \nlanguage = fr\n").language, "fr");
  EXPECT_EQ(read_of("language = xx\n").language, "auto");
  EXPECT_EQ(read_of("auto_3d = \n").auto_3d, "");
  // Trailing blanks belong to a value.
  EXPECT_EQ(read_of("roms_folder = /r  \n").roms_folder, "/r  ");
  app_settings s = read_of("pad_mapping = a,1\npad_mapping = b,2\npad_mapping = c,3\n");
  EXPECT_EQ(s.pad_mapping, (std::vector<std::string>{"a,1", "b,2", "c,3"}));
}

TEST(Settings, OverLongLineIsDroppedWhole) {
  // The tail of a long line must never be read as a setting of its own.
  std::string head = "pad_mapping = ";
  std::string filler(settings::max_line - head.size(), 'x');
  app_settings s = read_of(head + filler + "scale = 5\nvolume = 40\n");
  EXPECT_EQ(s.scale, 0);
  EXPECT_TRUE(s.pad_mapping.empty());
  EXPECT_EQ(s.volume, 40);
  // A mapping line as long as the reader takes is read whole.
  std::string fits(settings::max_line - 1 - head.size(), 'm');
  EXPECT_EQ(read_of(head + fits + "\nvolume = 30\n").pad_mapping, std::vector<std::string>{fits});
  // Any other value is at most 1023 characters: a longer one is skipped, never cut.
  EXPECT_EQ(read_of("roms_folder = " + std::string(1023, 'r') + "\n").roms_folder.size(), 1023u);
  testing::internal::CaptureStderr();
  const app_settings cut = read_of("roms_folder = " + std::string(1024, 'r') + "\nvolume = 30\n");
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(cut.roms_folder, "");
  EXPECT_EQ(cut.volume, 30);
  EXPECT_NE(said.find("settings: the roms_folder line's value (1024 characters, at most 1023) skipped"),
            std::string::npos)
      << said;
}

// A hand-edited mapping line longer than the old 1023-character limit
// reaches the pads whole and is written back whole.
TEST(Settings, LongMappingLinesSurviveARoundTrip) {
  std::string mapping = "03000000de2800000112000001000000,A pad,";
  for (int i = 0; mapping.size() < 1500; ++i) mapping += "b" + std::to_string(i) + ":b" + std::to_string(i) + ",";
  app_settings s = read_of("pad_mapping = " + mapping + "\n");
  ASSERT_EQ(s.pad_mapping, std::vector<std::string>{mapping});
  EXPECT_EQ(read_of(settings::text_of(s)).pad_mapping, std::vector<std::string>{mapping});
}

TEST(Settings, TextKeys) {
  EXPECT_EQ(read_of("random_p1 = normal  \n").random_p1, "");
  EXPECT_EQ(read_of("random_p2 = Brevan \t\n").random_p2, "Brevan");
  EXPECT_EQ(read_of("random_p1_name = Zed  \n").random_p1_name, "Zed");
  EXPECT_EQ(read_of("game = pello   \n").game, "pello");
  EXPECT_EQ(read_of("game = zk2\n").game, "");
  EXPECT_EQ(read_of("online_name = ab!c#defghijklm\n").online.online_name, "AB!CDEFGHI");
  EXPECT_EQ(read_of("online_room_name = it's mine\n").online.online_room_name, "IT'S MINE");
  EXPECT_EQ(read_of("online_address = 10.0.0.1:7700 x\n").online.online_address, "10.0.0.1:7700x");
  EXPECT_EQ(read_of("online_fighter = 12345678901234567890\n").online.online_fighter, "1234567890123456");
  EXPECT_EQ(read_of("online_lobby = https://lobby.example\n").online.online_lobby, "https://lobby.example");
  EXPECT_EQ(read_of("online_lobby = ftp://lobby.example\n").online.online_lobby, "");
  EXPECT_EQ(read_of("online_lobby = http://lobby.example\n").online.online_lobby, "http://lobby.example")
      << "kept: refused only when used";
  EXPECT_EQ(read_of("online_lobby = HTTP://lobby.example\n").online.online_lobby, "");
  EXPECT_EQ(read_of("online_lobby = http://127.0.0.1:8080/x\n").online.online_lobby, "http://127.0.0.1:8080/x");
  EXPECT_EQ(read_of("online_lobby = https://" + std::string(300, 'a') + "\n").online.online_lobby.size(), 200u);
}

TEST(Settings, RoomRules) {
  app_settings four = read_of("online_room_rules = 1 1 1 4\n");
  EXPECT_FALSE(four.online.rule_side);
  EXPECT_TRUE(four.online.rule_stage);
  app_settings five = read_of("online_room_rules = 1 0 0 40 0\n");
  EXPECT_TRUE(five.online.rule_side);
  EXPECT_FALSE(five.online.rule_quessa || five.online.rule_third || five.online.rule_stage);
  EXPECT_EQ(five.online.rule_max, 32);
  EXPECT_FALSE(five.online.rule_random || five.online.rule_change);
  EXPECT_TRUE(read_of("online_room_rules = 0 0 0 2 1 0 1\n").online.rule_change);
  EXPECT_TRUE(has_line(settings::text_of(five), "online_room_rules = 1 0 0 32 0 0 0"));
}

TEST(Settings, UpdateMemoryMustBeWellFormed) {
  const std::string page = "https://github.com/zorvak-doviva/re2-ruzadi/releases/tag/v1.3.0";
  app_settings ok = read_of("update_tag = v1.3.0\nupdate_url = " + page + "\nupdate_seen = v1.2.0\n");
  EXPECT_EQ(ok.update_tag, "v1.3.0");
  EXPECT_EQ(ok.update_url, page);
  EXPECT_EQ(ok.update_seen, "v1.2.0");
  app_settings bad_tag = read_of("update_tag = latest\nupdate_url = " + page + "\n");
  EXPECT_EQ(bad_tag.update_tag, "");
  EXPECT_EQ(bad_tag.update_url, "");
  app_settings alone = read_of("update_tag = v1.3.0\n");
  EXPECT_EQ(alone.update_tag, "");
  app_settings other = read_of("update_tag = v1.3.0\nupdate_url = https://evil.example/re2-ruzadi/releases/x\n");
  EXPECT_EQ(other.update_url, "");
  EXPECT_EQ(read_of("update_seen = soon\n").update_seen, "");
  std::string text = settings::text_of(ok);
  EXPECT_TRUE(has_line(text, "update_tag = v1.3.0"));
  EXPECT_TRUE(has_line(text, "update_url = " + page));
}

TEST(Settings, WindowPlace) {
  app_settings small = read_of("window_w = 50\nwindow_h = 600\nwindow_x = 3\n");
  EXPECT_EQ(small.window_w, 0);
  EXPECT_EQ(small.window_h, 0);
  EXPECT_FALSE(has_key(settings::text_of(small), "window_w"));
  EXPECT_FALSE(has_key(settings::text_of(small), "window_x"));
  app_settings big = read_of("window_w = 800\nwindow_h = 600\nwindow_x = -20\n");
  std::string text = settings::text_of(big);
  EXPECT_TRUE(has_line(text, "window_w = 800"));
  EXPECT_TRUE(has_line(text, "window_x = -20"));
  EXPECT_TRUE(has_line(text, "window_maximised = 0"));
}

TEST(Settings, MigrationsOfOlderFiles) {
  {
    app_settings s;
    settings::read_text(s, "music_volume = 20\n");
    EXPECT_EQ(s.music_volume, 50);
    EXPECT_TRUE(s.dirty);
    EXPECT_TRUE(s.board_migration_due);
    EXPECT_EQ(s.settings_version, 5);
  }
  {
    app_settings s;
    settings::read_text(s, "settings_version = 2\nmusic_volume = 20\n");
    EXPECT_EQ(s.music_volume, 20);
    EXPECT_TRUE(s.dirty);
    EXPECT_TRUE(s.board_migration_due);
  }
  {
    app_settings s;
    settings::read_text(s, "settings_version = 5\nmusic_volume = 20\n");
    EXPECT_EQ(s.music_volume, 20);
    EXPECT_FALSE(s.dirty);
    EXPECT_FALSE(s.board_migration_due);
  }
  {
    app_settings s;
    settings::read_text(s, "settings_version = 2\nauto_3d = a\n");
    EXPECT_EQ(s.auto_3d, "");
    EXPECT_TRUE(s.dirty);
  }
}

TEST(Settings, GpuMemoryBelongsToTheBuildThatLearntIt) {
  app_settings other;
  testing::internal::CaptureStderr();
  settings::read_text(other, "settings_version = 5\ngpu_3d_failed = metal\ngpu_learnt_build = v0.0.1 x y\n");
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(other.gpu_3d_failed, "");
  EXPECT_TRUE(other.dirty);
  EXPECT_NE(log.find("forgotten: this build tries the GPU again"), std::string::npos);
  EXPECT_NE(log.find("learnt by v0.0.1 x y"), std::string::npos);

  app_settings same;
  settings::read_text(same, "settings_version = 5\ngpu_3d_failed = metal\nauto_3d = k\ngpu_learnt_build = " +
                                build_info::identity() + "\n");
  EXPECT_EQ(same.gpu_3d_failed, "metal");
  EXPECT_EQ(same.auto_3d, "k");
  EXPECT_FALSE(same.dirty);
  std::string text = settings::text_of(same);
  EXPECT_TRUE(has_line(text, "gpu_learnt_build = " + build_info::identity()));
}

TEST(Settings, ControlValues) {
  app_settings s = read_of(
      "p1_key_guard = #300\np1_key_punch = #999\np1_key_kick = none\np2_key_up = Q\n"
      "p1_pad_start = lefttrigger\np1_pad_coin = a\np2_pad_menu = none\np2_pad = 0300abc\n"
      "p1_key2_up = W\np1_pad2_guard = righttrigger\np1_pad_up = b\n");
  EXPECT_EQ(s.controls[0].key[act_guard], 300);
  EXPECT_EQ(s.controls[0].key[act_punch], 511);
  EXPECT_EQ(s.controls[0].key[act_kick], 0);
  EXPECT_EQ(s.controls[1].key[act_up], 20);  // SDL_SCANCODE_Q
  EXPECT_EQ(s.controls[0].pad[act_start], 100);
  EXPECT_EQ(s.controls[0].pad[act_coin], 0);
  EXPECT_EQ(s.controls[1].pad[act_menu], -1);
  EXPECT_EQ(s.controls[1].pad_choice, "0300abc");
  EXPECT_EQ(s.controls[0].key2[act_up], 26);  // SDL_SCANCODE_W
  EXPECT_EQ(s.controls[0].pad2[act_guard], 101);
  EXPECT_EQ(s.controls[0].pad[act_up], 1);  // read although never written
  EXPECT_EQ(settings::key_name(0), "none");
  EXPECT_EQ(settings::key_name(29), "Z");
  EXPECT_EQ(settings::key_name(300), "#300");
  // Every key reads back as itself, also where SDL gives two keys one name
  // (Return2 is "Return" like the main Return).
  EXPECT_EQ(settings::key_name(SDL_SCANCODE_RETURN), "Return");
  EXPECT_EQ(settings::key_name(SDL_SCANCODE_RETURN2), "#" + std::to_string(int(SDL_SCANCODE_RETURN2)));
  for (int code = 0; code < SDL_SCANCODE_COUNT; ++code)
    EXPECT_EQ(settings::key_from_name(settings::key_name(code)), code) << settings::key_name(code);
  app_settings rare;
  rare.controls[0].key[act_start] = SDL_SCANCODE_RETURN2;
  std::string text;
  settings::write_bindings(rare.controls[0], text, 0);
  app_settings back = read_of(text);
  EXPECT_EQ(back.controls[0].key[act_start], int(SDL_SCANCODE_RETURN2)) << text;
}

TEST(Settings, ControlLinesInTheirOrder) {
  app_settings s;
  s.controls[0].key2[act_kick] = 26;
  s.controls[1].pad2[act_menu] = 101;
  std::string text;
  settings::write_bindings(s.controls[0], text, 0);
  EXPECT_EQ(text.find("p1_pad = auto\np1_key_up = Up\n"), 0u);
  EXPECT_TRUE(has_line(text, "p1_key_guard = Z"));
  EXPECT_TRUE(has_line(text, "p1_pad_guard = x"));
  EXPECT_TRUE(has_line(text, "p1_pad_all_three = righttrigger"));
  EXPECT_TRUE(has_line(text, "p1_pad_coin = none"));
  EXPECT_TRUE(has_line(text, "p1_key2_kick = W"));
  EXPECT_FALSE(has_key(text, "p1_pad_up"));
  EXPECT_FALSE(has_key(text, "p1_key2_up"));
  EXPECT_FALSE(has_key(text, "p1_pad2_guard"));
  EXPECT_LT(text.find("p1_key_menu"), text.find("p1_pad_guard"));
  EXPECT_LT(text.find("p1_pad_menu"), text.find("p1_key2_kick"));
  std::string two;
  settings::write_bindings(s.controls[1], two, 1);
  EXPECT_TRUE(has_line(two, "p2_pad2_menu = righttrigger"));
  // Read back, every binding is what was written.
  app_settings back = read_of(settings::text_of(s));
  for (int p = 0; p < 2; ++p) {
    EXPECT_EQ(back.controls[p].key, s.controls[p].key);
    EXPECT_EQ(back.controls[p].pad, s.controls[p].pad);
    EXPECT_EQ(back.controls[p].key2, s.controls[p].key2);
    EXPECT_EQ(back.controls[p].pad2, s.controls[p].pad2);
  }
}

TEST(Settings, ArcadeStyleMovesBackToCoin) {
  app_settings s = read_of("arcade_mode = 1\n");
  for (const player_bindings& c : s.controls) {
    EXPECT_EQ(c.pad[act_coin], 4);
    EXPECT_EQ(c.pad[act_menu], -1);
  }
  app_settings kept = read_of("arcade_mode = 1\np1_pad_menu = back\n");
  for (const player_bindings& c : kept.controls) {
    EXPECT_EQ(c.pad[act_coin], -1);
    EXPECT_EQ(c.pad[act_menu], 4);
  }
  EXPECT_EQ(read_of("arcade_mode = 0\n").controls[0].pad[act_menu], 4);
}

TEST(Settings, WrittenWhenRules) {
  app_settings s;
  std::string d = settings::text_of(s);
  EXPECT_EQ(d.find(std::string(settings::header_line) + "\nsettings_version = 5\nscale = 0\n"), 0u);
  for (const char* absent : {"log",
                             "update_tag",
                             "update_seen",
                             "fullscreen_window",
                             "fullscreen_exclusive",
                             "window_w",
                             "random_p1_name",
                             "random_opponents",
                             "infinite_energy",
                             "one_hit_ko",
                             "no_time_limit",
                             "ring_cheat",
                             "brevan_bird",
                             "debug_mode",
                             "stage_select",
                             "graphics",
                             "gpu_3d_failed",
                             "gpu_learnt_build",
                             "roms_folder",
                             "game",
                             "backdrop_turns",
                             "crisp_3d",
                             "pello_window_scale",
                             "sharp_texels",
                             "arcade_shadows",
                             "online_address",
                             "online_lobby",
                             "online_fighter",
                             "online_room_name",
                             "pad_mapping"})
    EXPECT_FALSE(has_key(d, absent)) << absent;
  for (const char* always : {"auto_3d = ", "random_p1 = normal", "random_p2 = normal", "online_name = ",
                             "update_checked = 0", "language = auto", "online_room_rules = 0 0 0 0 1 0 0"})
    EXPECT_TRUE(has_line(d, always)) << always;

  s.log = false;
  s.fullscreen_window = s.fullscreen_exclusive = true;
  s.random_opponents = s.one_hit_ko = s.no_time_limit = s.debug_mode = s.arcade_shadows = true;
  s.backdrop_turns = s.crisp_3d = s.sharp_texels = false;
  s.stage_select = 0;
  s.pello_window_scale = 0;
  s.update_checked = 1700000000123LL;
  s.pad_mapping = {"g,name,a:b0"};
  std::string t = settings::text_of(s);
  for (const char* present : {"log = 0", "fullscreen_window = 1", "fullscreen_exclusive = 1", "random_opponents = 1",
                              "one_hit_ko = 1", "no_time_limit = 1", "debug_mode = 1", "backdrop_turns = 0",
                              "crisp_3d = 0", "sharp_texels = 0", "arcade_shadows = 1", "stage_select = 0",
                              "pello_window_scale = 0", "update_checked = 1700000000123", "pad_mapping = g,name,a:b0"})
    EXPECT_TRUE(has_line(t, present)) << present;
  EXPECT_GT(t.find("pad_mapping"), t.find("p2_pad = auto"));
}

TEST(Settings, CommandLineDisplayChoicesStayOutOfTheFile) {
  app_settings s = read_of("scale = 2\n");
  s.scale_override = {true, 2, 3};
  s.scale = 3;
  s.fullscreen_override = {true, 0, 1};
  s.fullscreen = true;
  std::string t = settings::text_of(s);
  EXPECT_TRUE(has_line(t, "scale = 2"));
  EXPECT_TRUE(has_line(t, "fullscreen = 0"));
  s.scale = 4;  // changed in the menu
  EXPECT_TRUE(has_line(settings::text_of(s), "scale = 4"));
}

TEST(Settings, RoundTripThroughTheFile) {
  temp_folder tmp;
  app_settings s;
  s.scale = 3;
  s.ring_size = 1500;
  s.random_p1 = "Brevan";
  s.random_p1_name = "BRX";
  s.online.online_name = "ZED";
  s.online.online_lobby = "https://lobby.example";
  s.online.rule_max = 8;
  s.game = "pello";
  s.roms_folder = "/roms";
  s.window_w = 1000;
  s.window_h = 700;
  s.controls[0].key[act_punch] = 300;
  s.pad_mapping = {"one", "two"};
  const std::string path = tmp / "deep/folder/settings.ini";
  ASSERT_TRUE(settings::write(s, path));
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  app_settings back;
  settings::read(back, path);
  EXPECT_FALSE(back.dirty);
  EXPECT_FALSE(back.board_migration_due);
  EXPECT_EQ(settings::text_of(back), settings::text_of(s));
  EXPECT_EQ(get_file(path), settings::text_of(s));
}

TEST(Settings, MissingFileLeavesTheDefaults) {
  temp_folder tmp;
  app_settings s;
  settings::read(s, tmp / "none.ini");
  EXPECT_TRUE(s.board_migration_due);
  EXPECT_FALSE(s.dirty);
  EXPECT_EQ(settings::text_of(s), settings::text_of(app_settings()));
}

TEST(Settings, FailedWritesKeepTheOldFileAndLogOnce) {
  temp_folder tmp;
  put_file(tmp / "file", "x");
  app_settings s;
  bool reported = false;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(settings::write(s, tmp / "file/settings.ini", reported));
  EXPECT_FALSE(settings::write(s, tmp / "file/settings.ini", reported));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("couldn't save the settings to " + tmp / "file/settings.ini" + ": "), 0u);
  EXPECT_EQ(log.find('\n'), log.size() - 1);

  // A rename that fails (the target is a folder) removes the temporary file.
  std::filesystem::create_directories(tmp / "dir.ini/x");
  reported = false;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(settings::write(s, tmp / "dir.ini", reported));
  log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "couldn't save the settings to " + tmp / "dir.ini" + "\n");
  EXPECT_FALSE(std::filesystem::exists(tmp / "dir.ini.tmp"));
}

TEST(Settings, LogSwitchBeforeTheLog) {
  temp_folder tmp;
  EXPECT_TRUE(settings::log_wanted(tmp / "missing.ini"));
  put_file(tmp / "a.ini", "log = 1\n  log=0\n");
  EXPECT_FALSE(settings::log_wanted(tmp / "a.ini"));
  put_file(tmp / "b.ini", "log = 0\nlog = 1\n");
  EXPECT_TRUE(settings::log_wanted(tmp / "b.ini"));
  put_file(tmp / "c.ini", "scale = 2\n");
  EXPECT_TRUE(settings::log_wanted(tmp / "c.ini"));
  std::string head = "pad_mapping = ";
  put_file(tmp / "d.ini", head + std::string(settings::max_line - head.size(), 'x') + "log = 0\n");
  EXPECT_TRUE(settings::log_wanted(tmp / "d.ini"));
}

// The reader's work is bounded and linear: a file past the bound is read only
// to its bound (whole lines), and of the pad_mapping lines only the last of
// each pad, of the newest pads, is kept.
TEST(Settings, ReadingIsBoundedAndLinear) {
  temp_folder tmp;
  const std::string path = tmp / "settings.ini";
  std::string text = "settings_version = 5\nvolume = 40\n";
  while (text.size() < settings::max_file - 100) text += "# " + std::string(60, 'c') + "\n";
  text += "# the bound falls inside this line " + std::string(200, 'c') + "\nscale = 3\nlog = 0\n";
  put_file(path, text);
  app_settings s;
  testing::internal::CaptureStderr();
  settings::read(s, path);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(s.volume, 40);
  EXPECT_EQ(s.scale, app_settings{}.scale) << "past the bound";
  EXPECT_NE(said.find("settings: " + path + " is longer than 1048576 bytes: the rest is skipped\n"), std::string::npos)
      << said;
  EXPECT_TRUE(settings::log_wanted(path)) << "the log switch past the bound is not read either";

  // 50,000 lines of 1,000 pads: the last line of each of the newest 256.
  std::string lines;
  for (int i = 0; i < 50000; ++i)
    lines += "pad_mapping = g" + std::to_string(i % 1000) + ",n" + std::to_string(i) + "\n";
  testing::internal::CaptureStderr();
  const app_settings many = read_of(lines);
  const std::string told = testing::internal::GetCapturedStderr();
  ASSERT_EQ(many.pad_mapping.size(), settings::max_pad_mappings);
  EXPECT_EQ(many.pad_mapping.front(), "g744,n49744");
  EXPECT_EQ(many.pad_mapping.back(), "g999,n49999");
  EXPECT_NE(told.find("settings: 50000 pad_mapping lines, 256 kept"), std::string::npos) << told;
  // A pad set up again keeps its newest line, in the place of that line.
  EXPECT_EQ(read_of("pad_mapping = a,1\npad_mapping = b,2\npad_mapping = a,3\n").pad_mapping,
            (std::vector<std::string>{"b,2", "a,3"}));
}
