// Corrupted random-fighters sections, shared by the gtest mutation run and the
// libFuzzer target: a board whose random fighters are on, a section it
// saved, where mutations land, and the rule every section keeps: refused
// with the board untouched, or taken, after which switching off still
// puts every byte of the game back.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

#include "tesk2/random/random_fixture.h"

namespace section_fuzz {

using namespace random_test;

// The CRC-32s of the three images random fighters write (copies of them
// would double the fuzzer's memory).
struct digest {
  uLong crc[3];
  explicit digest(const tesk2a& b) {
    for (int i = 0; i < 3; ++i) {
      const std::vector<uint8_t>& v = b.set.regions[size_t(i == 2 ? 4 : i)];
      crc[i] = crc32_z(0, v.data(), v.size());
    }
  }
  bool operator==(const digest& o) const { return std::memcmp(crc, o.crc, sizeof crc) == 0; }
};

struct rig {
  std::unique_ptr<tesk2a> b = fixture_board();
  digest shipped{*b};
  std::vector<uint8_t> section, probe;

  rig() {
    baseline();
    t2::StateWriter w{section};
    b->randoms().save(w);
  }
  // Two made fighters, the same every time.
  void baseline() {
    b->set_random_seed(7);
    b->set_random_player(0, "*");
    b->set_random_player(1, "*");
    b->set_random_opponents(false);
    b->apply_random_fighters();
  }
  std::string untouched() {
    probe.clear();
    t2::StateWriter w{probe};
    b->randoms().save(w);
    return probe == section ? "" : "a refused section changed the random fighters";
  }
  // Reads, checks and applies the first `size` bytes; "" when the rule held.
  std::string check(const uint8_t* data, size_t size, bool* taken = nullptr) {
    random_fighters& r = b->randoms();
    t2::StateReader in(data, data + size);
    random_fighters::section_image s;
    const bool read = random_fighters::read_section(in, s);
    if (read && in.cur != data + random_fighters::section_bytes) return "the reader stopped in the wrong place";
    if (!read && in.ok) return "a refused section left the reader's flag set";
    if (!read || !r.section_fits(s)) {
      if (taken) *taken = false;
      return untouched();
    }
    if (taken) *taken = true;
    r.load_section(s);
    for (uint8_t screen : {7, 8, 9, 3}) {  // the hooks run over whatever was taken
      b->work_ram[0x2B] = screen;
      r.frame();
    }
    r.off();
    if (!(digest(*b) == shipped)) return "off after a taken section left a byte changed";
    // Everything forgotten but the names table, which only the program decides
    // (making it again would take most of a run).
    auto names = r.names;
    auto list = r.name_list;
    r.forget();
    random_fighters& again = b->randoms();
    again.names = std::move(names);
    again.name_list = std::move(list);
    baseline();
    return untouched();
  }
};

// A fuzz input as a description of a section: the first two bytes give its
// length (high bit clear: whole; else cut by that many bytes, at least 1),
// then patches of (area, 3-byte offset, length 1-8, bytes). Areas: the state
// record, the game pointers, the free area, the magic, anywhere.
struct description {
  rig& r;
  std::vector<uint8_t> bytes;

  description(rig& rig_, const uint8_t* data, size_t n) : r(rig_), bytes(r.section) {
    const size_t whole = bytes.size();
    size_t size = whole;
    if (n >= 2) {
      const unsigned len = data[0] | unsigned(data[1]) << 8;
      if (len & 0x8000) size = whole - 1 - (len & 0x7FFF) % whole;
      data += 2;
      n -= 2;
    }
    while (n >= 5) {
      const uint8_t area = data[0] % 5;
      const size_t off = data[1] | size_t(data[2]) << 8 | size_t(data[3]) << 16;
      size_t len = 1 + (data[4] & 7);
      data += 5;
      n -= 5;
      const size_t record = 0x3F210, pointers = 0x3EF04;
      const size_t at = area == 0   ? record + off % 336
                        : area == 1 ? pointers + off % (record - pointers)
                        : area == 2 ? 4 + off % 0x3EF00
                        : area == 3 ? off % 4
                                    : off % whole;
      len = std::min({len, n, whole - at});
      if (len == 0) break;
      std::memcpy(bytes.data() + at, data, len);
      data += len;
      n -= len;
    }
    bytes.resize(size);
  }
};

inline std::string run_one(rig& r, const uint8_t* data, size_t n, bool* taken = nullptr) {
  description d(r, data, n);
  return r.check(d.bytes.data(), d.bytes.size(), taken);
}

}  // namespace section_fuzz
