// The overlay at its fullest over an open menu: the longest start-up toast,
// a notice card, the banner a match shows with the menu open and the net
// panel with every cell, each in turn; with `together`, also the net panel
// with the banner and with the notice, as a match shows them together (over
// the pause menu's pages, and the notice over a watched match's screen).
// What of them covers the menu's text or rows, and what then lies over
// other text.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "menu/menu.h"
#include "tr/tr.h"

// The net panel's record with every cell at its widest.
inline game_menu::net_cells fullest_net_cells() {
  game_menu::net_cells c;
  c.name = "WWWWWWWWWW";
  c.ping = 9999;
  c.delay = 12;
  c.rollbacks = 15;
  c.relay = true;
  c.details = true;
  c.jitter = 120;
  c.rollback_avg = 12.5;
  c.ahead = -2.5;
  c.frame = 16.7;
  c.watchers = 99999;
  c.next = "WWWWWWWWWW";
  return c;
}

inline std::vector<std::string> overlay_cover_findings(game_menu& m, const std::function<void()>& frame,
                                                       bool together) {
  std::vector<std::string> found;
  const auto look = [&](const char* what) {
    frame();
    for (const std::string& f : m.covered()) found.push_back(std::string(what) + ": " + f);
    for (const std::string& f : m.clashes()) found.push_back(std::string(what) + ": " + f);
  };
  m.toast(tr::line(tr::CPU_NOTICE_CUT, {{"why", tr::line(tr::CPU_WHY_NO_DRIVER)}, {"todo", tr::line(tr::CPU_TODO_CHOOSE_CPU)}})
              .str(),
          4);
  look("the start-up toast");
  m.toast("", 4);
  m.set_notice(tr::get(tr::WATCHING), tr::get(tr::WATCHING_BEHIND), "KXQ-4M7");
  look("a notice");
  m.set_notice("", "", "");
  const std::string banner = tr::get(tr::BANNER_NEXT_IN_LINE);
  const std::string banner_sub = tr::fill(tr::BANNER_MAKES_WAY, {{"name", "WWWWWWWWWW"}});
  m.set_banner(banner, banner_sub, "");
  look("the banner");
  m.set_banner("", "", "");
  const game_menu::net_cells c = fullest_net_cells();
  m.set_net(c);
  look("the net panel");
  if (together) {
    m.set_banner(banner, banner_sub, "");
    look("the banner and the net panel");
    m.set_banner("", "", "");
    m.set_notice(tr::get(tr::WATCHING), tr::get(tr::WATCHING_BEHIND), "KXQ-4M7");
    look("the notice and the net panel");
    m.set_notice("", "", "");
  }
  m.set_net("", 0);
  frame();
  return found;
}
