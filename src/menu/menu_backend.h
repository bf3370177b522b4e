// The engine's UI back-ends, context and documents, and the small helpers
// its files share.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "menu/menu.h"
#include "menu/sdl_backends.h"
#include "ui/rml.h"

class menu_listener : public Rml::EventListener {
 public:
  void ProcessEvent(Rml::Event& event) override;
  game_menu* owner = nullptr;
};

struct menu_backend {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  std::unique_ptr<SystemInterface_SDL> system_interface;
  std::unique_ptr<RenderInterface_SDL> render_interface;
  Rml::Context* context = nullptr;
  Rml::ElementDocument* menu_doc = nullptr;
  Rml::ElementDocument* overlay_doc = nullptr;
  bool mono_font = false;
  Rml::ElementDocument* screen_doc = nullptr;
  menu_listener listener;
};

inline Rml::Element* by_id(Rml::ElementDocument* d, const char* id) { return d ? d->GetElementById(id) : nullptr; }

// A length for a style property.
inline std::string fixed6(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%f", v);
  return b;
}

// The id of row i in the rows' markup.
inline std::string row_id(int i) { return "r" + std::to_string(i); }

inline bool selectable(const menu_page& p, int r) {
  return r >= 0 && size_t(r) < p.rows.size() && !p.rows[size_t(r)].info;
}
