// Run with SDL_GAMECONTROLLERCONFIG naming the stick below: a mapping the
// application does not control decides, and the wizard must say so.
#include <gtest/gtest.h>

#include "input/pad_setup.h"
#include "input/pads.h"
#include "sdl_env.h"
#include "support/ci.h"

namespace {

// Stands in for the menu: capture mode lasts from capture to end_capture, and toasts are kept for
// the test to read.
struct quiet_menu : pad_setup_host {
  std::function<bool(const SDL_Event&)> handler;
  std::vector<std::string> toasts;
  void capture(const std::string&, std::function<bool(const SDL_Event&)> h, std::function<void()>) override {
    handler = std::move(h);
  }
  bool capturing() const override { return static_cast<bool>(handler); }
  void end_capture() override { handler = nullptr; }
  void toast(const std::string& text, double) override { toasts.push_back(text); }
  void refresh() override {}
};

TEST(WizardSteam, AnotherMappingDecides) {
  virtual_stick stick(12, 1, 2, 0x0901, "Steam Stick");
  // Without an outside mapping SDL doesn't see this stick as a gamepad, so the test skips and
  // prints the GUID to use.
  ZK_SKIP_WITHOUT(SDL_IsGamepad(stick.id), "a mapping in SDL_GAMECONTROLLERCONFIG for this stick's GUID " +
                                               pads::guid_text(SDL_GetJoystickGUIDForID(stick.id)));
  log_capture log;
  quiet_menu menu;
  player_bindings b[2] = {default_bindings(0), default_bindings(1)};
  std::vector<std::string> mapping = {pads::guid_text(SDL_GetJoystickGUIDForID(stick.id)) + ",Kept,a:b0,"};
  bool changed = false;
  player_gamepads gp{SDL_OpenGamepad(stick.id), nullptr};
  input_settings_view view;
  // The view points at these locals, so they are declared before setup and outlive it.
  view.players[0] = &b[0];
  view.players[1] = &b[1];
  view.pad_mapping = &mapping;
  pad_setup setup(menu, view, changed, gp);
  uint64_t now = 0;
  // The clock stays at 0 because nothing advances now; only the button changes and polls drive the
  // wizard.
  setup.ticks = [&] { return now; };
  setup.start(0);
  setup.poll();
  // Polling after both the press and the release lets the wizard see the button go up before the
  // next one goes down. After these nine buttons it stops by itself.
  for (int button : {4, 5, 6, 7, 3, 0, 1, 9, 8}) {
    stick.button(button, true);
    setup.poll();
    stick.button(button, false);
    setup.poll();
  }
  EXPECT_FALSE(setup.running());
  EXPECT_EQ(menu.toasts.back(), "Steam's controller settings decide this pad's buttons: set them up in Steam instead.");
  EXPECT_TRUE(log.has_prefix(
      "set up buttons: the mapping wasn't taken (another, from Steam or SDL_GAMECONTROLLERCONFIG, decides): "));
  EXPECT_EQ(mapping.size(), 1u);  // the earlier entry stays
  EXPECT_FALSE(changed);
  // The player's bindings must stay at their defaults, like the saved mapping, when the new
  // mapping isn't taken.
  EXPECT_EQ(b[0].pad[act_guard], default_bindings(0).pad[act_guard]);
  // The test opened this gamepad, so it closes it here, before stick detaches at the end of the
  // scope.
  SDL_CloseGamepad(gp[0]);
}

}  // namespace
