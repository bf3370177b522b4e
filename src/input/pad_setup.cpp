/*
 * Leads a player through nine presses on a gamepad and turns them into an SDL mapping line and
 * button bindings. start opens the joystick beneath the pad and notes where its axes rest; poll
 * has to be called again and again, and each time it reads the raw state and waits, takes a source
 * or gives up. finish builds the line and offers it to SDL, and handle_taken stores it once SDL is
 * seen to use it. player_ is -1 while no setup runs, and sources_ gets one entry per finished
 * step, empty for a skipped one.
 */
#include "input/pad_setup.h"

#include <cstdlib>
#include <cstring>
#include <set>

#include "input/log.h"
#include "input/pads.h"

namespace {

constexpr double toast_seconds = 4.0;
constexpr uint64_t wait_ms = 10000;
// Both are distances from an axis's resting value. An axis is taken at 16001 but counts as let go
// only at 8000 or less, so jitter around one threshold can't end a step and start the next.
constexpr int held_distance = 8001;
constexpr int taken_distance = 16001;

bool has_control_chars(const std::string& s) {
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return true;
  }
  return false;
}

// Empty without a pad, so an empty player slot doesn't match the GUID of the pad being set up.
std::string guid_of_pad(SDL_Gamepad* pad) {
  if (!pad) return "";
  return pads::guid_text(SDL_GetGamepadGUIDForID(SDL_GetGamepadID(pad)));
}

}  // namespace

// The order is relied on by index: poll treats step 7 as Start and step 8 as Menu, and
// handle_taken rebinds steps 4 to 7. The -1 entries have no action or button to rebind.
const setup_step setup_steps[9] = {
    {setup_text::CTL_UP, "Up", "dpup", -1, -1},
    {setup_text::CTL_DOWN, "Down", "dpdown", -1, -1},
    {setup_text::CTL_LEFT, "Left", "dpleft", -1, -1},
    {setup_text::CTL_RIGHT, "Right", "dpright", -1, -1},
    {setup_text::CTL_GUARD, "Guard", "x", act_guard, SDL_GAMEPAD_BUTTON_WEST},
    {setup_text::CTL_PUNCH, "Punch", "a", act_punch, SDL_GAMEPAD_BUTTON_SOUTH},
    {setup_text::CTL_KICK, "Kick", "b", act_kick, SDL_GAMEPAD_BUTTON_EAST},
    {setup_text::CTL_START, "Start", "start", act_start, SDL_GAMEPAD_BUTTON_START},
    {setup_text::SETUP_MENU_STEP, "Menu (View or Select; Start again if it has none)", "back", -1, -1},
};

const char* const spare_targets[10] = {"y",     "rightshoulder", "leftshoulder", "righttrigger", "lefttrigger",
                                       "misc1", "paddle1",       "paddle2",      "paddle3",      "paddle4"};

namespace {

struct setup_text_row {
  const char* key;
  const char* en;
};

// By setup_text, in its order.
const setup_text_row setup_texts[] = {
    {"CTL_UP", "Up"},
    {"CTL_DOWN", "Down"},
    {"CTL_LEFT", "Left"},
    {"CTL_RIGHT", "Right"},
    {"CTL_GUARD", "Guard"},
    {"CTL_PUNCH", "Punch"},
    {"CTL_KICK", "Kick"},
    {"CTL_START", "Start"},
    {"SETUP_MENU_STEP", "Menu (View or Select; Start again if it has none)"},
    {"SETUP_PRESS", "Press {button} on the pad (player {player}, {n} of {of}). Delete skips it, Esc stops."},
    {"SETUP_NO_PAD", "No pad for this player: connect one, or choose it in Pad, first."},
    {"SETUP_UNREADABLE", "That pad can't be read as it is."},
    {"SETUP_DISCONNECTED", "The pad was disconnected."},
    {"SETUP_HELD", "Setting up the buttons stopped: something on the pad stays pressed (a turbo or mode switch?)."},
    {"SETUP_TIMEOUT", "Setting up the buttons stopped: nothing was pressed for 10 seconds."},
    {"SETUP_FAILED", "The buttons couldn't be set up."},
    {"SETUP_STEAM", "Steam's controller settings decide this pad's buttons: set them up in Steam instead."},
    {"SETUP_DONE", "Player {player}'s buttons are set up."},
    {"SETUP_DONE_BOTH", "Player {player}'s buttons are set up (and player {other}'s, the same kind of pad)."},
};
// The table is indexed by the enum's value, so a missing row would shift the texts after it. This
// catches a wrong count, not two rows swapped.
static_assert(sizeof setup_texts / sizeof setup_texts[0] == static_cast<size_t>(setup_text::SETUP_DONE_BOTH) + 1);

}  // namespace

const char* setup_text_en(setup_text id) { return setup_texts[static_cast<size_t>(id)].en; }
const char* setup_text_key(setup_text id) { return setup_texts[static_cast<size_t>(id)].key; }

// A name in braces that isn't among the fields stays as written, and so does a brace that is never
// closed. Values put in aren't searched again, so braces inside them do no harm.
std::string fill_fields(const std::string& text, const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '{') {
      size_t close = text.find('}', i + 1);
      if (close != std::string::npos) {
        std::string name = text.substr(i + 1, close - i - 1);
        bool found = false;
        for (const auto& f : fields)
          if (f.first == name) {
            out += f.second;
            found = true;
            break;
          }
        if (found) {
          i = close + 1;
          continue;
        }
      }
    }
    out += text[i++];
  }
  return out;
}

pad_setup::pad_setup(pad_setup_host& menu, input_settings_view settings, bool& settings_changed, player_gamepads& pads)
    : ticks([] { return static_cast<uint64_t>(SDL_GetTicks()); }),
      menu_(menu),
      settings_record_(settings),
      settings_changed_(settings_changed),
      player_pads_(pads) {}

pad_setup::~pad_setup() {
  if (joystick_) SDL_CloseJoystick(joystick_);
}

// Leaves sources_ alone: finish calls this before handle_taken, which still reads them.
void pad_setup::stop_here() {
  if (joystick_) SDL_CloseJoystick(joystick_);
  joystick_ = nullptr;
  player_ = -1;
}

void pad_setup::start(int p) {
  if (p < 0 || p > 1) return;
  SDL_Gamepad* pad = player_pads_[p];
  if (!pad) {
    menu_.toast(menu_.text(setup_text::SETUP_NO_PAD), toast_seconds);
    return;
  }
  stop_here();
  SDL_Joystick* j = SDL_OpenJoystick(SDL_GetGamepadID(pad));
  if (!j) {
    menu_.toast(menu_.text(setup_text::SETUP_UNREADABLE), toast_seconds);
    return;
  }
  joystick_ = j;
  player_ = p;
  step_ = 0;
  // Starts by waiting for release, so that a button still down from before isn't taken for Up.
  awaiting_release_ = true;
  skip_requested_ = false;
  step_started_ = ticks();
  sources_.clear();
  axis_rest_.clear();
  old_mapping_.clear();
  if (char* m = SDL_GetGamepadMapping(pad)) {
    old_mapping_ = m;
    SDL_free(m);
  }
  int axes = SDL_GetNumJoystickAxes(j);
  // Some axes, such as triggers, can rest at one end of their range; measured from zero they would
  // look held all the time.
  for (int a = 0; a < axes; a++) axis_rest_.push_back(SDL_GetJoystickAxis(j, a));
  input_log("set up buttons: player %d, %s (%s): %d buttons, %d hats, %d axes\n", p + 1,
            pads::joystick_name(SDL_GetJoystickName(j)).c_str(),
            pads::guid_text(SDL_GetJoystickGUIDForID(SDL_GetJoystickID(j))).c_str(), SDL_GetNumJoystickButtons(j),
            SDL_GetNumJoystickHats(j), axes);
  prompt();
}

void pad_setup::prompt() {
  if (player_ < 0) return;
  std::string text = fill_fields(menu_.text(setup_text::SETUP_PRESS),
                                 {{"button", menu_.text(setup_steps[step_].prompt)},
                                  {"player", std::to_string(player_ + 1)},
                                  {"n", std::to_string(step_ + 1)},
                                  {"of", "9"}});
  // The key handler only sets a flag and leaves the step to poll, so steps advance in one place.
  // Both callbacks hold this, so the object has to outlive the capture.
  menu_.capture(
      text,
      [this](const SDL_Event& ev) {
        if (ev.type == SDL_EVENT_KEY_DOWN &&
            (ev.key.scancode == SDL_SCANCODE_DELETE || ev.key.scancode == SDL_SCANCODE_BACKSPACE))
          skip_requested_ = true;
        return false;
      },
      [this] {
        stop_here();
        input_log("set up buttons: stopped\n");
      });
}

void pad_setup::poll() {
  if (player_ < 0) return;
  // The capture can end without this class having asked for it; the run is then dropped without a
  // message.
  if (!menu_.capturing()) {
    stop_here();
    return;
  }
  if (!SDL_JoystickConnected(joystick_)) {
    stop_here();
    menu_.end_capture();
    menu_.toast(menu_.text(setup_text::SETUP_DISCONNECTED), toast_seconds);
    return;
  }

  std::string candidate;
  bool held = false;
  const int buttons = SDL_GetNumJoystickButtons(joystick_);
  for (int b = 0; b < buttons; b++) {
    if (!SDL_GetJoystickButton(joystick_, b)) continue;
    held = true;
    // The first source found wins, and buttons are looked at before hats and axes: a trigger that
    // reports as both button and axis is recorded as the button.
    if (candidate.empty()) candidate = "b" + std::to_string(b);
  }
  const int hats = SDL_GetNumJoystickHats(joystick_);
  for (int h = 0; h < hats; h++) {
    Uint8 v = SDL_GetJoystickHat(joystick_, h);
    if (v == SDL_HAT_CENTERED) continue;
    held = true;
    // Only a single direction names a source. A diagonal such as 3 (up and right) counts as held
    // but isn't taken.
    if (candidate.empty() && (v == 1 || v == 2 || v == 4 || v == 8))
      candidate = "h" + std::to_string(h) + "." + std::to_string(v);
  }
  int axes = SDL_GetNumJoystickAxes(joystick_);
  // Only axes with a noted resting value can be measured, and the index below must stay inside
  // axis_rest_.
  if (axes > static_cast<int>(axis_rest_.size())) axes = static_cast<int>(axis_rest_.size());
  for (int a = 0; a < axes; a++) {
    int v = SDL_GetJoystickAxis(joystick_, a);
    int rest = axis_rest_[static_cast<size_t>(a)];
    int distance = std::abs(v - rest);
    if (distance >= held_distance) held = true;
    // The sign tells the direction from rest: axis 1 resting at 0 and pushed to -20000 gives
    // "-a1".
    if (candidate.empty() && distance >= taken_distance) candidate = (v < rest ? "-a" : "+a") + std::to_string(a);
  }

  const uint64_t now = ticks();
  if (awaiting_release_) {
    if (held) {
      if (now - step_started_ <= wait_ms) return;
      stop_here();
      menu_.end_capture();
      menu_.toast(menu_.text(setup_text::SETUP_HELD), toast_seconds);
      input_log("set up buttons: something held for 10 s\n");
      return;
    }
    // The clock starts afresh here, so time spent letting go isn't taken from the 10 seconds for
    // the press. A skip asked for meanwhile stays set and is met by the next poll.
    awaiting_release_ = false;
    step_started_ = now;
    return;
  }

  // Start pressed again on the last step means the pad has no Menu button. It counts as a skip;
  // otherwise the duplicate test below would refuse it and the step would run into its timeout.
  bool menu_is_start = step_ == 8 && !candidate.empty() && sources_.size() > 7 && candidate == sources_[7];
  bool accept = false;
  if (skip_requested_ || menu_is_start) {
    skip_requested_ = false;
    candidate.clear();
    accept = true;
  } else if (!candidate.empty()) {
    accept = true;
    // A source already given to an earlier step is ignored and the wait goes on. The whole text is
    // compared, so "-a1" and "+a1" can serve two directions.
    for (const std::string& s : sources_)
      if (s == candidate) accept = false;
  }
  if (!accept) {
    if (now - step_started_ <= wait_ms) return;
    if (step_ < 8) {
      stop_here();
      menu_.end_capture();
      menu_.toast(menu_.text(setup_text::SETUP_TIMEOUT), toast_seconds);
      input_log("set up buttons: nothing pressed for 10 s\n");
      return;
    }
    // By now the other eight steps are done, so a timeout here doesn't throw them away. The empty
    // source lets build_line keep the old mapping's "back" field if its source is still free.
    input_log("set up buttons: Menu not pressed for 10 s: kept as it was\n");
    sources_.push_back("");
    finish();
    return;
  }

  input_log("set up buttons: %s is %s\n", setup_steps[step_].log_name,
            candidate.empty() ? "skipped" : candidate.c_str());
  sources_.push_back(candidate);
  awaiting_release_ = true;
  step_started_ = now;
  step_++;
  if (step_ >= 9)
    finish();
  else
    prompt();
}

// Reduces a source to the control itself, so that "+a2", "-a2" and "a2~" all count as "a2" when
// build_line asks whether it is in use.
std::string pad_setup::normalise_source(const std::string& source) {
  std::string s = source;
  if (s.size() >= 2 && (s[0] == '+' || s[0] == '-')) s.erase(0, 1);
  if (!s.empty() && s.back() == '~') s.pop_back();
  return s;
}

// Fills the line by priority: the new presses, then old fields that don't clash, then the left
// stick, then spare buttons. With b3 pressed for Up the line gets "dpup:b3"; an old "y:b3" is
// dropped because b3 is used, while an old "rightx:a2" stays if a2 is free.
std::string pad_setup::build_line(const std::string& guid, const std::string& name,
                                  const std::vector<std::string>& sources, const std::string& old_mapping,
                                  const std::vector<int16_t>& axis_rest, int buttons) {
  std::string line = guid + "," + name + ",";
  std::set<std::string> targets, used;
  auto add = [&](const std::string& target, const std::string& source) {
    line += target + ":" + source + ",";
    targets.insert(target);
    used.insert(normalise_source(source));
  };
  for (size_t i = 0; i < 9 && i < sources.size(); i++)
    if (!sources[i].empty()) add(setup_steps[i].target, sources[i]);

  size_t first = old_mapping.find(',');
  size_t second = first == std::string::npos ? std::string::npos : old_mapping.find(',', first + 1);
  if (second != std::string::npos) {
    std::string rest = old_mapping.substr(second + 1);
    size_t start = 0;
    for (;;) {
      size_t comma = rest.find(',', start);
      std::string field = rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      size_t colon = field.find(':');
      if (colon != std::string::npos && !has_control_chars(field)) {
        std::string key = field.substr(0, colon), value = field.substr(colon + 1);
        if (key != "platform" && key != "crc" && !targets.count(key) && !used.count(normalise_source(value)))
          add(key, value);
      }
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }

  // The stick is assumed on a0 and a1 only if nothing uses them and both rest near the centre; an
  // axis resting at -32768 is more likely a trigger.
  if (!targets.count("leftx") && !used.count("a0") && !used.count("a1") && axis_rest.size() >= 2 &&
      axis_rest[0] >= -7999 && axis_rest[0] <= 7999 && axis_rest[1] >= -7999 && axis_rest[1] <= 7999) {
    add("leftx", "a0");
    add("lefty", "a1");
  }

  // Gives each unused button the next free spare target: if b4 is the first unused one and "y" is
  // free, it becomes "y:b4". Once the ten targets run out, the remaining buttons stay unmapped.
  size_t k = 0;
  for (int b = 0; b < buttons; b++) {
    std::string source = "b" + std::to_string(b);
    if (used.count(source)) continue;
    while (k < 10 && targets.count(spare_targets[k])) k++;
    if (k >= 10) break;
    add(spare_targets[k], source);
  }
  return line;
}

void pad_setup::finish() {
  if (player_ < 0 || !joystick_) return;
  const int p = player_;
  const std::string guid = pads::guid_text(SDL_GetJoystickGUIDForID(SDL_GetJoystickID(joystick_)));
  const std::string name = pads::joystick_name(SDL_GetJoystickName(joystick_));
  const std::string line = build_line(guid, name, sources_, old_mapping_, axis_rest_,
                                      SDL_GetNumJoystickButtons(joystick_));
  // Everything that needs the open joystick or player_ has been copied by now, since this closes
  // the one and sets the other to -1.
  stop_here();
  menu_.end_capture();

  // settings.ini keeps values up to a set length: a longer line would come
  // back cut, so it is neither stored nor given to SDL.
  if (line.size() > max_setting_value || has_control_chars(line)) {
    input_log("set up buttons: the mapping wasn't taken (%s): %s\n", "too long to keep in settings.ini", line.c_str());
    menu_.toast(menu_.text(setup_text::SETUP_FAILED), toast_seconds);
    return;
  }

  int r = SDL_AddGamepadMapping(line.c_str());
  bool taken = false;
  if (r >= 0) {
    // Success doesn't prove the line is in use, because SDL keeps a mapping of higher priority. So
    // the mapping is read back and searched for the line's name and fields, without the GUID and
    // the last comma.
    if (char* answer = SDL_GetGamepadMappingForGUID(SDL_StringToGUID(guid.c_str()))) {
      std::string rest = line.substr(guid.size() + 1);
      if (!rest.empty() && rest.back() == ',') rest.pop_back();
      taken = std::strstr(answer, rest.c_str()) != nullptr;
      SDL_free(answer);
    }
  }
  if (taken) {
    handle_taken(line, guid, p);
    return;
  }
  std::string reason = r < 0 ? SDL_GetError() : "another, from Steam or SDL_GAMECONTROLLERCONFIG, decides";
  input_log("set up buttons: the mapping wasn't taken (%s): %s\n", reason.c_str(), line.c_str());
  menu_.toast(menu_.text(r < 0 ? setup_text::SETUP_FAILED : setup_text::SETUP_STEAM), toast_seconds);
}

void pad_setup::handle_taken(const std::string& line, const std::string& guid, int p) {
  input_log("set up buttons: %s\n", line.c_str());
  pads::stick_layout_guids().erase(guid);
  if (settings_record_.pad_mapping) {
    forget_pad_mapping(*settings_record_.pad_mapping, guid);
    settings_record_.pad_mapping->push_back(line);
  }
  for (int q = 0; q < 2; q++) {
    // SDL maps by GUID, so the new line also changes the other player's pad if it is of the same
    // kind, and that player's bindings have to follow.
    if (q != p && guid_of_pad(player_pads_[q]) != guid) continue;
    player_bindings* b = settings_record_.players[q];
    if (!b) continue;
    for (int s = 4; s <= 7; s++) {
      if (sources_[static_cast<size_t>(s)].empty()) continue;
      const int n = setup_steps[s].button;
      // The button is taken from every action that held it, first or second, before it is given
      // out. With kick on West and guard on East, step 4 clears kick and puts guard on West, then
      // step 6 puts kick on East.
      for (int a = act_guard; a <= act_menu; a++) {
        if (b->pad[a] == n) b->pad[a] = pad_none;
        if (b->pad2[a] == n) b->pad2[a] = pad_none;
      }
      b->pad[setup_steps[s].action] = n;
    }
  }
  settings_changed_ = true;
  menu_.refresh();
  const int other = 1 - p;
  const bool both = player_pads_[other] && guid_of_pad(player_pads_[other]) == guid;
  // Players are shown counted from 1, so 2 - p is the other one: 2 for p = 0 and 1 for p = 1.
  menu_.toast(fill_fields(menu_.text(both ? setup_text::SETUP_DONE_BOTH : setup_text::SETUP_DONE),
                          {{"player", std::to_string(p + 1)}, {"other", std::to_string(2 - p)}}),
              toast_seconds);
}
