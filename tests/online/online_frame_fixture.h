// The frame's online handling over a real menu: a board with its Online,
// the menu, settings without the chime, the match sound board, the frame's
// context and the Online page entry, wired together.
#pragma once
#include "menu/menu_fixture.h"
#include "online/online_frame.h"
#include "online/online_page.h"
#include "online/sound_board.h"
#include "online_fixture.h"

struct online_frame_rig {
  online_board b;
  menu_env env;
  app_settings s = quiet();
  match_sound_board sb;
  online_frame_context c{*b.online, s, *b.board, sb};
  online_page_entry page{*b.online, s, *b.board};
  uint64_t frames = 0;

  online_frame_rig() {
    page.menu = &env.menu;
    c.menu = &env.menu;
    c.frame_count = &frames;
  }
  static app_settings quiet() {
    app_settings s;
    s.online.online_chime = false;
    return s;
  }
};
