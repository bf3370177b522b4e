// The button set-up wizard's view of the menu: its capture, toasts, refresh
// and the texts in the menu language.
#pragma once
#include "input/pad_setup.h"
#include "menu/menu.h"

class menu_wizard_host final : public pad_setup_host {
 public:
  explicit menu_wizard_host(game_menu& menu) : menu_(menu) {}
  void capture(const std::string& text, std::function<bool(const SDL_Event&)> handler,
               std::function<void()> stop) override;
  bool capturing() const override;
  void end_capture() override;
  void toast(const std::string& text, double seconds) override;
  void refresh() override;
  std::string text(setup_text id) override;

 private:
  game_menu& menu_;
};
