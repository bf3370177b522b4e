/*
 * Answers random-fighter requests for a board without them: the name map is empty, apply always
 * fails, and the setters change nothing. Only an empty setting is accepted by set_player.
 */
#include "net/zk2net/fighters.h"

#include "tesk2/tesk2a.h"

namespace zk2net::fighters {

const std::map<std::string, int>& names(const tesk2a&) {
  static const std::map<std::string, int> none;
  return none;
}

bool set_player(tesk2a&, int, const std::string& setting) { return setting.empty(); }
void set_player_place(tesk2a&, int, int) {}
void set_seed(tesk2a&, uint32_t) {}
void set_opponents(tesk2a&, bool) {}
bool apply(tesk2a&) { return false; }
void decode(tesk2a&) {}
void forget(tesk2a&) {}
bool on(const tesk2a& board) { return board.random_fighters_on(); }

}  // namespace zk2net::fighters
