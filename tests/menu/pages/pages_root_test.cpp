/*
 * Checks the root page of the menu: which rows it has in and out of a match, what each row leads
 * to, and how the page stack behaves when a row, a language change or the pause key path works on
 * it. Rows are found by label or by position, so the expected order matters: Game is row 3, Online
 * row 5, and an update row takes place 8. The hooks of the context are replaced by small
 * recorders, and the tests read what those recorded.
 */
#include "pages_fixture.h"

using root_test = pages_fixture;

TEST_F(root_test, full_and_in_match_variants) {
  menu_page full = root_page(c);
  EXPECT_EQ(labels(full), (std::vector<std::string>{"Resume", "Display", "Sound", "Game", "Arcade settings", "Online",
                                                    "Controls", "Cheats", "Quit"}));
  // Counted from 0: Resume, Display, Sound, Game, Arcade settings, then Online at 5.
  EXPECT_EQ(c.online_row, 5);
  // Modes 3 and 4 are set as they are; -1 stands for online 0 with owns still set, which must give
  // the same short menu.
  for (int mode : {3, 4, -1}) {
    online = mode < 0 ? 0 : mode;
    owns = mode < 0;  // the match's board not yet given back
    update_shown = true;
    // A marker no real row has: it must still be 99 afterwards, as the short menu has no Online
    // row to record.
    c.online_row = 99;
    c.match_rows = [](std::vector<menu_item>& rows) {
      menu_item r;
      r.label = "Rematch";
      rows.push_back(r);
    };
    menu_page m = root_page(c);
    EXPECT_EQ(labels(m), (std::vector<std::string>{"Resume", "Rematch", "Display", "Sound", "Controls"})) << mode;
    EXPECT_EQ(c.online_row, 99);
  }
}

TEST_F(root_test, update_row_is_announced_once) {
  update_shown = true;
  settings.update_tag = "v2.4.1";
  settings.update_url = "https://github.com/zorvak-doviva/re2-ruzadi/releases/tag/v2.4.1";
  menu_page p = root_page(c);
  ASSERT_EQ(p.rows.size(), 10u);
  EXPECT_EQ(p.rows[8].label, "Version 2.4.1 is out");
  EXPECT_EQ(p.rows[8].value(), "Get it");
  // The first build with a new tag selects the update row and stores the tag as seen; the second
  // build finds it seen, leaves row at -1 and has nothing to save.
  EXPECT_EQ(p.row, 8);
  EXPECT_TRUE(dirty);
  EXPECT_EQ(settings.update_seen, "v2.4.1");
  dirty = false;
  menu_page again = root_page(c);
  EXPECT_EQ(again.row, -1);
  EXPECT_FALSE(dirty);
  // The label drops a leading "v" if there is one: "v2.4.1" gives 2.4.1, and "3.0" stays as it is.
  settings.update_tag = "3.0";
  EXPECT_EQ(root_page(c).rows[8].label, "Version 3.0 is out");

  std::string opened;
  // Set after p was built, yet used by its row: the hook is looked up when the row is activated.
  c.open_url = [&](const std::string& u) {
    opened = u;
    return true;
  };
  p.rows[8].activate();
  EXPECT_EQ(opened, "https://github.com/zorvak-doviva/re2-ruzadi/releases/tag/v2.4.1");
  EXPECT_EQ(log.back(), "updates: opened https://github.com/zorvak-doviva/re2-ruzadi/releases/tag/v2.4.1");

  // A remembered address that is no release page of the program is never opened.
  for (const char* url : {"http://github.com/zorvak-doviva/re2-ruzadi/releases/tag/v2.4.1",
                          "https://example.org/zorvak-doviva/re2-ruzadi/releases/tag/v2.4.1",
                          "https://github.com/zorvak-doviva/re2-ruzadi/releases/../../x"}) {
    // Emptied first, as the accepted address above is still in it; staying empty proves that the
    // hook was not called. The three addresses differ in scheme, in host and in a path that climbs
    // with "..".
    opened.clear();
    settings.update_url = url;
    root_page(c).rows[8].activate();
    EXPECT_EQ(opened, "") << url;
    EXPECT_EQ(log.back(), std::string("updates: couldn't open ") + url + ": not a release page");
  }
}

TEST_F(root_test, quit_resume_and_arcade_snapshot) {
  open(root_page(c));
  activate(top(), "Arcade settings");
  EXPECT_EQ(top().title, "Arcade settings: a change restarts the game when the menu closes");
  EXPECT_TRUE(snapshot.has_value());
  menu.pop();
  activate(top(), "Cheats");
  // Arcade settings already took the snapshot, so Cheats uses the one held and the count stays 1.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "snapshot"), 1);  // one held snapshot
  menu.pop();
  activate(top(), "Quit");
  EXPECT_FALSE(running);
  // Quit only clears running; the root page is still on top, so Resume can be tried after it.
  activate(top(), "Resume");
  EXPECT_FALSE(menu.shown);
}

TEST_F(root_test, join_list_pairs) {
  EXPECT_EQ(join_list({}), "");
  EXPECT_EQ(join_list({"", ""}), "");
  // Empty entries get no separator: three entries with an empty one in the middle give one comma.
  EXPECT_EQ(join_list({"Picture shape", "", "Fullscreen"}), "Picture shape, Fullscreen");
  EXPECT_EQ(join_list({"a", "b", "c"}), "a, b, c");
}

TEST_F(root_test, pause_menu_title_and_sound) {
  bool audio = false;
  std::vector<bool> sets;
  // Reads back what pause_audio last set, so the second opening sees the sound as paused and has
  // to turn it on again.
  c.audio_paused = [&] { return audio; };
  c.pause_audio = [&](bool p) {
    audio = p;
    sets.push_back(p);
  };
  open_pause_menu(c);
  EXPECT_TRUE(menu.shown);
  EXPECT_TRUE(free_camera);
  EXPECT_EQ(sets, std::vector<bool>{true});
  EXPECT_EQ(calls[0], "release touch");
  menu.push(sound_page(c));
  online = 4;  // watching: the sound plays on, the page stays
  // The menu is already open with two pages: opening it again must not reset the stack, only bring
  // the sound in line with online 4.
  open_pause_menu(c);
  EXPECT_EQ(menu.pages.size(), 2u);
  EXPECT_EQ(sets, (std::vector<bool>{true, false}));
}

TEST_F(root_test, language_change_rebuilds_root_and_game) {
  open(root_page(c));
  activate(top(), "Game");
  menu.select(0);
  // top() is asked anew for each step, because the change rebuilds the pages and a page held from
  // before would be out of date.
  step(top(), "Language", +1);  // Auto -> English
  EXPECT_EQ(settings.language, "en");
  ASSERT_EQ(menu.pages.size(), 2u);
  // Row 3 is Game: going back from the rebuilt page must land on the row it was opened from.
  EXPECT_EQ(menu.saved_rows.back(), 3);
  EXPECT_EQ(menu.selected, 0);
  EXPECT_EQ(top().title, "Game");
  step(top(), "Language", +1);  // Korean
  EXPECT_EQ(settings.language, "ko");
  EXPECT_EQ(tr::current(), tr::lang::ko);
  // The root page below must be rebuilt too, since its labels are fixed when it is built.
  EXPECT_EQ(menu.pages[0].rows[3].label, tr::get(tr::P_GAME));
  EXPECT_EQ(menu.saved_rows.back(), 3);
  tr::set(tr::lang::en);
}

TEST_F(root_test, the_online_row_opens_the_online_page) {
  int pushed_online = 0;
  c.open_online_page = [&] {
    ++pushed_online;
    return menu_page{};
  };
  open(root_page(c));
  // Clears any toast, so an empty text after the activation shows that the Online row raised none.
  menu.toast("", 0);
  activate(top(), "Online");
  EXPECT_EQ(menu.toast_text, "");
  EXPECT_EQ(pushed_online, 1);
}
