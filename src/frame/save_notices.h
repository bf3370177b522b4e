// Saves that failed, told to the player over the game once per kind in a
// run: a full disk (or a folder that can't be written) otherwise shows only
// in log.txt, which is on the same disk. The old files stay whole: every
// save writes a temporary file and renames it.
#pragma once
#include <atomic>

#include "tr/tr.h"

class save_notices {
 public:
  enum kind : int { settings, nvram, screenshot, kinds };

  // A save of that kind failed (any thread).
  void failed(kind k) { failed_[k].store(true, std::memory_order_relaxed); }
  // The text of a failure not told yet, marking it told; false when none
  // is due. Main thread.
  bool take(tr::text& text);

 private:
  std::atomic<bool> failed_[kinds] = {};
  bool told_[kinds] = {};
};
