// The online pages over a real menu (offscreen SDL, the build's assets) and
// a controller whose state a test sets by hand; the lobby is "none", so
// nothing reaches the network.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menu/menu_fixture.h"
#include "online/online_menu.h"
#include "online_fixture.h"

struct online_menu_test : ::testing::Test {
  online_board b;
  menu_env env;
  Online& o = *b.online;
  OnlineSettings s;
  int saves = 0;
  online_menu::save_fn save = [this] { ++saves; };
  tr::lang old_lang = tr::current();

  void SetUp() override {
    ASSERT_TRUE(env.init_ok);
    s.online_lobby = "none";
    s.online_name = "SAM";
    tr::set(tr::lang::en);
    env.menu.set_language();
    online_menu::browser_memory() = online_menu::BrowserMemory();
    online_menu::copied_until = 0;  // no mark left over from another test
  }
  void TearDown() override {
    env.menu.close();
    o.mode = 0;
    o.room2.reset();
    tr::set(old_lang);
  }

  game_menu& menu() { return env.menu; }
  menu_page& top() { return env.menu.pages.back(); }
  std::vector<std::string> labels() const {
    std::vector<std::string> v;
    for (const menu_item& r : env.menu.pages.back().rows) v.push_back(r.label);
    return v;
  }
  // The root page with the Online page over it, as the root's Online row opens it.
  void open_online() {
    menu_page root;
    root.title = "ROOT";
    root.rows.resize(3);
    env.menu.open(root);
    env.menu.push(online_menu::page(o, s, env.menu, save));
    env.frame();
  }
  std::string screen() { return top().screen(env.menu.selected, env.menu.pad_mode); }
  // Activates the row with this label on the top page.
  void press(const std::string& label) {
    for (size_t i = 0; i < top().rows.size(); ++i)
      if (top().rows[i].label == label) {
        env.menu.select(int(i));
        env.menu.activate();
        env.frame();
        return;
      }
    ADD_FAILURE() << "no row " << label;
  }
  bool event(const SDL_Event& e) {
    const bool used = env.menu.handle_event(e);
    if (env.menu.shown) env.frame();
    return used;
  }
};

inline SDL_Event text_event(const char* t) {
  SDL_Event e{};
  e.type = SDL_EVENT_TEXT_INPUT;
  e.text.text = t;
  return e;
}

inline SDL_Event key_mod(SDL_Scancode sc, SDL_Keymod mod, SDL_Keycode k = 0, bool repeat = false) {
  SDL_Event e = key(sc, repeat);
  e.key.mod = mod;
  e.key.key = k;
  return e;
}

inline size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}
