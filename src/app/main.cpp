// Zorvak 2: the program's entry.
#include <SDL3/SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "app/command_line.h"
#include "app/startup.h"
#include "base/workers.h"
#include "frame/build_info.h"
#include "frame/dialogs.h"
#include "frame/flags.h"
#include "frame/links.h"
#include "frame/paths.h"
#include "frame/settings.h"
#include "frame/switches.h"
#include "frame/sysinfo.h"
#include "input/input_script.h"
#ifdef ZK_HAVE_ROMSET
#include "tesk2/romset.h"
#endif
#include "tr/tr.h"

namespace {

// Takes "running.pid" away on every way out of main.
struct running_mark {
  std::string folder;
  ~running_mark() {
    if (!folder.empty()) links::stopped(folder);
  }
};

struct sdl_quit {
  ~sdl_quit() { SDL_Quit(); }
};

void say(const std::string& line) { std::fputs(line.c_str(), stderr); }

}  // namespace

int main(int argc, char** argv) {
  set_thread_interactive();
  if (std::getenv("ZK2_HIDDEN")) SDL_SetHint(SDL_HINT_MAC_BACKGROUND_APP, "1");
  const auto launch = std::chrono::steady_clock::now();
  (void)launch;
  (void)switches::pace_log();

  start_options options;
  command_line_result parsed = parse_command_line(argc, argv, options);
  if (!parsed.ok) {
    say(parsed.message);
    return 2;
  }

  const bool hidden = switches::hidden();
  (void)switches::quit_after();
  (void)switches::test_saves();
  input_script script;
  if (const std::string* path = switches::script()) {
    std::string error;
    if (!script.load(*path, error)) {
      say(error + "\n");
      return 2;
    }
  }

  const data_folder_choice data = choose_data_folder(gather_data_folder_facts(options));
  std::string zip = data.zip;

  if (!options.link.empty() && links::hand_over(data.folder, options.link)) {
    say("links: handed " + options.link + " to the copy running\n");
    return 0;
  }

  // One copy at a time per data folder: a second would overwrite the first
  // one's NVRAM, settings and log.
  links::folder_lock lock = links::lock_data_folder(data.folder);
  if (lock.taken) {
    show_error(tr::raw("Zorvak 2 is already running with the data folder " + data.folder +
                       (lock.holder.empty() ? std::string() : " (process " + lock.holder + ")") +
                       ": only one copy at a time can use it."));
    return 1;
  }

  const std::string settings_path = data.folder + "/settings.ini";
  set_up_log(data.folder, settings::log_wanted(settings_path));
  sysinfo::tune();
  say(banner_line());
  if (!data.marker.empty()) say("portable (" + data.marker + "): everything in " + data.folder + "\n");

  running_mark mark;
  links::running(data.folder);
  mark.folder = data.folder;
  links::remove_mark_on_signals(data.folder);
  sdl_quit quit_sdl;

  if (!hidden && !switches::quit_after_set()) {
    std::string said = links::register_scheme();
    if (!said.empty()) say(said + "\n");
  }

#ifdef ZK_HAVE_ROMSET
  romset::result set;
#endif
  app_settings s;
  if (std::getenv("SteamDeck")) {
    s.scale = 2;
    s.picture_shape = 2;
    s.fullscreen = true;
  }
  settings::read(s, settings_path);
  bool settings_dirty = false;

  update_decision update = decide_update_check(s, int64_t(std::time(nullptr)), hidden || switches::quit_after_set(),
                                               std::getenv("ZK2_UPDATE_URL"), build_info::version());
  if (update.start) {
    // The checker itself comes with the update check; until then nothing is
    // asked and the day is not counted.
  } else {
    say(update.line);
  }

  tr::choice language = 0;
  tr::choice_from(s.language, language);
  tr::set(tr::resolve(language));
  say(std::string("the menus' language: ") + tr::code(tr::current()) + " (Game > Language: " + s.language + ")\n");

  if (s.dirty) settings::write(s, settings_path);
  apply_command_line(options, s);
  pc_way = !s.arcade_mode;
  int picture_shape = s.picture_shape;
  (void)picture_shape;

  const romset_loader load = [&](const std::string& path, std::string& message) {
#ifdef ZK_HAVE_ROMSET
    set = romset::load(path, {find_assets(), data.folder});
    message = set.message;
    return set.complete;
#else
    message = "Couldn't load " + path + ": this build can't read ROM sets yet.";
    return false;
#endif
  };

  int exit_code = 0;
  bool have_set = false;
  if (data.find_roms) {
    rom_folder_choice roms = find_rom_folder(options, std::getenv("ZK2_ROMS"), s, data.folder);
    if (!roms.folder.empty())
      say("ROM folder (" + roms.label + "): " + roms.folder + "\n");
    else
      say("ROM folder: " + data.folder + "/roms\n");

    const std::string game = options.game.empty() ? s.game : options.game;
    if (game == "pello" && options.link.empty() && !options.host && options.join.empty()) {
      // The second game's front end is not in this build: the first game runs.
      say("Zorvak 2 this time\n");
      s.game.clear();
    }

    std::string link;
    if (!choose_roms(data.folder, roms.folder, load, zip, link)) {
      exit_code = hidden ? 1 : 0;
    } else {
      have_set = true;
      if (options.link.empty() && !link.empty()) options.link = link;
    }
  } else {
    std::string message;
    if (load(zip, message)) {
      have_set = true;
    } else {
      show_error(tr::raw(message));
      exit_code = 1;
    }
  }
  SDL_Joystick* test_stick = nullptr;
  if (have_set) {
    say("the game from " + zip + ": the first board isn't part of this build yet\n");
    if (!start_gamepads(data.folder, program_folder(), s, test_stick)) {
      exit_code = 1;
    } else if (options.sound && !SDL_InitSubSystem(SDL_INIT_AUDIO)) {
      say(std::string("no sound: ") + SDL_GetError() + "\n");
    }
  }

  // Shutdown: the running mark goes first, then what must survive is saved.
  links::stopped(data.folder);
  mark.folder.clear();
  if (settings_dirty && (!switches::quit_after_set() || switches::test_saves())) settings::write(s, settings_path);
  if (test_stick) {
    SDL_JoystickID id = SDL_GetJoystickID(test_stick);
    SDL_CloseJoystick(test_stick);
    SDL_DetachVirtualJoystick(id);
  }
  links::unlock_data_folder(lock);
  return exit_code;
}
