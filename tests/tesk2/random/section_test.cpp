// The random fighters' section of the board's save state.
#include <random>
#include <set>

#include "tesk2/random/section_fuzz.h"

using namespace random_test;
using rf = random_fighters;

namespace {

// Saves and loads the section that carries random fighters in a board's state, and checks what
// happens when it is absent, damaged or meant for a program the board doesn't recognise. The tests
// find the section through at() and patch the blob at fixed offsets from there. A section that is
// taken replaces the fighters the board had, while a refused one must leave the game's images as
// they were. The last test puts generated damage through the rule in section_fuzz.h.
struct saved {
  std::vector<uint8_t> blob;
  std::vector<t2::StateSection> sections;
  size_t at(const char* name) const {
    for (const auto& s : sections)
      if (std::string(s.name) == name) return s.offset;
    // 0 stands for no such section, so RoundTrip asserts an offset above 0 before using it.
    return 0;
  }
};

saved save(tesk2a& b) {
  saved s;
  b.save_state(s.blob, &s.sections);
  return s;
}

// There is no bounds check: at + 4 must not pass the end of v. Negative values are given as two's
// complement, such as 0xFFFFFFFE for -2.
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) { std::memcpy(v.data() + at, &x, 4); }

// Player 0 and the opponents are random. The seed is set before the apply that makes the fighters.
// A failed apply is an EXPECT because gtest's ASSERT can't be used in a function that returns a
// value.
std::unique_ptr<tesk2a> made_board(uint32_t seed = 5) {
  auto b = fixture_board();
  b->set_random_seed(seed);
  b->set_random_player(0, "*");
  b->set_random_opponents(true);
  EXPECT_TRUE(b->apply_random_fighters());
  return b;
}

}  // namespace

TEST(RandomSection, RoundTrip) {
  auto a = made_board();
  const saved s = save(*a);
  const size_t at = s.at("random fighters");
  ASSERT_GT(at, 0u);
  // "end" is itself an entry in the section table, so its offset less this one gives the section's
  // length.
  EXPECT_EQ(s.at("end") - at, rf::section_bytes);
  EXPECT_EQ(std::memcmp(s.blob.data() + at, "ZK2R", 4), 0);

  // Into a board that has none on: it takes them all.
  auto b = fixture_board();
  ASSERT_TRUE(b->load_state(s.blob.data(), s.blob.size())) << b->load_error();
  EXPECT_TRUE(b->random_fighters_on());
  const rf& ra = a->randoms();
  rf& rb = b->randoms();
  for (int slot : {11, 12}) EXPECT_EQ(rb.slot_names[slot], ra.slot_names[slot]);
  EXPECT_EQ(rb.mode[0], 1);
  EXPECT_TRUE(rb.opponents);
  EXPECT_EQ(rb.colour_state, ra.colour_state);
  EXPECT_EQ(rb.plan_state, ra.plan_state);
  for (const auto& area : rf::section_areas)
    for (uint32_t i = 0; i < area[1]; i += 4) ASSERT_EQ(live(*b, area[0] + i), live(*a, area[0] + i)) << area[0] + i;
  // Both save the same state again.
  const saved again = save(*b);
  EXPECT_EQ(std::vector<uint8_t>(again.blob.begin() + ptrdiff_t(at), again.blob.end()),
            std::vector<uint8_t>(s.blob.begin() + ptrdiff_t(at), s.blob.end()));

  // Loading the section just saved changes no byte and builds nothing.
  const images before(*a);
  // ra refers to a's own fighters, so the value has to be copied before the load to be compared
  // after it.
  const uint32_t colours = ra.colour_state;
  ASSERT_TRUE(a->load_state(s.blob.data(), s.blob.size()));
  EXPECT_TRUE(images(*a) == before);
  EXPECT_EQ(ra.colour_state, colours);

  // A made fighter gone in the saved state: the slot is given back.
  auto c = made_board(99);
  // Player 0 goes with slot 11 and player 1 with slot 12, so c keeps a made fighter in slot 12
  // alone. Its seed is 99 and a's is 5, so a's earlier draw is not what the names below compare.
  c->set_random_player(0, "");
  c->set_random_opponents(false);
  c->set_random_player(1, "*");
  ASSERT_TRUE(c->apply_random_fighters());
  const saved only12 = save(*c);
  ASSERT_TRUE(a->load_state(only12.blob.data(), only12.blob.size()));
  EXPECT_TRUE(a->randoms().slot_names[11].empty());
  EXPECT_EQ(a->randoms().made[0].number, 0);
  EXPECT_EQ(a->randoms().slot_names[12], c->randoms().slot_names[12]);
}

TEST(RandomSection, TheBlobSaysWhetherItIsThere) {
  // Saved without random fighters, loaded where they are on: the game as shipped.
  auto plain = fixture_board();
  const images shipped(*plain);
  const saved none = save(*plain);
  auto b = made_board();
  // A blob without the section means no random fighters, so the load succeeds and also switches
  // off those b had.
  ASSERT_TRUE(b->load_state(none.blob.data(), none.blob.size())) << b->load_error();
  EXPECT_FALSE(b->random_fighters_on());
  EXPECT_TRUE(images(*b) == shipped);

  // With them, into a board whose program they don't know: the section is skipped.
  const saved with = save(*made_board());
  // The default options leave out the tables fixture_set() asks for, so this board doesn't
  // recognise its program. The load must still succeed and leave the program bytes alone.
  auto other = std::make_unique<tesk2a>(synthset::scene_set(), false);
  other->power_on();
  const std::vector<uint8_t> program = other->set.regions[0];
  ASSERT_TRUE(other->load_state(with.blob.data(), with.blob.size())) << other->load_error();
  EXPECT_FALSE(other->random_fighters_on());
  EXPECT_EQ(other->set.regions[0], program);
}

TEST(RandomSection, Rejections) {
  auto a = made_board();
  const saved s = save(*a);
  const size_t at = s.at("random fighters"), record = at + 0x3F210;
  struct reject_case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
    bool ok;
  };
  // After the 4-byte magic comes the free area, 0x3EF00 bytes, then the game pointers. The fighter
  // records start at at + 0x3EF04 and take 26 words, which puts the head tables at at + 0x3EF6C.
  const uint32_t records = at + 4, moves = at + 0x3F10C, worn = at + 0x3F1A8, heads = at + 0x3EF6C;
  // Several limits have a row on either side: mode 2 is taken but 3 and -1 are refused, and a head
  // may be -1 or 63 but not 64.
  const reject_case cases[] = {
      {"as saved", [](std::vector<uint8_t>&) {}, true},
      {"mode 3", [&](std::vector<uint8_t>& v) { put32(v, record + 0x04, 3); }, false},
      {"mode -1", [&](std::vector<uint8_t>& v) { put32(v, record + 0x00, 0xFFFFFFFF); }, false},
      {"mode 2", [&](std::vector<uint8_t>& v) { put32(v, record + 0x00, 2); }, true},
      {"a head 64", [&](std::vector<uint8_t>& v) { put32(v, record + 0x38 + 4 * 5, 64); }, false},
      {"a head 63", [&](std::vector<uint8_t>& v) { put32(v, record + 0x38 + 4 * 5, 63); }, true},
      {"a head -1", [&](std::vector<uint8_t>& v) { put32(v, record + 0x38 + 4 * 5, 0xFFFFFFFF); }, true},
      {"a colour 1000", [&](std::vector<uint8_t>& v) { put32(v, record + 0xE8 + 4 * 3, 1000); }, false},
      {"a flag 2", [&](std::vector<uint8_t>& v) { put32(v, record + 0x10, 2); }, false},
      {"an opponent slot 26", [&](std::vector<uint8_t>& v) { put32(v, record + 0x20, 26); }, false},
      {"a texture slot -2", [&](std::vector<uint8_t>& v) { put32(v, record + 0xBC, 0xFFFFFFFE); }, false},
      {"a plan past the table", [&](std::vector<uint8_t>& v) { put32(v, record + 0xAC, 100000); }, false},
      {"a fighter record of nobody's", [&](std::vector<uint8_t>& v) { put32(v, records + 0x3EF00, 0x2000000); }, false},
      {"a fighter record in a build area",
       [&](std::vector<uint8_t>& v) { put32(v, records + 0x3EF00 + 4 * 3, 0x1C4000 + 0x1000 * 3); }, true},
      {"a move list elsewhere", [&](std::vector<uint8_t>& v) { put32(v, moves + 8, 0x1C4504); }, false},
      {"a worn list elsewhere", [&](std::vector<uint8_t>& v) { put32(v, worn + 4, 0x1EC004); }, false},
      {"a head table entry of no table's", [&](std::vector<uint8_t>& v) { put32(v, heads, 0x12345678); }, false},
      {"another magic", [&](std::vector<uint8_t>& v) { v[at + 3] = 'S'; }, false},
      {"a byte short", [](std::vector<uint8_t>& v) { v.pop_back(); }, false},
      {"a byte long", [](std::vector<uint8_t>& v) { v.push_back(0); }, false},
  };
  for (const auto& c : cases) {
    auto b = fixture_board();
    const images before(*b);
    std::vector<uint8_t> blob = s.blob;
    c.change(blob);
    EXPECT_EQ(b->load_state(blob.data(), blob.size()), c.ok) << c.what;
    // A section that was taken rightly changes the images, so the checks for an untouched board
    // are for refused rows only.
    if (c.ok) continue;
    EXPECT_FALSE(b->load_error().empty()) << c.what;
    EXPECT_TRUE(images(*b) == before) << c.what;
    EXPECT_FALSE(b->random_fighters_on()) << c.what;
  }
}

TEST(RandomSection, TheCodeIsNeverTheSections) {
  auto a = made_board();
  saved s = save(*a);
  const size_t at = s.at("random fighters");
  // The free area's image begins after the 4-byte magic and stands for 0x1C0000 onwards, which
  // turns the stub's game address into a blob offset.
  const uint32_t stub = uint32_t(at) + 4 + (rf::stub_at - 0x1C0000);
  put32(s.blob, stub, 0x08000000);  // a branch to itself where the stub is
  auto b = fixture_board();
  ASSERT_TRUE(b->load_state(s.blob.data(), s.blob.size()));
  // The load is accepted, yet the live word is the built-in stub's and not the branch put into the
  // blob.
  EXPECT_EQ(live(*b, rf::stub_at), rf::stub[0]);
  EXPECT_EQ(live(*b, rf::index_table_at + 12), 0x0B0B0B0Bu);
}

TEST(RandomSection, FuzzDescriptionsKeepTheRule) {
  // One rig serves all the inputs, as check() brings the board back to the same two fighters after
  // each section it takes.
  section_fuzz::rig r;
  std::mt19937 rng(31);
  int taken = 0, refused = 0;
  std::vector<uint8_t> in;
  for (int i = 0; i < 120; ++i) {
    in.clear();
    // Every tenth input is cut: the high bit asks for it and the low bits, 0 to 399, remove 1 to
    // 400 bytes. The others stay whole.
    const unsigned len = i % 10 == 0 ? 0x8000u | unsigned(rng() % 400) : 0;
    in.push_back(uint8_t(len));
    in.push_back(uint8_t(len >> 8));
    for (int p = 1 + int(rng() % 2); p-- > 0;) {
      const size_t n = 1 + rng() % 4;
      // Area 0 is the state record, so every third input patches only that; the others may land in
      // any area.
      in.push_back(uint8_t(i % 3 == 0 ? 0 : rng()));
      for (int k = 0; k < 3; ++k) in.push_back(uint8_t(rng()));
      // The description adds 1 to the low three bits, so a patch of 3 bytes is sent as 2.
      in.push_back(uint8_t(n - 1));
      // About two thirds of the bytes are 0 or 1, values that flags and modes accept, so some
      // patched sections are still taken.
      for (size_t k = 0; k < n; ++k) in.push_back(uint8_t(rng() % 3 == 0 ? rng() : rng() % 2));
    }
    bool ok = false;
    // Stops at the first fault, since the shared rig may then no longer be in the state the next
    // input starts from.
    ASSERT_EQ(section_fuzz::run_one(r, in.data(), in.size(), &ok), "") << "input " << i;
    ok ? ++taken : ++refused;
  }
  EXPECT_GT(taken, 20);
  // The cuts account for 12 refusals, so at least 9 more must come from patched values.
  EXPECT_GT(refused, 20);
}
