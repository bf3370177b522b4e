// Texture repacking, the scratch i960's decoding and the texel writes.
#include "asm/i960_asm.h"
#include "tesk2/random/decoder.h"
#include "tesk2/random/random_fixture.h"

using namespace random_test;
using rf = random_fighters;

namespace {

std::vector<uint8_t> fresh_grid() { return std::vector<uint8_t>(24 * 32, rf::free_cell); }

rf::foreign_rect rect(int donor, int col, int row, int wc, int hc) {
  return {donor, 32 * col, 32 * row, 32 * wc, 32 * hc, 0, 0, false};
}

// The board's texture RAM word for a 16-bit word number of a bank.
uint16_t texture_ram(const tesk2a& b, int bank, uint32_t g) {
  const uint32_t w = (bank ? b.texture_ram1 : b.texture_ram0)[g >> 1];
  return uint16_t(g & 1 ? w >> 16 : w);
}

}  // namespace

TEST(RandomPacking, CellsAndMerges) {
  // The top-left 8 x 8 cells are never used: a texture there marks nothing.
  std::vector<uint8_t> grid = fresh_grid();
  rf::mark_cells(grid, 32 * 5, 32 * 3, 32, 32, 4);
  EXPECT_EQ(grid, fresh_grid());
  EXPECT_FALSE(rf::usable_cell(7, 7));
  EXPECT_TRUE(rf::usable_cell(8, 7));
  EXPECT_TRUE(rf::usable_cell(7, 8));
  EXPECT_FALSE(rf::usable_cell(0, 24));
  rf::mark_cells(grid, 32 * 7, 32 * 7, 64, 64, 4);  // three of its four cells are usable
  int marked = 0;
  for (uint8_t o : grid) marked += o == 4;
  EXPECT_EQ(marked, 3);

  std::vector<rf::foreign_rect> list;
  rf::merge_foreign(list, rect(1, 10, 10, 2, 2));
  rf::merge_foreign(list, rect(2, 11, 11, 2, 2));  // overlaps, another donor: apart
  rf::merge_foreign(list, rect(1, 12, 10, 1, 1));  // touches only: apart
  ASSERT_EQ(list.size(), 3u);
  rf::merge_foreign(list, rect(1, 11, 11, 2, 1));  // overlaps both of donor 1's: one box
  ASSERT_EQ(list.size(), 2u);
  const rf::foreign_rect& merged = list.back();
  EXPECT_EQ(merged.donor, 1);
  EXPECT_EQ(merged.x, 320);
  EXPECT_EQ(merged.y, 320);
  EXPECT_EQ(merged.w, 96);
  EXPECT_EQ(merged.h, 64);
}

TEST(RandomPacking, Placing) {
  std::vector<uint8_t> grid = fresh_grid();
  for (int r = 0; r < 32; ++r)  // everything taken but two 2 x 2 places
    for (int c = 0; c < 24; ++c) grid[size_t(24 * r + c)] = 9;
  for (int r : {20, 21})
    for (int c : {4, 5, 14, 15}) grid[size_t(24 * r + c)] = rf::free_cell;
  std::vector<rf::foreign_rect> list = {
      rect(1, 14, 20, 2, 2),  // its own place is free: stays
      rect(2, 8, 8, 2, 2),    // taken: moves to the first free place
      rect(3, 9, 9, 2, 2),    // the same area, later: no room left
      rect(4, 0, 0, 25, 1),   // wider than the sheet: never moved
  };
  int moved = 0, no_room = 0;
  rf::place_foreign(grid, list, moved, no_room);
  EXPECT_EQ(moved, 1);
  EXPECT_EQ(no_room, 2);
  EXPECT_TRUE(list[0].placed);
  EXPECT_EQ(list[0].dx, 0);
  EXPECT_TRUE(list[1].placed);
  EXPECT_EQ(list[1].dx, 4 * 32 - 8 * 32);
  EXPECT_EQ(list[1].dy, 20 * 32 - 8 * 32);
  EXPECT_FALSE(list[2].placed);
  EXPECT_FALSE(list[3].placed);
  EXPECT_EQ(grid[size_t(24 * 21 + 5)], 2);
  EXPECT_EQ(grid[size_t(24 * 21 + 15)], 1);

  // Larger ones are placed first; an 800-texel-wide one is left out.
  grid = fresh_grid();
  list = {rect(1, 8, 8, 1, 1), rect(2, 8, 8, 3, 3), {5, 256, 256, 800, 32, 0, 0, false}};
  grid[size_t(24 * 8 + 8)] = 0;
  grid[size_t(24 * 8 + 16)] = 0;  // not 24 free cells in a row anywhere on row 8
  rf::place_foreign(grid, list, moved, no_room);
  EXPECT_EQ(list[1].dy, -256);  // the 3 x 3 first: to row 0, column 8
  EXPECT_EQ(list[1].dx, 0);
  EXPECT_EQ(list[0].dx, 32 * 11 - 256);  // then the 1 x 1, right of it
  EXPECT_EQ(list[0].dy, -256);
  EXPECT_FALSE(list[2].placed);
}

// A made fighter's sheet: the others' textures where they fit, their headers
// pointing there and at palette rows holding their colours.
TEST(RandomPacking, AMadeFightersSheet) {
  auto b = fixture_board();
  rf& r = b->randoms();
  r.names_table();
  r.base_layer();
  rf::plan p = r.make_plan(1);
  p.head = 0;
  p.head_second = false;
  p.torso = 0;
  p.arms[0] = p.arms[1] = 0;
  p.hands = 2;    // KORRAN and TELETH share their texture places: TELETH's hands move
  p.legs[0] = 1;  // BREVAN's lie beside them: they stay
  p.legs[1] = p.legs[2] = 0;
  r.build(11, p, 0);
  const rf::texture_record& t = r.texture_side[0];
  ASSERT_EQ(t.cells.size(), 768u);
  using fighters_fixture::header_word;
  using fighters_fixture::model;
  auto cell_of = [&](int col, int row) { return t.cells[size_t(row * 24 + col)]; };
  // BREVAN's leg parts 10 and 13 kept their cells (columns 2 and 3).
  EXPECT_EQ(cell_of(2, 18).fighter, 1);
  EXPECT_EQ(cell_of(2, 18).dx, 0);
  EXPECT_EQ(t.words.count(header_word(model(1, 10)) + 2), 0u);
  // TELETH's hand parts 5 and 8 sat on KORRAN's cells: moved, headers rewritten.
  const uint32_t hands = header_word(model(2, 5));
  ASSERT_EQ(t.words.count(hands + 2), 1u);
  const uint16_t w2 = t.words.at(hands + 2);
  const int col = w2 & 0x3F, row = (w2 >> 6) & 0x1F;
  EXPECT_EQ(cell_of(col, row).fighter, 2);
  EXPECT_EQ(cell_of(col, row).dx, 32 * col - 32 * fighters_fixture::model_column(2, 5));
  EXPECT_EQ(cell_of(col, row).dy, 32 * row - 32 * fighters_fixture::model_row(5));
  // Their palette row was taken by the giver: it got one of its own.
  ASSERT_EQ(t.words.count(hands + 3), 1u);
  EXPECT_NE(t.words.at(hands + 3) >> 6, 1 + 5 % 3);
  EXPECT_GE(t.words.at(hands + 3) >> 6, 1);
  EXPECT_LE(t.words.at(hands + 3) >> 6, 7);

  // The words go in and out with the side, and the video reads them.
  const uint16_t shipped = r.texture_word(hands + 2);
  r.set_rewrites(0, true);
  EXPECT_EQ(r.texture_word(hands + 2), w2);
  EXPECT_EQ(b->video3d->raster->texture_rom[hands + 2], w2);
  r.set_rewrites(0, false);
  EXPECT_EQ(r.texture_word(hands + 2), shipped);
  EXPECT_EQ(b->video3d->raster->texture_rom[hands + 2], shipped);
}

TEST(RandomPacking, TextureSetNow) {
  auto b = fixture_board();
  rf& r = b->randoms();
  r.texture_side[1].texture_set = 14;
  r.texture_set_now(12, 1);  // nothing loaded: the side's own set
  EXPECT_EQ(live(*b, 0x1C4030 + 0x1000 * 12), 14u);
  b->work_ram[0x501A8] = 6;  // the loader holds fighter 3's set
  r.texture_set_now(12, 1);
  EXPECT_EQ(live(*b, 0x1C4030 + 0x1000 * 12), 6u);
  b->work_ram[0x501A8] = 7;  // no fighter's
  r.texture_set_now(12, 1);
  EXPECT_EQ(live(*b, 0x1C4030 + 0x1000 * 12), 14u);
}

// ---------------------------------------------------------------- the scratch i960

namespace {

struct scratch {
  std::vector<uint8_t> program = std::vector<uint8_t>(0x200000, 0);
  std::vector<uint8_t> data = std::vector<uint8_t>(0x100000, 0);
  tex_decoder d{program, data};
  void code(uint32_t at, const std::vector<uint32_t>& words) {
    for (size_t i = 0; i < words.size(); ++i) std::memcpy(program.data() + at + 4 * i, &words[i], 4);
  }
  void ret(uint32_t at) {
    i960_asm a(at);
    a.ctrl0("ret");
    code(at, a.finish());
  }
  scratch() {
    for (uint32_t at : {0x4D16Cu, 0x4C180u, 0x4CB64u, 0x4CD18u, 0x4C9DCu}) ret(at);
    const uint32_t prcb = 0x200;
    std::memcpy(program.data() + 4, &prcb, 4);
  }
};

}  // namespace

TEST(RandomDecoder, CapturesTheTexelsOfAChain) {
  using namespace i960_regs;
  scratch s;
  i960_asm a(0x4D16C);  // texture RAM writes of both banks from the block's place
  a.ldconst(0x12000010, r4);
  a.memb("st", g7, 4, r4);  // x, a 32-bit store
  a.ldconst(0x12400020, r4);
  a.memb("stos", g6, 4, r4);   // y, a 16-bit store to bank 1
  a.memb("ld", r5, 4, g3);     // the block's data
  a.abs("st", r5, 0x500100);   // private work RAM
  a.abs("st", r5, 0x1000000);  // anything else: dropped
  a.abs("ld", r6, 0xF0000C);
  a.ldconst(0x12000040, r4);
  a.memb("st", r6, 4, r4);
  a.ctrl0("ret");
  s.code(0x4D16C, a.finish());
  i960_asm m(0x4C9DC);  // the two-call chain's second routine
  m.ldconst(0x12000080, r4);
  m.memb("st", g8, 4, r4);
  m.ctrl0("ret");
  s.code(0x4C9DC, m.finish());
  const uint32_t block = 0x2000100;
  const uint32_t fields[2] = {0, 0xABCD};
  std::memcpy(s.data.data() + 0x100, fields, 8);

  std::vector<rf::texel_write> out;
  ASSERT_TRUE(s.d.decode(block, 300, 200, out));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].bank, 0u);
  EXPECT_EQ(out[0].word, 4u);
  EXPECT_EQ(out[0].value, 300u);
  EXPECT_EQ(out[1].bank, 1u);
  EXPECT_EQ(out[1].word, 8u);
  EXPECT_EQ(out[1].value, 200u);
  EXPECT_EQ(out[2].value, 0xFFFFu);  // the counter's low half
  EXPECT_EQ(s.d.work[0x100], 0xCD);
  EXPECT_EQ(s.d.cpu->ip, tex_decoder::end_mark);

  // A format word other than 0 takes the two-call chain.
  const uint32_t format = 1;
  std::memcpy(s.data.data() + 0x100, &format, 4);
  ASSERT_TRUE(s.d.decode(block, 1, 2, out));
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[3].word, 0x20u);
  EXPECT_EQ(out[3].value, 0u);  // g8
  EXPECT_EQ(s.d.read_dword(0xF00008), 0x000FFFFFu);
  EXPECT_EQ(s.d.read_dword(0x800000), 0u);  // nothing but the program, the data and work RAM
  EXPECT_EQ(s.d.flags(0x800000), 0);
}

TEST(RandomDecoder, RunawaysAndFaultsLeaveNothing) {
  using namespace i960_regs;
  struct routine_case {
    const char* what;
    std::function<std::vector<uint32_t>()> code;
  };
  const routine_case cases[] = {
      {"a loop that never ends",
       [] {
         i960_asm a(0x4D16C);
         a.ldconst(0x12000000, r4);
         a.label("loop");
         a.memb("st", r4, 4, r4);
         a.ctrl("b", "loop");
         return a.finish();
       }},
      {"an instruction there is none of", [] { return std::vector<uint32_t>{0xFF000000}; }},
  };
  for (const auto& c : cases) {
    scratch s;
    s.code(0x4D16C, c.code());
    std::vector<rf::texel_write> out;
    EXPECT_FALSE(s.d.decode(0x2000000, 0, 0, out, 3)) << c.what;
    EXPECT_TRUE(out.empty()) << c.what;
    // The decoder goes on with the next block.
    s.ret(0x4D16C);
    EXPECT_TRUE(s.d.decode(0x2000000, 0, 0, out, 3)) << c.what;
  }
}

TEST(RandomDecoder, TheFixturesBlocks) {
  auto b = fixture_board();
  rf& r = b->randoms();
  const auto& blocks = r.blocks_of(2);
  ASSERT_EQ(blocks.size(), 5u);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(blocks[size_t(k)].x, 32 * fighters_fixture::model_column(2, k));
    EXPECT_EQ(blocks[size_t(k)].y, 32 * fighters_fixture::model_row(k));
    EXPECT_EQ(blocks[size_t(k)].w, 32);
    EXPECT_EQ(blocks[size_t(k)].h, 32);
  }
  EXPECT_TRUE(r.blocks_of(11).empty());
  r.decode_all();
  EXPECT_EQ(r.decoded.size(), 55u);
  const auto& first = r.decoded.at(blocks[0].source);  // the four-call chain
  ASSERT_EQ(first.size(), 257u);
  EXPECT_EQ(first[0].value, fighters_fixture::texel(2, 0, 0, 0));
  const auto& second = r.decoded.at(blocks[1].source);  // the two-call chain leaves its mark
  ASSERT_EQ(second.size(), 258u);
  EXPECT_EQ(second.back().value, fighters_fixture::chain_mark);
}

// The captured texels go where the side's cells want them.
TEST(RandomDecoder, TexelsWhereTheCellsAre) {
  auto b = fixture_board();
  rf& r = b->randoms();
  r.names_table();
  r.base_layer();
  r.decode_all();
  const rf::block& blk = r.blocks_of(2)[0];
  rf::texture_record& t = r.texture_side[1];
  t.cells.assign(768, rf::cell{});
  const int dx = 32 * 12 - blk.x, dy = 32 * 20 - blk.y;
  t.cells[size_t(20 * 24 + 12)] = {2, dx, dy};  // the block's whole cell, moved; nothing else
  std::vector<rf::texel_write>& w = r.decoded[blk.source];
  w.push_back({0, 0x50000, 0x1111});  // words fighters never use
  r.apply_textures(1);
  EXPECT_TRUE(t.applied);
  EXPECT_FALSE(t.deferred);
  const uint32_t x = uint32_t(blk.x + dx), y = uint32_t(blk.y + dy);
  // Side 1: bank 0's texels land in bank 1.
  EXPECT_EQ(texture_ram(*b, 1, (y / 2) * 512 + x / 2), fighters_fixture::texel(2, 0, 0, 0));
  EXPECT_EQ(texture_ram(*b, 1, (y / 2 + 15) * 512 + x / 2 + 15), fighters_fixture::texel(2, 0, 15, 15));
  EXPECT_NE(texture_ram(*b, 0, (y / 2) * 512 + x / 2), fighters_fixture::texel(2, 0, 0, 0));
  // The half-size level's word, moved at its level.
  const uint32_t row = ((y >> 1) & 0x3FE) + 1536, column = (x >> 1) & 0x3FE;
  EXPECT_EQ(texture_ram(*b, 1, (row / 2) * 512 + column / 2), 0xE002u);
  EXPECT_EQ(texture_ram(*b, 0, 0x50000), 0u);
  // A block that covers no cell of its triple writes nothing.
  const rf::block& other = r.blocks_of(2)[1];
  const uint32_t ox = uint32_t(other.x + dx), oy = uint32_t(other.y + dy);
  EXPECT_NE(texture_ram(*b, 1, (oy / 2) * 512 + ox / 2), fighters_fixture::texel(2, 1, 0, 0));
}
