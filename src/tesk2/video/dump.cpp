// The texture dump: every distinct texture drawn, as PNG pictures with a
// CSV index, in the folder ZK2_DUMP_TEXTURES names.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <tuple>

#include "base/png.h"
#include "base/tarv.h"
#include "tesk2/video/dump.h"

namespace {

// One process-wide instance, reached through state(). Every access goes through the mutex,
// including the scratch buffers texels and pixels, which keep their memory from one texture to the
// next.
struct dump_state {
  std::mutex mutex;
  bool open = false;
  std::string folder;
  FILE* index = nullptr;
  std::set<uint64_t> raw_written, colour_written;
  // Keys enter before the texels are read, so a given rectangle, colour and mode is decoded at
  // most once. The two hash sets above then catch equal pictures that come from different
  // rectangles.
  std::set<std::tuple<int, int, int, int, int, uint32_t, uint32_t, int>> seen;
  std::vector<uint8_t> texels;
  std::vector<uint32_t> pixels;
};

dump_state& state() {
  static dump_state s;
  return s;
}

// One FNV-1a step: xor the byte in, then multiply by the 64-bit FNV prime. The hashes become file
// names, so a change here renames the pictures.
inline uint64_t fnv(uint64_t h, uint8_t b) { return (h ^ b) * 0x100000001b3ull; }
inline uint64_t fnv32(uint64_t h, uint32_t v) {
  for (int i = 0; i < 4; ++i) h = fnv(h, uint8_t(v >> (8 * i)));
  return h;
}

}  // namespace

// The first folder wins: later calls return true without looking at theirs. A failed index still
// counts as open, and add() then writes pictures only.
bool t2_texture_dump::open(const std::string& folder) {
  dump_state& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.open) return true;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(folder) / "color", ec);
  std::filesystem::create_directories(std::filesystem::path(folder) / "raw", ec);
  s.folder = folder;
  s.index = std::fopen((std::filesystem::path(folder) / "index.csv").string().c_str(), "w");
  if (s.index) {
    std::fputs("file,raw,sheet,x,y,width,height,colour,lumabase,see_through,frame\n", s.index);
    std::fflush(s.index);
  }
  std::fprintf(stderr, "textures: saving the ones drawn into %s\n", folder.c_str());
  if (!s.index)
    std::fprintf(stderr, "textures: couldn't write %s/index.csv: the pictures go without it\n", folder.c_str());
  s.open = true;
  return true;
}

bool t2_texture_dump::from_environment() {
  // The static runs its initialiser once, so the environment is read at the first call and later
  // calls repeat that answer.
  static const bool on = [] {
    const char* f = std::getenv("ZK2_DUMP_TEXTURES");
    return f && *f && open(f);
  }();
  return on;
}

bool t2_texture_dump::is_open() {
  dump_state& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.open;
}

void t2_texture_dump::add(const tesk2_video& v, const std::vector<tesk2_video::drawn_poly>& list, uint64_t frame) {
  dump_state& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.open) return;
  for (const auto& d : list) {
    if (d.mode != 2 && d.mode != 3) continue;
    const t2_poly_extra_data& e = d.extra;
    // The size limit bounds the buffers at 4096 * 4096 texels and keeps empty or negative sizes
    // out of the size_t product below.
    if (!e.sheet0 || e.texw <= 0 || e.texh <= 0 || e.texw > 4096 || e.texh > 4096) continue;
    // The mask wraps the palette index: a colorbase of 0x1005 gives 0x2005, which reads entry 5.
    uint32_t colour = v.palette ? v.palette[(0x1000 + e.colorbase) & 0x1FFF] & 0x7FFF : 0;
    int see = d.mode == 3;
    int sheet = e.sheet0 != v.texture_ram0;
    auto key = std::make_tuple(sheet, e.texx, e.texy, e.texw, e.texh, colour, e.lumabase, see);
    if (!s.seen.insert(key).second) continue;
    size_t n = size_t(e.texw) * size_t(e.texh);
    s.texels.assign(n, 0);
    bool any = false;
    for (int r = 0; r < e.texh; ++r)
      for (int k = 0; k < e.texw; ++k) {
        uint32_t X = uint32_t(e.texx + k) & 0xFFFF, Y = uint32_t(e.texy + r);
        // One element holds 4 by 2 texels of four bits. For X = 1029, Y = 3 the index is 0x20000 +
        // 256 + 1 and the shift is 12 ^ 12 = 0, so the lowest four bits are taken.
        size_t idx = size_t((X >> 10) & 1) * 0x20000 + size_t((Y >> 1) & 0x1FF) * 256 + size_t((X >> 2) & 0xFF);
        int sh = int(4 * (X & 1) + 8 * (Y & 1) + 16 * ((X >> 1) & 1)) ^ 12;
        uint8_t t = uint8_t((e.sheet0[idx] >> sh) & 15);
        s.texels[size_t(r) * e.texw + k] = t;
        any |= t != 0;
      }
    if (!any) continue;
    uint64_t h = 0x14650fb0739d0383ull;
    for (uint8_t t : s.texels) h = fnv(h, t);
    // The size is hashed too, because 8 by 8 and 16 by 4 rectangles can hold the same run of
    // texels.
    h = fnv32(h, uint32_t(e.texh));
    h = fnv32(h, uint32_t(e.texw));
    char hname[32];
    std::snprintf(hname, sizeof hname, "%016llx", static_cast<unsigned long long>(h));
    std::filesystem::path folder(s.folder);
    if (s.raw_written.insert(h).second) {
      s.pixels.resize(n);
      // Spreads the four bits over grey: 7 becomes 0x777777 and 15 becomes 0xFFFFFF.
      for (size_t i = 0; i < n; ++i) s.pixels[i] = 0xFF000000u | uint32_t(s.texels[i]) * 0x111111u;
      write_png((folder / "raw" / (std::string(hname) + ".png")).string(), s.pixels.data(), e.texw, e.texh, false);
    }
    uint64_t ck = h ^ uint64_t(see);
    ck = fnv32(ck, e.lumabase);
    ck = fnv32(ck, colour);
    if (!s.colour_written.insert(ck).second) continue;
    s.pixels.resize(n);
    for (size_t i = 0; i < n; ++i) {
      uint32_t t = s.texels[i];
      // Texel 15 is transparent in mode 3 only; in mode 2 it gets a colour like the others.
      if (see && t == 15) {
        s.pixels[i] = 0;
        continue;
      }
      uint32_t L = v.luma_ram ? std::min<uint32_t>(v.luma_ram[(8 * t + e.lumabase) & 0x7FFF], 63) : 0;
      uint32_t c = 0xFF000000u;
      // Each channel has 32 rows of 256 entries, chosen by five bits of the colour, red lowest:
      // 0x7C1F reads row 31 for red and blue and row 0 for green. Without the tables the pixel
      // stays opaque black.
      if (v.colour_tables && v.gamma) {
        c |= uint32_t(v.gamma[v.colour_tables[(colour & 31) * 256 + L] & 0xFF]) << 16;
        c |= uint32_t(v.gamma[v.colour_tables[0x2000 + ((colour >> 5) & 31) * 256 + L] & 0xFF]) << 8;
        c |= uint32_t(v.gamma[v.colour_tables[0x4000 + ((colour >> 10) & 31) * 256 + L] & 0xFF]);
      }
      s.pixels[i] = c;
    }
    char cname[64];
    std::snprintf(cname, sizeof cname, "%s_%04x%04x", hname, colour, e.lumabase / 128);
    write_png((folder / "color" / (std::string(cname) + ".png")).string(), s.pixels.data(), e.texw, e.texh, true);
    if (s.index) {
      std::fprintf(s.index, "color/%s.png,raw/%s.png,%d,%u,%u,%u,%u,%04x,%u,%d,%llu\n", cname, hname, sheet,
                   unsigned(e.texx) & 0x7FF, unsigned(e.texy) & 0x3FF, unsigned(e.texw), unsigned(e.texh), colour,
                   e.lumabase / 128, see, static_cast<unsigned long long>(frame));
      std::fflush(s.index);
    }
  }
}
