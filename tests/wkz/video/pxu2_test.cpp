// PXU2 composition from hand-built registers and a tiny VRAM: known
// pictures, colour tables, priorities, colour calculation, windows, shadows,
// sprite dots and line scroll.
#include <gtest/gtest.h>

#include "wkz/video/pxu2_fixture.h"
#include "wkz/video/pxu2_internal.h"
#include "wkz/video/renderer.h"

namespace {

using namespace wkz;
using namespace wkz_test;

// Checks the composed picture in the two extreme settings, with all quirks on and with all off;
// frame_rig derives its per-pixel flag from the same settings. Most tests build a scene, change a
// few registers and compare pixels from render(), which uses a new renderer each time so that no
// state carries over. The others decode a packet with frame_rig and call single pxu2 steps on it.
// A frame_rig loads the memories and builds its colour tables when constructed, so a scene changed
// afterwards needs a new one.
const tarv_quirks painter = tarv_quirks::all(true);
const tarv_quirks per_pixel = tarv_quirks::all(false);

std::vector<uint32_t> render(const frame_packet& p, const tarv_quirks& q, int scale = 1, int* w = nullptr,
                             int* h = nullptr) {
  renderer r(scale, q, 1);
  r.apply(p, true);
  if (w) *w = r.width();
  if (h) *h = r.height();
  return r.picture();
}

// Gives 1 to 15 and never 0, so colour 0 does not occur in the character. Dot (7, 7) is 21 % 15 +
// 1 = 7.
int dot_of(int x, int y) { return (x + 2 * y) % 15 + 1; }

// NBG0 over the whole screen: character 1 everywhere, 16 distinct colours.
pxu2_scene tile_scene() {
  pxu2_scene s;
  // The names start at 4 * 8192 = 0x8000, well clear of character 1, which occupies bytes 32 to
  // 63.
  s.nbg(0, 4, 1);
  s.character(1, dot_of);
  s.fill_names(4, 1);
  for (int n = 0; n < 16; ++n) s.colour(n, n, 31 - n, n / 2);
  // The two scrolls differ, so mixing up the axes would change the picture.
  s.reg(0x070, 3);  // scroll x
  s.reg(0x074, 5);  // scroll y
  return s;
}

TEST(pxu2, a_tile_layer_gives_the_known_picture) {
  const pxu2_scene s = tile_scene();
  for (const tarv_quirks* q : {&painter, &per_pixel})
    for (int scale : {1, 2}) {
      SCOPED_TRACE(testing::Message() << (q == &painter ? "painter" : "per-pixel") << " scale " << scale);
      int w, h;
      const std::vector<uint32_t> pic = render(s.p, *q, scale, &w, &h);
      ASSERT_EQ(w, 320 * scale);
      ASSERT_EQ(h, 224 * scale);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // The top left pixel shows dot (3, 5), which is 13 % 15 + 1 = 14. Dividing by the scale
          // makes each dot a block of scale x scale equal pixels.
          const int d = dot_of(((x / scale) + 3) & 7, ((y / scale) + 5) & 7);
          ASSERT_EQ(pic[size_t(y * w + x)], rgb8(d, 31 - d, d / 2)) << x << "," << y;
        }
    }
}

TEST(pxu2, exact_unit_stepping_agrees_with_the_general_stepping_at_unit_zoom) {
  pxu2_scene s = tile_scene();
  // With the scroll of 3 and 5 this cell lies at x 37 to 44, y 19 to 26, so both flipped cells are
  // on screen and the comparison covers them.
  s.name(4, 5, 3, 1, 0, 1);  // a flipped cell
  s.name(4, 6, 3, 1, 0, 2);
  tarv_quirks exact = per_pixel, general = per_pixel;
  exact.exact_unit_stepping = true;
  EXPECT_EQ(render(s.p, exact), render(s.p, general));
}

TEST(pxu2, picture_geometry) {
  struct geo_case {
    uint16_t r0;
    int width, height;
  };
  // Against the first case, bit 0 widens 320 to 352, bit 1 doubles the width, bit 4 gives 240
  // lines and bits 6 and 7 together double the height. Bit 2 gives 480 lines and leaves a note.
  const geo_case cases[] = {
      {0x8000, 320, 224}, {0x8003, 704, 224}, {0x80C3, 704, 448}, {0x8011, 352, 240}, {0x8004, 320, 480},
  };
  for (const geo_case& c : cases) {
    pxu2_scene s;
    s.reg(0x000, c.r0);
    renderer r(1, per_pixel, 1);
    r.apply(s.p, true);
    // Applied twice so that the count below shows the note is kept once per renderer, not once per
    // frame.
    r.apply(s.p, true);
    EXPECT_EQ(r.width(), c.width) << std::hex << c.r0;
    EXPECT_EQ(r.height(), c.height) << std::hex << c.r0;
    const auto notes = r.unported();
    EXPECT_EQ(std::count(notes.begin(), notes.end(), "PXU2 exclusive monitor mode (HRES 4-7)"), (c.r0 & 4) ? 1 : 0);
  }
  pxu2_scene s;
  // One register short of the full 256: the packet gives no picture at all instead of one made
  // from partial registers.
  s.p.pxu2_regs.resize(255);
  renderer r(1, per_pixel, 1);
  r.apply(s.p, true);
  EXPECT_EQ(r.width(), 0);
  EXPECT_TRUE(r.picture().empty());
}

TEST(pxu2, colour_tables) {
  pxu2_scene s;
  s.colour(5, 31, 31, 31);
  // Offsets are nine-bit signed numbers, so 0x1FF is -1.
  s.reg(0x114, 0x1FF);  // offset A red -1
  s.reg(0x11A, 0x1FF);  // offset B red -1
  for (bool q15 : {false, true}) {
    tarv_quirks q = per_pixel;
    q.offset_b_255 = q15;
    frame_rig r(s.p, q);
    // The table holds three versions of each colour, 2048 entries apart: plain, with offset A and
    // with offset B. Red 255 - 1 gives 0xFE; with the quirk, offset B counts -1 as +255, and the
    // sum is held at 0xFF.
    EXPECT_EQ(r.f.colours[5], 0xFFFFFFu);
    EXPECT_EQ(r.f.colours[5 + 2048], 0xFEFFFFu);
    EXPECT_EQ(r.f.colours[5 + 4096], q15 ? 0xFFFFFFu : 0xFEFFFFu);
    EXPECT_EQ(r.f.colours[5 + 1024], 0xFFFFFFu) << "mode 0 repeats 1,024 entries";
  }
  s.reg(0x00E, 0x2000);  // 32-bit entries
  // Entry 2 is bytes 8 to 11. The top bit of the first byte becomes msb, and the other three are
  // stored blue, green, red, so red 0x33 ends up highest in the result.
  s.p.color_ram[8] = 0x80, s.p.color_ram[9] = 0x11, s.p.color_ram[10] = 0x22, s.p.color_ram[11] = 0x33;
  frame_rig r(s.p, per_pixel);
  EXPECT_EQ(r.f.colours[2], 0x332211u);
  EXPECT_EQ(r.f.msb[2], 1);
}

// NBG0 in colour 1 and NBG1 in colour 2, both over the whole screen.
pxu2_scene two_layers(int p0, int p1) {
  pxu2_scene s;
  s.nbg(0, 4, p0);
  s.nbg(1, 6, p1);
  // Solid characters make the front layer decide every pixel, so one sample is enough to tell
  // which layer won.
  s.character(1, [](int, int) { return 1; });
  s.character(2, [](int, int) { return 2; });
  s.fill_names(4, 1);
  s.fill_names(6, 2);
  s.colour(1, 31, 0, 0);
  s.colour(2, 0, 31, 0);
  // Word 0x20000 is byte 0x40000, beyond both name tables at 0x8000 and 0xC000. Blue shows only
  // where neither layer does.
  s.back(0x20000, 31 << 10);
  return s;
}

TEST(pxu2, priorities) {
  struct prio_case {
    int p0, p1;
    uint32_t shown;
  };
  const uint32_t red = rgb8(31, 0, 0), green = rgb8(0, 31, 0), blue = rgb8(0, 0, 31);
  // The higher number wins, NBG0 wins a tie, and priority 0 hides a layer.
  const prio_case cases[] = {{3, 2, red}, {2, 3, green}, {2, 2, red}, {0, 2, green}, {0, 0, blue}};
  for (const tarv_quirks* q : {&painter, &per_pixel})
    for (const prio_case& c : cases) {
      const std::vector<uint32_t> pic = render(two_layers(c.p0, c.p1).p, *q);
      EXPECT_EQ(pic[1000], c.shown) << c.p0 << " " << c.p1 << (q == &painter ? " painter" : " per-pixel");
    }
  // With RBG1 on, NBG0 is never shown.
  pxu2_scene s = two_layers(3, 2);
  s.or_reg(0x020, 0x20);
  for (const tarv_quirks* q : {&painter, &per_pixel}) EXPECT_EQ(render(s.p, *q)[1000], green);
}

// A sprite drawn into the displayed framebuffer: a polygon of value v over
// x 10..19, y 10..19.
void add_sprite(pxu2_scene& s, uint16_t v) {
  vram pv;
  pv.put(0, cmd{0x0004, 0x00C0, v, 0, 0, 10, 10, 19, 10, 19, 19, 10, 19});
  pxu1_event e = draw_event(pv, 1);
  e.framebuffer = 0;
  // Appended after the erases that the scene's constructor queued; an erase later in the list
  // would wipe the polygon out.
  s.p.events.push_back(e);
}

TEST(pxu2, sprites_win_ties_and_shadows) {
  // Type 0: priority register from bits 14-15, colour code bits 0-10.
  for (const tarv_quirks* q : {&painter, &per_pixel}) {
    pxu2_scene s = two_layers(2, 1);
    s.reg(0x0F0, 0x0200);  // priority register 1 = 2
    s.colour(7, 0, 31, 31);
    // Bits 14 and 15 of 0x4007 hold 1, which picks priority register 1 with its value 2, equal to
    // NBG0's; the colour code is 7.
    add_sprite(s, 0x4007);
    std::vector<uint32_t> pic = render(s.p, *q);
    EXPECT_EQ(pic[15 * 320 + 15], rgb8(0, 31, 31)) << "the sprite wins over NBG0 at equal priority";
    EXPECT_EQ(pic[15 * 320 + 25], rgb8(31, 0, 0));
  }
  // A normal-shadow sprite halves a layer that receives shadow.
  for (bool receives : {false, true}) {
    pxu2_scene s = two_layers(2, 1);
    s.reg(0x0F0, 0x0300);
    if (receives) s.reg(0x0E2, 0x0001);
    // The colour bits are 0x7FE, the shadow code: the sprite darkens what lies beneath and shows
    // no colour of its own.
    add_sprite(s, 0x47FE);
    const std::vector<uint32_t> pic = render(s.p, per_pixel);
    // The mask removes the bit that the shift moves from one channel into the next: 0xFF0000 >> 1
    // is 0x7F8000, masked to 0x7F0000.
    EXPECT_EQ(pic[15 * 320 + 15], receives ? (rgb8(31, 0, 0) >> 1) & 0x7F7F7F : rgb8(31, 0, 0));
  }
}

TEST(pxu2, colour_calculation) {
  const uint32_t red = rgb8(31, 0, 0), green = rgb8(0, 31, 0);
  // Weights are in 32nds, and ratio ^ 31 is 31 - ratio. Ratio 0 gives 31/32 red and 1/32 green,
  // which is 0xF70700, so the front layer is never quite opaque.
  auto mix = [](uint32_t a, uint32_t b, uint32_t r) {
    uint32_t o = 0;
    for (int k = 0; k < 24; k += 8) o |= ((((a >> k) & 255) * r + ((b >> k) & 255) * (32 - r)) >> 5) << k;
    return o;
  };
  // The painter's weights are in 256ths. Ratio 0 gives 255, so red is 255 * 255 >> 8 = 254 and
  // green rounds down to 0: 0xFE0000.
  auto paint = [](uint32_t a, uint32_t b, uint32_t w) {
    uint32_t o = 0;
    for (int k = 0; k < 24; k += 8) o |= ((((a >> k) & 255) * w + ((b >> k) & 255) * (256 - w)) >> 8) << k;
    return o;
  };
  for (uint16_t ratio : {0, 12, 31}) {
    pxu2_scene s = two_layers(3, 2);
    s.reg(0x0EC, 0x0001);  // NBG0 colour calculation, by ratio
    s.reg(0x108, ratio);
    EXPECT_EQ(render(s.p, per_pixel)[1000], mix(red, green, ratio ^ 31u)) << ratio;
    EXPECT_EQ(render(s.p, painter)[1000], paint(red, green, (31 - ratio) * 255 / 31)) << ratio;
  }
  pxu2_scene s = two_layers(3, 2);
  s.colour(1, 20, 4, 0);
  s.colour(2, 20, 8, 0);
  s.reg(0x0EC, 0x0101);  // additive
  // Red is 165 + 165 = 330, held at 255, while green is 33 + 66 = 99, so the sum is 0xFF6300.
  // Saturation and plain addition are checked in one pixel.
  const uint32_t sum = 0xFF0000 | ((rgb8(0, 4, 0) + rgb8(0, 8, 0)) & 0xFF00);
  EXPECT_EQ(render(s.p, per_pixel)[1000], sum);
  EXPECT_EQ(render(s.p, painter)[1000], sum);
}

TEST(pxu2, colour_offset_b_weighs_a_negative_offset_by_quirk_15) {
  pxu2_scene s = two_layers(3, 2);
  s.reg(0x110, 0x0001);
  s.reg(0x112, 0x0001);
  s.reg(0x11A, 0x1FF);  // red -1
  s.reg(0x11C, 0x010);  // green +16
  for (bool q15 : {false, true}) {
    tarv_quirks q = per_pixel;
    q.offset_b_255 = q15;
    // Red starts at 255: adding -1 gives 0xFE, and adding 255 instead stays at 0xFF. The positive
    // green offset is 16 either way.
    EXPECT_EQ(render(s.p, q)[1000], uint32_t(q15 ? 0xFF1000 : 0xFE1000)) << q15;
  }
}

TEST(pxu2, windows) {
  const uint32_t red = rgb8(31, 0, 0), green = rgb8(0, 31, 0);
  pxu2_scene s = two_layers(3, 2);
  s.reg(0x0C0, 200);  // window 0: x 100..199 (normal width: halved)
  s.reg(0x0C4, 398);
  s.reg(0x0C2, 0);
  s.reg(0x0C6, 223);
  s.reg(0x0D0, 0x0002);  // NBG0: window 0 on, hidden inside
  for (const tarv_quirks* q : {&painter, &per_pixel}) {
    const std::vector<uint32_t> pic = render(s.p, *q);
    // The four samples sit on both sides of each edge: 200 / 2 = 100 and 398 / 2 = 199 both belong
    // to the window.
    EXPECT_EQ(pic[50 * 320 + 99], red);
    EXPECT_EQ(pic[50 * 320 + 100], green);
    EXPECT_EQ(pic[50 * 320 + 199], green);
    EXPECT_EQ(pic[50 * 320 + 200], red);
  }
  s.reg(0x0D0, 0x0003);  // hidden outside
  // Bit 0 turns the hidden area inside out, so x 50 loses NBG0 and x 150 gets it back.
  EXPECT_EQ(render(s.p, per_pixel)[50 * 320 + 50], green);
  EXPECT_EQ(render(s.p, per_pixel)[50 * 320 + 150], red);
  // AND logic with no window on hides the layer in the per-pixel mode only.
  s.reg(0x0D0, 0x0080);
  EXPECT_EQ(render(s.p, per_pixel)[1000], green);
  EXPECT_EQ(render(s.p, painter)[1000], red);
}

TEST(pxu2, display_off) {
  pxu2_scene s = two_layers(3, 2);
  s.reg(0x000, 0x0000);
  for (const tarv_quirks* q : {&painter, &per_pixel}) {
    EXPECT_EQ(render(s.p, *q)[1000], 0u);
    // With the display still off, bit 8 replaces black by the back screen colour.
    s.reg(0x000, 0x0100);
    EXPECT_EQ(render(s.p, *q)[1000], rgb8(0, 0, 31));
    s.reg(0x000, 0x0000);
  }
}

TEST(pxu2, enabling_rule) {
  pxu2_scene s = two_layers(3, 2);
  // NBG0 has the higher priority, but without character fetches it is left out and NBG1 shows.
  s.reg(0x010, 0x0000);  // NBG0 keeps only pattern-name fetches (fields 0)
  s.reg(0x012, 0x5151);  // NBG1's
  EXPECT_EQ(render(s.p, per_pixel)[1000], rgb8(0, 31, 0));
}

TEST(pxu2, pattern_names) {
  pxu2_scene s;
  frame_rig r(s.p, per_pixel);
  layer l;
  l.plane_count = 4;
  pxu2::map_geometry(l);
  // The top two bits are the flips and the low bits the character. Bits 28 and 29 of the next name
  // come back in special at the same positions.
  s.put32(0, 0xC0001234);  // two-word name at cell 0
  s.put32(4, 0x30000000);
  frame_rig r2(s.p, per_pixel);
  cell c = pxu2::fetch_cell(r2.f, l, 0, 0);
  EXPECT_EQ(c.flips, 3u);
  EXPECT_EQ(c.character, 0x1234u);
  c = pxu2::fetch_cell(r2.f, l, 1, 0);
  EXPECT_EQ(c.special, (1u << 28) | (1u << 29));
  // A one-word 256-colour name of character 0x7FFF reads 0x7FFE.
  l.one_word = 1;
  l.colours_code = 1;
  l.supp_mode = 1;
  l.supp_char = 0x1C;
  // Repeated because the geometry depends on the name size and colour count just changed.
  pxu2::map_geometry(l);
  s.put16(0, 0x0FFF);
  s.reg(0x006, 0x8000);
  frame_rig r3(s.p, per_pixel);
  // The supplement 0x1C shifted by 10 gives 0x7000, which joins 0xFFF to make 0x7FFF. A 256-colour
  // character clears bit 0.
  EXPECT_EQ(pxu2::fetch_cell(r3.f, l, 0, 0).character, 0x7FFEu);
}

TEST(pxu2, line_scroll) {
  pxu2_scene s;
  layer l;
  l.line_scroll_y = 1;
  l.line_zoom_x = 1;
  l.line_interval = 1;
  l.line_table = 0x1000;
  // Half a line per screen line, with 0x10000 as one.
  l.step_y = 0x8000;
  // y words rising by exactly step_y a line, zoom 0x00040000.
  for (int k = 0; k < 224; ++k) {
    s.put32(0x1000 + uint32_t(8 * k), uint32_t(0x00050000 + k * 0x8000));
    s.put32(0x1000 + uint32_t(8 * k + 4), 0x00040000);
  }
  for (bool runs : {false, true}) {
    tarv_quirks q = per_pixel;
    q.line_scroll_runs = runs;
    frame_rig r(s.p, q);
    const line_scroll ls = pxu2::make_line_scroll(r.f, l);
    // 0xFFFC0000 is -0x40000 in 32 bits: with runs on, the step comes out negated.
    EXPECT_EQ(ls.x_step[7], runs ? 0xFFFC0000u : 0x40000u);
    for (int i = 1; i < 224; ++i) ASSERT_EQ(ls.y_pos[size_t(i)] - ls.y_pos[size_t(i - 1)], runs ? 0x8000 : 0x8000);
    if (runs) {
      EXPECT_EQ(ls.y_int[100], 5);
    }
  }
}

TEST(pxu2, sprite_dots) {
  pxu2_scene s;
  s.reg(0x0F0, 0x0201);  // priority registers 0 = 1, 1 = 2
  s.reg(0x0F2, 0x0403);  // 2 = 3, 3 = 4
  struct dot_case {
    const char* what;
    uint16_t type_reg, e2;
    uint32_t value;
    uint32_t priority, flags;
  };
  // The type decides which bits select the priority register: 0xA7FE in type 3 has 1 in bits 13
  // and 14, hence priority 2, while 0xC000 in type 0 has 3 in bits 14 and 15, hence 4.
  const dot_case cases[] = {
      {"type 3 MSB with the shadow code", 3, 0, 0xA7FE, 2, 0x010},
      {"type 3 MSB: self shadow", 3, 0, 0xA005, 2, 0x020},
      {"type 2 0x8000 without transparent shadow", 2, 0, 0x8000, 0, 0},
      {"type 2 0x8000 with transparent shadow", 2, 0x100, 0x8000, 1, 0x010},
      {"type 0 0xC000: priority register 3", 0, 0, 0xC000, 4, 0},
      {"RGB", 0x20, 0, 0x801F, 1, 0x040},
  };
  for (const dot_case& c : cases) {
    s.reg(0x0E0, c.type_reg);
    s.reg(0x0E2, c.e2);
    frame_rig r(s.p, per_pixel);
    const sprite_layer sl = pxu2::make_sprite_layer(r.f);
    uint8_t wb;
    const uint64_t d = pxu2::decode_sprite_dot(r.f, sl, c.value, wb);
    // The decoded dot packs the colour in the low 24 bits, the priority from bit 32 and the flags
    // from bit 48.
    EXPECT_EQ(uint32_t(d >> 32) & 0xFF, c.priority) << c.what;
    EXPECT_EQ(uint32_t(d >> 48) & 0x070, c.flags) << c.what;
    if (c.type_reg == 0x20) {
      EXPECT_EQ(uint32_t(d & 0xFFFFFF), 0xFF0000u);
    }
  }
  // An 8-bit type with the sprite window: a table in the per-pixel mode only.
  s.reg(0x0E0, 0x001C);
  // One entry for each value of an 8-bit dot.
  EXPECT_EQ(pxu2::make_sprite_layer(frame_rig(s.p, per_pixel).f).dot_table.size(), 256u);
  EXPECT_TRUE(pxu2::make_sprite_layer(frame_rig(s.p, painter).f).dot_table.empty());
}

TEST(pxu2, painter_and_per_pixel_agree_on_a_plain_scene) {
  pxu2_scene s = two_layers(2, 3);
  // This cell puts a red block at x 24 to 31, y 16 to 23 of a green picture, so the two modes must
  // agree on position as well as on colour.
  s.name(6, 3, 2, 1);  // a cell of NBG1 in NBG0's colour
  s.reg(0x074, 2);
  EXPECT_EQ(render(s.p, painter), render(s.p, per_pixel));
}

}  // namespace
