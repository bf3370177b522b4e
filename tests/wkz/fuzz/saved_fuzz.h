// Hostile saved data into the second board's readers, shared by a gtest
// mutation run and the libFuzzer target: set descriptions (wkz.set) and
// NVRAM images through the arcade settings. The rules: a description is
// refused with a message or gives tables of the built-in shape and code
// maps of even, ascending work RAM addresses; a settings image is read only
// when valid, and a write that succeeds leaves a valid image that reads
// back the values written.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/set_description.h"
#include "wkz/arcade.h"
#include "wkz/board.h"
#include "wkz/romset.h"

namespace wkz_saved_fuzz {

// An input: a mode byte (even: a description's text, odd: an NVRAM image
// followed by nothing), then the bytes.
inline std::string run_one(const uint8_t* data, size_t n) {
  if (n == 0) return "";
  const bool description = (data[0] & 1) == 0;
  ++data;
  --n;
  if (description) {
    set_description d;
    std::string error;
    if (!d.parse(std::string(reinterpret_cast<const char*>(data), n), "fuzz.set", error)) return "";
    wkz::romset::tables t;
    if (!wkz::romset::read_tables(d, t, error)) return error.empty() ? "a refusal without a message" : "";
    if (t.bios.empty() || t.bios.size() > 6) return "a BIOS list of the wrong size";
    for (wkz::game g : {wkz::game::zkzuvel, wkz::game::zkpello, wkz::game::grondel}) {
      const size_t rows = t.games[int(g)].size();
      if (rows != 0 && rows != size_t(wkz::romset::row_count(g))) return "a game table of the wrong size";
    }
    if (t.games[int(wkz::game::zkpello)].empty()) return "no table for the second game";
    for (int g = 0; g < 3; ++g)
      for (const auto* list : {&t.entries[g], &t.boot_entries[g]})
        for (size_t i = 0; i < list->size(); ++i)
          if (((*list)[i] & 0xFFF00001u) != 0x06000000u || (i > 0 && (*list)[i] <= (*list)[i - 1]))
            return "a code map entry outside its rules";
    return "";
  }
  std::vector<uint8_t> image(data, data + n);
  for (wkz::game g : {wkz::game::zkzuvel, wkz::game::zkpello, wkz::game::grondel}) {
    std::vector<int32_t> values;
    const bool valid = wkz::settings_valid(image);
    if (wkz::settings_read(g, image, values) != valid) return "a read that disagrees with validity";
    if (!valid) continue;
    const auto& rows = wkz::arcade_settings(g);
    std::vector<int32_t> want(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) want[i] = n > i ? int32_t(data[i] % (rows[i].choices.size() + 1)) - 1 : -1;
    std::vector<uint8_t> written = image;
    if (!wkz::settings_write(g, written, want, 4)) return "a valid image refused a write in range";
    if (!wkz::settings_valid(written)) return "a write left the image invalid";
    std::vector<int32_t> back;
    wkz::settings_read(g, written, back);
    for (size_t i = 0; i < rows.size(); ++i)
      if (want[i] >= 0 && rows[i].byte != 20 && back[i] != want[i]) return "a value that didn't read back";
  }
  // The board takes an image of exactly its size, and nothing else.
  static wkz::board b(std::vector<uint8_t>(0x80000), {}, {}, wkz::game::zkpello);
  const std::vector<uint8_t> before = b.save_nvram();
  const bool loaded = b.load_nvram(image);
  if (loaded != (image.size() == wkz::board::nvram_size)) return "an image of the wrong size loaded";
  if (!loaded && b.save_nvram() != before) return "a refused image changed the board";
  return "";
}

}  // namespace wkz_saved_fuzz
