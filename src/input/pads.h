// Opening the players' gamepads, and made-up mappings for joysticks that SDL
// knows no gamepad mapping for.
#pragma once

#include <SDL3/SDL.h>

#include <set>
#include <string>
#include <vector>

#include "input/bindings.h"
#include "input/player_input.h"

namespace pads {

// Closes both players' gamepads and opens them again from SDL's list by the
// players' pad choices ("auto", "none" or a GUID text); swap exchanges them
// when both have one.
void open_all(player_gamepads& pads, const std::string& choice1, const std::string& choice2, bool swap);
void open_all(player_gamepads& pads, const input_settings_view& settings, bool swap);

// Gives each joystick SDL lists and knows no gamepad for a stick's layout
// when it looks like a stick; each joystick is looked at once per connection.
void map_unknown();

// A joystick name made safe for a mapping line: "Joystick" for none, commas
// and control characters turned into spaces.
std::string joystick_name(const char* name);

// The made-up line for a stick with these counts ("" when it is no stick).
std::string stick_line(const std::string& guid, const std::string& name, int buttons, int hats, bool centred);

// Whether a stick with these counts is given a layout.
bool looks_like_stick(int buttons, int hats, bool centred);

// The mapping databases looked for: the data folder's and the program
// folder's "gamecontrollerdb.txt", the second only when it is another file.
std::vector<std::string> mapping_files(const std::string& data_folder, const std::string& program_folder);

// Gives SDL a mapping file ("gamecontrollerdb.txt") when it exists, and
// logs how many mappings it held. SDL's work grows with the square of the
// mappings, so no more than the first mapping_file_max_bytes and of them the
// first mapping_file_max_lines mappings for this system are given (the rest
// is said); what isn't a file is said and not read.
void add_mapping_file(const std::string& path);
inline constexpr size_t mapping_file_max_bytes = size_t(4) << 20;
inline constexpr size_t mapping_file_max_lines = 4096;
// The lines of a mapping file that SDL is given: whole lines of the text,
// not comments, for this platform (or naming none), at most max_lines of
// them; `more` tells that some were left out.
std::string mapping_lines(const std::string& text, const char* platform, size_t max_lines, bool& more);

// Gives SDL the mapping lines stored in settings.ini, in order, logging each.
void add_stored_mappings(const std::vector<std::string>& pad_mapping);

// SDL's GUID as text.
std::string guid_text(SDL_GUID guid);

// Joystick instance ids already looked at, and GUID texts given a stick's layout.
std::set<SDL_JoystickID>& examined_joysticks();
std::set<std::string>& stick_layout_guids();

}  // namespace pads

// Removes every stored mapping line of the GUID; true when one was removed.
bool forget_pad_mapping(std::vector<std::string>& pad_mapping, const std::string& guid);
