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

inline const uint8_t title[16] = {'Z', 'O', 'R', 'V', 'A', 'K', '2', ' ', 'O', 'N', 'L', 'I', 'N', 'E', 0, 7};
inline const char* title_hex = "5a 4f 52 56 41 4b 32 20 4f 4e 4c 49 4e 45 00 07";

// zk2.zip and zk2.set in `folder`; `titled`: the description names the title.
inline bool write_set(const std::string& folder, std::string& error, bool titled = true,
                      const synthset::options& o = {}) {
  ::mkdir(folder.c_str(), 0755);
  synthset::files f = synthset::make(o);
  if (titled) {  // a top-level key: before the first table
    const size_t table = f.description.find("\n[");
    f.description.insert(table == std::string::npos ? f.description.size() : table + 1,
                         "settings_title = " + std::string(title_hex) + "\n");
  }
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
  board_test::put_settings_block(b->backup_ram, title);
  return b;
}

}  // namespace match_board
