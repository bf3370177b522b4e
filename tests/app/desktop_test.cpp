// On X desktops of the test's own: the program's message boxes (SDL's box
// draws with the server's core fonts, so a box shows the player's language
// where those fonts draw it and English where they don't; the box goes
// with the program and holds none of its locks), and the picture as SDL's
// renderers scale it into the window. The boxes' screens are written into
// build/test-output/boxes for people to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "frame/box_fonts.h"
#include "frame/dialogs.h"
#include "frame/links.h"
#include "frame/screen_filter.h"
#include "hidden_run.h"
#include "support/killed_run.h"
#include "support/xvfb.h"
#include "tr/tr.h"

namespace {

const std::string shots = std::string(ZK_TEST_BINARY_DIR) + "/test-output/boxes";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A folder of fonts for the server: DejaVu Sans (Debian's fonts-dejavu-core)
// for Latin and Cyrillic under the names the box's font set asks for.
// The server's font folder in tmp with copies of the font files (it doesn't
// follow links out of a font folder): false when one is missing.
bool copy_fonts(const temp_folder& tmp, std::initializer_list<std::string> files) {
  for (const std::string& f : files)
    if (!std::filesystem::exists(f)) return false;
  std::filesystem::create_directories(tmp / "fonts");
  for (const std::string& f : files) std::filesystem::copy_file(f, tmp / "fonts" / std::filesystem::path(f).filename());
  return true;
}

const std::string dejavu_sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string cyrillic_fonts(const temp_folder& tmp) {
  if (!copy_fonts(tmp, {dejavu_sans})) return "";
  std::string dir;
  int n = 0;
  for (const char* enc : {"iso10646-1", "iso8859-1", "iso8859-5", "koi8-r"}) {
    dir += std::string("DejaVuSans.ttf -misc-dejavu sans-medium-r-normal--0-0-0-0-p-0-") + enc + "\n";
    ++n;
  }
  put_file(tmp / "fonts/fonts.dir", std::to_string(n) + "\n" + dir);
  return tmp / "fonts";
}

// A folder of fonts for the server whose names don't say what the fonts
// encode: WenQuanYi's bitmap font (Debian's xfonts-wqy), an ISO 10646 font,
// also under aliases for the sets the box's font set asks first for
// Cyrillic and Han (as xfonts-wqy's own alias file names it koi8-r and
// gb2312.1980-0); and DejaVu Sans for Latin-1, as itself.
std::string aliased_unicode_fonts(const temp_folder& tmp) {
  if (!copy_fonts(tmp, {"/usr/share/fonts/X11/misc/wenquanyi_9pt.pcf", dejavu_sans})) return "";
  const std::string name = "-wenquanyi-wenquanyi bitmap song-medium-r-normal--";
  put_file(tmp / "fonts/fonts.dir", "2\nwenquanyi_9pt.pcf " + name +
                                        "12-120-75-75-p-119-iso10646-1\n"
                                        "DejaVuSans.ttf -misc-dejavu sans-medium-r-normal--0-0-0-0-p-0-iso8859-1\n");
  std::string aliases;
  for (const char* enc : {"iso8859-5", "koi8-r", "jisx0208.1983-0", "gb2312.1980-0"})
    aliases += "\"" + name + "0-0-75-75-p-0-" + enc + "\" \"" + name + "0-0-75-75-p-0-iso10646-1\"\n";
  put_file(tmp / "fonts/fonts.alias", aliases);
  return tmp / "fonts";
}

// Starts the program on the desktop, not hidden, with its standard error in
// tmp/stderr.txt; its process id. It runs in a UTF-8 locale (the box draws
// in the locale's character sets) unless `extra` gives LC_ALL.
pid_t start_shown(const temp_folder& tmp, const xvfb& x, const std::vector<std::string>& extra,
                  const std::vector<std::string>& args = {}) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "ZK2_", 4) != 0 && std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "SDL_", 4) != 0 &&
        std::strncmp(*e, "ZK_LANG=", 8) != 0 && std::strncmp(*e, "LC_", 3) != 0 && std::strncmp(*e, "LANG=", 5) != 0)
      env.push_back(*e);
  env.insert(env.end(),
             {"DISPLAY=" + x.display, "SDL_VIDEODRIVER=x11", "SDL_RENDER_DRIVER=software", "SDL_AUDIODRIVER=dummy",
              "ZK2_3D=cpu", "ZK2_DATA=" + tmp / "data", "ZK2_ROMS=" + tmp / "roms"});
  env.insert(env.end(), extra.begin(), extra.end());
  if (std::none_of(extra.begin(), extra.end(), [](const std::string& e) { return e.rfind("LC_ALL=", 0) == 0; }))
    env.push_back("LC_ALL=C.UTF-8");
  return spawn_in(tmp, env, args, ZK2_PROGRAM);
}

const char* const fallback_said = "(the box in English: this desktop's fonts don't draw its ";

}  // namespace

// Which texts a font set draws: a character goes to the first set of the
// locale that holds it, and only a set with a font draws.
TEST(BoxFonts, ACharacterIsDrawnByTheFirstSetThatHoldsIt) {
  // The default locale's sets on a server with only its built-in font.
  const std::vector<box_fonts::charset> bare = {
      {"ISO8859-1:GL", true},        {"ISO8859-1:GR", true},       {"ISO8859-5:GR", false},     {"KOI8-R:GR", false},
      {"JISX0208.1983-0:GL", false}, {"KSC5601.1987-0:GL", false}, {"GB2312.1980-0:GL", false}, {"ISO10646-1", false}};
  std::vector<box_fonts::charset> cyrillic = bare;
  cyrillic[2].loaded = true;
  std::vector<box_fonts::charset> unicode_only = bare;
  for (auto& s : unicode_only) s.loaded = s.name == "ISO10646-1";
  const struct {
    const char* text;
    bool bare, cyrillic, unicode_only;
  } rows[] = {
      {"Zorvak 2 is already running\n", true, true, false},
      {"Größe über ça", true, true, false},
      {"Zorvak 2 уже запущена", false, true, false},
      {"Zorvak 2はデータフォルダー", false, false, false},  // kana go to JISX0208 first
      {"데이터 폴더", false, false, false},
      {"数据文件夹", false, false, false},
      {"\u2026", false, false, false},  // the ellipsis is a JISX0208 character
      {"", true, true, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(box_fonts::draws(bare, r.text), r.bare);
    EXPECT_EQ(box_fonts::draws(cyrillic, r.text), r.cyrillic);
    EXPECT_EQ(box_fonts::draws(unicode_only, r.text), r.unicode_only);
  }
  EXPECT_TRUE(box_fonts::holds("JISX0201.1976-0:GR", U'\uFF71'));
  EXPECT_FALSE(box_fonts::holds("ISO8859-5:GR", U'a')) << "the left half is the GL set's";

  // The text chosen: the player's language, its marks made plain where only
  // they are missing, else English.
  EXPECT_EQ(box_text("Zorvak 2 уже запущена", "Zorvak 2 is running", cyrillic), "Zorvak 2 уже запущена");
  EXPECT_EQ(box_text("Zorvak 2 уже запущена", "Zorvak 2 is running", bare), "Zorvak 2 is running");
  EXPECT_EQ(box_text("Ça va \u2014 d\u2019accord\u2026", "Fine", bare), "Ça va - d'accord...");
  EXPECT_EQ(box_text("데이터", "Data\u2026", bare), "Data...");
  EXPECT_EQ(box_text("데이터", "Data", {}), "데이터") << "no X11 box: the box draws any text";
}

// The font-set sections of the X locale files, in both forms they come in.
TEST(BoxFonts, TheLocaleFileGivesTheSetsInOrder) {
  const std::string file =
      "XLC_FONTSET\non_demand_loading\tTrue\n# fs0 class\nfs0\t{\n\tcharset\t{\n\t\tname\tISO8859-1:GL\n\t}\n"
      "\tfont\t{\n\t\tprimary\tISO8859-1:GL\n\t}\n}\nfs1 {\n  charset {\n    name  JISX0208.1983-0:GL\n  }\n}\n"
      "fs2\t{\n\tcharset         ARMSCII-8:GR\n}\nEND XLC_FONTSET\nXLC_XLOCALE\ncs0 { charset { name ISO10646-1 } }\n";
  EXPECT_EQ(box_fonts::fontset_charsets(file),
            (std::vector<std::string>{"ISO8859-1:GL", "JISX0208.1983-0:GL", "ARMSCII-8:GR"}));
}

// The box that refuses a second copy, in Japanese, Russian, Korean, Chinese
// and German, on a desktop with only the server's own font and on one with
// a font for Cyrillic: the language where the desktop draws it, English
// where it doesn't (as in the C locale, whose sets hold ASCII only); a quit
// signal closes the box and ends the copy.
TEST(MessageBoxes, ShowThePlayersLanguageWhereTheDesktopDrawsIt) {
  ZK_SKIP_WITHOUT(on_path("Xvfb"), "Xvfb");
  temp_folder fonts_tmp;
  const std::string fonts = cyrillic_fonts(fonts_tmp);
  ASSERT_FALSE(fonts.empty()) << "DejaVu Sans (fonts-dejavu-core)";
  std::filesystem::create_directories(shots);
  const struct {
    const char* name;
    bool cyrillic;
    const char* locale;
  } desktops[] = {
      {"bare", false, "LC_ALL=C.UTF-8"}, {"cyrillic", true, "LC_ALL=C.UTF-8"}, {"c_locale", true, "LC_ALL=C"}};
  for (size_t d = 0; d < std::size(desktops); ++d) {
    const std::string desk = desktops[d].name;
    const xvfb x(desktops[d].cyrillic ? fonts : "");
    ASSERT_TRUE(x.ok());
    const struct {
      const char* lang;
      bool in_english[3];  // on each desktop
    } rows[] = {{"ja", {true, true, true}},
                {"ru", {true, false, true}},
                {"ko", {true, true, true}},
                {"zh-Hans", {true, true, true}},
                {"de", {false, false, true}}};
    for (const auto& r : rows) {
      SCOPED_TRACE(std::string(r.lang) + " on the " + desk + " desktop");
      temp_folder tmp;
      links::folder_lock holder = links::lock_data_folder(tmp / "data");
      ASSERT_GE(holder.fd, 0);
      const pid_t pid = start_shown(tmp, x, {std::string("ZK_LANG=") + r.lang, desktops[d].locale});
      ASSERT_GT(pid, 0);
      const bool shown = x.wait_for("Zorvak 2", true);
      if (shown) {
        EXPECT_TRUE(x.shot(shots + "/already_running_" + desk + "_" + r.lang + ".png"));
      }
      ::kill(pid, SIGTERM);
      const game_run run = end_within(tmp, pid, 30);
      const std::string err = get_file(tmp / "stderr.txt");
      links::unlock_data_folder(holder);
      ASSERT_TRUE(shown) << err;
      EXPECT_NE(run.code, -2) << "a quit signal ends the copy and its box\n" << err;
      EXPECT_TRUE(has(err, "Zorvak 2 is already running with the data folder " + tmp / "data")) << err;
      EXPECT_EQ(has(err, fallback_said + std::string(r.lang) + " text)"), r.in_english[d]) << err;
      EXPECT_TRUE(x.wait_for("Zorvak 2", false, 30)) << "the box went with the copy";
    }
  }
}

// That test as ctest runs it, killed at once, while its desktop starts,
// once a copy is up and once it shows its box, as at ctest's time limit or
// by a crash: its desktop and the copies go with it, and its output ends at
// once.
TEST(MessageBoxes, ATestKilledAtAnyMomentLeavesNothingRunning) {
  ZK_SKIP_WITHOUT(on_path("Xvfb"), "Xvfb");
  killed_at_moments("MessageBoxes.ShowThePlayersLanguageWhereTheDesktopDrawsIt",
                    {{"at once", {}, SIGKILL},
                     {"its desktop starting", {"Xvfb"}, SIGKILL},
                     {"a copy up", {"Xvfb", "zorvak2"}, SIGKILL},
                     {"a copy's box up", {"Xvfb", "zorvak2", "zorvak2"}, SIGABRT}});
}

// On a desktop whose fonts are taken by aliases that name other encodings,
// a set counts as drawn only by what its font encodes: the Russian,
// Chinese and Japanese boxes are in English. Each box is titled by the game
// that shows it.
TEST(MessageBoxes, FontsCountForWhatTheyEncodeNotForTheirNames) {
  ZK_SKIP_WITHOUT(on_path("Xvfb"), "Xvfb");
  temp_folder fonts_tmp;
  const std::string fonts = aliased_unicode_fonts(fonts_tmp);
  ASSERT_FALSE(fonts.empty()) << "WenQuanYi's bitmap font (xfonts-wqy) and DejaVu Sans (fonts-dejavu-core)";
  std::filesystem::create_directories(shots);
  const xvfb x(fonts);
  ASSERT_TRUE(x.ok());
  const struct {
    const char* lang;
    bool second_game;
  } rows[] = {{"ru", false}, {"zh-Hans", true}, {"ja", true}};
  for (const auto& r : rows) {
    const std::string title = r.second_game ? "Zorvak Pello" : "Zorvak 2";
    SCOPED_TRACE(std::string(r.lang) + " from " + title);
    temp_folder tmp;
    links::folder_lock holder = links::lock_data_folder(tmp / "data");
    ASSERT_GE(holder.fd, 0);
    const std::vector<std::string> args = r.second_game ? std::vector<std::string>{"--game", "pello"}
                                                        : std::vector<std::string>{};
    const pid_t pid = start_shown(tmp, x, {std::string("ZK_LANG=") + r.lang}, args);
    ASSERT_GT(pid, 0);
    const bool shown = x.wait_for(title, true);
    if (shown) {
      EXPECT_TRUE(x.shot(shots + "/aliased_fonts_" + r.lang + ".png"));
    }
    ::kill(pid, SIGTERM);
    end_within(tmp, pid, 30);
    const std::string err = get_file(tmp / "stderr.txt");
    links::unlock_data_folder(holder);
    EXPECT_TRUE(shown) << "a box titled " << title << "\n" << err;
    EXPECT_TRUE(has(err, "is already running with the data folder " + tmp / "data")) << err;
    EXPECT_TRUE(has(err, fallback_said + std::string(r.lang) + " text)")) << err;
    EXPECT_TRUE(x.wait_for(title, false, 30));
  }
}

// The box at the end of the game (a save failed) runs in a child process
// of the game: when the game is killed the box goes too, and it never kept
// the data folder's lock, so the next start runs.
TEST(MessageBoxes, TheEndOfGameBoxGoesWithTheGame) {
  ZK_SKIP_WITHOUT(on_path("Xvfb"), "Xvfb");
  const xvfb x;
  ASSERT_TRUE(x.ok());
  temp_folder tmp;
  make_set(tmp);
  std::filesystem::create_directories(tmp / "data/settings.ini.tmp");  // the settings' save fails
  const pid_t pid = start_shown(tmp, x, {"ZK2_QUIT_AFTER=30", "ZK2_TEST_SAVES=1", "ZK2_KEYS=F9@5"}, {"--no-sound"});
  ASSERT_GT(pid, 0);
  const bool told = log_reaches(tmp, "saves failed at the end, the player told: ");
  const bool boxed = told && x.wait_for("Zorvak 2", true);
  if (boxed) {
    EXPECT_TRUE(x.shot(shots + "/end_of_game.png"));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ASSERT_TRUE(boxed) << get_file(tmp / "data/log.txt");
  EXPECT_TRUE(x.wait_for("Zorvak 2", false, 30)) << "the box is gone with the game";
  std::filesystem::remove_all(tmp / "data/settings.ini.tmp");
  const game_run again = run_game(tmp, {"ZK2_QUIT_AFTER=5"}, {"--no-sound"});
  EXPECT_EQ(again.code, 0) << again.log << get_file(tmp / "stderr.txt");
  EXPECT_FALSE(has(get_file(tmp / "stderr.txt"), "is already running")) << get_file(tmp / "stderr.txt");
}

// The picture scaled linearly into the window, as both games draw it: its
// edge rows and columns keep their own colours on every renderer (SDL's
// GPU renderer samples a clamped texture as a repeating one, which put the
// picture's bottom row on the window's top row and its top row at the foot).
TEST(ColourPass, AScaledPictureKeepsItsEdges) {
  ZK_SKIP_WITHOUT(on_path("Xvfb"), "Xvfb");
  const xvfb x;
  ASSERT_TRUE(x.ok());
  ::setenv("DISPLAY", x.display.c_str(), 1);
  ::setenv("SDL_VIDEODRIVER", "x11", 1);
  const bool video = SDL_Init(SDL_INIT_VIDEO);
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  ASSERT_TRUE(video) << SDL_GetError();
  // Quarters: red, green over blue, white.
  const int n = 8;
  std::vector<uint32_t> quarters(size_t(n) * n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      quarters[size_t(y) * n + size_t(x)] = y < n / 2 ? (x < n / 2 ? 0xFFFF0000u : 0xFF00FF00u)
                                                      : (x < n / 2 ? 0xFF0000FFu : 0xFFFFFFFFu);
  for (const char* name : {"gpu", "software"}) {
    SCOPED_TRACE(name);
    SDL_Window* window = SDL_CreateWindow("edges", 96, 96, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_Renderer* r = SDL_CreateRenderer(window, name);
    ZK_SKIP_WITHOUT(r != nullptr, std::string("SDL's ") + name + " renderer");
    SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, n, n);
    ASSERT_NE(t, nullptr);
    SDL_SetTextureScaleMode(t, SDL_SCALEMODE_LINEAR);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);
    ASSERT_TRUE(SDL_UpdateTexture(t, nullptr, quarters.data(), 4 * n));
    colour_pass colours;
    SDL_RenderClear(r);
    colours(r, t, nullptr);
    SDL_Surface* shot = SDL_RenderReadPixels(r, nullptr);
    ASSERT_NE(shot, nullptr);
    SDL_Surface* argb = SDL_ConvertSurface(shot, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(argb, nullptr);
    const auto at = [&](int x, int y) {
      return static_cast<const uint32_t*>(argb->pixels)[size_t(y) * size_t(argb->pitch / 4) + size_t(x)] & 0xFFFFFF;
    };
    const int e = argb->w - 1, q = argb->w / 4;
    const struct {
      int x, y;
      uint32_t colour;
      const char* where;
    } edges[] = {{q, 0, 0xFF0000, "top row, left"},         {e - q, 0, 0x00FF00, "top row, right"},
                 {q, e, 0x0000FF, "bottom row, left"},      {e - q, e, 0xFFFFFF, "bottom row, right"},
                 {0, q, 0xFF0000, "left column, top"},      {e, q, 0x00FF00, "right column, top"},
                 {0, e - q, 0x0000FF, "left column, foot"}, {e, e - q, 0xFFFFFF, "right column, foot"}};
    for (const auto& p : edges) {
      const uint32_t c = at(p.x, p.y);
      int worst = 0;
      for (int sh = 0; sh <= 16; sh += 8)
        worst = std::max(worst, std::abs(int((c >> sh) & 255) - int((p.colour >> sh) & 255)));
      EXPECT_LE(worst, 3) << p.where << ": " << std::hex << c;
    }
    SDL_DestroySurface(argb);
    SDL_DestroySurface(shot);
    SDL_DestroyTexture(t);
    SDL_DestroyRenderer(r);
    SDL_DestroyWindow(window);
  }
  SDL_Quit();
}
