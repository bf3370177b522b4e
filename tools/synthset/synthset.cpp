/*
 * Builds the set from scene data and an i960 program, then delivers it either as loaded regions or
 * as a zip with its description. Both ways start from scene::build_data and program_region, which
 * must be given the same options, because the program is built around the addresses that data ends
 * up at. The zip way then cuts each region into the files listed by file_layout, reversing the
 * lanes and byte swaps that the loader applies. Each call builds afresh; what persists between
 * calls is the constant layout table.
 */
#include "synthset/synthset.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/files.h"
#include "base/zip/zip_writer.h"
#include "synthset/fighters.h"
#include "synthset/scene.h"
#include "tesk2/tesk2a.h"
#include "tesk2/video/culling.h"

#include <zlib.h>

namespace synthset {

namespace {

constexpr uint32_t SAT = 0x100, PRCB = 0x200, SYSPROC = 0x400, FAULTS = 0x500;
constexpr uint32_t INTTAB = 0x204000, ISTACK = 0x208000;  // in the board's RAM at 0x200000

// Stores a word in the host's byte order. A word that would run past the end is dropped silently,
// so an oversized program is cut short here rather than reported.
void poke32(std::vector<uint8_t>& r, uint32_t at, uint32_t v) {
  if (at + 4 <= r.size()) std::memcpy(r.data() + at, &v, 4);
}

std::string hex8(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08x", v);
  return b;
}

// " 00 11 ...": 16 bytes as the set description gives them.
std::string hex_bytes(const std::array<uint8_t, 16>& bytes) {
  std::string out;
  for (uint8_t b : bytes) {
    // Exactly enough for the space, two digits and the terminator.
    char t[4];
    std::snprintf(t, sizeof t, " %02x", b);
    out += t;
  }
  return out;
}

// The file that the loader lays at offset `o` of a region holding `r`, up
// to `end` (where the region's next file of the same lane begins): mode 0
// takes every other 16-bit unit of the 32-bit bus, mode 1 the bytes
// swapped in pairs. Empty when the region holds nothing there.
std::vector<uint8_t> file_of(const std::vector<uint8_t>& r, uint32_t o, size_t end, uint32_t mode) {
  std::vector<uint8_t> f;
  end = std::min(end, r.size());
  const size_t step = mode == 0 ? 4 : 2;
  // In mode 0, offset 0 takes bytes 0, 1, 4, 5 and offset 2 takes bytes 2, 3, 6, 7. In mode 1,
  // offset 0 gives bytes 1, 0, 3, 2. A missing last byte of a pair reads as 0.
  for (size_t a = o; a < end; a += step) {
    const uint8_t lo = r[a], hi = a + 1 < r.size() ? r[a + 1] : 0;
    f.push_back(mode == 0 ? lo : hi);
    f.push_back(mode == 0 ? hi : lo);
  }
  return f;
}

}  // namespace

std::array<uint8_t, 16> settings_title() {
  std::array<uint8_t, 16> t;
  // The text is exactly 16 characters, so the terminator is left out.
  std::memcpy(t.data(), "ZORVAK2 SYNTHSET", 16);
  return t;
}

std::vector<uint8_t> settings_block() {
  std::vector<uint8_t> b(settings_block_bytes, 0);
  // Lets the fields below be written by their backup RAM address, which must lie from 0x3300 to
  // 0x335F; there is no range check.
  const auto at = [&](uint32_t address) -> uint8_t& { return b[address - settings_block_at]; };
  const auto put16 = [&](uint32_t address, uint16_t v) {
    at(address) = uint8_t(v);
    at(address + 1) = uint8_t(v >> 8);
  };
  at(0x3306) = 24;
  const std::array<uint8_t, 16> title = settings_title();
  std::memcpy(&at(0x3308), title.data(), title.size());
  at(0x3340) = 3;
  at(0x3341) = 3;
  at(0x3342) = 1;
  at(0x334F) = 15;
  put16(0x3352, 160);
  put16(0x3354, 200);
  // Both checksums come last, since each covers bytes that must already be final. This one covers
  // 0x331A to 0x332E inclusive, 21 bytes, so neither the title nor the byte at 0x3306 is in it.
  put16(0x3300, tesk2a::crc16_xmodem(&at(0x3300 + 26), 0x332E - (0x3300 + 26) + 1));
  // Covers 0x3340 to 0x335C inclusive, 29 bytes: a change to a field from 0x3340 on needs this sum
  // taken again.
  put16(0x3302, tesk2a::crc16_xmodem(&at(0x3340), 0x335C - 0x3340 + 1));
  return b;
}

// Each entry is a region, its file offsets and their mode. The order matters: make numbers the
// files by it, so a new or moved entry renames those after it.
const std::vector<file_group>& file_layout() {
  static const std::vector<file_group> l = {
      {0, {0, 2, 0x100000, 0x100002}, 0},
      {1, {0, 2, 0x800000, 0x800002, 0x1000000, 0x1000002, 0x1800000, 0x1800002}, 0},
      {3, {0, 2, 0x800000, 0x800002, 0x1000000, 0x1000002}, 0},
      {4, {0, 2, 0x800000, 0x800002}, 0},
      {5, {0}, 1},
      {6, {0, 0x200000, 0x400000, 0x600000}, 1},
      {7, {0, 2}, 0},
      {8, {0, 2, 0x40000, 0x40002}, 0},
      {9, {0, 1, 2}, 2},
  };
  return l;
}

std::vector<uint8_t> program_region(const options& o) {
  std::vector<uint8_t> rom(0x200000, 0);
  // The i960 finds its system tables and first instruction through these words at reset. The
  // interrupt table and stack lie in RAM, so the ROM holds just their addresses.
  poke32(rom, 0, SAT);
  poke32(rom, 4, PRCB);
  poke32(rom, 12, scene::code_origin);
  poke32(rom, SAT + 152, SYSPROC);
  poke32(rom, PRCB + 20, INTTAB);
  poke32(rom, PRCB + 24, ISTACK);
  poke32(rom, PRCB + 40, FAULTS);
  // Built here for its addresses alone; the data itself goes into other regions, which the callers
  // fill.
  const scene::regions data = scene::build_data(o);
  const std::vector<uint32_t> code = scene::i960_program(data.at);
  for (size_t i = 0; i < code.size(); ++i) poke32(rom, scene::code_origin + uint32_t(4 * i), code[i]);
  // A tag at the end of each half, so that no two program files are alike.
  const char tag[] = "synthetic zk2 set";
  // Written after the code, so a program reaching the last 64 bytes of the first half would be
  // overwritten here.
  std::memcpy(rom.data() + 0x100000 - 64, tag, sizeof tag);
  std::memcpy(rom.data() + 0x200000 - 64, tag, sizeof tag);
  // Address 0x1FFFFE is in the upper lane, so this byte lands in the file at offset 0x100002.
  rom[0x200000 - 2] = 1;
  return rom;
}

romset::result scene_set(const options& o) {
  scene::regions data = scene::build_data(o);
  romset::result s;
  s.complete = true;
  s.regions.resize(romset::region_count);
  for (int r = 0; r < romset::region_count; ++r) {
    s.regions[size_t(r)].assign(romset::region_size(r), romset::region_fill(r));
    // The conditional yields a temporary, a copy in the case of data.r, and the reference keeps it
    // alive for the copy below.
    const std::vector<uint8_t>& d = r == 0 ? program_region(o) : data.r[r];
    // Data longer than the region is cut off; where it is shorter, the rest keeps the region's
    // fill value.
    std::copy_n(d.begin(), std::min(d.size(), s.regions[size_t(r)].size()), s.regions[size_t(r)].begin());
  }
  if (o.random_fighters) fighters_fixture::lay(s.regions[0], s.regions[1], s.regions[4]);
  s.id_table = id_table();
  return s;
}

files make(const options& o) {
  scene::regions data = scene::build_data(o);
  data.r[0] = program_region(o);
  // Must come before the culling checksums and the cutting into files, as both read these bytes.
  if (o.random_fighters) fighters_fixture::lay(data.r[0], data.r[1], data.r[4]);
  files out;
  out.description = "# a made-up set for tests\nset = zk2\nid_table =" + hex_bytes(id_table()) +
                    "\nsettings_title =" + hex_bytes(settings_title()) + "\n";
  if (o.culling_probe) {
    out.description += "culling_crcs =";
    for (const t2_culling::block& b : t2_culling::blocks)
      out.description += " " + hex8(uint32_t(crc32(0L, data.r[0].data() + b.offset, b.length)));
    out.description += "\n";
  }
  out.description += "\n[roms]\n";
  std::vector<test_zip::entry> entries;
  int n = 0;
  for (const file_group& r : file_layout())
    for (uint32_t offset : r.offsets) {
      std::vector<uint8_t> file;
      size_t end = romset::region_size(int(r.region));
      // Ends the file at the nearest later offset in the same lane. In region 0 the file at 2
      // stops at 0x100002, not at 0x100000, which belongs to the other lane.
      for (uint32_t other : r.offsets)
        if (other > offset && (other & 3) == (offset & 3)) end = std::min<size_t>(end, other);
      if (r.mode != 2) file = file_of(data.r[r.region], offset, end, r.mode);
      // Mode 2 files, and places past the end of the region's data, get 64 bytes of filler seeded
      // by the file's number, so the zip still has an entry for each listed offset.
      if (file.empty()) file = test_zip::pattern(64, uint32_t(n + 1));
      const std::string name = "s" + std::to_string(100 + n) + ".bin";
      out.description += name + "  " + hex8(test_zip::crc(file)) + "  " + romset::region_name(int(r.region)) + "  0x" +
                         hex8(offset) + "  " + std::to_string(r.mode) + "\n";
      entries.push_back(test_zip::entry{name, file, true});
      ++n;
    }
  out.zip = test_zip::build(entries);
  return out;
}

bool write(const std::string& folder, std::string& error, const options& o) {
  const files f = make(o);
  return write_files_whole(
      folder, {{"zk2.zip", f.zip.data(), f.zip.size()}, {"zk2.set", f.description.data(), f.description.size()}},
      error);
}

}  // namespace synthset
