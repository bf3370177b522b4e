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

#include <cmath>

#include "menu/menu.h"
#include "menu/menu_backend.h"
#include "tr/tr.h"
#include "ui/core/internal.h"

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

// Puts the overlay up in each of those states in turn and calls `look`
// with the state's name after a frame.
inline void each_overlay_state(game_menu& m, const std::function<void()>& frame, bool together,
                               const std::function<void(const char*)>& look_at) {
  const auto look = [&](const char* what) {
    frame();
    look_at(what);
  };
  m.toast(tr::line(tr::CPU_NOTICE_CUT,
                   {{"why", tr::line(tr::CPU_WHY_NO_DRIVER)}, {"todo", tr::line(tr::CPU_TODO_CHOOSE_CPU)}})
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
}

inline std::vector<std::string> overlay_cover_findings(game_menu& m, const std::function<void()>& frame,
                                                       bool together) {
  std::vector<std::string> found;
  each_overlay_state(m, frame, together, [&](const char* what) {
    for (const std::string& f : m.covered()) found.push_back(std::string(what) + ": " + f);
    for (const std::string& f : m.clashes()) found.push_back(std::string(what) + ": " + f);
    for (const std::string& f : m.small_text()) found.push_back(std::string(what) + ": " + f);
  });
  return found;
}

// A list page's rows as the player meets them: the selected row in view,
// and rows out of view shown to be there by the arrow at that edge; with
// `all`, every row in view.
inline std::vector<std::string> rows_findings(game_menu& m, bool all) {
  std::vector<std::string> found;
  Rml::ElementDocument* d = m.backend->menu_doc;
  if (!m.shown || m.is_screen_page() || !d) return found;
  Rml::Element* rows = d->GetElementById("rows");
  if (!rows) return found;
  const float top = rows->GetAbsoluteOffset(Rml::BoxArea::Padding).y, bottom = top + rows->GetClientHeight();
  int above = 0, below = 0;
  for (int i = 0; i < int(m.pages.back().rows.size()); ++i) {
    Rml::Element* e = d->GetElementById("r" + std::to_string(i));
    if (!e) continue;
    const float t = e->GetAbsoluteOffset(Rml::BoxArea::Border).y, b = t + e->GetOffsetHeight();
    const bool seen = e->IsVisible() && t >= top - 1 && b <= bottom + 1;
    if (!seen && i == m.selected) found.push_back("the selected row " + std::to_string(i) + " is out of view");
    if (!seen) ++(t < top ? above : below);
    if (!seen && all)
      found.push_back("row " + std::to_string(i) + " (\"" + m.pages.back().rows[size_t(i)].label +
                      "\") is out of view");
  }
  for (const auto& [id, hidden] : {std::pair{"rows-up", above}, std::pair{"rows-down", below}}) {
    Rml::Element* cue = d->GetElementById(id);
    Rml::Element* mark = cue ? cue->GetFirstChild() : nullptr;
    if (hidden && !(mark && mark->IsVisible()))
      found.push_back(std::to_string(hidden) + " rows out of view with no arrow at #" + id);
  }
  return found;
}

// No text of the shown page or the overlay under 12 pixels; on a list page
// the help whole and no key hint broken inside.
inline std::vector<std::string> small_text_findings(game_menu& m) {
  std::vector<std::string> found = m.small_text();
  Rml::ElementDocument* d = m.backend->menu_doc;
  if (!m.shown || m.is_screen_page() || !d) return found;
  if (Rml::Element* note = d->GetElementById("note")) {
    if (note->computed_ && note->computed_->font_size < 11.9f)
      found.push_back("the help is set at " + std::to_string(note->computed_->font_size) + " px");
    if (note->GetScrollHeight() > note->GetClientHeight() + 1.5f) found.push_back("the help is cut");
  }
  int n = 0;
  if (Rml::Element* hint = d->GetElementById("hint"))
    for (int i = 0; i < hint->GetNumChildren(); ++i) {
      Rml::Element* h = hint->GetChild(i);
      if (!h->IsClassSet("hint")) continue;
      ++n;
      std::vector<float> ys;
      std::function<void(Rml::Element*)> walk = [&](Rml::Element* e) {
        if (e->is_text_)
          for (const auto& l : static_cast<Rml::ElementText*>(e)->GetLines())
            ys.push_back(e->GetAbsoluteOffset().y + l.position.y);
        for (int k = 0; k < e->GetNumChildren(); ++k) walk(e->GetChild(k));
      };
      walk(h);
      for (float y : ys)
        if (std::fabs(y - ys.front()) > 4) {
          found.push_back("the key hint " + std::to_string(n) + " is broken over two lines");
          break;
        }
    }
  // The key caps of a hint on two lines keep apart.
  std::vector<Rml::Element*> caps;
  std::function<void(Rml::Element*)> keys = [&](Rml::Element* e) {
    if (e->IsClassSet("key")) caps.push_back(e);
    for (int k = 0; k < e->GetNumChildren(); ++k) keys(e->GetChild(k));
  };
  if (Rml::Element* hint = d->GetElementById("hint")) keys(hint);
  for (size_t i = 0; i < caps.size(); ++i)
    for (size_t j = i + 1; j < caps.size(); ++j) {
      const float ti = caps[i]->GetAbsoluteOffset(Rml::BoxArea::Border).y, bi = ti + caps[i]->GetOffsetHeight();
      const float tj = caps[j]->GetAbsoluteOffset(Rml::BoxArea::Border).y, bj = tj + caps[j]->GetOffsetHeight();
      if (std::fabs(ti - tj) > 4 && std::min(bi, bj) - std::max(ti, tj) > -2)
        found.push_back("the key caps of the hint's two lines touch");
    }
  return found;
}
