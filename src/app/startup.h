// The start-up steps before the board and the window: the data folder, the
// log, the banner, the update check's decision, the command line's values in
// the settings, and the ROM folder and ROM set.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <SDL3/SDL_joystick.h>

#include "app/command_line.h"
#include "frame/settings.h"
#include "tr/tr.h"

// What the data folder is chosen from.
struct data_folder_facts {
  std::string zk2_data;                    // ZK2_DATA, empty when unset
  std::string program_folder;              // program_folder()
  std::string base_path;                   // SDL's base path
  std::string zip;                         // a zip named on the command line
  bool roms_given = false;                 // --roms
  bool zk2_roms_set = false;               // ZK2_ROMS
  std::function<std::string()> pref_path;  // the user's preferences folder, empty when none
  std::string current_folder;              // where "roms/zk2.zip" is looked for; empty: the current folder
};

struct data_folder_choice {
  std::string folder;
  std::string marker;  // the portable marker's description, empty when none
  bool find_roms = true;
  std::string zip;  // the zip named, or "roms/zk2.zip" found in the current folder
};

data_folder_choice choose_data_folder(const data_folder_facts& facts);
// The facts of this run (environment, SDL's folders, the options).
data_folder_facts gather_data_folder_facts(const start_options& options);

// Sets the menus' language from the settings file's choice (before the
// settings are taken, so that the first boxes speak the player's language);
// the game the file names ("" or "pello"), which the first boxes name.
std::string use_settings_language(const std::string& settings_path);

// Sends standard error where the log goes: nowhere when off, "log.txt" in the
// data folder when on and standard error is not a terminal. A run's log.txt
// grows to the bound and then takes one last line that says so. When it
// can't be written, that is said on standard error as it was.
inline constexpr uint64_t log_bound = uint64_t(4) << 20;
void set_up_log(const std::string& data_folder, bool on, uint64_t bound = log_bound);

// "Zorvak 2 Doviva v0.1.26 (Dec 21 2026, online v0.1.16) on <machine>": the
// online text is the one the program announces to other players.
std::string banner_line();
// The menu's footer: "Zorvak 2 Doviva v0.1.26 · Dec 21 2026".
std::string menu_footer_line();

// Whether to ask for a newer release now, and what to log.
struct update_decision {
  bool start = false;
  std::string address;
  bool test_address = false;  // the address came from ZK2_UPDATE_URL
  std::string line;           // a line to log (with its line feed), may be empty
};
update_decision decide_update_check(const app_settings& s, int64_t now, bool test_run, const char* update_url,
                                    const std::string& version);

// The command line's values put into the settings (the display ones for this run only).
void apply_command_line(const start_options& o, app_settings& s);

// The ROM folder: --roms, ZK2_ROMS or the roms_folder setting, with its label.
struct rom_folder_choice {
  std::string folder;  // empty when nothing names one
  std::string label;   // "--roms", "ZK2_ROMS" or "settings.ini"
};
rom_folder_choice find_rom_folder(const start_options& o, const char* zk2_roms, const app_settings& s,
                                  const std::string& data_folder);

// Loads a ROM set: true when complete; otherwise the message says why.
using romset_loader = std::function<bool(const std::string& zip, std::string& message)>;

// What the player chose in the file dialog.
struct rom_pick {
  bool no_picker = false;          // the system has no file dialog
  bool quit = false;               // a quit signal came while it was open
  std::vector<std::string> paths;  // none: cancelled
};

// The first start's dialogs; the system's by default, a test's own.
struct rom_dialogs {
  bool hidden = false;  // no dialog at all (ZK2_HIDDEN)
  // An information box; false when it can't be shown.
  std::function<bool(const tr::line& text)> inform;
  // The file dialog for one zip, until it answers; a link dropped on it goes to `link`.
  std::function<rom_pick(std::string& link)> pick;
};
rom_dialogs system_rom_dialogs();

// Finds and loads the first game's ROM set: the ROM folder's zip, the data
// folder's "roms/zk2.zip", else (unless hidden) the player's choice in a
// file dialog, copied with the set description and the code map beside it
// into the ROM folder. True with `zip` set when a complete set was loaded;
// a link dropped on the dialog goes to `link`.
bool choose_roms(const std::string& data_folder, const std::string& rom_folder, const romset_loader& load,
                 std::string& zip, std::string& link, const rom_dialogs& dialogs = system_rom_dialogs());

// The files the set needs beside its zip, copied with it.
inline constexpr const char* set_companions[] = {"zk2.set", "zk2.map"};

// Copies files (from, name) into folder whole: each by temporary file, all
// renamed into place only once all are written; false with the reason on
// failure, when none was copied.
bool copy_files_whole(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& copies,
                      std::string& why);

// Starts the video and gamepad subsystems, attaches the virtual test stick
// when asked, and gives SDL the mapping databases and the stored mapping
// lines. False when the video can't start (shown as an error).
bool start_gamepads(const std::string& data_folder, const std::string& program_folder, const app_settings& s,
                    SDL_Joystick*& test_stick);
