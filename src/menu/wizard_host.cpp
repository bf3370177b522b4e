/*
 * Passes the wizard's calls straight to the menu it holds by reference; only text lookup adds
 * logic, falling back to English.
 */
#include "menu/wizard_host.h"

#include "tr/tr.h"

void menu_wizard_host::capture(const std::string& text, std::function<bool(const SDL_Event&)> handler,
                               std::function<void()> stop) {
  menu_.capture(text, std::move(handler), std::move(stop));
}

bool menu_wizard_host::capturing() const { return bool(menu_.capture_event); }

void menu_wizard_host::end_capture() { menu_.end_capture(); }

void menu_wizard_host::toast(const std::string& text, double seconds) { menu_.toast(text, seconds); }

void menu_wizard_host::refresh() { menu_.refresh(); }

std::string menu_wizard_host::text(setup_text id) {
  const int t = tr::find(setup_text_key(id));
  // Must precede the cast below, which would turn -1 into 65535.
  if (t < 0) return setup_text_en(id);
  const char* s = tr::get(tr::text(uint16_t(t)));
  // An empty translation counts as missing; null is tested before the dereference.
  return s && *s ? s : setup_text_en(id);
}
