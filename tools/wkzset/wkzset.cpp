#include "wkzset/wkzset.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/files.h"
#include "base/zip/zip_writer.h"
#include "wkz/arcade.h"
#include "wkzset_bios.h"
#include "wkzset_game.h"
#include "wkzset_sound.h"

namespace wkzset {

namespace {

constexpr uint32_t bios_size = 0x80000;
constexpr uint32_t eeprom_at = 0xFF00, sound_size_at = 0xFFF8, sound_at = 0x10000;

// The game's data (game.s reads them there): the sine, the command
// templates, then the blocks for the video RAMs.
constexpr uint32_t sine_at = 0x000, templates_at = 0x400, load_list_at = 0x800;

// Where the pictures go. PXU2 VRAM: the cells' characters (32 bytes each,
// 16 colours) from 0x1000, NBG0's plane (plane 4, 64 x 64 one-word names)
// at 0x8000, RBG0's (plane 5) at 0xA000. Colour RAM: NBG0's colours from
// entry 0, RBG0's from 16, the sprites' from 256. PXU1 VRAM: the list from
// 0, the gouraud table at 0x1000, the textures from 0x2000.
constexpr uint32_t pxu2_vram = 0x05E00000, colour_ram = 0x05F00000, pxu1_vram = 0x05C00000;
constexpr uint32_t chars_at = 0x1000, nbg0_plane_at = 0x8000, rbg0_plane_at = 0xA000;
constexpr uint16_t first_char = chars_at / 32;
constexpr uint16_t blank_char = first_char, wall_chars = first_char + 1, wheel_chars = first_char + 16;
constexpr int wheel_cells = 16, wheel_first_cell = 24;  // the wheel: plane cells 24-39 each way
constexpr uint32_t gouraud_at = 0x1000;
constexpr uint32_t ball_at[2] = {0x2000, 0x2200};
constexpr uint32_t player_at = 0x2400, face_at = 0x2600, star_at = 0x2800, sun_at = 0x3000;
constexpr uint32_t textures_end = 0x3800;

// The command list (game.s knows these places).
enum : int {
  c_system_clip,
  c_local,
  c_stars,
  c_sun = c_stars + stars,
  c_boxes,
  c_shaded = c_boxes + 3,
  c_face,
  c_balls,
  c_player = c_balls + balls,
  c_end,
  commands
};
static_assert(c_sun == 8 && c_boxes == 9 && c_shaded == 12 && c_face == 13 && c_balls == 14 && c_player == 22 &&
              commands == 24);

std::string hex8(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08x", v);
  return b;
}

void put16(std::vector<uint8_t>& m, uint32_t at, uint32_t v) {
  m[at] = uint8_t(v >> 8);
  m[at + 1] = uint8_t(v);
}

void put32(std::vector<uint8_t>& m, uint32_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) m[at + uint32_t(k)] = uint8_t(v >> (24 - 8 * k));
}

// A colour of 5-bit channels as the PXU2's colour RAM holds it, and as a
// PXU1 RGB word.
uint16_t rgb(int r, int g, int b) { return uint16_t(r | g << 5 | b << 10); }
uint16_t rgb1(int r, int g, int b) { return uint16_t(0x8000 | rgb(r, g, b)); }
int channel(double v) { return v <= 0 ? 0 : v >= 31 ? 31 : int(std::lround(v)); }

// A 4 MB data ROM: zeros behind a short tag of its own.
std::vector<uint8_t> data_rom(int n) {
  std::vector<uint8_t> rom(0x400000, 0);
  const std::string tag = "made-up WK-Z data ROM " + std::to_string(n);
  std::memcpy(rom.data(), tag.data(), tag.size());
  return rom;
}

// ---------------------------------------------------------------- pictures

// 16-colour characters of 8 x 8 dots, each from a function of its dot.
template <class F>
void put_char(std::vector<uint8_t>& block, uint32_t at, F colour_of) {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; x += 2)
      block[at + uint32_t(y * 4 + x / 2)] = uint8_t(colour_of(x, y) << 4 | colour_of(x + 1, y));
}

// The wall of NBG0: bricks of 8 x 8 dots, the rows of bricks offset by half
// a brick, in four colours running in diagonal bands; a window here and
// there shows the back screen, and the top rows are left open for it.
// Colour k of the wall: 2 + k the brick, 6 + k its lit top, 10 + k its foot.
bool wall_open(int cx, int cy) {
  return cy < back_band_lines / 8 || (cx % 16 >= 6 && cx % 16 < 9 && cy % 8 >= 3 && cy % 8 < 5);
}
uint16_t wall_char(int cx, int cy) {
  const int k = ((cx + 2 * cy) / 6) & 3;
  return uint16_t(wall_chars + 2 * k + (cy & 1));
}
int wall_dot(int shape, int k, int x, int y) {
  const int joint = shape == 0 ? 7 : 3;  // the upright joint: at the cell's edge, or halfway
  if (y == 7 || x == joint) return 1;
  if (y == 0) return 6 + k;
  if (y == 6) return 10 + k;
  return 2 + k;
}

// The wheel of RBG0, 128 dots across: four coloured quarters between dark
// spokes, a white rim and a dark hub; transparent outside. u, v from its
// middle in half dots.
int wheel_dot(int x, int y) {
  const int u = 2 * x - 127, v = 2 * y - 127, r2 = u * u + v * v;
  if (r2 > 124 * 124) return 0;
  if (r2 > 112 * 112) return 5;
  if (r2 < 16 * 16) return 6;
  if (std::abs(u) <= 3 || std::abs(v) <= 3) return 7;
  return 1 + (u < 0) + 2 * (v < 0);
}

// An RGB texture of w x h texels from a function giving each texel's word
// (0 transparent).
template <class F>
void put_texture(std::vector<uint8_t>& block, uint32_t at, int w, int h, F texel) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) put16(block, at + uint32_t(2 * (y * w + x)), texel(x, y));
}

// A lit ball of 16 texels: its colour brightest up and to the left.
uint16_t ball_texel(int x, int y, const double base[3]) {
  const double u = x - 7.5, v = y - 7.5;
  if (u * u + v * v > 7.6 * 7.6) return 0;
  const double d = std::sqrt((x - 5.0) * (x - 5.0) + (y - 5.0) * (y - 5.0)) / 12.0;
  const double lit = 1.1 - 0.75 * d, shine = d < 0.2 ? 8 * (0.2 - d) / 0.2 : 0;
  return rgb1(channel(base[0] * lit + shine), std::max(2, channel(base[1] * lit + shine)),
              channel(base[2] * lit + shine));
}

std::vector<uint8_t> sine_table() {
  std::vector<uint8_t> t(1024);
  for (uint32_t i = 0; i < 256; ++i)
    put32(t, 4 * i, uint32_t(int32_t(std::lround(std::sin(2 * M_PI * i / 256) * 65536))));
  return t;
}

// The command list's templates: what each command draws and with what; the
// master fills in the places of those that move.
std::vector<uint8_t> command_templates() {
  std::vector<uint8_t> t(32 * commands, 0);
  auto cmd = [&](int k, uint16_t control, uint16_t draw_mode, uint16_t colour, uint32_t texture, int w, int h) {
    const uint32_t at = uint32_t(32 * k);
    put16(t, at, control);
    put16(t, at + 4, draw_mode);
    put16(t, at + 6, colour);
    put16(t, at + 8, texture / 8);
    put16(t, at + 10, uint16_t((w / 8) << 8 | h));
  };
  constexpr uint16_t rgb_texels = 5 << 3, untextured = 0x00C0, gouraud = 4;
  cmd(c_system_clip, 0x0009, 0, 0, 0, 0, 0);
  put16(t, 32 * c_system_clip + 20, 319);
  put16(t, 32 * c_system_clip + 22, 223);
  cmd(c_local, 0x000A, 0, 0, 0, 0, 0);
  // The stars: 16-colour texels on the banks of colours 256 + 16k, bit 14
  // (priority register 1) and bit 11 (ratio register 1) set.
  for (int j = 0; j < stars; ++j) cmd(c_stars + j, 0x0000, 0, uint16_t(0x4800 | 0x10 * (j % 3)), star_at, 16, 16);
  cmd(c_sun, 0x0A01, rgb_texels, 0, sun_at, 32, 32);  // zoomed about its middle
  const uint16_t box_colours[3] = {rgb1(31, 16, 2), rgb1(4, 26, 28), rgb1(20, 8, 30)};
  for (int k = 0; k < 3; ++k) cmd(c_boxes + k, 0x0004, untextured, box_colours[k], 0, 0, 0);
  cmd(c_shaded, 0x0004, untextured | gouraud, rgb1(16, 16, 16), 0, 0, 0);
  put16(t, 32 * c_shaded + 28, gouraud_at / 8);
  cmd(c_face, 0x0002, rgb_texels, 0, face_at, 16, 16);
  for (int i = 0; i < balls; ++i) cmd(c_balls + i, 0x0000, rgb_texels, 0, ball_at[i & 1], 16, 16);
  cmd(c_player, 0x0000, rgb_texels, 0, player_at, player_size, player_size);
  put16(t, 32 * c_end, 0x8000);
  return t;
}

// The blocks the master copies into the video RAMs at its start: {address,
// bytes, the bytes}, a 0 address at the end.
std::vector<uint8_t> load_list() {
  std::vector<uint8_t> list;
  auto block = [&list](uint32_t address, const std::vector<uint8_t>& bytes) {
    const size_t at = list.size();
    list.resize(at + 8 + ((bytes.size() + 3) & ~size_t(3)), 0);
    put32(list, uint32_t(at), address);
    put32(list, uint32_t(at + 4), uint32_t((bytes.size() + 3) & ~size_t(3)));
    std::memcpy(list.data() + at + 8, bytes.data(), bytes.size());
  };

  // Colour RAM.
  std::vector<uint8_t> colours(2 * 32, 0);
  const int bricks[4][3] = {{22, 9, 6}, {9, 18, 10}, {12, 12, 22}, {24, 19, 8}};
  put16(colours, 2 * 1, rgb(4, 5, 7));
  for (int k = 0; k < 4; ++k) {
    const int* b = bricks[k];
    put16(colours, uint32_t(2 * (2 + k)), rgb(b[0], b[1], b[2]));
    put16(colours, uint32_t(2 * (6 + k)), rgb(channel(b[0] * 1.3), channel(b[1] * 1.3), channel(b[2] * 1.3)));
    put16(colours, uint32_t(2 * (10 + k)), rgb(b[0] * 2 / 3, b[1] * 2 / 3, b[2] * 2 / 3));
  }
  const uint16_t wheel[8] = {
      0, rgb(31, 6, 6), rgb(31, 28, 4), rgb(6, 26, 8), rgb(4, 24, 31), rgb(31, 31, 31), rgb(8, 8, 8), rgb(2, 2, 3)};
  for (int i = 1; i < 8; ++i) put16(colours, uint32_t(2 * (16 + i)), wheel[i]);
  block(colour_ram, colours);
  std::vector<uint8_t> sprite_colours(2 * 48, 0);
  const int star_hues[3][3] = {{31, 26, 8}, {22, 26, 31}, {31, 14, 24}};
  for (int k = 0; k < 3; ++k)
    for (int n = 1; n < 16; ++n) {
      const double f = 0.5 + 0.5 * n / 15.0;
      const int* h = star_hues[k];
      put16(sprite_colours, uint32_t(2 * (16 * k + n)), rgb(channel(h[0] * f), channel(h[1] * f), channel(h[2] * f)));
    }
  block(colour_ram + 2 * 256, sprite_colours);

  // PXU2 VRAM: the characters, then the two planes' names.
  std::vector<uint8_t> chars(32 * (wheel_chars + wheel_cells * wheel_cells - first_char), 0);
  for (int k = 0; k < 4; ++k)
    for (int shape = 0; shape < 2; ++shape)
      put_char(chars, 32u * uint32_t(wall_chars - first_char + 2 * k + shape),
               [&](int x, int y) { return wall_dot(shape, k, x, y); });
  for (int cy = 0; cy < wheel_cells; ++cy)
    for (int cx = 0; cx < wheel_cells; ++cx)
      put_char(chars, 32u * uint32_t(wheel_chars - first_char + cy * wheel_cells + cx),
               [&](int x, int y) { return wheel_dot(8 * cx + x, 8 * cy + y); });
  block(pxu2_vram + chars_at, chars);
  std::vector<uint8_t> nbg0(2 * 64 * 64), rbg0(2 * 64 * 64);
  for (int cy = 0; cy < 64; ++cy)
    for (int cx = 0; cx < 64; ++cx) {
      const uint32_t at = uint32_t(2 * (64 * cy + cx));
      put16(nbg0, at, wall_open(cx, cy) ? blank_char : wall_char(cx, cy));  // palette 0
      const int wx = cx - wheel_first_cell, wy = cy - wheel_first_cell;
      const bool in = wx >= 0 && wx < wheel_cells && wy >= 0 && wy < wheel_cells;
      put16(rbg0, at, in ? uint16_t(0x1000 | (wheel_chars + wy * wheel_cells + wx)) : blank_char);  // palette 1
    }
  block(pxu2_vram + nbg0_plane_at, nbg0);
  block(pxu2_vram + rbg0_plane_at, rbg0);

  // PXU1 VRAM: the shaded square's corner colours, then the textures.
  std::vector<uint8_t> corners(8);
  const uint16_t corner_colours[4] = {rgb1(31, 4, 4), rgb1(31, 30, 4), rgb1(4, 28, 6), rgb1(6, 8, 31)};
  for (int k = 0; k < 4; ++k) put16(corners, uint32_t(2 * k), corner_colours[k]);
  block(pxu1_vram + gouraud_at, corners);
  std::vector<uint8_t> tex(textures_end - ball_at[0], 0);
  const double ball_bases[2][3] = {{30, 10, 4}, {6, 26, 12}};
  for (int b = 0; b < 2; ++b)
    put_texture(tex, ball_at[b] - ball_at[0], 16, 16, [&](int x, int y) { return ball_texel(x, y, ball_bases[b]); });
  put_texture(tex, player_at - ball_at[0], player_size, player_size, [](int x, int y) -> uint16_t {
    const int d = std::abs(2 * x - 15) + std::abs(2 * y - 15);
    return d <= 5 ? rgb1(31, 31, 31) : d <= 16 ? rgb1(31, 0, 31) : 0;
  });
  put_texture(tex, face_at - ball_at[0], 16, 16, [](int x, int y) {
    if (x == 0 || y == 0 || x == 15 || y == 15) return rgb1(3, 3, 6);
    return ((x / 4) ^ (y / 4)) & 1 ? rgb1(31, 27, 6) : rgb1(6, 10, 28);
  });
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; x += 2) {
      auto star = [y](int xx) {
        const double u = std::fabs(xx - 7.5), v = std::fabs(y - 7.5);
        if (u + v > 5.5 && std::min(u, v) > 1.5) return 0;
        return std::max(1, std::min(14, int(15.5 - 1.2 * (u + v))));
      };
      tex[star_at - ball_at[0] + uint32_t(8 * y + x / 2)] = uint8_t(star(x) << 4 | star(x + 1));
    }
  put_texture(tex, sun_at - ball_at[0], 32, 32, [](int x, int y) -> uint16_t {
    const double r = std::sqrt((x - 15.5) * (x - 15.5) + (y - 15.5) * (y - 15.5)) / 15.5;
    if (r > 1) return 0;
    return rgb1(31, channel(30 - 14 * r), channel(20 - 18 * r));
  });
  block(pxu1_vram + ball_at[0], tex);
  list.resize(list.size() + 4, 0);
  return list;
}

std::vector<uint8_t> game_image() {
  constexpr uint32_t data_at = game_data - game_base;
  if (wkzset_game_size > data_at) {
    std::fprintf(stderr, "wkzset: the game's program (%u bytes) runs into its data\n", wkzset_game_size);
    std::abort();
  }
  const std::vector<uint8_t> sine = sine_table(), templates = command_templates(), list = load_list();
  std::vector<uint8_t> image(data_at + load_list_at + list.size(), 0);
  std::memcpy(image.data(), wkzset_game, wkzset_game_size);
  std::memcpy(image.data() + data_at + sine_at, sine.data(), sine.size());
  std::memcpy(image.data() + data_at + templates_at, templates.data(), templates.size());
  std::memcpy(image.data() + data_at + load_list_at, list.data(), list.size());
  return image;
}

// ---------------------------------------------------------------- sound

// The pitch word of a note `semitones` from A 440: the octave whose range
// holds it and the F-number closest to it.
uint16_t pitch_of(int semitones) {
  const double hz = 440 * std::pow(2.0, semitones / 12.0);
  for (int octave = -8; octave <= 7; ++octave) {
    const double low = note_hz(uint16_t((octave & 15) << 11));
    if (hz >= low && hz < 2 * low) {
      const int f = int(std::lround(1024 * (hz / low - 1)));
      return f >= 1024 ? uint16_t(((octave + 1) & 15) << 11) : uint16_t((octave & 15) << 11 | f);
    }
  }
  return 0;
}

// The sound RAM from 0: the program, then at sound_data the two waves and
// the two parts.
std::vector<uint8_t> sound_image() {
  if (wkzset_sound_size > sound_data) {
    std::fprintf(stderr, "wkzset: the sound program (%u bytes) runs into its data\n", wkzset_sound_size);
    std::abort();
  }
  std::vector<uint8_t> image(sound_data + 0x300, 0);
  std::memcpy(image.data(), wkzset_sound, wkzset_sound_size);
  for (int i = 0; i < wave_length; ++i) {
    const double a = 2 * M_PI * i / wave_length;
    const double melody = std::sin(a) + 0.3 * std::sin(2 * a) + 0.15 * std::sin(3 * a);
    const double bass = std::sin(a) + 0.2 * std::sin(3 * a);
    put16(image, sound_data + uint32_t(2 * i), uint16_t(int16_t(std::lround(melody * 0x3800))));
    put16(image, sound_data + 0x80 + uint32_t(2 * i), uint16_t(int16_t(std::lround(bass * 0x3000))));
  }
  for (int part = 0; part < 2; ++part) {
    uint32_t at = sound_data + 0x100 * uint32_t(part + 1);
    for (const note& n : tune_part(part)) {
      put16(image, at, n.pitch);
      put16(image, at + 2, n.ticks);
      at += 4;
    }
    put16(image, at, 0xFFFE);
  }
  return image;
}

}  // namespace

double note_hz(uint16_t pitch) {
  const int octave = int(int8_t(uint8_t(((pitch >> 11) & 15) << 4)) >> 4);
  const uint32_t f = 1024 + (pitch & 0x3FF);
  const uint32_t step = octave >= -2 ? f << (octave + 2) : f >> (-octave - 2);
  return 44100.0 * step / 4096 / wave_length;
}

std::vector<note> tune_part(int part) {
  // Semitones from A 440; 99 a rest.
  static const int melody[16] = {3, 7, 10, 15, 14, 10, 7, 10, 12, 8, 5, 8, 10, 7, 3, 99};
  static const int bass[8] = {-21, -26, -24, -29, -28, -21, -28, -26};
  std::vector<note> out;
  if (part == 0)
    for (int s : melody) out.push_back({s == 99 ? rest : pitch_of(s), 40});
  else
    for (int s : bass) out.push_back({pitch_of(s), 80});
  return out;
}

std::vector<uint8_t> eeprom_image() {
  std::vector<uint8_t> e(128, 0);
  std::memcpy(e.data(), "VEXO", 4);
  e[18] = 0x01;  // one coin, one credit
  e[19] = 0x01;
  e[27] = 0x40;                                          // advertise sound on
  const uint8_t settings[8] = {1, 2, 2, 2, 2, 1, 2, 0};  // bytes 30-37: the game's defaults
  std::memcpy(e.data() + 30, settings, sizeof settings);
  wkz::seal_settings(e);
  return e;
}

std::vector<uint8_t> bios_rom() {
  std::vector<uint8_t> rom(bios_size, 0);
  std::memcpy(rom.data(), wkzset_bios, wkzset_bios_size);
  const std::vector<uint8_t> e = eeprom_image();
  std::memcpy(rom.data() + eeprom_at, e.data(), e.size());
  const std::vector<uint8_t> sound = sound_image();
  put32(rom, sound_size_at, uint32_t((sound.size() + 3) & ~size_t(3)));
  std::memcpy(rom.data() + sound_at, sound.data(), sound.size());
  const char tag[] = "made-up WK-Z BIOS";
  std::memcpy(rom.data() + bios_size - sizeof tag, tag, sizeof tag);
  return rom;
}

std::vector<uint8_t> bios_dump() {
  const std::vector<uint8_t> rom = bios_rom();
  std::vector<uint8_t> dump(rom.size());
  for (size_t i = 0; i < rom.size(); ++i) dump[i] = rom[i ^ 1];
  return dump;
}

std::vector<uint8_t> program_rom() {
  std::vector<uint8_t> rom(0x100000, 0);
  const std::vector<uint8_t> game = game_image();
  put32(rom, 0, uint32_t(game.size()));
  std::memcpy(rom.data() + 4, game.data(), game.size());
  const char tag[] = "made-up Zorvak Pello program";
  std::memcpy(rom.data() + rom.size() - sizeof tag, tag, sizeof tag);
  return rom;
}

files make() {
  files out;
  const std::vector<uint8_t> bios = bios_dump();
  out.description = "# Made-up WK-Z sets for tests\nset = wkz\n\n[bios]\nwkz-bios.bin  " + hex8(test_zip::crc(bios)) +
                    "\n";
  out.bios_zip = test_zip::build({{"wkz-bios.bin", bios, true}});
  std::vector<test_zip::entry> game;
  const std::vector<uint8_t> program = program_rom();
  out.description += "\n[zkpello]\nzkp-prog.bin  " + hex8(test_zip::crc(program)) + "\n";
  game.push_back({"zkp-prog.bin", program, true});
  for (int n = 0; n < 9; ++n) {
    const std::string name = "zkp-data" + std::to_string(n) + ".bin";
    std::vector<uint8_t> d = data_rom(n);
    out.description += name + "  " + hex8(test_zip::crc(d)) + "\n";
    game.push_back({name, std::move(d), true});
  }
  out.game_zip = test_zip::build(game);
  return out;
}

bool write(const std::string& folder, std::string& error) {
  const files f = make();
  return write_files_whole(folder,
                           {{"wkzbios.zip", f.bios_zip.data(), f.bios_zip.size()},
                            {"zkpello.zip", f.game_zip.data(), f.game_zip.size()},
                            {"wkz.set", f.description.data(), f.description.size()}},
                           error);
}

}  // namespace wkzset
