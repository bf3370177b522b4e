// The way from the menu into online play: the Online page's builder with
// the player's identity made once for sessions and the lobby.
#pragma once
#include <functional>
#include <string>

#include "frame/settings.h"
#include "menu/menu.h"
#include "online/online.h"
#include "online/online_menu.h"

class tesk2a;

namespace online_menu {
// Read by a Rooms 2 room page while it is built: its first row.
extern bool room2_start_on_leave;
}  // namespace online_menu

// The Online page's builder that the frame keeps (its references live as
// long as the frame).
struct online_page_entry {
  online_page_entry(Online& o, app_settings& s, tesk2a& b) : online(o), settings(s), board(b) {}
  Online& online;
  app_settings& settings;
  tesk2a& board;
  game_menu* menu = nullptr;
  std::function<void(bool)> finish_picture;
  bool* settings_changed = nullptr;
  bool identity_made = false;

  menu_page open();
  // What the page reads made ready without building it: the identity and
  // the online settings' random fighter facts.
  void prepare();
  void make_identity();
  void saved();
};

// The version texts of this build: the one peers must share (with
// "+random" when the player brings a random fighter) and the random pool's.
std::string online_identity_version(const std::string& build, const std::string& fighter);
