// The Sound page: overall, music and effects volumes.
#include "menu/pages_context.h"

// Volume goes in the low byte, music in the next and effects in the third: 100, 50 and 30 give
// 0x1E3264. The masks stop an out-of-range value from spilling into its neighbour, and the top
// byte stays 0.
int32_t pack_volumes(int volume, int music, int effects) {
  return int32_t((uint32_t(volume) & 0xff) | ((uint32_t(music) & 0xff) << 8) | ((uint32_t(effects) & 0xff) << 16));
}

namespace {

int clamp100(int v) { return v < 0 ? 0 : v > 100 ? 100 : v; }

void publish(pages_context& c) {
  const app_settings& s = *c.settings;
  // All three volumes go out in one atomic exchange, so a reader can't see a mix of old and new
  // ones.
  if (c.packed_volume) c.packed_volume->exchange(pack_volumes(s.volume, s.music_volume, s.effects_volume));
}

void apply_groups(pages_context& c) {
  const app_settings& s = *c.settings;
  if (c.board) c.board->set_volumes(float(s.music_volume) / 100.0f, float(s.effects_volume) / 100.0f);
}

// The member pointer lets one function serve the three rows; overall chooses between the output
// gain and the two group volumes.
menu_item volume_row(pages_context& c, tr::text label, tr::text help, int app_settings::*field, bool overall) {
  pages_context* p = &c;
  app_settings* s = c.settings;
  menu_item r;
  r.label = tr::get(label);
  r.help = tr::get(help);
  r.value = [s, field] { return tr::fill(tr::N_PERCENT, {{"n", std::to_string(s->*field)}}); };
  r.change = [p, s, field, overall](int step) {
    // A step is 10 points, held to 0 to 100: 95 goes up to 100, and the next step down gives 90.
    s->*field = clamp100(s->*field + 10 * step);
    p->dirty();
    if (overall) {
      // Full volume is a gain of 2.8, so 50 gives 1.4.
      if (p->board) p->board->set_output_gain(float(s->volume) * 2.8f / 100.0f);
    } else {
      apply_groups(*p);
    }
    publish(*p);
  };
  return r;
}

}  // namespace

menu_page sound_page(pages_context& c) {
  menu_page page;
  page.title = tr::get(tr::P_SOUND);
  page.rows.push_back(volume_row(c, tr::S_VOLUME, tr::S_VOLUME_HELP, &app_settings::volume, true));
  page.rows.push_back(volume_row(c, tr::S_MUSIC, tr::S_MUSIC_HELP, &app_settings::music_volume, false));
  page.rows.push_back(volume_row(c, tr::S_EFFECTS, tr::S_EFFECTS_HELP, &app_settings::effects_volume, false));
  page.rows.push_back(back_row(c));
  return page;
}
