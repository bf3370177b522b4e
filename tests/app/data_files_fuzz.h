// Hostile files of the data folder and beside the ROM set into their
// readers, shared by a gtest mutation run and the libFuzzer target. An input
// is a mode byte, then the file's bytes: 0 a code map (zk2.map), 1 a
// controller mapping file (gamecontrollerdb.txt), 2 a backdrop picture,
// 3 settings.ini. The rules: a code map is taken only when it is text; the
// mapping lines given to SDL are whole lines of the file, no comments, for
// the platform or naming none, within the bound; a backdrop is decoded only
// within its bounds, to as many pixels as it has; the settings stay within
// their ranges.
#pragma once
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "app/board_setup.h"
#include "frame/settings.h"
#include "input/pads.h"
#include "rec/i960_analyse.h"

namespace data_files_fuzz {

inline std::string run_one(const uint8_t* data, size_t n) {
  if (n == 0) return "";
  const int mode = data[0] & 3;
  ++data;
  --n;
  const std::vector<uint8_t> bytes(data, data + n);
  const std::string text(bytes.begin(), bytes.end());
  switch (mode) {
    case 0: {
      i960rec::hints h;
      std::string why;
      if (!h.read_text(bytes, why)) {
        if (why.empty()) return "a code map refused without a reason";
        if (!h.entries.empty() || !h.edges.empty() || !h.thunks.empty() || !h.counts.empty())
          return "a refused code map changed the hints";
        return "";
      }
      for (const uint8_t c : bytes)
        if (c < 0x20 && c != '\n' && c != '\r' && c != '\t') return "a code map with a control byte taken";
      return "";
    }
    case 1: {
      bool more = false;
      const std::string lines = pads::mapping_lines(text, "Linux", 8, more);
      size_t count = 0;
      for (size_t at = 0; at < lines.size();) {
        const size_t end = lines.find('\n', at);
        if (end == std::string::npos) return "a mapping line without its line feed";
        const std::string line = lines.substr(at, end - at);
        at = end + 1;
        ++count;
        if (line.empty() || line[0] == '#') return "an empty or comment line given";
        if (text.find(line) == std::string::npos) return "a line that isn't the file's";
        const size_t p = line.find("platform:");
        if (p != std::string::npos) {
          std::string named = line.substr(p + 9, line.find(',', p) - p - 9);
          for (char& c : named) c = char(std::tolower(static_cast<unsigned char>(c)));
          if (named != "linux") return "another platform's line given";
        }
      }
      if (count > 8) return "more lines than the bound";
      return "";
    }
    case 2: {
      const background_picture p = decode_background(bytes.data(), bytes.size());
      if (p.status == background_picture::decoded) {
        if (!background_size_fits(p.width, p.height)) return "a backdrop larger than the bounds decoded";
        if (p.pixels.size() != size_t(p.width) * size_t(p.height)) return "pixels of another count";
      } else if (!p.pixels.empty()) {
        return "pixels of a backdrop refused";
      }
      return "";
    }
    default: {
      app_settings s;
      settings::read_text(s, text);
      if (s.scale < 0 || s.scale > 6 || s.volume < 0 || s.volume > 100 || s.picture_shape < 0 || s.picture_shape > 4)
        return "a setting out of its range";
      if (s.pad_mapping.size() > settings::max_pad_mappings) return "more pad mappings than the bound";
      return "";
    }
  }
}

}  // namespace data_files_fuzz
