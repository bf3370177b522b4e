// The board's picture: a program writes characters, tiles, pens and colour
// tables, and the board's render shows them; later writes, state loads and
// the video's registers reach the picture code.
#include <gtest/gtest.h>

#include <zlib.h>

#include <bit>
#include <string>
#include <utility>
#include <vector>

#include "tesk2/board/board_fixture.h"

using namespace board_test;
using namespace i960_regs;

namespace {

// A program that stores each (address, 32-bit value) pair in turn, then idles.
std::vector<uint32_t> store_program(const std::vector<std::pair<uint32_t, uint32_t>>& stores) {
  i960_asm a(CODE);
  for (const auto& [address, value] : stores) {
    a.ldconst(value, g1);
    a.abs("st", g1, address);
  }
  a.label("loop");
  a.ctrl("b", "loop");
  return a.finish();
}

constexpr uint32_t TILE = 0x1000000, CHAR = 0x1080000, PALETTE = 0x1800000, TABLES = 0x1810000;
constexpr uint32_t RED = 0xFFFF0000u, GREEN = 0xFF00FF00u, BLUE = 0xFF0000FFu;

// Tile words: the character is bits 0-13, the pen line bits 7-14.
constexpr uint16_t TILE_A = 1 | 3 << 7, TILE_B = 1 | 4 << 7;

// Tilemap 2 (the back layer) shows TILE_A at tile 0 and TILE_B at tile 2,
// both characters all pixel 1. Pen 49 (line 3) is full red, pen 65 (line 4)
// full green: the colour tables give level 255 at row 31 of each channel.
std::vector<std::pair<uint32_t, uint32_t>> scene() {
  std::vector<std::pair<uint32_t, uint32_t>> s;
  for (uint32_t c : {TILE_A, TILE_B})
    for (uint32_t w = 0; w < 8; ++w) s.push_back({CHAR + 32 * c + 4 * w, 0x11111111u});
  s.push_back({TILE + 0x2000 * 2, TILE_A});
  s.push_back({TILE + 0x2002 * 2, TILE_B});
  s.push_back({PALETTE + 48 * 2, 0x001Fu << 16});  // pen 49 (the high half)
  s.push_back({PALETTE + 64 * 2, 0x03E0u << 16});  // pen 65
  // Written after the pens: the pens must be made again.
  for (uint32_t t = 0; t < 3; ++t) s.push_back({TABLES + (t * 0x2000 + 31 * 256 + 64) * 2, 0x00FFu});
  return s;
}

struct box {
  int count = 0, x0 = 9999, y0 = 9999, x1 = -1, y1 = -1;
};
box find(const bitmap_rgb32& p, uint32_t colour) {
  box b;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (p.pix(y, x) == colour) {
        b.count++;
        b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
      }
  return b;
}

struct Picture : ::testing::Test {
  std::unique_ptr<tesk2a> b = make_board(store_program(scene()));
  void SetUp() override {
    b->run_frame();
    b->run_frame();
  }
};

TEST_F(Picture, ProgramWrittenTilesShowInTheRenderedPicture) {
  const bitmap_rgb32& p = b->render(true);
  ASSERT_EQ(p.width, 496);
  ASSERT_EQ(p.height, 384);
  const box red = find(p, RED), green = find(p, GREEN);
  ASSERT_EQ(red.count, 64);
  ASSERT_EQ(green.count, 64);
  EXPECT_EQ(red.x1 - red.x0, 7);
  EXPECT_EQ(red.y1 - red.y0, 7);
  EXPECT_EQ(green.x0 - red.x0, 16) << "two tiles to the right";
  EXPECT_EQ(green.y0, red.y0);
  // The rest is pen 0 (black).
  EXPECT_EQ(find(p, 0xFF000000u).count, 496 * 384 - 128);
  EXPECT_EQ(b->pic->pens[49], RED);
}

TEST_F(Picture, LaterWritesReachThePicture) {
  b->render(true);
  struct step {
    const char* what;
    uint32_t address;
    uint16_t value;
    int red, green, blue;
  } steps[] = {
      {"tile 0 shows TILE_B", TILE + 0x2000 * 2, TILE_B, 0, 128, 0},
      {"pen 65 turns blue", PALETTE + 65 * 2, 0x7C00, 0, 0, 128},
      {"four pixels of TILE_B take pen 66 (black)", CHAR + 32 * TILE_B, 0x2222, 0, 0, 128 - 2 * 4},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    b->write_word(s.address, s.value);
    const bitmap_rgb32& p = b->render(true);
    EXPECT_EQ(find(p, RED).count, s.red);
    EXPECT_EQ(find(p, GREEN).count, s.green);
    EXPECT_EQ(find(p, BLUE).count, s.blue);
  }
}

TEST_F(Picture, LoadedStateRedrawsTheLayersAndKeepsTheVideoRegisters) {
  b->write_dword(0x1040000, 0x10);  // horizontal sync
  b->write_dword(0x1060000, 0x20);  // vertical sync
  b->write_dword(0x181C000, 0x5A);  // z clip
  b->write_dword(0x803008, 0x123);  // list address
  b->video3d->geo->lod = 0.5f;      // geometrizer state: kept with the save, not in the blob
  std::vector<uint8_t> blob;
  b->save_state(blob);
  b->video3d->geo->lod = 0.75f;
  b->write_word(TILE + 0x2000 * 2, 0);
  b->write_dword(0x1040000, 0);
  b->write_dword(0x181C000, 0);
  b->write_dword(0x803008, 0);
  EXPECT_EQ(find(b->render(true), RED).count, 0);

  ASSERT_TRUE(b->load_state(blob.data(), blob.size())) << b->load_error();
  EXPECT_EQ(find(b->render(true), RED).count, 64) << "the tile from the state is drawn";
  int16_t h = 0, v = 0;
  uint8_t zclip = 0;
  b->video3d->get_regs(h, v, zclip);
  EXPECT_EQ(h, 0x10 + 84);
  EXPECT_EQ(v, 0x20 + 130);
  EXPECT_EQ(zclip, 0x5A);
  EXPECT_EQ(b->video3d->list_start, 0x123u);
  EXPECT_EQ(b->read_dword(0x803008), 0x123u);
  EXPECT_EQ(b->video.hsync, 0x10);
  EXPECT_EQ(b->video3d->geo->lod, 0.5f) << "the geometrizer copy kept at the save";

  // A state from another board gives the same registers.
  auto other = make_board(idle_program());
  ASSERT_TRUE(other->load_state(blob.data(), blob.size())) << other->load_error();
  other->video3d->get_regs(h, v, zclip);
  EXPECT_EQ(h, 0x10 + 84);
  EXPECT_EQ(zclip, 0x5A);
  EXPECT_EQ(other->video3d->geo->lod, 0.0f) << "no copy of another board's geometrizer";
  EXPECT_EQ(find(other->render(true), RED).count, 64);
}

TEST_F(Picture, FramesParseTheListExceptOnSkippedHalfRateFrames) {
  const uint64_t reads = b->video3d->count_reads;
  EXPECT_EQ(b->read_dword(0x10400000), b->video3d->raster->polygon_count);
  EXPECT_EQ(b->video3d->count_reads, reads + 1) << "the polygon count is the video's";

  b->run_frame();
  EXPECT_EQ(b->video3d->parse_frame, b->frame_count - 1) << "parsed at the last frame start";
  b->write_dword(0x98000C, 1);  // half rate
  for (int i = 0; i < 4; ++i) {
    const uint64_t n = b->frame_count;
    b->run_frame();
    EXPECT_EQ(b->video3d->parse_frame, n & 1 ? n - 1 : n) << "frame " << n;
  }
  // The backdrop's history follows the frames.
  const uint64_t last = b->frame_count - 1;
  EXPECT_EQ(b->pic->frame_counter, b->frame_count);
  EXPECT_EQ(b->pic->backdrop_regs[last & 15].frame, last);
  EXPECT_EQ(b->pic->backdrop_pos[last & 15].frame, last);
}

// Makes the last four bytes of [at, at + length) give the block the CRC-32
// `want` (zlib's): the register is walked back through those bytes.
void forge_crc(std::vector<uint8_t>& rom, uint32_t at, uint32_t length, uint32_t want) {
  uint32_t table[256], top[256];
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
    top[c >> 24] = i;
  }
  uint32_t reg = ~want;
  for (int i = 0; i < 4; ++i) {
    const uint32_t j = top[reg >> 24];
    reg = ((reg ^ table[j]) << 8) | j;
  }
  const uint32_t before = ~uint32_t(crc32(0L, rom.data() + at, length - 4));
  for (int i = 0; i < 4; ++i) rom[at + length - 4 + i] = uint8_t((reg ^ before) >> (8 * i));
}

// The scenery culling follows the picture's width, only for a program whose
// blocks are the shipped ones: their CRC-32s are built in, and the set
// description's culling_crcs may name others.
TEST(PictureCulling, WidePicturesRewriteARecognisedProgram) {
  const uint32_t blocks[4][2] = {{132872, 4016}, {191524, 4340}, {197416, 192}, {458840, 3072}};
  enum { built_in, named, another };
  for (const int kind : {built_in, named, another}) {
    SCOPED_TRACE(kind == built_in ? "the shipped blocks" : kind == named ? "blocks the key names" : "another program");
    romset::result set = make_set(idle_program());
    if (kind == built_in) {
      for (int i = 0; i < 4; ++i) forge_crc(set.regions[0], blocks[i][0], blocks[i][1], t2_culling::shipped_crcs[i]);
      for (int i = 0; i < 4; ++i)
        ASSERT_EQ(uint32_t(crc32(0L, set.regions[0].data() + blocks[i][0], blocks[i][1])), t2_culling::shipped_crcs[i]);
    } else {
      std::string key = "culling_crcs =";
      for (const auto& blk : blocks) {
        uint32_t crc = uint32_t(crc32(0L, set.regions[0].data() + blk[0], blk[1]));
        if (kind == another) crc ^= 1;
        char hex[16];
        std::snprintf(hex, sizeof hex, " %08x", crc);
        key += hex;
      }
      std::string err;
      ASSERT_TRUE(set.description.parse(key + "\n", "test.set", err)) << err;
    }
    const bool recognised = kind != another;
    tesk2a b(std::move(set), false);
    b.power_on();
    std::vector<std::pair<uint32_t, uint32_t>> changes;
    b.code_change_tap = [&](uint32_t at, uint32_t length) { changes.push_back({at, length}); };
    const std::vector<uint8_t> shipped = b.set.regions[0];

    b.set_aspect(16.0f / 9.0f);
    EXPECT_GT(b.pic->ext(), 0);
    EXPECT_EQ(b.culling_level(), recognised ? 2 : 0);
    EXPECT_EQ(changes.size(), recognised ? 1u : 0u);
    EXPECT_EQ(b.set.regions[0] != shipped, recognised);
    EXPECT_EQ(b.render(true).width, b.pic->width());

    b.set_aspect(4.0f / 3.0f);
    EXPECT_EQ(b.pic->ext(), 0);
    EXPECT_EQ(b.culling_level(), 0);
    EXPECT_TRUE(b.set.regions[0] == shipped) << "back as shipped";
  }
  // A malformed value leaves the built-in ones in use and says why.
  set_description d;
  std::string err, problems;
  ASSERT_TRUE(d.parse("culling_crcs = 0123abcd 12\n", "test.set", err)) << err;
  const tesk2a::game_constants c = tesk2a::read_game_constants(d, &problems);
  EXPECT_TRUE(std::equal(std::begin(c.culling_crcs), std::end(c.culling_crcs), std::begin(t2_culling::shipped_crcs)));
  EXPECT_NE(problems.find("culling_crcs"), std::string::npos);
}

// A display list sent through the list port: a window over the whole
// picture and one flat triangle, (-100,-100) (100,-100) (0,100) at z 1
// around the centre (248, 192); the 3D palette and colour tables are white.
TEST(PictureList, TheProgramsDisplayListIsDrawn) {
  std::vector<uint32_t> list;
  auto op = [&](uint32_t o, uint32_t extra = 0) { list.push_back((o << 23) | extra); };
  auto f = [&](float v) { list.push_back(std::bit_cast<uint32_t>(v)); };
  auto pack = [](int x, int y) {
    uint32_t v = (uint32_t(x) & 0xFFF) << 12 | (uint32_t(y) & 0xFFF);
    return (v & 0xFFF) | ((v & 0xFFF000) << 4);
  };
  op(3);  // window and centres
  list.push_back(pack(0, 0));
  list.push_back(pack(495, 383));
  for (int i = 0; i < 4; ++i) list.push_back(pack(248, 192));
  op(2);  // direct polygons: texture points, header, the first two vertices
  list.push_back(0x800010);
  list.push_back(0x800100);
  for (float v : {-100.0f, -100.0f, 1.0f, 100.0f, -100.0f, 1.0f}) f(v);
  list.push_back(0x300 | 2 | 0x20000);  // a triangle: attribute, luma word, normal, vertex
  list.push_back((100u << 15) << 8);
  f(1);
  for (float v : {0.0f, 100.0f, 1.0f}) f(v);
  list.push_back(0);
  op(15);  // end
  std::vector<std::pair<uint32_t, uint32_t>> stores = {{0x181C000, 0xFF}, {0x801008, 0}};
  for (uint32_t w : list) stores.push_back({0x804000, w});
  stores.push_back({0x803008, 0});
  auto b = make_board(store_program(stores));
  for (int i = 0x1000; i < 0x2000; ++i) b->write_word(PALETTE + 2 * i, 0x7FFF);
  for (int t = 0; t < 3; ++t)
    for (int r = 1; r < 32; ++r)
      for (int l = 0; l < 256; ++l) b->write_word(TABLES + 2 * (t * 0x2000 + r * 256 + l), 0xFF);
  for (int i = 0; i < 3; ++i) b->run_frame();
  EXPECT_EQ(b->read_dword(0x10400000), 1u) << "one polygon in the last parse";
  EXPECT_EQ(b->video3d->polygons_shown(), 1);
  {
    const bitmap_rgb32& p = b->render(true);
    const box white = find(p, 0xFFFFFFFFu);
    EXPECT_NEAR(white.count, 200 * 200 / 2, 400);
    EXPECT_NEAR(white.x0, 148, 2);
    EXPECT_NEAR(white.x1, 347, 2);
    EXPECT_NEAR(white.y1 - white.y0, 200, 3);
    EXPECT_EQ(find(p, 0xFF000000u).count + white.count, 496 * 384) << "the rest is the black back layer";
  }
  // The list address moved past the list (buffer RAM holds end words there): nothing more is drawn.
  b->write_dword(0x803008, 0x400);
  for (int i = 0; i < 2; ++i) b->run_frame();
  EXPECT_EQ(b->read_dword(0x10400000), 0u);
  EXPECT_EQ(find(b->render(true), 0xFFFFFFFFu).count, 0);
}
}  // namespace
