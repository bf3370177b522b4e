// The first game's side of the second one: the start record handed to the
// second game's front end, and the Game page's Add Zorvak Pello pick taken
// once a pass of the main loop.
#pragma once
#include <memory>
#include <string>

#include "app/command_line.h"
#include "menu/pages_context.h"
#include "pello/pello.h"

pello::start second_game_start(const start_options& o, const std::string& data_folder, const std::string& roms_folder,
                               const std::string& assets_folder, int argc, char** argv);

// Takes a finished pick of the Game page's Add row: the files are added
// (or the message kept for the row); once added, the game setting names the
// second game and the loop ends for the restart. ZK2_TEST_ADD_PELLO makes
// a pick of its comma-separated paths at pass 60.
void take_second_game_pick(pages_context& c, std::shared_ptr<rom_chooser>& slot, tr::line& message,
                           const pello::start& start, int64_t pass);
