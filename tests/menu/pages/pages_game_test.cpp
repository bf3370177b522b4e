/*
 * Builds the Game page from the shared context and works its rows as a player would, by step,
 * activate and the value and check functions, then looks at the settings, flags and recorded calls
 * they leave behind. The page's rows read that state when asked, so a test can build a page once,
 * change a setting or message and ask the same row again. Labels are different: they stay in the
 * language the page was built in. The current language is set by tr::set, outside the fixture, so
 * tests that change it put English back at the end.
 */
#include "pages_fixture.h"
#include "menu/menu_backend.h"
#include "ui/core/internal.h"
#include "support/shot.h"
#include "support/temp_folder.h"

using game_test = pages_fixture;

TEST_F(game_test, rows_and_language_values) {
  menu_page p = game_page(c);
  EXPECT_EQ(labels(p), (std::vector<std::string>{"Language", "Play style", "Reset game", "Log file",
                                                 "Check for updates", "Back"}));
  // An unknown code reads like "auto": the row names the language of the system.
  settings.language = "nonsense";
  EXPECT_EQ(value(p, "Language"), tr::fill(tr::LANG_AUTO_IS, {{"lang", tr::info(tr::system()).name}}));
  settings.language = "de";
  EXPECT_EQ(value(p, "Language"), "Deutsch");
  // A recorder in place of the real reopening, so p stays the page being worked and the calls can
  // be counted.
  c.reopen_menu_at_game = [this] { calls.push_back("reopen"); };
  settings.language = "auto";
  // The choices form a ring: one step back from "auto" lands on the last code, "tr", and one step
  // on returns to "auto". Each step asks for a reopening, hence the two calls counted below.
  step(p, "Language", -1);
  EXPECT_EQ(settings.language, "tr");
  step(p, "Language", 1);
  EXPECT_EQ(settings.language, "auto");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "reopen"), 2);
  tr::set(tr::lang::en);
}

TEST_F(game_test, play_style_log_and_updates_flip) {
  c.reopen_menu_at_game = [this] { calls.push_back("reopen"); };
  menu_page p = game_page(c);
  step(p, "Play style", -1);
  EXPECT_TRUE(settings.arcade_mode);
  EXPECT_FALSE(pc_style);
  EXPECT_EQ(board.free_play_shown, 1);
  // With hide_result at 1 the switch back to PC style still happens and still restarts the game;
  // only a log line tells that the notices stay.
  board.hide_result = 1;
  step(p, "Play style", 1);
  EXPECT_TRUE(pc_style);
  EXPECT_EQ(log.back(), "not the data known: the FREE PLAY notices stay");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "restart"), 2);
  activate(p, "Log file");
  step(p, "Log file", -1);
  EXPECT_TRUE(settings.log);
  activate(p, "Check for updates");
  EXPECT_FALSE(settings.update_check);
  EXPECT_EQ(calls.back(), "reopen");
}

TEST_F(game_test, switch_confirmation_writes_the_choice_at_once) {
  temp_folder dir;
  c.settings_path = dir / "settings.ini";
  c.second_game_found = true;
  menu.open(game_page(c));
  EXPECT_EQ(value(top(), "Version"), "Zorvak 2");
  // While owns is set the row refuses with a toast and pushes no page, so the stack stays at one.
  owns = true;
  step(top(), "Version", 1);
  EXPECT_EQ(menu.pages.size(), 1u);
  EXPECT_EQ(menu.toast_text, "Not while playing online: stop it first.");
  owns = false;
  activate(top(), "Version");
  ASSERT_EQ(menu.pages.size(), 2u);
  EXPECT_EQ(top().title, "Play Zorvak Pello?");
  // The question opens with row 1 selected rather than row 0.
  EXPECT_EQ(menu.selected, 1);
  activate(top(), "Cancel");
  EXPECT_EQ(settings.game, "");
  // This works only because Cancel took the question off the stack: top() is the Game page again.
  activate(top(), "Version");
  activate(top(), "Switch and restart");
  EXPECT_FALSE(running);
  EXPECT_TRUE(restart);
  // Read back from the file into fresh settings: the choice must be on disk before the restart,
  // not just in memory.
  app_settings back;
  settings::read(back, c.settings_path);
  EXPECT_EQ(back.game, "pello");
  EXPECT_FALSE(dirty);  // written, nothing left to write
}

TEST_F(game_test, add_row_opens_one_dialog) {
  c.data_folder = "/tmp/zk-data";
  int dialogs = 0;
  // Says a dialog opened but never answers, so the choice stays pending and the second activation
  // must not open another.
  c.show_file_dialog = [&](const std::shared_ptr<rom_chooser>&) {
    ++dialogs;
    return true;
  };
  menu_page p = game_page(c);
  EXPECT_EQ(value(p, "Add Zorvak Pello"), "zkpello.zip");
  // A message left from an earlier try must be gone once a new dialog opens.
  add_message = "old";
  activate(p, "Add Zorvak Pello");
  activate(p, "Add Zorvak Pello");
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(add_message, "");
  EXPECT_EQ(value(p, "Add Zorvak Pello"), "Choosing...");
  add_message = "Not added: wrong set";
  EXPECT_EQ(find(p, "Add Zorvak Pello").check(), "Not added: wrong set");
  // Drops the pending choice; otherwise the row would still count as choosing and ignore the next
  // activation.
  chooser.reset();
  c.show_file_dialog = [](const std::shared_ptr<rom_chooser>&) { return false; };  // no dialog here
  activate(p, "Add Zorvak Pello");
  // When no dialog can open, the chooser is still left in place, already done and failed, so the
  // failure can be picked up like an answer.
  ASSERT_TRUE(chooser);
  EXPECT_TRUE(chooser->done.load());
  EXPECT_TRUE(chooser->failed);
}

// Nothing would take the dialog's answer: no dialog opens.
TEST_F(game_test, add_opens_no_dialog_whose_answer_nobody_takes) {
  c.data_folder = "/tmp/zk-data";
  int dialogs = 0;
  c.show_file_dialog = [&](const std::shared_ptr<rom_chooser>&) {
    ++dialogs;
    return true;
  };
  c.chooser = nullptr;
  menu_page g = game_page(c);
  activate(g, "Add Zorvak Pello");
  activate(g, "Add Zorvak Pello");
  EXPECT_EQ(dialogs, 0);
}

// The Add row's message is kept as a text by id: it follows a language
// switch made after it.
TEST_F(game_test, the_add_message_follows_the_language) {
  c.data_folder = "/tmp/zk-data";
  add_message = tr::line(tr::G_ADD_NO_PICKER);
  menu_page p = game_page(c);
  EXPECT_EQ(find(p, "Add Zorvak Pello").check(), tr::get(tr::G_ADD_NO_PICKER, tr::lang::en));
  tr::set(tr::lang::ja);
  // The row is looked up by its English label because p was built in English, while check() puts
  // the message into words at the call and so gives Japanese.
  EXPECT_EQ(find(p, tr::get(tr::G_ADD_PELLO, tr::lang::en)).check(), tr::get(tr::G_ADD_NO_PICKER, tr::lang::ja));
  tr::set(tr::lang::en);
}

// The start-up notice (a toast of both games) is kept as its line: after
// the Language row switches the menus to Russian or Korean it speaks that
// language, the time it has left kept.
TEST_F(game_test, the_startup_notice_follows_a_language_switch) {
  const tr::line notice(tr::CPU_NOTICE,
                        {{"why", tr::line(tr::CPU_WHY_NO_DRIVER)}, {"todo", tr::line(tr::CPU_TODO_CHOOSE_CPU)}});
  for (const tr::lang to : {tr::lang::ru, tr::lang::ko}) {
    SCOPED_TRACE(tr::code(to));
    // Each pass starts from English, since the pass before ended in another language.
    settings.language = "en";
    tr::set(tr::lang::en);
    menu.set_language();
    menu.toast_line(notice, 12.0);
    const double left = menu.toast_left;
    // A copy of the row's change function is kept, as the page it comes from is a temporary that
    // is gone after this statement.
    const auto language = find(game_page(c), tr::get(tr::G_LANGUAGE)).change;
    // At most 20 steps, so a language that is never reached fails the check below instead of
    // looping for ever.
    for (int i = 0; i < 20 && tr::current() != to; ++i) language(+1);
    ASSERT_EQ(tr::current(), to);
    EXPECT_EQ(menu.toast_text, notice.in(to));
    Rml::Element* t = menu.backend->overlay_doc->GetElementById("toast");
    ASSERT_TRUE(t && t->GetNumChildren() > 0 && t->GetFirstChild()->GetNumChildren() > 0);
    // Looks at the text element on screen too: toast_text could be right while the document still
    // shows the old words.
    EXPECT_EQ(static_cast<Rml::ElementText*>(t->GetFirstChild()->GetFirstChild())->GetText(), notice.in(to));
    // Exact equality is meant: the switch must carry the remaining time over, not start the 12
    // seconds anew.
    EXPECT_EQ(menu.toast_left, left);
    menu.close();
    menu.toast_clock(menu_clock());
    SDL_SetRenderDrawColor(pages_engine_env::renderer, 30, 60, 90, 255);
    SDL_RenderClear(pages_engine_env::renderer);
    menu.render(false);
    EXPECT_TRUE(write_shot(pages_engine_env::renderer, std::string("notice_after_switch_") + tr::code(to)));
  }
  // An empty toast clears the notice before the language is put back.
  menu.toast("", 0);
  settings.language = "en";
  tr::set(tr::lang::en);
  menu.set_language();
}
