// The application's pages as the player meets them, in every language and
// in small and large windows: no text cut or past its box, no text over
// other text, no line begun or ended where the language never breaks one,
// rows in line; a page longer than its list shows where more rows follow
// and cuts no row in half; the small print stays readable.
#include <filesystem>
#include <map>

#include "pages_fixture.h"
#include "menu/menu_backend.h"
#include "ui/core/internal.h"
#include "support/join.h"
#include "support/overlay_states.h"
#include "base/png.h"
#include "support/shot.h"

namespace {

using look_test = pages_fixture;

struct page_opener {
  const char* name;
  std::function<void(pages_context&, game_menu&)> open;
};

float font_px(Rml::Element* e) { return e && e->computed_ ? e->computed_->font_size : 0; }

}  // namespace

// One window size per case, so that the sizes run side by side.
struct look_window_test : look_test, ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(look_window_test, every_page_in_every_language) {
  const page_opener pages[] = {
      {"root", [](pages_context& c, game_menu& m) { m.open(root_page(c)); }},
      {"Display", [](pages_context& c, game_menu& m) { m.push(display_page(c)); }},
      {"Picture", [](pages_context& c, game_menu&) { picture_page(c); }},
      {"Quality", [](pages_context& c, game_menu&) { quality_page(c); }},
      {"Screen", [](pages_context& c, game_menu&) { screen_page(c); }},
      {"Sound", [](pages_context& c, game_menu& m) { m.push(sound_page(c)); }},
      {"Controls", [](pages_context& c, game_menu& m) { m.push(controls_page(c)); }},
      {"Player 1", [](pages_context& c, game_menu& m) { m.push(player_page(c, 0)); }},
      {"Keys", [](pages_context& c, game_menu& m) { m.push(keys_page(c, 0, 0, false)); }},
      {"Pad buttons", [](pages_context& c, game_menu& m) { m.push(pad_buttons_page(c, 0, 0)); }},
      {"Game", [](pages_context& c, game_menu& m) { m.push(game_page(c)); }},
      // The Add row's messages: each under the row, whole.
      {"Game, no file picker",
       [](pages_context& c, game_menu& m) {
         *c.add_message = tr::line(tr::G_ADD_NO_PICKER);
         m.push(game_page(c));
       }},
      {"Game, not added",
       [](pages_context& c, game_menu& m) {
         *c.add_message = tr::line(
             tr::G_ADD_NOT_PELLO,
             {{"why", tr::raw("zkpello (1).zip is neither Zorvak Pello (TARV's zkpello.zip) nor the WK-Z BIOS "
                              "(wkzbios.zip)")}});
         m.push(game_page(c));
       }},
      {"Game, not copied",
       [](pages_context& c, game_menu& m) {
         *c.add_message = tr::line(
             tr::G_ADD_NO_COPY,
             {{"why", tr::raw("can't write /home/player/.local/share/Zorvak 2/roms/zkpello.zip.tmp")}});
         m.push(game_page(c));
       }},
      {"Arcade settings", [](pages_context& c, game_menu&) { arcade_page(c); }},
      {"Cheats", [](pages_context& c, game_menu& m) { m.push(cheats_page(c)); }},
      {"Fight switches", [](pages_context& c, game_menu& m) { m.push(fight_switches_page(c)); }},
  };
  const int w = GetParam().first, h = GetParam().second;  // not a binding: clang 14 captures none
  c.data_folder = "/tmp/zk-data";                         // the Add row shows
  settings.random_p1 = "ZORVAK";                          // the seed rows show too: the Cheats page at its longest
  settings.random_p2 = "QUESSA";
  std::map<std::string, std::string> problems;  // a finding and where it was first seen
  SDL_SetWindowSize(pages_engine_env::window, w, h);
  menu.render(false);
  for (int l = 0; l < 13; ++l) {
    tr::set(tr::lang(l));
    menu.set_language();
    for (const page_opener& p : pages) {
      add_message = tr::line();
      menu.close();
      menu.open(root_page(c));
      if (std::string(p.name) != "root") p.open(c, menu);
      menu.render(false);
      const std::string where = std::string(tr::code(tr::lang(l))) + " " + std::to_string(w) + "x" + std::to_string(h) +
                                " " + p.name;
      const int n = int(top().rows.size());
      for (int r : {0, n - 1, n / 2}) {
        menu.select(r);
        menu.render(false);
        std::string found = join(menu.overflow()) + join(menu.clashes()) + join(menu.misaligned()) +
                            join(menu.line_breaks());
        Rml::Element* rows = menu.backend->menu_doc->GetElementById("rows");
        const std::string fit = menu.page_fit();
        if (fit.find("they scroll") != std::string::npos && !menu.boxes("more-up").size() &&
            !menu.boxes("more-down").size())
          found += "the rows scroll with no sign of it\n";
        const float top_y = rows->GetAbsoluteOffset(Rml::BoxArea::Padding).y;
        const float bottom_y = top_y + rows->GetClientHeight();
        for (int i = 0; i < n; ++i) {
          game_menu::box b;
          if (menu.row_box(i, b) && (b.top < top_y - 1 || b.bottom > bottom_y + 1))
            found += "row " + std::to_string(i) + " is cut by the list's edge\n";
        }
        // Headings are set apart from the rows (no capitals in CJK): smaller,
        // or, where a heading is at the least size, by its colour.
        float row_px = 0, heading_px = 0;
        Rml::Element *row_e = nullptr, *heading_e = nullptr;
        for (int i = 0; i < n; ++i) {
          Rml::Element* e = menu.backend->menu_doc->GetElementById("r" + std::to_string(i));
          const bool heading = top().rows[size_t(i)].heading;
          if (heading && !heading_px) heading_px = font_px(e), heading_e = e;
          if (!heading && !top().rows[size_t(i)].info && !top().rows[size_t(i)].sub && !row_px)
            row_px = font_px(e), row_e = e;
        }
        const auto colour = [](Rml::Element* e) {
          const Rml::Colourb c = e->computed_->color;
          return (c.red << 16) | (c.green << 8) | c.blue;
        };
        const bool least = heading_px < 12.5f;
        if (heading_px && row_px && heading_px > 0.8f * row_px && !(least && colour(heading_e) != colour(row_e)))
          found += "a heading is set like a row\n";
        for (const char* small : {"hint", "ver"}) {
          Rml::Element* e = menu.backend->menu_doc->GetElementById(small);
          if (font_px(e) < 11.9f)
            found += std::string("#") + small + " is set at " + std::to_string(font_px(e)) + " px\n";
        }
        // The overlay over the page: clear of its text and rows; the
        // root page whole from 1280 x 720 up, the others showing
        // where rows are out of view.
        for (const std::string& f : rows_findings(menu, false)) found += f + "\n";
        for (const std::string& f : small_text_findings(menu)) found += f + "\n";
        if (r == 0) {
          const bool whole = std::string(p.name) == "root" && w >= 1280 && h >= 720;
          int state = 0;
          each_overlay_state(
              menu, [&] { menu.render(false); }, true,
              [&](const char* what) {
                for (const std::string& f : menu.covered()) found += std::string(what) + ": " + f + "\n";
                for (const std::string& f : menu.clashes()) found += std::string(what) + ": " + f + "\n";
                for (const std::string& f : menu.small_text()) found += std::string(what) + ": " + f + "\n";
                for (const std::string& f : rows_findings(menu, whole)) found += std::string(what) + ": " + f + "\n";
                if (std::string(p.name) == "root" && w == 1280 && h == 720 && (l == 0 || l == 8)) {
                  SDL_SetRenderDrawColor(pages_engine_env::renderer, 30, 60, 90, 255);
                  SDL_RenderClear(pages_engine_env::renderer);
                  menu.render(false);
                  write_shot(pages_engine_env::renderer,
                             std::string("root_") + tr::code(tr::lang(l)) + "_" + std::to_string(state++));
                }
              });
        }
        for (size_t at = 0; at < found.size();) {
          const size_t nl = found.find('\n', at);
          problems.emplace(found.substr(at, nl - at), where + " row " + std::to_string(r));
          at = nl + 1;
        }
      }
    }
  }
  menu.close();
  tr::set(tr::lang::en);
  menu.set_language();
  SDL_SetWindowSize(pages_engine_env::window, 1280, 720);
  menu.render(false);
  std::string said;
  for (const auto& [finding, where] : problems) said += where + ": " + finding + "\n";
  EXPECT_EQ(said.substr(0, 8000), "");
}

INSTANTIATE_TEST_SUITE_P(windows, look_window_test,
                         ::testing::Values(std::pair{1280, 720}, std::pair{800, 600}, std::pair{1920, 1080},
                                           std::pair{1024, 768}, std::pair{512, 384}, std::pair{614, 384},
                                           std::pair{910, 384}),
                         [](const auto& i) {
                           return std::to_string(i.param.first) + "x" + std::to_string(i.param.second);
                         });

// A list longer than its window: it takes the height the window has, and
// once it scrolls the edges where more rows are say so.
TEST_F(look_test, a_long_list_takes_the_height_there_is_and_shows_more) {
  tr::set(tr::lang::en);
  menu.set_language();
  menu_page long_page;
  long_page.title = "Long";
  for (int i = 0; i < 30; ++i) {
    menu_item r;
    r.label = "Row " + std::to_string(i);
    r.activate = [] {};
    long_page.rows.push_back(r);
  }
  Rml::Element* rows = menu.backend->menu_doc->GetElementById("rows");
  float heights[2] = {};
  for (int k = 0; k < 2; ++k) {
    SDL_SetWindowSize(pages_engine_env::window, 1280, k == 0 ? 720 : 960);
    menu.render(false);
    menu.close();
    menu.open(long_page);
    menu.render(false);
    const float r = menu.backend->context->GetDensityIndependentPixelRatio();
    heights[k] = rows->GetClientHeight() / r;
    EXPECT_FALSE(rows->IsClassSet("more-up"));
    EXPECT_TRUE(rows->IsClassSet("more-down"));
    menu.select(25);  // past the first rows in view, set closer as they don't all fit
    menu.render(false);
    EXPECT_TRUE(rows->IsClassSet("more-up"));
    EXPECT_TRUE(rows->IsClassSet("more-down"));
    menu.select(29);
    menu.render(false);
    EXPECT_TRUE(rows->IsClassSet("more-up"));
    EXPECT_FALSE(rows->IsClassSet("more-down"));
  }
  EXPECT_GT(heights[0], 400.5f) << "the room a 16:9 window has below the panel";
  EXPECT_GT(heights[1], heights[0] + 200) << "a taller window: a longer list";
  menu.close();
  SDL_SetWindowSize(pages_engine_env::window, 1280, 720);
  menu.render(false);
}

// The seed prompt keeps the runs of spaces that part its keys.
TEST_F(look_test, the_seed_prompt_keeps_its_separators) {
  tr::set(tr::lang::en);
  menu.set_language();
  settings.random_p1 = "ZORVAK";
  menu.open(root_page(c));
  menu.push(cheats_page(c));
  activate(top(), "Seed");
  menu.render(false);
  ASSERT_TRUE(menu.capture_event);
  Rml::Element* note = menu.backend->menu_doc->GetElementById("note");
  std::string shown;
  std::function<void(Rml::Element*)> walk = [&](Rml::Element* e) {
    if (e->is_text_)
      for (const auto& line : static_cast<Rml::ElementText*>(e)->GetLines()) shown += line.text + "|";
    for (int i = 0; i < e->GetNumChildren(); ++i) walk(e->GetChild(i));
  };
  walk(note);
  EXPECT_NE(shown.find("type   Backspace"), std::string::npos) << shown;
  menu.end_capture();
}

// Pictures of the Game page with the Add row's message and the start-up
// notice over the open menu, in Japanese, Russian and German, in a large and
// a small window, written into the build folder's menu-shots to be looked at.
TEST_F(look_test, pictures_of_the_game_page_with_its_message) {
  c.data_folder = "/tmp/zk-data";
  const std::filesystem::path dir =
      std::filesystem::path(std::getenv("ZK_BINARY_DIR") ? std::getenv("ZK_BINARY_DIR") : ".") / "menu-shots";
  std::filesystem::create_directories(dir);
  for (tr::lang l : {tr::lang::ja, tr::lang::ru, tr::lang::de})
    for (auto [w, h] : {std::pair{1366, 768}, std::pair{800, 600}}) {
      SDL_SetWindowSize(pages_engine_env::window, w, h);
      tr::set(l);
      menu.set_language();
      add_message = tr::line(tr::G_ADD_NO_PICKER);
      menu.close();
      menu.open(root_page(c));
      menu.push(game_page(c));
      menu.select(int(top().rows.size()) - 2);
      menu.toast(
          tr::line(tr::CPU_NOTICE, {{"why", tr::line(tr::CPU_WHY_NO_DRIVER)}, {"todo", tr::line(tr::CPU_TODO_INSTALL)}})
              .str(),
          12);
      SDL_SetRenderDrawColor(pages_engine_env::renderer, 40, 90, 140, 255);
      SDL_RenderClear(pages_engine_env::renderer);
      menu.render(false);
      SDL_SetRenderDrawColor(pages_engine_env::renderer, 40, 90, 140, 255);
      SDL_RenderClear(pages_engine_env::renderer);
      menu.render(false);
      const std::string where = std::string(tr::code(l)) + "-" + std::to_string(w) + "x" + std::to_string(h);
      EXPECT_EQ(join(menu.covered()) + join(menu.overflow()), "") << where;
      SDL_Surface* shot = SDL_RenderReadPixels(pages_engine_env::renderer, nullptr);
      ASSERT_TRUE(shot);
      SDL_Surface* argb = SDL_ConvertSurface(shot, SDL_PIXELFORMAT_ARGB8888);
      SDL_DestroySurface(shot);
      ASSERT_TRUE(argb);
      EXPECT_TRUE(write_png((dir / ("game-add-" + where + ".png")).string(), static_cast<const uint32_t*>(argb->pixels),
                            argb->w, argb->h, false));
      SDL_DestroySurface(argb);
      menu.toast("", 4);
    }
  add_message = tr::line();
  menu.close();
  tr::set(tr::lang::en);
  menu.set_language();
  SDL_SetWindowSize(pages_engine_env::window, 1280, 720);
  menu.render(false);
}
