// Saves that failed, told to the player over the game once per kind in a
// run: a full disk (or a folder that can't be written) otherwise shows only
// in log.txt, which is on the same disk. The old files stay whole: every
// save writes a temporary file and renames it.
#pragma once
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "tr/tr.h"

class save_notices {
 public:
  enum kind : int { settings, nvram, screenshot, kinds };

  // A save of that kind failed (any thread). no_old_file: there was no file
  // before (a first start), so none keeps what it held.
  void failed(kind k, bool no_old_file = false) {
    if (no_old_file) no_old_file_[k].store(true, std::memory_order_relaxed);
    failed_[k].store(true, std::memory_order_relaxed);
  }
  // The text of a failure not told yet, marking it told; false when none
  // is due. Main thread.
  bool take(tr::text& text);

 private:
  std::atomic<bool> failed_[kinds] = {};
  std::atomic<bool> no_old_file_[kinds] = {};
  bool told_[kinds] = {};
};

// The saves that failed as the game ended, each file with the system's
// reason. The end the player chose (the menu's Quit, the window closed)
// tells them in a box before the window closes; the end a quit signal asked
// for writes the same to standard error.
class end_saves {
 public:
  void failed(const std::string& file, const std::string& why) { failed_.emplace_back(file, why); }
  bool empty() const { return failed_.empty(); }
  // The files and reasons, one a line ("<file>: <why>").
  std::string files() const;
  // tr::SAVES_FAILED_AT_END with the files.
  tr::line line() const;
  // Nothing when none failed. by_signal: to standard error; else logged
  // and shown in a warning box titled `title` (hidden: logged only).
  void tell(bool by_signal, const char* title) const;

 private:
  std::vector<std::pair<std::string, std::string>> failed_;
};
