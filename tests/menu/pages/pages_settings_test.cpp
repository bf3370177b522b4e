// Every row's change reaches app_settings with the settings-dirty flag, and
// one write of settings.ini carries it; the layout self-checks on every page
// in every language.
#include "pages_fixture.h"
#include "support/temp_folder.h"

namespace {

struct built_page {
  const char* name;
  std::function<void(pages_fixture&)> push;
};

// Builds the table both tests walk. Each entry's push takes the fixture at call time, so a page is
// made afresh from the settings and language then in force.
std::vector<built_page> all_pages() {
  // Wraps a function that returns its page, which is pushed here; self, below, wraps one called
  // for its effect on the menu, with nothing more to push.
  auto pusher = [](auto make) { return [make](pages_fixture& f) { f.menu.push(make(f.c)); }; };
  auto self = [](auto make) { return [make](pages_fixture& f) { make(f.c); }; };
  return {
      {"root", pusher([](pages_context& c) { return root_page(c); })},
      {"display", pusher([](pages_context& c) { return display_page(c); })},
      {"picture", self([](pages_context& c) { picture_page(c); })},
      {"screen", self([](pages_context& c) { screen_page(c); })},
      {"quality", self([](pages_context& c) { quality_page(c); })},
      {"sound", pusher([](pages_context& c) { return sound_page(c); })},
      {"controls", pusher([](pages_context& c) { return controls_page(c); })},
      {"player 2", pusher([](pages_context& c) { return player_page(c, 1); })},
      {"keys", pusher([](pages_context& c) { return keys_page(c, 0, 0, false); })},
      {"second keys", pusher([](pages_context& c) { return keys_page(c, 1, 1, false); })},
      {"combinations", pusher([](pages_context& c) { return keys_page(c, 0, 1, true); })},
      {"pad buttons", pusher([](pages_context& c) { return pad_buttons_page(c, 0, 0); })},
      {"second pad buttons", pusher([](pages_context& c) { return pad_buttons_page(c, 1, 1); })},
      {"game", pusher([](pages_context& c) { return game_page(c); })},
      {"arcade", self([](pages_context& c) { arcade_page(c); })},
      {"cheats", pusher([](pages_context& c) { return cheats_page(c); })},
      {"fight switches", pusher([](pages_context& c) { return fight_switches_page(c); })},
  };
}

}  // namespace

using pages_settings = pages_fixture;

TEST_F(pages_settings, every_change_is_marked_and_written) {
  c.reopen_menu_at_game = [] {};
  temp_folder dir;
  const std::string path = dir / "settings.ini";
  for (auto& page : all_pages()) {
    menu.close();
    page.push(*this);
    size_t rows = top().rows.size();
    for (size_t i = 0; i < rows; ++i) {
      // A value at its upper end may not move on +1, so -1 follows and then +1 again: one that
      // starts at 9 of 0 to 9 and stops there still goes to 8 and back.
      for (int s : {+1, -1, +1}) {
        // A change can close the menu or leave the page with fewer rows than were counted above,
        // so both are tested again before each step.
        if (menu.pages.empty() || i >= top().rows.size()) break;
        // Copied out of the row: a change that replaces the page destroys the row, and with it the
        // function still running. The label is copied before the call for the same reason.
        auto change = top().rows[i].change;
        if (!change) break;
        std::string label = top().rows[i].label;
        std::string before = settings::text_of(settings);
        // Cleared before each step, so that a flag left by an earlier row can't hide one that
        // fails to set it.
        dirty = false;
        change(s);
        std::string after = settings::text_of(settings);
        // The rule goes one way: a changed text must set the flag, but a set flag with the same
        // text is accepted, and the file is still checked.
        if (after != before) {
          EXPECT_TRUE(dirty) << page.name << ": " << label;
        }
        if (dirty) {
          // The menu's close writes the file once; it reads back the same.
          ASSERT_TRUE(settings::write(settings, path));
          // Read into fresh settings, so a value the file doesn't carry stays at its default and
          // shows up as a difference from the text after the change.
          app_settings back;
          settings::read(back, path);
          EXPECT_EQ(settings::text_of(back), after) << page.name << ": " << label;
        }
      }
    }
  }
  tr::set(tr::lang::en);
}

// The key hint line and the breadcrumb are the documents' own lines, and a
// long list scrolls by design: those findings are counted and shown, not
// failed; everything about the pages' rows and help fails.
bool engine_owned(const std::string& finding) {
  // The hint and crumb marks may stand anywhere in the finding; rfind from position 0 accepts the
  // row count message only at its start.
  return finding.find("past #hint") != std::string::npos || finding.find("past #crumb") != std::string::npos ||
         finding.rfind("the rows need ", 0) == 0;
}

TEST_F(pages_settings, layout_self_checks_in_every_language) {
  c.touch_found = true;
  settings.random_p1 = "QUESSA";
  c.seeds[1].pending = true;
  settings.update_tag = "v9.9";
  update_shown = true;
  std::map<std::string, int> owned;
  // Covers the language values 0 to 12; a language added after them goes unmeasured until this
  // bound is raised.
  for (int l = 0; l < 13; ++l) {
    tr::set(tr::lang(l));
    // Follows tr::set and comes before the pages are made, so the menu's own lines and the rows
    // are measured in the same language.
    menu.set_language();
    for (auto& page : all_pages()) {
      menu.close();
      // The root lies under each other page, as when a player walks there; the root itself is
      // already up and isn't pushed twice.
      menu.open(root_page(c));
      if (std::string(page.name) != "root") page.push(*this);
      std::string where = std::string(tr::code(tr::lang(l))) + " " + page.name;
      std::vector<std::string> found;
      for (auto list : {menu.overflow(), menu.clashes(), menu.misaligned()})
        found.insert(found.end(), list.begin(), list.end());
      std::string fit = menu.page_fit();
      if (!fit.empty()) found.push_back(fit);
      for (const auto& f : found) {
        // Long list findings share one key, whatever their numbers; others are keyed from "past"
        // on, so "Back past #hint" counts under "past #hint".
        if (engine_owned(f))
          ++owned[f.rfind("the rows need ", 0) == 0 ? "long lists scroll" : f.substr(f.find(" past ") + 1)];
        else
          ADD_FAILURE() << where << ": " << f;
      }
    }
  }
  for (const auto& [what, n] : owned) std::printf("(layout of the documents) %s: %d lines\n", what.c_str(), n);
  menu.close();
  tr::set(tr::lang::en);
  menu.set_language();
}
