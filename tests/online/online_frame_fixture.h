// The frame's online handling over a real menu: a board with its Online,
// the menu, settings without the chime, the match sound board, the frame's
// context and the Online page entry, wired together.
#pragma once
#include <functional>

#include "menu/menu_fixture.h"
#include "online/online_frame.h"
#include "online/online_page.h"
#include "online/sound_board.h"
#include "online_fixture.h"

// A running playback stream on the default (dummy) device; null when SDL
// couldn't open one (SDL_GetError says why).
inline SDL_AudioStream* playing_stream() {
  if (!SDL_InitSubSystem(SDL_INIT_AUDIO)) return nullptr;
  const SDL_AudioSpec spec{SDL_AUDIO_S16LE, 2, 44100};
  SDL_AudioStream* stream = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, nullptr, nullptr);
  if (stream) SDL_ResumeAudioStreamDevice(stream);
  return stream;
}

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
  // A root page for the menu: ROOT with that many rows.
  static std::function<menu_page()> root_of(int rows) {
    return [rows] {
      menu_page p;
      p.title = "ROOT";
      p.rows.resize(size_t(rows));
      return p;
    };
  }
  // The menu's root page (ROOT, four rows, the Online row in `root_row`)
  // and the Online page, as main wires them.
  void wire_pages(int& root_row) {
    c.root_page = root_of(4);
    c.open_online_page = [this] { return page.open(); };
    c.online_row = &root_row;
  }
  // A session with ZED (this side hosting), taken by the game when
  // `board_taken`, and its match begun.
  void match_with_zed(bool board_taken) {
    b.fake_session(true).peer_name = "ZED";
    if (board_taken) b.online->game.on_begin();
    b.online->begin_match("ZED");
  }
  static app_settings quiet() {
    app_settings s;
    s.online.online_chime = false;
    return s;
  }
};
