// Random fighters: new fighters made from the cast's parts. The object never
// runs code of its own inside the game: it rewrites the game's fighter
// tables, a few instruction words and a free area of the program image, and
// 16-bit words of the texture region, between frames. Every byte it changes
// keeps its first replaced value, so that switching off puts the game back
// exactly.
//
// Game tables are read through copies taken when the program was recognised
// (`snapshot`), never through the live images, so the object always sees
// them as the game shipped them. Made fighters play in slots 11 and 12 (the
// two fighters the game never fields), mirrored into 24 and 25.
//
// Everything runs on the thread that runs the board's frames; whatever
// changes what a picture reads first waits for an asynchronous picture.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tesk2/state.h"

class tesk2a;
class tex_decoder;

class random_fighters {
 public:
  // One step of a worn list: its address, the operation (1 to 5) and the
  // model it belongs to (0 to 15 for operations 4 and 5, else -1).
  struct worn_op {
    uint32_t address = 0;
    uint32_t op = 0;
    int32_t model = -1;
  };
  // A row of the names table.
  struct name_entry {
    std::string name;
    int32_t donors[3] = {-1, -1, -1};
    int32_t head = -1;
    int32_t voice = -1;
    std::string head_text;
  };
  struct key_donor {
    uint16_t key = 0;
    int32_t donor = 0;  // index into `donors`
  };
  // One made fighter.
  struct plan {
    int32_t donors[3] = {0, 0, 0};
    int32_t torso = 0;
    int32_t arms[2] = {0, 0};
    int32_t hands = 0;
    int32_t legs[3] = {0, 0, 0};
    int32_t head = 0;
    int32_t voice = 0;
    bool head_second = false;
    std::map<uint8_t, int32_t> categories;
    int32_t group_donor[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<key_donor> keys;
    std::string name;
    int32_t number = 0;
    int32_t share = 0;
    bool head_is_torso = false;
  };
  // What `build` last made in slot 11 or 12: the plan number and colour state.
  struct made_pair {
    int32_t number = 0;
    uint32_t colour = 0;
  };
  struct move {
    uint16_t key = 0;
    uint32_t value = 0;
  };
  // A cell of a side's texture sheet: whose texels it holds and how far
  // they were moved.
  struct cell {
    int32_t fighter = -1, dx = 0, dy = 0;
    bool operator==(const cell& o) const { return fighter == o.fighter && dx == o.dx && dy == o.dy; }
  };
  // Per side: the texture plan of the fighter last built for it.
  struct texture_record {
    int32_t slot = -1;
    std::vector<cell> cells;             // 24 x 32, row-major, or empty
    bool applied = false;                // the foreign texels are in texture RAM
    bool deferred = false;               // the game's loader was busy when they were due
    std::map<uint32_t, uint16_t> words;  // texture header words to put in while on
    bool words_on = false;
    uint32_t texture_set = 0;
  };
  // A compressed texture block of a fighter.
  struct block {
    int32_t x = 0, y = 0, w = 0, h = 0;
    uint32_t source = 0;
  };
  // A texel word the game's unpacker wrote.
  struct texel_write {
    uint32_t bank = 0, word = 0, value = 0;
  };
  // A texture header read from the texture region.
  struct header {
    uint16_t w[4] = {0, 0, 0, 0};
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t row = 0;        // palette row
    bool uses_row = false;  // the low byte of w1 is 1
    bool valid = false;
  };
  // A texture of another donor placed into the head's sheet.
  struct foreign_rect {
    int32_t donor = 0, x = 0, y = 0, w = 0, h = 0, dx = 0, dy = 0;
    bool placed = false;
  };
  // What the save-state section's reader found and checked, before it is
  // applied: the six game areas and the state record's fields.
  struct section_image {
    std::vector<uint8_t> areas[6];
    int32_t mode[2] = {0, 0}, place[2] = {0, 0};
    bool opponents = false, select_built[2] = {}, select_human[2] = {}, play_human[2] = {}, from_select = false;
    int32_t opponent_slot[2] = {-1, -1};
    int32_t slot_heads[26] = {};
    bool seeded = false;
    uint32_t plan_state = 0, colour_state = 0;
    made_pair made[2];
    int32_t texture_slot[2] = {-1, -1};
    bool applied[2] = {}, deferred[2] = {};
    uint32_t texture_set[2] = {0, 0};
    uint32_t select_start = 0;
    uint32_t attract_seen[2] = {0, 0};
    int32_t colour_ids[26] = {};
  };

  explicit random_fighters(tesk2a& board);
  ~random_fighters();
  random_fighters(const random_fighters&) = delete;
  random_fighters& operator=(const random_fighters&) = delete;

  // ---- Recognition, reading and writing, putting back.
  void snapshot();
  bool worn_ops(uint32_t address, std::vector<worn_op>& ops) const;
  uint8_t read8(uint32_t a) const;
  uint16_t read16(uint32_t a) const;
  uint32_t read32(uint32_t a) const;
  float read_float(uint32_t a) const;
  // The live images (beyond them, zero).
  uint8_t live8(uint32_t a) const;
  uint16_t live16(uint32_t a) const;
  uint32_t live32(uint32_t a) const;
  void poke8(uint32_t a, uint8_t v);
  void poke16(uint32_t a, uint16_t v);
  void poke32(uint32_t a, uint32_t v);
  void code_changed();
  void set_rewrites(int side, bool on);
  void build_stop();
  void off();
  void forget();

  // ---- Names and plans.
  static std::string blend_name(const std::map<std::string, int>& weights);
  static int move_group(uint16_t key);
  static uint32_t fnv1a(const std::string& s);
  static uint32_t xorshift(uint32_t x);
  static uint32_t mix(uint32_t x);
  static int cast_number(const std::string& word);  // 0 to 10, else -1
  static const char* cast_name(int fighter);        // "" outside 0 to 12
  static const char* builtin_names();
  plan make_plan(uint32_t number) const;
  plan make_numeric(uint32_t number);
  int size_class(int slot) const;  // 0 small, 1 middle, 2 large
  const std::map<std::string, uint32_t>& names_table();
  uint32_t random_named();
  uint32_t seed_for(int side);
  uint32_t next_colour(uint32_t n);

  // ---- Writing a made fighter.
  void base_layer();
  void own(int slot);
  void build(int slot, const plan& p, int side);
  void groups_of(const int32_t groups[16], int hands, int torso, std::map<uint32_t, uint8_t>& map) const;

  // ---- Colours.
  void colours(uint32_t palette, int giver);
  void flat_copy(uint32_t n, int k, int f, int p);

  // ---- Textures.
  header read_header(uint32_t word) const;
  void set_word(uint32_t word, uint16_t value);
  uint16_t texture_word(uint32_t word) const;
  void build_textures(int slot, const plan& p, int side, const int32_t parts[16], int giver, uint32_t n);
  std::vector<uint32_t> worn_list(const int32_t parts[16]) const;
  std::vector<uint32_t> worn_models(int f, const std::vector<int>& parts) const;
  std::vector<uint32_t> table_models(int f) const;
  std::vector<uint32_t> part_models(int f, int group) const;
  void texture_set_now(int slot, int side);
  // The cell grid of a side's sheet (24 x 32 cells of 32 x 32 texels,
  // row-major; the top-left 8 x 8 cells are never used): an owner byte a
  // cell, 0xFF free.
  static constexpr uint8_t free_cell = 0xFF;
  static bool usable_cell(int row, int column);
  static void mark_cells(std::vector<uint8_t>& owner, int x, int y, int w, int h, int who);
  // Adds a foreign texture, merged with the donor's textures it overlaps.
  static void merge_foreign(std::vector<foreign_rect>& list, foreign_rect r);
  // Places the textures where they are when their cells are free, else in
  // the first free place, largest first; counts those moved and those left
  // without room.
  static void place_foreign(std::vector<uint8_t>& owner, std::vector<foreign_rect>& list, int& moved, int& no_room);
  const std::vector<block>& blocks_of(int fighter);
  void decode_all();
  void apply_textures(int side);

  // ---- Per-frame hooks.
  void frame();
  void select_inputs(uint8_t& p1, uint8_t& p2);
  bool select_hidden() const;
  void select_cover();
  int select_slot(int fighter) const;
  int select_object(int side) const;
  int player_record(int side) const;  // work-RAM offset, -1 none
  void attract_frame();
  void attract_scenes();
  void build_frame(int screen);
  const std::map<uint32_t, uint8_t>& groups(int slot);

  // ---- Save-state section.
  void save(t2::StateWriter& w);
  // Reads and checks a section; false (and the reader's flag cleared) when
  // it is short, not this section or out of range. Nothing is applied.
  static bool read_section(t2::StateReader& r, section_image& out);
  // Whether the section's game areas may be put into this board's images.
  bool section_fits(const section_image& s);
  void load_section(const section_image& s);
  bool load(t2::StateReader& r);

  // ---- Members.
  uint8_t state = 0;  // 1: snapshot again before the next use
  tesk2a* board;
  std::vector<uint8_t>* program;
  std::vector<uint8_t>* data;
  std::vector<uint8_t> program_copy;
  std::vector<uint8_t> data_copy;
  bool available = false;
  bool active = false;
  bool base_built = false;
  int32_t mode[2] = {0, 0};
  int32_t place[2] = {0, 0};
  bool opponents = false;
  std::map<uint32_t, uint8_t> rewrites;
  std::map<std::string, uint32_t> names;
  std::string slot_names[26];
  int32_t slot_heads[26] = {};
  uint32_t rng = 0;
  bool select_built[2] = {false, false};
  int32_t opponent_slot[2] = {-1, -1};
  bool select_human[2] = {false, false};
  bool play_human[2] = {false, false};
  bool from_select = false;
  uint32_t select_start = 0;
  std::map<uint32_t, uint8_t> slot_groups[26];
  int64_t fight_frame = -1;
  int32_t colour_ids[26];
  bool name_changed[2] = {false, false};
  std::string shown_names[2];
  int32_t built_slot[2] = {-1, -1};
  int64_t built_from[2] = {-1, -1};
  uint32_t attract_seen[2] = {0, 0};
  int64_t hide_until[2] = {0, 0};
  std::vector<move> move_lists[13];
  // Per cast fighter: the values of its moves of each category, in list order.
  std::map<uint8_t, std::vector<uint32_t>> move_values[13];
  std::vector<name_entry> name_list;
  uint32_t colour_state = 0;
  bool seeded = false;
  uint32_t plan_state = 0;
  made_pair made[2];
  int32_t theme = 0;
  float turn = 0;
  bool no_colour = false;
  texture_record texture_side[2];
  std::vector<uint8_t>* textures;
  std::map<uint32_t, uint16_t> word_rewrites;
  uint32_t worn_max = 0;
  std::map<int, std::vector<block>> blocks;
  std::unique_ptr<tex_decoder> decoder;
  std::map<uint32_t, std::vector<texel_write>> decoded;

  // Fixed data.
  static constexpr uint32_t free_from = 0x1C0000, free_to = 0x1FEEFF;
  static constexpr uint32_t tables_crc = 0xC4B50CFA;
  struct rewrite_row {
    uint32_t address, expected, replacement;
  };
  static const rewrite_row instruction_rewrites[12];
  static const uint32_t crc_ranges[12][2];
  static const uint32_t code_ranges[15];
  static const uint32_t stub[8];
  static constexpr uint32_t stub_at = 0x1C3800, index_table_at = 0x1C3900;
  // The section's game areas (address, bytes), in the section's order.
  static const uint32_t section_areas[6][2];
  static constexpr size_t section_bytes = 0x3F360;
  static constexpr size_t record_bytes = 336;
  // The scratch i960 stops a routine after this many budgets of 100,000
  // cycles (a runaway leaves an empty capture).
  static constexpr int decode_budgets = 200;

 private:
  // A flat or ramp palette byte of the free area (ours, so read live).
  uint16_t palette16(uint32_t a) const { return live16(a); }
  // The palette rows of a side's sheet, and where each donor's rows went.
  struct palette_plan;
  palette_plan plan_palette_rows(int side, const int32_t parts[16], const int group_fighter[7], int giver) const;
  void rewrite_headers(int slot, int side, const int32_t parts[16], const int group_fighter[7], int head, int giver,
                       uint32_t n, const std::vector<foreign_rect>& foreign, const palette_plan& rows);
  bool ensure_decoder();
  bool decode_block(uint32_t source, int x, int y, std::vector<texel_write>& out);
  void build_random(int side, int slot);
  // The phases of a frame's hook.
  void enter_made_fighters(uint8_t screen);
  void hide_unready(uint8_t screen, uint64_t now);
  void build_opponents(uint8_t screen);
  void apply_side_textures();
};
