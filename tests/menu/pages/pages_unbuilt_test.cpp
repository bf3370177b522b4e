// Rows of features this build does not hold: choosing one says so in a
// toast in the menu's language and changes nothing, and no dialog opens.
#include "pages_fixture.h"

using unbuilt_test = pages_fixture;

TEST_F(unbuilt_test, rows_of_features_not_built_say_so_and_change_nothing) {
    // Every feature is built here: the answers of a build without online play.
    c.built = [](features::feature f) { return f != features::feature::online_play && features::built(f); };
    int pushed_online = 0, dialogs = 0;
    c.open_online_page = [&] {
        ++pushed_online;
        return menu_page{};
    };
    c.data_folder = "/tmp/zk-data";
    c.show_file_dialog = [&](const std::shared_ptr<rom_chooser>&) {
        ++dialogs;
        return true;
    };
    const app_settings before = settings;
    const auto toast_after = [&](auto&& act) {
        menu.toast("", 0);
        act();
        return menu.toast_text;
    };

    menu.open(root_page(c));
    EXPECT_EQ(toast_after([&] { activate(top(), "Online"); }), "Online: not in this version yet.");
    EXPECT_EQ(pushed_online, 0);
    EXPECT_EQ(menu.pages.size(), 1u) << "no page opened";

    // Built: the free camera's row flips its switch and Smooth motion its setting.
    menu_page d = display_page(c);
    EXPECT_EQ(toast_after([&] { step(d, "Free camera", 1); }), "");
    EXPECT_TRUE(free_camera);

    menu_page g = game_page(c);
    ASSERT_TRUE(features::built(features::feature::second_game));
    EXPECT_EQ(toast_after([&] { activate(g, "Add Zorvak Pello"); }), "") << "built: its dialog opens";
    EXPECT_EQ(dialogs, 1);
    chooser.reset();

    EXPECT_FALSE(dirty);
    EXPECT_EQ(log.back(), "menu: Online: not in this version yet");

    quality_page(c);
    EXPECT_EQ(toast_after([&] { step(top(), "Smooth motion", 1); }), "");
    EXPECT_NE(settings.smooth_motion, before.smooth_motion);
    EXPECT_TRUE(dirty);

    // In the menu's language.
    tr::set(tr::lang::de);
    menu.open(root_page(c));
    EXPECT_EQ(toast_after([&] { activate(top(), tr::get(tr::P_ONLINE)); }),
              tr::fill(tr::get(tr::NOT_BUILT, tr::lang::de), {{"what", tr::get(tr::P_ONLINE, tr::lang::de)}}));
    tr::set(tr::lang::en);
}

// Built, Add opens at most one dialog, and none when nothing would take
// its answer.
TEST_F(unbuilt_test, add_opens_no_dialog_whose_answer_nobody_takes) {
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

// This build's Online row opens the Online page.
TEST_F(unbuilt_test, the_online_row_opens_the_online_page) {
    c.built = [](features::feature f) { return features::built(f); };
    ASSERT_TRUE(features::built(features::feature::online_play));
    int pushed_online = 0;
    c.open_online_page = [&] {
        ++pushed_online;
        return menu_page{};
    };
    menu.open(root_page(c));
    menu.toast("", 0);
    activate(top(), "Online");
    EXPECT_EQ(menu.toast_text, "");
    EXPECT_EQ(pushed_online, 1);
}
