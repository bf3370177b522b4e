// The board's random-fighter operations: the players' choices, applying
// them to the running game, the frame loop's and save states' entry points,
// and the few board writes random fighters make (texture region words, tile
// cells, the select byte, the made fighters' names).
#include <cstdio>

#include "tesk2/random/decoder.h"
#include "tesk2/random/random_fighters.h"
#include "tesk2/tesk2a.h"

// Creates the object on first use and takes the snapshot whenever state is 1, so a caller gets the
// reference after that step.
random_fighters& tesk2a::randoms() {
  if (!random_) random_.reset(new random_fighters(*this));
  if (random_->state == 1) random_->snapshot();
  return *random_;
}

bool tesk2a::random_fighters_on() const { return random_ && random_->active; }

const std::map<std::string, uint32_t>& tesk2a::random_fighter_names() { return randoms().names_table(); }

bool tesk2a::set_random_player(int side, const std::string& text) {
  if (side < 0 || side > 1) return false;
  random_fighters& r = randoms();
  // Spaces are dropped and a to z raised, so "a b" looks up "AB". An empty key switches the side
  // off and "*" asks for a random pick. An unknown name returns false and leaves the earlier
  // choice as it was.
  std::string key;
  for (char c : text)
    if (c != ' ') key.push_back(c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
  if (key.empty() || key == "*") {
    r.mode[side] = key.empty() ? 0 : 1;
    r.place[side] = 0;
    return true;
  }
  const auto& names = r.names_table();
  const auto found = names.find(key);
  if (found == names.end()) return false;
  r.mode[side] = 2;
  r.place[side] = int32_t(found->second);
  return true;
}

bool tesk2a::set_random_player_place(int side, unsigned place) {
  if (side < 0 || side > 1) return false;
  random_fighters& r = randoms();
  // Places count from 1, so 0 is refused and the table's size is the last one accepted.
  if (place == 0 || place > r.names_table().size()) return false;
  r.mode[side] = 2;
  r.place[side] = int32_t(place);
  return true;
}

void tesk2a::set_random_opponents(bool on) { randoms().opponents = on; }

void tesk2a::set_random_seed(uint32_t seed) {
  random_fighters& r = randoms();
  r.seeded = true;
  // mix() is kept from being given 0: seed 0 sets the plan state to 1, and seed 0x5BD1E995, whose
  // XOR is 0, sets the colour state to 1. The XOR feeds the two states different inputs from one
  // seed.
  r.plan_state = seed == 0 ? 1 : random_fighters::mix(seed);
  r.colour_state = seed == 0x5BD1E995u ? 1 : random_fighters::mix(seed ^ 0x5BD1E995u);
}

bool tesk2a::apply_random_fighters() {
  render_wait();
  random_fighters& r = randoms();
  const bool wanted = r.mode[0] != 0 || r.mode[1] != 0 || r.opponents;
  r.active = wanted && r.available;
  if (!r.active) {
    r.off();
    // False means fighters were wanted but are not available; wanting none counts as success.
    return !wanted;
  }
  r.names_table();
  if (!r.base_built) {
    r.off();
    r.base_layer();
  }
  // own() clears the names of both slots of a mirrored pair, so once slot 11 is given back, slot
  // 24 is passed over here.
  for (int s = 0; s < 26; ++s)
    if (!r.slot_names[s].empty()) r.own(s);
  for (int s = 0; s < 2; ++s) {
    r.select_built[s] = r.select_human[s] = r.play_human[s] = false;
    r.opponent_slot[s] = -1;
    r.attract_seen[s] = 0;
  }
  r.select_start = 0;
  r.from_select = false;
  // Mode 2 uses the chosen place and any other mode a random one. Mode 0 gets here when opponents
  // are on.
  auto place = [&](int side) { return r.mode[side] == 2 ? uint32_t(r.place[side]) : r.random_named(); };
  if (r.mode[0] != 0 || r.opponents) r.build(11, r.make_plan(place(0)), 0);
  if (r.mode[1] != 0 || r.opponents) r.build(12, r.make_plan(place(1)), 1);
  r.attract_scenes();
  r.decode_all();
  return true;
}

void tesk2a::random_fighters_decode() {
  if (random_ && random_->active) random_->decode_all();
}

void tesk2a::random_fighters_forget() {
  if (!random_) return;
  render_wait();
  random_->forget();
}

void tesk2a::random_frame() {
  if (random_ && random_->active) random_->frame();
}

void tesk2a::random_select_inputs() {
  if (random_ && random_->active) random_->select_inputs(player_in[0], player_in[1]);
}

bool tesk2a::random_select_hidden() const { return random_ && random_->select_hidden(); }

// Goes through randoms(), so saving creates the object if no random fighter has been asked for
// yet.
void tesk2a::random_state(t2::StateWriter& w) { randoms().save(w); }

void tesk2a::random_state(t2::StateReader& r) { randoms().load(r); }

bool tesk2a::random_section_usable(const random_fighters::section_image& s) { return randoms().section_fits(s); }

void tesk2a::random_section_loaded(const random_fighters::section_image* s) {
  if (s) {
    randoms().load_section(*s);
  } else if (random_ && random_->active) {
    // The state was saved without random fighters: the game as shipped.
    render_wait();
    random_->off();
    random_->active = false;
  }
}

std::string tesk2a::random_fighter_name(int side) const {
  if (side < 0 || side > 1 || !random_) return "";
  // The name is copied out while the lock is held, so set_random_names() cannot change it halfway
  // through the copy.
  std::lock_guard<std::mutex> lock(pic->hud_mutex);
  return pic->random_names[side];
}

void tesk2a::set_random_names(const std::string& first, const std::string& second) {
  std::lock_guard<std::mutex> lock(pic->hud_mutex);
  pic->random_names[0] = first;
  pic->random_names[1] = second;
}

void tesk2a::set_random_select(uint8_t bits) {
  // Tested before render_wait(), so repeating the same bits costs no wait.
  if (pic->tile.text_hide == bits) return;
  render_wait();
  pic->tile.text_hide = bits;
  pic->tile.all_changed = 1;
}

void tesk2a::texture_rom_write(uint32_t word, uint16_t value) {
  auto& t = set.regions[4];
  // Worked out in 64 bits: word 0x80000000 doubled in 32 bits would wrap to 0 and pass the test. A
  // word past the end is dropped silently.
  if (uint64_t(word) * 2 + 2 > t.size()) return;
  render_wait();
  t[size_t(word) * 2] = uint8_t(value);
  t[size_t(word) * 2 + 1] = uint8_t(value >> 8);
  video3d->texture_rom_written(word, value);
}

void tesk2a::write_tile_cell(uint32_t index, uint16_t value) {
  render_wait();
  tile_write(index, value, 0xFFFF);
}
