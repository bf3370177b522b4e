// What online play asks of the board's random fighters: the made fighters'
// names and putting the players' fighters on the board. The first board has
// no random fighters yet: no name is known, no fighter can be applied, and
// a match that wants one cannot begin.
#pragma once
#include <cstdint>
#include <map>
#include <string>

class tesk2a;

namespace zk2net::fighters {

// Made fighters' names (upper case) to their numbers, 1 and up.
const std::map<std::string, int>& names(const tesk2a& board);
// "" no random fighter, "*" a random one, else a seed; false when no made
// fighter has that name.
bool set_player(tesk2a& board, int player, const std::string& setting);
void set_player_place(tesk2a& board, int player, int number);
void set_seed(tesk2a& board, uint32_t seed);
void set_opponents(tesk2a& board, bool on);
// False when the fighters can't be applied.
bool apply(tesk2a& board);
void decode(tesk2a& board);
// Drops the previous match's fighters.
void forget(tesk2a& board);
bool on(const tesk2a& board);

}  // namespace zk2net::fighters
