// The Display page and its sub-pages: Picture, Quality, Screen filter and colours.
#include <cmath>

#include "base/helpers.h"
#include "menu/pages_context.h"

namespace {

// Indexed by the shape number. Entry 0 is empty because the fitted shape has a translated text, so
// readers handle 0 first and clamp the rest to 1..4.
const char* const shape_names[5] = {"", "4:3", "16:10", "16:9", "21:9"};
// The position is the number stored in `crt_colours`; reordering the texts would change what a
// saved setting means.
const tr::text crt_texts[6] = {tr::OFF, tr::CRT_VEXO, tr::CRT_SONY, tr::CRT_NTSC_JP, tr::CRT_NTSC_US, tr::CRT_PAL};
const tr::text filter_texts[3] = {tr::OFF, tr::D_SCANLINES, tr::D_CRT};

std::string num(int n) { return std::to_string(n); }
std::string times(int n) { return tr::fill(tr::N_X, {{"n", num(n)}}); }

menu_item row(tr::text label, tr::text help) {
  menu_item r;
  r.label = tr::get(label);
  r.help = tr::get(help);
  return r;
}

// The frame's answer goes before the stored setting, since the window may be in another state than
// the one last saved.
bool fullscreen(pages_context& c) { return c.fullscreen_now ? c.fullscreen_now() : c.settings->fullscreen; }

int shape(pages_context& c) { return c.shape_in_use ? *c.shape_in_use : c.settings->picture_shape; }
// The scale being rendered with, which can be lower than the one the player asked for in
// `player_scale`. Rows that show the picture's state read this one; rows that step or restore read
// the other.
int scale_in_use(pages_context& c) { return c.scale_in_use ? *c.scale_in_use : c.settings->scale; }
int player_scale(pages_context& c) { return c.player_scale ? *c.player_scale : c.settings->scale; }
int aa_in_use(pages_context& c) { return c.aa_in_use ? *c.aa_in_use : c.settings->antialiasing; }

// The board reports the render scale times the supersampling, so dividing by the scale gives the
// factor: 6 at scale 3 is 2x. Without a board both numbers are the same and the factor is 1. A
// scale below 1 divides by 1 to avoid a division by zero.
int supersampling(pages_context& c) {
  int in_use = scale_in_use(c);
  int internal = c.board ? c.board->internal_scale() : in_use;
  return internal / (in_use < 1 ? 1 : in_use);
}

// Despite the name it does not compare with "metal": a back-end with a non-empty name is enough.
bool metal_backend(pages_context& c) { return c.r3d && c.r3d->backend && !c.r3d->backend_name.empty(); }

std::string renderer_name(pages_context& c) {
  if (c.renderer_name) return c.renderer_name();
  const char* n = c.renderer ? SDL_GetRendererName(c.renderer) : nullptr;
  // SDL returns null when it cannot name the renderer, and a `std::string` must not be built from
  // null.
  return n ? n : "";
}
bool gpu_renderer(pages_context& c) { return renderer_name(c) == "gpu"; }

// -1 means unknown and makes `quality_page` leave the row out. SDL itself uses -1 for adaptive
// vsync, so every non-zero interval is turned into 1 here; passed on as it is, adaptive would look
// like unknown.
int vsync_now(pages_context& c) {
  if (c.vsync_now) return c.vsync_now();
  int v = 0;
  if (!c.renderer || !SDL_GetRenderVSync(c.renderer, &v)) return -1;
  return v == 0 ? 0 : 1;
}

int refresh_rate(pages_context& c) {
  if (c.refresh_rate) return c.refresh_rate();
  if (!c.window) return 0;
  const SDL_DisplayMode* m = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(c.window));
  // Rounded, as many displays report a fraction: 59.94 becomes 60. 0 stands for unknown, and the
  // frame limit row has its own fallback for that.
  return m && m->refresh_rate > 0 ? int(std::lround(m->refresh_rate)) : 0;
}

void redraw(pages_context& c) { pages_context::call(c.redraw_picture); }

// The second condition keeps the row reachable without a touch device once the controls are forced
// on; otherwise they could not be switched off from here.
bool on_screen_offered(pages_context& c) { return c.touch_found || c.settings->on_screen_controls == 2; }

}  // namespace

// Gives shape and window state, for example the 16:9 name with the window scale. Fullscreen
// replaces the window part, and a scale below 1 is a freely sized window. A stored shape beyond
// the table is clamped, so 9 would read as 21:9.
std::string picture_summary(pages_context& c) {
  app_settings& s = *c.settings;
  int sh = shape(c);
  std::string a = sh == 0 ? tr::get(tr::D_SUM_FIT) : shape_names[clampi(sh, 1, 4)];
  std::string b;
  if (fullscreen(c))
    b = tr::get(tr::D_FULLSCREEN);
  else if (s.window_scale < 1)
    b = tr::get(tr::D_SUM_WINDOW);
  else
    b = tr::fill(tr::D_SUM_WINDOW_N, {{"n", num(s.window_scale)}});
  return join_list({a, b});
}

// Describes what is being drawn, not what was asked for. Antialiasing 0 is the low level rather
// than off. A supersampling factor that came out as 1 leaves its text empty, and `join_list` drops
// it.
std::string quality_summary(pages_context& c) {
  std::string a = times(scale_in_use(c));
  std::string b;
  if (aa_in_use(c) == 0) {
    b = tr::fill(tr::D_SUM_AA, {{"n", tr::get(tr::D_AA_LOW)}});
  } else {
    int f = supersampling(c);
    if (f >= 2) b = tr::fill(tr::D_SUM_AA, {{"n", times(f)}});
  }
  std::string d = tr::get(c.r3d && c.r3d->on_gpu ? tr::R3D_GPU : tr::R3D_CPU);
  return join_list({a, b, d});
}

std::string screen_summary(pages_context& c) {
  app_settings& s = *c.settings;
  return join_list({tr::get(filter_texts[clampi(s.screen_filter, 0, 2)]),
                    s.crt_colours != 0 ? std::string(tr::get(tr::D_CRT_COLOURS)) : std::string()});
}

menu_page display_page(pages_context& c) {
  pages_context* p = &c;
  menu_page page;
  page.title = tr::get(tr::P_DISPLAY);

  menu_item pic = row(tr::D_PICTURE, tr::D_PICTURE);
  std::vector<std::string> pic_help = {tr::get(tr::D_SHAPE), tr::get(tr::D_WINDOW_SIZE), tr::get(tr::D_FULLSCREEN),
                                       tr::get(tr::D_HUD), tr::get(tr::D_SHOW_FPS)};
  // Same condition as the row itself in `picture_page`, so that the help does not promise a row
  // that is missing there. The GPU quality and frames in flight texts below follow `quality_page`
  // in the same way.
  if (on_screen_offered(c)) pic_help.push_back(tr::get(tr::D_ON_SCREEN));
  pic.help = join_list(pic_help);
  pic.value = [p] { return picture_summary(*p); };
  pic.activate = [p] { picture_page(*p); };
  page.rows.push_back(std::move(pic));

  menu_item q = row(tr::D_QUALITY, tr::D_QUALITY);
  q.help = join_list({tr::get(tr::D_SCALE), tr::get(tr::D_AA), tr::get(tr::D_RENDERER),
                      metal_backend(c) ? std::string(tr::get(tr::D_GPU_QUALITY)) : std::string(),
                      tr::get(tr::D_BG_FILTER), tr::get(tr::D_SMOOTH_MOTION), tr::get(tr::D_VSYNC),
                      tr::get(tr::D_FRAME_LIMIT),
                      gpu_renderer(c) ? std::string(tr::get(tr::D_FRAMES_IN_FLIGHT)) : std::string()});
  q.value = [p] { return quality_summary(*p); };
  q.activate = [p] { quality_page(*p); };
  page.rows.push_back(std::move(q));

  menu_item scr = row(tr::D_SCREEN, tr::D_SCREEN);
  scr.help = join_list(
      {tr::get(tr::D_SCREEN_FILTER), tr::get(tr::D_CRT_COLOURS), tr::get(tr::D_BRIGHTNESS), tr::get(tr::D_GAMMA)});
  scr.value = [p] { return screen_summary(*p); };
  scr.activate = [p] { screen_page(*p); };
  page.rows.push_back(std::move(scr));

  menu_item cam = row(tr::D_FREECAM, tr::D_FREECAM_HELP);
  // Mode 3 is playing online, where the switch is locked. Watching, mode 4, still allows it. The
  // mode is asked on each call because a match can begin while the page exists.
  auto playing = [p] { return p->online_mode && p->online_mode() == 3; };
  cam.value = [p, playing] {
    if (playing()) return std::string(tr::get(tr::D_FREECAM_NOT_ONLINE));
    return on_off(p->free_camera && *p->free_camera);
  };
  cam.change = [p, playing](int) {
    if (playing()) {
      p->toast(tr::get(tr::FREECAM_NOT_ONLINE));
      return;
    }
    // This is a switch held by the frame and not a setting, so the settings are not marked dirty.
    if (p->free_camera) *p->free_camera = !*p->free_camera;
  };
  page.rows.push_back(std::move(cam));
  page.rows.push_back(back_row(c));
  return page;
}

// Builds the page and pushes it itself, unlike `display_page`, which returns its page to the
// caller. The rows keep pointers to the context and the settings, so both must outlive the page.
void picture_page(pages_context& c) {
  pages_context* p = &c;
  app_settings* s = c.settings;
  menu_page page;
  page.title = tr::get(tr::D_PICTURE);

  menu_item sh = row(tr::D_SHAPE, tr::D_SHAPE_HELP);
  sh.value = [p] {
    int v = shape(*p);
    return v == 0 ? std::string(tr::get(tr::D_SHAPE_FIT)) : std::string(shape_names[clampi(v, 1, 4)]);
  };
  sh.change = [p](int step) {
    int v = wrap(shape(*p) + step, 5);
    // When the frame offers the operation, the whole change is left to it. The other branch stores
    // the setting, updates the shape in use and marks the settings itself. The fullscreen and
    // scale rows divide the work in the same way.
    if (p->set_picture_shape)
      p->set_picture_shape(v);
    else {
      p->settings->picture_shape = v;
      if (p->shape_in_use) *p->shape_in_use = v;
      p->dirty();
    }
  };
  page.rows.push_back(std::move(sh));

  menu_item ws = row(tr::D_WINDOW_SIZE, tr::D_WINDOW_SIZE_HELP);
  ws.value = [p, s] {
    int n = s->window_scale;
    if (n < 1) return std::string(tr::get(tr::D_FREE));
    int sh = shape(*p);
    int w;
    // Fit and 4:3 are 512 wide per step. Wider shapes add the side columns on both sides and
    // stretch by 384/372: 83 columns give (166 + 496) * 384 / 372 = 683.35, rounded to 683, so
    // scale 2 reads 1366 x 768. With 0 columns the formula gives 512 as well. The rounding comes
    // before the multiplication by the scale.
    if (sh == 0 || sh == 1) {
      w = n * 512;
    } else {
      int e = p->board ? p->board->side_width() : 0;
      w = n * int(std::lround((2.0 * e + 496.0) * 384.0 / 372.0));
    }
    int h = n * 384;
    // In fullscreen the size is not the one on screen, so the other text says that it applies to
    // the window.
    tr::text id = fullscreen(*p) ? tr::D_WINDOW_N_IN_WINDOW : tr::D_WINDOW_N;
    return tr::fill(id, {{"n", num(n)}, {"w", num(w)}, {"h", num(h)}});
  };
  ws.change = [p, s](int step) {
    // At least 1, so the ring has two or more places: 0 for a free size, then 1 up to the largest
    // scale. With a largest scale of 4 there are five.
    int m = p->largest_window_scale ? p->largest_window_scale() : 1;
    if (m < 1) m = 1;
    int v = wrap(s->window_scale + step, m + 1);
    s->window_scale = v < 0 ? 0 : v;
    p->dirty();
    pages_context::call(p->fit_window_size);
  };
  page.rows.push_back(std::move(ws));

  menu_item fs = row(tr::D_FULLSCREEN, tr::D_FULLSCREEN_HELP);
  fs.value = [p] { return on_off(fullscreen(*p)); };
  fs.change = [p, s](int) {
    // Toggles from the state the window is really in, so one press has an effect even when the
    // stored setting disagrees.
    bool on = !fullscreen(*p);
    if (p->set_fullscreen)
      p->set_fullscreen(on);
    else {
      s->fullscreen = on;
      p->dirty();
    }
  };
  page.rows.push_back(std::move(fs));

  menu_item hud = row(tr::D_HUD, tr::D_HUD_HELP);
  hud.value = [s] { return on_off(s->hud); };
  hud.change = [p, s](int) {
    s->hud = !s->hud;
    p->dirty();
    // The board takes the opposite sense, hide instead of show. The redraw replaces a picture that
    // was drawn with the old choice.
    if (p->board) p->board->set_hide_hud(!s->hud);
    redraw(*p);
  };
  page.rows.push_back(std::move(hud));

  menu_item fps = row(tr::D_SHOW_FPS, tr::D_SHOW_FPS_HELP);
  fps.value = [s] { return on_off(s->show_fps); };
  fps.change = [p, s](int) {
    s->show_fps = !s->show_fps;
    p->dirty();
    // Empties the counter's text at once, so that the last number does not stay behind.
    if (!s->show_fps) p->menu->set_fps("");
  };
  page.rows.push_back(std::move(fps));

  if (on_screen_offered(c)) {
    menu_item osc = row(tr::D_ON_SCREEN, tr::D_ON_SCREEN_HELP);
    osc.value = [s] {
      int v = s->on_screen_controls;
      return std::string(tr::get(v == 0 ? tr::OFF : v == 2 ? tr::ON : tr::D_ON_SCREEN_AUTO));
    };
    osc.change = [p, s](int step) {
      // Stored as 0 off, 1 automatic, 2 on, which is also the order of stepping.
      s->on_screen_controls = wrap(s->on_screen_controls + step, 3);
      p->dirty();
      // Inside the menu the controls are never shown, so every change lets go.
      bool shown_now = !p->menu->shown && s->on_screen_controls == 2;
      if (!shown_now) pages_context::call(p->release_touch);
    };
    page.rows.push_back(std::move(osc));
  }
  page.rows.push_back(back_row(c));
  c.menu->push(std::move(page));
}

// The rows here store their value and set the dirty flag; none of them calls a frame operation to
// apply it.
void screen_page(pages_context& c) {
  pages_context* p = &c;
  app_settings* s = c.settings;
  menu_page page;
  page.title = tr::get(tr::D_SCREEN);
  // Shared by colours, brightness and gamma. The warning needs two things: a value away from
  // neutral (0, 100 and 100) and a failed adjustment. With neutral values nothing was asked for,
  // so a failure is not reported.
  auto check = [p, s] {
    bool asked = s->crt_colours != 0 || s->brightness != 100 || s->gamma != 100;
    if (asked && p->screen_filter_failed && p->screen_filter_failed())
      return std::string(tr::get(tr::D_NOT_WITH_RENDERER));
    return std::string();
  };

  menu_item f = row(tr::D_SCREEN_FILTER, tr::D_SCREEN_FILTER_HELP);
  f.value = [s] { return std::string(tr::get(filter_texts[clampi(s->screen_filter, 0, 2)])); };
  f.change = [p, s](int step) {
    s->screen_filter = wrap(s->screen_filter + step, 3);
    p->dirty();
  };
  page.rows.push_back(std::move(f));

  menu_item crt = row(tr::D_CRT_COLOURS, tr::D_CRT_COLOURS_HELP);
  crt.value = [s] { return std::string(tr::get(crt_texts[clampi(s->crt_colours, 0, 5)])); };
  crt.change = [p, s](int step) {
    s->crt_colours = wrap(s->crt_colours + step, 6);
    p->dirty();
  };
  crt.check = check;
  page.rows.push_back(std::move(crt));

  menu_item br = row(tr::D_BRIGHTNESS, tr::D_BRIGHTNESS_HELP);
  br.value = [s] { return tr::fill(tr::N_PERCENT, {{"n", num(s->brightness)}}); };
  br.change = [p, s](int step) {
    // Moves by 5 percent and stops at the ends instead of wrapping: at 150 a further step up gives
    // 155 and is held at 150. Gamma works alike but reaches 200.
    s->brightness = clampi(s->brightness + 5 * step, 50, 150);
    p->dirty();
  };
  br.check = check;
  page.rows.push_back(std::move(br));

  menu_item ga = row(tr::D_GAMMA, tr::D_GAMMA_HELP);
  ga.value = [s] { return tr::fill(tr::N_PERCENT, {{"n", num(s->gamma)}}); };
  ga.change = [p, s](int step) {
    s->gamma = clampi(s->gamma + 5 * step, 50, 200);
    p->dirty();
  };
  ga.check = check;
  page.rows.push_back(std::move(ga));
  page.rows.push_back(back_row(c));
  c.menu->push(std::move(page));
}

namespace {

// The values stored in the setting, in stepping order: 0 is no limit and -1 follows the screen.
const int frame_limits[6] = {0, 30, 60, 120, 144, -1};
// Maps a place on the row to the stored value. The two differ because off is stored as 1 and low
// as 0, so stepping the stored number directly would go through the levels in the wrong order.
const int aa_order[4] = {1, 0, 2, 3};  // off, low, 2x, 3x

// Brings scale and antialiasing back to the player's own choice if either was lowered, then starts
// the measurements again, which happens in both cases. Antialiasing is written first because
// `set_render_scale` is handed the scale alone.
void governor_reset(pages_context& c) {
  bool lowered = scale_in_use(c) != player_scale(c) || aa_in_use(c) != c.settings->antialiasing;
  if (lowered) {
    if (c.aa_in_use) *c.aa_in_use = c.settings->antialiasing;
    pages_context::call(c.set_render_scale, player_scale(c), true);
  }
  pages_context::call(c.restart_governor);
}

menu_item scale_row(pages_context* p, app_settings* s) {
  menu_item sc = row(tr::D_SCALE, tr::D_SCALE_HELP);
  sc.value = [p] {
    int n = scale_in_use(*p), want = player_scale(*p);
    // Shows both numbers while the scale is lowered, for instance 2 in use where 4 is wanted.
    if (n < want) return tr::fill(tr::D_SCALE_NARROWER, {{"n", num(n)}, {"want", num(want)}});
    return times(n);
  };
  sc.change = [p, s](int step) {
    // Steps from the player's choice and not from the scale in use. With 4 wanted and 2 in use,
    // one step up asks for 5; counting from the lowered scale would turn it into 3.
    int v = clampi(player_scale(*p) + step, 1, 6);
    if (p->set_render_scale)
      p->set_render_scale(v, true);
    else {
      s->scale = v;
      if (p->player_scale) *p->player_scale = v;
      if (p->scale_in_use) *p->scale_in_use = v;
      p->dirty();
    }
  };
  return sc;
}

// The value shows the result and the change steps the wish, so the two can differ. With 2x asked
// for but a board that renders at 6 for scale 6, the factor is 1 and the row says that the picture
// is too large for it.
menu_item antialiasing_row(pages_context* p, app_settings* s) {
  menu_item aa = row(tr::D_AA, tr::D_AA_HELP);
  aa.value = [p] {
    int in_use = aa_in_use(*p);
    if (in_use == 0) return std::string(tr::get(tr::D_AA_LOW));
    int f = supersampling(*p);
    if (f >= 2) return times(f);
    return std::string(tr::get(in_use >= 2 ? tr::D_AA_OFF_TOO_LARGE : tr::OFF));
  };
  aa.change = [p, s](int step) {
    int a = s->antialiasing;
    // Turns the stored value into its place in `aa_order`; a value other than 0, 1 or 2 counts as
    // the last place. From off (1) a step up goes to place 1, which stores 0 for low. The ends
    // hold, so a step down from off stays at off.
    int pos = a == 1 ? 0 : a == 0 ? 1 : a == 2 ? 2 : 3;
    int v = aa_order[clampi(pos + step, 0, 3)];
    s->antialiasing = v;
    if (p->aa_in_use) *p->aa_in_use = v;
    if (p->set_render_scale)
      p->set_render_scale(player_scale(*p), true);
    else
      p->dirty();
  };
  return aa;
}

menu_item renderer_row(pages_context* p, app_settings* s) {
  menu_item r3 = row(tr::D_RENDERER, tr::D_RENDERER_HELP);
  r3.value = [p] {
    // Stands in when the frame gave no 3D state; its defaults are Auto with no back-end, so the
    // row then reads as plain Auto.
    pages_3d_state none;
    const pages_3d_state& st = p->r3d ? *p->r3d : none;
    auto name = [](int ch) { return std::string(tr::get(ch == 0 ? tr::R3D_CPU : ch == 1 ? tr::R3D_GPU : tr::AUTO)); };
    std::string cpu = tr::get(tr::R3D_CPU), gpu = tr::get(tr::R3D_GPU);
    // The order of the tests matters. An existing back-end comes first, as then the real state can
    // be told: Auto names what is drawing now, and GPU admits a failed check. Next comes a GPU
    // that has to wait for the next start, and last a renderer that has none.
    if (st.backend) {
      if (st.choice == 2) return tr::fill(tr::AUTO_IS, {{"what", st.on_gpu ? gpu : cpu}});
      if (st.choice == 1) return st.failed ? std::string(tr::get(tr::D_R3D_FAILED)) : gpu;
      return cpu;
    }
    if (st.next_start) {
      if (st.choice == 0) return cpu;
      return tr::fill(tr::D_R3D_NEXT_START, {{"what", name(st.choice)}});
    }
    if (st.choice == 0) return cpu;
    if (st.no_gpu) return std::string(tr::get(tr::D_R3D_NO_GPU));
    return name(st.choice);
  };
  r3.change = [p, s](int step) {
    // Steps Auto, CPU, GPU, while the stored numbers are 2, 0 and 1, so the place is looked up
    // before the step is added.
    const int order[3] = {2, 0, 1};
    int pos = s->renderer_3d == 2 ? 0 : s->renderer_3d == 0 ? 1 : 2;
    int v = order[wrap(pos + step, 3)];
    s->renderer_3d = v;
    if (p->r3d) p->r3d->choice = v;
    // A choice by hand starts afresh: the remembered results of earlier attempts are emptied here
    // and the crash marker is deleted below, so that they do not outlast the new choice.
    s->gpu_3d_failed.clear();
    s->auto_3d.clear();
    p->dirty();
    // With an empty folder the path would begin with a slash and point at the root of the file
    // system.
    if (!p->data_folder.empty()) {
      std::string marker = p->data_folder + "/gpu-start.crashed";
      SDL_RemovePath(marker.c_str());
    }
    p->menu->toast("", 0);
    // The picture under way is finished before the renderer changes beneath it.
    pages_context::call(p->finish_picture, false);
    // Skipped for the CPU, while the `use_cpu_3d` call after it runs for each of the three
    // choices, with its text as the reason. The log comes last, so it describes the state after
    // the switch.
    if (v != 0) pages_context::call(p->choose_gpu_3d);
    pages_context::call(p->use_cpu_3d, std::string("the player's choice"));
    redraw(*p);
    pages_context::call(p->log_renderer, std::string("the player's 3D renderer"));
  };
  return r3;
}

menu_item gpu_quality_row(pages_context* p, app_settings* s) {
  menu_item gq = row(tr::D_GPU_QUALITY, tr::D_GPU_QUALITY_HELP);
  gq.value = [s] { return std::string(tr::get(s->gpu_quality != 0 ? tr::D_FAST : tr::D_EXACT)); };
  gq.change = [p, s](int) {
    // The row shows a stored value other than 0 as fast, and the toggle turns such a value into 0,
    // so an odd number is put right with the first press.
    s->gpu_quality = s->gpu_quality == 0 ? 1 : 0;
    p->dirty();
    // Without a live back-end there is nothing to switch over and storing the setting is enough.
    // With one, the picture is finished before the mode changes and then drawn again.
    if (p->r3d && p->r3d->backend) {
      pages_context::call(p->finish_picture, false);
      pages_context::call(p->gpu3d_fast, s->gpu_quality != 0);
      pages_context::call(p->use_cpu_3d, std::string("the player's GPU quality"));
      redraw(*p);
    }
  };
  return gq;
}

menu_item background_filter_row(pages_context* p, app_settings* s) {
  menu_item bg = row(tr::D_BG_FILTER, tr::D_BG_FILTER_HELP);
  bg.value = [s] { return std::string(tr::get(s->background_filter ? tr::D_SMOOTH : tr::OFF)); };
  bg.change = [p, s](int) {
    s->background_filter = !s->background_filter;
    p->dirty();
    if (p->board) p->board->set_background_filter(s->background_filter);
    redraw(*p);
  };
  return bg;
}

menu_item smooth_motion_row(pages_context* p, app_settings* s) {
  menu_item sm = row(tr::D_SMOOTH_MOTION, tr::D_SMOOTH_MOTION_HELP);
  sm.value = [s] { return on_off(s->smooth_motion); };
  sm.change = [p, s](int) {
    s->smooth_motion = !s->smooth_motion;
    p->dirty();
    // Smooth motion changes the work per frame, so a scale lowered under the old mode is restored
    // and the measuring begins again.
    governor_reset(*p);
  };
  return sm;
}

menu_item vsync_row(pages_context* p, app_settings* s) {
  menu_item vs = row(tr::D_VSYNC, tr::D_VSYNC_HELP);
  // Reads the renderer's real state, while the change below toggles the stored wish. If the
  // renderer refuses vsync, the row goes on showing off.
  vs.value = [p] { return on_off(vsync_now(*p) > 0); };
  vs.change = [p, s](int) {
    s->vsync = s->vsync == 0 ? 1 : 0;
    p->dirty();
    pages_context::call(p->apply_vsync);
  };
  return vs;
}

menu_item frame_limit_row(pages_context* p, app_settings* s) {
  menu_item fl = row(tr::D_FRAME_LIMIT, tr::D_FRAME_LIMIT_HELP);
  fl.value = [p, s] {
    int v = s->frame_limit;
    if (v == 0) return std::string(tr::get(tr::OFF));
    if (v < 0) {
      int hz = refresh_rate(*p);
      // An unknown refresh rate is shown as 60.
      return tr::fill(tr::D_FRAME_LIMIT_SCREEN, {{"n", num(hz > 0 ? hz : 60)}});
    }
    return num(v);
  };
  fl.change = [p, s](int step) {
    // A limit that is not in the list, such as 75 written into the settings file by hand, counts
    // as the last place, the screen's rate, and the step goes on from there.
    int pos = 5;
    for (int i = 0; i < 6; ++i)
      if (frame_limits[i] == s->frame_limit) pos = i;
    s->frame_limit = frame_limits[wrap(pos + step, 6)];
    p->dirty();
    p->note("Display > Frame limit: " + num(s->frame_limit) + " (0 none, -1 the screen's)");
  };
  return fl;
}

menu_item frames_in_flight_row(pages_context* p, app_settings* s) {
  menu_item ff = row(tr::D_FRAMES_IN_FLIGHT, tr::D_FRAMES_IN_FLIGHT_HELP);
  ff.value = [s] { return num(s->frames_in_flight); };
  ff.change = [p, s](int step) {
    s->frames_in_flight = clampi(s->frames_in_flight + step, 1, 3);
    p->dirty();
    // Handed over by the same frame operation as vsync; there is no separate one for this setting.
    pages_context::call(p->apply_vsync);
  };
  return ff;
}

}  // namespace

// Three rows depend on the system: GPU quality needs a named 3D back-end, vsync a renderer that
// can report its state, and frames in flight SDL's "gpu" renderer. The tests run while the page is
// being built.
void quality_page(pages_context& c) {
  pages_context* p = &c;
  app_settings* s = c.settings;
  menu_page page;
  page.title = tr::get(tr::D_QUALITY);

  page.rows.push_back(scale_row(p, s));
  page.rows.push_back(antialiasing_row(p, s));
  page.rows.push_back(renderer_row(p, s));
  if (metal_backend(c)) page.rows.push_back(gpu_quality_row(p, s));
  page.rows.push_back(background_filter_row(p, s));
  page.rows.push_back(smooth_motion_row(p, s));
  if (vsync_now(c) >= 0) page.rows.push_back(vsync_row(p, s));
  page.rows.push_back(frame_limit_row(p, s));
  if (gpu_renderer(c)) page.rows.push_back(frames_in_flight_row(p, s));
  page.rows.push_back(back_row(c));
  c.menu->push(std::move(page));
}
