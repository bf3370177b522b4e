#include "synthset/synthset.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "base/files.h"
#include "base/zip/zip_writer.h"
#include "cpu/i960/i960_asm.h"

namespace synthset {

namespace {

using namespace i960_regs;

constexpr uint32_t SAT = 0x100, PRCB = 0x200, SYSPROC = 0x400, FAULTS = 0x500, CODE = 0x1000;
constexpr uint32_t INTTAB = 0x204000, ISTACK = 0x208000;  // in the board's RAM at 0x200000
constexpr uint32_t ICR_WORD = 0x500F00;
constexpr uint32_t VECTOR = 0xF8;  // priority 31: taken whatever the processor's priority

void poke32(std::vector<uint8_t>& r, uint32_t at, uint32_t v) {
  if (at + 4 <= r.size()) std::memcpy(r.data() + at, &v, 4);
}

// Built twice: the first time to learn where the handler lands.
std::vector<uint32_t> program(uint32_t handler_at, uint32_t* handler_found) {
  i960_asm a(CODE);
  // The pattern the picture shows.
  a.ldconst(0x1800000, g0);
  a.ldconst(0, g1);
  a.label("palette");
  a.ldconst(0x123, g2);
  a.reg("mulo", g1, g2, g3);
  a.ldconst(0x7FFF, g2);
  a.reg("and", g2, g3, g3);
  a.memb("stos", g3, 7, g0, g1, 1);  // (g0 + g1 * 2)
  a.reg("addo", i960_asm::lit(1), g1, g1);
  a.ldconst(palette_entries, g2);
  a.cobr("cmpobl", g1, g2, "palette");

  // Pen 0, the backdrop, pure red; colour tables that make the 5-bit levels
  // show (64 + 6 x level, past the gamma's floor).
  a.ldconst(backdrop_pen, g3);
  a.abs("stos", g3, 0x1800000);
  a.ldconst(0, g1);
  a.label("levels");
  a.ldconst(6, g2);
  a.reg("mulo", g1, g2, g3);
  a.ldconst(64, g2);
  a.reg("addo", g2, g3, g3);
  a.ldconst(512, g2);
  a.reg("mulo", g1, g2, g4);
  a.ldconst(0x1810000 + 128, g2);
  a.reg("addo", g2, g4, g4);  // red's table
  a.memb("stos", g3, 4, g4);
  a.ldconst(0x4000, g2);
  a.reg("addo", g2, g4, g4);  // green's
  a.memb("stos", g3, 4, g4);
  a.reg("addo", g2, g4, g4);  // blue's
  a.memb("stos", g3, 4, g4);
  a.reg("addo", i960_asm::lit(1), g1, g1);
  a.ldconst(32, g2);
  a.cobr("cmpobl", g1, g2, "levels");

  // A mark in backup RAM, so that the NVRAM has something to save.
  a.ldconst(backup_mark, g0);
  a.abs("st", g0, backup_ram);

  a.ldconst(0x1000000, g0);
  a.ldconst(0, g1);
  a.label("tiles");
  a.memb("stos", g1, 7, g0, g1, 1);
  a.reg("addo", i960_asm::lit(1), g1, g1);
  a.ldconst(tile_words, g2);
  a.cobr("cmpobl", g1, g2, "tiles");

  a.ldconst(0x1080000, g0);
  a.ldconst(0, g1);
  a.label("chars");
  a.reg("and", i960_asm::lit(15), g1, g3);
  a.ldconst(0x1111, g2);
  a.reg("mulo", g2, g3, g3);
  a.memb("stos", g3, 7, g0, g1, 1);
  a.reg("addo", i960_asm::lit(1), g1, g1);
  a.ldconst(char_words, g2);
  a.cobr("cmpobl", g1, g2, "chars");

  // The frame-start interrupt: its handler in the table, line 0 to the vector, enabled.
  a.ldconst(handler_at, g0);
  a.abs("st", g0, INTTAB + 4 + 4 * VECTOR);
  a.ldconst(VECTOR, g0);
  a.abs("st", g0, ICR_WORD);
  a.ldconst(0xFF000004, g0);
  a.ldconst(ICR_WORD, g1);
  a.reg("synmov", g0, g1, 0);
  a.ldconst(1, g0);
  a.abs("st", g0, 0xE80004);

  a.label("idle");
  a.abs("ld", g5, loop_passes);
  a.reg("addo", i960_asm::lit(1), g5, g5);
  a.abs("st", g5, loop_passes);
  a.ctrl("b", "idle");

  // Frame start: count it, say "booted" from the 30th on, acknowledge.
  a.label("handler");
  a.abs("ld", r4, frames_counted);
  a.reg("addo", i960_asm::lit(1), r4, r4);
  a.abs("st", r4, frames_counted);
  a.abs("st", r4, backup_ram + 4);
  a.ldconst(boot_frames, r5);
  a.cobr("cmpobl", r4, r5, "ack");
  a.ldconst(1, r6);
  a.abs("stob", r6, booted_byte);
  a.label("ack");
  a.ldconst(0xFFFFFFFE, r4);
  a.abs("st", r4, 0xE80000);
  a.ctrl0("ret");

  std::vector<uint32_t> words = a.finish();
  if (handler_found) *handler_found = a.address_of("handler");
  return words;
}

struct layout {
  uint32_t region;
  std::vector<uint32_t> offsets;
  uint32_t mode;
};

const char* region_names[10] = {"maincpu", "main_data", "copro_data", "polygons", "textures",
                                "audiocpu", "samples", "copro_vqn_tables", "other_data", "video_unk"};

std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> d(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : d) {
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 16);
  }
  return d;
}

std::string hex8(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08x", v);
  return b;
}

}  // namespace

std::vector<uint8_t> program_region() {
  std::vector<uint8_t> rom(0x200000, 0);
  poke32(rom, 0, SAT);
  poke32(rom, 4, PRCB);
  poke32(rom, 12, CODE);
  poke32(rom, SAT + 152, SYSPROC);
  poke32(rom, PRCB + 20, INTTAB);
  poke32(rom, PRCB + 24, ISTACK);
  poke32(rom, PRCB + 40, FAULTS);
  uint32_t handler = 0;
  program(0, &handler);
  const std::vector<uint32_t> code = program(handler, nullptr);
  for (size_t i = 0; i < code.size(); ++i) poke32(rom, CODE + uint32_t(4 * i), code[i]);
  // A tag at the end of each half, so that no two program files are alike.
  const char tag[] = "synthetic zk2 set";
  std::memcpy(rom.data() + 0x100000 - 64, tag, sizeof tag);
  std::memcpy(rom.data() + 0x200000 - 64, tag, sizeof tag);
  rom[0x200000 - 2] = 1;
  return rom;
}

files make() {
  const layout l[] = {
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
  const std::vector<uint8_t> rom = program_region();
  files out;
  out.description =
      "# a made-up set for tests\nset = zk2\nid_table = 5a 4b 32 00 11 22 33 44 55 66 77 88 99 aa bb cc\n\n[roms]\n";
  std::vector<test_zip::entry> entries;
  int n = 0;
  for (const auto& r : l)
    for (uint32_t o : r.offsets) {
      std::vector<uint8_t> data;
      if (r.region == 0) {
        // 16-bit halves of every other halfword of the program region.
        data.resize(0x80000);
        for (uint32_t u = 0; u < 0x40000; ++u) {
          data[2 * u] = rom[o + 4 * u];
          data[2 * u + 1] = rom[o + 4 * u + 1];
        }
      } else if (r.region == 5) {
        data.assign(64, 0);  // the sound CPU: nothing to play
        data[63] = 0x5A;
      } else {
        data = pattern(64, uint32_t(n + 1));
      }
      const std::string name = "s" + std::to_string(100 + n) + ".bin";
      out.description += name + "  " + hex8(test_zip::crc(data)) + "  " + region_names[r.region] + "  0x" +
                         hex8(o) + "  " + std::to_string(r.mode) + "\n";
      entries.push_back(test_zip::entry{name, data, true});
      ++n;
    }
  out.zip = test_zip::build(entries);
  return out;
}

bool write(const std::string& folder, std::string& error) {
  ::mkdir(folder.c_str(), 0755);
  const files f = make();
  if (!write_file_atomic(folder + "/zk2.zip", f.zip.data(), f.zip.size())) {
    error = "couldn't write " + folder + "/zk2.zip";
    return false;
  }
  if (!write_file_atomic(folder + "/zk2.set", f.description.data(), f.description.size())) {
    error = "couldn't write " + folder + "/zk2.set";
    return false;
  }
  return true;
}

}  // namespace synthset
