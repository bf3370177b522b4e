// The fighters' models for the free camera: from each player's fighter
// record in work RAM to the object keys of its body in the ROMs.
#include <optional>

#include "tesk2/tesk2a.h"

namespace {

std::optional<uint32_t> dword_at(const std::vector<uint8_t>& rom, uint64_t offset) {
  if (offset + 4 > rom.size()) return std::nullopt;
  return uint32_t(rom[offset]) | uint32_t(rom[offset + 1]) << 8 | uint32_t(rom[offset + 2]) << 16 |
         uint32_t(rom[offset + 3]) << 24;
}

}  // namespace

void tesk2a::freecam_fighters() {
  const std::vector<uint8_t>& program = set.regions[0];
  const std::vector<uint8_t>& data = set.regions[1];
  // An i960 address in the program ROM (below the data ROM) or the data ROM.
  auto rom_dword = [&](uint32_t address) {
    return address < 0x2000000 ? dword_at(program, address) : dword_at(data, uint64_t(address) - 0x2000000);
  };
  std::vector<uint32_t> lists[2];
  for (int p = 0; p < 2; ++p) {
    const std::optional<uint32_t> f = dword_at(work_ram, 0x804 + 4 * uint32_t(p));
    // The fighter number sits 0x50 bytes before the record, in work RAM.
    if (!f || *f < 0x500050 || *f - 0x50 >= 0x600000) continue;
    const uint8_t n = work_ram[*f - 0x50 - 0x500000];
    if (n > 25) continue;
    const uint32_t base = dword_at(data, 0x620C + 4 * uint64_t(n)).value_or(0);
    for (uint32_t part : {0u, 0x34u, 0x44u}) {
      const std::optional<uint32_t> table = rom_dword(base + part);
      if (!table || *table == 0) continue;
      for (uint32_t k = 0; k < 16; ++k) {
        const std::optional<uint32_t> u = rom_dword(*table + 4 * k);
        if (!u || *u < 1 || *u > 8191) continue;
        const std::optional<uint32_t> key = dword_at(data, 0xE000C + 16 * uint64_t(*u));
        if (key && *key) lists[p].push_back(*key);
      }
    }
  }
  if (lists[0] == video3d->fighter_keys[0] && lists[1] == video3d->fighter_keys[1]) return;
  render_wait();
  video3d->fighter_keys[0] = std::move(lists[0]);
  video3d->fighter_keys[1] = std::move(lists[1]);
}
