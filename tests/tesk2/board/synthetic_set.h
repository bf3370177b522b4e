// A made-up first-game set for tests: 36 small files with the table's shape
// (the synthetic set's), their set description and a zip of them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/zip/zip_writer.h"
#include "synthset/synthset.h"
#include "tesk2/romset.h"

namespace synthetic_set {

// The crc is taken from data when files() builds the entry, so a test that alters data afterwards
// must recompute it or description() will list the old value.
struct file {
  std::string name;
  uint32_t region, offset, mode;
  std::vector<uint8_t> data;
  uint32_t crc;
};

inline std::vector<file> files(size_t bytes_each = 64) {
  std::vector<file> out;
  int n = 0;
  for (const auto& r : synthset::file_layout())
    for (uint32_t o : r.offsets) {
      file f;
      f.name = "t" + std::to_string(100 + n) + ".bin";
      f.region = r.region, f.offset = o, f.mode = r.mode;
      // The seed is n + 1, so it starts at 1 and differs for each file, in step with the names
      // from t100.bin up.
      f.data = test_zip::pattern(bytes_each, uint32_t(n + 1));
      f.crc = test_zip::crc(f.data);
      out.push_back(f);
      ++n;
    }
  return out;
}

inline std::string hex8(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08x", v);
  return b;
}

inline const char* id_hex = "5a 4b 32 00 11 22 33 44 55 66 77 88 99 aa bb cc";

inline std::string description(const std::vector<file>& fs) {
  std::string t = "# made-up set for tests\nset = zk2\nid_table = " + std::string(id_hex) + "\n\n[roms]\n";
  // hex8 gives eight bare digits, so the offset gets its 0x here while the CRC column stays
  // without one.
  for (const auto& f : fs)
    t += f.name + "  " + hex8(f.crc) + "  " + romset::region_name(int(f.region)) + "  0x" + hex8(f.offset) + "  " +
         std::to_string(f.mode) + "\n";
  return t;
}

inline std::vector<test_zip::entry> entries(const std::vector<file>& fs) {
  std::vector<test_zip::entry> e;
  for (size_t i = 0; i < fs.size(); ++i) {
    // The two remainders mix independently: files 0 to 3 already cover folder with true, no folder
    // with false, no folder with true, and folder with false.
    test_zip::entry x{(i % 3 == 0 ? "zk2/" : "") + fs[i].name, fs[i].data, i % 2 == 0};
    e.push_back(x);
  }
  return e;
}

}  // namespace synthetic_set
