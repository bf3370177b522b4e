/*
 * Fills program, data and texture images with made-up fighter tables, model headers, texture
 * blocks and a few small i960 routines, laid at fixed addresses. Every writer goes through one
 * struct of references, which maps an address to its image and grows that image as needed. The
 * same placement functions serve the texture blocks and the model headers, so that the two agree.
 * Last of all, one word is solved for so that the chained CRC of the table ranges comes to a fixed
 * value; a later write inside those ranges breaks it until the word is forged again.
 */
#include "synthset/fighters.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>

#include "asm/i960_asm.h"

namespace fighters_fixture {

namespace {

// Holds references: writes land in the caller's vectors, which must outlive it and may be
// reallocated by any write.
struct images {
  std::vector<uint8_t>& program;
  std::vector<uint8_t>& data;
  std::vector<uint8_t>& textures;

  // Little-endian, lowest byte first. A write past the end grows the image, and the gap is filled
  // with zeros.
  static void put(std::vector<uint8_t>& v, uint64_t at, uint32_t value, int bytes) {
    if (v.size() < at + uint64_t(bytes)) v.resize(size_t(at) + size_t(bytes), 0);
    for (int i = 0; i < bytes; ++i) v[size_t(at) + size_t(i)] = uint8_t(value >> (8 * i));
  }
  // Addresses below 0x200000 go to the program image, the others to the data image less 0x2000000:
  // 0x2007000 is data offset 0x7000. An address between the two would wrap to a huge offset, so
  // none may be used.
  void w(uint32_t a, uint32_t v, int bytes = 4) {
    if (a < 0x200000)
      put(program, a, v, bytes);
    else
      put(data, uint64_t(a) - 0x2000000, v, bytes);
  }
  void w16(uint32_t a, uint32_t v) { w(a, v, 2); }
  void w8(uint32_t a, uint32_t v) { w(a, v, 1); }
  void f32(uint32_t a, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    w(a, v);
  }
  // Takes an index of 16-bit words, not a byte address.
  void tex(uint32_t word, uint16_t v) { put(textures, uint64_t(word) * 2, v, 2); }
  void code(uint32_t a, const std::vector<uint32_t>& words) {
    for (size_t i = 0; i < words.size(); ++i) w(a + uint32_t(4 * i), words[i]);
  }
};

// The tables' CRC ranges (address, bytes), in their order.
const uint32_t ranges[12][2] = {
    {0x200620C, 0x68}, {0x2006278, 0x28}, {0x1D1FC, 0x34},   {0x61CFC, 0x68}, {0x201E44C, 0x4C}, {0x142B4, 0x10},
    {0x3B388, 0xC},    {0x201CB9C, 0x10}, {0x201CC04, 0x2C}, {0x2CCA8, 4},    {0x2CCB8, 4},      {0x201E044, 0x58},
};
constexpr uint32_t expected_crc = 0xC4B50CFA;
// Has to lie in exactly one of the ranges above; here it is the whole of a four-byte one, so the
// solved word overwrites no other table.
constexpr uint32_t forged_at = 0x2CCA8;

// Records are 0x50 bytes (20 words) apart and body blocks 0x340 bytes (208 words), the sizes that
// fighter_records fills.
uint32_t record(int s) { return 0x2007000 + 0x50 * uint32_t(s); }
uint32_t body(int s) { return 0x2008000 + 0x340 * uint32_t(s); }
uint32_t head_node(int f) { return 0x2009000 + 0x20 * uint32_t(f); }

// The game's routines the scratch i960 calls: the first copies the block's
// (offset, texel word) pairs into texture RAM, the second of the two-call
// chain leaves a mark, the others return at once.
void routines(images& im) {
  using namespace i960_regs;
  using A = i960_asm;
  {
    A a(0x4D16C);
    // g3 points at the block's size word, one word past its format word; the pairs start right
    // after it.
    a.memb("ld", r4, 4, g3);            // (h - 1) | (w - 1) << 8 | pairs << 16
    a.reg("shro", A::lit(16), r4, r5);  // pairs
    a.reg("addo", A::lit(4), g3, r6);   // the first pair
    a.ldconst(0x12000000, r7);
    a.label("loop");
    // Tested before the first copy, so a block with no pairs writes nothing.
    a.cobr("cmpobe", A::lit(0), r5, "done");
    a.memb("ld", r8, 4, r6);
    a.mema("ld", r9, 4, r6);
    // The pair's offset is in bytes from the start of texture RAM, four for each 16-bit texel
    // word, so it is added as it stands.
    a.reg("addo", r7, r8, r8);
    a.memb("st", r9, 4, r8);
    a.reg("addo", A::lit(8), r6, r6);
    a.reg("subo", A::lit(1), r5, r5);
    a.ctrl("b", "loop");
    a.label("done");
    a.ctrl0("ret");
    im.code(0x4D16C, a.finish());
  }
  {
    A a(0x4C9DC);
    // The same four bytes a word as the pairs' offsets.
    a.ldconst(0x12000000 + 4 * chain_mark_word, r4);
    a.ldconst(chain_mark, r5);
    a.memb("st", r5, 4, r4);
    a.ctrl0("ret");
    im.code(0x4C9DC, a.finish());
  }
  for (uint32_t at : {0x4C180u, 0x4CB64u, 0x4CD18u}) {
    A a(at);
    a.ctrl0("ret");
    im.code(at, a.finish());
  }
}

// Fighter f's texture sets 2f (four blocks: parts 0 to 3) and 2f + 1 (one:
// part 4), each block a 32 x 32 texel square where the part's header puts it.
void texture_blocks(images& im) {
  im.w(0x2300008, 0x02300420);
  im.w(0x230000C, 0x02300C5C);
  // Page 5, for example, is in row 1, column 1, and gets 256 and 256.
  for (uint32_t p = 0; p < 24; ++p) {  // page origins: 256 x 256 pages, four a row
    im.w16(0x4C120 + 4 * p, 256 * (p / 4));
    im.w16(0x4C122 + 4 * p, 256 * (p % 4));
  }
  // Two sets a fighter. Sets 22 to 25, of fighters 11 and 12, get a table entry with a count of
  // zero and no blocks.
  for (uint32_t set = 0; set < 26; ++set) {
    const uint32_t e = 0x2301000 + 0x100 * set, g = 0x2304000 + 0x100 * set;
    im.w(0x2300C5C + 4 * set, e);
    im.w(e, set);
    im.w(0x2300420 + 4 * set, g);
    const int f = int(set / 2);
    if (f > 10) {
      im.w(g, 0);
      continue;
    }
    const int first = set % 2 ? 4 : 0, count = set % 2 ? 1 : 4;
    im.w(g, uint32_t(count));
    for (int k = 0; k < count; ++k) {
      const int part = first + k;
      const uint32_t x = 32 * uint32_t(model_column(f, part)), y = 32 * uint32_t(model_row(part));
      const uint32_t page = (y / 256) * 4 + x / 256;
      // Position inside the page, then the page number shifted up one. Fighter 1's part 3 is at
      // column 3, row 11, so x = 96 and y = 352: page 4, 96 down and 96 across, which gives
      // 0x60600008.
      im.w(g + 4 + 4 * uint32_t(k), (y % 256) << 24 | (x % 256) << 16 | page << 1);
      // A block takes 8 + 257 * 8 = 2,064 bytes, which fits its 0x1000, and four blocks fit the
      // set's 0x8000.
      const uint32_t src = 0x2310000 + 0x8000 * set + 0x1000 * uint32_t(k);
      im.w(e + 4 + 4 * uint32_t(k), src);
      im.w(src, uint32_t(k % 2));  // format word: the four-call or the two-call chain
      // A texel word covers 2 x 2 texels, so a 32 x 32 square is 16 x 16 words; the one more is
      // the half-size level's word, written after the loops. The count must match the pairs
      // written, as the copy routine goes by it alone.
      const uint32_t pairs = 16 * 16 + 1;
      im.w(src + 4, 31 | 31 << 8 | pairs << 16);
      uint32_t at = src + 8;
      for (uint32_t r = 0; r < 16; ++r)
        for (uint32_t c = 0; c < 16; ++c) {
          // Rows are 512 words long. For x = 96 and y = 352 the first word is 176 * 512 + 48 =
          // 90160, stored as offset 360640.
          const uint32_t word = (y / 2 + r) * 512 + x / 2 + c;
          im.w(at, 4 * word);
          im.w(at + 4, texel(f, part, int(r), int(c)));
          at += 8;
        }
      // One word of the half-size level.
      const uint32_t row = ((y >> 1) & 0x3FE) + 1536, column = (x >> 1) & 0x3FE;
      // The smaller level starts at texel row 1536, with both coordinates halved: x = 96, y = 352
      // becomes column 48, row 1712, which is word 856 * 512 + 24 = 438296.
      im.w(at, 4 * ((row / 2) * 512 + column / 2));
      im.w(at + 4, 0xE000u | uint32_t(f));
    }
  }
}

// The 26 fighter records: their body blocks, sizes, looks and the tables
// they point at.
void fighter_records(images& im) {
  for (int s = 0; s < 26; ++s) {
    // Slots 13 to 25 are the same thirteen fighters again, with records and models of their own.
    const int f = s % 13;
    const uint32_t r = record(s);
    im.w(0x200620C + 4 * uint32_t(s), r);
    // Fills the whole record with values that name their slot and offset, so a field not set below
    // can be told apart: slot 3 at offset 0x0C holds 0xC0DE030C. It must come first, or it would
    // wipe the real fields.
    for (uint32_t o = 0; o < 80; o += 4) im.w(r + o, 0xC0DE0000u + 0x100 * uint32_t(s) + o);
    im.w(r + 0x00, body(s));
    const uint32_t size = 0x200E000 + 0x10 * uint32_t(s);
    im.w(r + 0x04, size);
    im.f32(size + 12, f == 4 ? 0.30f : f == 7 ? 0.40f : 0.36f);
    const uint32_t look = 0x200E800 + 0x40 * uint32_t(s);
    im.w(r + 0x08, look);
    for (uint32_t i = 0; i < 64; ++i) im.w8(look + i, i == 0 ? uint32_t(s) : 0x40 + i);
    im.w(r + 0x14, 0x1400 + uint32_t(s));
    // The first of the fighter's two texture sets, numbered as in texture_blocks; both slots of a
    // fighter share them.
    im.w(r + 0x30, 2 * uint32_t(f));
    const uint32_t g1 = 0x200F200 + 0x40 * uint32_t(s), g2 = 0x2010000 + 0x40 * uint32_t(s);
    im.w(r + 0x34, g1);
    // Odd slots have no second table here, though its words are still written below.
    im.w(r + 0x44, s % 2 ? 0 : g2);
    const uint32_t extras = 0x2010800 + 0x10 * uint32_t(s);
    im.w(r + 0x38, extras);
    im.w(r + 0x3C, body(s) + 0x40);
    im.w(r + 0x40, 0x4000 + uint32_t(s));
    const uint32_t head_extra = 0x200F000 + 4 * uint32_t(s);
    im.w(r + 0x48, head_extra);
    im.w(head_extra, model(s, 20));
    for (uint32_t p = 0; p < 16; ++p) {
      im.w(body(s) + 4 * p, model(s, int(p)));
      im.w(g1 + 4 * p, model(s, int(p)));
      im.w(g2 + 4 * p, model(s, int(p)));
    }
    for (uint32_t w = 16; w < 208; ++w) im.w(body(s) + 4 * w, 0xB0D70000u + w);
    // Replaces word 16 of the filler just written, the word that the record's field at 0x3C points
    // at.
    im.w(body(s) + 64, model(s, 5));  // the hands' own model
    for (uint32_t i = 0; i < 4; ++i) im.w(extras + 4 * i, model(s, 16 + int(i)));
  }
}

// Models: their headers (one a side) and the video's addresses.
void model_headers(images& im) {
  // The 39 models of a slot: 0 to 15 body, 16 to 19 extras, 20 the head extra, 21 to 23 the head
  // chain, 24 to 38 the head word tables.
  for (int s = 0; s < 26; ++s)
    for (int j = 0; j < 39; ++j) {
      const uint32_t n = model(s, j), first = header_word(n);
      im.w(0x20E0008 + 16 * n, first);
      im.w(0x20E000C + 16 * n, 0x00800000u | 16 * n);
      im.w(0x20E0010 + 16 * n, 1u << 16 | (n & 0xFF));
      const int f = s % 13;
      for (int side = 0; side < 2; ++side) {
        const uint32_t h = first + 4 * uint32_t(side);
        im.tex(h + 0, 0);  // 32 x 32
        im.tex(h + 1, 1);  // uses a palette row
        // The column and row come from the functions that place the texture blocks, so the header
        // points at the texels really loaded. Fighter 1's model 3 gives 3 | 11 << 6 = 0x2C3.
        im.tex(h + 2, uint16_t(model_column(f, j) | model_row(j) << 6));
        // Rows 1 to 3 for the first side and 8 to 10 for the second, so the two sides never share
        // one.
        im.tex(h + 3, uint16_t(((side ? 8 : 1) + j % 3) << 6));
      }
    }
}

// Head tables: five tables, each named twice; entry f is fighter f's
// chain node (one node, its own successor), whose list names three models.
void head_tables(images& im) {
  // The tables follow the ten pointers directly, 13 words each. Pointers 2 and 7 both lead to
  // 0x2006308.
  for (uint32_t t = 0; t < 10; ++t) im.w(0x2006278 + 4 * t, 0x20062A0 + 0x34 * (t % 5));
  for (uint32_t t = 0; t < 5; ++t)
    for (int f = 0; f < 13; ++f) im.w(0x20062A0 + 0x34 * t + 4 * uint32_t(f), head_node(f));
  for (int f = 0; f < 13; ++f) {
    const uint32_t n = head_node(f), v = 0x2009400 + 0x10 * uint32_t(f), x = 0x2009800 + 0x100 * uint32_t(f);
    im.w(n + 8, v);
    // A walk along the chain has to stop when it comes back to its first node, as no null ends it.
    im.w(n + 16, n);
    im.w16(v + 2, 1);
    im.w(v + 4, x);
    im.w8(v + 8, 2);
    for (uint32_t i = 0; i < 3; ++i) im.w(x + 32 + 4 * i, model(f, 21 + int(i)));
  }
  // Head word tables: fifteen models each, 24 bytes apart.
  for (int f = 0; f < 13; ++f)
    for (uint32_t t = 0; t < 2; ++t) {
      const uint32_t a = (t ? 0x53000 : 0x50000) + 0x200 * uint32_t(f);
      // The two pointer tables touch, 0x61CFC + 0x34 = 0x61D30, and one CRC range of 0x68 bytes
      // covers both.
      im.w((t ? 0x61D30 : 0x61CFC) + 4 * uint32_t(f), a);
      for (uint32_t k = 0; k < 15; ++k) im.w(a + 4 + 24 * k, model(f, 24 + int(k)));
    }
}

// Voice tables (k 18 has none), the torso's and the first donor's tables.
void voice_tables(images& im) {
  for (uint32_t k = 1; k <= 18; ++k) {
    const uint32_t words = k == 18 ? 0 : 0x201D100 + 0x34 * (k - 1);
    const uint32_t halves = k == 18 ? 0 : k == 9 ? 0x201E828 : k == 12 ? 0x201E86A : 0x201E900 + 0x20 * k;
    im.w(0x201E44C + 4 * k, words);
    im.w(0x201E498 + 4 * k, halves);
    // A zero table address skips the loop; without that test k 18 would write its entries from
    // address 0 of the program.
    for (uint32_t f = 0; f < 13 && words; ++f) {
      // f stays below 16, so each pair of k and f has its own value: k 3 with f 2 gives 0x5032,
      // and 0x632 in the halfword table.
      im.w(words + 4 * f, 0x5000 + 0x10 * k + f);
      im.w16(halves + 2 * f, 0x600 + 0x10 * k + f);
    }
  }
  im.w(0x201E44C, 0x0BAD0000);
  im.w(0x201E498, 0);
  for (uint32_t m = 0; m < 4; ++m) {
    im.w(0x201CB9C + 4 * m, 0x201D000 + 0x20 * m);
    for (uint32_t f = 0; f < 13; ++f) im.w16(0x201D000 + 0x20 * m + 2 * f, 0x700 + 0x10 * m + f);
  }
  for (uint32_t f = 0; f < 13; ++f) {
    im.w(0x201CC04 + 4 * f, 0x800 + f);
    im.w(0x201E044 + 4 * f, 0x900 + f);
    im.w(0x201E070 + 4 * f, 0xA00 + f);
  }
  im.w(0x3B390, 0x0201CC04);
  // This pointer is the word right after the forged one and outside the CRC ranges, so forging
  // leaves it alone.
  im.w(0x2CCAC, 0x0201E044);
  im.w(0x2CCBC, 0x0201E070);
}

// Worn lists: dress parts 2 and 0 in two runs; slots 11 and 12 wear nothing.
void worn_lists(images& im) {
  for (uint32_t s = 0; s < 26; ++s) {
    // The two bare slots share one list, placed just past the 26 pointers: 0x658A4 + 4 * 26 =
    // 0x6590C. The others are 68 words long, well inside their 0x200 bytes.
    const uint32_t at = s == 11 || s == 12 ? 0x6590C : 0x66000 + 0x200 * s;
    im.w(0x658A4 + 4 * s, at);
    if (s == 11 || s == 12) continue;
    std::vector<uint32_t> list;
    // Writes the code and then exactly count operands, padding with zeros. More operands than
    // count would be cut off.
    auto step = [&](uint32_t code, std::vector<uint32_t> operands, size_t count) {
      operands.resize(count, 0);
      list.push_back(code);
      list.insert(list.end(), operands.begin(), operands.end());
    };
    step(1, {0x100 + s}, 8);
    // The second operand is the dress part that the models of the next step belong to.
    step(4, {0, 2}, 5);
    step(5, {0, 0, 0, 0, 0, 0, model(int(s), 21), model(int(s), 22), model(int(s), 23)}, 16);
    step(1, {0x200 + s}, 8);
    step(4, {0, 0}, 5);
    step(5, {0, 0, 0, 0, 0, 0, model(int(s), 0), model(int(s), 1)}, 16);
    step(3, {7, 8}, 2);
    list.push_back(0);
    im.code(at, list);
  }
  // The bare list is only the zero that ends the others too.
  im.w(0x6590C, 0);
}

// Move lists: keys of categories 1 to 7 (three each) and 8 (one, the same
// value for everyone).
void move_lists(images& im) {
  for (uint32_t k = 0; k < 13; ++k) {
    uint32_t at = 0x70000 + 0x400 * k;
    im.w(0x1D1FC + 4 * k, at);
    // Entries are seven bytes with no padding, so keys and values are mostly unaligned. The lambda
    // moves at on, which leaves it at the place of the closing 0x10.
    auto entry = [&](uint32_t key, uint32_t value) {
      im.w8(at, 0x0E);
      im.w16(at + 1, key);
      im.w(at + 3, value);
      at += 7;
    };
    for (uint32_t c = 1; c <= 7; ++c)
      for (uint32_t i = 0; i < 3; ++i) entry(c | i << 8, (k + 1) * 0x10000 + (c << 8) + i);
    entry(8, 0x88888);
    im.w8(at, 0x10);
  }
}

// The select screen's table and the attract demo's tables.
void select_tables(images& im) {
  im.w(0x32140, 0x33E4C);
  // Spot 9 is left out, so the last place holds 10.
  const uint8_t spots[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10};
  for (uint32_t i = 0; i < 10; ++i) im.w8(0x33E4C + i, spots[i]);
  const uint8_t attract[2][20] = {{8, 4, 4, 8, 8, 4, 4, 8, 8, 4, 4, 8, 8, 7, 7, 8, 8, 3, 3, 3},
                                  {8, 8, 1, 1, 6, 6, 6, 2, 2, 2, 5, 5, 5, 10, 10, 10}};
  const uint32_t tables[2] = {0x201F454, 0x201F258}, counts[2] = {20, 16};
  for (int side = 0; side < 2; ++side) {
    for (uint32_t i = 0; i < counts[side]; ++i) im.w8(tables[side] + 16 * i + 12, attract[side][i]);
    // Zero in the row after the last, so that the table doesn't run on into whatever follows.
    im.w16(tables[side] + 16 * counts[side] + 10, 0);
  }
}

// Palettes (ramp and flat), a colour of its own for each.
void palettes(images& im) {
  for (uint32_t i = 0; i < 25; ++i) {
    // Each palette is 768 bytes: 384 of one repeated value, then three channels of 64 halfwords.
    const uint32_t ramp = 0x2101000 + 768 * i;
    for (uint32_t b = 0; b < 384; b += 2) im.w16(ramp + b, 0x100 + i);
    for (uint32_t e = 0; e < 64; ++e) {
      // hi climbs from 129 to 255, lo from 116 to 131, and mid to 200 at most. i % 3 picks the
      // channel that gets hi.
      const uint32_t hi = 255 - (63 - e) * 2, lo = 116 + e / 4, mid = 116 + (e * (i % 5)) / 3;
      const uint32_t ch[3] = {i % 3 == 0 ? hi : i % 3 == 1 ? lo : mid, i % 3 == 1 ? hi : lo, i % 3 == 2 ? hi : mid};
      for (uint32_t c = 0; c < 3; ++c) im.w16(ramp + 0x180 + 0x80 * c + 2 * e, ch[c]);
    }
  }
  // Seven rows of three 16-entry channels, 672 bytes a palette. The remainder keeps values from
  // 116 to 255: i 1, row 2, c 1, e 3 gives 116 + 97 = 213.
  for (uint32_t i = 0; i < 25; ++i)
    for (uint32_t row = 0; row < 7; ++row)
      for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t e = 0; e < 16; ++e)
          im.w16(0x2105800 + 672 * i + 96 * row + 32 * c + 2 * e, 116 + (e * 8 + row * 13 + c * 40 + i * 7) % 140);
}

void fighters(images& im) {
  fighter_records(im);
  model_headers(im);
  head_tables(im);
  voice_tables(im);
  worn_lists(im);
  move_lists(im);
  select_tables(im);
  palettes(im);
}

// The CRC-32 of the ranges, chained, is affine in the forged bytes: solves
// for the four bytes that give the expected value.
void forge(images& im) {
  auto crc_now = [&] { return tables_crc(im.program, im.data); };
  // With the word at zero the CRC is the constant part; what each single bit then changes is a
  // column of the equations.
  im.w(forged_at, 0);
  const uint32_t base = crc_now();
  uint32_t column[32];
  for (int b = 0; b < 32; ++b) {
    im.w(forged_at, 1u << b);
    column[b] = crc_now() ^ base;
  }
  // Gaussian elimination over GF(2): rows of (column bits | unknown bit).
  uint64_t rows[32];
  // One equation for each CRC bit: bits 0 to 31 say which word bits flip it, bit 32 whether it has
  // to flip.
  for (int bit = 0; bit < 32; ++bit) {
    uint64_t r = 0;
    for (int b = 0; b < 32; ++b) r |= uint64_t((column[b] >> bit) & 1) << b;
    r |= uint64_t(((base ^ expected_crc) >> bit) & 1) << 32;
    rows[bit] = r;
  }
  for (int c = 0; c < 32; ++c) {
    int pivot = -1;
    for (int r = c; r < 32 && pivot < 0; ++r)
      if ((rows[r] >> c) & 1) pivot = r;
    // Also reached when an image is too short for a range: tables_crc then gives 0 each time and
    // every column is empty.
    if (pivot < 0) throw std::runtime_error("fighters fixture: the CRC can't be forged");
    std::swap(rows[c], rows[pivot]);
    // Clears the column above the pivot as well as below, so no back substitution is needed and
    // row c ends up holding unknown c alone.
    for (int r = 0; r < 32; ++r)
      if (r != c && ((rows[r] >> c) & 1)) rows[r] ^= rows[c];
  }
  uint32_t x = 0;
  for (int c = 0; c < 32; ++c) x |= uint32_t((rows[c] >> 32) & 1) << c;
  im.w(forged_at, x);
  if (crc_now() != expected_crc) throw std::runtime_error("fighters fixture: the forged CRC is wrong");
}

}  // namespace

// Fighters of equal parity share the squares of models 0 to 15, and those with the same f % 3
// share the rest, so loading one fighter's set overwrites the other's texels.
int model_column(int f, int j) { return j < 16 ? 2 * (f % 2) + j % 2 : 16 + 2 * (f % 3) + j % 2; }
int model_row(int j) { return j < 16 ? 8 + j : 8 + (j - 16); }

uint32_t tables_crc(const std::vector<uint8_t>& program, const std::vector<uint8_t>& data) {
  uLong crc = 0;
  for (const auto& r : ranges) {
    const std::vector<uint8_t>& v = r[0] < 0x200000 ? program : data;
    const uint64_t at = r[0] < 0x200000 ? r[0] : uint64_t(r[0]) - 0x2000000;
    // A range past the end of its image makes the whole result 0, before anything is read from it.
    if (at + r[1] > v.size()) return 0;
    crc = crc32(crc, v.data() + at, uInt(r[1]));
  }
  return uint32_t(crc);
}

void forge_crc(std::vector<uint8_t>& program, std::vector<uint8_t>& data) {
  // Forging never touches textures; the empty vector only gives the struct something to refer to.
  std::vector<uint8_t> none;
  images im{program, data, none};
  forge(im);
}

void lay(std::vector<uint8_t>& program, std::vector<uint8_t>& data, std::vector<uint8_t>& textures) {
  // Only the program image has a least size, 2 MB; the other two grow as they are written.
  if (program.size() < 0x200000) program.resize(0x200000, 0);
  images im{program, data, textures};
  // The instruction words the random fighters rewrite, and their fingerprints.
  const uint32_t words[12][2] = {{0x142BC, 0x8095E1B0}, {0x778, 0x02105800},   {0x784, 0x316BA014},
                                 {0x7AC, 0x02101020},   {0x7C4, 0x021011A0},   {0x900, 0x316BA00C},
                                 {0x980, 0x02101000},   {0xC2C, 0x8088E1B0},   {0xC5C, 0x8088E1B0},
                                 {0x4775C, 0x8088E1B0}, {0x47770, 0x8088E1B0}, {0x6DAEC, 0x596C581F}};
  // Some of these words lie in a CRC range (0x142BC does), so they too have to be in place before
  // the forging.
  for (const auto& w : words) im.w(w[0], w[1]);
  im.w(0x6DAE4, 0x805AE1B1);
  im.w(0x6DAE8, 0x806321B1);
  im.w(0x6DAF0, 0x704B408B);
  im.w(0x6DAF4, 0x7053408C);
  fighters(im);
  routines(im);
  texture_blocks(im);
  // Must stay last, since it solves for the bytes as they stand now.
  forge(im);
}

}  // namespace fighters_fixture
