// The per-frame hooks: once a frame they watch the game's screen, select
// cursors and player records in work RAM, and build fighters, switch player
// records over to made fighters, ask the game's loader for their textures,
// steer a select cursor, blank the cast name under a cursor, bring in random
// opponents and tell the video which models belong to which made fighter.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tesk2/random/random_fighters.h"
#include "tesk2/tesk2a.h"

// Runs the random fighters from the game's own state: frame reads the screen number at work-RAM
// offset 0x2B and calls the steps in a fixed order. Steps that build fighters or change the
// fighter number in a player's record (+0x1B0) come first, then the textures, then build_frame,
// which fills the video's model table from those records. from_select, select_human, play_human,
// opponent_slot and texture_side carry what one frame learned to later ones. Sides are 0 and 1,
// and the made fighters chosen for them live in slots 11 and 12.
bool random_log_on();

namespace {

constexpr uint32_t wram = 0x500000;
constexpr uint32_t attract_table[2] = {0x201F454, 0x201F258};
constexpr uint32_t attract_count[2] = {20, 16};
// The fighter number expected at byte 12 of each 16-byte scene entry. Side 1 has 16 scenes, so its
// last four places are unused.
const uint8_t attract_expected[2][20] = {{8, 4, 4, 8, 8, 4, 4, 8, 8, 4, 4, 8, 8, 7, 7, 8, 8, 3, 3, 3},
                                         {8, 8, 1, 1, 6, 6, 6, 2, 2, 2, 5, 5, 5, 10, 10, 10}};

struct work_view {
  const std::vector<uint8_t>& w;
  uint8_t byte(uint32_t a) const { return a >= wram && a - wram < w.size() ? w[a - wram] : 0; }
  uint32_t word(uint32_t a) const {
    // The sum is taken in 64 bits so that an address near the top of the range cannot wrap past
    // the check.
    if (a < wram || uint64_t(a - wram) + 4 > w.size()) return 0;
    uint32_t v;
    std::memcpy(&v, w.data() + (a - wram), 4);
    return v;
  }
  // The work-RAM offset of a record of `bytes` at the pointer, or -1.
  int record(uint32_t pointer, uint32_t bytes) const {
    // The whole record has to fit, which lets callers index up to `bytes` past the returned offset
    // without further checks.
    const uint32_t p = word(pointer);
    if (p < wram || uint64_t(p - wram) + bytes > w.size()) return -1;
    return int(p - wram);
  }
};

// Bits 31 and 3 must both be set.
bool locked(uint32_t f) { return (f & 0x80000008u) == 0x80000008u; }
// Bit 1 on top of the locked bits: 0x80000008 is locked only, 0x8000000A is locked and confirmed.
bool confirmed(uint32_t f) { return (f & 0x8000000Au) == 0x8000000Au; }

}  // namespace

int random_fighters::player_record(int side) const {
  // Asking for 0x800 bytes covers the highest field used here, the word at +0x768.
  return work_view{board->work_ram}.record(0x500804 + 4 * uint32_t(side), 0x800);
}

int random_fighters::select_object(int side) const {
  return work_view{board->work_ram}.record(0x50083C + 4 * uint32_t(side), 8);
}

int random_fighters::select_slot(int fighter) const {
  const uint32_t table = live32(0x32140);
  // Only these two table addresses are accepted; with another pointer there is no known cursor
  // order and the answer is -1.
  if ((table != 0x1FFF00 && table != 0x33E4C) || uint64_t(table) + 10 > program->size()) return -1;
  for (int i = 0; i < 10; ++i)
    if ((*program)[table + uint32_t(i)] == fighter) return i;
  return -1;
}

namespace {

// A side's cursor record when it is there and names that side.
int cursor_of(const random_fighters& r, int side) {
  const int o = r.select_object(side);
  // Byte 4 of the record holds the side it belongs to; a mismatch counts as no cursor.
  if (o < 0 || r.board->work_ram[size_t(o) + 4] != side) return -1;
  return o;
}

}  // namespace

// The plan is fixed by seed_for, so a side in mode 2 gets the same plan number for as long as its
// place stays the same.
void random_fighters::build_random(int side, int slot) { build(slot, make_plan(seed_for(side)), side); }

bool random_fighters::select_hidden() const {
  const auto& w = board->work_ram;
  if (!active || (mode[0] == 0 && mode[1] == 0) || w.size() < 0x900 || w[0x2B] != 7) return false;
  auto locked_side = [&](int s) {
    const int o = cursor_of(*this, s);
    return o >= 0 && locked(work_view{w}.word(wram + uint32_t(o)));
  };
  const bool l0 = locked_side(0), l1 = locked_side(1);
  if (!l0 && !l1) return false;
  // With one side locked the answer is whether that side has a made fighter. With both locked it
  // is true only if both have one.
  if (l0 && (mode[0] == 0 || !l1)) return mode[0] != 0;
  return mode[1] != 0;
}

void random_fighters::select_cover() {
  // The cover is left out while select_hidden holds.
  if (!active || select_hidden() || board->work_ram.size() < 0x900 || board->work_ram[0x2B] != 7) return;
  const work_view v{board->work_ram};
  for (int s = 0; s < 2; ++s) {
    const int o = cursor_of(*this, s);
    if (mode[s] == 0 || o < 0 || !locked(v.word(wram + uint32_t(o)))) continue;
    const int c0 = s == 0 ? 8 : 41, c1 = s == 0 ? 20 : 53;
    // The 13 by 3 strip is blanked only if each of its cells has 0xB0 in the high byte; one other
    // cell leaves the whole strip alone.
    bool plain = true;
    for (int r = 30; r <= 32 && plain; ++r)
      for (int c = c0; c <= c1 && plain; ++c) plain = (board->tile_ram[size_t(64 * r + c)] >> 8) == 0xB0;
    if (!plain) continue;
    // Cells that are blank already are not written, so a covered strip costs no tile writes on
    // later frames.
    for (int r = 30; r <= 32; ++r)
      for (int c = c0; c <= c1; ++c)
        if (board->tile_ram[size_t(64 * r + c)] != 0xB000) board->write_tile_cell(uint32_t(64 * r + c), 0xB000);
  }
}

void random_fighters::select_inputs(uint8_t& p1, uint8_t& p2) {
  const auto& w = board->work_ram;
  if (!active || (mode[0] == 0 && mode[1] == 0) || w.size() < 0x900 || w[0x2B] != 7) return;
  // Frames since the select screen was entered; the timing of the presses below is counted from
  // here.
  const uint32_t d = uint32_t(board->frame_count) - select_start;
  const bool hidden = select_hidden();
  // Numbers the made sides in order, so a lone made side is number 0 whichever side it is.
  int counted = 0;
  for (int s = 0; s < 2; ++s) {
    if (mode[s] == 0) continue;
    // Inputs are active low. The player's own byte is replaced by 0xFF, nothing pressed, before
    // any press is added.
    uint8_t& in = s == 0 ? p1 : p2;
    in = 0xFF;
    const int number = counted++;
    const int o = cursor_of(*this, s);
    if (o < 0 || !confirmed(work_view{w}.word(wram + uint32_t(o)))) continue;
    const int spot = w[size_t(o) + 6];
    // The cursor is steered to the fighter whose head the made one wears; -1 means there is no
    // place to go.
    const int target = hidden ? -1 : select_slot(slot_heads[11 + s]);
    if (hidden || target < 0 || spot == target) {
      // In each 40 frames number 0 presses on frames 10 to 15 and number 1 on 30 to 35, so the two
      // sides do not press together.
      const uint32_t t = d % 40;
      // Held for 3 frames in 8, so that each step is a fresh press. From spot 2 to target 5 bit 6
      // is pulled low, from 5 to 2 bit 7.
      if (number == 0 ? (t >= 10 && t <= 15) : (t >= 30 && t <= 35)) in = 0xFE;
    } else if (d % 8 <= 2) {
      in = spot < target ? 0xBF : 0x7F;
    }
  }
}

// Per side on the select screen: builds a made fighter once it is chosen and
// writes it into the player's record as it locks; on the screen after, puts
// the chosen one back for a human player.
void random_fighters::enter_made_fighters(uint8_t screen) {
  auto& w = board->work_ram;
  const work_view v{w};
  // Filled on the select screen only; on other screens both stay 0.
  uint32_t flags[2] = {0, 0};
  for (int s = 0; s < 2; ++s) {
    const uint8_t slot = uint8_t(11 + s);
    if (screen == 7) {
      const int o = cursor_of(*this, s);
      flags[s] = o >= 0 ? v.word(wram + uint32_t(o)) : 0;
      // Kept after the select screen ends, because screen 8 and build_opponents still need to know
      // which side was human.
      select_human[s] = (flags[s] & 8) != 0;
      if (mode[s] == 0) {
        select_built[s] = false;
        continue;
      }
      // Builds once, on the first confirmed frame. The next line follows the flag, so letting go
      // of the choice and confirming again builds another fighter.
      if (confirmed(flags[s]) && !select_built[s]) build_random(s, slot);
      select_built[s] = confirmed(flags[s]);
    } else {
      select_built[s] = false;
      if (mode[s] == 0) continue;
    }
    const int rec = player_record(s);
    if (rec < 0) continue;
    const uint32_t f = flags[s];
    // An empty name means nothing has been built in the slot. Since the fighter number is set to
    // the slot just below, the block runs once per lock and not on each frame.
    if (screen == 7 && locked(f) && !(f & 2) && !slot_names[slot].empty() && w[size_t(rec) + 0x1B0] != slot &&
        !select_hidden()) {
      const uint32_t t = live32(0x200620C + 4 * uint32_t(slot));
      w[size_t(rec) + 0x1B1] = w[size_t(rec) + 0x1B0] = slot;
      const uint32_t look = live32(t + 8);
      for (uint32_t i = 0; i < 64; ++i) w[size_t(rec) + 0x1B4 + i] = live8(look + i);
      const uint32_t set = live32(t + 0x30);
      std::memcpy(w.data() + rec + 0x640, &set, 4);
      const uint32_t side_byte = w[size_t(rec) + 4];
      // The four words are in place before the word at 0x550000 is set to 1, so the request is
      // complete by then. A side byte of 2 or more would land outside the two 16-byte places and
      // is not written.
      const uint32_t request[4] = {3, set, side_byte, w[size_t(rec) + 0x1B4]};
      if (side_byte < 2) std::memcpy(w.data() + 0x502C0 + 16 * side_byte, request, 16);
      const uint32_t one = 1;
      std::memcpy(w.data() + 0x50000, &one, 4);
    } else if (screen == 8 && from_select && select_human[s]) {
      // The record is set back on each frame of screen 8, whatever number it held.
      w[size_t(rec) + 0x1B1] = w[size_t(rec) + 0x1B0] = slot;
      texture_set_now(slot, s);
    }
  }
}

// On the select screen a locked made fighter stays hidden until its
// textures are in (and a few frames more).
void random_fighters::hide_unready(uint8_t screen, uint64_t now) {
  auto& w = board->work_ram;
  const work_view v{w};
  // Both stay false off the select screen, so leaving it turns the skipping off again.
  bool hide[2] = {false, false};
  if (screen == 7) {
    select_cover();
    if (!select_hidden())
      for (int s = 0; s < 2; ++s) {
        const int o = cursor_of(*this, s), rec = player_record(s);
        if (mode[s] == 0 || o < 0 || rec < 0) continue;
        const uint32_t f = v.word(wram + uint32_t(o));
        if (!locked(f)) continue;
        const int slot = 11 + s;
        const texture_record& t = texture_side[s];
        // Pushed ahead for as long as something is missing. If frame 100 is the last unready one,
        // the side stays hidden through frame 106 and shows on 107.
        if ((f & 2) || w[size_t(rec) + 0x1B0] != slot || !t.applied || t.deferred) hide_until[s] = int64_t(now) + 6;
        // With head 9 two words of the record are held at fixed values, written only where they
        // differ.
        if (slot_heads[slot] == 9 && w[size_t(rec) + 0x1B0] == slot) {
          const uint32_t look = live32(live32(live32(0x200620C + 4 * uint32_t(slot))) + 8);
          if (v.word(wram + uint32_t(rec) + 0x48) != look) std::memcpy(w.data() + rec + 0x48, &look, 4);
          if (v.word(wram + uint32_t(rec) + 0x768) != 0) std::memset(w.data() + rec + 0x768, 0, 4);
        }
        hide[s] = hide_until[s] >= int64_t(now);
      }
  }
  tesk2_video& video = *board->video3d;
  if (uint8_t(hide[0]) != video.skip_neg_x || uint8_t(hide[1]) != video.skip_pos_x) {
    // Rendering has to finish before the skip flags change. Testing for a change first spares the
    // wait on ordinary frames.
    board->render_wait();
    video.skip_neg_x = hide[0];
    video.skip_pos_x = hide[1];
  }
}

// Computer opponents become made fighters before the fight; a side a human
// plays (or leaving the fight) gives its slot back.
void random_fighters::build_opponents(uint8_t screen) {
  auto& w = board->work_ram;
  for (int s = 0; s < 2; ++s) {
    // Who is human depends on the screen: the select flags on 7, either source on 8 depending on
    // whether the select screen came before, and the fight's own player byte on 9.
    const bool player = screen == 7   ? select_human[s]
                        : screen == 8 ? (from_select ? select_human[s] : play_human[s])
                        : screen == 9 ? play_human[s]
                                      : false;
    const int rec = player_record(s);
    if (rec < 0 || !opponents || player) {
      // On screens 7 to 9 a slot is kept through a frame without a usable record and returned only
      // when a human takes the side; on other screens it is returned at once.
      const bool early = screen >= 7 && screen <= 9;
      if (opponent_slot[s] != -1 && (!early || player)) {
        own(opponent_slot[s]);
        opponent_slot[s] = -1;
      }
    } else if (screen == 8 || (screen == 9 && w[0x31] == 0)) {
      const int q = w[size_t(rec) + 0x1B0];
      // Nothing to do while the side still shows the fighter built for it.
      if (q > 25 || opponent_slot[s] == q) continue;
      // A new opponent number gives the old slot back before another is built.
      if (opponent_slot[s] != -1) own(opponent_slot[s]);
      opponent_slot[s] = -1;
      const int other = player_record(1 - s);
      // Slots come in two runs of 13, so % 13 gives the fighter behind either one: 3 and 16 are
      // both fighter 3.
      const int other_fighter = other >= 0 && w[size_t(other) + 0x1B0] <= 25 ? w[size_t(other) + 0x1B0] % 13 : -1;
      // An opponent is left as it is when it is the same fighter as the other side's, or not one
      // of fighters 0 to 10.
      if (q % 13 <= 10 && q % 13 != other_fighter) {
        build(q, make_plan(random_named()), s);
        opponent_slot[s] = q;
      }
    }
  }
}

// A side's header rewrites are on while its player shows the fighter built
// for it; its textures are written once the game is not loading that side.
void random_fighters::apply_side_textures() {
  auto& w = board->work_ram;
  bool on[2] = {false, false};
  for (int r = 0; r < 2; ++r) {
    const int rec = player_record(r);
    if (rec < 0) continue;
    // The record names its side in byte 4, which need not equal its index r.
    const int side = w[size_t(rec) + 4];
    if (side < 2 && texture_side[side].slot >= 0 && w[size_t(rec) + 0x1B0] == texture_side[side].slot) on[side] = true;
  }
  // Both sides are set on each frame, so a side that stops showing its fighter loses its rewrites
  // too.
  set_rewrites(0, on[0]);
  set_rewrites(1, on[1]);
  static const uint32_t busy[2][4] = {{0x5018A, 0x5018B, 0x5024A, 0x5024B}, {0x501AA, 0x501AB, 0x5026A, 0x5026B}};
  for (int s = 0; s < 2; ++s) {
    texture_record& t = texture_side[s];
    if (t.cells.empty()) continue;
    if (!t.words_on) {
      // Forgetting the earlier write makes the sheet go out again when the rewrites come back.
      t.applied = false;
      continue;
    }
    bool loading = false;
    // Any nonzero byte among a side's four counts as loading. That marks the sheet deferred, so it
    // is written again afterwards even if it had been applied before.
    for (uint32_t a : busy[s]) loading = loading || w[a] != 0;
    if (loading)
      t.deferred = true;
    else if (!t.applied || t.deferred)
      apply_textures(s);
  }
}

void random_fighters::frame() {
  auto& w = board->work_ram;
  if (w.size() < 0x900) return;
  const work_view v{w};
  const uint8_t screen = w[0x2B];
  const uint64_t now = board->frame_count;
  // Moves on only until from_select is set further down, so it stays at the first frame of the
  // select screen. Setting from_select earlier would lose that frame.
  if (screen == 7 && !from_select) select_start = uint32_t(now);

  // hide_unready looks at the record this call may just have changed, so the order matters.
  enter_made_fighters(screen);
  hide_unready(screen, now);

  // Bit 0 stands for side 0 and bit 1 for side 1.
  uint8_t select = 0;
  if (screen == 7)
    for (int s = 0; s < 2; ++s) {
      const int o = cursor_of(*this, s);
      if (!slot_names[11 + s].empty() && o >= 0 && locked(v.word(wram + uint32_t(o)))) select |= uint8_t(1 << s);
    }
  board->set_random_select(select);

  if (screen == 3) attract_frame();
  if (screen == 7) from_select = true;
  if (screen == 9) {
    from_select = false;
    // 0 means side 0 is human, 1 side 1 and 2 both; with another value neither is.
    const uint8_t p = w[0x4C];
    play_human[0] = p == 0 || p == 2;
    play_human[1] = p == 1 || p == 2;
  }

  // Opponents are built first, so that textures and the model table follow this frame's slots.
  build_opponents(screen);
  apply_side_textures();
  build_frame(screen);

  std::string shown[2];
  if (screen == 9 || screen == 3)
    for (int s = 0; s < 2; ++s) {
      const int rec = player_record(s);
      if (rec >= 0 && w[size_t(rec) + 0x1B0] <= 25) shown[s] = slot_names[w[size_t(rec) + 0x1B0]];
    }
  board->set_random_names(shown[0], shown[1]);
}

// ---------------------------------------------------------------- the attract demo

namespace {

// A side's attract table as the game shipped it (the bytes random fighters
// changed read as they were).
bool attract_known(const random_fighters& r, int side) {
  // Reading the kept bytes lets the check still pass after attract_scenes has changed the table
  // itself.
  const uint32_t t = attract_table[side], n = attract_count[side];
  auto shipped = [&](uint32_t a) {
    const auto kept = r.rewrites.find(a);
    return kept != r.rewrites.end() ? kept->second : r.live8(a);
  };
  for (uint32_t i = 0; i < n; ++i)
    if (shipped(t + 16 * i + 12) != attract_expected[side][i]) return false;
  // The entry after the last scene must have zeros at bytes 10 and 11, or the table is taken as a
  // different one.
  return shipped(t + 16 * n + 10) == 0 && shipped(t + 16 * n + 11) == 0;
}

}  // namespace

void random_fighters::attract_frame() {
  auto& w = board->work_ram;
  const work_view v{w};
  for (int s = 0; s < 2; ++s) {
    if (mode[s] == 0 && !opponents) continue;
    const int rec = v.record(0x500804 + 4 * uint32_t(s), 0x200);
    if (rec < 0) continue;
    const uint8_t slot = w[size_t(rec) + 0x1B0];
    // Skips 11, 12, 24 and 25 as well, so a side already moved to slot 11 + s is not rebuilt on
    // each frame.
    if (slot > 25 || slot % 13 > 10) continue;
    build_random(s, 11 + s);
    w[size_t(rec) + 0x1B1] = w[size_t(rec) + 0x1B0] = uint8_t(11 + s);
  }
  for (int s = 0; s < 2; ++s) {
    const uint32_t a = v.word(0x5001C8 + 4 * uint32_t(s));
    if (a == attract_seen[s]) continue;
    attract_seen[s] = a;
    const uint32_t table = attract_table[s];
    if (mode[s] != 0 || !opponents || a < table + 16) continue;
    const uint32_t e = a - table;
    // The pointer stands one entry past the current scene: 0x201F474 is 0x20 into side 0's table,
    // which gives 2 - 1 = scene 1.
    const uint32_t i = e / 16 - 1;
    if (e % 16 != 0 || i >= attract_count[s]) continue;
    // A run of scenes with one fighter keeps the same made one. On side 0, scene 1 (8 to 4) builds
    // and scene 2 (4 to 4) does not.
    if (i != 0 && attract_expected[s][i] == attract_expected[s][i - 1]) continue;
    const int rec = v.record(0x500804 + 4 * uint32_t(s), 0x200);
    if (rec < 0 || w[size_t(rec) + 0x1B0] != 11 + s) continue;
    build(11 + s, make_plan(random_named()), s);
    const uint32_t demo = 0x13F08;
    std::memcpy(w.data() + rec + 12, &demo, 4);
  }
}

void random_fighters::attract_scenes() {
  for (int s = 0; s < 2; ++s) {
    // An unfamiliar table is left untouched.
    if (!attract_known(*this, s)) continue;
    for (uint32_t i = 0; i < attract_count[s]; ++i) {
      // With random fighters off for the side this is the expected number, so the same loop also
      // puts the table back.
      const uint8_t want = mode[s] != 0 || opponents ? uint8_t(11 + s) : attract_expected[s][i];
      const uint32_t a = attract_table[s] + 16 * i + 12;
      if (live8(a) != want) poke8(a, want);
    }
  }
}

// ---------------------------------------------------------------- the video's model table

const std::map<uint32_t, uint8_t>& random_fighters::groups(int slot) {
  std::map<uint32_t, uint8_t>& g = slot_groups[slot];
  // A slot without a name has no made fighter, so its groups are worked out with all 16 parts
  // taken from the slot itself and then kept.
  if (g.empty() && slot_names[slot].empty()) {
    int32_t parts[16];
    for (int32_t& p : parts) p = slot;
    groups_of(parts, slot, slot, g);
  }
  return g;
}

void random_fighters::build_frame(int screen) {
  const auto& w = board->work_ram;
  const int64_t now = int64_t(board->frame_count);
  // Read before fight_frame changes below; it marks the frame on which a fight begins.
  const bool fresh = fight_frame == -1;
  if (screen != 7) {
    // Moves on while byte 0x31 is 2 or 3 and then stands still, so the start computed from it
    // stays fixed. If 500 is the last such frame, it is 503.
    if (screen == 9 && (w[0x31] == 2 || w[0x31] == 3)) fight_frame = now;
    if (screen != 9 || w[0x31] >= 8) fight_frame = -1;
  } else {
    // Forgetting the names makes both fighters count as changed in the next fight.
    shown_names[0].clear();
    shown_names[1].clear();
    fight_frame = -1;
  }
  int slot[2] = {-1, -1};
  int64_t from[2] = {-1, -1};
  auto record_slot = [&](int s) {
    const int rec = player_record(s);
    return rec >= 0 && w[size_t(rec) + 0x1B0] <= 25 ? int(w[size_t(rec) + 0x1B0]) : -1;
  };
  if (fight_frame != -1) {
    for (int s = 0; s < 2; ++s) {
      slot[s] = record_slot(s);
      if (slot[s] < 0) continue;
      if (fresh) {
        const std::string& name = slot_names[slot[s]];
        // Only a named fighter that differs from the one shown before gets a start frame; the same
        // one again keeps -1.
        name_changed[s] = !name.empty() && name != shown_names[s];
        shown_names[s] = name;
      }
      if (name_changed[s]) from[s] = fight_frame + 3;
    }
  } else if (screen == 3 || screen == 7 || screen == 8 || screen == 9) {
    for (int s = 0; s < 2; ++s) slot[s] = record_slot(s);
  }
  // -1 means no colours of its own: a slot without a name, or with head 8 or 9. Head 3 adds 1000
  // to the id.
  int32_t id[2] = {-1, -1};
  for (int s = 0; s < 2; ++s)
    if (slot[s] >= 0 && !slot_names[slot[s]].empty() && slot_heads[slot[s]] != 8 && slot_heads[slot[s]] != 9)
      id[s] = colour_ids[slot[s]] + (slot_heads[slot[s]] == 3 ? 1000 : 0);

  tesk2_video& video = *board->video3d;
  const uint8_t by_x = screen == 7;
  if (video.side_by_x != by_x) {
    board->render_wait();
    video.side_by_x = by_x;
  }
  if (from[0] == -1 && from[1] == -1 && id[0] == -1 && id[1] == -1) {
    build_stop();
    return;
  }
  // The table is rebuilt only when a slot, start frame or colour id differs, which avoids waiting
  // for the renderer on each frame.
  bool same = true;
  for (int s = 0; s < 2; ++s)
    same = same && slot[s] == built_slot[s] && from[s] == built_from[s] && id[s] == video.player_colour[s];
  if (same) return;
  // The renderer must be idle before its table is cleared and refilled.
  board->render_wait();
  video.part_table = {};
  for (int j = 0; j < 2; ++j) {
    built_slot[j] = slot[j];
    built_from[j] = video.tint_start[j] = from[j];
    video.player_colour[j] = int16_t(id[j]);
    if (slot[j] < 0) continue;
    for (const auto& [n, kind] : groups(slot[j])) {
      const uint32_t m = live32(0x20E000C + 16 * n);
      if (m == 0) continue;
      part_entry& e = video.part_table[m];
      e.key = m;
      // Both sides may use one model, so the bits are added: 1 for side 0, 2 for side 1, 3 for
      // both, with the class kept per side.
      e.kind = uint8_t(e.kind | (1 << j));
      e.cls[j] = kind;
      e.count = live16(0x20E0010 + 16 * n);
    }
  }
  if (random_log_on())
    std::fprintf(stderr, "BUILD frame %llu: sides %d %d from %lld %lld, %zu models\n",
                 (unsigned long long)board->frame_count, slot[0], slot[1], (long long)from[0], (long long)from[1],
                 video.part_table.size());
}
