#include "frame/save_notices.h"

bool save_notices::take(tr::text& text) {
  static const tr::text texts[kinds] = {tr::SAVE_FAILED_SETTINGS, tr::SAVE_FAILED_NVRAM, tr::SAVE_FAILED_SHOT};
  for (int k = 0; k < kinds; ++k)
    if (!told_[k] && failed_[k].load(std::memory_order_relaxed)) {
      told_[k] = true;
      text = texts[k];
      return true;
    }
  return false;
}
