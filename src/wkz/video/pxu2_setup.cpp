// The PXU2 stage's set-up: picture geometry, colour tables, the layer records
// of NBG0-3 and RBG0, the map geometry, pattern-name fetches and line scroll.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "wkz/video/pxu2_internal.h"

namespace wkz {

namespace {
std::atomic<uint64_t> frame_counter{1};
}

pxu2_draw::pxu2_draw() : vram(0x100000, 0), cram(0x1000, 0), prev_vram(0x100000, 0) {}

void pxu2_draw::note(const std::string& text) {
  if (std::find(notes.begin(), notes.end(), text) == notes.end()) notes.push_back(text);
}

// Copies the packet's memories into the stage. A short packet leaves the rest zero rather than
// keeping bytes of the last frame, and extra bytes are ignored.
void pxu2_draw::load_memories(const frame_packet& packet) {
  const size_t nv = std::min<size_t>(packet.pxu2_vram.size(), pxu2_vram_bytes);
  if (nv) std::memcpy(vram.data(), packet.pxu2_vram.data(), nv);
  std::fill(vram.begin() + long(nv), vram.end(), 0);
  const size_t nc = std::min<size_t>(packet.color_ram.size(), color_ram_bytes);
  std::vector<uint8_t> next(color_ram_bytes, 0);
  if (nc) std::memcpy(next.data(), packet.color_ram.data(), nc);
  // The generation moves only when the palette bytes differ, so the keys made by plane_key can
  // stay equal across frames with the same palette.
  if (next != cram) {
    ++cram_generation;
    cram.swap(next);
  }
}

// The 6144 colours are three tables of 2048 back to back: plain, with the first offset and with
// the second. make_colour_tables fills them.
pxu2_draw::frame::frame() : colours(6144, 0), msb(2048, 0), id(frame_counter.fetch_add(1)) {}

namespace pxu2 {

uint32_t apply_offset(const frame& f, uint32_t rgb, bool b) {
  const int base = b ? 0x11A : 0x114;
  const int negative = b ? 256 - f.q(15) : 256;
  return offset_channel((rgb >> 16) & 0xFF, f.reg(base), negative) << 16 |
         offset_channel((rgb >> 8) & 0xFF, f.reg(base + 2), negative) << 8 |
         offset_channel(rgb & 0xFF, f.reg(base + 4), negative);
}

void picture_geometry(frame& f, pxu2_draw* stage, bool sides) {
  const uint32_t r0 = f.reg(0x000);
  static const int32_t widths[4] = {320, 352, 640, 704};
  f.interlace = int32_t((r0 >> 6) & 3);
  f.hres = int32_t(r0 & 7);
  f.width = widths[r0 & 3];
  f.height = (r0 >> 4) & 1 ? 240 : 224;
  if (f.interlace == 3) f.height *= 2;
  if (r0 & 4) {
    f.height = 480;
    if (stage) stage->note("PXU2 exclusive monitor mode (HRES 4-7)");
  }
  f.left = f.right = 0;
  const double aspect = f.stage->aspect;
  // The threshold lies just above 4:3, so a 4:3 picture gets no margins. At 16:9 and width 320,
  // wide is 427 and the 107 extra dots split into 53 and 54; the odd dot goes to the right, and
  // side_limit can cut the left margin further.
  if (sides && aspect > 1.3333343333333332 && !(f.hres & 4)) {
    const int32_t wide = int32_t(std::lround(aspect * f.width * 3 * 0.25));
    const int32_t half = (wide - f.width) / 2;
    f.right = (wide - f.width) - half;
    const int sh = ((f.hres & 2) && f.fb_mode == 0) ? 1 : 0;
    f.left = std::min(half, f.side_limit << sh);
  }
  f.row = f.scale * (f.width + f.left + f.right);
}

void make_colour_tables(frame& f) {
  const uint32_t mode = (f.reg(0x00E) >> 12) & 3;
  const uint8_t* c = f.cram;
  for (uint32_t n = 0; n < 2048; ++n) {
    uint32_t rgb, msb;
    if (mode & 2) {
      // Four-byte entries fill CRAM with 1024 colours, so the upper half of the table repeats the
      // lower: index 1024 reads address 0 again.
      const uint32_t a = (4 * n) & 0xFFC;
      rgb = uint32_t(c[a + 3]) << 16 | uint32_t(c[a + 2]) << 8 | c[a + 1];
      msb = c[a] >> 7;
    } else {
      const uint32_t a = mode == 1 ? 2 * n : (2 * n) & 0x7FE;
      const uint32_t w = uint32_t(c[a]) << 8 | c[a + 1];
      rgb = rgb555(w);
      msb = w >> 15;
    }
    f.colours[n] = rgb;
    f.msb[n] = uint8_t(msb);
    f.colours[n + 2048] = apply_offset(f, rgb, false);
    f.colours[n + 4096] = apply_offset(f, rgb, true);
  }
}

// Derives page, plane and map sizes and the plane addresses. The fields it reads (char_size,
// plane_size, plane_count, one_word and planes) must be final before the call, or the addresses no
// longer match them.
void map_geometry(layer& l) {
  l.page_cells = 64 - 32 * l.char_size;
  int32_t ex = l.page_cells, ey = l.page_cells, pw = 512, ph = 512;
  if (l.plane_size & 1) ex *= 2, pw *= 2;
  if (l.plane_size & 2) ey *= 2, ph *= 2;
  const int32_t m = l.plane_count == 4 ? 2 : 4;
  l.map_cells_x = ex * m;
  l.map_cells_y = ey * m;
  l.map_width = pw * m;
  l.map_height = ph * m;
  const int32_t b = 4 - 2 * l.one_word;
  l.plane_bytes = ex * ey * b;
  l.page_words = l.page_cells * l.page_cells * b / 4;
  // The mask keeps as many plane bits as there are pages in 1 MiB: 64 by 64 one-word cells take 8
  // KiB, so there are 128 pages and the mask is 0x7F.
  const uint32_t mask = l.one_word ? (l.char_size ? 0x1FF : 0x7F) : (l.char_size ? 0xFF : 0x3F);
  static const int shifts[4] = {0, 1, 2, 2};
  const int shift = shifts[l.plane_size & 3];
  // The shift rounds the plane number down to a multiple of its pages. For plane_size 1, plane 5
  // becomes 2 and, at two pages each, starts at page 4.
  for (int k = 0; k < l.plane_count; ++k)
    l.plane_addr[k] = ((((uint32_t(l.planes[k]) & mask) >> shift) * uint32_t(l.plane_bytes)) >> 2) & 0x1FFFF;
}

// Finds the plane, then the page in it, then the cell in the page, and decodes the pattern name
// there. p is log2 of the cells along a page, 5 or 6. The shifts and masks wrap positions beyond
// the map.
cell fetch_cell(const frame& f, const layer& l, int32_t cx, int32_t cy) {
  const int p = 5 + (1 - l.char_size);
  const int ps = l.plane_size;
  int index;
  if (l.plane_count == 4)
    index = ((cx >> (p + (ps & 1))) & 1) + 2 * ((cy >> (p + ((ps >> 1) & 1))) & 1);
  else
    index = ((cx >> (p + (ps & 1))) & 3) + 4 * ((cy >> (p + ((ps >> 1) & 1))) & 3);
  const uint32_t px = (ps & 1) ? (cx >> p) & 1 : 0, py = (ps & 2) ? (cy >> p) & 1 : 0;
  const uint32_t base = l.plane_addr[index] + (px + 2 * py) * uint32_t(l.page_words);
  const uint32_t n = uint32_t(l.page_cells * (cy & (l.page_cells - 1)) + (cx & (l.page_cells - 1)));
  cell c;
  if (l.one_word) {
    const uint32_t w = vword(f, (((base + n / 2) & 0x3FFFF) * 4) + 2 * (n & 1));
    const uint32_t sc = uint32_t(l.supp_char);
    // supp_mode trades the two flip bits for two more character bits. For 16-dot cells the number
    // is shifted up by two and supp_char fills the low bits.
    if (l.supp_mode) {
      c.flips = 0;
      c.character = l.char_size ? ((w & 0xFFF) << 2) | (sc & 3) | ((sc & 0x10) << 10)
                                : (w & 0xFFF) | ((sc & 0x1C) << 10);
    } else {
      c.flips = (w >> 10) & 3;
      c.character = l.char_size ? ((w & 0x3FF) << 2) | (sc & 3) | ((sc & 0x1C) << 10) : (w & 0x3FF) | (sc << 10);
    }
    c.palette = l.colours_code == 0 ? (w >> 12) | (uint32_t(l.supp_palette) << 4) : (w >> 8) & 0x70;
    c.special = uint32_t(l.special_bits);
  } else {
    const uint32_t a = ((base + n) & 0x3FFFF) * 4;
    const uint32_t b0 = vbyte(f, a), b1 = vbyte(f, a + 1), b2 = vbyte(f, a + 2), b3 = vbyte(f, a + 3);
    c.flips = b0 >> 6;
    // Moves the two bits to 29 and 28, the places make_nbg and make_rbg0_base give special_bits
    // for one-word names.
    c.special = ((b0 & 0x10) << 25) | ((b0 & 0x20) << 23);
    c.character = ((b2 << 8) | b3) & 0x7FFF;
    c.palette = b1 & 0x7F;
  }
  c.palette += 16 * uint32_t(l.cram_offset);
  // 128 palettes of 16 colours make one table of 2048, so this selects an offset copy built by
  // make_colour_tables: the first at 2048, the second at 4096.
  if (l.offset_in_colour && (l.colour_offset & 1)) c.palette += (l.colour_offset & 2) ? 256 : 128;
  if (l.colours_code == 0) {
    c.character &= 0x7FFF;
  } else if (l.colours_code == 1) {
    c.character &= 0x7FFF;
    // A 256-colour cell takes 64 bytes from character x 32, so 0x7FFE is the last one that ends
    // within 1 MiB.
    if (c.character == 0x7FFF) c.character = 0x7FFE;
    // Palettes were counted in steps of 16 colours so far; 256-colour cells need steps of 256, so
    // this has to follow the additions above.
    c.palette >>= 4;
  }
  if (!(f.reg(0x006) & 0x8000)) c.character &= 0x3FFF;
  // 24 x 256 and 384 x 16 both equal 6144, so the index stays inside the frame's colours.
  c.colour_index = l.colours_code == 1 ? (c.palette % 24) << 8 : (c.palette % 384) << 4;
  return c;
}

uint32_t cell_dot_value(const frame& f, const layer& l, const cell& c, int32_t u, int32_t v) {
  const int32_t size = l.char_size ? 16 : 8;
  // Flipping comes before the sub-cell choice, so a 16-dot cell is mirrored as a whole.
  if (c.flips & 1) u = size - 1 - u;
  if (c.flips & 2) v = size - 1 - v;
  uint32_t ch = c.character;
  // Sub-cells run left to right, then down. Character numbers count 32 bytes, so a 256-colour
  // sub-cell advances by two: u 9 and v 2 add 2 there and 1 otherwise.
  if (l.char_size) ch += uint32_t((u >> 3) + 2 * (v >> 3)) * (l.colours_code == 1 ? 2 : 1);
  const uint32_t in = uint32_t((v & 7) * 8 + (u & 7));
  if (l.colours_code == 1) return vbyte(f, ch * 32 + in);
  const uint32_t b = vbyte(f, ((ch * 32) & 0xFFFE0) + in / 2);
  return (u & 1) ? b & 15 : b >> 4;
}

// Fills the per-line arrays with the plain scroll first, so they are complete when no table is
// enabled, then overrides only the parts the table supplies.
line_scroll make_line_scroll(const frame& f, const layer& l) {
  line_scroll s;
  const int32_t h = f.height;
  s.x_int.assign(size_t(h), l.scroll_x);
  s.y_int.assign(size_t(h), l.scroll_y);
  s.x_step.assign(size_t(h), uint32_t(l.step_x));
  s.x_pos.assign(size_t(h), (int64_t(l.scroll_x) << 16) + l.scroll_x_frac);
  s.y_pos.resize(size_t(h));
  for (int32_t i = 0; i < h; ++i)
    s.y_pos[size_t(i)] = (int64_t(l.scroll_y) << 16) + l.scroll_y_frac + int64_t(i) * l.step_y;
  const int d = (l.line_scroll_x ? 1 : 0) + (l.line_scroll_y ? 1 : 0) + (l.line_zoom_x ? 1 : 0);
  if (d == 0 || l.line_interval <= 0) return s;
  const int32_t iv = l.line_interval;
  // A table entry holds just the enabled words, in the order x, y, zoom. With only y and zoom on,
  // d is 2, wy is 0 and wz is 1.
  const int wx = 0, wy = l.line_scroll_x ? 1 : 0, wz = wy + (l.line_scroll_y ? 1 : 0);
  auto word = [&](int32_t k, int j) {
    const uint32_t a = (uint32_t(l.line_table) / 4 + uint32_t(d) * uint32_t(k) + uint32_t(j)) & 0x3FFFF;
    return vlong(f, a * 4);
  };
  auto sext = [](uint32_t v, int top) {
    const int sh = 31 - top;
    return int32_t(v << sh) >> sh;
  };
  if (!f.q(17)) {
    for (int32_t i = 0; i < h; ++i) {
      const int32_t k = i / iv;
      if (l.line_scroll_x) {
        const int64_t v = sext(word(k, wx) & 0x07FFFF00, 26);
        s.x_pos[size_t(i)] = (int64_t(l.scroll_x) << 16) + l.scroll_x_frac + v;
        s.x_int[size_t(i)] = int16_t(s.x_pos[size_t(i)] >> 16);
      }
      if (l.line_scroll_y) {
        const int64_t v = sext(word(k, wy) & 0x07FFFF00, 26);
        // A table value restarts the vertical position at its interval, so the zoom step counts
        // lines from the interval's start, not from the top.
        s.y_pos[size_t(i)] = (int64_t(l.scroll_y) << 16) + l.scroll_y_frac + int64_t(i % iv) * l.step_y + v;
        s.y_int[size_t(i)] = int16_t(s.y_pos[size_t(i)] >> 16);
      }
      if (l.line_zoom_x) s.x_step[size_t(i)] = word(k, wz) & 0x7FF00;
    }
    return s;
  }
  // Runs of equal entries.
  const int32_t entries = (h + iv - 1) / iv;
  auto entry = [&](int32_t k, uint32_t(&w)[3]) {
    w[0] = l.line_scroll_x ? word(k, wx) : 0;
    // Takes out the steady vertical zoom so that entries which merely continue it compare equal.
    // With step 0x10000 and interval 1, entries 0, 0x10000 and 0x20000 all become 0; the step is
    // added back per line below.
    w[1] = l.line_scroll_y ? uint32_t(int64_t(int32_t(word(k, wy))) - int64_t(l.step_y) * (int64_t(k) * iv)) : 0;
    w[2] = l.line_zoom_x ? word(k, wz) : 0;
  };
  int32_t k = 0;
  while (k < entries) {
    uint32_t first[3];
    entry(k, first);
    int32_t next = k + 1;
    for (; next < entries; ++next) {
      uint32_t w[3];
      entry(next, w);
      if (w[0] != first[0] || w[1] != first[1] || w[2] != first[2]) break;
    }
    const int32_t from = k * iv, to = next < entries ? next * iv : h;
    for (int32_t i = from; i < to && i < h; ++i) {
      if (l.line_scroll_x) {
        s.x_int[size_t(i)] = int16_t(l.scroll_x + sext((first[0] >> 16) & 0x7FF, 10));
        const int64_t frac = f.scale >= 2 ? int64_t(first[0] & 0xFF00) : l.scroll_x_frac;
        s.x_pos[size_t(i)] = (int64_t(s.x_int[size_t(i)]) << 16) + frac;
      }
      if (l.line_scroll_y) {
        s.y_int[size_t(i)] = int16_t(l.scroll_y + int16_t(first[1] >> 16));
        s.y_pos[size_t(i)] = (int64_t(s.y_int[size_t(i)]) << 16) + l.scroll_y_frac + int64_t(i) * l.step_y;
      }
      if (l.line_zoom_x) s.x_step[size_t(i)] = uint32_t(sext(first[2] & 0x7FFFF, 18)) & ~0xFFu;
    }
    k = next;
  }
  return s;
}

window_settings window_from_byte(uint32_t b, bool per_pixel) {
  window_settings w;
  w.and_logic = bit(b, 7);
  w.w0_on = uint8_t(bit(b, 1));
  w.w1_on = uint8_t(bit(b, 3));
  w.w0_area = uint8_t(bit(b, 0));
  w.w1_area = uint8_t(bit(b, 2));
  if (per_pixel) {
    w.sw_on = uint8_t(bit(b, 5));
    w.sw_area = uint8_t(bit(b, 4));
  }
  return w;
}

uint16_t layer_dot_flags(const frame& f, int i, bool cc_on, int special_cc_mode) {
  uint16_t d = 0;
  if (cc_on && special_cc_mode == 0) d |= 0x001;
  if (bit(f.reg(0x110), i)) d |= 0x002;
  if (bit(f.reg(0x112), i)) d |= 0x004;
  if (bit(f.reg(0x0E2), i)) d |= 0x008;
  if (bit(f.reg(0x0E8), i)) d |= 0x080;
  if (cc_on) d |= 0x100;
  return d;
}

namespace {

// Maps ratio 0 to 255 and 31 to 0; 16 gives 123.
int32_t weight_of(int32_t ratio) { return (31 - ratio) * 255 / 31; }

// The colour offset of layer bit i: enable plus 2 x select, 0 when the
// selected offset's registers are all zero.
int32_t colour_offset_of(const frame& f, int i) {
  const int on = bit(f.reg(0x110), i), sel = bit(f.reg(0x112), i);
  if (!on) return 2 * sel;
  const int base = sel ? 0x11A : 0x114;
  if (!(f.reg(base) & 0x1FF) && !(f.reg(base + 2) & 0x1FF) && !(f.reg(base + 4) & 0x1FF)) return 0;
  return 1 + 2 * sel;
}

// Looks through the 32 four-bit access slots for this layer. Code i counts as a pattern name read
// and i + 4 as a character read; cells need both, a bitmap only the latter.
bool has_access(const frame& f, int i, bool bitmap) {
  bool names = false, chars = false;
  for (int r = 0x010; r <= 0x01E; r += 2)
    for (int k = 0; k < 16; k += 4) {
      const int field = (f.reg(r) >> k) & 15;
      names = names || field == i;
      chars = chars || field == i + 4;
    }
  return bitmap ? chars : names && chars;
}

}  // namespace

// Switches layers off in place and returns the texts to report. Each test looks at l.on again, so
// a layer turned off by one is not reported by the next; colour code 2 is reported but stays on.
std::vector<std::string> nbg_limits(layer& l, int i) {
  std::vector<std::string> notes;
  if (l.on && l.bitmap) {
    notes.push_back("PXU2 bitmap layer (NBG" + std::to_string(i) + ")");
    l.on = 0;
  }
  if (l.on && l.colours_code > 1) {
    notes.push_back("PXU2 tile layer in 2048/RGB colours (NBG" + std::to_string(i) + ")");
    if (l.colours_code >= 3) l.on = 0;
  }
  if (l.on && l.cell_scroll_y) notes.push_back("PXU2 vertical cell scroll");
  return notes;
}

// nbg0 and nbg1 are the records of the lower layers, so those must be built first; with null the
// matching exclusion test is skipped.
layer make_nbg(const frame& f, int i, const layer* nbg0, const layer* nbg1) {
  layer l;
  l.id = i;
  const bool low = i < 2;
  const uint32_t r20 = f.reg(0x020);
  l.opaque = uint8_t(bit(r20, 8 + i));
  l.cc_on = uint8_t(bit(f.reg(0x0EC), i));
  l.cc_mode = l.cc_on ? (bit(f.reg(0x0EC), 8) ? 2 : 1) : 0;
  l.cc_ratio = int32_t((f.reg(low ? 0x108 : 0x10A) >> (8 * (i & 1))) & 0x1F);
  l.cc_weight = weight_of(l.cc_ratio);
  const uint32_t r28 = f.reg(0x028), r2a = f.reg(0x02A);
  switch (i) {
    case 0: l.colours_code = int32_t((r28 >> 4) & 7); break;
    case 1: l.colours_code = int32_t((r28 >> 12) & 3); break;
    case 2: l.colours_code = bit(r2a, 1); break;
    default: l.colours_code = bit(r2a, 5); break;
  }
  l.char_size = low ? bit(r28, 8 * i) : bit(r2a, i == 2 ? 0 : 4);
  l.bitmap = low ? bit(r28, 8 * i + 1) : 0;
  const uint32_t pa = f.reg(0x040 + 4 * i), pb = f.reg(0x042 + 4 * i);
  const uint32_t hi = ((f.reg(0x03C) >> (4 * i)) & 3) << 6;
  l.planes[0] = uint16_t((pa & 0x3F) | hi);
  l.planes[1] = uint16_t(((pa >> 8) & 0x3F) | hi);
  l.planes[2] = uint16_t((pb & 0x3F) | hi);
  l.planes[3] = uint16_t(((pb >> 8) & 0x3F) | hi);
  const uint32_t pn = f.reg(0x030 + 2 * i);
  l.one_word = bit(pn, 15);
  l.supp_mode = bit(pn, 14);
  l.supp_palette = int32_t((pn >> 5) & 7);
  l.supp_char = int32_t(pn & 31);
  l.special_bits = bit(pn, 8) << 29 | bit(pn, 9) << 28;
  if (low) {
    l.scroll_x = int16_t(f.reg(0x070 + 16 * i));
    l.scroll_y = int16_t(f.reg(0x074 + 16 * i));
    l.scroll_x_frac = f.reg(0x072 + 16 * i) & 0xFF00;
    l.scroll_y_frac = f.reg(0x076 + 16 * i) & 0xFF00;
    l.step_x = int32_t((f.reg(0x078 + 16 * i) & 7) << 16 | (f.reg(0x07A + 16 * i) & 0xFF00));
    l.step_y = int32_t((f.reg(0x07C + 16 * i) & 7) << 16 | (f.reg(0x07E + 16 * i) & 0xFF00));
    const uint32_t b = (f.reg(0x09A) >> (8 * (i & 1))) & 0xFF;
    l.line_scroll_x = bit(b, 1);
    l.line_scroll_y = bit(b, 2);
    l.line_zoom_x = bit(b, 3);
    l.cell_scroll_y = bit(b, 0);
    l.line_interval = (1 << ((b >> 4) & 3)) * (f.interlace == 2 ? 2 : 1);
    const uint32_t mask = (f.reg(0x006) & 0x8000) ? 0x7FFFF : 0x3FFFF;
    l.line_table = int32_t(((uint32_t(f.reg(0x0A0 + 4 * i)) << 16 | f.reg(0x0A2 + 4 * i)) & mask) * 2);
  } else {
    l.scroll_x = int16_t(f.reg(i == 2 ? 0x090 : 0x094));
    l.scroll_y = int16_t(f.reg(i == 2 ? 0x092 : 0x096));
  }
  l.plane_size = int32_t((f.reg(0x03A) >> (2 * i)) & 3);
  l.cram_offset = int32_t((f.reg(0x0E4) >> (4 * i)) & 7);
  l.colour_offset = colour_offset_of(f, i);
  l.offset_in_colour = uint8_t(f.q(10));
  l.window = window_from_byte((f.reg(low ? 0x0D0 : 0x0D2) >> (8 * (i & 1))) & 0xFF, f.per_pixel);
  l.priority = int32_t((f.reg(low ? 0x0F8 : 0x0FA) >> (8 * (i & 1))) & 7);
  l.special_priority_mode = int32_t((f.reg(0x0EA) >> (2 * i)) & 3);
  if (l.special_priority_mode == 3) l.special_priority_mode = 0;
  l.special_cc_mode = l.cc_on ? int32_t((f.reg(0x0EE) >> (2 * i)) & 3) : 0;
  l.special_codes = uint8_t(bit(f.reg(0x024), i) ? f.reg(0x026) >> 8 : f.reg(0x026) & 0xFF);
  l.dot_flags = layer_dot_flags(f, i, l.cc_on, l.special_cc_mode);

  bool on = bit(r20, i) && has_access(f, i, low && l.bitmap);
  // Colour codes 3 and 4 in NBG0, or 3 in NBG1, take away the layer two numbers above.
  if (i == 2 && nbg0 && (nbg0->colours_code == 3 || nbg0->colours_code == 4)) on = false;
  if (i == 3 && nbg1 && nbg1->colours_code == 3) on = false;
  // Bit 5 forces the layer on past the access test and takes the plane size from the bits that
  // make_rot_layer reads for parameter set 2, so it must come before map_geometry.
  if (i == 0 && (r20 & 0x20)) {
    l.plane_size = int32_t((f.reg(0x03A) >> 12) & 3);
    on = true;
  }
  l.on = on;
  map_geometry(l);
  return l;
}

// Holds what both parameter sets share. Planes, plane size and window are not set here, because
// make_rot_layer fills them for each set and then calls map_geometry. RBG0 uses bit 4 in the
// registers that have one bit per layer.
layer make_rbg0_base(const frame& f) {
  layer l;
  l.id = 128;
  const uint32_t r20 = f.reg(0x020);
  l.on = uint8_t(bit(r20, 4));
  l.opaque = uint8_t(bit(r20, 12));
  l.cc_on = uint8_t(bit(f.reg(0x0EC), 4));
  l.cc_mode = l.cc_on ? (bit(f.reg(0x0EC), 8) ? 2 : 1) : 0;
  l.cc_ratio = f.reg(0x10C) & 0x1F;
  l.cc_weight = weight_of(l.cc_ratio);
  const uint32_t r2a = f.reg(0x02A);
  l.colours_code = int32_t((r2a >> 12) & 7);
  l.char_size = bit(r2a, 8);
  l.bitmap = bit(r2a, 9);
  const uint32_t pn = f.reg(0x038);
  l.one_word = bit(pn, 15);
  l.supp_mode = bit(pn, 14);
  l.supp_palette = int32_t((pn >> 5) & 7);
  l.supp_char = int32_t(pn & 31);
  l.special_bits = bit(pn, 8) << 29 | bit(pn, 9) << 28;
  l.cram_offset = f.reg(0x0E6) & 7;
  l.colour_offset = colour_offset_of(f, 4);
  l.priority = f.reg(0x0FC) & 7;
  l.special_priority_mode = int32_t((f.reg(0x0EA) >> 8) & 3);
  if (l.special_priority_mode == 3) l.special_priority_mode = 0;
  l.special_cc_mode = l.cc_on ? int32_t((f.reg(0x0EE) >> 8) & 3) : 0;
  l.special_codes = uint8_t(bit(f.reg(0x024), 4) ? f.reg(0x026) >> 8 : f.reg(0x026) & 0xFF);
  l.dot_flags = layer_dot_flags(f, 4, l.cc_on, l.special_cc_mode);
  l.offset_in_colour = uint8_t(f.q(10));
  return l;
}

}  // namespace pxu2
}  // namespace wkz
