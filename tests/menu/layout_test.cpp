// Language switch, the layout self-checks on the root page in every language
// and window size, and headless screenshots of it.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

#include "menu_fixture.h"
#include "tr/data.h"
#include "ui/testing.h"
#include "support/join.h"
#include "support/overlay_states.h"
#include "support/shot.h"

namespace {
// The language is global to the process, so a test that switches it has to put it back. The
// destructor does so even when an ASSERT leaves the test early.
struct lang_guard {
  tr::lang old = tr::current();
  ~lang_guard() { tr::set(old); }
};

// Searches depth first and gives the first text node in document order. Null goes in and comes out
// as null, and so does an element without text, so callers assert on the result before they use
// it.
Rml::Element* first_text(Rml::Element* e) {
  if (!e) return nullptr;
  if (e->is_text_) return e;
  for (int i = 0; i < e->GetNumChildren(); ++i)
    if (auto* t = first_text(e->GetChild(i))) return t;
  return nullptr;
}

// Reads back what the renderer has drawn, so it is called straight after render(). A failed ASSERT
// here returns from this function only; the test that called it goes on.
void screenshot(menu_env& env, const std::string& name) {
  SDL_Surface* s = SDL_RenderReadPixels(env.renderer, nullptr);
  ASSERT_TRUE(s);
  // RGBA32 puts the bytes in the order R, G, B, A on any machine, which is what the PNG writer
  // expects for 4 components. The pitch is handed over with them because a surface's rows can be
  // padded.
  SDL_Surface* rgba = SDL_ConvertSurface(s, SDL_PIXELFORMAT_RGBA32);
  SDL_DestroySurface(s);
  ASSERT_TRUE(rgba);
  const char* b = std::getenv("ZK_BINARY_DIR");
  std::filesystem::path dir = std::filesystem::path(b ? b : ".") / "menu-shots";
  std::filesystem::create_directories(dir);
  stbi_write_png((dir / (name + ".png")).string().c_str(), rgba->w, rgba->h, 4, rgba->pixels, rgba->pitch);
  SDL_DestroySurface(rgba);
}

// A picture standing in for the game under the menu.
void fake_game(SDL_Renderer* r, int w, int h) {
  for (int y = 0; y < h; y += 8) {
    // The colour runs from top to bottom in 8-pixel strips, in whole numbers: with h = 720 the
    // first strip is (40, 90, 120) and the last, at y = 712, is (119, 51, 179).
    SDL_SetRenderDrawColor(r, Uint8(40 + y * 80 / h), Uint8(90 - y * 40 / h), Uint8(120 + y * 60 / h), 255);
    SDL_FRect f{0, float(y), float(w), 8};
    SDL_RenderFillRect(r, &f);
  }
}
}  // namespace

TEST(menu_lang, switch_sets_class_and_fallback_order) {
  lang_guard g;
  menu_env env;
  ASSERT_TRUE(env.init_ok);
  game_menu& m = env.menu;
  tr::set(tr::lang::ja);
  // set_language() takes no argument and goes by the current language, so tr::set() has to come
  // before it. All three documents must carry the new class, since each is styled on its own.
  m.set_language();
  EXPECT_EQ(env.menu_doc()->GetClassNames(), tr::css_class());
  EXPECT_EQ(env.overlay()->GetClassNames(), tr::css_class());
  EXPECT_EQ(m.backend->screen_doc->GetClassNames(), tr::css_class());
  EXPECT_NE(env.menu_doc()->GetClassNames().find("cjk"), std::string::npos);
  // 日 exists in the JP and the SC faces: the order picks the language's own
  menu_page p;
  // The bytes are U+65E5 and U+672C in UTF-8; the first is the glyph looked up below.
  p.rows = {plain_row("\xE6\x97\xA5\xE6\x9C\xAC")};
  m.open(p);
  env.frame();
  Rml::Element* t = first_text(env.el(env.menu_doc(), "r0"));
  ASSERT_TRUE(t);
  EXPECT_EQ(ui::testing::glyph_family(t, U'\u65E5'), "noto sans jp");
  tr::set(tr::lang::zh_hans);
  m.set_language();
  env.frame();
  // The text node is looked up again instead of reusing the earlier pointer, because a language
  // switch can rebuild the rows.
  t = first_text(env.el(env.menu_doc(), "r0"));
  ASSERT_TRUE(t);
  EXPECT_EQ(ui::testing::glyph_family(t, U'\u65E5'), "noto sans sc");
  EXPECT_EQ(menu_fallback_order(tr::lang::en).front(), "Noto Sans Cyr");
  EXPECT_EQ(menu_fallback_order(tr::lang::ko).front(), "Noto Sans KR");
  EXPECT_EQ(menu_fallback_order(tr::lang::zh_hant).front(), "Noto Sans TC");

  // switching while the left button is held rebuilds after the release
  env.left_down = true;
  m.hold = true;
  tr::set(tr::lang::en);
  m.set_language();
  EXPECT_TRUE(m.rebuild_pending);
  env.left_down = false;
  // The button-up event itself carries out the waiting rebuild: the flag is down again without a
  // frame in between.
  m.handle_event(mouse(SDL_EVENT_MOUSE_BUTTON_UP, 1, 1));
  EXPECT_FALSE(m.rebuild_pending);

  game_menu bare;
  bare.set_language();  // no context: nothing
  EXPECT_FALSE(bare.ready());
}

// Every row is selected in turn, because the selected row can be drawn differently from the others
// and a finding may show only then. The failure text names language, window and row.
TEST(menu_layout, root_page_passes_the_self_checks_in_every_language) {
  lang_guard g;
  struct size {
    int w, h;
  } sizes[] = {{1280, 720}, {1920, 1080}, {1024, 768}, {512, 384}};
  for (auto s : sizes) {
    menu_env env(s.w, s.h);
    ASSERT_TRUE(env.init_ok);
    game_menu& m = env.menu;
    m.set_footer("Zorvak 2 (test build)");
    // The loop casts 0 to 12 to a language. The count is written out here and in the other tests
    // below, so a language added behind these is covered only when the 13 goes up with it.
    for (int l = 0; l < 13; ++l) {
      tr::set(tr::lang(l));
      m.set_language();
      // The title is passed as finished text, so it is fetched anew after each switch; the page is
      // built again for the same reason.
      m.set_title(tr::get(tr::TITLE_PAUSED));
      menu_page root = sample_root();
      m.open(root);
      for (int r = 0; r < int(root.rows.size()); ++r) {
        m.select(r);
        env.frame();
        std::string where = std::string(tr::code(tr::lang(l))) + " " + std::to_string(s.w) + "x" + std::to_string(s.h) +
                            " row " + std::to_string(r);
        // The findings are joined and compared with an empty string, so that a failure prints the
        // findings themselves and not just their number.
        EXPECT_EQ(join(m.overflow()), "") << where;
        EXPECT_EQ(join(m.clashes()), "") << where;
        EXPECT_EQ(join(m.misaligned()), "") << where;
        EXPECT_EQ(join(m.line_breaks()), "") << where;
        EXPECT_EQ(m.page_fit(), "") << where;
      }
      m.close();
    }
  }
}

// Writes pictures for people to look at. Only the overlay state is also checked for overflow and
// clashes; the other shots assert no more than that the menu started and the pixels could be read.
TEST(menu_layout, screenshots) {
  lang_guard g;
  struct shot {
    int w, h;
    tr::lang l;
  } shots[] = {{1280, 720, tr::lang::en},
               {1920, 1080, tr::lang::ja},
               {1024, 768, tr::lang::ru},
               {1280, 720, tr::lang::de},
               {1280, 720, tr::lang::ko}};
  for (auto s : shots) {
    menu_env env(s.w, s.h);
    ASSERT_TRUE(env.init_ok);
    tr::set(s.l);
    env.menu.set_language();
    env.menu.set_footer("Zorvak 2 (test build)");
    env.menu.set_title(tr::get(tr::TITLE_PAUSED));
    int v = 80;
    menu_page root = sample_root();
    menu_item vol = int_row(tr::get(tr::S_VOLUME), v, 0, 100);
    // Index 3 makes the volume row the fourth, so sample_root() has to give at least three rows.
    // It goes in before open().
    root.rows.insert(root.rows.begin() + 3, vol);
    env.menu.open(root);
    env.menu.move(1);
    env.menu.toast("Toast while open", 4);
    fake_game(env.renderer, s.w, s.h);
    env.menu.render(false);
    screenshot(env, std::string("root-") + tr::code(s.l) + "-" + std::to_string(s.w) + "x" + std::to_string(s.h));
  }
  // the overlay over the game: toast, notice, banner and net panel
  menu_env env(1280, 720);
  ASSERT_TRUE(env.init_ok);
  tr::set(tr::lang::en);
  env.menu.set_language();
  env.menu.toast("Settings saved", 4);
  env.menu.set_notice("Waiting for the other player", "Room ABCD", "Esc to stop");
  env.menu.set_banner("Press", "to rematch", "START");
  game_menu::net_cells c;
  c.name = "Opponent";
  c.ping = 42;
  c.delay = 2;
  c.rollbacks = 1;
  c.details = true;
  c.watchers = 3;
  env.menu.set_net(c);
  fake_game(env.renderer, 1280, 720);
  env.menu.render(false);
  screenshot(env, "overlay-en-1280x720");
  EXPECT_EQ(join(env.menu.overflow()), "");
  EXPECT_EQ(join(env.menu.clashes()), "");
  // Empty strings take the notice and the banner away, so that neither shows in the first versus
  // picture.
  env.menu.set_notice("", "", "");
  env.menu.set_banner("", "", "");
  game_menu::versus vs;
  vs.left_tag = tr::get(tr::VS_PLAYER_1);
  vs.left_name = "LEFTY";
  vs.right_tag = tr::get(tr::VS_PLAYER_2);
  vs.right_name = "RIGHTWARD";
  vs.left_country = "jp";
  vs.right_country = "BR";
  vs.line = "Connected directly \xC2\xB7 42 ms";
  vs.sub = "Both press Start";
  env.menu.set_net("", 0);  // the online handling empties the panel under the versus screen
  env.menu.show_versus(vs, 3.5);
  env.clock_ms += 260;  // past the fade-in
  fake_game(env.renderer, 1280, 720);
  env.menu.render(false);
  screenshot(env, "versus-en-1280x720");
  // The versus screen is still up: its 3.5 seconds run on the fixture's clock, which has moved by
  // only 260 ms since it was shown.
  env.menu.set_banner(tr::fill(tr::ROOM2_GET_READY_N, {{"n", "10"}}), tr::fill(tr::ROOM2_YOU_PLAY, {{"name", "LEFTY"}}),
                      "");
  fake_game(env.renderer, 1280, 720);
  env.menu.render(false);
  screenshot(env, "versus-banner-en-1280x720");
}

// Over the game, in every language and window size: the overlay's texts
// within their boxes and clear of each other, none under 12 pixels.
TEST(menu_layout, overlay_texts_fit_in_every_language) {
  // One menu lives through all the sizes and languages, so whatever a state sets has to be emptied
  // again before the next state is measured.
  lang_guard g;
  menu_env env(1280, 720);
  ASSERT_TRUE(env.init_ok);
  game_menu& m = env.menu;
  // Draws a frame first, so that texts set just before are laid out, then joins the results of
  // four checks. An empty string means that none of them found a thing.
  const auto found = [&] {
    env.frame();
    return join(m.overflow()) + join(m.small_text()) + join(m.clashes()) + join(m.line_breaks());
  };
  for (auto [ww, wh] : {std::pair{1280, 720}, std::pair{800, 600}, std::pair{1024, 768}, std::pair{1366, 768},
                        std::pair{1920, 1080}, std::pair{512, 384}}) {
    SDL_SetWindowSize(env.window, ww, wh);
    for (int l = 0; l < 13; ++l) {
      tr::set(tr::lang(l));
      m.set_language();
      const std::string where = std::string(tr::code(tr::lang(l))) + " " + std::to_string(ww) + "x" +
                                std::to_string(wh);
      game_menu::net_cells c = fullest_net_cells();
      c.name = "ABCDEFGHIJK";
      c.next = "SOMEONE LONG";
      m.set_net(c);
      EXPECT_EQ(found(), "") << where << " playing";
      if (ww == 800 && (l == int(tr::lang::ru) || l == int(tr::lang::ja) || l == int(tr::lang::de))) {
        fake_game(env.renderer, ww, wh);  // for people to look at
        m.render(false);
        write_shot(env.renderer, std::string("net_panel_") + tr::code(tr::lang(l)) + "_800x600");
      }
      // Keeps the cells of the playing state and only raises the flag, so the interrupted panel is
      // measured with the same long names.
      c.interrupted = true;
      m.set_net(c);
      EXPECT_EQ(found(), "") << where << " interrupted";
      // Starts from fresh cells, so that nothing of the playing state is left in the watching one.
      game_menu::net_cells w;
      w.spectating = true;
      w.watchers = 12345;
      // The literal is split after the en dash because a hex escape takes in every hex digit that
      // follows: unsplit, the 9 of the score would become part of \x93.
      w.score =
          "ABCDEFGHIJ  9\xE2\x80\x93"
          "9  KLMNOPQRST";
      w.next = "NEXTPLAYER";
      m.set_net(w);
      EXPECT_EQ(found(), "") << where << " watching";
      m.set_net("", 0);
      m.set_notice(tr::get(tr::WATCHING), tr::get(tr::WATCHING_BEHIND), "");
      m.set_banner(tr::get(tr::VS_BOTH_PRESS_START), "", "START");
      EXPECT_EQ(found(), "") << where << " notice";
      EXPECT_EQ(join(m.clashes()), "") << where << " notice";
      m.set_banner("", "", "");
      m.set_notice(tr::fill(tr::BANNER_WAITING_FOR, {{"name", "WWWWWWWWWW"}}),
                   tr::fill(tr::NOTICE_DROPPED, {{"n", "4"}}), tr::get(tr::NOTICE_CARRIES_ON));
      EXPECT_EQ(found(), "") << where << " the dropped notice";
      m.set_notice("", "", "");
      m.set_banner("", "", "");
      m.toast(tr::get(tr::M_ARCADE_HELP), 4);
      EXPECT_EQ(found(), "") << where << " toast";
      m.toast("", 4);
    }
  }
  SDL_SetWindowSize(env.window, 1280, 720);
  env.frame();
}

// A banner over the versus screen (a Rooms 2 room's ready check over its
// table) stands at the screen's foot over none of the versus screen's text,
// in every language and window size: the bar's line stands above it.
TEST(menu_layout, a_banner_over_the_versus_screen_covers_none_of_its_text) {
  // Each language shows the versus screen twice, with the banner and without it, so a clash in
  // both comes from the screen's own texts and one in the first only comes from the banner.
  lang_guard g;
  for (const auto& [w, h] : {std::pair{512, 384}, std::pair{800, 600}, std::pair{1280, 720}, std::pair{1920, 1080}}) {
    menu_env env(w, h);
    ASSERT_TRUE(env.init_ok);
    game_menu& m = env.menu;
    for (int l = 0; l < 13; ++l) {
      tr::set(tr::lang(l));
      m.set_language();
      const std::string where = std::string(tr::code(tr::lang(l))) + " " + std::to_string(w) + "x" + std::to_string(h);
      game_menu::versus vs;
      vs.left_tag = tr::get(tr::VS_PLAYER_1);
      vs.left_name = "WWWWWWWWWW";
      vs.right_tag = tr::get(tr::VS_PLAYER_2);
      vs.right_name = "?";
      vs.line = tr::get(tr::LOBBY_TROUBLE);
      vs.sub = tr::fill(tr::ROOM2_CODE, {{"code", "KXQ-4M7"}}) + "  \xC2\xB7  " + tr::get(tr::ROOM2_IDLE_HINT);
      m.show_versus(vs, 3.5);
      m.set_banner(tr::fill(tr::ROOM2_GET_READY_N, {{"n", "10"}}),
                   tr::fill(tr::ROOM2_YOU_PLAY, {{"name", "WWWWWWWWWW"}}), "");
      env.clock_ms += 260;  // past the fade-in
      env.frame();
      EXPECT_EQ(join(m.clashes()), "") << where;
      EXPECT_EQ(join(m.overflow()), "") << where;
      m.set_banner("", "", "");
      env.frame();
      EXPECT_EQ(join(m.clashes()), "") << where << " without the banner";
      // With the 260 ms from before, the clock is now 4260 ms past the start, more than the 3.5
      // seconds asked for, so the next language begins with a versus screen of its own.
      env.clock_ms += 4000;  // the versus screen over
      env.frame();
    }
  }
}

// Over the game the net panel stands small at the picture's foot, in every
// picture shape and window size: clear of the game's own display at the
// picture's top, of the toast, the notice card and the banner a match shows
// with it (a low banner of a short picture stands above the panel).
TEST(menu_layout, the_net_panel_stands_at_the_foot_of_the_picture) {
  menu_env env;
  ASSERT_TRUE(env.init_ok);
  game_menu& m = env.menu;
  const struct {
    int w, h;
  } windows[] = {{512, 384},  {614, 384},  {910, 384},   {800, 600},  {1024, 768},
                 {1280, 720}, {1366, 768}, {1920, 1080}, {2560, 1080}};
  const struct {
    const char* name;
    int w, h;  // the picture at 2x: 4:3, 16:10, 16:9, 21:9
  } shapes[] = {{"4:3", 992, 768}, {"16:10", 1228, 768}, {"16:9", 1364, 768}, {"21:9", 1792, 768}};
  const game_menu::net_cells cells = fullest_net_cells();
  struct box_of {
    float l, t, r, b;
    bool shown;
  };
  // Gives shown = false for an element that is missing, hidden, without children or less than a
  // pixel high, and the comparisons below then skip it. Top and bottom are the element's own, left
  // and right those of its children: children at 100 to 180 and 190 to 260 give 100 to 260, even
  // if the element spans the window.
  const auto box = [&](const char* id) {
    Rml::Element* e = env.overlay()->GetElementById(id);
    box_of out{0, 0, 0, 0, false};
    if (!e || !e->IsVisible() || e->GetNumChildren() == 0 || e->GetOffsetHeight() < 1) return out;
    const Rml::Vector2f at = e->GetAbsoluteOffset(Rml::BoxArea::Border);
    // The box of what is drawn: its children's, for the full-width places.
    float l = 1e9f, r = -1e9f;
    for (int i = 0; i < e->GetNumChildren(); ++i) {
      Rml::Element* c = e->GetChild(i);
      const Rml::Vector2f ca = c->GetAbsoluteOffset(Rml::BoxArea::Border);
      l = std::min(l, ca.x), r = std::max(r, ca.x + c->GetOffsetWidth());
    }
    return box_of{l, at.y, r, at.y + e->GetOffsetHeight(), true};
  };
  // Findings are gathered over all combinations and compared once at the end, so one failing
  // window doesn't hide the others.
  std::string said;
  // Windows 384 high keep only the shape near their own. 614 / 384 is 1.60, which matches 16:10
  // (1228 / 768 = 1.60), while 4:3 (1.29) and 16:9 (1.78) are more than 0.1 away and are skipped.
  // The larger windows run with all four shapes.
  for (const auto& wnd : windows)
    for (const auto& shape : shapes)
      for (int with = 0; with < 3; ++with) {
        // A 1x window (384 high) is offered for its own picture's shape.
        if (wnd.h == 384 && std::fabs(float(wnd.w) / 384.0f - float(shape.w) / 768.0f) > 0.1f) continue;
        const std::string where = std::to_string(wnd.w) + "x" + std::to_string(wnd.h) + " " + shape.name +
                                  (with == 0   ? " with the toast"
                                   : with == 1 ? " with a notice and its banner"
                                               : " with a banner");
        SDL_SetWindowSize(env.window, wnd.w, wnd.h);
        SDL_SetRenderLogicalPresentation(env.renderer, shape.w, shape.h, SDL_LOGICAL_PRESENTATION_LETTERBOX);
        SDL_FRect picture{};
        m.set_net(cells);
        if (with == 0) m.toast(tr::get(tr::SAVE_FAILED_NVRAM), 4);
        if (with == 1) m.set_notice(tr::get(tr::WATCHING), tr::get(tr::WATCHING_BEHIND), "KXQ-4M7");
        if (with >= 1) m.set_banner(tr::get(tr::BANNER_NEXT_IN_LINE), "WWWWWWWWWW", "START");
        // A new window size reaches the program through SDL's events, so they are pumped before
        // each frame; several rounds let the layout settle before it is measured.
        for (int i = 0; i < 3; ++i) {
          SDL_PumpEvents();
          env.frame();
        }
        // Set again after the frames, so that the rectangle read next belongs to this shape
        // whatever the frames left set. For 4:3 in 1280x720 the scale is 720 / 768 = 0.9375, which
        // gives a picture 930 wide starting at x = 175.
        SDL_SetRenderLogicalPresentation(env.renderer, shape.w, shape.h, SDL_LOGICAL_PRESENTATION_LETTERBOX);
        SDL_GetRenderLogicalPresentationRect(env.renderer, &picture);
        if (wnd.w == 1280 && wnd.h == 720) {
          // For people to look at: the panel over a picture of that shape.
          SDL_SetRenderLogicalPresentation(env.renderer, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
          // The black clear is done with the presentation off and the strips are painted with it
          // on, so the picture stands between black bars as it would in a game.
          SDL_SetRenderDrawColor(env.renderer, 0, 0, 0, 255);
          SDL_RenderClear(env.renderer);
          SDL_SetRenderLogicalPresentation(env.renderer, shape.w, shape.h, SDL_LOGICAL_PRESENTATION_LETTERBOX);
          fake_game(env.renderer, shape.w, shape.h);
          m.render(false);
          std::string name = std::string("net_panel_") + shape.name + "_" + std::to_string(with);
          // A colon isn't allowed in file names on every system, so 4:3 with the toast is written
          // as net_panel_4x3_0.
          for (char& ch : name)
            if (ch == ':') ch = 'x';
          write_shot(env.renderer, name);
        }
        const box_of net = box("net");
        if (!net.shown) {
          said += where + ": no net panel\n";
        } else {
          // One pixel of play on the sides and the foot allows for rounding. In the 930-wide
          // picture above, the panel has to lie between x = 174 and 1106.
          if (net.l < picture.x - 1 || net.r > picture.x + picture.w + 1 || net.b > picture.y + picture.h + 1)
            said += where + ": the net panel leaves the picture\n";
          if (net.t < picture.y + picture.h / 2) said += where + ": the net panel stands in the picture's top half\n";
          for (const char* other : {"toast", "notice", "banner"}) {
            const box_of o = box(other);
            // Two boxes overlap when each begins before the other ends, on both axes. The
            // comparisons are strict, so boxes that only touch don't count.
            if (o.shown && o.l < net.r && net.l < o.r && o.t < net.b && net.t < o.b)
              said += where + ": the net panel over the " + other + "\n";
          }
          for (const std::string& f : m.small_text()) said += where + ": " + f + "\n";
          // Only the run with the notice sets both of these, so in the other two this test has
          // nothing to compare.
          const box_of b = box("banner"), n = box("notice");
          if (b.shown && n.shown && b.l < n.r && n.l < b.r && b.t < n.b && n.t < b.b)
            said += where + ": the banner over the notice\n";
        }
        // Everything is emptied before the next combination, which sets only what it is meant to
        // show.
        m.toast("", 4);
        m.set_notice("", "", "");
        m.set_banner("", "", "");
        m.set_net("", 0);
      }
  SDL_SetRenderLogicalPresentation(env.renderer, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
  SDL_SetWindowSize(env.window, 1280, 720);
  env.frame();
  EXPECT_EQ(said, "");
}

// Every text of every language, its numbers filled in, laid out in boxes
// from narrow to wide, breaks its lines only where its language allows: no
// line begins with a closing bracket, a stop, a middle dot or a small kana,
// none ends with an opening bracket, no number is parted from its unit.
TEST(menu_layout, every_text_breaks_its_lines_where_its_language_allows) {
  lang_guard g;
  menu_env env(1280, 720);
  ASSERT_TRUE(env.init_ok);
  game_menu& m = env.menu;
  std::map<std::string, std::string> found;  // a finding and where it was first seen
  for (int l = 0; l < 13; ++l) {
    tr::set(tr::lang(l));
    m.set_language();
    std::string texts;
    for (uint16_t id = 0; id < tr::data::COUNT; ++id) {
      std::string t = tr::get(tr::text(id));
      // Each field is replaced wherever it occurs. The search starts over from the front after a
      // replacement and still ends, because "15" holds no brace.
      for (const char* field : {"{n}", "{ms}", "{limit}", "{pct}", "{of}", "{from}", "{to}", "{frame}"})
        for (size_t at; (at = t.find(field)) != std::string::npos;) t.replace(at, std::strlen(field), "15");
      // Escaping keeps characters of a text from being read as markup, which would change the
      // lines under test.
      texts += "<div>" + menu_escape(t) + "</div>";
    }
    // 150 to 750 in steps of 12 makes 51 widths, so each text meets many different break points in
    // each language.
    for (int w = 150; w <= 750; w += 12) {
      menu_page p;
      p.title = "BREAKS";
      p.rows = {plain_row("x")};
      const std::string markup = "<div style=\"position: absolute; left: 0dp; top: 0dp; width: " + std::to_string(w) +
                                 "dp; font-size: 18dp; line-height: 22dp;\">" + texts + "</div>";
      p.screen = [markup](int, bool) { return markup; };
      m.open(p);
      env.frame();
      // emplace() leaves an entry that is already there alone, so a finding is reported once, with
      // the first language and the narrowest width at which it came up.
      for (const std::string& f : m.line_breaks())
        found.emplace(f, std::string(tr::code(tr::lang(l))) + " " + std::to_string(w) + "dp");
      m.close();
    }
  }
  std::string said;
  for (const auto& [finding, where] : found) said += where + ": " + finding + "\n";
  // The cut keeps a failure readable and can't hide one: the first 8000 characters are empty only
  // if nothing was found.
  EXPECT_EQ(said.substr(0, 8000), "");
}
