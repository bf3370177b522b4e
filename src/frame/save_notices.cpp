/*
 * Turns failed saves into messages: take hands out one untold kind per call, in enum order, while
 * end_saves gathers file and reason pairs and sends them as one text to standard error, plus a
 * message box unless a signal ended the run.
 */
#include "frame/save_notices.h"

#include <cstdio>

#include "frame/dialogs.h"

bool save_notices::take(tr::text& text) {
  static const tr::text texts[kinds] = {tr::SAVE_FAILED_SETTINGS, tr::SAVE_FAILED_NVRAM, tr::SAVE_FAILED_SHOT};
  // told_ is never reset, so later failures of a told kind stay silent.
  for (int k = 0; k < kinds; ++k)
    if (!told_[k] && failed_[k].load(std::memory_order_relaxed)) {
      told_[k] = true;
      text = texts[k];
      if (k == settings && no_old_file_[k].load(std::memory_order_relaxed)) text = tr::SAVE_FAILED_SETTINGS_NEW;
      return true;
    }
  return false;
}

std::string end_saves::files() const {
  std::string out;
  for (const auto& [file, why] : failed_) out += (out.empty() ? "" : "\n") + file + ": " + why;
  return out;
}

tr::line end_saves::line() const { return tr::line(tr::SAVES_FAILED_AT_END, {{"files", tr::raw(files())}}); }

void end_saves::tell(bool by_signal, const char* title) const {
  if (empty()) return;
  const tr::line told = line();
  if (by_signal) {
    std::fprintf(stderr, "%s\n", told.en().c_str());
    return;
  }
  std::fprintf(stderr, "saves failed at the end, the player told: %s\n", told.en().c_str());
  message_box(SDL_MESSAGEBOX_WARNING, title, told);
}
