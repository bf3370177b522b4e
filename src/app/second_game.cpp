/*
 * Passes the first game's folders, arguments and options on to the second game, and finishes a
 * pick of its files made from the menu. The pick waits in a shared slot until its done flag is
 * set. A pass of the main loop that finds it done turns it into a message for the row, or into a
 * saved setting and a request to end and restart, and then empties the slot.
 */
#include "app/second_game.h"

#include <cstdlib>

pello::start second_game_start(const start_options& o, const std::string& data_folder, const std::string& roms_folder,
                               const std::string& assets_folder, int argc, char** argv) {
  pello::start s;
  s.data_folder = data_folder;
  s.roms_folder = roms_folder;
  s.assets_folder = assets_folder;
  s.argc = argc;
  s.argv = argv;
  s.scale = o.scale;
  s.picture_shape = o.shape;
  s.fullscreen = o.fullscreen;
  s.show_boot = o.show_boot;
  s.arcade_mode = o.arcade;
  s.volume = o.volume;
  s.music_volume = o.music;
  s.effects_volume = o.effects;
  s.sound = o.sound;
  // The variable counts by being set at all, so ZK2_INTERP=0 turns this on too.
  s.interp = o.interp || std::getenv("ZK2_INTERP");
  return s;
}

void take_second_game_pick(pages_context& c, std::shared_ptr<rom_chooser>& slot, tr::line& message,
                           const pello::start& start, int64_t pass) {
  if (const char* test = std::getenv("ZK2_TEST_ADD_PELLO"); test && pass == 60 && !slot && !start.data_folder.empty()) {
    slot = std::make_shared<rom_chooser>();
    // The added comma ends the last path like the others; "a,,b" gives a and b.
    const std::string all = std::string(test) + ",";
    for (size_t at = 0, comma; (comma = all.find(',', at)) != std::string::npos; at = comma + 1)
      if (comma > at) slot->files.push_back(all.substr(at, comma - at));
    slot->done.store(true, std::memory_order_release);
  }
  // Acquire pairs with the release store, so the files are complete once done reads true.
  if (!slot || !slot->done.load(std::memory_order_acquire)) return;
  if (slot->failed) {
    message = tr::line(tr::G_ADD_NO_PICKER);
  } else if (!slot->files.empty()) {
    message = pello::add_files(start, slot->files);
    if (!message.empty()) {
      c.note("Game > Add Zorvak Pello: " + message.en());
    } else {
      c.note("Game > Add Zorvak Pello: its files copied to " + pello::copy_to(start) + "; the game starts again in it");
      c.settings->game = "pello";
      c.dirty();
      c.save_now();  // the choice survives whatever happens on the way out
      if (c.restart_on_exit) *c.restart_on_exit = true;
      if (c.app_running) *c.app_running = false;
    }
  }
  slot.reset();
  if (c.menu) c.menu->refresh();
}
