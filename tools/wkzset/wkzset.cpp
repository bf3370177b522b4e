#include "wkzset/wkzset.h"

#include <sys/stat.h>

#include <cstdio>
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

std::string hex8(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08x", v);
  return b;
}

void put32(std::vector<uint8_t>& m, uint32_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) m[at + uint32_t(k)] = uint8_t(v >> (24 - 8 * k));
}

// A 4 MB data ROM: zeros behind a short tag of its own.
std::vector<uint8_t> data_rom(int n) {
  std::vector<uint8_t> rom(0x400000, 0);
  const std::string tag = "made-up WK-Z data ROM " + std::to_string(n);
  std::memcpy(rom.data(), tag.data(), tag.size());
  return rom;
}

}  // namespace

std::vector<uint8_t> eeprom_image() {
  std::vector<uint8_t> e(128, 0);
  std::memcpy(e.data(), "VEXO", 4);
  e[18] = 0x01;  // one coin, one credit
  e[19] = 0x01;
  e[27] = 0x40;  // advertise sound on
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
  put32(rom, sound_size_at, (wkzset_sound_size + 3) & ~3u);
  std::memcpy(rom.data() + sound_at, wkzset_sound, wkzset_sound_size);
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
  put32(rom, 0, wkzset_game_size);
  std::memcpy(rom.data() + 4, wkzset_game, wkzset_game_size);
  const char tag[] = "made-up Zorvak Pello program";
  std::memcpy(rom.data() + rom.size() - sizeof tag, tag, sizeof tag);
  return rom;
}

files make() {
  files out;
  const std::vector<uint8_t> bios = bios_dump();
  out.description = "# Made-up WK-Z sets for tests\nset = wkz\n\n[bios]\nwkz-bios.bin  " + hex8(test_zip::crc(bios)) + "\n";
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
  ::mkdir(folder.c_str(), 0755);
  const files f = make();
  struct one {
    const char* name;
    const void* data;
    size_t size;
  } outs[] = {{"wkzbios.zip", f.bios_zip.data(), f.bios_zip.size()},
              {"zkpello.zip", f.game_zip.data(), f.game_zip.size()},
              {"wkz.set", f.description.data(), f.description.size()}};
  for (const one& o : outs) {
    const std::string path = folder + "/" + o.name;
    if (!write_file_atomic(path, o.data, o.size)) {
      error = "couldn't write " + path;
      return false;
    }
  }
  return true;
}

}  // namespace wkzset
