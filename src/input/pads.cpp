/*
 * Picks which gamepad each of the two players gets, and teaches SDL mappings for devices it would
 * otherwise list as plain joysticks. Mapping lines reach SDL from a database file, from the stored
 * settings, or made up here from a stick's button, hat and axis counts. Opening the pads first
 * runs the search for unknown joysticks, so that one just given a layout is already in SDL's
 * gamepad list when the choices are matched. Two process-wide sets link these steps: the instance
 * ids already examined, and the GUIDs with a made-up layout, which an automatic choice takes last.
 */
#include "input/pads.h"

#include <cstring>
#include <string_view>

#include "base/files.h"
#include "input/log.h"

namespace {

// Indexed by raw button number: button 0 becomes "a", button 7 "righttrigger". Moving an entry
// moves that control in the made-up lines.
const char* const stick_layout_targets[8] = {"a",           "b",           "x", "y", "leftshoulder", "rightshoulder",
                                             "lefttrigger", "righttrigger"};

// Allows about a quarter of the travel (8000 of 32767) either side of the middle, so slight drift
// still counts as centred.
bool axis_value_centred(Sint16 v) { return v >= -8000 && v <= 8000; }

}  // namespace

namespace pads {

// SDL gives a joystick a new instance id when it is plugged in again, so an old entry doesn't keep
// it from being examined afresh.
std::set<SDL_JoystickID>& examined_joysticks() {
  static std::set<SDL_JoystickID> s;
  return s;
}

// Kept by GUID because an SDL mapping applies to the whole kind: a second stick of the same GUID
// is already a gamepad to SDL, and map_unknown passes over it.
std::set<std::string>& stick_layout_guids() {
  static std::set<std::string> s;
  return s;
}

std::string guid_text(SDL_GUID guid) {
  char buf[64];
  SDL_GUIDToString(guid, buf, sizeof buf);
  return buf;
}

std::string joystick_name(const char* name) {
  if (!name || !*name) return "Joystick";
  std::string s = name;
  for (char& c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    // A comma would end the name field of the mapping line early. Bytes from 0x80 up stay as they
    // are, which keeps UTF-8 names whole.
    if (c == ',' || u < 0x20 || u == 0x7F) c = ' ';
  }
  return s;
}

bool looks_like_stick(int buttons, int hats, bool centred) {
  if (buttons <= 0 && hats <= 0) return false;
  if (buttons >= 6) return true;
  if (buttons >= 1 && hats >= 1) return true;
  // Without a hat, four or five buttons need resting axes as the sign of a stick: 4 buttons and
  // centred axes pass, 4 buttons with an axis at 20000 don't.
  return (buttons == 4 || buttons == 5) && hats == 0 && centred;
}

std::string stick_line(const std::string& guid, const std::string& name, int buttons, int hats, bool centred) {
  if (!looks_like_stick(buttons, hats, centred)) return "";
  std::string line = guid + "," + name + ",";
  // Buttons past the eighth are handled apart: 10 buttons give b0 to b7 by the table plus back:b8
  // and start:b9, while 9 give start:b8 and no back.
  int n = buttons < 8 ? buttons : 8;
  for (int i = 0; i < n; i++) line += std::string(stick_layout_targets[i]) + ":b" + std::to_string(i) + ",";
  if (buttons >= 10)
    line += "back:b8,start:b9,";
  else if (buttons == 9)
    line += "start:b8,";
  // The number after the dot is SDL's hat bit: 1 up, 2 right, 4 down, 8 left.
  if (hats > 0) line += "dpup:h0.1,dpright:h0.2,dpdown:h0.4,dpleft:h0.8,";
  // Axes that don't rest near the middle are left out, since they would read as a direction held
  // all the time.
  if (centred) line += "leftx:a0,lefty:a1,";
  return line;
}

std::vector<std::string> mapping_files(const std::string& data_folder, const std::string& program_folder) {
  // Trailing separators go first, so that "data/" and "data" give the same path and the file isn't
  // listed twice. The comparison is of the text alone.
  auto in = [](std::string folder) {
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    return folder + "/gamecontrollerdb.txt";
  };
  std::vector<std::string> files = {in(data_folder)};
  if (!program_folder.empty() && in(program_folder) != files[0]) files.push_back(in(program_folder));
  return files;
}

std::string mapping_lines(const std::string& text, const char* platform, size_t max_lines, bool& more) {
  more = false;
  const std::string field = "platform:";
  const size_t platform_length = std::strlen(platform);
  std::string out;
  size_t kept = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    // Moved on before the filters below, whose "continue" would otherwise meet the same line again
    // without end.
    at = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    const size_t p = line.find(field);
    if (p != std::string_view::npos) {
      std::string_view named = line.substr(p + field.size());
      named = named.substr(0, named.find(','));
      // The length is compared first, so that a mere beginning of the platform's name doesn't
      // match. A line without the field skips this test and is kept.
      if (named.size() != platform_length || SDL_strncasecmp(named.data(), platform, platform_length) != 0) continue;
    }
    // Tested after the filters, so "more" means that a usable line was dropped: with max_lines 2
    // and exactly two matching lines it stays false.
    if (kept == max_lines) {
      more = true;
      break;
    }
    ++kept;
    out.append(line);
    out += '\n';
  }
  return out;
}

void add_mapping_file(const std::string& path) {
  std::vector<uint8_t> bytes;
  const file_read r = read_regular_file(path, bytes, mapping_file_max_bytes);
  if (!r.ok()) {
    const std::string problem = read_problem_line(path, r);
    if (!problem.empty()) input_log("pads: %s", problem.c_str());
    return;
  }
  std::string text(bytes.begin(), bytes.end());
  if (r.cut) {
    // The cut may fall inside a line, so what follows the last newline is dropped; a text with no
    // newline becomes empty.
    text.erase(text.find_last_of('\n') == std::string::npos ? 0 : text.find_last_of('\n') + 1);
    input_log("pads: %s is larger than %zu MB: only its first %zu MB read\n", path.c_str(),
              mapping_file_max_bytes >> 20, mapping_file_max_bytes >> 20);
  }
  bool more = false;
  const std::string lines = mapping_lines(text, SDL_GetPlatform(), mapping_file_max_lines, more);
  if (more)
    input_log("pads: %s has more than %zu mappings for this system: the first %zu taken\n", path.c_str(),
              mapping_file_max_lines, mapping_file_max_lines);
  int n = 0;
  if (!lines.empty()) {
    SDL_IOStream* io = SDL_IOFromConstMem(lines.data(), lines.size());
    // SDL reads straight from "lines", which has to outlive this call; the "true" makes SDL close
    // the stream itself.
    n = io ? SDL_AddGamepadMappingsFromIO(io, true) : -1;
  }
  if (n < 0)
    input_log("pads: couldn't read %s: %s\n", path.c_str(), SDL_GetError());
  else
    input_log("pads: %d mappings from %s\n", n, path.c_str());
}

void add_stored_mappings(const std::vector<std::string>& pad_mapping) {
  for (const std::string& line : pad_mapping) {
    // SDL returns 1 for a new mapping and 0 for a replaced one, so just a negative result is a
    // failure. A later line for the same GUID wins.
    if (SDL_AddGamepadMapping(line.c_str()) < 0) {
      input_log("pads: a pad_mapping in settings.ini wasn't taken (%s): %s\n", SDL_GetError(), line.c_str());
      continue;
    }
    size_t first = line.find(',');
    std::string guid = line.substr(0, first);
    std::string name;
    if (first != std::string::npos) name = line.substr(first + 1, line.find(',', first + 1) - first - 1);
    input_log("pads: the buttons set up in Controls for %s (%s)\n", name.c_str(), guid.c_str());
  }
}

void map_unknown() {
  int count = 0;
  SDL_JoystickID* ids = SDL_GetJoysticks(&count);
  if (!ids) return;
  for (int i = 0; i < count; i++) {
    SDL_JoystickID id = ids[i];
    if (SDL_IsGamepad(id) || examined_joysticks().count(id)) continue;
    // Marked before the checks below, so that wheels, refused joysticks and those that won't open
    // aren't tried again at each call.
    examined_joysticks().insert(id);
    switch (SDL_GetJoystickTypeForID(id)) {
      case SDL_JOYSTICK_TYPE_WHEEL:
      case SDL_JOYSTICK_TYPE_FLIGHT_STICK:
      case SDL_JOYSTICK_TYPE_GUITAR:
      case SDL_JOYSTICK_TYPE_DRUM_KIT:
      case SDL_JOYSTICK_TYPE_THROTTLE: continue;
      default: break;
    }
    SDL_Joystick* j = SDL_OpenJoystick(id);
    if (!j) continue;
    int buttons = SDL_GetNumJoystickButtons(j);
    int hats = SDL_GetNumJoystickHats(j);
    int axes = SDL_GetNumJoystickAxes(j);
    std::string name = joystick_name(SDL_GetJoystickName(j));
    std::string guid = guid_text(SDL_GetJoystickGUID(j));
    SDL_UpdateJoysticks();
    bool centred = axes >= 2;
    for (int a = 0; a < 2 && centred; a++) {
      Sint16 initial = 0;
      if (!axis_value_centred(SDL_GetJoystickAxis(j, a))) centred = false;
      // The first value SDL saw counts as well as the present one, so an axis that began at an end
      // is not taken as centred even if it has moved since.
      if (SDL_GetJoystickAxisInitialState(j, a, &initial) && !axis_value_centred(initial)) centred = false;
    }
    SDL_CloseJoystick(j);
    if (buttons <= 0 && hats <= 0) continue;
    std::string line = stick_line(guid, name, buttons, hats, centred);
    if (line.empty()) {
      input_log("a joystick SDL doesn't know: %s (%s): %d buttons, %d hats, %d axes: not a stick, left alone\n",
                name.c_str(), guid.c_str(), buttons, hats, axes);
      continue;
    }
    if (SDL_AddGamepadMapping(line.c_str()) >= 0) {
      stick_layout_guids().insert(guid);
      input_log("a joystick SDL doesn't know: %s (%s): given a stick's layout; set its buttons in Controls\n",
                name.c_str(), guid.c_str());
    } else {
      input_log("a joystick SDL doesn't know: %s (%s): couldn't give it a stick's layout: %s\n", name.c_str(),
                guid.c_str(), SDL_GetError());
    }
  }
  SDL_free(ids);
}

void open_all(player_gamepads& pads, const input_settings_view& settings, bool swap) {
  static const std::string fallback = "auto";
  const std::string& c1 = settings.players[0] ? settings.players[0]->pad_choice : fallback;
  const std::string& c2 = settings.players[1] ? settings.players[1]->pad_choice : fallback;
  open_all(pads, c1, c2, swap);
}

void open_all(player_gamepads& pads, const std::string& choice1, const std::string& choice2, bool swap) {
  for (auto& p : pads) {
    if (p) SDL_CloseGamepad(p);
    p = nullptr;
  }
  map_unknown();

  int count = 0;
  SDL_JoystickID* ids = SDL_GetGamepads(&count);
  std::vector<SDL_JoystickID> list;
  std::vector<std::string> guids;
  std::vector<bool> is_free;
  for (int i = 0; ids && i < count; i++) {
    list.push_back(ids[i]);
    guids.push_back(guid_text(SDL_GetGamepadGUIDForID(ids[i])));
    is_free.push_back(true);
  }
  SDL_free(ids);

  const std::string* choices[2] = {&choice1, &choice2};
  // Opens the first free gamepad that passes the test for player p.
  auto take = [&](int p, auto&& wanted) {
    for (size_t i = 0; i < list.size() && !pads[p]; i++) {
      if (!is_free[i] || !wanted(i)) continue;
      is_free[i] = false;
      // When opening fails, the pad stays marked as taken and the loop goes on to the next match.
      pads[p] = SDL_OpenGamepad(list[i]);
    }
  };
  auto take_any = [&](int p) {
    take(p, [&](size_t i) { return stick_layout_guids().count(guids[i]) == 0; });
    take(p, [&](size_t i) { return stick_layout_guids().count(guids[i]) != 0; });
  };
  // Named GUIDs go first, then "auto", then whoever is still without a pad. With one pad X, player
  // 1 on "auto" and player 2 on X, pass 0 gives it to player 2 and player 1 gets none.
  for (int pass = 0; pass < 3; pass++) {
    for (int p = 0; p < 2; p++) {
      const std::string& choice = *choices[p];
      if (pads[p] || choice == "none") continue;
      if (pass == 0) {
        if (choice != "auto") take(p, [&](size_t i) { return guids[i] == choice; });
      } else if (pass == 1) {
        if (choice == "auto") take_any(p);
      } else {
        take_any(p);
      }
    }
  }
  if (swap && pads[0] && pads[1]) std::swap(pads[0], pads[1]);
  if (!pads[0] && !pads[1]) {
    int joysticks = 0;
    // Called for the count; the array SDL returns still has to be freed.
    SDL_free(SDL_GetJoysticks(&joysticks));
    input_log("pads: none (%d gamepads, %d joysticks seen)\n", static_cast<int>(list.size()), joysticks);
  }
}

}  // namespace pads

bool forget_pad_mapping(std::vector<std::string>& pad_mapping, const std::string& guid) {
  size_t before = pad_mapping.size();
  // Compares the whole text before the first comma, so a GUID appearing later in a line doesn't
  // match.
  std::erase_if(pad_mapping, [&](const std::string& line) { return line.substr(0, line.find(',')) == guid; });
  return pad_mapping.size() != before;
}
