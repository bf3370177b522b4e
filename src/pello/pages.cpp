// The second game's menu pages: the root page and Sound; Display with
// Picture, Quality and Screen filter and colours; Game with the version
// switch; Arcade settings and Cheats. Controls and its key and pad pages
// are the shared ones, over the run's settings and pads.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/helpers.h"
#include "frame/build_info.h"
#include "input/pads.h"
#include "pello/session.h"

namespace pello {

// The array form for callers inside pello. It copies the first count strings into a vector for the
// global join_list; a negative count is taken as 0, because building a vector from a reversed
// range is undefined.
std::string join_list(const std::string* texts, int count) {
  // The leading :: matters: a plain join_list here would find this function, which hides the
  // global one of the same name.
  return ::join_list(std::vector<std::string>(texts, texts + std::max(count, 0)));
}

namespace {

// Gives the pages a short name for the shared labelled_row, so that rows built here start from the
// same label and help set-up.
menu_item row(tr::text label, tr::text help) { return labelled_row(label, help); }

std::string text(tr::text t) { return tr::get(t); }
std::string on_off_text(bool on) { return text(on ? tr::ON : tr::OFF); }
std::string percent(int n) { return tr::fill(tr::N_PERCENT, {{"n", std::to_string(n)}}); }
std::string times(int n) { return tr::fill(tr::N_X, {{"n", std::to_string(n)}}); }

}  // namespace

// The member hides the free back_row, so the call needs the :: to reach the shared one, which
// works on the run's pages record.
menu_item session::back_row() { return ::back_row(pages); }

// Builds the top page. A subpage is made when its row is activated, not here, so its labels are
// fetched in the language in force at that moment.
menu_page session::root_page() {
  menu_page page;
  page.row = -1;
  // The rows capture this raw pointer, so a page belongs to the menu that existed when it was
  // built; install_menu makes a new one.
  game_menu* m = menu.get();
  const auto sub = [&](tr::text label, tr::text help, std::function<void()> act) {
    menu_item r = row(label, help);
    r.activate = std::move(act);
    page.rows.push_back(std::move(r));
  };
  // The order of these rows is relied on: reopen_menu selects row 3 to land on Game (Resume 0,
  // Display 1, Sound 2, Game 3). A row put in before Game means changing that number too.
  sub(tr::M_RESUME, tr::M_RESUME_HELP, [m] { m->close(); });
  sub(tr::P_DISPLAY, tr::ZP_DISPLAY_HELP, [this, m] { m->push(display_page()); });
  sub(tr::P_SOUND, tr::M_SOUND_HELP, [this, m] { m->push(sound_page()); });
  sub(tr::P_GAME, tr::M_GAME_HELP, [this, m] { m->push(game_page()); });
  sub(tr::M_ARCADE, tr::ZP_ARCADE_HELP, [this, m] { m->push(arcade_page()); });
  sub(tr::P_CONTROLS, tr::M_CONTROLS_HELP, [this, m] { m->push(controls_page(pages)); });
  sub(tr::P_CHEATS, tr::ZP_CHEATS_HELP, [this, m] { m->push(cheats_page()); });
  // Just drops the flag. The version switch ends the run the same way but sets switch_to_first as
  // well, which tells the two endings apart.
  sub(tr::M_QUIT, tr::M_QUIT_HELP, [this] { running = false; });
  return page;
}

// Master volume goes to the sink's gain, music and effects go to the board. The value functions
// read the settings each time they are called, so a row needs no refresh after a change.
menu_page session::sound_page() {
  menu_page page;
  page.title = text(tr::P_SOUND);
  menu_item volume = row(tr::S_VOLUME, tr::S_VOLUME_HELP);
  volume.value = [this] { return percent(settings.volume); };
  volume.change = [this](int step) {
    // Steps of ten that stop at the ends. A volume of 95 goes to 105, is held at 100, and the next
    // step down gives 90.
    settings.volume = std::clamp(settings.volume + 10 * step, 0, 100);
    settings_dirty = true;
    sink.master_gain.exchange(sound_sink::gain_of_volume(settings.volume));
  };
  page.rows.push_back(std::move(volume));
  // The board takes both volumes in one call, so a change to one sends the other along unchanged.
  // The settings' 0 to 100 become 0.0 to 1.0, so 70 is sent as 0.7. The rows keep their own copy
  // of this lambda, which holds nothing but this.
  const auto hand_volumes = [this] {
    board->set_volumes(float(settings.music_volume) / 100.0f, float(settings.effects_volume) / 100.0f);
  };
  menu_item music = row(tr::S_MUSIC, tr::S_MUSIC_HELP);
  music.value = [this] { return percent(settings.music_volume); };
  music.change = [this, hand_volumes](int step) {
    settings.music_volume = std::clamp(settings.music_volume + 10 * step, 0, 100);
    settings_dirty = true;
    hand_volumes();
  };
  page.rows.push_back(std::move(music));
  menu_item effects = row(tr::S_EFFECTS, tr::S_EFFECTS_HELP);
  effects.value = [this] { return percent(settings.effects_volume); };
  effects.change = [this, hand_volumes](int step) {
    settings.effects_volume = std::clamp(settings.effects_volume + 10 * step, 0, 100);
    settings_dirty = true;
    hand_volumes();
  };
  page.rows.push_back(std::move(effects));
  page.rows.push_back(back_row());
  return page;
}

// ---- Display

namespace {

std::string shape_text(int shape) { return shape == 0 ? text(tr::D_SHAPE_FIT) : shape_name(shape); }

}  // namespace

menu_page session::display_page() {
  game_menu* m = menu.get();
  menu_page page;
  page.title = text(tr::P_DISPLAY);
  // Makes the help of a summary row: the names of settings on the page behind it, joined into one
  // text. The lists below are kept by hand, so a row added to one of those pages needs adding here
  // as well.
  const auto labels = [](std::initializer_list<tr::text> ids) {
    std::vector<std::string> v;
    for (tr::text t : ids) v.push_back(text(t));
    return ::join_list(v);
  };
  // row wants a help text, so the label fills that place until the next line puts the joined list
  // there. The Quality and Screen rows do the same.
  menu_item pict = row(tr::D_PICTURE, tr::D_PICTURE);
  pict.help = labels({tr::D_SHAPE, tr::D_WINDOW_SIZE, tr::D_FULLSCREEN, tr::D_SHOW_FPS});
  pict.value = [this] {
    // Fullscreen wins over the stored window size. Otherwise a scale under 1 means a freely sized
    // window and shows no number, while a scale of 2 is filled in as n = 2.
    const std::string window = fullscreen_now() ? text(tr::D_FULLSCREEN)
                               : settings.window_scale < 1
                                   ? text(tr::D_SUM_WINDOW)
                                   : tr::fill(tr::D_SUM_WINDOW_N, {{"n", std::to_string(settings.window_scale)}});
    return ::join_list({shape == 0 ? text(tr::D_SUM_FIT) : std::string(shape_name(shape)), window});
  };
  pict.activate = [this, m] { m->push(picture_page()); };
  page.rows.push_back(std::move(pict));

  menu_item quality = row(tr::D_QUALITY, tr::D_QUALITY);
  quality.help = labels({tr::D_SCALE, tr::ZP_3D, tr::D_AA, tr::D_RENDERER, tr::ZP_TEXELS, tr::D_BG_FILTER,
                         tr::D_SHADOWS, tr::D_SMOOTH_MOTION, tr::D_BACKDROP, tr::D_VSYNC, tr::D_FRAME_LIMIT});
  quality.value = [this] {
    const bool gpu = !picture_on_cpu();
    // The 3D, antialiasing and smooth motion parts depend on gpu because quality_page reports
    // those rows as not available while the picture is made on the CPU. Antialiasing counts as on
    // when its setting is 0.
    return ::join_list({times(settings.scale), gpu && settings.crisp_3d ? text(tr::ZP_3D_CRISP) : "",
                        gpu && settings.antialiasing == 0 ? tr::fill(tr::D_SUM_AA, {{"n", text(tr::D_AA_LOW)}}) : "",
                        gpu && settings.smooth_motion ? text(tr::D_SMOOTH_MOTION) : "",
                        text(gpu ? tr::R3D_GPU : tr::R3D_CPU)});
  };
  quality.activate = [this, m] { m->push(quality_page()); };
  page.rows.push_back(std::move(quality));

  menu_item screen = row(tr::D_SCREEN, tr::D_SCREEN);
  screen.help = labels({tr::D_SCREEN_FILTER, tr::D_CRT_COLOURS, tr::D_BRIGHTNESS, tr::D_GAMMA});
  screen.value = [this] {
    // The setting is the index into this table; the clamp keeps a stored value outside 0 to 2 from
    // reading past it, so 7 shows as the last entry.
    const tr::text filters[3] = {tr::OFF, tr::D_SCANLINES, tr::D_CRT};
    return ::join_list({text(filters[std::clamp(settings.screen_filter, 0, 2)]),
                        settings.crt_colours != 0 ? text(tr::D_CRT_COLOURS) : ""});
  };
  screen.activate = [this, m] { m->push(screen_page()); };
  page.rows.push_back(std::move(screen));
  page.rows.push_back(back_row());
  return page;
}

menu_page session::picture_page() {
  menu_page page;
  page.title = text(tr::D_PICTURE);
  menu_item sh = row(tr::D_SHAPE, tr::D_SHAPE_HELP);
  sh.value = [this] { return shape_text(shape); };
  // The sum is handed over as it is, -1 when stepping down from shape 0, so this row keeps no
  // range of its own and leaves that to set_picture_shape.
  sh.change = [this](int step) { set_picture_shape(shape + step); };
  page.rows.push_back(std::move(sh));

  menu_item size = row(tr::D_WINDOW_SIZE, tr::ZP_WINDOW_SIZE_HELP);
  // The pixel size is worked out from the scale: the width per unit depends on the picture shape,
  // the height per unit does not. In fullscreen another text is used, since the size then applies
  // to the window and not to what is on screen.
  size.value = [this] {
    const int n = settings.window_scale;
    if (n < 1) return text(tr::D_FREE);
    return tr::fill(fullscreen_now() ? tr::D_WINDOW_N_IN_WINDOW : tr::D_WINDOW_N,
                    {{"n", std::to_string(n)},
                     {"w", std::to_string(n * window_unit_width(shape))},
                     {"h", std::to_string(n * window_unit_height)}});
  };
  size.change = [this](int step) {
    const int most = largest_window_scale();
    // The count is most + 1 because 0, the free size, is a choice beside 1 to most. The limit is
    // asked for at each step rather than kept from when the page was built.
    settings.window_scale = wrap(settings.window_scale + step, most + 1);
    settings_dirty = true;
    fit_window_size();
  };
  page.rows.push_back(std::move(size));

  menu_item full = row(tr::D_FULLSCREEN, tr::D_FULLSCREEN_HELP);
  full.value = [this] { return on_off_text(fullscreen_now()); };
  // Turns over the live window state, not a stored setting, so the row stays right when fullscreen
  // was changed by other means. The direction of the step doesn't matter for a two-way row.
  full.change = [this](int) { set_fullscreen(!fullscreen_now()); };
  page.rows.push_back(std::move(full));

  menu_item fps = row(tr::D_SHOW_FPS, tr::D_SHOW_FPS_HELP);
  fps.value = [this] { return on_off_text(settings.show_fps); };
  fps.change = [this](int) {
    settings.show_fps = !settings.show_fps;
    settings_dirty = true;
    if (!settings.show_fps && menu) menu->set_fps("");
  };
  page.rows.push_back(std::move(fps));
  page.rows.push_back(back_row());
  return page;
}

menu_page session::screen_page() {
  menu_page page;
  page.title = text(tr::D_SCREEN);
  // Shared by the three rows that depend on colour processing. It reports a problem just when
  // colours are in use and have failed; if either flag is false the text is empty. The screen
  // filter row goes without it.
  const auto colour_check = [this] {
    return colour_active && colour_failed ? text(tr::D_NOT_WITH_RENDERER) : std::string();
  };
  menu_item filter = row(tr::D_SCREEN_FILTER, tr::D_SCREEN_FILTER_HELP);
  filter.value = [this] {
    const tr::text names[3] = {tr::OFF, tr::D_SCANLINES, tr::D_CRT};
    return text(names[std::clamp(settings.screen_filter, 0, 2)]);
  };
  filter.change = [this](int step) {
    settings.screen_filter = wrap(settings.screen_filter + step, 3);
    settings_dirty = true;
  };
  page.rows.push_back(std::move(filter));

  menu_item crt = row(tr::D_CRT_COLOURS, tr::D_CRT_COLOURS_HELP);
  crt.value = [this] {
    // The setting is stored as the index into this table. A new entry changes three places
    // together: the table, the clamp's upper end here and the count given to wrap below.
    const tr::text names[6] = {tr::OFF, tr::CRT_VEXO, tr::CRT_SONY, tr::CRT_NTSC_JP, tr::CRT_NTSC_US, tr::CRT_PAL};
    return text(names[std::clamp(settings.crt_colours, 0, 5)]);
  };
  crt.change = [this](int step) {
    settings.crt_colours = wrap(settings.crt_colours + step, 6);
    settings_dirty = true;
  };
  crt.check = colour_check;
  page.rows.push_back(std::move(crt));

  menu_item bright = row(tr::D_BRIGHTNESS, tr::D_BRIGHTNESS_HELP);
  bright.value = [this] { return percent(settings.brightness); };
  bright.change = [this](int step) {
    // Five points a step, held between 50 and 150: 148 goes to 153, is held at 150, and the next
    // step down gives 145. Gamma below works alike but reaches 200.
    settings.brightness = std::clamp(settings.brightness + 5 * step, 50, 150);
    settings_dirty = true;
  };
  bright.check = colour_check;
  page.rows.push_back(std::move(bright));

  menu_item gamma = row(tr::D_GAMMA, tr::D_GAMMA_HELP);
  gamma.value = [this] { return percent(settings.gamma); };
  gamma.change = [this](int step) {
    settings.gamma = std::clamp(settings.gamma + 5 * step, 50, 200);
    settings_dirty = true;
  };
  gamma.check = colour_check;
  page.rows.push_back(std::move(gamma));
  page.rows.push_back(back_row());
  return page;
}

// ---- Quality

menu_page session::quality_page() {
  menu_page page;
  page.title = text(tr::D_QUALITY);
  // Wraps a value function so that it shows a notice while the picture is made on the CPU, asked
  // anew at each read. It changes the shown text alone: the row's change still stores and hands
  // over the setting. The value is captured by copy because the reference parameter ends with this
  // call.
  const auto not_here = [this](const std::function<std::string()>& value) {
    return [this, value] { return picture_on_cpu() ? text(tr::D_NOT_WITH_RENDERER) : value(); };
  };
  // The common end of a picture change. The board is given the whole options record, so the caller
  // must have updated its field in options before calling this.
  const auto handed = [this](const char* why) {
    settings_dirty = true;
    board->set_picture_options(options);
    log_render_state(why);
  };
  // A switch of how the board makes its picture: the setting and the
  // board's option turn over together.
  const auto picture_switch = [&page, not_here, handed](tr::text label, tr::text help, bool& setting, bool& option,
                                                        tr::text on, tr::text off, const char* why) {
    // The two lambdas keep references to setting and option long after this helper has returned,
    // so callers must pass members of the session and never locals of the page function. The page
    // itself is used just while building.
    menu_item r = row(label, help);
    r.value = not_here([&setting, on, off] { return text(setting ? on : off); });
    r.change = [&setting, &option, handed, why](int) {
      setting = !setting;
      // Copied from the setting rather than flipped by itself, so the two agree after one press
      // even if they differed before.
      option = setting;
      handed(why);
    };
    page.rows.push_back(std::move(r));
  };

  menu_item scale = row(tr::D_SCALE, tr::D_SCALE_HELP);
  scale.value = [this] { return times(settings.scale); };
  scale.change = [this, handed](int step) {
    // Stops at 1 and 6 instead of going round, so a step past the largest scale doesn't drop to
    // the smallest.
    settings.scale = std::clamp(settings.scale + step, 1, 6);
    options.scale = settings.scale;
    set_plain_title();
    handed("the render scale");
  };
  page.rows.push_back(std::move(scale));

  picture_switch(tr::ZP_3D, tr::ZP_3D_HELP, settings.crisp_3d, options.models_3d, tr::ZP_3D_CRISP,
                 tr::D_BACKDROP_ARCADE, "3D models");

  menu_item aa = row(tr::D_AA, tr::ZP_AA_HELP);
  // This setting runs backwards: 0 is on and anything else is off. That is why the row isn't made
  // with picture_switch, which would copy the setting straight into the option. From 0 a press
  // gives setting 1 and edge_aa false; the next gives 0 and true.
  aa.value = not_here([this] { return text(settings.antialiasing != 0 ? tr::OFF : tr::D_AA_LOW); });
  aa.change = [this, handed](int) {
    settings.antialiasing = settings.antialiasing == 0 ? 1 : 0;
    options.edge_aa = settings.antialiasing == 0;
    handed("antialiasing");
  };
  page.rows.push_back(std::move(aa));

  menu_item r3d = row(tr::D_RENDERER, tr::D_RENDERER_HELP);
  // The order of the checks decides the text. A GPU skipped by the marker comes first, then a
  // choice that waits for the next start, and after those what this run is really using.
  r3d.value = [this] {
    const tr::text names[3] = {tr::R3D_CPU, tr::R3D_GPU, tr::AUTO};
    const int choice = std::clamp(settings.renderer_3d, 0, 2);
    if (gpu_skipped_by_marker) return text(tr::D_R3D_CRASHED);
    // choice_3d is compared with the setting to spot a pending change. With choice_3d at 2 and the
    // setting moved to 1, the row names the GPU as the renderer for the next start.
    if (gpu_retry_chosen || settings.renderer_3d != choice_3d)
      return tr::fill(tr::D_R3D_NEXT_START, {{"what", text(names[choice])}});
    const bool cpu = picture_on_cpu();
    // The GPU was chosen outright, so a picture made on the CPU needs a reason: either the GPU
    // check failed or there was no GPU to use.
    if (choice == 1) return text(!cpu ? tr::R3D_GPU : gpu_check_failed ? tr::D_R3D_FAILED : tr::D_R3D_NO_GPU);
    if (choice == 2) return tr::fill(tr::AUTO_IS, {{"what", text(cpu ? tr::R3D_CPU : tr::R3D_GPU)}});
    return text(tr::R3D_CPU);
  };
  r3d.change = [this](int step) {
    // While the marker text is showing, the first press leaves the choice alone and just records
    // the retry. The flag is cleared below, so the press after that steps through the choices as
    // usual.
    if (gpu_skipped_by_marker) {
      gpu_retry_chosen = true;
    } else {
      // The order on screen differs from the stored numbers, so the step is taken on the position
      // and then turned back. Setting 0 is found at position 1; one step up gives position 2,
      // which is setting 1, the GPU. A number not in the list counts as position 0, Auto.
      static const int order[3] = {2, 0, 1};  // Auto, CPU, GPU
      int at = 0;
      for (int i = 0; i < 3; ++i)
        if (order[i] == settings.renderer_3d) at = i;
      settings.renderer_3d = order[wrap(at + step, 3)];
    }
    settings_dirty = true;
    // Both branches drop the marker file and the flag, so the row's text moves on from the skipped
    // notice. The renderer itself isn't rebuilt here; the change waits for the next start.
    SDL_RemovePath(gpu_marker_path.c_str());
    gpu_skipped_by_marker = false;
    if (menu) menu->toast("", 4);
    say(std::string("Display > 3D renderer: ") +
        (settings.renderer_3d == 0   ? "CPU"
         : settings.renderer_3d == 1 ? "GPU"
                                     : "Auto") +
        " from the next start\n");
  };
  page.rows.push_back(std::move(r3d));

  picture_switch(tr::ZP_TEXELS, tr::ZP_TEXELS_HELP, settings.sharp_texels, options.sharp_texels, tr::D_SMOOTH,
                 tr::D_BACKDROP_ARCADE, "texels");
  picture_switch(tr::D_BG_FILTER, tr::D_BG_FILTER_HELP, settings.background_filter, options.backdrop_filter,
                 tr::D_SMOOTH, tr::OFF, "background filter");
  // True means the arcade look here, so the text for on is the arcade one and the text for off is
  // the smooth one, the other way round from the texel row.
  picture_switch(tr::D_SHADOWS, tr::D_SHADOWS_HELP, settings.arcade_shadows, options.arcade_shadows,
                 tr::D_SHADOWS_ARCADE, tr::D_SMOOTH, "shadows");
  picture_switch(tr::D_SMOOTH_MOTION, tr::ZP_SMOOTH_HELP, settings.smooth_motion, options.smooth, tr::ON, tr::OFF,
                 "smooth motion");

  menu_item backdrop = row(tr::D_BACKDROP, tr::D_BACKDROP_HELP);
  backdrop.value = [this] { return text(settings.backdrop_turns ? tr::D_BACKDROP_CAMERA : tr::D_BACKDROP_ARCADE); };
  // Unlike the picture switches, this option belongs to the game's options record, which is shared
  // with the emulation thread, so it goes through options_lock and not through handed.
  backdrop.change = [this](int) {
    settings.backdrop_turns = !settings.backdrop_turns;
    settings_dirty = true;
    std::lock_guard<std::mutex> lock(shared.options_lock);
    shared.game_options.parallax = settings.backdrop_turns;
    // Raised after the record is written and with the lock still held, so a thread that sees the
    // flag and then takes the lock finds the new value.
    shared.options_changed.exchange(true);
  };
  page.rows.push_back(std::move(backdrop));

  menu_item vsync = row(tr::D_VSYNC, tr::D_VSYNC_HELP);
  vsync.value = [this] { return on_off_text(settings.vsync != 0); };
  vsync.change = [this](int) {
    // Any value other than 0 reads as on and turns to 0; from 0 it goes to 1. The renderer is told
    // at once, with no restart.
    settings.vsync = settings.vsync != 0 ? 0 : 1;
    settings_dirty = true;
    SDL_SetRenderVSync(win.renderer, settings.vsync);
  };
  page.rows.push_back(std::move(vsync));

  menu_item limit = row(tr::D_FRAME_LIMIT, tr::D_FRAME_LIMIT_HELP);
  limit.value = [this] {
    if (settings.frame_limit == 0) return text(tr::OFF);
    // A negative limit follows the screen, so the rate is asked for at each read and changes when
    // the window moves to another display. SDL can return no mode, or a rate of 0 when it is
    // unknown; both show 60. A rate of 59.94 is rounded to 60.
    if (settings.frame_limit < 0) {
      const SDL_DisplayMode* m = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(win.window));
      const int hz = m && m->refresh_rate > 0 ? int(std::lround(m->refresh_rate)) : 60;
      return tr::fill(tr::D_FRAME_LIMIT_SCREEN, {{"n", std::to_string(hz)}});
    }
    return std::to_string(settings.frame_limit);
  };
  limit.change = [this](int step) {
    static const int limits[6] = {0, 30, 60, 120, 144, -1};
    // A stored limit that isn't in the list, say 75, counts as the last entry, so one step down
    // from it gives 144.
    int at = 5;
    for (int i = 0; i < 6; ++i)
      if (limits[i] == settings.frame_limit) at = i;
    settings.frame_limit = limits[wrap(at + step, 6)];
    settings_dirty = true;
    say("Display > Frame limit: " + std::to_string(settings.frame_limit) + " (0 none, -1 the screen's)\n");
  };
  page.rows.push_back(std::move(limit));
  page.rows.push_back(back_row());
  return page;
}

// ---- Game

menu_page session::game_page() {
  menu_page page;
  page.title = text(tr::P_GAME);
  // The language is stored as a text key and parsed at each use. A key that can't be read gives
  // choice 0, which the row shows as automatic together with the system's language.
  const auto choice_of = [this] {
    tr::choice c = 0;
    if (!tr::choice_from(settings.language, c)) c = 0;
    return c;
  };
  menu_item lang = row(tr::G_LANGUAGE, tr::G_LANGUAGE_HELP);
  lang.value = [choice_of] {
    const tr::choice c = choice_of();
    if (c != 0) return tr::choice_name(c);
    return tr::fill(tr::LANG_AUTO_IS, {{"lang", tr::info(tr::system()).name}});
  };
  lang.change = [this, choice_of](int step) {
    const tr::choice next = tr::step(choice_of(), step);
    settings.language = tr::choice_key(next);
    settings_dirty = true;
    // The language must be set before the menu is told and the pages are rebuilt, because rows
    // fetch their label and help texts when they are made. Rebuilding first would bring the old
    // language back.
    tr::set(tr::resolve(next));
    menu->set_language();
    reopen_menu();
  };
  page.rows.push_back(std::move(lang));

  menu_item style = row(tr::G_PLAY_STYLE, tr::G_PLAY_STYLE_HELP);
  style.value = [this] { return text(settings.arcade_mode ? tr::G_ARCADE : tr::G_PC); };
  style.change = [this](int) {
    // Nothing is handed to the emulation thread here; it reads shared.arcade_mode, which the main
    // thread copies from this setting.
    settings.arcade_mode = !settings.arcade_mode;
    settings_dirty = true;
  };
  page.rows.push_back(std::move(style));

  menu_item reset = row(tr::G_RESET, tr::G_RESET_HELP);
  reset.activate = [this] { reset_game(); };
  page.rows.push_back(std::move(reset));

  menu_item log = row(tr::G_LOG, tr::G_LOG_HELP);
  log.value = [this] { return on_off_text(settings.log); };
  log.change = [this](int) {
    settings.log = !settings.log;
    settings_dirty = true;
  };
  page.rows.push_back(std::move(log));

  menu_item version = row(tr::G_VERSION, tr::G_VERSION_HELP);
  version.value = [] { return std::string("Zorvak Pello"); };
  // Left and right open the question just as activating does, so a step on this row can't switch
  // the game without a confirmation.
  version.change = [this](int) { version_switch_page(); };
  version.activate = [this] { version_switch_page(); };
  page.rows.push_back(std::move(version));
  page.rows.push_back(back_row());
  return page;
}

void session::version_switch_page() {
  menu_page page;
  page.title = tr::fill(tr::G_SWITCH_Q, {{"game", "Zorvak 2"}});
  // Starts on row 1, Cancel, since the restart row is pushed first and is row 0. A second press of
  // the same button then goes back instead of restarting. Keep the number in step with the order
  // of the rows.
  page.row = 1;
  menu_item go = row(tr::G_SWITCH_RESTART, tr::G_SWITCH_RESTART);
  go.help = tr::fill(tr::G_SWITCH_RESTART_HELP, {{"game", "Zorvak 2"}});
  go.activate = [this] {
    say("Game > Version: Zorvak 2, the game starts again\n");
    // Set before running is dropped, so whatever acts on the end of the run finds the reason
    // already there.
    switch_to_first = true;
    running = false;
  };
  page.rows.push_back(std::move(go));
  menu_item cancel = row(tr::CANCEL, tr::CANCEL);
  cancel.help = tr::fill(tr::G_STAY_IN, {{"game", "Zorvak Pello"}});
  game_menu* m = menu.get();
  cancel.activate = [m] { m->pop(); };
  page.rows.push_back(std::move(cancel));
  menu->push(std::move(page));
}

// Rebuilds the open pages after a language change and puts the player back where they were. It
// suits a call from the Game page alone, because the saved row is applied to a new Game page.
void session::reopen_menu() {
  // Read before open, which puts the root page up and with it another selection.
  const int selected = menu->selected;
  menu->set_title(text(tr::TITLE_PAUSED));
  menu->open(root_page());
  // Row 3 of the root page is Game. It is selected before the Game page is pushed, so that going
  // back from there lands on the row it belongs to.
  menu->select(3);
  menu->push(game_page());
  menu->select(selected);
}

// ---- Arcade settings and cheats

menu_page session::arcade_page() {
  // The board is read the first time the page is opened. Later visits keep arcade_edit, so changes
  // made earlier in the run still show. The rows change that copy alone and write nothing to the
  // board.
  if (!arcade_read) {
    arcade_read = board->arcade_settings();
    arcade_edit = *arcade_read;
  }
  menu_page page;
  page.title = text(tr::P_ARCADE);
  // index is the value's place in the ten-value settings list and count its number of choices.
  // Values stop at the ends: with count 3, a step up from 2 stays at 2.
  const auto arcade_row = [this](tr::text label, tr::text help, int index, int count,
                                 std::function<std::string(int)> name) {
    menu_item r = row(label, help);
    r.value = [this, index, name] {
      // A list of any size but ten means there are no usable settings: the row shows dashes and
      // the change below does nothing, which also keeps the index inside the list.
      return arcade_edit.size() == 10 ? name(arcade_edit[size_t(index)]) : std::string("--");
    };
    r.change = [this, index, count](int step) {
      if (arcade_edit.size() == 10)
        arcade_edit[size_t(index)] = std::clamp(arcade_edit[size_t(index)] + step, 0, count - 1);
    };
    return r;
  };
  // Turns a stored number into a name from a table. The returned function keeps its own copy of
  // the table, as the argument is gone by the time the row is drawn. A number outside the table
  // shows dashes instead of reading past it.
  const auto of = [](std::vector<tr::text> ids) {
    return [ids](int v) { return v >= 0 && size_t(v) < ids.size() ? text(ids[size_t(v)]) : std::string("--"); };
  };
  const auto plain = [](std::vector<const char*> names) {
    return [names](int v) {
      return v >= 0 && size_t(v) < names.size() ? std::string(names[size_t(v)]) : std::string("--");
    };
  };
  // Rounds are stored from 0 but shown from 1, so with a count of 5 the stored 0 to 4 read as 1 to
  // 5.
  const auto number = [](int v) { return std::to_string(v + 1); };
  const auto off_on = [](int v) { return on_off_text(v != 0); };
  // The rows follow the order wanted on screen, not the order of the list, so the index is spelled
  // out in each. Index 9 has no row and keeps the value that was read.
  page.rows.push_back(
      arcade_row(tr::A_DIFFICULTY, tr::ZP_DIFFICULTY_HELP, 5, 3, of({tr::A_EASY, tr::A_NORMAL, tr::A_HARD})));
  page.rows.push_back(arcade_row(tr::A_RING, tr::ZP_RING_HELP, 4, 4,
                                 of({tr::A_RING_SMALL, tr::A_RING_MEDIUM, tr::A_RING_LARGE, tr::A_RING_XL})));
  page.rows.push_back(arcade_row(tr::A_ROUNDS_CPU, tr::A_ROUNDS_CPU_HELP, 2, 5, number));
  page.rows.push_back(arcade_row(tr::A_ROUNDS_VS, tr::ZP_ROUNDS_VS_HELP, 3, 5, number));
  // The stored value is the position and not the number shown: 2 stands for "200". The time row
  // works the same way with its own table.
  page.rows.push_back(arcade_row(tr::ZP_LIFE_CPU, tr::ZP_LIFE_HELP, 0, 4, plain({"120", "160", "200", "240"})));
  page.rows.push_back(arcade_row(tr::ZP_LIFE_VS, tr::ZP_LIFE_HELP, 1, 4, plain({"120", "160", "200", "240"})));
  page.rows.push_back(arcade_row(tr::ZP_TIME, tr::ZP_TIME_HELP, 6, 4, plain({"10", "20", "30", "60"})));
  page.rows.push_back(arcade_row(tr::ZP_RANKING, tr::ZP_RANKING_HELP, 7, 2, off_on));
  page.rows.push_back(arcade_row(tr::A_DEMO_SOUND, tr::A_DEMO_SOUND_HELP, 8, 2, off_on));
  menu_item service = row(tr::A_SERVICE, tr::A_SERVICE_HELP);
  service.activate = [this] {
    menu->close();
    // A counter rather than a flag, so two presses made before the emulation thread looks remain
    // two. The add is atomic because that thread reads it without a lock.
    shared.input.test_presses.fetch_add(1);
  };
  page.rows.push_back(std::move(service));
  page.rows.push_back(back_row());
  return page;
}

menu_page session::cheats_page() {
  menu_page page;
  page.title = text(tr::P_CHEATS);
  menu_item head;
  head.label = text(tr::C_FIGHT_HEAD);
  head.info = head.heading = true;
  page.rows.push_back(std::move(head));
  menu_item fight = row(tr::C_FIGHT_SWITCHES, tr::C_FIGHT_SWITCHES);
  fight.help = ::join_list({text(tr::C_INFINITE), text(tr::C_ONE_HIT), text(tr::C_NO_TIME), text(tr::C_RING)});
  // Sums up the four switches behind this row: it reads on as soon as one of them is away from its
  // default, for example with nothing but the ring size changed.
  fight.value = [this] {
    return on_off_text(settings.infinite_energy != 0 || settings.one_hit_ko || settings.no_time_limit ||
                       settings.ring_cheat != 0);
  };
  game_menu* m = menu.get();
  fight.activate = [this, m] { m->push(fight_switches_page()); };
  page.rows.push_back(std::move(fight));
  page.rows.push_back(back_row());
  return page;
}

menu_page session::fight_switches_page() {
  menu_page page;
  page.title = text(tr::C_FIGHT_SWITCHES);
  const auto changed = [this] {
    settings_dirty = true;
    hand_over_cheats();
  };
  menu_item energy = row(tr::C_INFINITE, tr::C_INFINITE_HELP);
  energy.value = [this] {
    const tr::text names[4] = {tr::OFF, tr::P_PLAYER_1, tr::P_PLAYER_2, tr::C_BOTH};
    // Two bits, one for each player: 1 is player 1, 2 is player 2 and 3 is both, which is also the
    // order of the table. The mask keeps the index within its four entries.
    return text(names[settings.infinite_energy & 3]);
  };
  energy.change = [this, changed](int step) {
    // The mask makes the choice go round in both directions: 3 + 1 is 4, which masks to 0, and 0 -
    // 1 is -1, which masks to 3.
    settings.infinite_energy = (settings.infinite_energy + step) & 3;
    changed();
  };
  page.rows.push_back(std::move(energy));
  menu_item one = row(tr::C_ONE_HIT, tr::C_ONE_HIT_HELP);
  one.value = [this] { return on_off_text(settings.one_hit_ko); };
  one.change = [this, changed](int) {
    settings.one_hit_ko = !settings.one_hit_ko;
    changed();
  };
  page.rows.push_back(std::move(one));
  menu_item time = row(tr::C_NO_TIME, tr::C_NO_TIME_HELP);
  time.value = [this] { return on_off_text(settings.no_time_limit); };
  time.change = [this, changed](int) {
    settings.no_time_limit = !settings.no_time_limit;
    changed();
  };
  page.rows.push_back(std::move(time));
  menu_item ring = row(tr::C_RING, tr::C_RING_HELP);
  ring.value = [this] {
    const tr::text names[3] = {tr::C_RING_NORMAL, tr::C_RING_TINY, tr::C_RING_HUGE};
    return text(names[std::clamp(settings.ring_cheat, 0, 2)]);
  };
  ring.change = [this, changed](int step) {
    settings.ring_cheat = wrap(settings.ring_cheat + step, 3);
    changed();
  };
  page.rows.push_back(std::move(ring));
  page.rows.push_back(back_row());
  return page;
}

// Puts the four cheat settings into the options shared with the emulation thread. It starts from a
// copy of the current record so that the other fields, such as the backdrop's parallax, are
// carried over unchanged.
void session::hand_over_cheats() {
  wkz::game_options o;
  {
    // The inner block lets go of the lock before it is taken again below; a std::mutex must not be
    // locked twice by the same thread. As the copy and the store are locked separately, this
    // counts on no one else writing the record in between.
    std::lock_guard<std::mutex> lock(shared.options_lock);
    o = shared.game_options;
  }
  o.cheat_mode = settings.infinite_energy;
  o.cheat_one_hit = settings.one_hit_ko;
  o.cheat_no_time = settings.no_time_limit;
  o.cheat_level = settings.ring_cheat;
  std::lock_guard<std::mutex> lock(shared.options_lock);
  shared.game_options = o;
  shared.options_changed.exchange(true);
}

// ---- the pads and the menu's set-up

void session::open_pads() {
  // Open pads are closed first so that calling this again doesn't leak handles. The loop variable
  // is a reference to the pointer, so setting it to null clears the slot itself, and a slot that
  // gets no new pad isn't left with a closed handle.
  for (SDL_Gamepad*& p : player_pads)
    if (p) SDL_CloseGamepad(p), p = nullptr;
  // A test run uses its one pad as player 1 and leaves player 2 empty; the players' pad choices in
  // the settings are not looked at.
  if (test_pad) {
    pads::map_unknown();
    player_pads[0] = SDL_OpenGamepad(test_pad_id);
  } else {
    input_settings_view view;
    // The view points into the settings and copies nothing, so the pads are shared out by the
    // settings as they stand now.
    view.players[0] = &settings.controls[0];
    view.players[1] = &settings.controls[1];
    view.pad_mapping = &settings.pad_mapping;
    pads::open_all(player_pads, view, pads_swapped);
  }
  for (int p = 0; p < 2; ++p)
    if (player_pads[p]) {
      // SDL may have no name for a pad and return null, which must not be added to a std::string.
      const char* name = SDL_GetGamepadName(player_pads[p]);
      say("player " + std::to_string(p + 1) + ": " + (name ? name : "") + "\n");
    }
}

void session::install_menu() {
  menu = std::make_unique<game_menu>();
  menu_ready = menu->init(win.window, win.renderer, st.assets_folder);
  // On failure the menu object still exists, so menu_ready is what tells whether it can be used.
  // The pages record and the pad wizard are left without their set-up in that case.
  if (!menu_ready) {
    say("menu: couldn't load assets/ui (the game runs without it)\n");
    return;
  }
  menu->set_footer(std::string("Zorvak 2 Doviva ") + build_info::version() + " · " + build_info::date() +
                   " · Zorvak Pello");
  // From here the shared pages work directly on the session's own members through pointers, so the
  // session must outlive them and must not be moved.
  pages.menu = menu.get();
  pages.settings = &settings;
  pages.settings_dirty = &settings_dirty;
  pages.pads = &player_pads;
  pages.pads_swapped = &pads_swapped;
  pages.window = win.window;
  pages.renderer = win.renderer;
  pages.data_folder = st.data_folder;
  pages.free_camera_key = false;  // no free camera here: F4 is a key like any other
  pages.open_pads = [this] { open_pads(); };
  // The shared pages hand over a line without its end; say is given the newline along with the
  // text, as elsewhere in this code.
  pages.log = [this](const std::string& line) { say(line + "\n"); };
  input_settings_view view;
  view.players[0] = &settings.controls[0];
  view.players[1] = &settings.controls[1];
  view.pad_mapping = &settings.pad_mapping;
  // The order is needed: the host is built on the menu, and the wizard on the host, so each must
  // exist before the next is made.
  wizard_host = std::make_unique<menu_wizard_host>(*menu);
  wizard = std::make_unique<pad_setup>(*wizard_host, view, settings_dirty, player_pads);
  pages.start_pad_setup = [this](int player) { wizard->start(player); };
}

}  // namespace pello
