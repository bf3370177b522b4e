// The second game's front end: what the application frame hands over, the
// run itself, and the finding and adding of the second game's ROM sets.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tr/tr.h"

namespace update_check {
class checker;
}

namespace pello {

// What the application frame hands to `run` (read only there).
struct start {
  std::string data_folder;
  std::string roms_folder;    // the ROM folder the frame found; may be empty
  std::string assets_folder;  // the menu documents and fonts
  int argc = 0;
  char** argv = nullptr;   // kept for a restart
  int scale = 0;           // --scale, 1..6; 0 none
  int picture_shape = -1;  // --aspect: 0 fit, 1 4:3, 2 16:10, 3 16:9, 4 21:9; -1 none
  int fullscreen = -1;     // 1 --fullscreen, 0 --window, -1 none
  bool show_boot = false;
  bool arcade_mode = false;
  int volume = -1, music_volume = -1, effects_volume = -1;  // 0..100, -1 none
  bool sound = true;                                        // false with --no-sound
  bool interp = false;                                      // --interp or ZK2_INTERP
  // The update check the frame started: its answer is taken by this run's
  // loop, and the time it began (0 when none began) is this run's
  // update_checked.
  update_check::checker* updates = nullptr;
  int64_t update_checked = 0;
};

// Runs the second game in its own window and loop. 2: the first game is to
// be played in this process instead (the sets are missing or the board
// couldn't be made; the game setting is emptied in settings.ini); otherwise
// the process's exit code (0 after the loop, 1 when it couldn't start).
int run(const start& s);

// The folders the sets are looked for in: the frame's ROM folder (or the
// data folder's "roms" without one), then the data folder's "roms".
std::vector<std::string> rom_folders(const start& s);
// Where added sets are copied.
std::string copy_to(const start& s);
// The first of the zips' names in the ROM folders where something other
// than a file is (its path, and what it is: "a folder"), or two empty texts.
std::pair<std::string, std::string> zip_not_a_file(const start& s);
// The first ROM folder holding both "wkzbios.zip" and "zkpello.zip" as
// regular files, or "" with the reason in `why` (when given).
std::string find_files(const start& s, std::string* why = nullptr);
// Classifies the chosen files, completes them from beside each other and
// copies them (with their set description) into copy_to(s). Empty when the
// sets are in place, else the message to show (in the menu's language of
// the moment).
tr::line add_files(const start& s, const std::vector<std::string>& chosen);

// The non-empty texts joined with the translated pair pattern.
std::string join_list(const std::string* texts, int count);

}  // namespace pello
