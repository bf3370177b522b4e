// The first board on the made-up set, as an online match needs it: the set's
// description names the settings block's title, and the backup RAM holds a
// valid settings block (as a board that has played keeps in its NVRAM).
#pragma once
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/files.h"
#include "synthset/synthset.h"
#include "tesk2/romset.h"
#include "tesk2/board/settings_block.h"
#include "tesk2/tesk2a.h"

namespace match_board {

// zk2.zip and zk2.set in `folder`; `titled`: the description names the
// title (as the made-up set's does), else its line is left out.
inline bool write_set(const std::string& folder, std::string& error, bool titled = true,
                      const synthset::options& o = {}) {
  ::mkdir(folder.c_str(), 0755);
  synthset::files f = synthset::make(o);
  const size_t line = f.description.find("\nsettings_title =");
  if (line == std::string::npos) {
    error = "the made-up set's description names no settings block title";
    return false;
  }
  if (!titled) f.description.erase(line + 1, f.description.find('\n', line + 1) - line);
  if (!write_file_atomic(folder + "/zk2.zip", f.zip.data(), f.zip.size()) ||
      !write_file_atomic(folder + "/zk2.set", f.description.data(), f.description.size())) {
    error = "couldn't write the set into " + folder;
    return false;
  }
  return true;
}

// A powered-on board from the set in `folder`, with the settings block in its
// backup RAM; null (and `error`) when the set doesn't load.
inline std::unique_ptr<tesk2a> make_board(const std::string& folder, bool native, std::string& error) {
  romset::result set = romset::load(folder + "/zk2.zip");
  if (!set.complete) {
    error = set.message;
    return nullptr;
  }
  auto b = std::make_unique<tesk2a>(std::move(set), native);
  b->power_on();
  board_test::put_settings_block(b->backup_ram, synthset::settings_title().data());
  return b;
}

}  // namespace match_board
