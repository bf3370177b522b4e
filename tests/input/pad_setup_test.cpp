#include <gtest/gtest.h>

#include "input/pad_setup.h"
#include "input/pads.h"
#include "sdl_env.h"

namespace {

struct fake_menu : pad_setup_host {
  std::string help;
  std::function<bool(const SDL_Event&)> handler;
  std::function<void()> stop;
  std::vector<std::string> toasts;
  int refreshes = 0;

  void capture(const std::string& text, std::function<bool(const SDL_Event&)> h, std::function<void()> s) override {
    help = text;
    handler = std::move(h);
    stop = std::move(s);
  }
  bool capturing() const override { return static_cast<bool>(handler); }
  void end_capture() override {
    handler = nullptr;
    stop = nullptr;
  }
  void toast(const std::string& text, double seconds) override {
    EXPECT_EQ(seconds, 4.0);
    toasts.push_back(text);
  }
  void refresh() override { refreshes++; }
  void escape() {
    auto s = std::move(stop);
    handler = nullptr;
    stop = nullptr;
    if (s) s();
  }
  void key(SDL_Scancode sc) {
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.scancode = sc;
    if (handler) {
      EXPECT_FALSE(handler(e));
    }
  }
};

// A stick SDL knows nothing of, given a made-up layout and opened as
// player 1's gamepad, and a wizard over it with a clock the test moves.
struct wizard : ::testing::Test {
  fake_menu menu;
  player_bindings b[2] = {default_bindings(0), default_bindings(1)};
  std::vector<std::string> mapping;
  bool changed = false;
  player_gamepads gp{nullptr, nullptr};
  uint64_t now = 1000;
  std::unique_ptr<virtual_stick> stick;
  std::unique_ptr<pad_setup> setup;
  log_capture log;

  void make(Uint16 product, int buttons = 12, int hats = 1, int axes = 2, const char* name = "Arcade,Stick") {
    stick = std::make_unique<virtual_stick>(buttons, hats, axes, product, name);
    ASSERT_TRUE(stick->joystick);
    pads::map_unknown();
    ASSERT_TRUE(SDL_IsGamepad(stick->id));
    gp[0] = SDL_OpenGamepad(stick->id);
    input_settings_view view;
    view.players[0] = &b[0];
    view.players[1] = &b[1];
    view.pad_mapping = &mapping;
    setup = std::make_unique<pad_setup>(menu, view, changed, gp);
    setup->ticks = [this] { return now; };
  }
  void TearDown() override {
    setup.reset();
    for (auto& p : gp)
      if (p) SDL_CloseGamepad(p);
  }
  std::string guid() const { return pads::guid_text(SDL_GetJoystickGUIDForID(stick->id)); }

  // Presses one control ("b3", "h0.2", "+a2", "-a1"), polls, lets go, polls.
  void give(const std::string& source, virtual_stick* on = nullptr) {
    virtual_stick& s = on ? *on : *stick;
    set(s, source, true);
    setup->poll();
    set(s, source, false);
    now += 100;
    setup->poll();
  }
  static void set(virtual_stick& s, const std::string& src, bool down) {
    if (src[0] == 'b') s.button(std::stoi(src.substr(1)), down);
    if (src[0] == 'h') s.hat(std::stoi(src.substr(1)), down ? static_cast<Uint8>(std::stoi(src.substr(3))) : 0);
    if (src[0] == '+') s.axis(std::stoi(src.substr(2)), down ? 32767 : 0);
    if (src[0] == '-') s.axis(std::stoi(src.substr(2)), down ? -32768 : 0);
  }
  void begin(int player = 0) {
    setup->start(player);
    ASSERT_TRUE(setup->running());
    setup->poll();  // nothing held: the first wait begins
  }
};

TEST_F(wizard, BuildsTheLineKeepsTheOldOneAndRebinds) {
  make(0x0801);
  const std::string G = guid();
  mapping = {"def,Other,a:b0,", G + ",Old,a:b5,"};
  b[0].pad2[act_coin] = SDL_GAMEPAD_BUTTON_SOUTH;  // loses its button to Punch
  b[0].pad[act_all_three] = SDL_GAMEPAD_BUTTON_EAST;
  begin();
  EXPECT_EQ(menu.help, "Press Up on the pad (player 1, 1 of 9). Delete skips it, Esc stops.");
  for (const char* s : {"h0.1", "h0.4", "h0.8", "h0.2", "b3", "b0", "b1", "b9"}) give(s);
  EXPECT_EQ(menu.help,
            "Press Menu (View or Select; Start again if it has none) on the pad (player 1, 9 of 9). "
            "Delete skips it, Esc stops.");
  give("b8");
  EXPECT_FALSE(setup->running());
  EXPECT_FALSE(menu.capturing());

  const std::string line = G +
                           ",Arcade Stick,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,x:b3,a:b0,b:b1,start:b9,"
                           "back:b8,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,leftx:a0,"
                           "lefty:a1,y:b2,misc1:b10,paddle1:b11,";
  EXPECT_TRUE(log.has("set up buttons: " + line + "\n")) << testing::PrintToString(log.lines);
  EXPECT_TRUE(log.has("set up buttons: Guard is b3\n"));
  EXPECT_EQ(mapping, (std::vector<std::string>{"def,Other,a:b0,", line}));
  EXPECT_FALSE(pads::stick_layout_guids().count(G));
  EXPECT_TRUE(changed);
  EXPECT_EQ(menu.refreshes, 1);
  EXPECT_EQ(menu.toasts, (std::vector<std::string>{"Player 1's buttons are set up."}));
  EXPECT_EQ(b[0].pad[act_guard], SDL_GAMEPAD_BUTTON_WEST);
  EXPECT_EQ(b[0].pad[act_punch], SDL_GAMEPAD_BUTTON_SOUTH);
  EXPECT_EQ(b[0].pad[act_kick], SDL_GAMEPAD_BUTTON_EAST);
  EXPECT_EQ(b[0].pad[act_start], SDL_GAMEPAD_BUTTON_START);
  EXPECT_EQ(b[0].pad2[act_coin], pad_none);
  EXPECT_EQ(b[0].pad[act_all_three], pad_none);
  EXPECT_EQ(b[1].pad[act_guard], default_bindings(1).pad[act_guard]);  // player 2 has no such pad

  // SDL reads the stick by the new line at once: button 3 is Guard's west button.
  stick->button(3, true);
  EXPECT_TRUE(SDL_GetGamepadButton(gp[0], SDL_GAMEPAD_BUTTON_WEST));
}

TEST_F(wizard, BothPlayersWithTheSameKindOfPad) {
  make(0x0802);
  virtual_stick twin(12, 1, 2, 0x0802, "Arcade,Stick");
  gp[1] = SDL_OpenGamepad(twin.id);
  ASSERT_TRUE(gp[1]);
  b[1].pad[act_guard] = SDL_GAMEPAD_BUTTON_NORTH;
  b[1].pad[act_guard_punch] = SDL_GAMEPAD_BUTTON_WEST;
  setup->start(1);
  setup->poll();
  for (const char* s : {"h0.1", "h0.4", "h0.8", "h0.2", "b2", "b0", "b1", "b9", "b8"}) give(s, &twin);
  EXPECT_EQ(menu.toasts,
            (std::vector<std::string>{"Player 2's buttons are set up (and player 1's, the same kind of pad)."}));
  for (int p = 0; p < 2; p++) {
    EXPECT_EQ(b[p].pad[act_guard], SDL_GAMEPAD_BUTTON_WEST);
    EXPECT_EQ(b[p].pad[act_start], SDL_GAMEPAD_BUTTON_START);
  }
  EXPECT_EQ(b[1].pad[act_guard_punch], pad_none);
}

TEST_F(wizard, DiagonalsRepeatsSkipsAndMenuAsStart) {
  make(0x0803);
  begin();
  // A diagonal is held but never a source; the straight direction is.
  stick->hat(0, SDL_HAT_RIGHTUP);
  setup->poll();
  EXPECT_EQ(setup->step(), 0);
  stick->hat(0, SDL_HAT_CENTERED);
  setup->poll();
  give("h0.1");
  EXPECT_EQ(setup->step(), 1);
  give("h0.1");  // already taken by Up: ignored
  EXPECT_EQ(setup->step(), 1);
  // The release wait holds while anything is held, diagonal included.
  give("h0.4");
  stick->hat(0, SDL_HAT_LEFTDOWN);
  setup->poll();
  EXPECT_EQ(setup->step(), 2);
  stick->hat(0, SDL_HAT_CENTERED);
  setup->poll();
  give("h0.8");
  give("h0.2");
  menu.key(SDL_SCANCODE_DELETE);  // Guard skipped
  setup->poll();
  setup->poll();  // the release wait after it
  EXPECT_TRUE(log.has("set up buttons: Guard is skipped\n"));
  give("b0");
  give("b1");
  give("b9");
  give("b9");  // Start again at the Menu step: no Menu of its own
  EXPECT_FALSE(setup->running());
  ASSERT_EQ(mapping.size(), 1u);
  const std::string& line = mapping[0];
  // No "back" from the wizard; the old layout's back:b8 survives, and its
  // x:b2 stands in for the skipped Guard.
  EXPECT_NE(line.find(",back:b8,"), std::string::npos) << line;
  EXPECT_NE(line.find(",x:b2,"), std::string::npos) << line;
  EXPECT_EQ(line.find("back:b9"), std::string::npos) << line;
  EXPECT_EQ(b[0].pad[act_guard], default_bindings(0).pad[act_guard]);
}

TEST_F(wizard, TimeOutsAndStops) {
  make(0x0804);
  // The same button for Kick as for Punch, then nothing for 10 s: stopped, nothing stored.
  begin();
  for (const char* s : {"h0.1", "h0.4", "h0.8", "h0.2", "b2", "b0"}) give(s);
  give("b0");
  now += 9900;  // 10 s since the wait began
  setup->poll();
  EXPECT_TRUE(setup->running());
  now += 1;
  setup->poll();
  EXPECT_FALSE(setup->running());
  EXPECT_TRUE(log.has("set up buttons: nothing pressed for 10 s\n"));
  EXPECT_EQ(menu.toasts.back(), "Setting up the buttons stopped: nothing was pressed for 10 seconds.");
  EXPECT_TRUE(mapping.empty());
  EXPECT_FALSE(changed);

  // Something held for more than 10 s after a prompt.
  begin();
  give("h0.1");
  stick->button(5, true);  // taken for Down, and then never let go
  setup->poll();
  EXPECT_EQ(setup->step(), 2);
  now += 10001;
  setup->poll();
  EXPECT_FALSE(setup->running());
  EXPECT_FALSE(menu.capturing());
  EXPECT_TRUE(log.has("set up buttons: something held for 10 s\n"));
  stick->button(5, false);

  // Escape runs the stop function.
  begin();
  menu.escape();
  EXPECT_FALSE(setup->running());
  EXPECT_TRUE(log.has("set up buttons: stopped\n"));

  // A capture gone without its stop function: silently idle.
  begin();
  menu.end_capture();
  size_t lines = log.lines.size(), toasts = menu.toasts.size();
  setup->poll();
  EXPECT_FALSE(setup->running());
  EXPECT_EQ(log.lines.size(), lines);
  EXPECT_EQ(menu.toasts.size(), toasts);

  // The Menu step's time-out still finishes.
  begin();
  for (const char* s : {"h0.1", "h0.4", "h0.8", "h0.2", "b2", "b0", "b1", "b9"}) give(s);
  now += 10001;
  setup->poll();
  EXPECT_TRUE(log.has("set up buttons: Menu not pressed for 10 s: kept as it was\n"));
  EXPECT_EQ(mapping.size(), 1u);
  EXPECT_EQ(menu.toasts.back(), "Player 1's buttons are set up.");
}

TEST_F(wizard, NoPadAndDisconnection) {
  make(0x0805);
  setup->start(1);
  EXPECT_FALSE(setup->running());
  EXPECT_EQ(menu.toasts.back(), "No pad for this player: connect one, or choose it in Pad, first.");
  begin();
  give("h0.1");
  SDL_CloseGamepad(gp[0]);
  gp[0] = nullptr;
  stick->detach();
  setup->poll();
  EXPECT_FALSE(setup->running());
  EXPECT_FALSE(menu.capturing());
  EXPECT_EQ(menu.toasts.back(), "The pad was disconnected.");
}

TEST_F(wizard, TriggerAxesFromTheirRest) {
  make(0x0806, 10, 1, 4);
  stick->axis(2, -32768);  // a trigger resting fully out
  begin();
  for (const char* s : {"h0.1", "h0.4", "h0.8", "h0.2"}) give(s);
  stick->axis(3, 10000);  // moved a little: held, not taken
  setup->poll();
  EXPECT_EQ(setup->step(), 4);
  stick->axis(3, 0);
  stick->axis(2, 32767);
  setup->poll();
  EXPECT_EQ(setup->step(), 5);
  EXPECT_TRUE(log.has("set up buttons: Guard is +a2\n"));
  setup->poll();  // still pulled: the release wait holds
  stick->axis(2, -32768);
  setup->poll();
  for (const char* s : {"b0", "b1", "b9", "b8"}) give(s);
  ASSERT_EQ(mapping.size(), 1u);
  EXPECT_NE(mapping[0].find(",x:+a2,"), std::string::npos) << mapping[0];
}

TEST_F(wizard, TooLongALineIsNotKept) {
  std::string name(1100, 'n');
  make(0x0807, 12, 1, 2, name.c_str());
  begin();
  for (const char* s : {"h0.1", "h0.4", "h0.8", "h0.2", "b2", "b0", "b1", "b9", "b8"}) give(s);
  EXPECT_TRUE(mapping.empty());
  EXPECT_FALSE(changed);
  EXPECT_EQ(menu.toasts.back(), "The buttons couldn't be set up.");
  EXPECT_TRUE(log.has_prefix("set up buttons: the mapping wasn't taken (too long to keep in settings.ini): "));
}

TEST(WizardLine, MergeWithTheOldMapping) {
  const std::vector<std::string> sources = {"h0.1", "h0.4", "-a1", "+a0", "b3", "b0", "", "b9", ""};
  const std::string old =
      "G,Old Name,a:b4,b:b1,y:b3,leftx:a0~,lefty:a1,dpleft:h0.8,back:b8,guide:b10,platform:Linux,crc:1234,"
      "bad\nfield:b11,noval,start:b7";
  std::string line = pad_setup::build_line("G", "Pad", sources, old, {0, 0, 0}, 12);
  EXPECT_EQ(line,
            "G,Pad,dpup:h0.1,dpdown:h0.4,dpleft:-a1,dpright:+a0,x:b3,a:b0,start:b9,"
            "b:b1,back:b8,guide:b10,"  // kept: target and control untouched
            "y:b2,rightshoulder:b4,leftshoulder:b5,righttrigger:b6,lefttrigger:b7,misc1:b11,");
  // a:b4 (target taken), y:b3 (control taken), leftx:a0~ and lefty:a1
  // (axes taken, sign and ~ ignored), crc, platform, a field with a line
  // break and one without ":" are gone; the left stick is not added back
  // because its axes are taken.

  // Off-centre rest values give no left stick; spares stop after ten.
  line = pad_setup::build_line("G", "Pad", std::vector<std::string>(9), "", {9000, 0}, 14);
  EXPECT_EQ(line,
            "G,Pad,y:b0,rightshoulder:b1,leftshoulder:b2,righttrigger:b3,lefttrigger:b4,misc1:b5,paddle1:b6,"
            "paddle2:b7,paddle3:b8,paddle4:b9,");
  line = pad_setup::build_line("G", "Pad", std::vector<std::string>(9), "", {-7999, 7999}, 0);
  EXPECT_EQ(line, "G,Pad,leftx:a0,lefty:a1,");
  EXPECT_EQ(pad_setup::normalise_source("+a3~"), "a3");
  EXPECT_EQ(pad_setup::normalise_source("-"), "-");
  EXPECT_EQ(pad_setup::normalise_source("b2"), "b2");
}

}  // namespace
